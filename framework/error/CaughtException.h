// The one classifier of a caught exception: called inside a catch block, it looks at the
// exception in flight (MFC exception, CkdError, _com_error, anything else) and turns it into
// an error entry. MFC exceptions are deleted here.
#pragma once
#include "framework/error/CkdError.h"

enum class kdCaughtKind { Mfc, Error, Com, Other };

struct kdCaught {
    kdCaughtKind kind = kdCaughtKind::Other;
    CString text;         // the exception's own text (empty when it has none)
    CkdError error;       // the thrown CkdError (or the one a thrown CkdError* points to), for kind Error
    HRESULT hr = 0;       // the COM result, for kind Com
    bool memory = false;  // a CMemoryException or std::bad_alloc
};

// Classifies the exception in flight; must be called inside a catch block.
kdCaught kdClassifyCaught();

// For a catch block where a failure only ends an attempt: classifies the exception in flight
// and drops it (an MFC exception is deleted).
inline void kdDiscardCaughtException() { kdClassifyCaught(); }

// Adds (code, message, the exception's text) to errors and returns code. A thrown CkdError
// with a status is merged instead: its entries, with a context for module and line, go in
// front.
DWORD kdAddCaught(CkdError& errors, const kdCaught& caught, DWORD code, const CString& message, LPCSTR module,
                  LONG line);

// kdAddCaught of the exception in flight, with the message messageId; a _com_error takes
// comMessageId as its message when that is not 0.
DWORD kdAddCaughtException(CkdError& errors, DWORD code, UINT messageId, LPCSTR module, LONG line,
                           UINT comMessageId = 0);
DWORD kdAddCaughtException(CkdError& errors, DWORD code, const CString& message, LPCSTR module, LONG line);

// Adds (code, message) after the entries of a thrown CkdError, or (code, message, the
// exception's text) for any other exception; returns code.
DWORD kdAddCaughtExceptionAfter(CkdError& errors, DWORD code, const CString& message, LPCSTR module, LONG line);

// For a catch block that reports the exception after it: a thrown CkdError joins collected
// (true); any other exception leaves its text in text (false).
bool kdCollectCaughtException(CkdError& collected, CString& text);

// Raises the exception in flight as a CkdError: a thrown CkdError passes on as it is, any
// other exception becomes (code, message, the exception's text).
[[noreturn]] void kdRaiseCaughtException(DWORD code, const CString& message, LPCSTR module, LONG line);
