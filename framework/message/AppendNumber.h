// Numbers appended to a text without the formatter, for texts built by the megabyte
// (record dumps, CRC texts, record keys).
#pragma once
#include <charconv>
#include <cstdint>

#include "platform/mfc/CString.h"

// Appends value in decimal, as "%d", "%ld", "%u" or "%I64d" write it.
inline void KdAppendDecimal(CString& out, long long value) {
    char digits[24];
    *std::to_chars(digits, digits + sizeof digits - 1, value).ptr = '\0';
    out += digits;
}

// Appends value as eight lower-case hex digits, as "%08x" writes it.
inline void KdAppendHex8(CString& out, uint32_t value) {
    char digits[9] = {};
    for (int k = 0; k < 8; ++k) digits[k] = "0123456789abcdef"[(value >> (28 - 4 * k)) & 0xFu];
    out += digits;
}
