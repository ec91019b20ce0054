/*
 * Converts between calendar parts, text, archive data and a double that counts days from
 * 1899-12-30, and does arithmetic on that double. Parts are range-checked by SetDateTime before
 * they become a value; reading them back goes through PartsFromDate, which rounds to whole
 * seconds. Below zero the stored fraction still counts forward within its day, so the raw doubles
 * are not in time order there: ordering and arithmetic first map them with Linear, and sums return
 * through FromLinear. Text is split by Lex, interpreted by Parse and stored by SetDateTime. In
 * arithmetic on dates and spans, a null operand takes precedence over an invalid one.
 */
#include "platform/mfc/COleDateTime.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/mfc/CArchive.h"
#include "platform/mfc/DateFormat.h"
#include "platform/win/CivilDate.h"

namespace {

constexpr int64_t kEpochDays = civil::kOleDateEpoch;
// The lower bound lies a whole day below 0100-01-01, which is -657434, because times on that day
// reach down towards -657435: 18:00 is -657434.75.
constexpr double kMinDate = -657435.0;  // exclusive bounds: 0100-01-01 .. 9999-12-31 23:59:59
constexpr double kMaxDate = 2958466.0;

// The month is tested before DaysInMonth is called, so that call sees only months 1 to 12. Second
// 60 is rejected.
bool ValidParts(int y, int mo, int d, int h, int mi, int s) {
    return y >= 100 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= civil::DaysInMonth(y, mo) && h >= 0 &&
           h <= 23 && mi >= 0 && mi <= 59 && s >= 0 && s <= 59;
}

double DateFromParts(int y, int mo, int d, int h, int mi, int s) {
    int64_t days = civil::DaysFromDate(y, mo, d) - kEpochDays;
    double frac = (h * 3600 + mi * 60 + s) / 86400.0;
    // The time moves the value away from zero on both sides: 1899-12-28 18:00 is day -2 with
    // fraction 0.75, stored as -2.75.
    return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

// The parts of a date value, rounded to the nearest second.
bool PartsFromDate(double dt, mfcdate::Parts& p) {
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    if (!(dt > kMinDate && dt < kMaxDate)) return false;
    // Truncation towards zero separates day and time for either sign: -2.75 gives day -2 and 0.75
    // * 86400 = 64800 seconds, or 18:00. A floor would give day -3.
    double whole = std::trunc(dt);
    int64_t days = static_cast<int64_t>(whole);
    int64_t secs = std::llround(std::fabs(dt - whole) * 86400.0);
    // Rounding can fill up the day. For -1.999999 the seconds come to 86400, so the result is day
    // 0 at 00:00; the carry is +1 for negative days as well, since their time also runs forward.
    if (secs >= 86400) {
        secs -= 86400;
        days += 1;
    }
    mfcdate::CivilFromDays(days + kEpochDays, p);
    // The carry can push the last half second of 9999-12-31 into year 10000, which the bounds test
    // above lets through.
    if (p.year < 100 || p.year > 9999) return false;
    p.hour = static_cast<int>(secs / 3600);
    p.minute = static_cast<int>(secs / 60 % 60);
    p.second = static_cast<int>(secs % 60);
    return true;
}

// A date value as a point on a line (before 1899-12-30 the fraction counts backwards).
double Linear(double dt) { return dt >= 0 ? dt : 2 * std::trunc(dt) - dt; }

// The inverse of Linear. For -0.75 the floor is day -1 and the remainder 0.25, giving -1.25; for
// whole days the two scales agree.
double FromLinear(double x) {
    if (x >= 0) return x;
    double day = std::floor(x);
    double frac = x - day;
    return frac == 0 ? day : day - frac;
}

bool SecondsToLocalParts(int64_t t, int& y, int& mo, int& d, int& h, int& mi, int& s) {
    std::tm tm{};
    if (!PlatformLocalTime(t, &tm)) return false;
    y = tm.tm_year + 1900;
    mo = tm.tm_mon + 1;
    d = tm.tm_mday;
    h = tm.tm_hour;
    mi = tm.tm_min;
    // A leap second may be reported as 60, which ValidParts would refuse, so it is held at 59.
    s = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    return true;
}

int64_t FileTimeSeconds(const FILETIME& ft) {
    uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // FILETIME counts 100-nanosecond ticks from 1601, so the ticks are cut to whole seconds and
    // then shifted to the 1970 epoch.
    return static_cast<int64_t>(ticks / 10000000u) - 11644473600LL;
}

// ---------------------------------------------------------------------- parsing

struct Token {
    enum Kind { kNumber, kWord, kColon, kSeparator } kind;
    std::string text;
};

// Runs of digits and runs of letters each become one token, so "10:30pm" needs no space before
// "pm". Words are lowercased for the later comparisons, white space only ends a token, and any
// other character fails the whole text.
bool Lex(const char* s, std::vector<Token>& out) {
    for (const char* p = s; *p;) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (std::isdigit(c)) {
            const char* b = p;
            while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
            out.push_back({Token::kNumber, std::string(b, p)});
        } else if (std::isalpha(c)) {
            const char* b = p;
            while (std::isalpha(static_cast<unsigned char>(*p))) ++p;
            std::string w(b, p);
            for (char& ch : w) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            out.push_back({Token::kWord, w});
        } else if (c == ':') {
            out.push_back({Token::kColon, ":"});
            ++p;
        } else if (c == '/' || c == '-' || c == '.' || c == ',') {
            out.push_back({Token::kSeparator, std::string(1, *p)});
            ++p;
        } else if (std::isspace(c)) {
            ++p;
        } else {
            return false;
        }
    }
    return true;
}

int MonthFromWord(const std::string& w) {
    static const char* const kNames[] = {"january", "february", "march",     "april",   "may",      "june",
                                         "july",    "august",   "september", "october", "november", "december"};
    // Three letters are enough to tell all months apart ("jun", "jul"); longer prefixes such as
    // "sept" match as well. A word longer than the name fails, because strncmp then reaches the
    // name's terminator.
    if (w.size() < 3) return 0;
    for (int i = 0; i < 12; ++i)
        if (std::strncmp(kNames[i], w.c_str(), w.size()) == 0) return i + 1;
    return 0;
}

bool IsWeekday(const std::string& w) {
    static const char* const kNames[] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
    if (w.size() < 3) return false;
    for (const char* n : kNames)
        if (std::strncmp(n, w.c_str(), w.size()) == 0) return true;
    return false;
}

int ToInt(const std::string& digits) {
    // The length limit keeps std::stoi from throwing on huge numbers. The -1 lies outside every
    // range in ValidParts.
    if (digits.size() > 6) return -1;
    return std::stoi(digits);
}

int FullYear(const Token& t) {
    int y = ToInt(t.text);
    // The number of digits decides, not the value: "05" becomes 2005 and "30" becomes 1930, while
    // "0005" stays 5 and is later refused as a year below 100.
    if (y >= 0 && t.text.size() <= 2) y += y < 30 ? 2000 : 1900;
    return y;
}

// Walks the tokens once, taking times and month names as they appear and collecting the other
// numbers, whose roles are settled only after the loop, when it is known whether a month was
// named. Separators are skipped without comparing them, so "1/2-2020" reads like "1/2/2020". On
// failure the output parts may be partly written.
bool Parse(const char* text, DWORD flags, int& y, int& mo, int& d, int& h, int& mi, int& s) {
    std::vector<Token> tokens;
    if (!text || !Lex(text, tokens)) return false;
    std::vector<Token> numbers;
    int monthName = 0;
    bool haveTime = false;
    h = mi = s = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        // A number followed by a colon starts a time; every other number belongs to the date. Only
        // one time is accepted.
        if (t.kind == Token::kNumber && i + 1 < tokens.size() && tokens[i + 1].kind == Token::kColon) {
            if (haveTime) return false;
            haveTime = true;
            // h:mm[:ss]
            if (i + 2 >= tokens.size() || tokens[i + 2].kind != Token::kNumber) return false;
            h = ToInt(t.text);
            mi = ToInt(tokens[i + 2].text);
            // Moves to the minutes token, so the lookahead below starts just after it. Seconds are
            // taken only when both a colon and a number follow; in "10:30:" the last colon is left
            // over and fails the text in a later pass.
            i += 2;
            if (i + 2 < tokens.size() && tokens[i + 1].kind == Token::kColon && tokens[i + 2].kind == Token::kNumber) {
                s = ToInt(tokens[i + 2].text);
                i += 2;
            }
            if (i + 1 < tokens.size() && tokens[i + 1].kind == Token::kWord &&
                (tokens[i + 1].text == "am" || tokens[i + 1].text == "pm")) {
                if (h < 1 || h > 12) return false;
                bool pm = tokens[i + 1].text == "pm";
                // 12 is the exception on both sides: 12 am becomes 0 and 12 pm stays 12, while 3
                // pm becomes 15.
                if (pm && h != 12) h += 12;
                if (!pm && h == 12) h = 0;
                ++i;
            }
        } else if (t.kind == Token::kNumber) {
            numbers.push_back(t);
        } else if (t.kind == Token::kWord) {
            // A weekday name is accepted but neither stored nor checked against the date. An "am"
            // or "pm" that does not directly follow a time ends up here and fails.
            if (int m = MonthFromWord(t.text)) {
                if (monthName) return false;
                monthName = m;
            } else if (!IsWeekday(t.text)) {
                return false;
            }
        } else if (t.kind == Token::kColon) {
            return false;
        }
    }
    bool haveDate = monthName || !numbers.empty();
    if (monthName) {
        // With a named month exactly a day and a year must remain. A first number of more than two
        // digits is the year, so "March 5 2024", "5 March 2024" and "2024 March 5" all give the
        // same date.
        if (numbers.size() != 2) return false;
        mo = monthName;
        bool yearFirst = numbers[0].text.size() > 2;
        d = ToInt(numbers[yearFirst ? 1 : 0].text);
        y = FullYear(numbers[yearFirst ? 0 : 1]);
    } else if (numbers.size() == 3) {
        if (numbers[0].text.size() > 2) {
            y = FullYear(numbers[0]);
            mo = ToInt(numbers[1].text);
            d = ToInt(numbers[2].text);
        } else {
            mo = ToInt(numbers[0].text);
            d = ToInt(numbers[1].text);
            y = FullYear(numbers[2]);
        }
    } else if (!numbers.empty()) {
        // One or two numbers without a month name are ambiguous, so "3/4" is refused.
        return false;
    }
    if (!haveDate && !haveTime) return false;
    // The replacement comes before ValidParts, so under VAR_TIMEVALUEONLY a date in the text must
    // have a readable form but its ranges are not checked. The substitute is day 0, which leaves
    // just the time fraction.
    if (!haveDate || (flags & VAR_TIMEVALUEONLY)) {
        y = 1899;
        mo = 12;
        d = 30;
    }
    if (flags & VAR_DATEVALUEONLY) h = mi = s = 0;
    return ValidParts(y, mo, d, h, mi, s);
}

}  // namespace

