/*
 * Moves values into and out of VARIANTs. The setters clear the old content through Reset and then
 * store the new one; the readers check the type tag before they touch the union and give an empty
 * result for other forms. Nothing in the VARIANT tells UTF-16 text from 8-bit text, as both are
 * VT_BSTR, so a text must be read with the function that matches its setter.
 */
#include "framework/record/kdVariant.h"

#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/mfc/CException.h"
#include "platform/win/codepage.h"

namespace {
// VariantClear frees what v holds according to its old tag, so v must already be initialised, and
// the new tag may be set only afterwards.
void Reset(VARIANT& v, VARTYPE vt) {
    VariantClear(&v);
    v.vt = vt;
}
}  // namespace

void KdSetI2(VARIANT& v, SHORT value) { Reset(v, VT_I2); v.iVal = value; }
void KdSetI4(VARIANT& v, LONG value) { Reset(v, VT_I4); v.lVal = value; }
void KdSetUI4(VARIANT& v, ULONG value) { Reset(v, VT_UI4); v.ulVal = value; }
void KdSetR4(VARIANT& v, float value) { Reset(v, VT_R4); v.fltVal = value; }
void KdSetR8(VARIANT& v, double value) { Reset(v, VT_R8); v.dblVal = value; }
void KdSetCY(VARIANT& v, const CY& value) { Reset(v, VT_CY); v.cyVal = value; }
void KdSetDate(VARIANT& v, DATE value) { Reset(v, VT_DATE); v.date = value; }
void KdSetError(VARIANT& v, SCODE value) { Reset(v, VT_ERROR); v.scode = value; }
void KdSetBool(VARIANT& v, bool value) { Reset(v, VT_BOOL); v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; }
void KdSetUI1(VARIANT& v, BYTE value) { Reset(v, VT_UI1); v.bVal = value; }

void KdSetText(VARIANT& v, const CString& text) {
    std::u16string wide = AnsiToWide(text.str());
    BSTR b = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    // The allocation comes before Reset, so a failure leaves v with its old value.
    if (!b) AfxThrowMemoryException();
    Reset(v, VT_BSTR);
    v.bstrVal = b;
}

void KdSetAnsiText(VARIANT& v, const char* bytes, size_t length) {
    BSTR b = SysAllocStringByteLen(bytes, static_cast<UINT>(length));
    if (!b) AfxThrowMemoryException();
    Reset(v, VT_BSTR);
    v.bstrVal = b;
}

void KdSetBlob(VARIANT& v, const BYTE* data, size_t length) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(length));
    if (!array) AfxThrowMemoryException();
    // A zero length still gives a byte array, one without elements, and data is then not read.
    if (length) {
        void* p = nullptr;
        SafeArrayAccessData(array, &p);
        std::memcpy(p, data, length);
        SafeArrayUnaccessData(array);
    }
    Reset(v, VT_ARRAY | VT_UI1);
    v.parray = array;
}

CString KdTextOf(const VARIANT& v) {
    if (v.vt != VT_BSTR || !v.bstrVal) return CString();
    return CString(v.bstrVal, static_cast<int>(SysStringLen(v.bstrVal)));
}

CString KdAnsiTextOf(const VARIANT& v) {
    if (v.vt != VT_BSTR || !v.bstrVal) return CString();
    return CString(reinterpret_cast<const char*>(v.bstrVal), static_cast<int>(SysStringByteLen(v.bstrVal)));
}

size_t KdTextBytes(const VARIANT& v) { return v.vt == VT_BSTR && v.bstrVal ? SysStringByteLen(v.bstrVal) : 0; }

// data points into the array itself, so it holds only until v is changed or cleared. An empty
// array gives true with length 0.
bool KdBlobOf(const VARIANT& v, const BYTE*& data, size_t& length) {
    data = nullptr;
    length = 0;
    if (v.vt != (VT_ARRAY | VT_UI1) || !v.parray || v.parray->cDims != 1) return false;
    length = v.parray->rgsabound[0].cElements;
    data = static_cast<const BYTE*>(v.parray->pvData);
    return true;
}
