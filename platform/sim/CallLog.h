// A record of the platform operations made, in order, with whether the calling thread
// held a critical section at the time (the Sync Manager lock checks use it).
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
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
    void record(const std::string& name);
    std::vector<PlatformCallRecord> calls() const;
    // Calls of the named operation, and how many of them were made without any lock.
    size_t count(const std::string& name) const;
    size_t countUnlocked(const std::string& name) const;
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
    mutable std::mutex m_lock;
    std::vector<PlatformCallRecord> m_calls;
    std::function<void(const std::string&)> m_observer;
};

}  // namespace sim
