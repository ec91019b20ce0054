#include "state/SettingsMap.h"

#include <cerrno>
#include <cstdlib>

SettingsMap::SettingsMap() : m_map(10) {}

SettingsMap::~SettingsMap() = default;

BOOL SettingsMap::GetString(LPCSTR key, CString& out) const {
    CString value;
    if (!m_map.Lookup(key, value)) return FALSE;
    out = value;
    return TRUE;
}

void SettingsMap::SetString(LPCSTR key, const CString& value) { m_map.SetAt(key, value.GetString()); }

BOOL SettingsMap::GetInt(LPCSTR key, int* out) const {
    CString value;
    if (!out || !m_map.Lookup(key, value)) return FALSE;
    // "%d": optional blanks, an optional sign and at least one digit; the rest is ignored.
    const char* text = value.GetString();
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' || *text == '\f') ++text;
    const char* digits = text + ((*text == '+' || *text == '-') ? 1 : 0);
    if (*digits < '0' || *digits > '9') return FALSE;
    errno = 0;
    long long n = std::strtoll(text, nullptr, 10);
    *out = static_cast<int>(static_cast<uint32_t>(n));
    return TRUE;
}

void SettingsMap::SetInt(LPCSTR key, int value) {
    CString text;
    text.Format("%d", value);
    SetString(key, text);
}

void SettingsMap::RemoveKey(LPCSTR key) { m_map.RemoveKey(key); }
