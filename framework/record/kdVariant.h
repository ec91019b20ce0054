// The few VARIANT forms the record framework keeps its values in: text as a BSTR
// (UTF-16, or the 8-bit bytes of an ANSI text), byte arrays as one-dimensional byte
// SAFEARRAYs, and the plain numbers. Each setter clears the value first.
#pragma once
#include <cstddef>

#include "platform/com/variant.h"
#include "platform/mfc/CString.h"

void KdSetI2(VARIANT& v, SHORT value);
void KdSetI4(VARIANT& v, LONG value);
void KdSetUI4(VARIANT& v, ULONG value);
void KdSetR4(VARIANT& v, float value);
void KdSetR8(VARIANT& v, double value);
void KdSetCY(VARIANT& v, const CY& value);
void KdSetDate(VARIANT& v, DATE value);
void KdSetError(VARIANT& v, SCODE value);
void KdSetBool(VARIANT& v, bool value);
void KdSetUI1(VARIANT& v, BYTE value);
// A text, widened to UTF-16.
void KdSetText(VARIANT& v, const CString& text);
// An 8-bit text carried byte for byte in a BSTR.
void KdSetAnsiText(VARIANT& v, const char* bytes, size_t length);
// A byte array; the allocation failure surfaces as CMemoryException*.
void KdSetBlob(VARIANT& v, const BYTE* data, size_t length);

// The text of a VT_BSTR value (UTF-16 narrowed to the ANSI code page).
CString KdTextOf(const VARIANT& v);
// The bytes of a VT_BSTR value that carries an 8-bit text.
CString KdAnsiTextOf(const VARIANT& v);
// The byte length of a VT_BSTR value.
size_t KdTextBytes(const VARIANT& v);
// True for a byte array of one dimension; data and length describe its bytes.
bool KdBlobOf(const VARIANT& v, const BYTE*& data, size_t& length);
