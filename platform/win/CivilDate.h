// The one civil-date module: dates of the proleptic Gregorian calendar as days since
// 1970-01-01 and back, leap years and month lengths. Every layer's calendar arithmetic
// (OLE dates, CTime, VARIANT dates, handheld dates, the simulated clock) goes through it.
#pragma once
#include <cstdint>

namespace civil {

struct Date {
    int64_t year;
    int month;  // 1..12
    int day;    // 1..31
};

constexpr bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// 0 for a month outside 1..12.
constexpr int DaysInMonth(int64_t year, int month) {
    constexpr int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kLength[month - 1];
}

// Days since 1970-01-01 (negative before it).
constexpr int64_t DaysFromDate(int64_t year, int month, int day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr Date DateFromDays(int64_t days) {
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return Date{yoe + era * 400 + (month <= 2), month, day};
}

// 0 = Sunday (1970-01-01 was a Thursday).
constexpr int WeekdayFromDays(int64_t days) { return static_cast<int>((days % 7 + 11) % 7); }

// Day 0 of an OLE DATE (1899-12-30) and of a FILETIME (1601-01-01).
constexpr int64_t kOleDateEpoch = DaysFromDate(1899, 12, 30);
constexpr int64_t kFileTimeEpoch = DaysFromDate(1601, 1, 1);

}  // namespace civil
