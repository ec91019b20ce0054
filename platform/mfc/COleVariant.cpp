/*
 * Gives a VARIANT C++ value semantics: constructors and assignments set the type tag together with
 * the matching union member, and the destructor releases what the tag says is owned. Copies go
 * through VariantCopy and own their data, while moves, Attach and Detach hand over the raw bits
 * and empty the source, so that each string, array or reference has one owner. Failing automation
 * calls are turned into exceptions by AfxCheckError. Comparison is done by a group of helpers that
 * call each other for arrays of VARIANTs.
 */
#include "platform/mfc/COleVariant.h"

#include <cstring>

#include "platform/com/dispatch.h"
#include "platform/mfc/CArray.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/COleCurrency.h"
#include "platform/mfc/COleDateTime.h"

// Success codes other than S_OK, such as S_FALSE, also pass without an exception.
void AfxCheckError(SCODE sc) {
    if (SUCCEEDED(sc)) return;
    if (sc == E_OUTOFMEMORY) AfxThrowMemoryException();
    AfxThrowOleException(sc);
}

namespace {

// Compares byte lengths first, then raw bytes, so embedded zeros and odd-length BSTRs are handled.
// A null BSTR has length 0 and therefore equals an empty one.
bool SameBstr(BSTR a, BSTR b) {
    UINT n = SysStringByteLen(a);
    if (n != SysStringByteLen(b)) return false;
    return n == 0 || std::memcmp(a, b, n) == 0;
}

bool SameValue(const VARIANT& a, const VARIANT& b);

// Arrays are equal when their shape, lower bounds, element type and elements all agree. Two arrays
// holding the same values but starting at index 0 and index 1 differ.
bool SameArray(SAFEARRAY* a, SAFEARRAY* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    UINT dims = SafeArrayGetDim(a);
    VARTYPE ta = VT_EMPTY, tb = VT_EMPTY;
    if (dims != SafeArrayGetDim(b) || SafeArrayGetElemsize(a) != SafeArrayGetElemsize(b)) return false;
    if (FAILED(SafeArrayGetVartype(a, &ta)) || FAILED(SafeArrayGetVartype(b, &tb)) || ta != tb) return false;
    // The elements lie in one block, so the dimensions are multiplied into a single count: bounds
    // of 3 and 4 give 12 elements to walk. One empty dimension makes the count 0, and the arrays
    // are then equal.
    uint64_t count = 1;
    for (UINT i = 0; i < dims; ++i) {
        if (a->rgsabound[i].cElements != b->rgsabound[i].cElements || a->rgsabound[i].lLbound != b->rgsabound[i].lLbound)
            return false;
        count *= a->rgsabound[i].cElements;
    }
    const UINT size = SafeArrayGetElemsize(a);
    const auto* pa = static_cast<const unsigned char*>(a->pvData);
    const auto* pb = static_cast<const unsigned char*>(b->pvData);
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* ea = pa + i * size;
        const unsigned char* eb = pb + i * size;
        // BSTR and VARIANT elements hold pointers, so their contents are compared; a bytewise test
        // would call equal strings at different addresses different. Other element types are
        // compared byte by byte.
        switch (ta) {
            case VT_BSTR:
                if (!SameBstr(*reinterpret_cast<const BSTR*>(ea), *reinterpret_cast<const BSTR*>(eb))) return false;
                break;
            case VT_VARIANT:
                if (!SameValue(*reinterpret_cast<const VARIANT*>(ea), *reinterpret_cast<const VARIANT*>(eb)))
                    return false;
                break;
            default:
                if (std::memcmp(ea, eb, size) != 0) return false;
        }
    }
    return true;
}

// No conversion takes place: a VT_I2 of 5 and a VT_I4 of 5 are unequal. Types without a case below
// are unequal too, unless both sides are the same object.
bool SameValue(const VARIANT& a, const VARIANT& b) {
    if (&a == &b) return true;
    if (a.vt != b.vt) return false;
    // Must come before the array test, because a type can carry both flags and then holds a
    // pointer to the array pointer. References are equal only when they point to the same place.
    if (a.vt & VT_BYREF) return a.byref == b.byref;
    if (a.vt & VT_ARRAY) return SameArray(a.parray, b.parray);
    switch (a.vt) {
        case VT_EMPTY: case VT_NULL: return true;
        case VT_I1: return a.cVal == b.cVal;
        case VT_UI1: return a.bVal == b.bVal;
        case VT_I2: case VT_BOOL: return a.iVal == b.iVal;
        case VT_UI2: return a.uiVal == b.uiVal;
        case VT_I4: case VT_ERROR: return a.lVal == b.lVal;
        case VT_UI4: return a.ulVal == b.ulVal;
        case VT_INT: return a.intVal == b.intVal;
        case VT_UINT: return a.uintVal == b.uintVal;
        // The 64-bit types share the same eight bytes of the union, so one comparison serves for
        // VT_CY as well.
        case VT_I8: case VT_UI8: case VT_CY: return a.llVal == b.llVal;
        case VT_R4: return a.fltVal == b.fltVal;
        case VT_R8: return a.dblVal == b.dblVal;
        case VT_DATE: return a.date == b.date;
        case VT_BSTR: return SameBstr(a.bstrVal, b.bstrVal);
        // Compares interface pointers by address, without asking the objects themselves.
        case VT_DISPATCH: case VT_UNKNOWN: return a.byref == b.byref;
        default: return false;
    }
}

}  // namespace

