// The exception guard of the iterator and record operations: a raised CkdError comes
// back with the guard's context; any other exception becomes kdResultFrameworkException with
// IDS_UNEXPECTED_EXCEPTION_OCCURRED (the exception's text as detail where it has one).
#pragma once
#include "framework/error/CaughtException.h"
#include "resources/ConduitStrings.h"

template <class F>
CkdError KdGuard(LPCSTR module, LONG line, F&& body) {
    try {
        return body();
    } catch (...) {
        CkdError err;
        kdAddCaughtException(err, kdResultFrameworkException, IDS_UNEXPECTED_EXCEPTION_OCCURRED, module, line);
        return err;
    }
}
