#include "state/PendingOperation.h"

DWORD kdAddPendingEntry(CkdError& errors, LPCSTR operation, LPCSTR module, LONG line) {
    errors.Add(kdPendingCode, 3375u, CString(operation), kdStatusError, module, line);
    return kdPendingCode;
}

void kdThrowPending(LPCSTR operation, LPCSTR module, LONG line) {
    CkdError error;
    kdAddPendingEntry(error, operation, module, line);
    throw error;
}
