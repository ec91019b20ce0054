/*
 * Checks that the Windows-style and Platform time functions take their time from the simulated
 * world's clock. That clock stands still until a test sets it, advances it or makes it step at
 * each reading. The fixture resets the world and fixes the time zone, so the local times expected
 * here do not depend on the machine. The text form of UTC times is checked in both directions as
 * well.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/sim/World.h"
#include "platform/win/systime.h"

namespace {

class SimClock : public ::testing::Test {
protected:
    void SetUp() override {
        sim::world().reset();
        // Central European time with its summer rule, given in full so no zone files are read.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        // Makes the C library take up the new TZ value.
        tzset();
    }
    static int64_t At(int y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
        // Counts from 1970-01-01 and goes negative before it: 1969-12-31 23:00:00 gives -86400 +
        // 82800 = -3600.
        return sim::DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
    }
};

TEST_F(SimClock, SystemAndLocalTimeComeFromTheWorld) {
    struct Case {
        int64_t utc;
        // The fields run year, month, day of week (Sunday is 0), day, then the time. The cases
        // cover winter (+1 hour) and summer (+2), a local time already in the next year, a time
        // before 1970 and one beyond the 32-bit range.
        SYSTEMTIME system, local;
    } cases[] = {
        // The default: Monday 2004-03-15 10:30 UTC, winter time locally.
        {sim::Clock::kDefaultTime, {2004, 3, 1, 15, 10, 30, 0, 0}, {2004, 3, 1, 15, 11, 30, 0, 0}},
        {At(2004, 7, 1, 12, 0, 0), {2004, 7, 4, 1, 12, 0, 0, 0}, {2004, 7, 4, 1, 14, 0, 0, 0}},
        {At(1999, 12, 31, 23, 59, 59), {1999, 12, 5, 31, 23, 59, 59, 0}, {2000, 1, 6, 1, 0, 59, 59, 0}},
        {At(1969, 12, 31, 23, 0, 0), {1969, 12, 3, 31, 23, 0, 0, 0}, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {At(2040, 2, 29, 6, 7, 8), {2040, 2, 3, 29, 6, 7, 8, 0}, {2040, 2, 3, 29, 7, 7, 8, 0}},
    };
    auto same = [](const SYSTEMTIME& a, const SYSTEMTIME& b) {
        return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek && a.wDay == b.wDay &&
               a.wHour == b.wHour && a.wMinute == b.wMinute && a.wSecond == b.wSecond;
    };
    for (const auto& c : cases) {
        // The first case leaves the clock alone, so it also shows that a reset brings back the
        // default time.
        if (c.utc != sim::Clock::kDefaultTime) sim::world().clock.set(c.utc);
        SYSTEMTIME st{}, lt{};
        GetSystemTime(&st);
        GetLocalTime(&lt);
        EXPECT_TRUE(same(st, c.system)) << sim::FormatUtc(c.utc) << " system " << st.wYear << "-" << st.wMonth << "-"
                                        << st.wDay << " " << st.wHour << " dow " << st.wDayOfWeek;
        EXPECT_TRUE(same(lt, c.local)) << sim::FormatUtc(c.utc) << " local " << lt.wYear << "-" << lt.wMonth << "-"
                                       << lt.wDay << " " << lt.wHour << " dow " << lt.wDayOfWeek;
        EXPECT_EQ(PlatformTimeNow(), c.utc);

        std::tm tm{};
        ASSERT_TRUE(PlatformLocalTime(c.utc, &tm));
        // With -1 the conversion has to work out for itself whether summer time applies.
        tm.tm_isdst = -1;
        EXPECT_EQ(PlatformMakeTime(&tm), c.utc) << "making a time inverts the local time";
    }
}

TEST_F(SimClock, StandsStillUnlessToldToMove) {
    auto& clock = sim::world().clock;
    DWORD t0 = GetTickCount();
    EXPECT_EQ(PlatformTimeNow(), PlatformTimeNow());
    clock.advance(90);
    // 90 seconds are 90000 ticks. The unsigned difference stays right even if the counter wraps in
    // between.
    EXPECT_EQ(GetTickCount() - t0, 90000u);
    clock.setAutoAdvance(5);
    int64_t a = PlatformTimeNow();
    // A reading returns the time first and moves the clock afterwards: the two readings give a and
    // a + 5, and leave the clock at a + 10.
    EXPECT_EQ(PlatformTimeNow(), a + 5) << "each reading moves the clock on";
    EXPECT_EQ(clock.peek(), a + 10);
    EXPECT_EQ(clock.peek(), a + 10) << "peeking does not";
}

TEST_F(SimClock, UtcText) {
    int64_t t = 0;
    EXPECT_TRUE(sim::ParseUtc("2004-02-29T01:02:03Z", t));
    EXPECT_EQ(t, At(2004, 2, 29, 1, 2, 3));
    EXPECT_EQ(sim::FormatUtc(t), "2004-02-29T01:02:03Z");
    // The wrong texts are a 29 February outside a leap year, month 13, a missing T and Z, a
    // trailing character, hour 24 and nothing at all.
    for (const char* bad : {"2003-02-29T00:00:00Z", "2004-13-01T00:00:00Z", "2004-01-01 00:00:00", "2004-01-01T00:00:00Zx",
                            "2004-01-01T24:00:00Z", ""})
        EXPECT_FALSE(sim::ParseUtc(bad, t)) << bad;
}

}  // namespace
