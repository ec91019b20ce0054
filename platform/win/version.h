// Version resources of files. A file's version block is the first well-formed
// VS_VERSIONINFO structure found in its bytes: the UTF-16LE key "VS_VERSION_INFO" after
// its 6-byte header, followed by a VS_FIXEDFILEINFO (a shared library carries the block
// as constant data). Layout of every node: WORD wLength (the node with its children),
// WORD wValueLength (in characters for text, else in bytes), WORD wType (1 text, 0 binary),
// the zero-terminated UTF-16 key, padding to 4 bytes, the value, padding to 4 bytes,
// the children; offsets are counted from the start of the block.
#pragma once
#include "platform/win/wintypes.h"

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FF_DEBUG 0x00000001u
#define VS_FF_PRERELEASE 0x00000002u
#define VS_FF_PATCHED 0x00000004u
#define VS_FF_PRIVATEBUILD 0x00000008u
#define VS_FF_INFOINFERRED 0x00000010u
#define VS_FF_SPECIALBUILD 0x00000020u
#define VOS_NT_WINDOWS32 0x00040004u
#define VOS__WINDOWS32 0x00000004u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

// The size of buffer GetFileVersionInfoA needs (more than the block: VerQueryValueA keeps
// the 8-bit copies of the texts in it); 0 when the file has no version block
// (ERROR_RESOURCE_TYPE_NOT_FOUND) or cannot be read (ERROR_FILE_NOT_FOUND...). *handle
// is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle);
// Copies the block into data; a buffer smaller than GetFileVersionInfoSizeA asked for
// is refused (ERROR_INSUFFICIENT_BUFFER) rather than left holding a cut block.
BOOL GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD size, LPVOID data);
// Sub-blocks: "\" the VS_FIXEDFILEINFO; "\VarFileInfo\Translation" the language and code
// page WORD pairs; "\StringFileInfo\<lang+cp>\<name>" the text, in the ANSI code page, with
// *length its characters including the terminator. Keys compare without regard to case.
// The block must be a buffer that GetFileVersionInfoA filled.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length);
