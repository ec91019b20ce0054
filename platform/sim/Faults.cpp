/*
 * Counts platform calls by operation name and decides which of them fail. Every planned failure
 * passes through add into one list; load builds such entries from JSON and save writes them back
 * without the counts. check works under the lock in a fixed order: the countdown to the process
 * end, the operation's counter, the sticky prefixes that have fired, then the plan in the order it
 * was added. An entry's nth is compared with the calls counted since the last reset, not since it
 * was added.
 */
#include "platform/sim/Faults.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/sim/JsonField.h"

namespace sim {

void Faults::fail(const std::string& op, int nth, int32_t code) { add(Fault{op, nth, code, false, {}}); }

void Faults::failFrom(const std::string& op, int nth, int32_t code) { add(Fault{op, nth, code, true, {}}); }

void Faults::failSticky(const std::string& op, int nth, int32_t code, const std::string& prefix) {
    add(Fault{op, nth, code, false, prefix});
}

void Faults::add(Fault f) {
    std::lock_guard<ShortLock> g(m_lock);
    m_faults.push_back(std::move(f));
}

// nth is matched by equality against a total that starts at 1, so 0 or a number already passed
// ends nothing.
void Faults::endAt(long nth, std::function<void()> atEnd) {
    std::lock_guard<ShortLock> g(m_lock);
    m_endAt = nth;
    m_atEnd = std::move(atEnd);
}

int32_t Faults::check(std::string_view op) {
    std::unique_lock<ShortLock> g(m_lock);
    if (++m_total == m_endAt) {
        // The callback runs without the lock, so it can call methods such as save that take it.
        std::function<void()> atEnd = std::move(m_atEnd);
        g.unlock();
        if (atEnd) atEnd();
        _exit(kEndedExitCode);
    }
    // Calls come in runs of one operation: the last one's counter is tried first.
    if (!m_lastCount || m_lastCount->first != op) {
        // A matching address is not enough, since the same buffer may now hold another name; the
        // counter's own key is compared too.
        auto& slot = m_byText.at(op);
        if (slot.text == op.data() && slot.value->first == op) {
            m_lastCount = slot.value;
        } else {
            auto counted = m_calls.find(op);
            if (counted == m_calls.end()) counted = m_calls.emplace(std::string(op), 0).first;
            // Map elements keep their address when the table grows, which this pointer and the
            // slots rely on.
            m_lastCount = &*counted;
            slot = {op.data(), m_lastCount};
        }
    }
    const int n = ++m_lastCount->second;
    // Sticky prefixes come before the plan, but the call has already been counted.
    for (const auto& [prefix, code] : m_sticky)
        if (op.compare(0, prefix.size(), prefix) == 0) return code;
    for (const auto& f : m_faults) {
        // With nth 3, call 3 alone fails; with repeat, calls 3, 4, 5 and so on.
        if (f.op != op || n < f.nth || (!f.repeat && n != f.nth)) continue;
        if (!f.stickyPrefix.empty()) m_sticky.emplace_back(f.stickyPrefix, f.code);
        return f.code;
    }
    return 0;
}

int Faults::calls(const std::string& op) const {
    std::lock_guard<ShortLock> g(m_lock);
    auto it = m_calls.find(op);
    return it == m_calls.end() ? 0 : it->second;
}

long Faults::totalCalls() const {
    std::lock_guard<ShortLock> g(m_lock);
    return m_total;
}

std::vector<Fault> Faults::faults() const {
    std::lock_guard<ShortLock> g(m_lock);
    return m_faults;
}

void Faults::reset() {
    std::lock_guard<ShortLock> g(m_lock);
    m_faults.clear();
    m_calls.clear();
    // This pointer and the slots point into m_calls, so they must go when it is cleared.
    m_lastCount = nullptr;
    m_byText.clear();
    m_sticky.clear();
    m_total = 0;
    m_endAt = 0;
    m_atEnd = nullptr;
}

// Entries are added to those already present; nothing is cleared first.
void Faults::load(const std::filesystem::path&, const Json& world) {
    JsonField doc(world, "world.json");
    if (!doc.has("faults")) return;
    JsonField list = doc.at("faults");
    const size_t n = list.array(10000);
    for (size_t i = 0; i < n; ++i) {
        JsonField j = list[i];
        j.object({"op", "nth", "code", "repeat", "sticky"});
        Fault f;
        f.op = j.at("op").text();
        if (f.op.empty()) j.at("op").fail("an operation name expected");
        f.nth = static_cast<int>(j.integer("nth", 1, INT32_MAX, 1));
        JsonField c = j.at("code");
        // Codes are often written in hex ("0x80004005"); either way 32 bits.
        if (c.json().is_string()) {
            const std::string text = c.text();
            const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
            const std::string digits = hex ? text.substr(2) : text;
            const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
            // Ten decimal digits cannot overflow stoull, and the character check refuses the
            // blanks and signs it would accept.
            if (digits.empty() || digits.size() > (hex ? 8u : 10u) ||
                digits.find_first_not_of(allowed) != std::string::npos)
                c.fail("expected a code such as \"0x80004005\" or a number, not \"" + text + "\"");
            const uint64_t v = std::stoull(digits, nullptr, hex ? 16 : 10);
            if (v > 0xFFFFFFFFu) c.fail("out of range: a code has 32 bits");
            f.code = static_cast<int32_t>(static_cast<uint32_t>(v));
        } else {
            // -2147467259 and 2147500037 both give the bits of 0x80004005.
            f.code = static_cast<int32_t>(static_cast<uint32_t>(c.integer(INT32_MIN, 0xFFFFFFFFll)));
        }
        f.repeat = j.boolean("repeat", false);
        f.stickyPrefix = j.text("sticky", std::string());
        add(std::move(f));
    }
}

void Faults::save(const std::filesystem::path&, Json& world) const {
    std::lock_guard<ShortLock> g(m_lock);
    if (m_faults.empty()) return;
    Json list = Json::array();
    char hex[16];
    for (const auto& f : m_faults) {
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(f.code));
        Json j = Json{{"op", f.op}, {"nth", f.nth}, {"code", hex}};
        if (f.repeat) j["repeat"] = true;
        if (!f.stickyPrefix.empty()) j["sticky"] = f.stickyPrefix;
        list.push_back(j);
    }
    world["faults"] = list;
}

}  // namespace sim
