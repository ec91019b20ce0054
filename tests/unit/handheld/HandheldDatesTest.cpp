/*
 * Checks the conversions between packed handheld date words and two desktop forms, OLE dates and
 * Unix times, in both directions. Expected words come from a local packing helper, so the bit
 * layout is stated apart from the converters being tested. Out-of-range input is clamped or marked
 * as no date when packed, and impossible days and months are repaired when unpacked. The Unix
 * cases depend on the process-wide time zone, so those tests set it first and put UTC back at the
 * end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "handheld/dates/HandheldDates.h"
#include "platform/mfc/COleDateTime.h"

namespace {

// tzset makes the C library reread TZ. POSIX offsets count westward: EST5 is five hours behind
// UTC, JST-9 nine hours ahead.
void UseTimeZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
}

// The day takes the top five bits, the month four, and the years since 1904 the low seven, so 2031
// (127) is the last year that fits. Nothing is range-checked, which lets the tests build February
// 30 or month 13.
WORD Word(int year, int month, int day) { return static_cast<WORD>((day << 11) | (month << 7) | (year - 1904)); }

TEST(HandheldDates, OleDatesAreClampedAndPacked) {
    struct Case {
        const char* what;
        double ole;
        WORD date;
        BYTE hour, minute;
    } cases[] = {
        {"1899-12-30", 0.0, Word(1904, 1, 1), 0, 0},
        {"before 1904", -1000.5, Word(1904, 1, 1), 0, 0},
        {"not a number", std::nan(""), Word(1904, 1, 1), 0, 0},
        {"in 2040", COleDateTime(2040, 7, 1, 8, 0, 0).m_dt, Word(2031, 12, 31), 23, 59},
        {"seconds dropped", COleDateTime(2007, 3, 15, 10, 20, 59).m_dt, Word(2007, 3, 15), 10, 20},
        {"last second", kHandheldLastOleDate, Word(2031, 12, 31), 23, 59},
        {"first moment", kHandheldFirstOleDate, Word(1904, 1, 1), 0, 0},
    };
    for (const Case& c : cases) {
        WORD date = 0;
        // Filled with a value no case expects, so a converter that leaves the hour or minute
        // unwritten fails.
        HandheldTime time{0xAA, 0xAA};
        EXPECT_EQ(OleDateToHandheldDateTime(&date, &time, c.ole), 0);
        EXPECT_EQ(date, c.date) << c.what;
        EXPECT_EQ(time.hour, c.hour) << c.what;
        EXPECT_EQ(time.minute, c.minute) << c.what;
        WORD only = 0;
        OleDateToHandheldDate(&only, c.ole);
        EXPECT_EQ(only, c.date) << c.what;
    }
}

// A day past the month's end becomes its last day, and so does day 0; months 0 and 13 both become
// December.
TEST(HandheldDates, WordsUnpackWithRepairs) {
    struct Case {
        const char* what;
        WORD date;
        COleDateTime want;
    } cases[] = {
        {"2000-02-30", Word(2000, 2, 30), COleDateTime(2000, 2, 29, 0, 0, 0)},
        {"2001-02-30", Word(2001, 2, 30), COleDateTime(2001, 2, 28, 0, 0, 0)},
        {"April 0", Word(2007, 4, 0), COleDateTime(2007, 4, 30, 0, 0, 0)},
        {"month 13", Word(2007, 13, 5), COleDateTime(2007, 12, 5, 0, 0, 0)},
        {"month 0", Word(2007, 0, 5), COleDateTime(2007, 12, 5, 0, 0, 0)},
        {"1904-01-01", Word(1904, 1, 1), COleDateTime(1904, 1, 1, 0, 0, 0)},
        {"2031-12-31", Word(2031, 12, 31), COleDateTime(2031, 12, 31, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        COleDateTime out;
        EXPECT_EQ(HandheldDateToOleDate(c.date, &out, FALSE), 0);
        EXPECT_EQ(out, c.want) << c.what;
    }
    COleDateTime out;
    HandheldDateTimeToOleDate(Word(2007, 3, 15), HandheldTime{14, 45}, &out);
    EXPECT_EQ(out, COleDateTime(2007, 3, 15, 14, 45, 0));
    HandheldDateToOleDate(Word(2007, 3, 15), &out, TRUE);
    EXPECT_EQ(out, COleDateTime(2007, 3, 15, 23, 59, 0));  // end of day is 23:59:00
    HandheldDateToOleDate(kHandheldNoDate, &out, TRUE);
    EXPECT_EQ(out.m_dt, 0.0);
}

TEST(HandheldDates, UnixTimesAreClampedAndPackedInLocalTime) {
    UseTimeZone("UTC");
    WORD date = 0;
    HandheldTime time{};
    TimeToHandheldDateTime(&date, &time, 0);
    EXPECT_EQ(date, Word(1970, 1, 1));
    EXPECT_EQ(time.hour, 6);
    EXPECT_EQ(time.minute, 0);
    TimeToHandheldDateTime(&date, &time, 2208988800LL);  // 2040-01-01
    EXPECT_EQ(date, kHandheldNoDate);
    EXPECT_EQ(time.hour, 0xFF);
    EXPECT_EQ(time.minute, 0xFF);
    // The last time itself already packs as no date, while one minute earlier, tested below, still
    // gives a date.
    TimeToHandheldDate(&date, kHandheldLastTime);
    EXPECT_EQ(date, kHandheldNoDate);
    TimeToHandheldDate(&date, 1173954030);  // 2007-03-15 10:20:30 UTC
    EXPECT_EQ(date, Word(2007, 3, 15));

    UseTimeZone("EST5");
    // 100 seconds is first raised to 06:00 UTC and then converted to local time, five hours back,
    // which gives 01:00.
    TimeToHandheldDateTime(&date, &time, 100);
    EXPECT_EQ(date, Word(1970, 1, 1));
    EXPECT_EQ(time.hour, 1);  // 06:00 UTC in local time
    UseTimeZone("JST-9");
    TimeToHandheldDateTime(&date, &time, kHandheldLastTime - 60);
    EXPECT_EQ(date, Word(2031, 12, 31));  // past 2031 locally: the range's last day
    EXPECT_EQ(time.hour, 23);
    UseTimeZone("UTC");
}

TEST(HandheldDates, WordsUnpackToUnixTimes) {
    UseTimeZone("UTC");
    int64_t t = 0;
    EXPECT_EQ(HandheldDateTimeToTime(Word(2007, 3, 15), HandheldTime{10, 20}, &t), 0);
    EXPECT_EQ(t, 1173954000);
    EXPECT_EQ(HandheldDateToTime(Word(1904, 1, 1), &t, FALSE), static_cast<LONG>(kdResultDateTo1970));
    EXPECT_EQ(t, 0);
    // 1969 becomes 1970 and day 29 becomes 28: 31 days of January plus 27 make 58.
    EXPECT_EQ(HandheldDateToTime(Word(1969, 2, 29), &t, FALSE), static_cast<LONG>(kdResultDateTo1970));
    EXPECT_EQ(t, 58 * 86400);  // 1970-02-28
    EXPECT_EQ(HandheldDateToTime(kHandheldNoDate, &t, TRUE), 0);
    EXPECT_EQ(t, kHandheldLastTime);
    HandheldDateToTime(Word(2000, 2, 30), &t, TRUE);
    EXPECT_EQ(t, 951868740);  // 2000-02-29 23:59:00

    // East of UTC, 1970-01-01 00:00 local lies before the epoch: 1971-01-01 is taken.
    UseTimeZone("JST-9");
    EXPECT_EQ(HandheldDateToTime(Word(1970, 1, 1), &t, FALSE), 0);
    EXPECT_EQ(t, 365 * 86400 - 9 * 3600);
    UseTimeZone("UTC");
}

}  // namespace
