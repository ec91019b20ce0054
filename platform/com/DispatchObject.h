// The base for the platform's automation objects: a name-to-DISPID table, type
// information from a described type library, argument access in call order, and
// failures of members turned into the HRESULT / EXCEPINFO that callers expect.
//
//   class Folder : public DispatchObject {
//       std::span<const DispMember> Members() const override { return kMembers; }
//       HRESULT InvokeMember(DISPID id, DispatchArgs& args, VARIANT& result) override;
//   };
//
// InvokeMember returns S_OK with the result set, DISP_E_MEMBERNOTFOUND for a member
// or kind of call it does not have, or throws DispatchError.
#pragma once
#include <span>
#include <string_view>

#include "platform/com/dispatch.h"
#include "platform/mfc/CString.h"

struct DispMember {
    const char* name;
    DISPID id;
};

// The first member of a table (a static array) of that name, compared without case, or of
// that DISPID; null when there is none. Each table is indexed once per thread.
const DispMember* FindMemberByName(std::span<const DispMember> members, const CString& name);
const DispMember* FindMemberById(std::span<const DispMember> members, DISPID id);

// A type library as the objects describe themselves: its name and the types it holds.
struct ComTypeDesc {
    const char* name;
    GUID guid;
};
struct ComTypeLibDesc {
    const char* name;
    GUID guid;
    const ComTypeDesc* types;
    UINT typeCount;
    const char* docString = nullptr;
    WORD majorVersion = 1;
    WORD minorVersion = 0;
};

// New type information objects over a description (one reference each).
// TYPE_E_ELEMENTNOTFOUND for an index past the library's types.
HRESULT CreateComTypeInfo(const ComTypeLibDesc* lib, UINT index, ITypeInfo** info);
HRESULT CreateComTypeLib(const ComTypeLibDesc* lib, ITypeLib** out);

// A failure raised by a member.
class DispatchError {
public:
    // Invoke returns hr; argIndex names the argument at fault (call order, or
    // DispatchArgs::kValue), -1 for none.
    explicit DispatchError(HRESULT hr, long argIndex = -1) : m_hr(hr), m_argIndex(argIndex) {}
    // The object's own exception: Invoke returns DISP_E_EXCEPTION and fills EXCEPINFO
    // with scode, source and description.
    DispatchError(SCODE scode, const CString& source, const CString& description)
        : m_hr(DISP_E_EXCEPTION), m_argIndex(-1), m_isException(true), m_scode(scode), m_source(source),
          m_description(description) {}

    HRESULT Result() const { return m_hr; }
    long ArgIndex() const { return m_argIndex; }
    bool IsException() const { return m_isException; }
    SCODE Scode() const { return m_scode; }
    const CString& Source() const { return m_source; }
    const CString& Description() const { return m_description; }

private:
    HRESULT m_hr;
    long m_argIndex;
    bool m_isException = false;
    SCODE m_scode = 0;
    CString m_source;
    CString m_description;
};

// The arguments of one call in call order; the value of a property put is reached
// with the index kValue. Conversions raise DispatchError (DISP_E_TYPEMISMATCH or
// DISP_E_OVERFLOW with the argument's index; DISP_E_BADPARAMCOUNT for a missing one;
// DISP_E_PARAMNOTFOUND for a put without its value).
class DispatchArgs {
public:
    static constexpr UINT kValue = 0xFFFFFFFFu;

    DispatchArgs(const DISPPARAMS* params, WORD flags);

