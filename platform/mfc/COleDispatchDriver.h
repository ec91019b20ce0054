// COleDispatchDriver: a client's handle on an automation object, calling its members
// by DISPID. InvokeHelper takes its arguments as typed C++ values, one for each byte
// of the parameter string (VTS_ codes below), converted to VARIANTs in that order.
// A failed call throws COleDispatchException* (the object raised an exception:
// DISP_E_EXCEPTION with its EXCEPINFO) or COleException* (any other failure); a
// mismatch between the arguments and the parameter string is a programming error
// and throws CInvalidArgException*.
#pragma once
#include <cstddef>
#include <type_traits>

#include "platform/com/dispatch.h"
#include "platform/mfc/CString.h"

class COleCurrency;
class COleDateTime;
class COleException;

// Parameter codes: by value...
#define VTS_I2 "\x02"        // short
#define VTS_I4 "\x03"        // LONG (any integer)
#define VTS_R4 "\x04"        // float
#define VTS_R8 "\x05"        // double
#define VTS_CY "\x06"        // CY or COleCurrency
#define VTS_DATE "\x07"      // DATE or COleDateTime
#define VTS_BSTR "\x08"      // LPCSTR or CString (8-bit text, sent as a wide BSTR)
#define VTS_DISPATCH "\x09"  // IDispatch*
#define VTS_SCODE "\x0A"     // SCODE
#define VTS_BOOL "\x0B"      // BOOL or bool
#define VTS_VARIANT "\x0C"   // const VARIANT* or a VARIANT / COleVariant
#define VTS_UNKNOWN "\x0D"   // IUnknown*
#define VTS_BSTRA "\x0E"     // as VTS_BSTR
#define VTS_UI1 "\x11"       // BYTE
#define VTS_NONE ""
// ... and by reference (the pointer is passed as VT_BYREF).
#define VT_MFCBYREF 0x40
#define VTS_PI2 "\x42"       // short*
#define VTS_PI4 "\x43"       // LONG*
#define VTS_PR4 "\x44"       // float*
#define VTS_PR8 "\x45"       // double*
#define VTS_PCY "\x46"       // CY*
#define VTS_PDATE "\x47"     // DATE*
#define VTS_PBSTR "\x48"     // BSTR*
#define VTS_PDISPATCH "\x49" // IDispatch**
#define VTS_PSCODE "\x4A"    // SCODE*
#define VTS_PBOOL "\x4B"     // VARIANT_BOOL*
#define VTS_PVARIANT "\x4C"  // VARIANT*
#define VTS_PUNKNOWN "\x4D"  // IUnknown**
#define VTS_PUI1 "\x51"      // BYTE*

// One argument of InvokeHelper, as given.
struct DispArgValue {
    enum Kind : BYTE { kNone, kInt, kDouble, kText, kWideText, kDispatch, kUnknown, kVariant, kCy, kNull, kRef };
    Kind kind = kNone;
    VARTYPE refType = VT_EMPTY;  // kRef: the type the pointer points to
    union {
        int64_t i;
        double d;
        const char* text;
        const char16_t* wide;
        IDispatch* dispatch;
        IUnknown* unknown;
        const VARIANT* variant;
        LONGLONG cy;
        void* ref;
    };
    DispArgValue() : i(0) {}
};

template <class T>
    requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
