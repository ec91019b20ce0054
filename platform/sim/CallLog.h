// A record of the platform operations made, in order, with whether the calling thread
// held a critical section at the time (the Sync Manager lock checks use it).
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/sim/Json.h"
#include "platform/sim/NameSlots.h"

namespace sim {

struct PlatformCallRecord {
    std::string name;
    int locksHeld = 0;  // critical sections the calling thread held (counting re-entries)
    std::thread::id thread;
};

class CallLog {
public:
    void record(std::string_view name);
    std::vector<PlatformCallRecord> calls() const;
    // Calls of the named operation, and how many of them were made without any lock.
    size_t count(const std::string& name) const;
    size_t countUnlocked(const std::string& name) const;
    // Calls of the operations whose names start with prefix.
    size_t countStartingWith(const std::string& prefix) const;
    void clear();
    // Called with each operation's name as it is recorded, before its fault check (nullptr: none).
    void setObserver(std::function<void(const std::string&)> observer);

    // The calling thread's count of entered critical sections (kept by the platform).
    static int locksHeld();
    static void lockEntered();
    static void lockLeft();

    void reset() { clear(); }
    void load(const std::filesystem::path&, const Json&) {}
    void save(const std::filesystem::path&, Json&) const {}

private:
    // The calls are kept as a stream of 16-bit words: one word per call, its operation's
    // number, while the calling thread and its lock count stay as they were before. A change
    // of either is written ahead of the call as kStateMark and four words (the lock count
    // and the thread's number, each low half first); an operation numbered kWideName or above
    // is written as kWideName and two words. A run makes millions of calls of a few hundred
    // operations, nearly all from one thread.
    static constexpr uint16_t kStateMark = 0xFFFF;
    static constexpr uint16_t kWideName = 0xFFFE;
    struct Counts {
        size_t all = 0;
        size_t unlocked = 0;
    };
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    uint32_t idOf(std::string_view name);
    uint32_t threadIndex(std::thread::id thread);
    void put32(uint32_t v);

    mutable ShortLock m_lock;
    std::deque<uint16_t> m_stream;    // a deque grows without copying what it holds
    std::vector<Counts> m_counts;     // by operation number
    std::deque<std::string> m_names;  // by number; a deque keeps the map's keys in place
    std::unordered_map<std::string_view, uint32_t, NameHash, std::equal_to<>> m_ids;
    struct Named {
        uint32_t id = 0;
        const std::string* name = nullptr;  // in m_names
    };
    uint32_t m_lastId = UINT32_MAX;          // the operation of the last call
    const std::string* m_lastName = nullptr;  // and its name
    NameSlots<Named> m_byText;               // operations by the address of their names
    std::vector<std::thread::id> m_threads;  // by number
    bool m_stateWritten = false;  // the stream holds a state for its next calls
    int m_lastLocks = 0;
    uint32_t m_lastThread = 0;
    std::function<void(const std::string&)> m_observer;
};

}  // namespace sim
