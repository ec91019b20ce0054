/*
 * Builds shared wide strings from 8-bit or wide text and turns an HRESULT into a C++ exception
 * with readable text. Copies of a _bstr_t share one Data block, whose destructor frees the BSTR.
 * The ANSI form and the error message are each worked out on first request and kept in mutable
 * fields, without locking.
 */
#include "platform/com/comerror.h"

#include <cstdio>
#include <cstring>

#include "platform/win/codepage.h"
#include "platform/win/message.h"

_bstr_t::_bstr_t(const char* text) {
    if (!text) return;
    std::u16string w = AnsiToWide(text, std::strlen(text));
    m_data = std::make_shared<Data>();
    m_data->wide = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

_bstr_t::_bstr_t(const char16_t* text) {
    if (!text) return;
    m_data = std::make_shared<Data>();
    m_data->wide = SysAllocString(text);
}

// With copy false the BSTR now belongs to the shared block, so the caller must not free it. A copy
// takes its length from the BSTR itself, which keeps embedded NULs.
_bstr_t::_bstr_t(BSTR text, bool copy) {
    if (!text) return;
    m_data = std::make_shared<Data>();
    m_data->wide = copy ? SysAllocStringLen(text, SysStringLen(text)) : text;
}

_bstr_t::operator const char*() const {
    if (!m_data || !m_data->wide) return "";
    if (!m_data->haveAnsi) {
        m_data->ansi = WideToAnsi(m_data->wide, SysStringLen(m_data->wide));
        m_data->haveAnsi = true;
    }
    return m_data->ansi.c_str();
}

BSTR _bstr_t::copy() const {
    if (!m_data || !m_data->wide) return nullptr;
    return SysAllocStringLen(m_data->wide, SysStringLen(m_data->wide));
}

// A null and an empty text compare equal, and the zero-length test keeps null pointers away from
// memcmp.
bool operator==(const _bstr_t& a, const _bstr_t& b) {
    UINT n = a.length();
    if (n != b.length()) return false;
    return n == 0 || std::memcmp(a.GetBSTR(), b.GetBSTR(), n * sizeof(OLECHAR)) == 0;
}

_com_error::_com_error(HRESULT hr, const char* source, const char* description, const char* helpFile,
                       DWORD helpContext)
    : m_hr(hr),
      m_source(source ? source : ""),
      m_description(description ? description : ""),
      m_helpFile(helpFile ? helpFile : ""),
      m_helpContext(helpContext) {}

WORD _com_error::HRESULTToWCode(HRESULT hr) {
    uint32_t u = static_cast<uint32_t>(hr);
    // 0x80040205 gives 5; 0x80040200 gives 0, the same as a value outside the range.
    return u >= 0x80040200u && u <= 0x8004FFFFu ? static_cast<WORD>(u - 0x80040200u) : 0;
}

const char* _com_error::ErrorMessage() const {
    if (!m_message.empty()) return m_message.c_str();
    // Inserts of a system text are left as they stand when it has any.
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER;
    const DWORD language = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the address of text is passed as the buffer and receives
    // a pointer that LocalFree must release.
    DWORD n = FormatMessageA(flags, nullptr, static_cast<DWORD>(m_hr), language, reinterpret_cast<LPSTR>(&text), 0,
                             nullptr);
    if (n == 0)
        n = FormatMessageA(flags | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(m_hr), language,
                           reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (n > 0 && text) {
        std::string s(text, n);
        LocalFree(text);
        // Just one trailing line break goes, the line feed first because it stands last.
        if (!s.empty() && s.back() == '\n') s.pop_back();
        if (!s.empty() && s.back() == '\r') s.pop_back();
        m_message = s;
    } else {
        if (text) LocalFree(text);
        char buf[64];
        if (WORD w = WCode()) std::snprintf(buf, sizeof buf, "IDispatch error #%d", static_cast<int>(w));
        else std::snprintf(buf, sizeof buf, "Unknown error 0x%0lX", static_cast<unsigned long>(static_cast<uint32_t>(m_hr)));
        m_message = buf;
    }
    return m_message.c_str();
}

void _com_issue_error(HRESULT hr) { throw _com_error(hr); }

void _com_issue_errorex(HRESULT hr, IUnknown*, const GUID&) { throw _com_error(hr); }
