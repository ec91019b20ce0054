// What a lookup by an operation's name found, kept by the address of the name's text: most
// names are literals, or texts interned once, met millions of times in a run. The address
// only picks a slot; the caller checks the text, so a buffer reused for another name misses.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace sim {

template <class T>
class NameSlots {
public:
    struct Slot {
        const char* text = nullptr;
        T value{};
    };
    Slot& at(std::string_view name) {
        const auto a = reinterpret_cast<std::uintptr_t>(name.data());
        return m_slots[static_cast<size_t>((a * 0x9E3779B97F4A7C15ULL) >> 55)];
    }
    void clear() { m_slots = {}; }

private:
    std::array<Slot, 512> m_slots{};
};

}  // namespace sim
