// The one pair of conversions between the ANSI code page (Windows-1252, its five
// undefined bytes mapping to themselves) and UTF-16, plus UTF-8 for the world files.
#pragma once
#include <string>

std::u16string AnsiToWide(const char* text, size_t length);
// The same into a buffer of at least `length` characters.
void AnsiToWideInto(const char* text, size_t length, char16_t* out);
std::string WideToAnsi(const char16_t* text, size_t length);
inline std::u16string AnsiToWide(const std::string& s) { return AnsiToWide(s.data(), s.size()); }
inline std::string WideToAnsi(const std::u16string& s) { return WideToAnsi(s.data(), s.size()); }

std::string AnsiToUtf8(const std::string& ansi);
std::string Utf8ToAnsi(const std::string& utf8);
