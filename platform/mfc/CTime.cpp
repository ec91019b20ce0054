#include "platform/mfc/CTime.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/mfc/DateFormat.h"

namespace {

mfcdate::Parts PartsOf(const std::tm& tm) {
    mfcdate::Parts p;
    p.year = tm.tm_year + 1900;
    p.month = tm.tm_mon + 1;
    p.day = tm.tm_mday;
    p.hour = tm.tm_hour;
    p.minute = tm.tm_min;
    p.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    p.dayOfWeek = tm.tm_wday;
    p.dayOfYear = tm.tm_yday + 1;
    return p;
}

bool GmtTm(int64_t t, std::tm& tm) {
    int64_t days = t / 86400, secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        days -= 1;
    }
    mfcdate::Parts p;
    mfcdate::CivilFromDays(days, p);
    tm = std::tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = static_cast<int>(secs / 3600);
    tm.tm_min = static_cast<int>(secs / 60 % 60);
    tm.tm_sec = static_cast<int>(secs % 60);
    tm.tm_wday = p.dayOfWeek;
    tm.tm_yday = p.dayOfYear - 1;
    return true;
}

// Hours of UTC time over which the local time's offset from UTC is known not to change,
// found under one TZ setting: the hour boundaries first..last (hour numbers since 1970) all
// have the same offset, and the offset changes at most once within an hour.
class SteadyOffsets {
public:
    // Whether the offset stays the same from `before` hours ahead of t's hour to `after`
    // hours past it.
    bool steadyAround(int64_t t, int before, int after) {
        checkZone();
        const int64_t hour = FloorDiv(t, 3600);
        Span* span = spanHolding(hour);
        if (!span) return false;
        return extend(*span, hour - before, hour + after);
    }

private:
    struct Span {
        int64_t first = 0;
        int64_t last = 0;
        long offset = 0;
    };
    static constexpr size_t kSpans = 8;

    static int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

    static bool OffsetAt(int64_t hour, long* offset) {
        std::tm tm;
        if (!PlatformLocalTime(hour * 3600, &tm)) return false;
        *offset = tm.tm_gmtoff;
        return true;
    }

    // A change of TZ is taken up at once (localtime_r alone would not read it again).
    void checkZone() {
        const char* tz = std::getenv("TZ");
        const bool set = tz != nullptr;
        if (m_known && set == m_tzSet && (!set || m_tz == tz)) return;
        tzset();
        m_known = true;
        m_tzSet = set;
        m_tz = set ? tz : "";
        m_count = 0;
    }

    Span* spanHolding(int64_t hour) {
        for (size_t i = 0; i < m_count; ++i)
            if (m_spans[i].first <= hour && hour <= m_spans[i].last) return &m_spans[i];
        Span s;
        if (!OffsetAt(hour, &s.offset)) return nullptr;
        s.first = s.last = hour;
        Span& slot = m_spans[m_count < kSpans ? m_count++ : m_next++ % kSpans];
        slot = s;
        return &slot;
    }

    static bool extend(Span& s, int64_t first, int64_t last) {
        long offset = 0;
        while (s.first > first) {
            if (!OffsetAt(s.first - 1, &offset) || offset != s.offset) return false;
            --s.first;
        }
        while (s.last < last) {
            if (!OffsetAt(s.last + 1, &offset) || offset != s.offset) return false;
            ++s.last;
        }
        return true;
    }

    bool m_known = false;
    bool m_tzSet = false;
    std::string m_tz;
    Span m_spans[kSpans];
    size_t m_count = 0;
    size_t m_next = 0;
};

thread_local SteadyOffsets t_offsets;

// No UTC offset differs from another by more than a day: a local time is given by one UTC
// time only when the offset holds for a day and an hour either side of it.
constexpr int kAmbiguityHours = 25;

}  // namespace

CTime CTime::GetCurrentTime() { return CTime(PlatformTimeNow()); }

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int dst) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = dst;
    m_time = PlatformMakeTime(&tm);
}

CTime::CTime(const SYSTEMTIME& st, int dst)
    : CTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, dst) {}

CTime::CTime(const FILETIME& ft, int dst) {
    uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    int64_t utc = static_cast<int64_t>(ticks / 10000000u) - 11644473600LL;
    // Letting the system decide DST, a local time that only one UTC time gives reads back
    // as that time.
    if (dst < 0 && t_offsets.steadyAround(utc, kAmbiguityHours, kAmbiguityHours + 1)) {
        m_time = utc;
        return;
    }
    std::tm tm{};
    if (!PlatformLocalTime(utc, &tm)) {
        m_time = -1;
        return;
    }
    tm.tm_isdst = dst;
    m_time = PlatformMakeTime(&tm);
}

std::tm* CTime::GetLocalTm(std::tm* out) const {
    if (!out || !PlatformLocalTime(m_time, out)) return nullptr;
    return out;
}

std::tm* CTime::GetGmtTm(std::tm* out) const {
    if (!out || !GmtTm(m_time, *out)) return nullptr;
    return out;
}

bool CTime::GetAsSystemTime(SYSTEMTIME& st) const {
    std::tm tm;
    if (!GetLocalTm(&tm)) return false;
    st.wYear = static_cast<WORD>(tm.tm_year + 1900);
    st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st.wDay = static_cast<WORD>(tm.tm_mday);
    st.wHour = static_cast<WORD>(tm.tm_hour);
    st.wMinute = static_cast<WORD>(tm.tm_min);
    st.wSecond = static_cast<WORD>(tm.tm_sec);
    st.wMilliseconds = 0;
    return true;
}

namespace {
template <class F>
int LocalPart(int64_t t, F pick) {
    std::tm tm;
    if (!PlatformLocalTime(t, &tm)) return -1;
    return pick(tm);
}
}  // namespace

int CTime::GetYear() const { return LocalPart(m_time, [](const std::tm& tm) { return tm.tm_year + 1900; }); }
int CTime::GetMonth() const { return LocalPart(m_time, [](const std::tm& tm) { return tm.tm_mon + 1; }); }
int CTime::GetDay() const { return LocalPart(m_time, [](const std::tm& tm) { return tm.tm_mday; }); }
int CTime::GetHour() const { return LocalPart(m_time, [](const std::tm& tm) { return tm.tm_hour; }); }
int CTime::GetMinute() const { return LocalPart(m_time, [](const std::tm& tm) { return tm.tm_min; }); }
int CTime::GetSecond() const { return LocalPart(m_time, [](const std::tm& tm) { return tm.tm_sec; }); }
int CTime::GetDayOfWeek() const { return LocalPart(m_time, [](const std::tm& tm) { return tm.tm_wday + 1; }); }

CString CTime::Format(LPCSTR format) const {
    std::tm tm;
    if (!PlatformLocalTime(m_time, &tm)) return CString();
    return CString(mfcdate::Format(format, PartsOf(tm), tm.tm_zone));
}

CString CTime::FormatGmt(LPCSTR format) const {
    std::tm tm;
    GmtTm(m_time, tm);
    return CString(mfcdate::Format(format, PartsOf(tm), "UTC"));
}

CString CTimeSpan::Format(LPCSTR format) const {
    return CString(mfcdate::FormatSpan(format, GetDays(), GetHours(), GetMinutes(), GetSeconds()));
}
