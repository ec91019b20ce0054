/*
 * Runs automation calls against objects that describe themselves with static tables. A call enters
 * CoreInvoke, which checks the DISPPARAMS, wraps them in DispatchArgs and hands them to the
 * object's InvokeMember; the member can read arguments through the conversions and fill a local
 * VARIANT through the SetResult helpers. Failures it throws come back to CoreInvoke, which turns
 * them into an HRESULT, an EXCEPINFO and an argument index. Names and DISPIDs are looked up in
 * per-thread indexes of the member tables. The type library and type info objects point to a
 * ComTypeLibDesc they do not own, so it must outlive them.
 */
#include "platform/com/DispatchObject.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/com/comerror.h"
#include "platform/mfc/CException.h"

namespace {

BSTR Bstr(const char* text) {
    if (!text) return nullptr;
    return CString(text).AllocSysString();
}

// Each out pointer may be null when the caller does not want that part. The strings handed out
// belong to the caller, who frees them.
HRESULT Document(const char* name, const char* doc, BSTR* outName, BSTR* outDoc, DWORD* helpContext, BSTR* helpFile) {
    if (outName) *outName = Bstr(name);
    if (outDoc) *outDoc = Bstr(doc);
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = nullptr;
    return S_OK;
}

// TYPEATTRs count as live objects until released.
struct TypeAttrBlock {
    // Must stay the first member: callers hold only &block->attr, and ReleaseTypeAttr casts that
    // address back to the whole block.
    TYPEATTR attr;
    ComLiveCounter live;
};

class ComTypeLib : public ComObject<ITypeLib> {
public:
    explicit ComTypeLib(const ComTypeLibDesc* lib) : m_lib(lib) {}
    UINT GetTypeInfoCount() override { return m_lib->typeCount; }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override { return CreateComTypeInfo(m_lib, index, info); }
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        for (UINT i = 0; i < m_lib->typeCount; ++i)
            if (IsEqualGUID(m_lib->types[i].guid, guid)) return CreateComTypeInfo(m_lib, i, info);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
        // Index -1 means the library itself. It has to be tested before the range check, which
        // rejects negative indexes.
        if (index == -1) return Document(m_lib->name, m_lib->docString, name, doc, helpContext, helpFile);
        if (index < 0 || static_cast<UINT>(index) >= m_lib->typeCount) return TYPE_E_ELEMENTNOTFOUND;
        return Document(m_lib->types[index].name, nullptr, name, doc, helpContext, helpFile);
    }

private:
    const ComTypeLibDesc* m_lib;
};

class ComTypeInfo : public ComObject<ITypeInfo> {
public:
    ComTypeInfo(const ComTypeLibDesc* lib, UINT index) : m_lib(lib), m_index(index) {}
    HRESULT GetTypeAttr(TYPEATTR** attr) override {
        if (!attr) return E_INVALIDARG;
        // The empty braces zero the block, so the TYPEATTR fields not set below, such as the
        // function and variable counts, read as 0.
        auto* block = new (std::nothrow) TypeAttrBlock{};
        if (!block) return E_OUTOFMEMORY;
        block->attr.guid = m_lib->types[m_index].guid;
        block->attr.lcid = 0;
        block->attr.memidConstructor = MEMBERID_NIL;
        block->attr.memidDestructor = MEMBERID_NIL;
        block->attr.typekind = TKIND_DISPATCH;
        block->attr.cbAlignment = 4;
        block->attr.wMajorVerNum = m_lib->majorVersion;
        block->attr.wMinorVerNum = m_lib->minorVersion;
        *attr = &block->attr;
        return S_OK;
    }
    void ReleaseTypeAttr(TYPEATTR* attr) override {
        if (attr) delete reinterpret_cast<TypeAttrBlock*>(attr);
    }
    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
        // Only the type itself is documented here; the id of a single member is reported as not
        // found.
        if (id != MEMBERID_NIL) return TYPE_E_ELEMENTNOTFOUND;
        return Document(m_lib->types[m_index].name, nullptr, name, doc, helpContext, helpFile);
    }
    HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override {
        if (index) *index = m_index;
        if (lib) {
            *lib = nullptr;
            // Makes a new library object on each call, so two calls give different pointers over
            // the same description. The caller releases it.
            HRESULT hr = CreateComTypeLib(m_lib, lib);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

private:
    const ComTypeLibDesc* m_lib;
    UINT m_index;
};

void FillException(EXCEPINFO* info, SCODE scode, const CString& source, const CString& description) {
    if (!info) return;
    *info = EXCEPINFO{};
    info->scode = scode;
    info->bstrSource = source.IsEmpty() ? nullptr : source.AllocSysString();
    info->bstrDescription = description.IsEmpty() ? nullptr : description.AllocSysString();
}

// Marked noreturn so that a function such as Dispatch can end with it and need no return value.
[[noreturn]] void Raise(HRESULT hr, UINT index) {
    throw DispatchError(hr, static_cast<long>(index));
}

}  // namespace

