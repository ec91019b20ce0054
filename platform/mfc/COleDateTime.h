// COleDateTime: a date as a double of days since 1899-12-30 00:00 (the fraction is the
// time of day), with a status; COleDateTimeSpan: a difference of two dates in days.
//
// Before 1899-12-30 the value is negative and its fraction is still the time of day:
// -1.25 is 1899-12-29 06:00. Dates are exact to the second for the years 100 to 9999;
// parts are rounded to the nearest second. Nothing here goes through time_t except the
// constructor that takes one.
#pragma once
#include <ctime>

#include "platform/mfc/CString.h"
#include "platform/win/systime.h"
#include "platform/win/wintypes.h"

using DATE = double;
class CArchive;
class COleDateTimeSpan;

// Flags of ParseDateTime.
#ifndef VAR_TIMEVALUEONLY
#define VAR_TIMEVALUEONLY ((DWORD)0x00000001)
#endif
#ifndef VAR_DATEVALUEONLY
#define VAR_DATEVALUEONLY ((DWORD)0x00000002)
#endif

class COleDateTime {
public:
    enum DateTimeStatus : LONG { valid = 0, invalid = 1, null = 2 };

    // The local date and time now (from the platform's clock).
    static COleDateTime GetCurrentTime();

    COleDateTime() = default;
    COleDateTime(DATE value) : m_dt(value) {}
    COleDateTime(int year, int month, int day, int hour, int minute, int second);
    COleDateTime(const SYSTEMTIME& st);
    // The local time of a FILETIME (UTC); fractions of a second are dropped.
    COleDateTime(const FILETIME& ft);
    // The local time of seconds since 1970-01-01 UTC.
    COleDateTime(std::time_t t);

    COleDateTime& operator=(DATE value);
    COleDateTime& operator=(const SYSTEMTIME& st);
    COleDateTime& operator=(std::time_t t);
    operator DATE() const { return m_dt; }

    DateTimeStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeStatus status) { m_status = status; }

    // 0 and valid when the parts name a date and time of the years 100 to 9999;
    // otherwise 1 and invalid (the value is left as it was).
    int SetDateTime(int year, int month, int day, int hour, int minute, int second);
    int SetDate(int year, int month, int day) { return SetDateTime(year, month, day, 0, 0, 0); }
    int SetTime(int hour, int minute, int second) { return SetDateTime(1899, 12, 30, hour, minute, second); }

    // Parts of a valid date; -1 when the status is not valid or the value is out of range.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;  // 1 = Sunday .. 7 = Saturday
    int GetDayOfYear() const;  // 1 = January 1st
    bool GetAsSystemTime(SYSTEMTIME& st) const;

    bool operator==(const COleDateTime& other) const { return m_status == other.m_status && m_dt == other.m_dt; }
    bool operator!=(const COleDateTime& other) const { return !(*this == other); }
    // Order of two valid dates (false when either is not valid).
    bool operator<(const COleDateTime& other) const;
    bool operator>(const COleDateTime& other) const { return other < *this; }
    bool operator<=(const COleDateTime& other) const;
    bool operator>=(const COleDateTime& other) const { return other <= *this; }

    // A null operand gives a null result; an invalid one an invalid result.
    COleDateTime operator+(const COleDateTimeSpan& span) const;
    COleDateTime operator-(const COleDateTimeSpan& span) const;
    COleDateTime& operator+=(const COleDateTimeSpan& span) { return *this = *this + span; }
    COleDateTime& operator-=(const COleDateTimeSpan& span) { return *this = *this - span; }
    COleDateTimeSpan operator-(const COleDateTime& other) const;

    // Reads a date and/or time: numeric dates as month/day/year (or year/month/day when
    // the first number has more than two digits) with '/', '-' or '.', month names,
    // times as h:mm[:ss] with an optional AM/PM. Two-digit years 0-29 are 20xx, 30-99
    // 19xx. A time alone is on 1899-12-30; a date alone at 00:00:00. FALSE and invalid
    // when the text is not understood.
    bool ParseDateTime(LPCSTR text, DWORD flags = 0, LCID locale = 0);

    // strftime-style text (see DateFormat.h); "" for a null date and "Invalid DateTime"
    // for an invalid one.
    CString Format(LPCSTR format) const;

    DATE m_dt = 0.0;
    DateTimeStatus m_status = valid;
};

class COleDateTimeSpan {
public:
    enum DateTimeSpanStatus : LONG { valid = 0, invalid = 1, null = 2 };

    COleDateTimeSpan() = default;
    COleDateTimeSpan(double days) : m_span(days) {}
    COleDateTimeSpan(LONG days, int hours, int minutes, int seconds) { SetDateTimeSpan(days, hours, minutes, seconds); }

    void SetDateTimeSpan(LONG days, int hours, int minutes, int seconds);
    DateTimeSpanStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeSpanStatus status) { m_status = status; }

    // Totals, rounded to whole seconds.
    double GetTotalDays() const;
    double GetTotalHours() const;
    double GetTotalMinutes() const;
    double GetTotalSeconds() const;
    // Components (each carries the sign of the span): whole days, then hours 0..23 etc.
    LONG GetDays() const;
    LONG GetHours() const;
    LONG GetMinutes() const;
    LONG GetSeconds() const;

    operator double() const { return m_span; }
    bool operator==(const COleDateTimeSpan& o) const { return m_status == o.m_status && m_span == o.m_span; }
    bool operator!=(const COleDateTimeSpan& o) const { return !(*this == o); }
    bool operator<(const COleDateTimeSpan& o) const { return Valid(o) && m_span < o.m_span; }
    bool operator>(const COleDateTimeSpan& o) const { return Valid(o) && m_span > o.m_span; }
    bool operator<=(const COleDateTimeSpan& o) const { return Valid(o) && m_span <= o.m_span; }
    bool operator>=(const COleDateTimeSpan& o) const { return Valid(o) && m_span >= o.m_span; }

    COleDateTimeSpan operator+(const COleDateTimeSpan& o) const;
    COleDateTimeSpan operator-(const COleDateTimeSpan& o) const;
    COleDateTimeSpan operator-() const;
    COleDateTimeSpan operator*(int factor) const;
    COleDateTimeSpan operator/(int divisor) const;
    COleDateTimeSpan& operator+=(const COleDateTimeSpan& o) { return *this = *this + o; }
    COleDateTimeSpan& operator-=(const COleDateTimeSpan& o) { return *this = *this - o; }

    // %D total days, %H hours, %M minutes, %S seconds, %% a percent sign.
    CString Format(LPCSTR format) const;

    double m_span = 0.0;
    DateTimeSpanStatus m_status = valid;

private:
    bool Valid(const COleDateTimeSpan& o) const { return m_status == valid && o.m_status == valid; }
};

// Archive form: LONG status, then the 8-byte double.
CArchive& operator<<(CArchive& ar, const COleDateTime& date);
CArchive& operator>>(CArchive& ar, COleDateTime& date);
CArchive& operator<<(CArchive& ar, const COleDateTimeSpan& span);
CArchive& operator>>(CArchive& ar, COleDateTimeSpan& span);
