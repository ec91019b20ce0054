// The one classifier of a caught exception: called inside a catch block, it looks at the
// exception in flight (MFC exception, CkdError, _com_error, anything else) and turns it into
// an error entry. MFC exceptions are deleted here.
#pragma once
#include "framework/error/CkdError.h"

enum class kdCaughtKind { Mfc, Error, Com, Other };

struct kdCaught {
    kdCaughtKind kind = kdCaughtKind::Other;
    CString text;      // the exception's own text (empty when it has none)
    CkdError error;    // the thrown CkdError, for kind Error
    HRESULT hr = 0;    // the COM result, for kind Com
};

// Classifies the exception in flight; must be called inside a catch block.
kdCaught kdClassifyCaught();

// Adds (code, message, the exception's text) to errors and returns code. A thrown CkdError
// is merged instead (its entries go in front) with a context for module and line. A
// _com_error takes comMessageId as its message when that is not 0.
DWORD kdAddCaughtException(CkdError& errors, DWORD code, UINT messageId, LPCSTR module, LONG line,
                           UINT comMessageId = 0);
