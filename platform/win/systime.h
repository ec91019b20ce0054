// Time as the platform gives it: every "now" comes from the simulated world's clock;
// local time follows the process's TZ setting.
#pragma once
#include <cstdint>
#include <ctime>

#include "platform/win/wintypes.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

void GetLocalTime(SYSTEMTIME* out);
void GetSystemTime(SYSTEMTIME* out);
DWORD GetTickCount();

// The C run time's view: seconds since 1970-01-01 UTC from the world's clock, and the
// local broken-down time of such a value (false when it cannot be represented).
int64_t PlatformTimeNow();
bool PlatformLocalTime(int64_t t, std::tm* out);
// Inverse of PlatformLocalTime (like mktime; normalises out). Returns -1 on failure.
int64_t PlatformMakeTime(std::tm* local);
// The C run time's mktime as the conduit's runtime has it: also -1 for a local time that
// falls before 1970-01-01 00:00 UTC.
int64_t PlatformCrtMakeTime(std::tm* local);
