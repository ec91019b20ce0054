// Operations whose work is not built yet. Each one reports itself in an error entry
// (code 0x1022, message 3375 "An unexpected exception occurred.", the operation's name as
// the detail) and fails, so that a run that reaches it ends aborted and logged.
#pragma once
#include "framework/error/CkdError.h"
#include "platform/win/wintypes.h"

constexpr DWORD kdPendingCode = 0x1022;

// Adds the entry to errors and returns kdPendingCode.
DWORD kdAddPendingEntry(CkdError& errors, LPCSTR operation, LPCSTR module, LONG line);
// For operations that have no error collector: throws a CkdError holding the entry.
[[noreturn]] void kdThrowPending(LPCSTR operation, LPCSTR module, LONG line);
