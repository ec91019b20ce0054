// The one hex codec: two digits a byte, the high nibble first. Decoding takes the text's
// own length (a NUL is a character like any other) and refuses anything that is not a hex
// digit of either case.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hex {

// The value of a hex digit, or -1 for any other character.
constexpr int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The digit of a value 0..15, upper case unless lower.
constexpr char Digit(unsigned value, bool lower = false) {
    return (lower ? "0123456789abcdef" : "0123456789ABCDEF")[value & 15];
}

// Writes 2 * count digits to out (no terminator).
inline void Encode(const uint8_t* bytes, size_t count, char* out, bool lower = false) {
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = Digit(bytes[i] >> 4, lower);
        out[2 * i + 1] = Digit(bytes[i], lower);
    }
}

inline std::string Encode(const uint8_t* bytes, size_t count, bool lower = false) {
    std::string text(2 * count, '\0');
    if (count) Encode(bytes, count, text.data(), lower);
    return text;
}

inline std::string Encode(const std::vector<uint8_t>& bytes, bool lower = false) {
    return Encode(bytes.data(), bytes.size(), lower);
}

// Writes text.size() / 2 bytes to out; false (out partly written) when the length is odd
// or a character is not a hex digit.
inline bool Decode(std::string_view text, uint8_t* out) {
    if (text.size() % 2) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = DigitValue(text[i]), low = DigitValue(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out[i / 2] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

inline bool Decode(std::string_view text, std::vector<uint8_t>& out) {
    std::vector<uint8_t> bytes(text.size() / 2);
    if (!Decode(text, bytes.data())) return false;
    out = std::move(bytes);
    return true;
}

}  // namespace hex
