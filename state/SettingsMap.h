// SettingsMap: a string-keyed map of text values, the form in which the conduit's settings
// and its multi-PC values are kept, with the typed encodings that every user of the map
// shares, and its file form (an archive count, then each key and value as archive strings).
//
// Encodings of the values:
//   integer      "%d" text; read only when it scans as one "%d" number;
//   n bytes      2n characters, each byte "%2x" (lower-case hex, a blank before a digit
//                below 0x10); read only when the text is exactly 2n characters and every
//                pair scans;
//   string list  every element followed by 0x03; read split at 0x03, each element cut
//                to 1024 characters, a last element without its 0x03 still read;
//   plain text   unchanged.
#pragma once
#include "platform/mfc/CArray.h"
#include "platform/mfc/CMap.h"
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"

class CArchive;

class SettingsMap {
public:
    SettingsMap();
    virtual ~SettingsMap();
    SettingsMap(const SettingsMap&) = delete;
    SettingsMap& operator=(const SettingsMap&) = delete;

    // Empties the map and reads it from the file at m_strPath. FALSE when the path is empty,
    // names no file, or the file cannot be opened or read whole; m_bFileFound then tells
    // whether a file was there.
    BOOL Load();
    // Writes the map to a new file beside m_strPath and moves it over the old one only
    // when complete; a missing folder (one level) is created. FALSE when nothing was
    // replaced (the old file is then as it was).
    BOOL Save();
    // The map's archive form; any exception aborts the archive and gives FALSE.
    BOOL ReadFromArchive(CArchive& ar);
    BOOL WriteToArchive(CArchive& ar);

    // TRUE when the key exists (out is left alone otherwise).
    BOOL GetString(LPCSTR key, CString& out) const;
    void SetString(LPCSTR key, const CString& value);
    // TRUE when the key exists and its text scans as one "%d" number.
    BOOL GetInt(LPCSTR key, int* out) const;
    void SetInt(LPCSTR key, int value);
    // TRUE when count bytes were decoded into out; out is left alone otherwise.
    BOOL GetBytes(LPCSTR key, BYTE* out, int count) const;
    // Nothing is written when count is not positive or data is null.
    void SetBytes(LPCSTR key, const BYTE* data, int count);
    // TRUE when the key exists; out is emptied first then.
    BOOL GetStringArray(LPCSTR key, CStringArray& out) const;
    void SetStringArray(LPCSTR key, const CStringArray& values);
    void RemoveKey(LPCSTR key);
    BOOL HasKey(LPCSTR key) const;
    int GetCount() const { return m_map.GetCount(); }

    CString m_strPath;   // the file the map is kept in
    BOOL m_bFileFound;   // the last Load found a file at the path

private:
    CMapStringToString m_map;
};

// Scans text as sscanf would with a format made of "%d" directives, blanks (any run of
// white space, also none) and literal characters; fills at most count integers and
// returns how many were filled. An integer beyond the int range wraps as the C library's
// does on the 32-bit platform.
int kdScanDecimals(LPCSTR text, LPCSTR format, int* out, int count);
