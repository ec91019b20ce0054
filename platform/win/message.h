// FormatMessageA with positional inserts and the system's message texts,
// the thread's last-error value, and the local heap.
#pragma once
#include "platform/mfc/FmtArgs.h"
#include "platform/win/wintypes.h"

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

// As the Windows call, but the arguments come as a typed list (insert %n is args[n-1]);
// null args with inserts present and FORMAT_MESSAGE_IGNORE_INSERTS unset fails.
// Returns the number of characters stored (0 on failure, see GetLastError).
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, const FmtArgList* args);

DWORD GetLastError();
void SetLastError(DWORD code);

HGLOBAL LocalAlloc(UINT flags, size_t bytes);
HGLOBAL LocalFree(HGLOBAL memory);
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
