// CkdRegKey: one open registry key below a fixed root, with scratch buffers sized at open
// for the key's longest names and data. Every operation returns a Win32 error code
// (0 = ERROR_SUCCESS). Each name-taking operation also takes a string-table id in place of
// the name or path (6, ERROR_INVALID_HANDLE, when that string cannot be loaded).
#pragma once
#include "platform/mfc/CString.h"
#include "platform/win/registry.h"
#include "platform/win/wintypes.h"

class CkdRegKey {
public:
    explicit CkdRegKey(HKEY root);
    ~CkdRegKey();
    CkdRegKey(const CkdRegKey&) = delete;
    CkdRegKey& operator=(const CkdRegKey&) = delete;

    LONG Open(LPCSTR subKey, REGSAM access);
    LONG Open(UINT subKeyId, REGSAM access);
    // Adopts an open handle; when its key cannot be queried the handle stays the caller's.
    LONG Attach(HKEY key);
    // Handles owned by the caller; null when no key is open or the call fails.
    HKEY OpenSubKey(LPCSTR name, REGSAM access);
    HKEY OpenSubKey(UINT nameId, REGSAM access);
    HKEY CreateKey(LPCSTR name);
    HKEY CreateKey(UINT nameId);

    LONG EnumKey(DWORD index, CString& name);
    LONG EnumValue(DWORD index, CString& name, DWORD* type);
    LONG EnumValue(DWORD index, CString& name, DWORD* type, BYTE* data, DWORD* dataLength);

    LONG GetString(LPCSTR name, CString& value);
    LONG GetString(UINT nameId, CString& value);
    LONG GetDWORD(LPCSTR name, DWORD* value);
    LONG GetDWORD(UINT nameId, DWORD* value);
    // Copies at most *size bytes; ERROR_MORE_DATA when the value was longer. *size receives
    // the value's full length.
    LONG GetBinary(LPCSTR name, BYTE* data, DWORD* size);
    LONG GetBinary(UINT nameId, BYTE* data, DWORD* size);

    LONG SetString(LPCSTR name, const CString& value);
    LONG SetString(UINT nameId, const CString& value);
    LONG SetDWORD(LPCSTR name, DWORD value);
    LONG SetDWORD(UINT nameId, DWORD value);
    LONG SetBinary(LPCSTR name, const BYTE* data, DWORD size);
    LONG SetBinary(UINT nameId, const BYTE* data, DWORD size);

    LONG DeleteKey(LPCSTR name);
    LONG DeleteKey(UINT nameId);
    LONG DeleteValue(LPCSTR name);
    LONG DeleteValue(UINT nameId);

    void Close();

private:
    LONG QueryInfo();
    // Reads a value into the data buffer sized at open; length receives its byte count.
    LONG QueryValue(LPCSTR name, DWORD* type, DWORD* length);

    HKEY m_hRoot;
    HKEY m_hKey;
    DWORD m_dwSubKeys;
    DWORD m_dwSubKeyNameSize;
    DWORD m_dwValues;
    DWORD m_dwValueNameSize;
    DWORD m_dwDataSize;
    char* m_pszSubKeyName;
    char* m_pszValueName;
    BYTE* m_pData;
};
