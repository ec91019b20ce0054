// SettingsMap: a string-keyed map of text values, the form in which the conduit's settings
// and its multi-PC values are kept. Integers are stored as "%d" text.
#pragma once
#include "platform/mfc/CMap.h"
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"

class SettingsMap {
public:
    SettingsMap();
    virtual ~SettingsMap();
    SettingsMap(const SettingsMap&) = delete;
    SettingsMap& operator=(const SettingsMap&) = delete;

    // TRUE when the key exists (out is left alone otherwise).
    BOOL GetString(LPCSTR key, CString& out) const;
    void SetString(LPCSTR key, const CString& value);
    // TRUE when the key exists and its text scans as one "%d" number.
    BOOL GetInt(LPCSTR key, int* out) const;
    void SetInt(LPCSTR key, int value);
    void RemoveKey(LPCSTR key);

    CString m_strPath;  // the file the map is kept in

private:
    CMapStringToString m_map;
};
