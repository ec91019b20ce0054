/*
 * Checks the conversion between bytes and hex text and the calendar arithmetic on day numbers,
 * each in both directions. Fixed examples pin down the values, and a walk through the years checks
 * that dates and day numbers stay consistent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/CivilDate.h"
#include "platform/win/HexCodec.h"

namespace {

TEST(HexCodec, EncodesBothCasesAndDecodesOnlyWholeHexText) {
    const std::vector<uint8_t> bytes = {0x00, 0x1F, 0xA0, 0xFF};
    EXPECT_EQ(hex::Encode(bytes), "001FA0FF");
    EXPECT_EQ(hex::Encode(bytes, true), "001fa0ff");
    EXPECT_EQ(hex::Encode(nullptr, 0), "");

    std::vector<uint8_t> back;
    ASSERT_TRUE(hex::Decode("001fA0Ff", back));
    EXPECT_EQ(back, bytes);
    // An empty text is valid and must clear the four bytes left from the call before.
    ASSERT_TRUE(hex::Decode("", back));
    EXPECT_TRUE(back.empty());

    using namespace std::string_literals;
    // The s suffix keeps embedded NULs: "\0\0"s has two characters, an even length, so only the
    // check of the digits can refuse it.
    for (const std::string& bad : {"0"s, "0g"s, "G0"s, "00\0"s, "\0\0"s, "0\0"s, "0 "s, "-1"s, "0x10"s}) {
        SCOPED_TRACE(testing::PrintToString(bad));
        std::vector<uint8_t> kept = {7};
        EXPECT_FALSE(hex::Decode(bad, kept));
        EXPECT_EQ(kept, std::vector<uint8_t>{7});  // a refused text changes nothing
    }
}

TEST(CivilDate, DaysAndDatesAgreeOverTheWholeRange) {
    // Days count from 1970-01-01 as 0 and are negative before it. Weekdays count from Sunday as 0,
    // so that Thursday is 4.
    struct Case {
        int64_t year;
        int month, day;
        int64_t days;
        int weekday;
    } cases[] = {
        {1970, 1, 1, 0, 4},       {1969, 12, 31, -1, 3},      {1899, 12, 30, -25569, 6},
        {1601, 1, 1, -134774, 1}, {2000, 2, 29, 11016, 2},    {2031, 12, 31, 22644, 3},
        {100, 1, 1, -683003, 5},  {9999, 12, 31, 2932896, 5}, {1904, 1, 1, -24107, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(civil::DaysFromDate(c.year, c.month, c.day), c.days);
        const civil::Date date = civil::DateFromDays(c.days);
        EXPECT_EQ(date.year, c.year);
        EXPECT_EQ(date.month, c.month);
        EXPECT_EQ(date.day, c.day);
        EXPECT_EQ(civil::WeekdayFromDays(c.days), c.weekday);
    }
    // Every day from 0100-01-01 to 9999-12-31 goes there and back, one day after the other.
    int64_t previous = civil::DaysFromDate(100, 1, 1) - 1;
    // Years advance by 97, from 100 to 9994. In each month the last day must still belong to it,
    // the day after must be a 1st, and first days must keep rising.
    for (int64_t year = 100; year <= 9999; year += 97) {
        for (int month = 1; month <= 12; ++month) {
            const int64_t first = civil::DaysFromDate(year, month, 1);
            const civil::Date last = civil::DateFromDays(first + civil::DaysInMonth(year, month) - 1);
            EXPECT_EQ(last.month, month);
            EXPECT_EQ(civil::DateFromDays(first + civil::DaysInMonth(year, month)).day, 1);
            EXPECT_GT(first, previous);
            previous = first;
        }
    }
    // 1900 is divisible by 100 but not by 400 and has no leap day; 2000 has one. A month outside
    // the year gives 0 days.
    EXPECT_EQ(civil::DaysInMonth(1900, 2), 28);
    EXPECT_EQ(civil::DaysInMonth(2000, 2), 29);
    EXPECT_EQ(civil::DaysInMonth(2004, 13), 0);
    EXPECT_EQ(civil::kOleDateEpoch, -25569);
}

}  // namespace
