#include "platform/sim/CallLog.h"

namespace sim {
namespace {
thread_local int t_locksHeld = 0;
}

void CallLog::record(const std::string& name) {
    PlatformCallRecord r{name, t_locksHeld, std::this_thread::get_id()};
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_calls.push_back(std::move(r));
        observer = m_observer;
    }
    if (observer) observer(name);
}

void CallLog::setObserver(std::function<void(const std::string&)> observer) {
    std::lock_guard<std::mutex> g(m_lock);
    m_observer = std::move(observer);
}

std::vector<PlatformCallRecord> CallLog::calls() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
}

size_t CallLog::count(const std::string& name) const {
    std::lock_guard<std::mutex> g(m_lock);
    size_t n = 0;
    for (const auto& c : m_calls) n += c.name == name;
    return n;
}

size_t CallLog::countUnlocked(const std::string& name) const {
    std::lock_guard<std::mutex> g(m_lock);
    size_t n = 0;
    for (const auto& c : m_calls) n += c.name == name && c.locksHeld == 0;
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
