/*
 * Converts dates between the handheld's packed word, OLE date values and Unix times, keeping no
 * state between calls. Values outside the handheld's range are clamped and impossible day or month
 * fields repaired, so the conversions answer with a usable value instead of refusing. The
 * date-only functions go through their date-and-time counterparts. Toward Unix time, a result
 * other than 0 tells the caller that the year was moved.
 */
#include "handheld/dates/HandheldDates.h"

#include <cmath>
#include <ctime>

#include "platform/mfc/COleDateTime.h"
#include "platform/win/CivilDate.h"
#include "platform/win/systime.h"

namespace {
// For 2024-03-15 this gives 0x7800 | 0x0180 | 0x78 = 0x79F8. The year must already lie in 1904 to
// 2031, since the mask would wrap 2032 round to 1904.
WORD Pack(int year, int month, int day) {
    return static_cast<WORD>(((day & 0x1F) << 11) | ((month & 0x0F) << 7) | ((year - 1904) & 0x7F));
}

int LastDay(int year, int month) { return civil::DaysInMonth(year, month); }

// Year, month and day of a date word, month and day repaired.
void Unpack(WORD date, int& year, int& month, int& day) {
    year = (date & 0x7F) + 1904;
    month = (date >> 7) & 0x0F;
    day = (date >> 11) & 0x1F;
    // The month is repaired before the day, because the last day depends on it: month 0 or 13 to
    // 15 becomes December, and 31 February 2023 becomes the 28th.
    if (month == 0 || month > 12) month = 12;
    const int last = LastDay(year, month);
    if (day == 0 || day > last) day = last;
}
}  // namespace

LONG OleDateToHandheldDateTime(WORD* date, HandheldTime* time, double oleDate) {
    // NaN needs its own test, as it compares false with both limits.
    if (std::isnan(oleDate) || oleDate < kHandheldFirstOleDate) oleDate = kHandheldFirstOleDate;
    if (oleDate > kHandheldLastOleDate) oleDate = kHandheldLastOleDate;
    const COleDateTime value(oleDate);
    // Seconds are dropped: the parts are taken from the whole minute.
    const double minutes = std::floor(oleDate * 1440.0 + 1e-7);
    // The added 1e-7 of a minute keeps a whole minute held slightly too low in floating point from
    // being floored to the one before.
    const COleDateTime minute(minutes / 1440.0);
    const COleDateTime& parts = minute.GetStatus() == COleDateTime::valid ? minute : value;
    *date = Pack(parts.GetYear(), parts.GetMonth(), parts.GetDay());
    if (time) {
        time->hour = static_cast<BYTE>(parts.GetHour());
        time->minute = static_cast<BYTE>(parts.GetMinute());
    }
    return 0;
}

LONG OleDateToHandheldDate(WORD* date, double oleDate) { return OleDateToHandheldDateTime(date, nullptr, oleDate); }

LONG HandheldDateTimeToOleDate(WORD date, HandheldTime time, COleDateTime* out) {
    // Tested before unpacking, which would repair 0xFFFF into 31 December 2031.
    if (date == kHandheldNoDate) {
        *out = COleDateTime(0.0);
        return 0;
    }
    int year, month, day;
    Unpack(date, year, month, day);
    *out = COleDateTime(year, month, day, time.hour, time.minute, 0);
    return 0;
}

LONG HandheldDateToOleDate(WORD date, COleDateTime* out, BOOL endOfDay) {
    if (date == kHandheldNoDate) {
        *out = COleDateTime(0.0);
        return 0;
    }
    HandheldTime time{static_cast<BYTE>(endOfDay ? 23 : 0), static_cast<BYTE>(endOfDay ? 59 : 0)};
    return HandheldDateTimeToOleDate(date, time, out);
}

LONG TimeToHandheldDateTime(WORD* date, HandheldTime* time, int64_t unixTime) {
    if (unixTime < kHandheldFirstTime) unixTime = kHandheldFirstTime;
    // The last second itself counts as no date, matching the value HandheldDateTimeToTime writes
    // for one.
    if (unixTime >= kHandheldLastTime) {
        *date = kHandheldNoDate;
        if (time) *time = HandheldTime{0xFF, 0xFF};
        return 0;
    }
    std::tm local{};
    if (!PlatformLocalTime(unixTime, &local)) {
        *date = kHandheldNoDate;
        if (time) *time = HandheldTime{0xFF, 0xFF};
        return 0;
    }
    // Without this, Pack would wrap the year 2032 to 1904.
    if (local.tm_year + 1900 > 2031) {
        // East of UTC the last seconds of the range fall into 2032 locally.
        *date = Pack(2031, 12, 31);
        if (time) *time = HandheldTime{23, 59};
        return 0;
    }
    *date = Pack(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    if (time) {
        time->hour = static_cast<BYTE>(local.tm_hour);
        time->minute = static_cast<BYTE>(local.tm_min);
    }
    return 0;
}

LONG TimeToHandheldDate(WORD* date, int64_t unixTime) { return TimeToHandheldDateTime(date, nullptr, unixTime); }

LONG HandheldDateTimeToTime(WORD date, HandheldTime time, int64_t* out) {
    if (date == kHandheldNoDate) {
        *out = kHandheldLastTime;
        return 0;
    }
    LONG result = 0;
    int year, month, day;
    Unpack(date, year, month, day);
    // Month and day are kept where possible: 29 February 1968 becomes 28 February 1970.
    if (year < 1970) {
        year = 1970;
        result = kdResultDateTo1970;
        const int last = LastDay(year, month);
        if (day > last) day = last;
    }
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = time.hour;
    local.tm_min = time.minute;
    local.tm_sec = 0;
    // A negative value leaves it to the conversion whether daylight saving applies.
    local.tm_isdst = -1;
    int64_t value = PlatformMakeTime(&local);
    // East of UTC the first hours of 1970 lie before time zero: midnight at UTC+1 is -3600. The
    // same hour of 1 January 1971 is used instead, here 31532400.
    if (value < 0 && year == 1970 && month == 1 && day == 1) {
        std::tm later{};
        later.tm_year = 71;
        later.tm_mon = 0;
        later.tm_mday = 1;
        later.tm_hour = time.hour;
        later.tm_min = time.minute;
        later.tm_isdst = -1;
        value = PlatformMakeTime(&later);
    }
    *out = value;
    return result;
}

LONG HandheldDateToTime(WORD date, int64_t* out, BOOL endOfDay) {
    if (date == kHandheldNoDate) {
        *out = kHandheldLastTime;
        return 0;
    }
    HandheldTime time{static_cast<BYTE>(endOfDay ? 23 : 0), static_cast<BYTE>(endOfDay ? 59 : 0)};
    return HandheldDateTimeToTime(date, time, out);
}