// ---------------------------------------------------------------------- COleDateTime

COleDateTime COleDateTime::GetCurrentTime() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return COleDateTime(st);
}

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second) {
    SetDateTime(year, month, day, hour, minute, second);
}

COleDateTime::COleDateTime(const SYSTEMTIME& st) { *this = st; }

// The cast selects the time_t assignment, which converts to local time; the DATE overload would
// take the number as days.
COleDateTime::COleDateTime(const FILETIME& ft) { *this = static_cast<std::time_t>(FileTimeSeconds(ft)); }

COleDateTime::COleDateTime(std::time_t t) { *this = t; }

COleDateTime& COleDateTime::operator=(DATE value) {
    m_dt = value;
    m_status = valid;
    return *this;
}

COleDateTime& COleDateTime::operator=(const SYSTEMTIME& st) {
    SetDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    return *this;
}

COleDateTime& COleDateTime::operator=(std::time_t t) {
    int y, mo, d, h, mi, s;
    if (SecondsToLocalParts(static_cast<int64_t>(t), y, mo, d, h, mi, s))
        SetDateTime(y, mo, d, h, mi, s);
    else
        m_status = invalid;
    return *this;
}

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
    // Nothing is stored until all parts pass, so a failed call changes only the status.
    if (!ValidParts(year, month, day, hour, minute, second)) {
        m_status = invalid;
        return 1;
    }
    m_dt = DateFromParts(year, month, day, hour, minute, second);
    m_status = valid;
    return 0;
}

