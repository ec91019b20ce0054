// CTime: seconds since 1970-01-01 00:00:00 UTC (64-bit), shown in local time;
// CTimeSpan: a number of seconds.
#pragma once
#include <cstdint>
#include <ctime>

#include "platform/mfc/CString.h"
#include "platform/win/systime.h"
#include "platform/win/wintypes.h"

class CTimeSpan {
public:
    CTimeSpan() = default;
    CTimeSpan(int64_t seconds) : m_timeSpan(seconds) {}
    CTimeSpan(LONG days, int hours, int minutes, int seconds)
        : m_timeSpan(((static_cast<int64_t>(days) * 24 + hours) * 60 + minutes) * 60 + seconds) {}

    int64_t GetDays() const { return m_timeSpan / 86400; }
    int64_t GetTotalHours() const { return m_timeSpan / 3600; }
    LONG GetHours() const { return static_cast<LONG>(GetTotalHours() - GetDays() * 24); }
    int64_t GetTotalMinutes() const { return m_timeSpan / 60; }
    LONG GetMinutes() const { return static_cast<LONG>(GetTotalMinutes() - GetTotalHours() * 60); }
    int64_t GetTotalSeconds() const { return m_timeSpan; }
    LONG GetSeconds() const { return static_cast<LONG>(m_timeSpan - GetTotalMinutes() * 60); }
    int64_t GetTimeSpan() const { return m_timeSpan; }

    CTimeSpan operator+(CTimeSpan o) const { return m_timeSpan + o.m_timeSpan; }
    CTimeSpan operator-(CTimeSpan o) const { return m_timeSpan - o.m_timeSpan; }
    CTimeSpan& operator+=(CTimeSpan o) { m_timeSpan += o.m_timeSpan; return *this; }
    CTimeSpan& operator-=(CTimeSpan o) { m_timeSpan -= o.m_timeSpan; return *this; }
    bool operator==(CTimeSpan o) const { return m_timeSpan == o.m_timeSpan; }
    bool operator!=(CTimeSpan o) const { return m_timeSpan != o.m_timeSpan; }
    bool operator<(CTimeSpan o) const { return m_timeSpan < o.m_timeSpan; }
    bool operator>(CTimeSpan o) const { return m_timeSpan > o.m_timeSpan; }
    bool operator<=(CTimeSpan o) const { return m_timeSpan <= o.m_timeSpan; }
    bool operator>=(CTimeSpan o) const { return m_timeSpan >= o.m_timeSpan; }

    // %D days, %H hours, %M minutes, %S seconds, %% a percent sign.
    CString Format(LPCSTR format) const;

private:
    int64_t m_timeSpan = 0;
};

class CTime {
public:
    // Now, from the platform's clock.
    static CTime GetCurrentTime();

    CTime() = default;
    CTime(int64_t time) : m_time(time) {}
    // A local date and time; dst 1 or 0 says whether daylight saving time is in effect,
    // -1 lets the system decide. Out-of-range parts are normalised as mktime does;
    // a time that cannot be represented gives -1.
    CTime(int year, int month, int day, int hour, int minute, int second, int dst = -1);
    CTime(const SYSTEMTIME& st, int dst = -1);
    // A FILETIME (UTC), through its local time.
    CTime(const FILETIME& ft, int dst = -1);

    int64_t GetTime() const { return m_time; }
    // Broken-down local / UTC time; null when the time cannot be represented.
    std::tm* GetLocalTm(std::tm* out) const;
    std::tm* GetGmtTm(std::tm* out) const;
    bool GetAsSystemTime(SYSTEMTIME& st) const;

    // Local parts; -1 when the time cannot be represented.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;  // 1 = Sunday

    // strftime-style text (see DateFormat.h) in local time / in UTC.
    CString Format(LPCSTR format) const;
    CString FormatGmt(LPCSTR format) const;

    CTimeSpan operator-(CTime o) const { return m_time - o.m_time; }
    CTime operator+(CTimeSpan s) const { return m_time + s.GetTimeSpan(); }
    CTime operator-(CTimeSpan s) const { return m_time - s.GetTimeSpan(); }
    CTime& operator+=(CTimeSpan s) { m_time += s.GetTimeSpan(); return *this; }
    CTime& operator-=(CTimeSpan s) { m_time -= s.GetTimeSpan(); return *this; }
    bool operator==(CTime o) const { return m_time == o.m_time; }
    bool operator!=(CTime o) const { return m_time != o.m_time; }
    bool operator<(CTime o) const { return m_time < o.m_time; }
    bool operator>(CTime o) const { return m_time > o.m_time; }
    bool operator<=(CTime o) const { return m_time <= o.m_time; }
    bool operator>=(CTime o) const { return m_time >= o.m_time; }

private:
    int64_t m_time = 0;
};
