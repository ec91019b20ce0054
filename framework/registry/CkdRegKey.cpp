/*
 * Wraps one open Win32 registry key and hands its names and values out as CString, DWORD or raw
 * bytes. Open and Attach first close what was held, then QueryInfo asks Windows for the longest
 * subkey name, value name and data, and allocates one scratch buffer for each. The enumeration and
 * read methods work in those buffers, which are not resized until the next Open or Attach, so a
 * value that has outgrown them since then fails with ERROR_MORE_DATA. The overloads taking a
 * string-table id load the name and pass it to the overload taking text.
 */
#include "framework/registry/CkdRegKey.h"

#include <cstring>
#include <new>

#include "platform/mfc/CException.h"
#include "resources/ConduitResources.h"

namespace {

// Allocation failure is raised as MFC's memory exception, so QueryInfo can throw as well as return
// an error code. The array is freed with delete[] in Close.
template <class T>
T* NewBuffer(DWORD size) {
    T* p = new (std::nothrow) T[size];
    if (!p) AfxThrowMemoryException();
    return p;
}

// The string of a string-table id; false when it cannot be loaded.
bool LoadName(UINT id, CString& name) {
    kdResourceModule();  // the library's own strings, unless another module is current
    return name.LoadString(id) != FALSE;
}

// Text ended at the first zero within its returned length.
CString TextOf(const void* data, DWORD length) {
    // The five bytes "ab", zero, "cd" give "ab". Registry text need not be stored with a
    // terminator, so without a zero all length bytes are taken and nothing past them is read.
    const char* text = static_cast<const char*>(data);
    const void* zero = length ? std::memchr(text, '\0', length) : nullptr;
    return CString(text, zero ? static_cast<int>(static_cast<const char*>(zero) - text) : static_cast<int>(length));
}

}  // namespace

CkdRegKey::CkdRegKey(HKEY root)
    : m_hRoot(root),
      m_hKey(nullptr),
      m_dwSubKeys(0),
      m_dwSubKeyNameSize(0),
      m_dwValues(0),
      m_dwValueNameSize(0),
      m_dwDataSize(0),
      m_pszSubKeyName(nullptr),
      m_pszValueName(nullptr),
      m_pData(nullptr) {}

CkdRegKey::~CkdRegKey() { Close(); }

// Can be called at any time, also with no key open. Pointers and sizes are reset together, because
// the read methods take a null buffer to mean a size of 0.
void CkdRegKey::Close() {
    if (m_hKey) RegCloseKey(m_hKey);
    m_hKey = nullptr;
    delete[] m_pszSubKeyName;
    delete[] m_pszValueName;
    delete[] m_pData;
    m_pszSubKeyName = nullptr;
    m_pszValueName = nullptr;
    m_pData = nullptr;
    m_dwSubKeys = m_dwSubKeyNameSize = m_dwValues = m_dwValueNameSize = m_dwDataSize = 0;
}

