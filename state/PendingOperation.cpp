/*
 * Reports an operation that cannot be carried out, either as an entry in the caller's CkdError or
 * by throwing a CkdError that holds it.
 */
#include "state/PendingOperation.h"
#include "resources/ConduitStrings.h"

DWORD kdAddPendingEntry(CkdError& errors, LPCSTR operation, LPCSTR module, LONG line) {
    errors.Add(kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, CString(operation), kdStatusError, module, line);
    return kdResultUnexpected;
}

void kdThrowPending(LPCSTR operation, LPCSTR module, LONG line) {
    CkdError error;
    kdAddPendingEntry(error, operation, module, line);
    throw error;
}
