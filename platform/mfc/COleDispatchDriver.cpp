/*
 * Carries a typed C++ call to an automation object through IDispatch::Invoke. The MakeDispArg
 * overloads tag each argument with its kind, and InvokeHelperV checks the tags against the
 * parameter string, builds the VARIANTs, makes the call and hands the converted result to the
 * caller's variable. Property gets and puts are thin wrappers that end in the same InvokeHelperV.
 * Tagged arguments only borrow the caller's pointers, so what they point to has to live until the
 * call returns; the BSTRs built from text belong to a CallArgs object and go away with it, also
 * when an exception unwinds. The driver itself keeps one interface pointer and a flag saying
 * whether to release it.
 */
#include "platform/mfc/COleDispatchDriver.h"

#include <cstring>
#include <vector>

#include "platform/com/combase.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/COleCurrency.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/mfc/COleVariant.h"
#include "platform/win/codepage.h"

// ---- arguments ----------------------------------------------------------------

namespace {
// Tags a pointer that the called member may write through. The pointed-to type is recorded because
// the void* loses it, and RefFits needs it later to match the parameter code. A null pointer
// becomes kNull, which BuildArg rejects for a by-reference code.
DispArgValue Ref(void* p, VARTYPE type) {
    DispArgValue a;
    a.kind = p ? DispArgValue::kRef : DispArgValue::kNull;
    a.refType = type;
    a.ref = p;
    return a;
}
}  // namespace

// Keeps the pointer and copies no characters; the BSTR is made later in BuildArg. Null text is
// tagged kNull, so code that sees kText can call strlen on it without a check.
DispArgValue MakeDispArg(const char* text) {
    DispArgValue a;
    a.kind = text ? DispArgValue::kText : DispArgValue::kNull;
    a.text = text;
    return a;
}
// The tag points into the CString's own buffer, so the string must stay alive and unchanged until
// the call is over.
DispArgValue MakeDispArg(const CString& text) { return MakeDispArg(text.GetString()); }
DispArgValue MakeDispArg(const char16_t* text) {
    DispArgValue a;
    a.kind = text ? DispArgValue::kWideText : DispArgValue::kNull;
    a.wide = text;
    return a;
}
DispArgValue MakeDispArg(IDispatch* object) {
    DispArgValue a;
    a.kind = object ? DispArgValue::kDispatch : DispArgValue::kNull;
    a.dispatch = object;
    return a;
}
DispArgValue MakeDispArg(IUnknown* object) {
    DispArgValue a;
    a.kind = object ? DispArgValue::kUnknown : DispArgValue::kNull;
    a.unknown = object;
    return a;
}
DispArgValue MakeDispArg(std::nullptr_t) {
    DispArgValue a;
    a.kind = DispArgValue::kNull;
    return a;
}
// Takes the address of the caller's VARIANT, which must therefore outlive the tagged argument.
DispArgValue MakeDispArg(const VARIANT& value) { return MakeDispArg(&value); }
DispArgValue MakeDispArg(const VARIANT* value) {
    DispArgValue a;
    a.kind = value ? DispArgValue::kVariant : DispArgValue::kNull;
    a.variant = value;
    return a;
}
// Currency has a kind of its own, so a CY matches only the VT_CY code and is never taken for a
// plain integer, although both are 64-bit values.
DispArgValue MakeDispArg(CY value) {
    DispArgValue a;
    a.kind = DispArgValue::kCy;
    a.cy = value.int64;
    return a;
}
DispArgValue MakeDispArg(const COleCurrency& value) { return MakeDispArg(value.m_cur); }
// The date goes on as a plain floating-point number, so it ends up as kDouble and fits VT_DATE as
// well as VT_R8.
DispArgValue MakeDispArg(const COleDateTime& value) { return MakeDispArg(value.m_dt); }
DispArgValue MakeDispArg(short* ref) { return Ref(ref, VT_I2); }
DispArgValue MakeDispArg(LONG* ref) { return Ref(ref, VT_I4); }
DispArgValue MakeDispArg(float* ref) { return Ref(ref, VT_R4); }
DispArgValue MakeDispArg(double* ref) { return Ref(ref, VT_R8); }
DispArgValue MakeDispArg(CY* ref) { return Ref(ref, VT_CY); }
DispArgValue MakeDispArg(BSTR* ref) { return Ref(ref, VT_BSTR); }
DispArgValue MakeDispArg(IDispatch** ref) { return Ref(ref, VT_DISPATCH); }
DispArgValue MakeDispArg(IUnknown** ref) { return Ref(ref, VT_UNKNOWN); }
// A non-const VARIANT* lands here as a reference. BuildArg accepts it for VTS_PVARIANT, passing
// the pointer, and also for VTS_VARIANT, passing the value it points to.
DispArgValue MakeDispArg(VARIANT* ref) { return Ref(ref, VT_VARIANT); }
DispArgValue MakeDispArg(BYTE* ref) { return Ref(ref, VT_UI1); }

