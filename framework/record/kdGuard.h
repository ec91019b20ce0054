// The exception guard of the iterator and record operations: a raised CkdError comes
// back with the guard's context; any other exception becomes 0xA0000D2F with message
// 3375 "An unexpected exception occurred." (the exception's text as detail where it has
// one). A caught MFC exception object is deleted.
#pragma once
#include "framework/error/CkdError.h"
#include "framework/message/LoadMessage.h"
#include "platform/com/comerror.h"
#include "platform/mfc/CException.h"
#include "resources/ConduitStrings.h"

template <class F>
CkdError KdGuard(LPCSTR module, LONG line, F&& body) {
    try {
        return body();
    } catch (CkdError& raised) {
        CkdError err(raised);
        err.AddContext(module, line);
        return err;
    } catch (CException* e) {
        CkdError err;
        err.Add(kdResultFrameworkException, LoadMessage(IDS_UNEXPECTED_EXCEPTION_OCCURRED), e, kdStatusError, module,
                line);
        e->Delete();
        return err;
    } catch (const _com_error& e) {
        CkdError err;
        err.Add(kdResultFrameworkException, LoadMessage(IDS_UNEXPECTED_EXCEPTION_OCCURRED), e, kdStatusError, module,
                line);
        return err;
    } catch (...) {
        CkdError err;
        err.Add(kdResultFrameworkException, LoadMessage(IDS_UNEXPECTED_EXCEPTION_OCCURRED), CString(), kdStatusError,
                module, line);
        return err;
    }
}