DispArgValue MakeDispArg(T value) {
    DispArgValue a;
    if constexpr (std::is_floating_point_v<T>) {
        a.kind = DispArgValue::kDouble;
        a.d = value;
    } else {
        a.kind = DispArgValue::kInt;
        a.i = static_cast<int64_t>(value);
    }
    return a;
}
DispArgValue MakeDispArg(const char* text);
DispArgValue MakeDispArg(const CString& text);
DispArgValue MakeDispArg(const char16_t* text);
DispArgValue MakeDispArg(IDispatch* object);
DispArgValue MakeDispArg(IUnknown* object);
DispArgValue MakeDispArg(std::nullptr_t);
DispArgValue MakeDispArg(const VARIANT& value);
DispArgValue MakeDispArg(const VARIANT* value);
DispArgValue MakeDispArg(CY value);
DispArgValue MakeDispArg(const COleCurrency& value);
DispArgValue MakeDispArg(const COleDateTime& value);
DispArgValue MakeDispArg(short* ref);
DispArgValue MakeDispArg(LONG* ref);
DispArgValue MakeDispArg(float* ref);
DispArgValue MakeDispArg(double* ref);
DispArgValue MakeDispArg(CY* ref);
DispArgValue MakeDispArg(BSTR* ref);
DispArgValue MakeDispArg(IDispatch** ref);
DispArgValue MakeDispArg(IUnknown** ref);
DispArgValue MakeDispArg(VARIANT* ref);
DispArgValue MakeDispArg(BYTE* ref);

class COleDispatchDriver {
public:
    COleDispatchDriver() = default;
    // Holds object; autoRelease: release it when done.
    explicit COleDispatchDriver(LPDISPATCH object, BOOL autoRelease = TRUE)
        : m_lpDispatch(object), m_bAutoRelease(autoRelease) {}
    // Shares the other's object with a reference of its own.
    COleDispatchDriver(const COleDispatchDriver& other);
    COleDispatchDriver& operator=(const COleDispatchDriver& other);
    virtual ~COleDispatchDriver() { ReleaseDispatch(); }

    // Creates the object (its IDispatch) from a class id, or from a program id or
    // "{class id}" text; on failure FALSE with the code in error->m_sc.
    BOOL CreateDispatch(REFCLSID clsid, COleException* error = nullptr);
    BOOL CreateDispatch(LPCSTR progId, COleException* error = nullptr);
    // Releases what was held, then holds object.
    void AttachDispatch(LPDISPATCH object, BOOL autoRelease = TRUE);
    // Gives the object away without releasing it.
    LPDISPATCH DetachDispatch();
    // Releases the object (when auto-released) and holds nothing.
    void ReleaseDispatch();

    // Calls a member. vtRet and pvRet: where the result goes, converted to vtRet first:
    // VT_EMPTY none; VT_I2 short*, VT_I4 LONG*, VT_R4 float*, VT_R8 double*, VT_DATE
    // DATE*, VT_CY CY*, VT_BSTR CString*, VT_DISPATCH LPDISPATCH* (a reference for the
    // caller), VT_ERROR SCODE*, VT_BOOL BOOL*, VT_VARIANT VARIANT* (overwritten: pass an
    // empty one; the caller owns the value), VT_UNKNOWN LPUNKNOWN*, VT_UI1 BYTE*.
    // Calling through an empty driver throws COleException* E_POINTER.
    template <class... Args>
    void InvokeHelper(DISPID id, WORD flags, VARTYPE vtRet, void* pvRet, const BYTE* paramInfo,
                      const Args&... args) {
        const DispArgValue values[] = {MakeDispArg(args)..., DispArgValue()};
        InvokeHelperV(id, flags, vtRet, pvRet, paramInfo, values, sizeof...(Args));
    }
    void InvokeHelperV(DISPID id, WORD flags, VARTYPE vtRet, void* pvRet, const BYTE* paramInfo,
                       const DispArgValue* args, size_t count);

    void GetProperty(DISPID id, VARTYPE vtProp, void* pvProp) const;
    // A put of one value (a put by reference for VT_DISPATCH).
    template <class T>
    void SetProperty(DISPID id, VARTYPE vtProp, const T& value) {
        const DispArgValue v[] = {MakeDispArg(value)};
        SetPropertyV(id, vtProp, v[0]);
    }
    void SetPropertyV(DISPID id, VARTYPE vtProp, const DispArgValue& value);

    operator LPDISPATCH() const { return m_lpDispatch; }

    LPDISPATCH m_lpDispatch = nullptr;
    BOOL m_bAutoRelease = TRUE;
};