namespace {

// The pointer types each by-reference code accepts.
bool RefFits(VARTYPE code, VARTYPE given) {
    // Three codes share a C++ type with another code, so overloads cannot tell them apart: a
    // VARIANT_BOOL* arrives tagged VT_I2, a DATE* tagged VT_R8 and an SCODE* tagged VT_I4. The
    // rest must match exactly.
    switch (code) {
        case VT_BOOL: return given == VT_I2;  // VARIANT_BOOL*
        case VT_DATE: return given == VT_R8;  // DATE*
        case VT_ERROR: return given == VT_I4; // SCODE*
        default: return code == given;
    }
}

// An integer zero counts as null because a literal 0 or NULL passed for a string or object reaches
// MakeDispArg as a number.
bool IsNullish(const DispArgValue& a) { return a.kind == DispArgValue::kNull || (a.kind == DispArgValue::kInt && a.i == 0); }

// The VARIANTs of one call's arguments, and the BSTRs made for them (freed at the end). A
// call of a few arguments keeps them on the stack.
class CallArgs {
public:
    // Space for the BSTR list is reserved up front. BuildArg makes at most one BSTR per argument,
    // so made() does not have to allocate, and a fresh BSTR cannot be lost to a failing push_back.
    explicit CallArgs(size_t count) : m_count(count) {
        if (count > kInPlace) {
            m_moreVars.resize(count);
            m_moreMade.reserve(count);
        }
    }
    // Frees only the listed BSTRs. The VARIANTs are not cleared, since their interface pointers
    // and copied VARIANT contents still belong to the caller.
    ~CallArgs() {
        for (size_t i = 0; i < m_made; ++i) SysFreeString(m_inPlaceMade[i]);
        for (BSTR b : m_moreMade) SysFreeString(b);
    }
    // A copy would free the same BSTRs a second time.
    CallArgs(const CallArgs&) = delete;
    CallArgs& operator=(const CallArgs&) = delete;

