/*
 * Keeps settings as text in a string-keyed map, turns integers, byte blocks and string lists into
 * that text and back, and moves the whole map to and from a file or a caller's archive. The typed
 * setters end in SetString, and the typed getters look the text up and decode it, so a value has
 * no stored type and its reader must use the encoding it was written with. Loading and saving
 * share one archive helper that lets exceptions out; the public methods turn them into FALSE. The
 * path must be set before Load or Save.
 */
#include "state/SettingsMap.h"

#include <cctype>
#include <vector>

#include "framework/error/CaughtException.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/CFile.h"
#include "platform/win/files.h"

namespace {

constexpr int kBufferSize = 4096;
constexpr char kListEnd = '\x03';
// Applied on reading only; SetStringArray stores longer elements whole.
constexpr int kListElementMax = 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// One "%d" field at p: blanks, an optional sign, at least one digit. The value keeps the
// low 32 bits of what the digits say.
bool ScanDecimal(const char*& p, int* out) {
    while (IsBlank(*p)) ++p;
    // The sign and digits are scanned with q, so a sign without a digit fails with p still in
    // front of it.
    const char* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
    // Unsigned arithmetic makes overflow wrap instead of being undefined: "4294967297" gives 1,
    // and "-12" becomes 0 - 12, which casts to -12.
    uint32_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*q)); ++q) value = value * 10u + static_cast<uint32_t>(*q - '0');
    if (negative) value = 0u - value;
    *out = static_cast<int>(value);
    p = q;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One pair of characters scanned with "%2x": blanks, then the hex digits up to the end of
// the pair. FALSE when the pair holds no digit or anything else.
bool ScanHexPair(char first, char second, BYTE* out) {
    // Blanks count only before the digits: " 5" gives 5 and "ff" gives 255, but "5 " fails because
    // the blank is met as a digit.
    const char pair[2] = {first, second};
    int i = 0;
    while (i < 2 && IsBlank(pair[i])) ++i;
    if (i == 2) return false;
    int value = 0;
    for (; i < 2; ++i) {
        int digit = HexDigit(pair[i]);
        if (digit < 0) return false;
        value = value * 16 + digit;
    }
    *out = static_cast<BYTE>(value);
    return true;
}

int LastSeparator(const CString& path) {
    for (int i = path.GetLength() - 1; i >= 0; --i)
        if (path[i] == '\\' || path[i] == '/') return i;
    return -1;
}

void SerializeMap(CMapStringToString& map, CFile& file, UINT mode) {
    CArchive ar(&file, mode, kBufferSize);
    try {
        map.Serialize(ar);
        // Closing writes out what is still buffered, so it stays inside the try: a full disk may
        // show up only here.
        ar.Close();
    } catch (...) {
        // Detaches the archive first, so that its destructor does not flush again while the
        // exception is on its way.
        ar.Abort();
        throw;
    }
}

// Opens the new file beside the target, creating a missing folder (one level).
bool OpenNewFile(CFile& file, const CString& target, const CString& fresh) {
    const UINT mode = CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary;
    try {
        CFileException failure;
        if (file.Open(fresh, mode, &failure)) return true;
        // Only a missing folder is worth a second attempt; other causes would fail again.
        if (failure.m_cause != CFileException::badPath) return false;
        int last = LastSeparator(target);
        // No folder can be made when the path has no separator or only a leading one. For "C:\a\b"
        // the index is 4 and the folder "C:\a".
        if (last <= 0) return false;
        if (!CreateDirectoryA(target.Left(last), nullptr)) return false;
        return file.Open(fresh, mode, nullptr) != FALSE;
    } catch (...) {
        kdClassifyCaught();
        return false;
    }
}

}  // namespace

int kdScanDecimals(LPCSTR text, LPCSTR format, int* out, int count) {
    if (!text || !format || !out) return 0;
    const char* p = text;
    int filled = 0;
    // Stops at the first mismatch and keeps what was filled: with "%d,%d", "3,14" gives 2 numbers
    // and "3;14" gives 1. Text left over after the format is ignored.
    for (const char* f = format; *f && filled < count; ++f) {
        if (f[0] == '%' && f[1] == 'd') {
            if (!ScanDecimal(p, &out[filled])) break;
            ++filled;
            ++f;
        } else if (IsBlank(*f)) {
            while (IsBlank(*p)) ++p;
        } else {
            if (*p != *f) break;
            ++p;
        }
    }
    return filled;
}

SettingsMap::SettingsMap() : m_bFileFound(FALSE), m_map(10) {}

SettingsMap::~SettingsMap() = default;

