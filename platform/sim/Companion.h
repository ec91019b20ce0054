// The companion library's side of the world: what it remembers between runs (that the user
// was told the installed Outlook is not supported) and a record of the progress-monitor
// calls of the current run, from which the monitor's state is read.
#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/Json.h"

namespace sim {

// One monitor call: its name ("SyncStart", "SetMonitor", ...) and its arguments in order,
// integers (DWORD, int, BOOL) and texts (ANSI) apart.
struct MonitorCall {
    std::string name;
    std::vector<int64_t> numbers;
    std::vector<std::string> texts;
    bool operator==(const MonitorCall&) const = default;
};

// What the monitor shows after the calls so far.
struct MonitorState {
    bool running = false;  // between SyncStart and SyncStop
    int64_t startFlags = 0;
    int64_t stopFlags = 0;
    int steps = 0;
    int stepsDone = 0;
    int range = 0;
    int position = 0;
    std::string item;      // the last SetMonitor text
    bool reading = false;
    std::string logFile;   // the last SetLogFile path
};

class Companion {
public:
    // Called after every recorded call (the harness draws the monitor from it).
    using Observer = std::function<void(const MonitorCall&, const MonitorState&)>;

    void record(MonitorCall call);
    std::vector<MonitorCall> calls() const;
    // The calls of one name, in order.
    std::vector<MonitorCall> calls(const std::string& name) const;
    MonitorState state() const;
    void clearCalls();
    void setObserver(Observer observer);

    // Whether the user has been told that the installed Outlook is not supported.
    bool toldUnsupported() const;
    void setToldUnsupported(bool told);
    // Answers whether the user was told, and remembers from now on that it was.
    bool takeToldUnsupported();

    // Nothing recorded, never told, no observer.
    void reset();
    // world.json "companion": {"toldUnsupported": bool}; the monitor record belongs to one
    // run and is not kept.
    void load(const std::filesystem::path& dir, const Json& world);
    void save(const std::filesystem::path& dir, Json& world) const;

private:
    // The calls as kept: a run makes one for every record, so each is its name's number
    // and how many numbers and texts it has, which follow in the shared lists.
    struct Packed {
        uint32_t name;
        uint32_t numbers;
        uint32_t texts;
    };
    MonitorCall unpack(const Packed& call, size_t& number, size_t& text) const;
    void forgetCalls();

    mutable std::mutex m_lock;
    std::deque<Packed> m_calls;
    std::deque<int64_t> m_numbers;
    std::deque<std::string> m_texts;
    std::vector<std::string> m_names;  // by number
    MonitorState m_state;
    bool m_toldUnsupported = false;
    Observer m_observer;
};

}  // namespace sim