    // The array is chosen by argument count: null for none, the member array for one to four, the
    // vector for five or more.
    VARIANT* vars() { return m_count == 0 ? nullptr : m_count > kInPlace ? m_moreVars.data() : m_inPlaceVars; }
    void made(BSTR b) {
        // The first four BSTRs go in the member array whatever the argument count. With six text
        // arguments, four are listed here and two in the vector, and the destructor walks both.
        if (m_made < kInPlace) m_inPlaceMade[m_made++] = b;
        else m_moreMade.push_back(b);
    }

private:
    static constexpr size_t kInPlace = 4;
    size_t m_count;
    VARIANT m_inPlaceVars[kInPlace];
    BSTR m_inPlaceMade[kInPlace];
    size_t m_made = 0;
    std::vector<VARIANT> m_moreVars;
    std::vector<BSTR> m_moreMade;
};

// 8-bit text as a new BSTR (null when out of memory).
BSTR TextBstr(const char* text) { return AnsiToBstr(text, std::strlen(text)); }

// Builds the VARIANT for one argument; BSTRs made here are listed for freeing.
void BuildArg(BYTE code, const DispArgValue& a, VARIANT& v, CallArgs& made) {
    VariantInit(&v);
    // By-reference codes are the type plus 0x40. For VTS_PI4, 0x43 gives base 3 (VT_I4), and the
    // VARIANT is marked VT_I4 | VT_BYREF with the caller's own pointer, so the object writes
    // straight into the caller's variable.
    if (code & VT_MFCBYREF) {
        VARTYPE base = code & ~VT_MFCBYREF;
        if (a.kind != DispArgValue::kRef || !RefFits(base, a.refType)) AfxThrowInvalidArgException();
        v.vt = static_cast<VARTYPE>(base | VT_BYREF);
        v.byref = a.ref;
        return;
    }
    const bool number = a.kind == DispArgValue::kInt || a.kind == DispArgValue::kDouble;
    // Holds a usable value only when number is true; the cases that read it check that first.
    const double real = a.kind == DispArgValue::kDouble ? a.d : static_cast<double>(a.i);
    v.vt = code;
    switch (code) {
        case VT_I2:
            // Integer codes take integers only: a double such as 2.0 throws instead of being
            // rounded. The 64-bit value is then cut to the target width without a range check, so
            // 65537 sent as VT_I2 arrives as 1.
            if (a.kind != DispArgValue::kInt) AfxThrowInvalidArgException();
            v.iVal = static_cast<SHORT>(a.i);
            return;
        case VT_I4:
        case VT_ERROR:
            if (a.kind != DispArgValue::kInt) AfxThrowInvalidArgException();
            v.lVal = static_cast<LONG>(a.i);
            return;
        case VT_UI1:
            if (a.kind != DispArgValue::kInt) AfxThrowInvalidArgException();
            v.bVal = static_cast<BYTE>(a.i);
            return;
        case VT_BOOL:
            if (a.kind != DispArgValue::kInt) AfxThrowInvalidArgException();
            // Automation's true has all bits set (-1), so a nonzero value is normalised instead of
            // being copied as it is.
            v.boolVal = a.i ? VARIANT_TRUE : VARIANT_FALSE;
            return;
        case VT_R4:
            // Integers are welcome for floating-point codes, so a literal 3 can be passed where a
            // double is declared and is sent as 3.0.
            if (!number) AfxThrowInvalidArgException();
            v.fltVal = static_cast<float>(real);
            return;
        case VT_R8:
        case VT_DATE:
            if (!number) AfxThrowInvalidArgException();
            v.dblVal = real;
            return;
        case VT_CY:
            if (a.kind != DispArgValue::kCy) AfxThrowInvalidArgException();
            v.cyVal.int64 = a.cy;
            return;
        case VT_BSTR:
        case VT_BSTRA:
            // VT_BSTRA exists only in parameter strings; the object must see an ordinary VT_BSTR.
            v.vt = VT_BSTR;
            if (a.kind == DispArgValue::kText) v.bstrVal = TextBstr(a.text);
            else if (a.kind == DispArgValue::kWideText) v.bstrVal = SysAllocString(a.wide);
            else if (!IsNullish(a)) AfxThrowInvalidArgException();
            if (v.bstrVal) made.made(v.bstrVal);
            else if (!IsNullish(a)) AfxThrowMemoryException();
            return;
        case VT_DISPATCH:
            // No AddRef: the VARIANT borrows the caller's reference for the length of the call,
            // and nothing releases it afterwards.
            if (a.kind == DispArgValue::kDispatch) v.pdispVal = a.dispatch;
            else if (!IsNullish(a)) AfxThrowInvalidArgException();
            return;
        case VT_UNKNOWN:
            if (a.kind == DispArgValue::kUnknown) v.punkVal = a.unknown;
            else if (a.kind == DispArgValue::kDispatch) v.punkVal = a.dispatch;
            else if (!IsNullish(a)) AfxThrowInvalidArgException();
            return;
        case VT_VARIANT:
            // The value itself goes (a shallow copy; the caller keeps ownership).
            if (a.kind == DispArgValue::kVariant) v = *a.variant;
            else if (a.kind == DispArgValue::kRef && a.refType == VT_VARIANT) v = *static_cast<const VARIANT*>(a.ref);
            else AfxThrowInvalidArgException();
            return;
        default: AfxThrowInvalidArgException();
    }
}

// Lists the types StoreResult can write, plus VT_EMPTY for no result. Keep the two switches in
// step: a type added only here would run the call and then drop its result.
bool IsReturnType(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_DATE: case VT_CY: case VT_BSTR:
        case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_UNKNOWN: case VT_UI1:
            return true;
        default: return false;
    }
}