// Expects the buffers to be null and the sizes 0, which Open and Attach ensure by calling Close
// first. A longest length of 0 leaves its buffer null.
LONG CkdRegKey::QueryInfo() {
    DWORD longestSubKey = 0, longestValueName = 0, longestData = 0;
    LONG rc = RegQueryInfoKeyA(m_hKey, nullptr, nullptr, nullptr, &m_dwSubKeys, &longestSubKey, nullptr,
                               &m_dwValues, &longestValueName, &longestData, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    // Windows reports name lengths without the terminating zero, so a longest name of 11
    // characters needs a buffer of 12.
    if (longestSubKey) {
        m_dwSubKeyNameSize = longestSubKey + 1;
        m_pszSubKeyName = NewBuffer<char>(m_dwSubKeyNameSize);
    }
    if (longestValueName) {
        m_dwValueNameSize = longestValueName + 1;
        m_pszValueName = NewBuffer<char>(m_dwValueNameSize);
    }
    if (longestData) {
        m_dwDataSize = longestData + 1;
        m_pData = NewBuffer<BYTE>(m_dwDataSize);
    }
    return ERROR_SUCCESS;
}

// The path is relative to the fixed root, while OpenSubKey and CreateKey work below the open key.
// The old key is closed before the new one is tried, so a failed open leaves no key open.
LONG CkdRegKey::Open(LPCSTR subKey, REGSAM access) {
    Close();
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(m_hRoot, subKey, 0, access, &key);
    if (rc != ERROR_SUCCESS) return rc;
    m_hKey = key;
    return QueryInfo();
}

LONG CkdRegKey::Attach(HKEY key) {
    // Checked before Close, so a null handle leaves the current key and its buffers as they were.
    if (!key) return ERROR_BADKEY;
    Close();
    m_hKey = key;
    LONG rc = QueryInfo();
    if (rc != ERROR_SUCCESS) {
        // Cleared before Close, which would otherwise call RegCloseKey on a handle the caller
        // still owns. After a successful Attach, Close does close it.
        m_hKey = nullptr;  // still the caller's handle
        Close();
    }
    return rc;
}

HKEY CkdRegKey::OpenSubKey(LPCSTR name, REGSAM access) {
    if (!m_hKey) return nullptr;
    HKEY key = nullptr;
    if (RegOpenKeyExA(m_hKey, name, 0, access, &key) != ERROR_SUCCESS) return nullptr;
    return key;
}

HKEY CkdRegKey::CreateKey(LPCSTR name) {
    if (!m_hKey) return nullptr;
    HKEY key = nullptr;
    // RegCreateKey opens the key when it already exists, so a non-null result does not mean that
    // it is new.
    if (RegCreateKeyA(m_hKey, name, &key) != ERROR_SUCCESS) return nullptr;
    return key;
}

// Callers count index up from 0 until an error comes back; Windows reports the end as
// ERROR_NO_MORE_ITEMS. The name is empty after any failure.
LONG CkdRegKey::EnumKey(DWORD index, CString& name) {
    name.Empty();
    if (!m_hKey) return ERROR_BADKEY;
    char none = '\0';
    // With no subkeys at open there is no buffer. A one-byte local gives the call a valid pointer,
    // while the length passed stays 0.
    char* buffer = m_pszSubKeyName ? m_pszSubKeyName : &none;
    DWORD length = m_dwSubKeyNameSize;
    LONG rc = RegEnumKeyExA(m_hKey, index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_SUCCESS) name = TextOf(buffer, length < m_dwSubKeyNameSize ? length : m_dwSubKeyNameSize);
    return rc;
}

LONG CkdRegKey::EnumValue(DWORD index, CString& name, DWORD* type) {
    return EnumValue(index, name, type, nullptr, nullptr);
}

// Only the name goes through the scratch buffer. The data is written straight to the caller's
// buffer, with dataLength as its capacity on entry and the byte count on return; the shorter
// overload passes null for both.
LONG CkdRegKey::EnumValue(DWORD index, CString& name, DWORD* type, BYTE* data, DWORD* dataLength) {
    name.Empty();
    if (type) *type = 0;
    if (!m_hKey) return ERROR_BADKEY;
    char none = '\0';
    char* buffer = m_pszValueName ? m_pszValueName : &none;
    DWORD length = m_dwValueNameSize;
    LONG rc = RegEnumValueA(m_hKey, index, buffer, &length, nullptr, type, data, dataLength);
    if (rc == ERROR_SUCCESS) name = TextOf(buffer, length < m_dwValueNameSize ? length : m_dwValueNameSize);
    return rc;
}

LONG CkdRegKey::QueryValue(LPCSTR name, DWORD* type, DWORD* length) {
    // Without a data buffer (no values at open) nothing but an empty value fits.
    BYTE none = 0;
    BYTE* buffer = m_pData ? m_pData : &none;
    *type = 0;
    *length = m_dwDataSize;
    LONG rc = RegQueryValueExA(m_hKey, name, nullptr, type, buffer, length);
    // Guarantees to the callers that after success length is no more than m_dwDataSize, so they
    // can read that many bytes from m_pData.
    if (rc == ERROR_SUCCESS && *length > m_dwDataSize) rc = ERROR_MORE_DATA;
    return rc;
}

LONG CkdRegKey::GetString(LPCSTR name, CString& value) {
    value.Empty();
    if (!m_hKey) return ERROR_BADKEY;
    DWORD type = 0, length = 0;
    LONG rc = QueryValue(name, &type, &length);
    if (rc != ERROR_SUCCESS) return rc;
    // Only REG_SZ is accepted. A REG_EXPAND_SZ value is refused and value stays empty.
    if (type != REG_SZ) return ERROR_INVALID_DATATYPE;
    // Without a buffer only an empty value can have been read, and value is already empty.
    if (m_pData) value = TextOf(m_pData, length);
    return ERROR_SUCCESS;
}

// The result is set to 0 before the key is checked, so every failure except a null pointer leaves
// 0. The number is assembled from its bytes, lowest first: 78 56 34 12 becomes 0x12345678.
LONG CkdRegKey::GetDWORD(LPCSTR name, DWORD* value) {
    if (!value) return ERROR_BAD_ARGUMENTS;
    *value = 0;
    if (!m_hKey) return ERROR_BADKEY;
    DWORD type = 0, length = 0;
    LONG rc = QueryValue(name, &type, &length);
    if (rc != ERROR_SUCCESS) return rc;
    // A DWORD value of another length is malformed: not a number to take.
    if (type != REG_DWORD || length != sizeof(DWORD)) return ERROR_INVALID_DATATYPE;
    *value = static_cast<DWORD>(m_pData[0]) | (static_cast<DWORD>(m_pData[1]) << 8) |
             (static_cast<DWORD>(m_pData[2]) << 16) | (static_cast<DWORD>(m_pData[3]) << 24);
    return ERROR_SUCCESS;
}

LONG CkdRegKey::GetBinary(LPCSTR name, BYTE* data, DWORD* size) {
    if (!data || !size) return ERROR_BAD_ARGUMENTS;
    if (!m_hKey) return ERROR_BADKEY;
    DWORD type = 0, length = 0;
    // The value is read whole into the scratch buffer first. If it does not fit there,
    // ERROR_MORE_DATA is returned at once and *size keeps the caller's capacity, not the value's
    // length.
    LONG rc = QueryValue(name, &type, &length);
    if (rc != ERROR_SUCCESS) return rc;
    if (type != REG_BINARY) return ERROR_INVALID_DATATYPE;
    // For a 10-byte value and *size 4, four bytes are copied, ERROR_MORE_DATA is returned and
    // *size becomes 10.
    const DWORD copied = length < *size ? length : *size;
    if (copied) std::memcpy(data, m_pData, copied);
    // Has to be decided before *size is overwritten with the full length, since *size still holds
    // the capacity here.
    rc = length > *size ? ERROR_MORE_DATA : ERROR_SUCCESS;
    *size = length;
    return rc;
}

LONG CkdRegKey::SetString(LPCSTR name, const CString& value) {
    if (!m_hKey) return ERROR_BADKEY;
    // The terminating zero is stored too, so "abc" is written as 4 bytes. A zero inside the text
    // is also written, but GetString stops at the first one.
    return RegSetValueExA(m_hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.GetString()),
                          static_cast<DWORD>(value.GetLength()) + 1);
}