namespace {
// Each getter decodes the whole value and picks one part, so they all see the same rounding: at
// 10:59:59.7 the hour is 11 and minute and second are 0. The -1 cannot be mistaken for a real
// part.
template <class F>
int Part(const COleDateTime& dt, F pick) {
    mfcdate::Parts p;
    if (dt.GetStatus() != COleDateTime::valid || !PartsFromDate(dt.m_dt, p)) return -1;
    return pick(p);
}
}  // namespace

int COleDateTime::GetYear() const { return Part(*this, [](const mfcdate::Parts& p) { return p.year; }); }
int COleDateTime::GetMonth() const { return Part(*this, [](const mfcdate::Parts& p) { return p.month; }); }
int COleDateTime::GetDay() const { return Part(*this, [](const mfcdate::Parts& p) { return p.day; }); }
int COleDateTime::GetHour() const { return Part(*this, [](const mfcdate::Parts& p) { return p.hour; }); }
int COleDateTime::GetMinute() const { return Part(*this, [](const mfcdate::Parts& p) { return p.minute; }); }
int COleDateTime::GetSecond() const { return Part(*this, [](const mfcdate::Parts& p) { return p.second; }); }
int COleDateTime::GetDayOfWeek() const { return Part(*this, [](const mfcdate::Parts& p) { return p.dayOfWeek + 1; }); }
int COleDateTime::GetDayOfYear() const { return Part(*this, [](const mfcdate::Parts& p) { return p.dayOfYear; }); }