    WORD Flags() const { return m_flags; }
    bool IsGet() const { return (m_flags & DISPATCH_PROPERTYGET) != 0; }
    bool IsMethod() const { return (m_flags & DISPATCH_METHOD) != 0; }
    bool IsPut() const { return (m_flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0; }

    // Positional arguments (the put value not counted).
    UINT Count() const { return m_count; }
    // DISP_E_BADPARAMCOUNT unless min <= Count() <= max.
    void Require(UINT min, UINT max) const;
    void Require(UINT n) const { Require(n, n); }
    // Whether argument i was given (an omitted optional argument comes as VT_ERROR
    // DISP_E_PARAMNOTFOUND).
    bool Has(UINT i) const;
    // Argument i as given (a borrowed view); a VT_BYREF | VT_VARIANT argument is the
    // VARIANT it refers to. The conversions below read through any reference.
    VARIANT At(UINT i) const;
    // Argument i converted to a type (a new value the caller clears).
    VARIANT As(UINT i, VARTYPE vt) const;

    LONG Long(UINT i) const;
    SHORT Short(UINT i) const;
    bool Bool(UINT i) const;
    double Double(UINT i) const;
    DATE Date(UINT i) const;
    CString String(UINT i) const;
    // Borrowed; null for an empty, null or Nothing argument.
    IDispatch* Dispatch(UINT i) const;
    LONG Long(UINT i, LONG absent) const { return Has(i) ? Long(i) : absent; }
    bool Bool(UINT i, bool absent) const { return Has(i) ? Bool(i) : absent; }
    CString String(UINT i, const CString& absent) const { return Has(i) ? String(i) : absent; }

    // Stores value into by-reference argument i, converted to the type it refers to.
    void SetOut(UINT i, const VARIANT& value) const;

private:
    const VARIANT& Raw(UINT i) const;
    UINT RawIndex(UINT i) const;

    const DISPPARAMS* m_params;
    WORD m_flags;
    UINT m_count = 0;
    const VARIANT* m_value = nullptr;
};

// Result helpers: each replaces what result held.
void SetResult(VARIANT& result, LONG value);
void SetResult(VARIANT& result, bool value);
void SetResult(VARIANT& result, double value);
void SetResult(VARIANT& result, const CString& value);
void SetResult(VARIANT& result, const char* value);
// 8-bit text of that length, as SetResult of a CString holding it.
void SetResultText(VARIANT& result, std::string_view value);
// Stores the pointer with a reference of its own (null gives VT_DISPATCH Nothing).
void SetResult(VARIANT& result, IDispatch* value);
void SetResultShort(VARIANT& result, SHORT value);
void SetResultDate(VARIANT& result, DATE value);
void SetResultCopy(VARIANT& result, const VARIANT& value);

// The non-template half of DispatchObjectT.
class DispatchCore {
public:
    virtual ~DispatchCore() = default;

protected:
    DispatchCore(const ComTypeLibDesc* lib, UINT typeIndex) : m_lib(lib), m_typeIndex(typeIndex) {}

    // The member table; names compare without case.
    virtual std::span<const DispMember> Members() const { return {}; }
    // The DISPID of a name; the default searches Members().
    virtual bool FindMember(const CString& name, DISPID* id) const;
    virtual HRESULT InvokeMember(DISPID id, DispatchArgs& args, VARIANT& result) = 0;

    // The GUID of this object's type (GUID_NULL without type information).
    const GUID& TypeGuid() const;

    HRESULT CoreGetTypeInfoCount(UINT* count);
    HRESULT CoreGetTypeInfo(UINT index, ITypeInfo** info);
    HRESULT CoreGetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, DISPID* ids);
    HRESULT CoreInvoke(DISPID id, REFIID riid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                       UINT* argErr);

private:
    const ComTypeLibDesc* m_lib;
    UINT m_typeIndex;
};

// I is IDispatch or an interface derived from it.
template <class I = IDispatch>
class DispatchObjectT : public ComObject<I>, protected DispatchCore {
public:
    HRESULT GetTypeInfoCount(UINT* count) override { return CoreGetTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override { return CoreGetTypeInfo(index, info); }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return CoreGetIDsOfNames(riid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override {
        this->AddRef();  // the object stays alive while its member runs
        HRESULT hr = CoreInvoke(id, riid, flags, params, result, excepInfo, argErr);
        this->Release();
        return hr;
    }

protected:
    // lib and typeIndex give the object's type information (none when lib is null).
    explicit DispatchObjectT(const ComTypeLibDesc* lib = nullptr, UINT typeIndex = 0) : DispatchCore(lib, typeIndex) {}

    void* FindInterface(REFIID riid) override {
        if (IsEqualIID(riid, IID_IDispatch) ||
            (!IsEqualGUID(TypeGuid(), GUID_NULL) && IsEqualIID(riid, TypeGuid())))
            return static_cast<I*>(this);
        return ComObject<I>::FindInterface(riid);
    }
};
using DispatchObject = DispatchObjectT<IDispatch>;
