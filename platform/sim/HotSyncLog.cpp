/*
 * One mutex guards the run's list of lines, so entries() returns a copy that later add() and
 * clear() calls leave untouched.
 */
#include "platform/sim/HotSyncLog.h"

namespace sim {

void HotSyncLog::add(HotSyncLogEntry entry) {
    std::lock_guard<std::mutex> g(m_lock);
    m_entries.push_back(std::move(entry));
}

std::vector<HotSyncLogEntry> HotSyncLog::entries() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_entries;
}

void HotSyncLog::clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_entries.clear();
}

}  // namespace sim