BOOL SettingsMap::Load() {
    m_map.RemoveAll();
    m_bFileFound = FALSE;
    if (m_strPath.IsEmpty()) return FALSE;
    CFile file;
    try {
        CFileException failure;
        if (!file.Open(m_strPath, CFile::modeReadWrite | CFile::shareDenyWrite | CFile::typeBinary, &failure)) {
            // A file that exists but cannot be opened, for instance because another process holds
            // it, still counts as found.
            m_bFileFound =
                failure.m_cause != CFileException::fileNotFound && failure.m_cause != CFileException::badPath;
            return FALSE;
        }
        m_bFileFound = TRUE;
        SerializeMap(m_map, file, CArchive::load);
        file.Close();
        return TRUE;
    } catch (...) {
        kdClassifyCaught();
    }
    m_bFileFound = TRUE;
    file.Abort();
    return FALSE;
}

BOOL SettingsMap::Save() {
    if (m_strPath.IsEmpty()) return FALSE;
    const CString fresh = m_strPath + ".new";
    CFile file;
    if (!OpenNewFile(file, m_strPath, fresh)) return FALSE;
    try {
        SerializeMap(m_map, file, CArchive::store);
        // Closed before the move, since the file is open for exclusive use, and inside the try so
        // that a failed close leaves the old file in place.
        file.Close();
    } catch (...) {
        kdClassifyCaught();
        file.Abort();
        DeleteFileA(fresh);
        return FALSE;
    }
    if (!MoveFileExA(fresh, m_strPath, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(fresh);
        return FALSE;
    }
    return TRUE;
}

BOOL SettingsMap::ReadFromArchive(CArchive& ar) {
    try {
        m_map.Serialize(ar);
        return TRUE;
    } catch (...) {
        kdClassifyCaught();
    }
    // The archive is the caller's, but after a failure it is aborted and can't be used for further
    // data.
    ar.Abort();
    return FALSE;
}

BOOL SettingsMap::WriteToArchive(CArchive& ar) {
    try {
        m_map.Serialize(ar);
        return TRUE;
    } catch (...) {
        kdClassifyCaught();
    }
    ar.Abort();
    return FALSE;
}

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
    int n = 0;
    // Only the start of the text has to be a number: "12abc" reads as 12.
    if (kdScanDecimals(value, "%d", &n, 1) != 1) return FALSE;
    *out = n;
    return TRUE;
}

void SettingsMap::SetInt(LPCSTR key, int value) {
    CString text;
    text.Format("%d", value);
    SetString(key, text);
}

BOOL SettingsMap::GetBytes(LPCSTR key, BYTE* out, int count) const {
    CString value;
    if (!out || count <= 0 || !m_map.Lookup(key, value)) return FALSE;
    if (value.GetLength() != 2 * count) return FALSE;
    // Decoded into a buffer first, so a bad pair late in the text leaves the caller's array
    // untouched.
    std::vector<BYTE> bytes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        if (!ScanHexPair(value[2 * i], value[2 * i + 1], &bytes[static_cast<size_t>(i)])) return FALSE;
    for (int i = 0; i < count; ++i) out[i] = bytes[static_cast<size_t>(i)];
    return TRUE;
}

void SettingsMap::SetBytes(LPCSTR key, const BYTE* data, int count) {
    if (!data || count <= 0) return;
    CString text, pair;
    for (int i = 0; i < count; ++i) {
        // The width of 2 keeps each byte at two characters, which GetBytes relies on for its
        // length check: 5 becomes " 5".
        pair.Format("%2x", static_cast<unsigned>(data[i]));
        text += pair;
    }
    SetString(key, text);
}

BOOL SettingsMap::GetStringArray(LPCSTR key, CStringArray& out) const {
    CString value;
    if (!m_map.Lookup(key, value)) return FALSE;
    out.RemoveAll();
    const int length = value.GetLength();
    for (int start = 0; start < length;) {
        int end = value.Find(kListEnd, start);
        if (end < 0) end = length;
        out.Add(value.Mid(start, end - start).Left(kListElementMax));
        // Steps over the end mark. A mark at the very end therefore adds no extra empty element,
        // while two marks in a row do yield one.
        start = end + 1;
    }
    return TRUE;
}

// An empty array is stored as empty text under the key, so it reads back as TRUE with no elements,
// unlike a missing key.
void SettingsMap::SetStringArray(LPCSTR key, const CStringArray& values) {
    CString text;
    for (int i = 0; i < values.GetSize(); ++i) {
        text += values[i];
        text += kListEnd;
    }
    SetString(key, text);
}

void SettingsMap::RemoveKey(LPCSTR key) { m_map.RemoveKey(key); }

BOOL SettingsMap::HasKey(LPCSTR key) const {
    CString value;
    return m_map.Lookup(key, value);
}