// Moves the (converted) result into the caller's variable.
void StoreResult(VARTYPE vtRet, void* pvRet, VARIANT& result) {
    switch (vtRet) {
        case VT_UI1: *static_cast<BYTE*>(pvRet) = result.bVal; break;
        case VT_I2: *static_cast<short*>(pvRet) = result.iVal; break;
        case VT_I4: *static_cast<LONG*>(pvRet) = result.lVal; break;
        case VT_R4: *static_cast<float*>(pvRet) = result.fltVal; break;
        case VT_R8: *static_cast<double*>(pvRet) = result.dblVal; break;
        case VT_DATE: *static_cast<DATE*>(pvRet) = result.date; break;
        case VT_CY: *static_cast<CY*>(pvRet) = result.cyVal; break;
        case VT_ERROR: *static_cast<SCODE*>(pvRet) = result.scode; break;
        // Widens the 16-bit VARIANT_BOOL to a BOOL of 0 or 1, so the caller can compare the result
        // with TRUE.
        case VT_BOOL: *static_cast<BOOL*>(pvRet) = result.boolVal != VARIANT_FALSE; break;
        // The text is copied into a CString, so unlike the pointer cases the BSTR stays with the
        // VARIANT and must be freed here. Passing the length keeps characters after an embedded
        // zero.
        case VT_BSTR:
            *static_cast<CString*>(pvRet) = CString(result.bstrVal, static_cast<int>(SysStringLen(result.bstrVal)));
            VariantClear(&result);
            return;
        case VT_DISPATCH: *static_cast<IDispatch**>(pvRet) = result.pdispVal; break;  // reference passes on
        case VT_UNKNOWN: *static_cast<IUnknown**>(pvRet) = result.punkVal; break;
        case VT_VARIANT: *static_cast<VARIANT*>(pvRet) = result; break;
        default: break;
    }
    // Resets without releasing, because a pointer or a whole VARIANT has just been handed to the
    // caller. VariantClear here would release what the caller now owns.
    VariantInit(&result);
}

// Turns the object's EXCEPINFO into a COleDispatchException and frees its strings, which the
// caller of Invoke owns.
[[noreturn]] void ThrowDispatchException(EXCEPINFO& info) {
    // An object may put off filling in the strings until asked, so this has to run before they are
    // read.
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    auto text = [](BSTR b) { return CString(b, static_cast<int>(SysStringLen(b))); };
    auto* e = new COleDispatchException(text(info.bstrDescription), info.dwHelpContext, info.wCode);
    e->m_strSource = text(info.bstrSource);
    e->m_strHelpFile = text(info.bstrHelpFile);
    e->m_scError = info.scode;
    // Objects report either wCode or scode. When only wCode is set, a failure code is derived from
    // it: wCode 5 gives 0x80040205.
    if (info.wCode && !info.scode) e->m_scError = static_cast<SCODE>(0x80040200u + info.wCode);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    throw e;
}

}  // namespace

// ---- the driver -----------------------------------------------------------------

COleDispatchDriver::COleDispatchDriver(const COleDispatchDriver& other) : m_lpDispatch(other.m_lpDispatch) {
    if (m_lpDispatch) m_lpDispatch->AddRef();
}

COleDispatchDriver& COleDispatchDriver::operator=(const COleDispatchDriver& other) {
    if (this != &other) {
        LPDISPATCH p = other.m_lpDispatch;
        // AddRef comes before the release: if both drivers hold the same object and this one has
        // the last counted reference, releasing first would destroy it.
        if (p) p->AddRef();
        ReleaseDispatch();
        m_lpDispatch = p;
        m_bAutoRelease = TRUE;
    }
    return *this;
}

// The old object is released before the new one is created, so the driver is empty after a failure
// here.
BOOL COleDispatchDriver::CreateDispatch(REFCLSID clsid, COleException* error) {
    ReleaseDispatch();
    IDispatch* object = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&object));
    if (FAILED(hr) || !object) {
        if (error) error->m_sc = FAILED(hr) ? hr : E_NOINTERFACE;
        return FALSE;
    }
    AttachDispatch(object, TRUE);
    return TRUE;
}

BOOL COleDispatchDriver::CreateDispatch(LPCSTR progId, COleException* error) {
    CLSID clsid = CLSID_NULL;
    std::u16string wide = AnsiToWide(progId ? progId : "", progId ? std::strlen(progId) : 0);
    // A leading brace selects the class id form; other text is looked up as a program id. Null or
    // empty text fails with CO_E_CLASSSTRING. When this step fails the function returns early, and
    // the object held before stays attached.
    HRESULT hr = wide.empty() ? CO_E_CLASSSTRING
                 : wide[0] == u'{' ? CLSIDFromString(wide.c_str(), &clsid)
                                   : CLSIDFromProgID(wide.c_str(), &clsid);
    if (FAILED(hr)) {
        if (error) error->m_sc = hr;
        return FALSE;
    }
    return CreateDispatch(clsid, error);
}

void COleDispatchDriver::AttachDispatch(LPDISPATCH object, BOOL autoRelease) {
    ReleaseDispatch();
    m_lpDispatch = object;
    m_bAutoRelease = autoRelease;
}

