// Calendar arithmetic and strftime-style formatting shared by COleDateTime and CTime.
// Independent of the C locale: names are English, %c/%x/%X use the US short forms.
#pragma once
#include <cstdint>
#include <string>

namespace mfcdate {

struct Parts {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    int dayOfWeek = 0;  // 0 = Sunday
    int dayOfYear = 0;  // 1..366
};

// The date of days since 1970-01-01 (civil::DateFromDays): fills year, month, day,
// dayOfWeek, dayOfYear.
void CivilFromDays(int64_t days, Parts& out);

// Formats with %a %A %b %B %c %d %H %I %j %m %M %p %S %U %w %W %x %X %y %Y %Z %% and
// the '#' flag (%#c and %#x long forms; leading zeros dropped from numbers). An unknown
// code is copied as it stands.
std::string Format(const char* format, const Parts& parts, const char* zoneName);

// A time span's text: %D the days, %H %M %S the hours, minutes and seconds of the day in two
// digits (a negative part with its sign), %% a percent sign; other codes as they stand.
std::string FormatSpan(const char* format, int64_t days, int64_t hours, int64_t minutes, int64_t seconds);

}  // namespace mfcdate