bool COleDateTime::GetAsSystemTime(SYSTEMTIME& st) const {
    mfcdate::Parts p;
    if (m_status != valid || !PartsFromDate(m_dt, p)) return false;
    st.wYear = static_cast<WORD>(p.year);
    st.wMonth = static_cast<WORD>(p.month);
    // SYSTEMTIME counts weekdays from 0 for Sunday, as Parts does, so the +1 of GetDayOfWeek is
    // not wanted here.
    st.wDayOfWeek = static_cast<WORD>(p.dayOfWeek);
    st.wDay = static_cast<WORD>(p.day);
    st.wHour = static_cast<WORD>(p.hour);
    st.wMinute = static_cast<WORD>(p.minute);
    st.wSecond = static_cast<WORD>(p.second);
    st.wMilliseconds = 0;
    return true;
}

bool COleDateTime::operator<(const COleDateTime& other) const {
    return m_status == valid && other.m_status == valid && Linear(m_dt) < Linear(other.m_dt);
}

bool COleDateTime::operator<=(const COleDateTime& other) const {
    return m_status == valid && other.m_status == valid && Linear(m_dt) <= Linear(other.m_dt);
}

COleDateTime COleDateTime::operator+(const COleDateTimeSpan& span) const {
    COleDateTime r;
    if (m_status == null || span.m_status == COleDateTimeSpan::null) {
        r.m_status = null;
    } else if (m_status != valid || span.m_status != COleDateTimeSpan::valid) {
        r.m_status = invalid;
    } else {
        // Adding on the raw scale would go wrong before day 0. For -1.25 (06:00) plus 0.5 the
        // linear sum is -0.75 + 0.5 = -0.25, which maps back to -1.75, 18:00 of the same day; the
        // raw sum -0.75 would be a day later.
        r.m_dt = FromLinear(Linear(m_dt) + span.m_span);
        // A result outside the supported years keeps its computed value but is marked invalid. NaN
        // ends up here as well.
        if (!(r.m_dt > kMinDate && r.m_dt < kMaxDate)) r.m_status = invalid;
    }
    return r;
}

// The negated span keeps its status, so null and invalid are handled by operator+.
COleDateTime COleDateTime::operator-(const COleDateTimeSpan& span) const { return *this + (-span); }

COleDateTimeSpan COleDateTime::operator-(const COleDateTime& other) const {
    COleDateTimeSpan r;
    if (m_status == null || other.m_status == null)
        r.m_status = COleDateTimeSpan::null;
    else if (m_status != valid || other.m_status != valid)
        r.m_status = COleDateTimeSpan::invalid;
    else
        r.m_span = Linear(m_dt) - Linear(other.m_dt);
    return r;
}

bool COleDateTime::ParseDateTime(LPCSTR text, DWORD flags, LCID) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!Parse(text, flags, y, mo, d, h, mi, s)) {
        // Unlike a failed SetDateTime, text that cannot be parsed also resets the value to 0.
        m_dt = 0.0;
        m_status = invalid;
        return false;
    }
    return SetDateTime(y, mo, d, h, mi, s) == 0;
}

CString COleDateTime::Format(LPCSTR format) const {
    if (m_status == null) return CString();
    mfcdate::Parts p;
    if (m_status != valid || !PartsFromDate(m_dt, p)) return CString("Invalid DateTime");
    // tzname is filled in by tzset, so this must run before it is read.
    tzset();
    return CString(mfcdate::Format(format, p, tzname[0]));
}

// ---------------------------------------------------------------------- COleDateTimeSpan

namespace {
// Totals and components all start from this rounded count, because fractions such as 1/24 are not
// exact in a double: an hour gives 3600 seconds and so exactly 1 hour, where truncating the double
// directly could give 0.
int64_t SpanSeconds(double span) { return std::llround(span * 86400.0); }
}  // namespace