COleVariant::COleVariant(const VARIANT& src) {
    // VariantCopy clears its destination first, so the tag has to be valid beforehand; a leftover
    // value in vt could make it free a garbage pointer.
    VariantInit(this);
    AfxCheckError(VariantCopy(this, &src));
}

COleVariant::COleVariant(const VARIANT* src) {
    VariantInit(this);
    // A null source leaves the new value VT_EMPTY.
    if (src) AfxCheckError(VariantCopy(this, src));
}

COleVariant::COleVariant(const COleVariant& src) : VARIANT() {
    VariantInit(this);
    AfxCheckError(VariantCopy(this, &src));
}

// Takes the source's bits without copying what they point to, then empties the source so that its
// destructor does not free the same data.
COleVariant::COleVariant(COleVariant&& src) noexcept : VARIANT(src) { VariantInit(&src); }

COleVariant::COleVariant(LPCSTR text) {
    VariantInit(this);
    *this = text;
}

COleVariant::COleVariant(const CString& text) {
    VariantInit(this);
    *this = text;
}

COleVariant::COleVariant(LPCSTR text, VARTYPE vtSrc) {
    VariantInit(this);
    SetString(text, vtSrc);
}

COleVariant::COleVariant(BYTE value) {
    VariantInit(this);
    vt = VT_UI1;
    bVal = value;
}

// Only VT_I2 and VT_BOOL are accepted; another type throws CInvalidArgException.
COleVariant::COleVariant(SHORT value, VARTYPE vtSrc) {
    VariantInit(this);
    if (vtSrc == VT_BOOL) {
        vt = VT_BOOL;
        boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (vtSrc == VT_I2) {
        vt = VT_I2;
        iVal = value;
    } else {
        AfxThrowInvalidArgException();
    }
}

COleVariant::COleVariant(LONG value, VARTYPE vtSrc) {
    VariantInit(this);
    switch (vtSrc) {
        case VT_BOOL:
            vt = VT_BOOL;
            boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        // These types are all 32 bits wide and share storage in the union, so writing lVal sets
        // each of them; only the tag differs.
        case VT_I4: case VT_ERROR: case VT_UI4: case VT_INT: case VT_UINT:
            vt = vtSrc;
            lVal = value;
            break;
        default: AfxThrowInvalidArgException();
    }
}

COleVariant::COleVariant(float value) {
    VariantInit(this);
    vt = VT_R4;
    fltVal = value;
}

COleVariant::COleVariant(double value) {
    VariantInit(this);
    vt = VT_R8;
    dblVal = value;
}

COleVariant::COleVariant(bool value) {
    VariantInit(this);
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

COleVariant::COleVariant(const COleCurrency& value) {
    VariantInit(this);
    *this = value;
}

COleVariant::COleVariant(const COleDateTime& value) {
    VariantInit(this);
    *this = value;
}

COleVariant::COleVariant(const CByteArray& value) {
    VariantInit(this);
    *this = value;
}

// The result is ignored, since a destructor must not throw.
COleVariant::~COleVariant() { VariantClear(this); }

COleVariant& COleVariant::operator=(const VARIANT& src) {
    AfxCheckError(VariantCopy(this, &src));
    return *this;
}

COleVariant& COleVariant::operator=(const VARIANT* src) {
    // Assigning a null pointer empties the value instead of failing.
    if (src) AfxCheckError(VariantCopy(this, src));
    else Clear();
    return *this;
}

COleVariant& COleVariant::operator=(const COleVariant& src) {
    AfxCheckError(VariantCopy(this, &src));
    return *this;
}

COleVariant& COleVariant::operator=(COleVariant&& src) noexcept {
    if (this != &src) {
        // Calls VariantClear directly because Clear can throw, and this operator is noexcept.
        VariantClear(this);
        static_cast<VARIANT&>(*this) = src;
        VariantInit(&src);
    }
    return *this;
}

COleVariant& COleVariant::operator=(LPCSTR text) {
    SetString(text, VT_BSTR);
    return *this;
}

COleVariant& COleVariant::operator=(const CString& text) {
    BSTR b = text.AllocSysString();
    Clear();
    vt = VT_BSTR;
    bstrVal = b;
    return *this;
}

// This and the other simple assignments clear first, so an old string, array or reference is
// released before its bits are overwritten. If clearing fails, the exception leaves before the tag
// is touched.
COleVariant& COleVariant::operator=(BYTE value) {
    Clear();
    vt = VT_UI1;
    bVal = value;
    return *this;
}

COleVariant& COleVariant::operator=(SHORT value) {
    Clear();
    vt = VT_I2;
    iVal = value;
    return *this;
}

COleVariant& COleVariant::operator=(LONG value) {
    Clear();
    vt = VT_I4;
    lVal = value;
    return *this;
}

COleVariant& COleVariant::operator=(float value) {
    Clear();
    vt = VT_R4;
    fltVal = value;
    return *this;
}

COleVariant& COleVariant::operator=(double value) {
    Clear();
    vt = VT_R8;
    dblVal = value;
    return *this;
}

COleVariant& COleVariant::operator=(bool value) {
    Clear();
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return *this;
}

COleVariant& COleVariant::operator=(const COleCurrency& value) {
    Clear();
    vt = VT_CY;
    cyVal = value.m_cur;
    return *this;
}

COleVariant& COleVariant::operator=(const COleDateTime& value) {
    Clear();
    vt = VT_DATE;
    date = value.m_dt;
    return *this;
}

// Stores the bytes as a one-dimensional VT_UI1 array with lower bound 0. An empty source gives an
// array of no elements, not VT_EMPTY.
COleVariant& COleVariant::operator=(const CByteArray& value) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(value.GetSize()));
    if (!a) AfxThrowMemoryException();
    if (value.GetSize() > 0) std::memcpy(a->pvData, value.GetData(), static_cast<size_t>(value.GetSize()));
    HRESULT hr = VariantClear(this);
    if (FAILED(hr)) {
        // The array is complete before the old value is cleared, so the old value survives a
        // failed allocation. If clearing fails, nobody owns the new array yet, so it is destroyed
        // here.
        SafeArrayDestroy(a);
        AfxCheckError(hr);
    }
    vt = VT_ARRAY | VT_UI1;
    parray = a;
    return *this;
}

