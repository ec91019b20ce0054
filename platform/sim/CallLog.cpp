/*
 * Records each operation as a number in a compact word stream and keeps running counts beside it.
 * record() turns the name into a number, writes the thread and lock count only when they change,
 * and tells the observer after releasing the lock. calls() replays the stream into full records,
 * while the count methods read the counters and never walk it. The reader and writer must agree on
 * the word layout.
 */
#include "platform/sim/CallLog.h"

namespace sim {
namespace {
// One count for each thread, shared by all CallLog objects.
thread_local int t_locksHeld = 0;
}

uint32_t CallLog::idOf(std::string_view name) {
    // Calls come in runs of one operation (an allocation per value, a read per record).
    if (m_lastName && *m_lastName == name) return m_lastId;
    auto& slot = m_byText.at(name);
    // The address alone proves nothing, since a buffer may since have been filled with another
    // name, so the text is compared too.
    if (slot.text == name.data() && *slot.value.name == name) {
        m_lastName = slot.value.name;
        return m_lastId = slot.value.id;
    }
    auto it = m_ids.find(name);
    uint32_t id;
    if (it != m_ids.end()) {
        id = it->second;
    } else {
        // The number is the index into both m_names and m_counts, so the two must grow together.
        id = static_cast<uint32_t>(m_names.size());
        m_names.emplace_back(name);
        // The key must view the stored string, not the caller's, which may be gone after the call.
        m_ids.emplace(m_names.back(), id);
        m_counts.emplace_back();
    }
    m_lastName = &m_names[id];  // a deque keeps its elements in place
    slot = {name.data(), {id, m_lastName}};
    return m_lastId = id;
}

uint32_t CallLog::threadIndex(std::thread::id thread) {
    // Tries the thread of the last written state first; the search below runs only when the thread
    // has changed or is new.
    if (m_lastThread < m_threads.size() && m_threads[m_lastThread] == thread) return m_lastThread;
    for (size_t i = 0; i < m_threads.size(); ++i)
        if (m_threads[i] == thread) return static_cast<uint32_t>(i);
    m_threads.push_back(thread);
    return static_cast<uint32_t>(m_threads.size() - 1);
}

void CallLog::put32(uint32_t v) {
    // Low half first: 0x00012345 is written as 0x2345, then 0x0001.
    m_stream.push_back(static_cast<uint16_t>(v));
    m_stream.push_back(static_cast<uint16_t>(v >> 16));
}

void CallLog::record(std::string_view name) {
    const int locks = t_locksHeld;
    const std::thread::id thread = std::this_thread::get_id();
    // Copied under the lock and called after it, so an observer can use this log itself without
    // meeting a held lock.
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard<ShortLock> g(m_lock);
        const uint32_t id = idOf(name);
        const uint32_t threadNum = threadIndex(thread);
        // True for the first call, after clear(), and on any change of thread or lock count.
        if (!m_stateWritten || locks != m_lastLocks || threadNum != m_lastThread) {
            m_stream.push_back(kStateMark);
            put32(static_cast<uint32_t>(locks));
            put32(threadNum);
            m_stateWritten = true;
            m_lastLocks = locks;
            m_lastThread = threadNum;
        }
        // Number 65533 still fits in one word; 65534 would look like the kWideName mark, so it is
        // written as 0xFFFE, 0xFFFE, 0x0000.
        if (id < kWideName) {
            m_stream.push_back(static_cast<uint16_t>(id));
        } else {
            m_stream.push_back(kWideName);
            put32(id);
        }
        ++m_counts[id].all;
        if (locks == 0) ++m_counts[id].unlocked;
        if (m_observer) observer = m_observer;
    }
    if (observer) observer(std::string(name));
}

void CallLog::setObserver(std::function<void(const std::string&)> observer) {
    std::lock_guard<ShortLock> g(m_lock);
    m_observer = std::move(observer);
}

std::vector<PlatformCallRecord> CallLog::calls() const {
    std::lock_guard<ShortLock> g(m_lock);
    std::vector<PlatformCallRecord> out;
    int locks = 0;
    std::thread::id thread;
    auto next32 = [&](auto& it) {
        // Two statements, because the order of two reads within one expression would not be fixed.
        const uint32_t low = *it++;
        const uint32_t high = *it++;
        return low | (high << 16);
    };
    for (auto it = m_stream.begin(); it != m_stream.end();) {
        const uint16_t word = *it++;
        // The words after a mark are consumed here, so a half that happens to equal 0xFFFF is
        // never taken for a mark.
        if (word == kStateMark) {
            locks = static_cast<int>(next32(it));
            thread = m_threads[next32(it)];
            continue;
        }
        const uint32_t id = word == kWideName ? next32(it) : word;
        out.push_back(PlatformCallRecord{m_names[id], locks, thread});
    }
    return out;
}

size_t CallLog::count(const std::string& name) const {
    std::lock_guard<ShortLock> g(m_lock);
    auto it = m_ids.find(std::string_view(name));
    return it == m_ids.end() ? 0 : m_counts[it->second].all;
}

size_t CallLog::countUnlocked(const std::string& name) const {
    std::lock_guard<ShortLock> g(m_lock);
    auto it = m_ids.find(std::string_view(name));
    return it == m_ids.end() ? 0 : m_counts[it->second].unlocked;
}

size_t CallLog::countStartingWith(const std::string& prefix) const {
    std::lock_guard<ShortLock> g(m_lock);
    size_t n = 0;
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i].rfind(prefix, 0) == 0) n += m_counts[i].all;
    return n;
}

void CallLog::clear() {
    std::lock_guard<ShortLock> g(m_lock);
    // Swapping gives the memory back. Names, numbers and threads stay, so the cached name pointers
    // remain valid.
    std::deque<uint16_t>().swap(m_stream);
    for (Counts& c : m_counts) c = Counts{};
    // Replay starts without a state, so the next call has to write one again.
    m_stateWritten = false;
}

int CallLog::locksHeld() { return t_locksHeld; }
void CallLog::lockEntered() { ++t_locksHeld; }
void CallLog::lockLeft() {
    // A leave without a matching enter keeps the count at 0.
    if (t_locksHeld > 0) --t_locksHeld;
}

}  // namespace sim