HRESULT CreateComTypeInfo(const ComTypeLibDesc* lib, UINT index, ITypeInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    if (!lib || index >= lib->typeCount) return TYPE_E_ELEMENTNOTFOUND;
    *info = new ComTypeInfo(lib, index);
    return S_OK;
}

HRESULT CreateComTypeLib(const ComTypeLibDesc* lib, ITypeLib** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!lib) return TYPE_E_LIBNOTREGISTERED;
    *out = new ComTypeLib(lib);
    return S_OK;
}

// ---- arguments ----------------------------------------------------------------

DispatchArgs::DispatchArgs(const DISPPARAMS* params, WORD flags) : m_params(params), m_flags(flags) {
    if (!params) return;
    m_count = params->cArgs;
    // A put carries its new value as the named argument DISPID_PROPERTYPUT, which sits in
    // rgvarg[0]. It is taken out of the count, so a put with cArgs 3 has m_count 2 and its value
    // in m_value.
    if (IsPut() && params->cNamedArgs >= 1 && params->rgdispidNamedArgs &&
        params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT && params->cArgs >= 1) {
        m_value = &params->rgvarg[0];
        m_count = params->cArgs - 1;
    }
}

void DispatchArgs::Require(UINT min, UINT max) const {
    if (m_count < min || m_count > max) throw DispatchError(DISP_E_BADPARAMCOUNT);
    if (IsPut() && !m_value) throw DispatchError(DISP_E_PARAMNOTFOUND);
}

// DISPPARAMS stores arguments last first, so call order is reversed here. With cArgs 3, argument 0
// is rgvarg[2]. In a put, arguments 0 and 1 are rgvarg[2] and rgvarg[1], which leaves rgvarg[0] to
// the value.
UINT DispatchArgs::RawIndex(UINT i) const { return i == kValue ? 0 : m_params->cArgs - 1 - i; }

const VARIANT& DispatchArgs::Raw(UINT i) const {
    if (i == kValue) {
        if (!m_value) throw DispatchError(DISP_E_PARAMNOTFOUND);
        return *m_value;
    }
    // Also covers null params: m_count is then 0, so m_params is never dereferenced.
    if (i >= m_count) throw DispatchError(DISP_E_BADPARAMCOUNT);
    return m_params->rgvarg[RawIndex(i)];
}

