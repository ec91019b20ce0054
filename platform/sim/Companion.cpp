/*
 * Keeps the monitor calls in packed form together with the state they add up to. record() applies
 * a call to the state, appends it to the shared lists and then informs the observer with copies.
 * calls() rebuilds the calls by walking those lists from the start. One mutex guards all of it,
 * and it is not recursive, so methods holding it must not call others that lock.
 */
#include "platform/sim/Companion.h"

#include <algorithm>

#include "platform/sim/JsonField.h"

#include <nlohmann/json.hpp>

namespace sim {

namespace {

// A missing argument reads as 0.
int Int(const MonitorCall& c, size_t i) {
    return i < c.numbers.size() ? static_cast<int>(c.numbers[i]) : 0;
}

// A name not listed here leaves the state as it is, though record() still stores the call.
void Apply(MonitorState& s, const MonitorCall& c) {
    if (c.name == "SyncStart") {
        // A start wipes what earlier calls left, including a log file set before it.
        s = MonitorState{};
        s.running = true;
        s.startFlags = c.numbers.empty() ? 0 : c.numbers[0];
    } else if (c.name == "SyncStop") {
        // Steps, position and item stay readable after the stop.
        s.running = false;
        s.stopFlags = c.numbers.empty() ? 0 : c.numbers[0];
    } else if (c.name == "SetSteps") {
        s.steps = Int(c, 0);
        s.stepsDone = 0;
    } else if (c.name == "StepDone") {
        ++s.stepsDone;
        // Each step has its own progress, so the position starts again while the range stays until
        // it is set anew.
        s.position = 0;
    } else if (c.name == "SetProgressRange") {
        s.range = Int(c, 0);
        s.position = 0;
    } else if (c.name == "SetProgress") {
        s.position = Int(c, 0);
    } else if (c.name == "SetMonitor") {
        s.item = c.texts.empty() ? std::string() : c.texts[0];
        s.reading = Int(c, 0) != 0;
    } else if (c.name == "SetLogFile") {
        // The path is the second text; a call with fewer texts clears it.
        s.logFile = c.texts.size() > 1 ? c.texts[1] : std::string();
    }
}

}  // namespace

void Companion::record(MonitorCall call) {
    Observer observer;
    MonitorState state;
    {
        std::lock_guard<std::mutex> g(m_lock);
        Apply(m_state, call);
        auto name = std::find(m_names.begin(), m_names.end(), call.name);
        // A new name goes at the end and none is removed, so the numbers in stored calls stay
        // right.
        if (name == m_names.end()) name = m_names.insert(name, call.name);
        // No offset is stored: a call's arguments begin where those of all earlier calls end, so
        // the three lists must be appended to in the same order under one lock.
        m_calls.push_back(Packed{static_cast<uint32_t>(name - m_names.begin()),
                                 static_cast<uint32_t>(call.numbers.size()), static_cast<uint32_t>(call.texts.size())});
        m_numbers.insert(m_numbers.end(), call.numbers.begin(), call.numbers.end());
        m_texts.insert(m_texts.end(), call.texts.begin(), call.texts.end());
        if (m_observer) {
            observer = m_observer;
            // A copy shows the observer the state just after this call, even if another thread
            // records before it runs.
            state = m_state;
        }
    }
    // Called without the lock, so the observer may ask for state() or calls() without a deadlock.
    if (observer) observer(call, state);
}

// number and text are the running positions in the shared lists, moved past this call's arguments
// on return. After a call with 2 numbers, the next one starts at index 2.
MonitorCall Companion::unpack(const Packed& call, size_t& number, size_t& text) const {
    MonitorCall out;
    out.name = m_names[call.name];
    out.numbers.assign(m_numbers.begin() + static_cast<long>(number),
                       m_numbers.begin() + static_cast<long>(number + call.numbers));
    out.texts.assign(m_texts.begin() + static_cast<long>(text), m_texts.begin() + static_cast<long>(text + call.texts));
    number += call.numbers;
    text += call.texts;
    return out;
}

// The caller must hold m_lock. Swapping with empty lists also releases their memory.
void Companion::forgetCalls() {
    std::deque<Packed>().swap(m_calls);
    std::deque<int64_t>().swap(m_numbers);
    std::deque<std::string>().swap(m_texts);
}

std::vector<MonitorCall> Companion::calls() const {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<MonitorCall> out;
    out.reserve(m_calls.size());
    size_t number = 0, text = 0;
    for (const Packed& c : m_calls) out.push_back(unpack(c, number, text));
    return out;
}

std::vector<MonitorCall> Companion::calls(const std::string& name) const {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<MonitorCall> out;
    size_t number = 0, text = 0;
    for (const Packed& c : m_calls) {
        if (m_names[c.name] == name) {
            out.push_back(unpack(c, number, text));
        } else {
            // Skipped calls must move the positions too, or later matches would get another call's
            // arguments.
            number += c.numbers;
            text += c.texts;
        }
    }
    return out;
}

MonitorState Companion::state() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_state;
}

void Companion::clearCalls() {
    std::lock_guard<std::mutex> g(m_lock);
    forgetCalls();
    m_state = MonitorState{};
}

void Companion::setObserver(Observer observer) {
    std::lock_guard<std::mutex> g(m_lock);
    m_observer = std::move(observer);
}

bool Companion::toldUnsupported() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_toldUnsupported;
}

void Companion::setToldUnsupported(bool told) {
    std::lock_guard<std::mutex> g(m_lock);
    m_toldUnsupported = told;
}

// Reading and setting under one lock means that of several threads asking at once, only one can be
// answered false.
bool Companion::takeToldUnsupported() {
    std::lock_guard<std::mutex> g(m_lock);
    bool told = m_toldUnsupported;
    m_toldUnsupported = true;
    return told;
}

void Companion::reset() {
    std::lock_guard<std::mutex> g(m_lock);
    // clearCalls() would lock the mutex a second time.
    forgetCalls();
    m_state = MonitorState{};
    m_toldUnsupported = false;
    m_observer = nullptr;
}

void Companion::load(const std::filesystem::path&, const Json& world) {
    JsonField doc(world, "world.json");
    if (!doc.has("companion")) return;
    JsonField c = doc.at("companion");
    c.object({"toldUnsupported"});
    setToldUnsupported(c.boolean("toldUnsupported", false));
}

void Companion::save(const std::filesystem::path&, Json& world) const {
    world["companion"] = Json{{"toldUnsupported", toldUnsupported()}};
}

}  // namespace sim
