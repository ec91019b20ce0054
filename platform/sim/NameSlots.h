// What a lookup by an operation's name found, kept by the address of the name's text: most
// names are literals, or texts interned once, met millions of times in a run. The address
// only picks a slot; the caller checks the text, so a buffer reused for another name misses.
//
// ShortLock: the lock of the recorders that every platform call passes (the call log, the
// fault checks). Their work under it is a few lookups, and nearly every call comes from one
// thread, so taking it is one atomic exchange; a thread that finds it taken yields until it
// is free.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>
#include <thread>

namespace sim {

class ShortLock {
public:
    void lock() {
        while (m_held.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() { m_held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_held{false};
};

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