bool DispatchArgs::Has(UINT i) const {
    if (i == kValue) return m_value != nullptr;
    if (i >= m_count) return false;
    const VARIANT& v = m_params->rgvarg[RawIndex(i)];
    return !(v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
}

VARIANT DispatchArgs::At(UINT i) const {
    const VARIANT& raw = Raw(i);
    // A bitwise copy that still shares any string or object with the argument, so it must not be
    // cleared. One level of VARIANT reference is followed.
    VARIANT view = raw;
    if (raw.vt == (VT_BYREF | VT_VARIANT) && raw.pvarVal) view = *raw.pvarVal;
    return view;
}

VARIANT DispatchArgs::As(UINT i, VARTYPE vt) const {
    const VARIANT& raw = Raw(i);
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = VariantChangeType(&out, &raw, 0, vt);
    // Overflow keeps its own code; any other conversion failure is reported as a type mismatch.
    if (FAILED(hr)) Raise(hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH, i);
    return out;
}

// This and the four conversions below may drop the VARIANT from As without clearing it, because
// these number, boolean and date types own no memory.
LONG DispatchArgs::Long(UINT i) const { return As(i, VT_I4).lVal; }
SHORT DispatchArgs::Short(UINT i) const { return As(i, VT_I2).iVal; }
bool DispatchArgs::Bool(UINT i) const { return As(i, VT_BOOL).boolVal != VARIANT_FALSE; }
double DispatchArgs::Double(UINT i) const { return As(i, VT_R8).dblVal; }
DATE DispatchArgs::Date(UINT i) const { return As(i, VT_DATE).date; }

CString DispatchArgs::String(UINT i) const {
    // Text given as text is read where it stands; anything else converts through a copy.
    const VARIANT& raw = Raw(i);
    const BSTR* text = nullptr;
    if (raw.vt == VT_BSTR) text = &raw.bstrVal;
    else if (raw.vt == (VT_BYREF | VT_BSTR)) text = raw.pbstrVal;
    else if (raw.vt == (VT_BYREF | VT_VARIANT) && raw.pvarVal && raw.pvarVal->vt == VT_BSTR) text = &raw.pvarVal->bstrVal;
    // Uses the stored length and not a terminator, so text with embedded nulls is passed on whole.
    if (text) return CString(*text, static_cast<int>(SysStringLen(*text)));
    VARIANT v = As(i, VT_BSTR);
    CString s(v.bstrVal, static_cast<int>(SysStringLen(v.bstrVal)));
    VariantClear(&v);
    return s;
}

// No conversion is tried: what is neither empty, null nor an IDispatch, direct or by reference,
// raises a type mismatch. No reference is added, so a caller that keeps the pointer must AddRef
// it.
IDispatch* DispatchArgs::Dispatch(UINT i) const {
    VARIANT v = At(i);
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return nullptr;
    if (v.vt == VT_DISPATCH) return v.pdispVal;
    if (v.vt == (VT_BYREF | VT_DISPATCH)) return *v.ppdispVal;
    Raise(DISP_E_TYPEMISMATCH, i);
}

void DispatchArgs::SetOut(UINT i, const VARIANT& value) const {
    const VARIANT& raw = Raw(i);
    if (!(raw.vt & VT_BYREF) || !raw.byref) Raise(DISP_E_TYPEMISMATCH, i);
    VARTYPE target = raw.vt & ~VT_BYREF;
    if (target == VT_VARIANT) {
        // A VARIANT target takes the value with its own type, without conversion; VariantCopy
        // first clears what the target held.
        HRESULT hr = VariantCopy(raw.pvarVal, &value);
        if (FAILED(hr)) Raise(hr, i);
        return;
    }
    VARIANT converted;
    VariantInit(&converted);
    // Converting into a local first means a failure leaves the caller's variable untouched.
    HRESULT hr = VariantChangeType(&converted, &value, 0, target);
    if (FAILED(hr)) Raise(hr, i);
    switch (target) {
        // VT_BOOL and VT_ERROR share cases with VT_I2 and VT_I4 because boolVal and scode overlie
        // iVal and lVal in the VARIANT union and have the same sizes.
        case VT_I2: case VT_BOOL: *raw.piVal = converted.iVal; break;
        case VT_I4: case VT_ERROR: *raw.plVal = converted.lVal; break;
        case VT_UI1: *raw.pbVal = converted.bVal; break;
        case VT_R4: *raw.pfltVal = converted.fltVal; break;
        case VT_R8: *raw.pdblVal = converted.dblVal; break;
        case VT_DATE: *raw.pdate = converted.date; break;
        case VT_CY: *raw.pcyVal = converted.cyVal; break;
        case VT_BSTR:
            // The caller's old string is freed before the pointer is replaced, or it would leak.
            // Returning here skips the final VariantClear, which would free the string just handed
            // over.
            SysFreeString(*raw.pbstrVal);
            *raw.pbstrVal = converted.bstrVal;
            return;  // ownership moved
        case VT_DISPATCH:
            // The converted value already holds its own reference, so releasing the old pointer is
            // harmless even when both are the same object.
            if (*raw.ppdispVal) (*raw.ppdispVal)->Release();
            *raw.ppdispVal = converted.pdispVal;
            return;
        default:
            VariantClear(&converted);
            Raise(DISP_E_TYPEMISMATCH, i);
    }
    VariantClear(&converted);
}

// ---- results --------------------------------------------------------------------

void SetResult(VARIANT& result, LONG value) {
    // Must come before vt changes: VariantClear uses the old vt to decide what to free, so a
    // string held before would otherwise leak. The other setters keep this order.
    VariantClear(&result);
    result.vt = VT_I4;
    result.lVal = value;
}

void SetResult(VARIANT& result, bool value) {
    VariantClear(&result);
    result.vt = VT_BOOL;
    // VARIANT_TRUE is -1, with all bits set, so a C++ true must not be stored as 1.
    result.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void SetResult(VARIANT& result, double value) {
    VariantClear(&result);
    result.vt = VT_R8;
    result.dblVal = value;
}

void SetResult(VARIANT& result, const CString& value) {
    BSTR b = value.AllocSysString();
    VariantClear(&result);
    result.vt = VT_BSTR;
    result.bstrVal = b;
}

// Without this overload a string literal would pick the bool overload, since pointer to bool is a
// built-in conversion and ranks above building a CString.
void SetResult(VARIANT& result, const char* value) { SetResult(result, CString(value)); }

void SetResultText(VARIANT& result, std::string_view value) {
    BSTR b = AnsiToBstr(value.data(), value.size());
    // Thrown before result is cleared, so a failed allocation leaves the old value in place.
    if (!b) AfxThrowMemoryException();
    VariantClear(&result);
    result.vt = VT_BSTR;
    result.bstrVal = b;
}

void SetResult(VARIANT& result, IDispatch* value) {
    // Taken before the clear: if result holds the last reference to this same object, clearing
    // first would destroy it.
    if (value) value->AddRef();
    VariantClear(&result);
    result.vt = VT_DISPATCH;
    result.pdispVal = value;
}

void SetResultShort(VARIANT& result, SHORT value) {
    VariantClear(&result);
    result.vt = VT_I2;
    result.iVal = value;
}

// Needs its own name because DATE is a typedef of double, so SetResult would store it as VT_R8.
void SetResultDate(VARIANT& result, DATE value) {
    VariantClear(&result);
    result.vt = VT_DATE;
    result.date = value;
}

void SetResultCopy(VARIANT& result, const VARIANT& value) {
    // VariantCopyInd follows references, so the result does not point into memory of the caller's
    // arguments.
    HRESULT hr = VariantCopyInd(&result, &value);
    if (FAILED(hr)) throw DispatchError(hr);
}

// ---- member tables ------------------------------------------------------------------

namespace {

std::string LowerAscii(const char* s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct MemberIndex {
    std::unordered_map<std::string, const DispMember*> byName;  // lower-case names
    std::vector<std::pair<DISPID, const DispMember*>> byId;  // sorted; the first of equal ids
};

// Builds the index of a table on first use and keeps it for the life of the thread; being
// thread-local, it needs no lock. The key is the table's address and length and the entries point
// into the table, so a table must neither move nor change.
const MemberIndex& IndexOf(std::span<const DispMember> members) {
    struct TableHash {
        size_t operator()(const std::pair<const DispMember*, size_t>& t) const {
            return std::hash<const void*>{}(t.first) ^ t.second;
        }
    };
    struct Recent {
        const DispMember* data = nullptr;
        size_t size = 0;
        const MemberIndex* index = nullptr;
    };
    thread_local std::unordered_map<std::pair<const DispMember*, size_t>, MemberIndex, TableHash> indexes;
    thread_local Recent recent[16];  // the tables met last, by address
    // The low four address bits are dropped and the next four choose the slot: a table at 0x1A30
    // uses slot 3. Two tables in one slot merely displace each other there; their full indexes
    // stay in the map.
    Recent& r = recent[(reinterpret_cast<std::uintptr_t>(members.data()) >> 4) & 15];
    if (r.data == members.data() && r.size == members.size()) return *r.index;
    auto [it, added] = indexes.try_emplace({members.data(), members.size()});
    if (added) {
        MemberIndex& index = it->second;
        for (const DispMember& m : members) {
            // try_emplace keeps the entry already present, so the first of two names that differ
            // only in case wins.
            index.byName.try_emplace(LowerAscii(m.name), &m);
            index.byId.emplace_back(m.id, &m);
        }
        // The sort has to be stable: lower_bound lands on the first of equal ids, which must still
        // be the first in table order.
        std::stable_sort(index.byId.begin(), index.byId.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    // The pointer to the index stays valid as more tables are added, because unordered_map does
    // not move its elements when it rehashes.
    r = {members.data(), members.size(), &it->second};
    return it->second;
}

}  // namespace

const DispMember* FindMemberByName(std::span<const DispMember> members, const CString& name) {
    // Needed before IndexOf: an empty span with a null address would match an unused Recent slot
    // and dereference its null index.
    if (members.empty()) return nullptr;
    const MemberIndex& index = IndexOf(members);
    auto it = index.byName.find(LowerAscii(name));
    return it == index.byName.end() ? nullptr : it->second;
}

const DispMember* FindMemberById(std::span<const DispMember> members, DISPID id) {
    if (members.empty()) return nullptr;
    const MemberIndex& index = IndexOf(members);
    auto it = std::lower_bound(index.byId.begin(), index.byId.end(), id,
                               [](const auto& entry, DISPID wanted) { return entry.first < wanted; });
    return it == index.byId.end() || it->first != id ? nullptr : it->second;
}

// ---- the dispatch core ------------------------------------------------------------

bool DispatchCore::FindMember(const CString& name, DISPID* id) const {
    const DispMember* m = FindMemberByName(Members(), name);
    if (!m) return false;
    *id = m->id;
    return true;
}

const GUID& DispatchCore::TypeGuid() const {
    // An object without type information gets GUID_NULL, which FindInterface tests for so that it
    // does not answer to that id.
    if (!m_lib || m_typeIndex >= m_lib->typeCount) return GUID_NULL;
    return m_lib->types[m_typeIndex].guid;
}

HRESULT DispatchCore::CoreGetTypeInfoCount(UINT* count) {
    if (!count) return E_INVALIDARG;
    *count = m_lib && m_typeIndex < m_lib->typeCount ? 1 : 0;
    return S_OK;
}

HRESULT DispatchCore::CoreGetTypeInfo(UINT index, ITypeInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    UINT count = 0;
    CoreGetTypeInfoCount(&count);
    if (index >= count) return DISP_E_BADINDEX;
    return CreateComTypeInfo(m_lib, m_typeIndex, info);
}

HRESULT DispatchCore::CoreGetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, DISPID* ids) {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids) return E_INVALIDARG;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        // Parameter names (after the member's) are not known.
        if (i == 0 && names[0] && FindMember(CString(names[0]), &ids[0])) continue;
        // One unknown name fails the call, yet the ids already found stay filled in. Asking for a
        // member and one parameter gives the member's DISPID, then DISPID_UNKNOWN, and
        // DISP_E_UNKNOWNNAME.
        hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT DispatchCore::CoreInvoke(DISPID id, REFIID riid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO* excepInfo, UINT* argErr) {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!params) return E_INVALIDARG;
    if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
    bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // The only named argument accepted is the value of a put, so a get or method call may have
    // none and a put must have exactly one.
    if (params->cNamedArgs > (put ? 1u : 0u)) return DISP_E_NONAMEDARGS;
    if (params->cNamedArgs == 1 && (!params->rgdispidNamedArgs || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
        return DISP_E_NONAMEDARGS;
    if (put && params->cNamedArgs == 0) return DISP_E_PARAMNOTFOUND;

    VARIANT value;
    VariantInit(&value);
    HRESULT hr;
    try {
        DispatchArgs args(params, flags);
        hr = InvokeMember(id, args, value);
    } catch (const DispatchError& e) {
        hr = e.Result();
        // Only the object's own exceptions fill EXCEPINFO; a plain DispatchError, such as a type
        // mismatch, is told by its HRESULT and argErr alone.
        if (e.IsException()) FillException(excepInfo, e.Scode(), e.Source(), e.Description());
        if (argErr && e.ArgIndex() >= 0) {
            // Turns the call-order index back into a position in rgvarg, the reverse of RawIndex:
            // with cArgs 3, argument 0 is reported as 2.
            UINT i = static_cast<UINT>(e.ArgIndex());
            *argErr = i == DispatchArgs::kValue || i >= params->cArgs ? 0 : params->cArgs - 1 - i;
        }
    } catch (const _com_error& e) {
        hr = DISP_E_EXCEPTION;
        FillException(excepInfo, e.Error(), CString(static_cast<const char*>(e.Source())),
                      e.Description().length() ? CString(static_cast<const char*>(e.Description()))
                                               : CString(e.ErrorMessage()));
    } catch (CException* e) {
        hr = DISP_E_EXCEPTION;
        FillException(excepInfo, E_FAIL, CString(), e->GetMessageText());
        // MFC exceptions are thrown by pointer, so the handler has to delete them, after the
        // message has been read.
        e->Delete();
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // The value is cleared when nobody will receive it. Otherwise it moves bitwise into *result,
    // whose old content is overwritten without being freed, so callers pass an empty VARIANT.
    if (FAILED(hr) || !result || put) {
        VariantClear(&value);
    } else {
        *result = value;
    }
    return hr;
}
