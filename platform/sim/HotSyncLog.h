// The HotSync Manager's log of a run as the world records it: every line a conduit adds,
// in order, with its activity code and time-stamp flag.
#pragma once
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/Json.h"

namespace sim {

struct HotSyncLogEntry {
    std::string text;  // ANSI
    int activity = -1;
    bool timestamp = false;
};

class HotSyncLog {
public:
    void add(HotSyncLogEntry entry);
    std::vector<HotSyncLogEntry> entries() const;
    void clear();

    // The log belongs to one run: it is not kept in the world folder.
    void reset() { clear(); }
    void load(const std::filesystem::path&, const Json&) { clear(); }
    void save(const std::filesystem::path&, Json&) const {}

private:
    mutable std::mutex m_lock;
    std::vector<HotSyncLogEntry> m_entries;
};

}  // namespace sim
