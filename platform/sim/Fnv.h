// FNV-1a (64 bits), fed in pieces: the digests of the world files and the stores' uids.
#pragma once
#include <cstdint>
#include <string_view>

namespace sim {

struct Fnv {
    static constexpr uint64_t kBasis = 1469598103934665603ULL;
    static constexpr uint64_t kPrime = 1099511628211ULL;
    uint64_t h = kBasis;

    void operator()(unsigned char b) { h = (h ^ b) * kPrime; }
    void operator()(std::string_view s) {
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const auto* end = p + s.size();
        uint64_t x = h;
        for (; end - p >= 4; p += 4) {
            x = (x ^ p[0]) * kPrime;
            x = (x ^ p[1]) * kPrime;
            x = (x ^ p[2]) * kPrime;
            x = (x ^ p[3]) * kPrime;
        }
        for (; p < end; ++p) x = (x ^ *p) * kPrime;
        h = x;
    }
};

}  // namespace sim
