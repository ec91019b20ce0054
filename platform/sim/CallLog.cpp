#include "platform/sim/CallLog.h"

namespace sim {
namespace {
thread_local int t_locksHeld = 0;
}

uint32_t CallLog::idOf(std::string_view name) {
    // Calls come in runs of one operation (an allocation per value, a read per record).
    if (m_lastId < m_names.size() && m_names[m_lastId] == name) return m_lastId;
    auto it = m_ids.find(name);
    if (it != m_ids.end()) return m_lastId = it->second;
    const auto id = static_cast<uint32_t>(m_names.size());
    m_names.emplace_back(name);
    m_ids.emplace(m_names.back(), id);
    return m_lastId = id;
}

void CallLog::record(std::string_view name) {
    const int locks = t_locksHeld;
    const std::thread::id thread = std::this_thread::get_id();
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_calls.push_back(Call{idOf(name), locks, thread});
        if (m_observer) observer = m_observer;
    }
    if (observer) observer(std::string(name));
}

void CallLog::setObserver(std::function<void(const std::string&)> observer) {
    std::lock_guard<std::mutex> g(m_lock);
    m_observer = std::move(observer);
}

std::vector<PlatformCallRecord> CallLog::calls() const {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<PlatformCallRecord> out;
    out.reserve(m_calls.size());
    for (const Call& c : m_calls) out.push_back(PlatformCallRecord{m_names[c.name], c.locksHeld, c.thread});
    return out;
}

size_t CallLog::count(const std::string& name) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_ids.find(std::string_view(name));
    if (it == m_ids.end()) return 0;
    size_t n = 0;
    for (const Call& c : m_calls) n += c.name == it->second;
    return n;
}

size_t CallLog::countUnlocked(const std::string& name) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_ids.find(std::string_view(name));
    if (it == m_ids.end()) return 0;
    size_t n = 0;
    for (const Call& c : m_calls) n += c.name == it->second && c.locksHeld == 0;
    return n;
}

size_t CallLog::countStartingWith(const std::string& prefix) const {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<bool> matches(m_names.size());
    for (size_t i = 0; i < m_names.size(); ++i) matches[i] = m_names[i].rfind(prefix, 0) == 0;
    size_t n = 0;
    for (const Call& c : m_calls) n += matches[c.name];
    return n;
}

void CallLog::clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.clear();
}

int CallLog::locksHeld() { return t_locksHeld; }
void CallLog::lockEntered() { ++t_locksHeld; }
void CallLog::lockLeft() {
    if (t_locksHeld > 0) --t_locksHeld;
}

}  // namespace sim