LONG CkdRegKey::SetDWORD(LPCSTR name, DWORD value) {
    if (!m_hKey) return ERROR_BADKEY;
    // Lowest byte first, the order in which GetDWORD puts the number together again.
    const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                           static_cast<BYTE>(value >> 24)};
    return RegSetValueExA(m_hKey, name, 0, REG_DWORD, bytes, sizeof bytes);
}

LONG CkdRegKey::SetBinary(LPCSTR name, const BYTE* data, DWORD size) {
    if (!m_hKey) return ERROR_BADKEY;
    return RegSetValueExA(m_hKey, name, 0, REG_BINARY, data, size);
}

LONG CkdRegKey::DeleteKey(LPCSTR name) {
    if (!m_hKey) return ERROR_BADKEY;
    // Windows NT and its successors refuse to delete a key that still has subkeys, so those must
    // be deleted first.
    return RegDeleteKeyA(m_hKey, name);
}

LONG CkdRegKey::DeleteValue(LPCSTR name) {
    if (!m_hKey) return ERROR_BADKEY;
    return RegDeleteValueA(m_hKey, name);
}

// ---- The string-table forms

LONG CkdRegKey::Open(UINT subKeyId, REGSAM access) {
    // This and the following overloads fail before touching the registry when the string cannot be
    // loaded. The CString converts to LPCSTR, which selects the text overload and not this one
    // again.
    CString name;
    if (!LoadName(subKeyId, name)) return ERROR_INVALID_HANDLE;
    return Open(name, access);
}

HKEY CkdRegKey::OpenSubKey(UINT nameId, REGSAM access) {
    CString name;
    if (!LoadName(nameId, name)) return nullptr;
    return OpenSubKey(name, access);
}

HKEY CkdRegKey::CreateKey(UINT nameId) {
    CString name;
    if (!LoadName(nameId, name)) return nullptr;
    return CreateKey(name);
}

LONG CkdRegKey::GetString(UINT nameId, CString& value) {
    // Emptied here as well, so that a failed string load does not leave the caller's old text.
    value.Empty();
    CString name;
    if (!LoadName(nameId, name)) return ERROR_INVALID_HANDLE;
    return GetString(name, value);
}

LONG CkdRegKey::GetDWORD(UINT nameId, DWORD* value) {
    // The null check is repeated from the text overload because the result is zeroed before that
    // overload is reached.
    if (!value) return ERROR_BAD_ARGUMENTS;
    *value = 0;
    CString name;
    if (!LoadName(nameId, name)) return ERROR_INVALID_HANDLE;
    return GetDWORD(name, value);
}

LONG CkdRegKey::GetBinary(UINT nameId, BYTE* data, DWORD* size) {
    // A null size is left for the text overload to refuse.
    if (!data) return ERROR_BAD_ARGUMENTS;
    CString name;
    if (!LoadName(nameId, name)) return ERROR_INVALID_HANDLE;
    return GetBinary(name, data, size);
}

LONG CkdRegKey::SetString(UINT nameId, const CString& value) {
    CString name;
    if (!LoadName(nameId, name)) return ERROR_INVALID_HANDLE;
    return SetString(name, value);
}

LONG CkdRegKey::SetDWORD(UINT nameId, DWORD value) {
    CString name;
    if (!LoadName(nameId, name)) return ERROR_INVALID_HANDLE;
    return SetDWORD(name, value);
}

LONG CkdRegKey::SetBinary(UINT nameId, const BYTE* data, DWORD size) {
    CString name;
    if (!LoadName(nameId, name)) return ERROR_INVALID_HANDLE;
    return SetBinary(name, data, size);
}

LONG CkdRegKey::DeleteKey(UINT nameId) {
    CString name;
    if (!LoadName(nameId, name)) return ERROR_INVALID_HANDLE;
    return DeleteKey(name);
}

LONG CkdRegKey::DeleteValue(UINT nameId) {
    CString name;
    if (!LoadName(nameId, name)) return ERROR_INVALID_HANDLE;
    return DeleteValue(name);
}
