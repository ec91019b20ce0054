// Operations whose work is not built yet. Each one reports itself in an error entry
// (code kdResultUnexpected, message IDS_UNEXPECTED_EXCEPTION_OCCURRED "An unexpected exception occurred.", the
// operation's name as the detail) and fails, so that a run that reaches it ends aborted and logged.
#pragma once
#include "framework/error/CkdError.h"
#include "platform/win/wintypes.h"

// Adds the entry to errors and returns kdResultUnexpected.
DWORD kdAddPendingEntry(CkdError& errors, LPCSTR operation, LPCSTR module, LONG line);
// For operations that have no error collector: throws a CkdError holding the entry.
[[noreturn]] void kdThrowPending(LPCSTR operation, LPCSTR module, LONG line);
