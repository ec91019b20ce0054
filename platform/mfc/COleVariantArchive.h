// The archive form of a variant: a WORD type code, then by type: nothing for VT_EMPTY
// and VT_NULL; a WORD for VT_I2 and VT_BOOL; a BYTE for VT_UI1; a DWORD for VT_I4 and
// VT_ERROR; a 4-byte float for VT_R4; an 8-byte double for VT_R8 and VT_DATE; two DWORDs
// (low, high) for VT_CY; a DWORD byte count and the BSTR's bytes for VT_BSTR (UTF-16LE,
// or the 8-bit bytes of an ANSI text carried in a BSTR).
//
// Any other type throws CArchiveException* (badIndex), when storing as when loading; so
// does a byte count larger than the archive still holds.
#pragma once
#include "platform/com/variant.h"

class CArchive;

CArchive& operator<<(CArchive& ar, const VARIANT& value);
CArchive& operator>>(CArchive& ar, VARIANT& value);
