/*
 * Checks dates at three levels: the day count a COleDateTime stores, the calendar parts and text
 * derived from it, and CTime's seconds since 1970 as seen through a time zone. Table rows go
 * through a constructor or the parser and are compared by ExpectParts, which labels a failure with
 * its row. Tests that depend on local time use the MfcClock fixture, which puts TZ and the
 * simulated world back afterwards. They choose a zone before building or reading a time, since the
 * conversion depends on it in both directions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "platform/mfc/COleDateTime.h"
#include "platform/mfc/CTime.h"
#include "platform/sim/World.h"

namespace {

// Fields are in the argument order of the six-part COleDateTime constructor, so a brace list reads
// like a call. Nothing is range-checked here, which lets the same type carry impossible dates.
struct Moment {
    int y, mo, d, h, mi, s;
};

// Uses EXPECT rather than ASSERT so that one wrong date reports each differing part, and the
// status, in a single run.
void ExpectParts(const COleDateTime& dt, const Moment& m, const std::string& what) {
    EXPECT_EQ(dt.GetStatus(), COleDateTime::valid) << what;
    EXPECT_EQ(dt.GetYear(), m.y) << what;
    EXPECT_EQ(dt.GetMonth(), m.mo) << what;
    EXPECT_EQ(dt.GetDay(), m.d) << what;
    EXPECT_EQ(dt.GetHour(), m.h) << what;
    EXPECT_EQ(dt.GetMinute(), m.mi) << what;
    EXPECT_EQ(dt.GetSecond(), m.s) << what;
}

// Takes each row both ways, from parts to value and from value to parts. Day 0 is 1899-12-30.
// Before it the whole number counts days backwards while the fraction still runs forwards from
// midnight, so 23:59:59 on the first supported day is -657434 minus 86399/86400, not plus.
TEST(MfcOleDateTime, ValuesAndPartsAcrossTheRange) {
    struct Case {
        Moment m;
        double value;
        // Weekdays run from 1 for Sunday to 7 for Saturday, and the day of the year starts at 1:
        // 1899-12-30 is a Saturday, day 364 of 365.
        int dayOfWeek, dayOfYear;
    } cases[] = {
        {{100, 1, 1, 0, 0, 0}, -657434.0, 6, 1},
        {{100, 1, 1, 23, 59, 59}, -657434.0 - 86399.0 / 86400, 6, 1},
        {{1899, 12, 29, 6, 0, 0}, -1.25, 6, 363},  // before the epoch the fraction is the time of day
        {{1899, 12, 30, 0, 0, 0}, 0.0, 7, 364},
        {{1899, 12, 30, 6, 0, 0}, 0.25, 7, 364},
        {{1900, 1, 1, 0, 0, 0}, 2.0, 2, 1},
        {{1900, 3, 1, 0, 0, 0}, 61.0, 5, 60},  // 1900 is no leap year
        {{1904, 1, 1, 0, 0, 0}, 1462.0, 6, 1},
        {{1970, 1, 1, 0, 0, 0}, 25569.0, 5, 1},
        {{2000, 2, 29, 12, 0, 0}, 36585.5, 3, 60},
        {{2031, 12, 31, 23, 59, 59}, 48213.0 + 86399.0 / 86400, 4, 365},
        {{4501, 1, 1, 0, 0, 0}, 949998.0, 7, 1},
        {{9999, 12, 31, 23, 59, 59}, 2958465.0 + 86399.0 / 86400, 6, 365},
    };
    for (const auto& c : cases) {
        std::string what = std::to_string(c.m.y) + "-" + std::to_string(c.m.mo) + "-" + std::to_string(c.m.d);
        COleDateTime built(c.m.y, c.m.mo, c.m.d, c.m.h, c.m.mi, c.m.s);
        // Allows a few units in the last place, because a fraction such as 86399/86400 has no
        // exact binary form.
        EXPECT_DOUBLE_EQ(built.m_dt, c.value) << what;
        COleDateTime fromValue(c.value);
        ExpectParts(fromValue, c.m, what);
        EXPECT_EQ(fromValue.GetDayOfWeek(), c.dayOfWeek) << what;
        EXPECT_EQ(fromValue.GetDayOfYear(), c.dayOfYear) << what;
        SYSTEMTIME st{};
        ASSERT_TRUE(fromValue.GetAsSystemTime(st));
        // Going through SYSTEMTIME must give the very same double as building from parts, since ==
        // on dates compares the stored value without tolerance.
        EXPECT_EQ(COleDateTime(st), built) << what;
    }
}

// A fraction of a day seldom hits a whole second exactly, so the parts have to round instead of
// truncate. In the last row .999988426 of a day is about 86399.00001 seconds, which must read
// 23:59:59 and not tip into the next day.
TEST(MfcOleDateTime, PartsRoundToTheNearestSecond) {
    struct Case {
        double value;
        Moment m;
    } cases[] = {
        {1.0 + 0.6 / 86400, {1899, 12, 31, 0, 0, 1}},
        {1.0 + 0.4 / 86400, {1899, 12, 31, 0, 0, 0}},
        {0.9999999, {1899, 12, 31, 0, 0, 0}},     // 23:59:59.99 rounds into the next day
        {-1.9999999, {1899, 12, 30, 0, 0, 0}},    // the same before the epoch
        {-0.25, {1899, 12, 30, 6, 0, 0}},         // the day of -0.x is the epoch day
        {48213.999988426, {2031, 12, 31, 23, 59, 59}},
    };
    for (const auto& c : cases) ExpectParts(COleDateTime(c.value), c.m, std::to_string(c.value));
}

// Separates two kinds of failure. Bad parts are refused and mark the object invalid, while an
// out-of-range double keeps the status valid and fails only when it is read. The accepted years
// are 100 to 9999, so the rows include 99 and 10000.
TEST(MfcOleDateTime, InvalidPartsAndValues) {
    Moment bad[] = {
        {2001, 2, 29, 0, 0, 0}, {99, 12, 31, 0, 0, 0}, {10000, 1, 1, 0, 0, 0}, {2000, 13, 1, 0, 0, 0},
        {2000, 0, 1, 0, 0, 0},  {2000, 1, 0, 0, 0, 0},  {2000, 4, 31, 0, 0, 0},  {2000, 1, 1, 24, 0, 0},
        {2000, 1, 1, 0, 60, 0}, {2000, 1, 1, 0, 0, 60}, {2000, 1, 1, -1, 0, 0},
    };
    for (const auto& m : bad) {
        // Starting at 5.5 rather than 0 makes an overwritten value visible after the refused call.
        COleDateTime dt(5.5);
        EXPECT_EQ(dt.SetDateTime(m.y, m.mo, m.d, m.h, m.mi, m.s), 1);
        EXPECT_EQ(dt.GetStatus(), COleDateTime::invalid);
        EXPECT_EQ(dt.m_dt, 5.5);  // the value is left as it was
        EXPECT_EQ(dt.GetYear(), -1);
        EXPECT_EQ(dt.GetSecond(), -1);
        EXPECT_STREQ(dt.Format("%Y"), "Invalid DateTime");
    }
    // The first two values lie exactly one day outside the range at either end. NaN compares false
    // with everything, so a range check written as two "outside" comparisons would let it through.
    for (double v : {2958466.0, -657435.0, 1e300, std::numeric_limits<double>::quiet_NaN()}) {
        COleDateTime dt(v);
        EXPECT_EQ(dt.GetStatus(), COleDateTime::valid);  // a value is taken as it comes
        EXPECT_EQ(dt.GetYear(), -1) << v;
        EXPECT_STREQ(dt.Format("%Y"), "Invalid DateTime");
    }
    // Null formats as an empty string where invalid gives a text, yet the part getters return -1
    // for both.
    COleDateTime nullDate;
    nullDate.SetStatus(COleDateTime::null);
    EXPECT_STREQ(nullDate.Format("%Y"), "");
    EXPECT_EQ(nullDate.GetDay(), -1);
}

// Stored values do not run in time order before day 0: -1.75 is later than -1.25. Comparison and
// arithmetic therefore have to work on a continuous time scale and convert back afterwards.
TEST(MfcOleDateTime, ArithmeticAndOrderAcrossTheEpoch) {
    COleDateTime early(-1.25);  // 1899-12-29 06:00
    COleDateTime later(-1.75);  // 1899-12-29 18:00
    EXPECT_TRUE(later > early);
    EXPECT_TRUE(early < later);
    EXPECT_TRUE(early <= early);
    EXPECT_FALSE(early < early);
    // Adding the raw numbers would store -0.25, and half a day in the next check would give -0.75,
    // which is 18:00 on the 30th instead of the 29th.
    EXPECT_DOUBLE_EQ((early + COleDateTimeSpan(1.0)).m_dt, 0.25);
    EXPECT_DOUBLE_EQ((early + COleDateTimeSpan(0.5)).m_dt, -1.75);
    EXPECT_DOUBLE_EQ((COleDateTime(0.25) - COleDateTimeSpan(0.5)).m_dt, -1.75);
    // From 06:00 on the 29th to 06:00 on the 30th is one day, although the stored values are 1.5
    // apart.
    EXPECT_DOUBLE_EQ((COleDateTime(0.25) - early).m_span, 1.0);
    EXPECT_DOUBLE_EQ((COleDateTime(1.5) - COleDateTimeSpan(3, 0, 0, 0)).m_dt, -2.5);  // 1899-12-28 12:00

    COleDateTime leap(2000, 2, 28, 0, 0, 0);
    ExpectParts(leap + COleDateTimeSpan(1, 0, 0, 0), {2000, 2, 29, 0, 0, 0}, "leap day");
    ExpectParts(COleDateTime(2000, 12, 31, 23, 59, 59) + COleDateTimeSpan(0, 0, 0, 1), {2001, 1, 1, 0, 0, 0}, "new year");
    COleDateTime last(9999, 12, 31, 0, 0, 0);
    // One day past the last supported date turns the result invalid instead of leaving an
    // unreadable value marked valid.
    EXPECT_EQ((last + COleDateTimeSpan(1.0)).GetStatus(), COleDateTime::invalid);
    COleDateTime d = leap;
    // Hours in a span may exceed 23: 36 hours after midnight on the 28th is noon on the 29th.
    d += COleDateTimeSpan(0, 36, 0, 0);
    ExpectParts(d, {2000, 2, 29, 12, 0, 0}, "+=");
    d -= COleDateTimeSpan(2.0);
    ExpectParts(d, {2000, 2, 27, 12, 0, 0}, "-=");

    // Status propagation: null wins over invalid.
    COleDateTime nullDate, badDate;
    nullDate.SetStatus(COleDateTime::null);
    badDate.SetStatus(COleDateTime::invalid);
    COleDateTimeSpan badSpan;
    badSpan.SetStatus(COleDateTimeSpan::invalid);
    EXPECT_EQ((nullDate + COleDateTimeSpan(1.0)).GetStatus(), COleDateTime::null);
    EXPECT_EQ((nullDate + badSpan).GetStatus(), COleDateTime::null);
    EXPECT_EQ((badDate + COleDateTimeSpan(1.0)).GetStatus(), COleDateTime::invalid);
    EXPECT_EQ((leap + badSpan).GetStatus(), COleDateTime::invalid);
    EXPECT_EQ((leap - nullDate).GetStatus(), COleDateTimeSpan::null);
    // With an invalid operand < is false in both directions, so a false result does not imply that
    // the other order holds.
    EXPECT_FALSE(badDate < leap);
    EXPECT_FALSE(leap < badDate);

    // Equality is value and status.
    COleDateTime same(leap.m_dt);
    EXPECT_TRUE(same == leap);
    same.SetStatus(COleDateTime::invalid);
    EXPECT_FALSE(same == leap);
}

// The four parts add up to 86400 + 7200 + 180 + 4 = 93784 seconds, the number the totals, the
// product and the quotient are checked against. Negating a span gives each part the minus sign
// instead of borrowing from the days.
TEST(MfcOleDateTime, SpanParts) {
    COleDateTimeSpan span(1, 2, 3, 4);
    EXPECT_EQ(span.GetDays(), 1);
    EXPECT_EQ(span.GetHours(), 2);
    EXPECT_EQ(span.GetMinutes(), 3);
    EXPECT_EQ(span.GetSeconds(), 4);
    EXPECT_DOUBLE_EQ(span.GetTotalSeconds(), 93784.0);
    EXPECT_DOUBLE_EQ(span.GetTotalMinutes(), 93784.0 / 60);
    EXPECT_STREQ(span.Format("%D days %H:%M:%S %%"), "1 days 02:03:04 %");
    COleDateTimeSpan negative = -span;
    EXPECT_EQ(negative.GetDays(), -1);
    EXPECT_EQ(negative.GetHours(), -2);
    EXPECT_EQ(negative.GetSeconds(), -4);
    EXPECT_DOUBLE_EQ((span * 2).GetTotalSeconds(), 187568.0);
    EXPECT_DOUBLE_EQ((span / 4).GetTotalSeconds(), 23446.0);
    EXPECT_TRUE(span > negative);

    // Differences of dates give whole days and seconds, despite the floating point.
    COleDateTimeSpan twoWeeks = COleDateTime(2004, 3, 15, 0, 0, 0) - COleDateTime(2004, 3, 1, 0, 0, 0);
    // GetDays drops the fraction, so a difference that came out a hair below 14 would read as 13.
    EXPECT_EQ(twoWeeks.GetDays(), 14);
    EXPECT_DOUBLE_EQ(twoWeeks.GetTotalDays(), 14.0);
    // One second short of a day is 86399 seconds, which must split into 0 days, 23 hours and 59
    // seconds without rounding up.
    COleDateTimeSpan almostDay = COleDateTime(2004, 3, 15, 10, 0, 0) - COleDateTime(2004, 3, 14, 10, 0, 1);
    EXPECT_EQ(almostDay.GetDays(), 0);
    EXPECT_EQ(almostDay.GetHours(), 23);
    EXPECT_EQ(almostDay.GetSeconds(), 59);
}

// The # flag strips leading zeros from numbers, selects the long form of %c and %x, and leaves
// names alone. An unknown code such as %Q and a lone % at the end are copied through as written.
TEST(MfcOleDateTime, FormatCodes) {
    COleDateTime dt(2004, 3, 7, 13, 5, 9);  // a Sunday
    struct Case {
        const char* format;
        const char* want;
    } cases[] = {
        {"%a %A %b %B", "Sun Sunday Mar March"},
        {"%d/%m/%y %H:%M:%S", "07/03/04 13:05:09"},
        {"%I %p %j %w", "01 PM 067 0"},
        {"%U %W", "10 09"},
        {"%c", "03/07/04 13:05:09"},
        {"%x|%X", "03/07/04|13:05:09"},
        {"%#c", "Sunday, March 7, 2004, 13:05:09"},
        {"%#x", "Sunday, March 7, 2004"},
        {"%#d %#m %#j %#I %#M %#S %#y %#Y %#H", "7 3 67 1 5 9 4 2004 13"},
        {"%#a %#B %#p", "Sun March PM"},
        {"%m/%d/%Y %H:%M:%S", "03/07/2004 13:05:09"},
        {"%j%Y%H%M%S", "0672004130509"},
        {"100%% %Q %", "100% %Q %"},
    };
    for (const auto& c : cases) EXPECT_STREQ(dt.Format(c.format), c.want) << c.format;

    // A three-digit year is written without padding, and hour 0 shows as 12 AM.
    EXPECT_STREQ(COleDateTime(100, 1, 1, 0, 0, 0).Format("%Y-%m-%d %y %I %p"), "100-01-01 00 12 AM");
    EXPECT_STREQ(COleDateTime(9999, 12, 31, 12, 0, 0).Format("%Y %U %W %I %p"), "9999 52 52 12 PM");
    EXPECT_STREQ(COleDateTime(4501, 1, 1, 0, 0, 0).Format("%j%Y%H%M%S"), "0014501000000");
    // January 3 comes before the year's first Sunday and first Monday, so both week numbers are 0.
    EXPECT_STREQ(COleDateTime(2004, 1, 3, 0, 0, 0).Format("%U %W"), "00 00");
}

// Two-digit years land in different centuries: 99 becomes 1999 and 29 becomes 2029. A time with no
// date falls on day 0, and VAR_TIMEVALUEONLY moves a full date and time there as well.
TEST(MfcOleDateTime, ParseDateTime) {
    struct Case {
        const char* text;
        DWORD flags;
        Moment m;
    } good[] = {
        {"1/1/1970 12:30:00", 0, {1970, 1, 1, 12, 30, 0}},
        {"03/15/2004 10:30:05", 0, {2004, 3, 15, 10, 30, 5}},
        {"  12/31/1999 11:59:59 PM ", 0, {1999, 12, 31, 23, 59, 59}},
        {"12/31/99", 0, {1999, 12, 31, 0, 0, 0}},
        {"1/2/29 12:00 am", 0, {2029, 1, 2, 0, 0, 0}},
        {"2004-03-15 10:30", 0, {2004, 3, 15, 10, 30, 0}},
        {"10:30", 0, {1899, 12, 30, 10, 30, 0}},
        {"March 14, 1995", 0, {1995, 3, 14, 0, 0, 0}},
        {"Tuesday, March 14, 1995 12:41:29", 0, {1995, 3, 14, 12, 41, 29}},
        {"14 Sep 2001", 0, {2001, 9, 14, 0, 0, 0}},
        {"1/1/1970 12:30:00", VAR_DATEVALUEONLY, {1970, 1, 1, 0, 0, 0}},
        {"1/1/1970 12:30:00", VAR_TIMEVALUEONLY, {1899, 12, 30, 12, 30, 0}},
    };
    for (const auto& c : good) {
        COleDateTime dt;
        EXPECT_TRUE(dt.ParseDateTime(c.text, c.flags)) << c.text;
        ExpectParts(dt, c.m, c.text);
    }
    // The whole text has to be understood: trailing words, a second PM, PM after hour 13 and a
    // date without a year are each refused, not partly used.
    const char* bad[] = {"", "hello", "2/30/2004", "13/1/2004", "1/1/1970 25:00:00", "1/1", "12:00 PM PM",
                         "1/1/1970 12:30:00 junk", "1/1/1970 13:00 PM", "1/1/99999", "12:", "1/1/1970 @"};
    for (const char* text : bad) {
        COleDateTime dt(5.0);
        EXPECT_FALSE(dt.ParseDateTime(text)) << text;
        EXPECT_EQ(dt.GetStatus(), COleDateTime::invalid) << text;
        // Unlike a refused SetDateTime, which keeps the old value, a failed parse resets it to 0.
        EXPECT_EQ(dt.m_dt, 0.0);
    }
    COleDateTime none(5.0);
    EXPECT_FALSE(none.ParseDateTime(nullptr));

    // What Format writes, ParseDateTime reads back, across the years.
    for (double v : {-657434.5, -1.25, 0.0, 25569.75, 38053.5, 2958465.25}) {
        COleDateTime dt(v), back;
        ASSERT_TRUE(back.ParseDateTime(dt.Format("%m/%d/%Y %H:%M:%S"))) << v;
        EXPECT_EQ(back, dt) << v;
    }
}

// Tests that need local time fix the time zone and the world's clock.
class MfcClock : public ::testing::Test {
protected:
    // Copies TZ into a string, because a later setenv may invalidate the pointer that getenv
    // returned.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        hadTz_ = tz != nullptr;
        if (tz) oldTz_ = tz;
        sim::world().reset();
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library caches the zone rules, so restoring the variable alone could leave the
        // next test in this test's zone.
        tzset();
        sim::world().reset();
    }
    // Zones are POSIX strings, whose offset is what must be added to local time to get UTC; places
    // east of Greenwich therefore have a negative number.
    static void UseZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    // Kept apart from the text because an empty TZ and an unset TZ mean different things.
    bool hadTz_ = false;
    std::string oldTz_;
};

// Seconds since 1970-01-01 UTC.
constexpr int64_t k20040315_1030Utc = 1079346600;

TEST_F(MfcClock, CurrentTimeComesFromTheWorldsClockInLocalTime) {
    UseZone("XST-3");  // three hours east of UTC, no daylight saving
    sim::world().clock.set(k20040315_1030Utc);
    ExpectParts(COleDateTime::GetCurrentTime(), {2004, 3, 15, 13, 30, 0}, "now");
    CTime now = CTime::GetCurrentTime();
    EXPECT_EQ(now.GetTime(), k20040315_1030Utc);
    EXPECT_EQ(now.GetHour(), 13);
    EXPECT_STREQ(now.Format("Deleted_%Y%m%d_%H%M%S."), "Deleted_20040315_133000.");
    EXPECT_STREQ(now.FormatGmt("%H:%M %Z"), "10:30 UTC");
    // A time_t is taken as UTC seconds and shown in local time, whereas a double is taken as a day
    // count with no zone.
    ExpectParts(COleDateTime(static_cast<std::time_t>(k20040315_1030Utc)), {2004, 3, 15, 13, 30, 0}, "time_t");
}

TEST_F(MfcClock, CTimeFromLocalPartsAndFileTimes) {
    UseZone("UTC0");
    CTime t(2004, 3, 15, 10, 30, 0);
    EXPECT_EQ(t.GetTime(), k20040315_1030Utc);
    EXPECT_EQ(t.GetDayOfWeek(), 2);  // Monday
    // Hour 34 on the 14th carries over to 10:00 on the 15th. COleDateTime refuses such parts.
    EXPECT_EQ(CTime(2004, 3, 14, 34, 30, 0), t);  // out-of-range parts are normalised
    UseZone("XST-3");
    // Local 13:30 three hours east of UTC is the same instant as 10:30 in UTC.
    EXPECT_EQ(CTime(2004, 3, 15, 13, 30, 0).GetTime(), k20040315_1030Utc);

    // 100-ns ticks since 1601-01-01 UTC.
    uint64_t ticks = (static_cast<uint64_t>(k20040315_1030Utc) + 11644473600ULL) * 10000000ULL + 1234567;
    FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    EXPECT_EQ(CTime(ft).GetTime(), k20040315_1030Utc);
    ExpectParts(COleDateTime(ft), {2004, 3, 15, 13, 30, 0}, "FILETIME");

    CTimeSpan span = CTime(2004, 3, 16, 14, 31, 1) - CTime(2004, 3, 15, 13, 30, 0);
    EXPECT_EQ(span.GetDays(), 1);
    EXPECT_EQ(span.GetHours(), 1);
    EXPECT_EQ(span.GetMinutes(), 1);
    EXPECT_EQ(span.GetSeconds(), 1);
    EXPECT_EQ(span.GetTotalHours(), 25);
    EXPECT_STREQ(span.Format("%D:%H:%M:%S"), "1:01:01:01");
    EXPECT_EQ((t + CTimeSpan(1, 0, 0, 0)).GetDay(), 16);
    SYSTEMTIME st{};
    ASSERT_TRUE(t.GetAsSystemTime(st));
    // A CTime keeps only the instant: t was built as 10:30 under UTC0 and reads 13 in the zone now
    // in force.
    EXPECT_EQ(st.wHour, 13);
    EXPECT_EQ(CTime(st), t);
}

// Builds whole seconds only, so a FILETIME made here loses nothing when CTime cuts off the
// fraction. The 64-bit count is split into low and high halves.
FILETIME FileTimeOf(int64_t utc) {
    const uint64_t ticks = (static_cast<uint64_t>(utc) + 11644473600ULL) * 10000000ULL;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// What the C run time makes of a UTC time's local time, letting it decide DST.
int64_t ThroughLocalTime(int64_t utc) {
    std::time_t t = static_cast<std::time_t>(utc);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return -1;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

// Scans three days on either side of each change in steps of 433 seconds. As that does not divide
// an hour, the samples drift through the minutes and fall at varying distances from the switch.
// The two zones without daylight saving use their listed time merely as the centre of the window.
TEST_F(MfcClock, CTimeFromFileTimesAgreesWithTheRunTimeAcrossDaylightSavingChanges) {
    struct Case {
        const char* zone;
        std::vector<int64_t> changes;  // UTC times of the zone's 2024 changes
    };
    const Case cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", {1711846800, 1729990800}},
        {"EST5EDT,M3.2.0,M11.1.0", {1710054000, 1730613600}},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", {1712415600, 1728142200}},  // half-hour change
        {"<+0545>-5:45", {1710054000}},                                       // none, odd offset
        {"UTC0", {1710054000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        UseZone(c.zone);
        for (int64_t change : c.changes)
            for (int64_t t = change - 3 * 86400; t <= change + 3 * 86400; t += 7 * 60 + 13) {
                const int64_t expected = ThroughLocalTime(t);
                // ASSERT ends the test at the first mismatch; a wrong offset would otherwise
                // repeat for hundreds of samples.
                ASSERT_EQ(CTime(FileTimeOf(t)).GetTime(), expected) << t;
            }
        // Far from the changes too, and in a later year.
        for (int64_t t = 1577836800; t < 1893456000; t += 86400 * 37 + 3607)
            ASSERT_EQ(CTime(FileTimeOf(t)).GetTime(), ThroughLocalTime(t)) << t;
    }
}

TEST_F(MfcClock, CTimeFromFileTimesFollowsAChangeOfTimeZone) {
    // 2024-10-27 00:30 and 01:30 UTC are both 02:30 in Central Europe, which reads back as
    // one of them; in UTC they stay apart.
    const int64_t first = 1729989000, second = first + 3600;
    UseZone("UTC0");
    EXPECT_EQ(CTime(FileTimeOf(first)).GetTime(), first);
    EXPECT_EQ(CTime(FileTimeOf(second)).GetTime(), second);
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // no tzset: the next conversion sees it
    // An offset kept from the UTC conversions above would leave these two an hour apart.
    const int64_t a = CTime(FileTimeOf(first)).GetTime();
    const int64_t b = CTime(FileTimeOf(second)).GetTime();
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a == first || a == second) << a;
    // A day later 01:30 occurs once, so the time converts back to itself.
    EXPECT_EQ(CTime(FileTimeOf(first + 86400)).GetTime(), first + 86400);
    EXPECT_EQ(CTime(FileTimeOf(first)).GetHour(), 2);
    UseZone("XST-3");
    EXPECT_EQ(CTime(FileTimeOf(first)).GetTime(), first);
    EXPECT_EQ(CTime(FileTimeOf(first)).GetHour(), 3);
}

}  // namespace