bool COleVariant::operator==(const VARIANT& other) const { return SameValue(*this, other); }

void COleVariant::Clear() { AfxCheckError(VariantClear(this)); }

void COleVariant::ChangeType(VARTYPE vartype, LPVARIANT src) {
    // A null source means converting this value in place. A different source of the same type
    // still goes through VariantChangeType, which then copies it.
    if (!src) src = this;
    if (src == this && vartype == vt) return;
    AfxCheckError(VariantChangeType(this, src, 0, vartype));
}

// Takes over the contents without copying; src is left VT_EMPTY, so clearing it later does not
// free them.
void COleVariant::Attach(VARIANT& src) {
    Clear();
    static_cast<VARIANT&>(*this) = src;
    VariantInit(&src);
}

// The caller becomes the owner and has to call VariantClear on the result.
VARIANT COleVariant::Detach() {
    VARIANT result = *this;
    VariantInit(this);
    return result;
}

void COleVariant::GetByteArrayFromVariantArray(CByteArray& bytes) const {
    // Only a one-dimensional byte array is accepted, because the copy below takes the element
    // count from the first bound alone.
    if (vt != (VT_ARRAY | VT_UI1) || !parray || SafeArrayGetDim(parray) != 1) AfxThrowOleException(DISP_E_TYPEMISMATCH);
    ULONG count = parray->rgsabound[0].cElements;
    bytes.SetSize(static_cast<int>(count));
    if (count > 0) std::memcpy(bytes.GetData(), parray->pvData, count);
}

// VT_BSTR widens the text, while VT_BSTRT stores the 8-bit bytes unchanged: "abc" becomes 6 bytes
// in the first case and 3 in the second. Both are tagged VT_BSTR, so the two results do not
// compare equal.
void COleVariant::SetString(LPCSTR text, VARTYPE vtSrc) {
    BSTR b = nullptr;
    if (vtSrc == VT_BSTRT) {
        if (text) b = SysAllocStringByteLen(text, static_cast<UINT>(std::strlen(text)));
    } else if (vtSrc == VT_BSTR) {
        if (text) b = CString(text).AllocSysString();
    } else {
        AfxThrowInvalidArgException();
    }
    // Null text is legal and gives a VT_BSTR with a null pointer; a null BSTR made from real text
    // means that memory ran out.
    if (text && !b) AfxThrowMemoryException();
    // The new string exists before the old value is cleared, so a bad type or failed allocation
    // leaves the old value as it was.
    HRESULT hr = VariantClear(this);
    if (FAILED(hr)) {
        SysFreeString(b);
        AfxCheckError(hr);
    }
    vt = VT_BSTR;
    bstrVal = b;
}
