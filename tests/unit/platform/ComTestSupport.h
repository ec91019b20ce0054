// Small helpers for the COM tests: owned VARIANT values and their comparison.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/com/com.h"
#include "platform/mfc/CException.h"

namespace comtest {

// A VARIANT that clears itself.
struct Var {
    VARIANT v;
    Var() { VariantInit(&v); }
    Var(const Var& o) {
        // VariantCopy clears its destination first, so the raw union must be a valid empty value
        // before the copy or garbage would be freed as a string or object.
        VariantInit(&v);
        VariantCopy(&v, &o.v);
    }
    Var& operator=(const Var& o) {
        // The previous value is released by VariantCopy itself, so no VariantClear is needed
        // before it.
        VariantCopy(&v, &o.v);
        return *this;
    }
    ~Var() { VariantClear(&v); }
    // Lets a Var be passed as &var straight to the VARIANT functions. The address of the Var
    // object itself therefore needs std::addressof.
    VARIANT* operator&() { return &v; }
};

inline Var I2(SHORT x) { Var r; r.v.vt = VT_I2; r.v.iVal = x; return r; }
inline Var I4(LONG x) { Var r; r.v.vt = VT_I4; r.v.lVal = x; return r; }
inline Var UI1(BYTE x) { Var r; r.v.vt = VT_UI1; r.v.bVal = x; return r; }
inline Var I8(LONGLONG x) { Var r; r.v.vt = VT_I8; r.v.llVal = x; return r; }
inline Var UI8(ULONGLONG x) { Var r; r.v.vt = VT_UI8; r.v.ullVal = x; return r; }
inline Var R4(float x) { Var r; r.v.vt = VT_R4; r.v.fltVal = x; return r; }
inline Var R8(double x) { Var r; r.v.vt = VT_R8; r.v.dblVal = x; return r; }
inline Var Date(double x) { Var r; r.v.vt = VT_DATE; r.v.date = x; return r; }
inline Var Cy(LONGLONG x) { Var r; r.v.vt = VT_CY; r.v.cyVal.int64 = x; return r; }
// VARIANT_TRUE is -1 with all 16 bits set, so storing a C++ true directly would give 1 and fail
// comparison.
inline Var Bool(bool x) { Var r; r.v.vt = VT_BOOL; r.v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE; return r; }
inline Var Error(SCODE x) { Var r; r.v.vt = VT_ERROR; r.v.scode = x; return r; }
inline Var Null() { Var r; r.v.vt = VT_NULL; return r; }
inline Var Empty() { return Var(); }
inline Var Str(const char16_t* s) { Var r; r.v.vt = VT_BSTR; r.v.bstrVal = SysAllocString(s); return r; }

// Whether the call throws an MFC exception of class E (which is deleted).
template <class E, class F>
bool ThrowsMfc(F call) {
    // MFC exceptions are thrown as pointers, hence the catch by pointer. An exception that is not
    // an E passes through to the caller, and a call that throws nothing gives false.
    try {
        call();
    } catch (E* e) {
        e->Delete();
        return true;
    }
    return false;
}

// The length comes from the BSTR's prefix, so embedded null characters are kept. A null BSTR reads
// as empty text.
inline std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// Same type and value (texts by their bytes, doubles exactly).
inline ::testing::AssertionResult Same(const VARIANT& a, const VARIANT& b) {
    // No conversion is attempted: I2(5) and I4(5) count as different.
    if (a.vt != b.vt) return ::testing::AssertionFailure() << "vt " << a.vt << " != " << b.vt;
    bool same = true;
    switch (a.vt) {
        case VT_EMPTY: case VT_NULL: break;
        // A bool lies in the same 16 bits of the union as iVal, just as an error code shares lVal
        // and a date shares dblVal below.
        case VT_I2: case VT_BOOL: same = a.iVal == b.iVal; break;
        case VT_UI1: same = a.bVal == b.bVal; break;
        case VT_I4: case VT_ERROR: same = a.lVal == b.lVal; break;
        case VT_R4: same = a.fltVal == b.fltVal; break;
        case VT_R8: case VT_DATE: same = a.dblVal == b.dblVal; break;
        case VT_BSTR:
            // Lengths are compared first, so memcmp runs over a byte count that both strings have.
            same = SysStringByteLen(a.bstrVal) == SysStringByteLen(b.bstrVal) &&
                   std::memcmp(a.bstrVal, b.bstrVal, SysStringByteLen(a.bstrVal)) == 0;
            break;
        // Serves the eight-byte types such as VT_I8, VT_UI8 and VT_CY, which share the storage of
        // llVal.
        default: same = a.llVal == b.llVal; break;
    }
    if (!same) return ::testing::AssertionFailure() << "values differ (vt " << a.vt << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace comtest