void COleDateTimeSpan::SetDateTimeSpan(LONG days, int hours, int minutes, int seconds) {
    // The parts are summed without range checks, so 36 hours make 1.5 days and negative parts
    // subtract. The double factors keep large hour counts from overflowing int.
    m_span = days + (hours * 3600.0 + minutes * 60.0 + seconds) / 86400.0;
    m_status = valid;
}

double COleDateTimeSpan::GetTotalDays() const { return SpanSeconds(m_span) / 86400.0; }
double COleDateTimeSpan::GetTotalHours() const { return SpanSeconds(m_span) / 3600.0; }
double COleDateTimeSpan::GetTotalMinutes() const { return SpanSeconds(m_span) / 60.0; }
double COleDateTimeSpan::GetTotalSeconds() const { return static_cast<double>(SpanSeconds(m_span)); }
LONG COleDateTimeSpan::GetDays() const { return static_cast<LONG>(SpanSeconds(m_span) / 86400); }
// Integer division and remainder both work towards zero, so the sign carries through: -1.25 days
// is -108000 seconds, giving -30 hours in all, hence -1 day and -6 hours.
LONG COleDateTimeSpan::GetHours() const { return static_cast<LONG>(SpanSeconds(m_span) / 3600 % 24); }
LONG COleDateTimeSpan::GetMinutes() const { return static_cast<LONG>(SpanSeconds(m_span) / 60 % 60); }
LONG COleDateTimeSpan::GetSeconds() const { return static_cast<LONG>(SpanSeconds(m_span) % 60); }

namespace {
// The caller computes the value before the statuses are looked at; if either is not valid the
// value is dropped and the span is 0. Operators with a single span pass it twice.
COleDateTimeSpan Combine(const COleDateTimeSpan& a, const COleDateTimeSpan& b, double value) {
    COleDateTimeSpan r(value);
    if (a.m_status == COleDateTimeSpan::null || b.m_status == COleDateTimeSpan::null)
        r = COleDateTimeSpan(), r.m_status = COleDateTimeSpan::null;
    else if (a.m_status != COleDateTimeSpan::valid || b.m_status != COleDateTimeSpan::valid)
        r = COleDateTimeSpan(), r.m_status = COleDateTimeSpan::invalid;
    return r;
}
}  // namespace

COleDateTimeSpan COleDateTimeSpan::operator+(const COleDateTimeSpan& o) const { return Combine(*this, o, m_span + o.m_span); }
COleDateTimeSpan COleDateTimeSpan::operator-(const COleDateTimeSpan& o) const { return Combine(*this, o, m_span - o.m_span); }
COleDateTimeSpan COleDateTimeSpan::operator-() const { return Combine(*this, *this, -m_span); }
COleDateTimeSpan COleDateTimeSpan::operator*(int factor) const { return Combine(*this, *this, m_span * factor); }
COleDateTimeSpan COleDateTimeSpan::operator/(int divisor) const {
    // Tested first, so dividing by 0 gives invalid even for a null span.
    if (divisor == 0) {
        COleDateTimeSpan r;
        r.m_status = invalid;
        return r;
    }
    return Combine(*this, *this, m_span / divisor);
}

CString COleDateTimeSpan::Format(LPCSTR format) const {
    if (m_status == null) return CString();
    if (m_status != valid) return CString("Invalid DateTimeSpan");
    const int64_t secs = SpanSeconds(m_span);
    return CString(mfcdate::FormatSpan(format, secs / 86400, secs / 3600 % 24, secs / 60 % 60, secs % 60));
}

// ---------------------------------------------------------------------- archive

CArchive& operator<<(CArchive& ar, const COleDateTime& date) {
    // The cast fixes the stored type as LONG, matching what operator>> reads; changing the type or
    // the order here breaks existing archives.
    return ar << static_cast<LONG>(date.m_status) << date.m_dt;
}

CArchive& operator>>(CArchive& ar, COleDateTime& date) {
    // Read into a LONG first, since the enum member cannot bind to a LONG reference.
    LONG status;
    double value;
    ar >> status >> value;
    date.m_status = static_cast<COleDateTime::DateTimeStatus>(status);
    date.m_dt = value;
    return ar;
}

CArchive& operator<<(CArchive& ar, const COleDateTimeSpan& span) {
    // Same layout as a date, status before value, and the reader below depends on that order.
    return ar << static_cast<LONG>(span.m_status) << span.m_span;
}

CArchive& operator>>(CArchive& ar, COleDateTimeSpan& span) {
    LONG status;
    double value;
    ar >> status >> value;
    span.m_status = static_cast<COleDateTimeSpan::DateTimeSpanStatus>(status);
    span.m_span = value;
    return ar;
}
