// Conversions between the handheld's packed date word (with an optional hour-and-minute
// pair) and the desktop's OLE date value and Unix time value.
//
// Date word (desktop layout): day in bits 15-11, month in bits 10-7, year - 1904 in bits
// 6-0; 0xFFFF means no date. Time pair: hour then minute; 0xFF, 0xFF with no date.
// The handheld's range is 1904-01-01 to 2031-12-31 23:59:59.
#pragma once
#include <cstdint>

#include "framework/error/ResultCodes.h"
#include "platform/win/wintypes.h"

class COleDateTime;

constexpr WORD kHandheldNoDate = 0xFFFF;
constexpr double kHandheldFirstOleDate = 1462.0;             // 1904-01-01 00:00:00
constexpr double kHandheldLastOleDate = 48213.999988426;     // 2031-12-31 23:59:59
constexpr int64_t kHandheldLastTime = 1956527999;            // 2031-12-31 23:59:59 UTC; also no date
constexpr int64_t kHandheldFirstTime = 21600;                // 1970-01-01 06:00:00 UTC

struct HandheldTime {
    BYTE hour;
    BYTE minute;
};

LONG OleDateToHandheldDateTime(WORD* date, HandheldTime* time, double oleDate);
LONG OleDateToHandheldDate(WORD* date, double oleDate);
LONG HandheldDateTimeToOleDate(WORD date, HandheldTime time, COleDateTime* out);
LONG HandheldDateToOleDate(WORD date, COleDateTime* out, BOOL endOfDay);
LONG TimeToHandheldDateTime(WORD* date, HandheldTime* time, int64_t unixTime);
LONG TimeToHandheldDate(WORD* date, int64_t unixTime);
// 0, or kdResultDateTo1970 when a year before 1970 was moved to 1970.
LONG HandheldDateTimeToTime(WORD date, HandheldTime time, int64_t* out);
LONG HandheldDateToTime(WORD date, int64_t* out, BOOL endOfDay);
