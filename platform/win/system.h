// The system's settings as the world's desktop gives them: the temporary folder, the
// user's locale, the Windows version and folder, and the shell (which starts nothing).
#pragma once
#include "platform/win/wintypes.h"

// Copies the temporary folder (ending in "/"); returns its length, or the size needed
// (terminator included) when the buffer is too small.
DWORD GetTempPathA(DWORD size, LPSTR buffer);

using LCTYPE = DWORD;
#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_INVARIANT 0x007Fu
#define LOCALE_NOUSEROVERRIDE 0x80000000u
#define LOCALE_SLIST 0x0000000Cu
#define LOCALE_SDECIMAL 0x0000000Eu
#define LOCALE_STHOUSAND 0x0000000Fu
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004u
// LOCALE_SLIST, LOCALE_SDECIMAL, LOCALE_STHOUSAND and LOCALE_IDEFAULTANSICODEPAGE: the
// number of characters copied with the terminator; a size of 0 asks for it; 0 on failure
// (ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_FLAGS for another kind).
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size);

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;
// dwOSVersionInfoSize must be the size of one of the two structures.
BOOL GetVersionExA(LPOSVERSIONINFOA info);

// "WinDir" (any case) is the world's Windows folder; other names come from the process's
// environment. Returns the length copied, the size needed (with the terminator) when the
// buffer is too small, or 0 (ERROR_ENVVAR_NOT_FOUND).
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOW 5
#define SE_ERR_FNF 2
// Records the request in the world's desktop and starts nothing; the result reads as
// success (greater than 32).
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);
