/*
 * Turns seconds from the world's clock into UTC or local calendar fields and back, leaving the
 * time zone rules to the C library's localtime_r and mktime.
 */
#include "platform/win/systime.h"

#include "platform/sim/World.h"

namespace {

void Fill(SYSTEMTIME* out, int64_t year, unsigned month, unsigned day, unsigned weekday, unsigned hour,
          unsigned minute, unsigned second) {
    out->wYear = static_cast<WORD>(year);
    out->wMonth = static_cast<WORD>(month);
    out->wDayOfWeek = static_cast<WORD>(weekday);
    out->wDay = static_cast<WORD>(day);
    out->wHour = static_cast<WORD>(hour);
    out->wMinute = static_cast<WORD>(minute);
    out->wSecond = static_cast<WORD>(second);
    // The clock is read in whole seconds, so there is no fraction to give.
    out->wMilliseconds = 0;
}

}  // namespace

void GetLocalTime(SYSTEMTIME* out) {
    if (!out) return;
    std::tm tm{};
    if (!PlatformLocalTime(PlatformTimeNow(), &tm)) {
        // When local time cannot be worked out, out is still filled, with UTC.
        GetSystemTime(out);
        return;
    }
    // std::tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    Fill(out, tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday),
         static_cast<unsigned>(tm.tm_wday), static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min),
         static_cast<unsigned>(tm.tm_sec));
}

void GetSystemTime(SYSTEMTIME* out) {
    if (!out) return;
    sim::CivilTime t = sim::CivilFromSeconds(PlatformTimeNow());
    Fill(out, t.year, t.month, t.day, t.weekday, t.hour, t.minute, t.second);
}

DWORD GetTickCount() { return sim::world().clock.tickCount(); }

int64_t PlatformTimeNow() { return sim::world().clock.now(); }

bool PlatformLocalTime(int64_t t, std::tm* out) {
    if (!out) return false;
    std::time_t tt = static_cast<std::time_t>(t);
    // A 32-bit time_t cannot hold a value such as 5000000000; it is refused rather than cut to
    // another time.
    if (static_cast<int64_t>(tt) != t) return false;
    return localtime_r(&tt, out) != nullptr;
}

int64_t PlatformMakeTime(std::tm* local) {
    if (!local) return -1;
    std::time_t t = std::mktime(local);
    return t == static_cast<std::time_t>(-1) ? -1 : static_cast<int64_t>(t);
}

int64_t PlatformCrtMakeTime(std::tm* local) {
    const int64_t t = PlatformMakeTime(local);
    // Two hours east of UTC, 1970-01-01 01:00 local is -3600 and so becomes -1.
    return t < 0 ? -1 : t;
}
