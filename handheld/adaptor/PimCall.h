// Adaptor calls made without the wrapper: a failure is raised as a COM error, which the
// caller's step turns into an error entry.
#pragma once
#include "platform/com/ComPtr.h"
#include "platform/com/comerror.h"

template <class T>
void PimRaise(HRESULT hr, const ComPtr<T>& object) {
    if (FAILED(hr)) _com_issue_errorex(hr, object.GetInterfacePtr(), T::kIid);
}
