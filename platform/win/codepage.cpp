/*
 * Converts strings between Windows-1252 bytes, UTF-16 and UTF-8. ToWide and ToAnsi map single
 * characters through one shared table, and the string functions loop over them. The two UTF-16
 * directions first run through leading ASCII in SSE2 blocks where available, then finish one
 * character at a time. Input that has no ANSI form, or is malformed UTF-8, turns into '?' instead
 * of failing.
 */
#include "platform/win/codepage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// 0x80..0x9F of Windows-1252; the undefined bytes map to themselves.
const char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80..0x9F needs the table: 0x80 gives 0x20AC, while 0xE9 stays 0xE9.
char16_t ToWide(unsigned char c) { return (c >= 0x80 && c < 0xA0) ? kHigh[c - 0x80] : c; }

// Takes the full 32-bit code point, so 0x120AC is not cut down to 0x20AC and mistaken for a table
// entry.
char ToAnsi(char32_t w) {
    if (w < 0x80 || (w >= 0xA0 && w < 0x100)) return static_cast<char>(w);
    // The table read backwards: 0x20AC sits at index 0 and gives 0x80.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == w) return static_cast<char>(0x80 + i);
    return '?';
}
}  // namespace

void AnsiToWideInto(const char* text, size_t length, char16_t* out) {
    size_t i = 0;
#if defined(__SSE2__)
    // ASCII sixteen bytes at a time: each byte widened with a zero high byte.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= length; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        // The mask holds the top bit of every byte, so one non-ASCII byte ends the block loop and
        // the scalar loop takes over from this block.
        if (_mm_movemask_epi8(v) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    for (; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out[i] = c < 0x80 ? c : ToWide(c);
    }
}

std::u16string AnsiToWide(const char* text, size_t length) {
    std::u16string out(length, u'\0');
    AnsiToWideInto(text, length, out.data());
    return out;
}

std::string WideToAnsi(const char16_t* text, size_t length) {
    // One unit gives at most one byte, so the input length is enough; the final resize trims what
    // surrogate pairs save.
    std::string out(length, '\0');
    char* to = out.data();
    size_t n = 0;
#if defined(__SSE2__)
    // The common ASCII run, eight characters at a time while none has a bit above 0x7F.
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (; n + 8 <= length; n += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + n));
        // Masking with 0xFF80 leaves zero only for units below 0x80. Packing then keeps their
        // values, and just eight bytes are stored.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) != 0xFFFF) break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + n), _mm_packus_epi16(v, v));
    }
#endif
    while (n < length && text[n] < 0x80) {  // the rest of the ASCII run, copied as it stands
        to[n] = static_cast<char>(text[n]);
        ++n;
    }
    if (n == length) return out;
    for (size_t i = n; i < length; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            ++i;  // a surrogate pair has no ANSI form
            c = 0x10000;
        }
        // The write position n falls one behind i with each pair, which yields a single '?'.
        to[n++] = ToAnsi(c);
    }
    out.resize(n);
    return out;
}

// Three bytes suffice, as no table value exceeds 0xFFFF: 0x80 becomes 0x20AC, written E2 82 AC.
std::string AnsiToUtf8(const std::string& ansi) {
    std::string out;
    for (unsigned char c : ansi) {
        char32_t w = ToWide(c);
        if (w < 0x80) {
            out.push_back(static_cast<char>(w));
        } else if (w < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (w >> 6)));
            out.push_back(static_cast<char>(0x80 | (w & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (w >> 12)));
            out.push_back(static_cast<char>(0x80 | ((w >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (w & 0x3F)));
        }
    }
    return out;
}

std::string Utf8ToAnsi(const std::string& utf8) {
    std::string out;
    size_t i = 0, n = utf8.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t w;
        size_t extra;
        if (c < 0x80) { w = c; extra = 0; }
        else if ((c & 0xE0) == 0xC0) { w = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { w = c & 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { w = c & 0x07; extra = 3; }
        else { out.push_back('?'); ++i; continue; }
        bool ok = true;
        for (size_t k = 1; k <= extra; ++k) {
            if (i + k >= n || (static_cast<unsigned char>(utf8[i + k]) & 0xC0) != 0x80) { ok = false; break; }
            w = (w << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        if (!ok) { out.push_back('?'); ++i; continue; }
        out.push_back(ToAnsi(w));
        i += extra + 1;
    }
    return out;
}
