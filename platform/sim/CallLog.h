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
    // A call as kept: its operation by number (a run makes millions of calls of a few
    // hundred operations).
    struct Call {
        uint32_t name;
        int locksHeld;
        std::thread::id thread;
    };
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    uint32_t idOf(std::string_view name);

    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
    std::deque<std::string> m_names;  // by number; a deque keeps the map's keys in place
    std::unordered_map<std::string_view, uint32_t, NameHash, std::equal_to<>> m_ids;
    uint32_t m_lastId = UINT32_MAX;  // the operation of the last call
    std::function<void(const std::string&)> m_observer;
};

}  // namespace sim
