// Files and folders on the host file system, with the Windows calls' results and error
// numbers (GetLastError). Paths are host paths (joined with PathJoin).
#pragma once
#include "platform/win/wintypes.h"

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// The security attributes are not used.
BOOL CreateDirectoryA(LPCSTR path, const void* security);
BOOL RemoveDirectoryA(LPCSTR path);
BOOL DeleteFileA(LPCSTR path);
BOOL MoveFileA(LPCSTR from, LPCSTR to);
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
// Folders read FILE_ATTRIBUTE_DIRECTORY, files FILE_ATTRIBUTE_ARCHIVE (with
// FILE_ATTRIBUTE_READONLY when the owner may not write them).
DWORD GetFileAttributesA(LPCSTR path);

// Wildcards '*' and '?' in the last part of the pattern, matched without regard to case
// ("*.*" also matches names without a dot). Entries come sorted by name, "." and ".."
// included as Windows lists them.
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);

// Creates a new empty file with a unique name "<prefix><hex>.tmp" in the folder path,
// exclusively (never an existing file) and readable by the owner only, and copies its path
// into tempFileName (MAX_PATH characters). unique must be 0. The number used, or 0 on
// failure (GetLastError).
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName);
// Creates a new folder with a unique name in the temporary folder that only the current
// user can open (as CreateDirectoryA with an owner-only security descriptor), and copies
// its path ending in "/"; the length copied, or 0 on failure (GetLastError).
DWORD CreateUserTempFolderA(DWORD size, LPSTR buffer);
