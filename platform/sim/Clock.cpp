/*
 * Converts between seconds since 1970 and calendar text, and runs the simulated clock on atomics.
 * Reading through now() also moves the clock by the automatic step, while peek() does not. set()
 * moves the machine's start time along with the clock, and load() goes through it, so ticks begin
 * afresh with a loaded time.
 */
#include "platform/sim/Clock.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/sim/JsonField.h"

namespace sim {

CivilTime CivilFromSeconds(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need a correction: -1 gives day 0 and
    // rest -1, which becomes day -1 and 86399, or 23:59:59 of the day before.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    CivilTime t{};
    t.hour = static_cast<unsigned>(rest / 3600);
    t.minute = static_cast<unsigned>(rest / 60 % 60);
    t.second = static_cast<unsigned>(rest % 60);
    t.weekday = static_cast<unsigned>(civil::WeekdayFromDays(days));
    const civil::Date date = civil::DateFromDays(days);
    t.day = static_cast<unsigned>(date.day);
    t.month = static_cast<unsigned>(date.month);
    t.year = date.year;
    return t;
}

std::string FormatUtc(int64_t seconds) {
    CivilTime t = CivilFromSeconds(seconds);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(t.year), t.month,
                  t.day, t.hour, t.minute, t.second);
    return buf;
}

bool ParseUtc(const std::string& text, int64_t& seconds) {
    int y, mo, d, h, mi, s;
    char z = 0;
    int used = 0;
    // Six numbers and the closing letter make 7; %n is not counted. Its length must match the
    // whole text, which rejects anything after the Z.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &y, &mo, &d, &h, &mi, &s, &z, &used) != 7 ||
        z != 'Z' || static_cast<size_t>(used) != text.size())
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0)
        return false;
    int64_t days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    if (CivilFromSeconds(days * 86400).day != static_cast<unsigned>(d)) return false;  // 31 February
    seconds = days * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

// Returns the time before the step: at 100 with a step of 5 it gives 100, and the next reading
// 105. The single atomic addition keeps concurrent readings from losing a step.
int64_t Clock::now() { return m_now.fetch_add(m_step.load()); }

void Clock::set(int64_t seconds) {
    m_now = seconds;
    // A tick count taken right after this is 3,600,000.
    m_boot = seconds - 3600;
}

// Reads through now(), so asking for ticks also advances the clock. The cut to 32 bits wraps about
// every 49.7 days.
uint32_t Clock::tickCount() { return static_cast<uint32_t>(static_cast<uint64_t>(now() - m_boot.load()) * 1000u); }

void Clock::reset() {
    set(kDefaultTime);
    m_step = 0;
}

void Clock::load(const std::filesystem::path&, const Json& world) {
    JsonField doc(world, "world.json");
    if (!doc.has("clock")) return;
    JsonField c = doc.at("clock");
    c.object({"utc", "autoAdvance"});
    if (c.has("utc")) {
        JsonField v = c.at("utc");
        int64_t t = 0;
        // A number is taken as seconds and range-checked as it is read; a text is parsed first and
        // checked against the same limits below.
        if (v.json().is_number()) {
            t = v.integer(kEarliestTime, kLatestTime);
        } else if (!v.json().is_string() || !ParseUtc(v.text(), t)) {
            v.fail("expected a time such as \"2004-03-15T10:30:00Z\"");
        } else if (t < kEarliestTime || t > kLatestTime) {
            v.fail("out of range: the clock runs from " + FormatUtc(kEarliestTime) + " to " + FormatUtc(kLatestTime));
        }
        set(t);
    }
    if (c.has("autoAdvance")) m_step = c.at("autoAdvance").integer(0, kMaxAutoAdvance);
}

void Clock::save(const std::filesystem::path&, Json& world) const {
    Json c = Json::object();
    // now() would move the clock just by saving it.
    c["utc"] = FormatUtc(peek());
    c["autoAdvance"] = m_step.load();
    world["clock"] = c;
}

}  // namespace sim
