// _com_error: an HRESULT thrown as a C++ exception, with its system text and the
// source and description of the failure; _bstr_t, the text type of its accessors.
#pragma once
#include <memory>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/mfc/FmtArgs.h"

class IUnknown;
struct GUID;

// A shared, immutable BSTR with its ANSI form made on demand.
class _bstr_t {
public:
    _bstr_t() = default;
    _bstr_t(const char* text);
    _bstr_t(const char16_t* text);
    // Takes the BSTR (copy = false) or a copy of it.
    _bstr_t(BSTR text, bool copy);

    // The wide text; null for a default-constructed value.
    operator const char16_t*() const { return m_data ? m_data->wide : nullptr; }
    // The ANSI text; "" when empty (never null).
    operator const char*() const;
    BSTR GetBSTR() const { return m_data ? m_data->wide : nullptr; }
    // A new BSTR with the text (the caller frees it).
    BSTR copy() const;
    unsigned int length() const { return m_data ? SysStringLen(m_data->wide) : 0; }
    bool operator!() const { return !m_data || !m_data->wide; }
    friend bool operator==(const _bstr_t& a, const _bstr_t& b);

private:
    struct Data {
        BSTR wide = nullptr;
        mutable std::string ansi;
        mutable bool haveAnsi = false;
        ~Data() { SysFreeString(wide); }
    };
    std::shared_ptr<Data> m_data;
};

inline FmtArg ToFmtArg(const _bstr_t& b) { return FmtArg::Str(static_cast<const char*>(b)); }

class _com_error {
public:
    explicit _com_error(HRESULT hr) : m_hr(hr) {}
    _com_error(HRESULT hr, const char* source, const char* description, const char* helpFile = nullptr,
               DWORD helpContext = 0);

    HRESULT Error() const { return m_hr; }
    // The dispatch error number for 0x80040200..0x8004FFFF, else 0.
    WORD WCode() const { return HRESULTToWCode(m_hr); }
    // The system's text for the HRESULT (without the trailing line break); else
    // "IDispatch error #n" when WCode() is not 0; else "Unknown error 0x%0lX".
    // The text lives as long as this object.
    const char* ErrorMessage() const;
    _bstr_t Source() const { return Text(m_source); }
    _bstr_t Description() const { return Text(m_description); }
    _bstr_t HelpFile() const { return Text(m_helpFile); }
    DWORD HelpContext() const { return m_helpContext; }

    static WORD HRESULTToWCode(HRESULT hr);
    static HRESULT WCodeToHRESULT(WORD code) { return static_cast<HRESULT>(0x80040200u + code); }

private:
    static _bstr_t Text(const std::string& s) { return s.empty() ? _bstr_t() : _bstr_t(s.c_str()); }

    HRESULT m_hr;
    std::string m_source;
    std::string m_description;
    std::string m_helpFile;
    DWORD m_helpContext = 0;
    mutable std::string m_message;
};

[[noreturn]] void _com_issue_error(HRESULT hr);
// The failure of a call on object (the interface iid); no error object is consulted.
[[noreturn]] void _com_issue_errorex(HRESULT hr, IUnknown* object, const GUID& iid);
