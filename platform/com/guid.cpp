/*
 * Converts GUIDs to and from their text form. One template parses the bare 36 characters for both
 * wide and 8-bit text, while its callers deal with braces and choose the error code. The output is
 * written only once the whole text has been accepted, so malformed text leaves it as it was. Class
 * id text without an opening brace goes on to the program id lookup instead.
 */
#include "platform/com/guid.h"

#include <string>

#include "platform/com/combase.h"
#include "platform/win/HexCodec.h"

namespace {
// A digit of either width; a wide character beyond ASCII is no digit.
int HexDigit(int c) { return c >= 0 && c < 128 ? hex::DigitValue(static_cast<char>(c)) : -1; }

// Parses exactly the 36 characters XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX (no braces).
template <class Char>
bool ParseBare(const Char* p, size_t length, GUID* out) {
    // Hex digits per group: 32 in all, which with four hyphens makes the 36 characters required
    // below. That length check keeps every later read inside the text.
    static const int kGroups[] = {8, 4, 4, 4, 12};
    if (length != 36) return false;
    BYTE bytes[16];
    int nbytes = 0;
    size_t pos = 0;
    for (int g = 0; g < 5; ++g) {
        if (g > 0) {
            if (p[pos] != '-') return false;
            ++pos;
        }
        for (int i = 0; i < kGroups[g]; i += 2) {
            int hi = HexDigit(static_cast<int>(p[pos])), lo = HexDigit(static_cast<int>(p[pos + 1]));
            if (hi < 0 || lo < 0) return false;
            bytes[nbytes++] = static_cast<BYTE>(hi * 16 + lo);
            pos += 2;
        }
    }
    GUID g{};
    // The text has the most significant byte first, so shifts build the numbers whatever the
    // machine's byte order: "00020400" gives 0x00020400.
    g.Data1 = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3];
    g.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
    *out = g;
    return true;
}

template <class Char>
size_t Length(const Char* p) {
    size_t n = 0;
    while (p[n]) ++n;
    return n;
}

// The braced form "{...}" (38 characters).
bool ParseBraced(LPCOLESTR text, GUID* out) {
    size_t n = Length(text);
    if (n != 38 || text[0] != u'{' || text[37] != u'}') return false;
    return ParseBare(text + 1, 36, out);
}
}  // namespace

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) {
    if (!buffer || size < 39) return 0;
    BYTE bytes[16] = {
        BYTE(guid.Data1 >> 24), BYTE(guid.Data1 >> 16), BYTE(guid.Data1 >> 8), BYTE(guid.Data1),
        BYTE(guid.Data2 >> 8),  BYTE(guid.Data2),       BYTE(guid.Data3 >> 8), BYTE(guid.Data3),
    };
    for (int i = 0; i < 8; ++i) bytes[8 + i] = guid.Data4[i];
    int pos = 0;
    buffer[pos++] = u'{';
    for (int i = 0; i < 16; ++i) {
        // Hyphens follow 4, 6, 8 and 10 bytes, that is 8, 12, 16 and 20 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) buffer[pos++] = u'-';
        buffer[pos++] = static_cast<OLECHAR>(hex::Digit(bytes[i] >> 4u));
        buffer[pos++] = static_cast<OLECHAR>(hex::Digit(bytes[i]));
    }
    buffer[pos++] = u'}';
    buffer[pos++] = 0;
    return pos;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (!clsid) return E_INVALIDARG;
    if (!text) {
        *clsid = CLSID_NULL;
        return S_OK;
    }
    // An empty text also takes this path, since its first character is the NUL.
    if (text[0] != u'{') return CLSIDFromProgID(text, clsid);
    if (!ParseBraced(text, clsid)) return CO_E_CLASSSTRING;
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
    if (!iid) return E_INVALIDARG;
    // Null text is an error here, whereas CLSIDFromString turns it into CLSID_NULL.
    if (!text || !ParseBraced(text, iid)) return E_INVALIDARG;
    return S_OK;
}

bool GuidFromText(const char* text, GUID* guid) {
    if (!text || !guid) return false;
    size_t n = Length(text);
    if (n == 38 && text[0] == '{' && text[37] == '}') return ParseBare(text + 1, 36, guid);
    // Text with only one of the braces ends up here and fails on its length or on a digit.
    return ParseBare(text, n, guid);
}