// The caller takes over whatever reference the driver had; m_bAutoRelease is left as it was.
LPDISPATCH COleDispatchDriver::DetachDispatch() {
    LPDISPATCH p = m_lpDispatch;
    m_lpDispatch = nullptr;
    return p;
}

void COleDispatchDriver::ReleaseDispatch() {
    LPDISPATCH p = m_lpDispatch;
    // The member is emptied before Release runs, so code that re-enters the driver during the
    // release finds it empty and cannot release twice.
    m_lpDispatch = nullptr;
    if (p && m_bAutoRelease) p->Release();
}

// All checks come before Invoke, so a mismatched call never reaches the object. The parameter
// string ends at its zero byte, and its length must equal count.
void COleDispatchDriver::InvokeHelperV(DISPID id, WORD flags, VARTYPE vtRet, void* pvRet, const BYTE* paramInfo,
                                       const DispArgValue* args, size_t count) {
    if (!IsReturnType(vtRet)) AfxThrowInvalidArgException();
    size_t params = 0;
    if (paramInfo)
        while (paramInfo[params]) ++params;
    if (params != count) AfxThrowInvalidArgException();
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (put && params == 0) AfxThrowInvalidArgException();
    if (!m_lpDispatch) AfxThrowOleException(E_POINTER);

    // Arguments go in reverse order.
    CallArgs built(params);
    VARIANT* vars = built.vars();
    // IDispatch expects the last argument first: with three parameters, args[0] goes to vars[2]
    // and args[2] to vars[0]. A property put relies on this too, since its new value is the last
    // parameter and must be at index 0, where the named argument is looked up.
    for (size_t i = 0; i < params; ++i) BuildArg(paramInfo[i], args[i], vars[params - 1 - i], built);

    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS dispParams = {vars, nullptr, static_cast<UINT>(params), 0};
    // Automation requires the new value of a put to be named DISPID_PROPERTYPUT; index parameters
    // before it stay positional.
    if (put) {
        dispParams.cNamedArgs = 1;
        dispParams.rgdispidNamedArgs = &named;
    }
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    UINT argErr = 0;
    HRESULT hr = m_lpDispatch->Invoke(id, IID_NULL, 0, flags, &dispParams, &result, &info, &argErr);
    if (FAILED(hr)) {
        VariantClear(&result);
        if (hr == DISP_E_EXCEPTION) ThrowDispatchException(info);
        // The EXCEPINFO started zeroed, so strings the object did not set are null, and
        // SysFreeString ignores null.
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        AfxThrowOleException(hr);
    }
    // A result nobody asked for may still hold a string or a reference, so it is cleared.
    if (vtRet == VT_EMPTY || !pvRet) {
        VariantClear(&result);
        return;
    }
    // Objects may answer in another type, for instance VT_I2 where VT_I4 was asked; the value is
    // converted in place. VT_VARIANT accepts the answer in whatever type it came.
    if (vtRet != VT_VARIANT && result.vt != vtRet) {
        hr = VariantChangeType(&result, &result, 0, vtRet);
        if (FAILED(hr)) {
            VariantClear(&result);
            AfxThrowOleException(hr);
        }
    }
    StoreResult(vtRet, pvRet, result);
}

void COleDispatchDriver::GetProperty(DISPID id, VARTYPE vtProp, void* pvProp) const {
    // The cast only removes const from the driver; InvokeHelperV reads the interface pointer and
    // changes no member.
    const_cast<COleDispatchDriver*>(this)->InvokeHelperV(id, DISPATCH_PROPERTYGET, vtProp, pvProp, nullptr, nullptr, 0);
}

void COleDispatchDriver::SetPropertyV(DISPID id, VARTYPE vtProp, const DispArgValue& value) {
    VARTYPE code = vtProp;
    // Moves the by-reference flag from 0x4000 to 0x40 so that the code fits in a byte: VT_BYREF |
    // VT_I4 is 0x4003 and becomes 0x43.
    if (code & VT_BYREF) code = static_cast<VARTYPE>((code & ~VT_BYREF) | VT_MFCBYREF);
    // Zero would read as the end of the parameter string, and a code above 0xFF, such as one with
    // VT_ARRAY, would lose its high bits in the cast.
    if (code == 0 || code > 0xFF) AfxThrowInvalidArgException();
    const BYTE params[2] = {static_cast<BYTE>(code), 0};
    WORD flags = vtProp == VT_DISPATCH ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
    InvokeHelperV(id, flags, VT_EMPTY, nullptr, params, &value, 1);
}
