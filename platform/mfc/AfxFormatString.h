// Filling "%1".."%9" inserts of a text or of a string of the resource module.
#pragma once
#include "platform/mfc/CString.h"

// Replaces each "%n" (n = 1..9) of format with strings[n - 1]; an insert without a
// string is left as it stands. The inserted texts are not scanned again.
void AfxFormatStrings(CString& out, LPCSTR format, LPCSTR const* strings, int count);
// The same with the string id of AfxGetResourceHandle(); a missing string gives "".
void AfxFormatString1(CString& out, UINT id, LPCSTR string1);
void AfxFormatString2(CString& out, UINT id, LPCSTR string1, LPCSTR string2);
