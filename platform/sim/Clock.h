// The world's clock: a fixed UTC time point that tests and the harness set; it moves only
// when told to (set, advance, or an automatic step after each reading).
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/sim/Json.h"
#include "platform/win/CivilDate.h"

namespace sim {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    return civil::DaysFromDate(y, static_cast<int>(m), static_cast<int>(d));
}

struct CivilTime {
    int64_t year;
    unsigned month, day, hour, minute, second, weekday;  // weekday 0 = Sunday
};
// The UTC calendar time of seconds since 1970-01-01 00:00:00 UTC.
CivilTime CivilFromSeconds(int64_t seconds);

// "2004-03-15T10:30:00Z" and back; false when the text is not of that form.
std::string FormatUtc(int64_t seconds);
bool ParseUtc(const std::string& text, int64_t& seconds);

class Clock {
public:
    // 2004-03-15 10:30:00 UTC.
    static constexpr int64_t kDefaultTime = DaysFromCivil(2004, 3, 15) * 86400 + 10 * 3600 + 30 * 60;

    // What a world file may set: 1970-01-01T00:00:00Z to 2037-12-31T23:59:59Z (the
    // platform's times are 32-bit from 1970), and at most an hour a reading.
    static constexpr int64_t kEarliestTime = 0;
    static constexpr int64_t kLatestTime = DaysFromCivil(2038, 1, 1) * 86400 - 1;
    static constexpr int64_t kMaxAutoAdvance = 3600;

    // Seconds since 1970-01-01 UTC; then moves on by the automatic step, if any.
    int64_t now();
    // The current time without moving the clock.
    int64_t peek() const { return m_now.load(); }
    void set(int64_t seconds);
    void advance(int64_t seconds) { m_now += seconds; }
    // Seconds added after each reading of now() (0: the clock stands still).
    void setAutoAdvance(int64_t secondsPerReading) { m_step = secondsPerReading; }
    int64_t autoAdvance() const { return m_step.load(); }
    // Milliseconds since the simulated machine started (an hour before the clock was set).
    uint32_t tickCount();

    void reset();
    void load(const std::filesystem::path& dir, const Json& world);
    void save(const std::filesystem::path& dir, Json& world) const;

private:
    std::atomic<int64_t> m_now{kDefaultTime};
    std::atomic<int64_t> m_step{0};
    std::atomic<int64_t> m_boot{kDefaultTime - 3600};
};

}  // namespace sim
