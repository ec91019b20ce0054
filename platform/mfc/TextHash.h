// A text's hash for the in-memory indexes, eight bytes a step up to the first NUL (long hex
// ids are the usual keys). Never stored: only the indexes' probe order depends on it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint64_t TextHash64(const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, text + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    }
    uint64_t last = 0;
    if (i < n) std::memcpy(&last, text + i, n - i);
    h = (h ^ last) * 0xC4CEB9FE1A85EC53ULL;
    return h ^ (h >> 29);
}
