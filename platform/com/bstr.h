// BSTR: a length-prefixed UTF-16 string (the DWORD byte length sits before the text).
#pragma once
#include "platform/win/wintypes.h"

using BSTR = char16_t*;

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// Allocates a BSTR of the given byte length; used to carry 8-bit text in a BSTR.
BSTR SysAllocStringByteLen(const char* bytes, UINT length);
// 8-bit ANSI text converted into a new BSTR (null when out of memory).
BSTR AnsiToBstr(const char* text, size_t length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
BOOL SysReAllocString(BSTR* target, const OLECHAR* text);
BOOL SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
// Number of BSTRs currently allocated (for leak checks in tests).
long SysLiveStringCount();
