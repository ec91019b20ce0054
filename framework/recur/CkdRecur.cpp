/*
 * Describes how a calendar or task record repeats: a type, the numbers that type uses, a start and
 * end date, and the exceptions to the pattern. A Make method sets the type and then passes its
 * arguments to the setters, which check them against that type; the getters refuse numbers the
 * type does not use. A pattern without an end is marked by an end date in the year 4001. The time
 * of day is not kept here but read from the parent record's start field. The exception methods
 * pass through to m_exceptions.
 */
#include "framework/recur/CkdRecur.h"

#include "framework/error/CaughtException.h"
#include "framework/message/LoadMessage.h"
#include "framework/record/CkdBaseRecord.h"
#include "framework/record/kdFail.h"
#include "framework/recur/kdRecurArchive.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CException.h"

namespace {
const char kModule[] = "kdRecur";
const char kDateFormat[] = "%m/%d/%Y %H:%M:%S";

// Days of each month for the day of month of the yearly patterns (February 29).
const LONG kDaysInMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// A month outside 1 to 12 has 0 days, so no day of month can pass a check against it.
LONG DaysOf(LONG month) { return month >= 1 && month <= 12 ? kDaysInMonth[month - 1] : 0; }

enum Attribute { kInterval, kDayOfWeek, kDayOfMonth, kInstance, kMonthOfYear };

// A date after 3999-12-31.
bool AfterLastDate(const COleDateTime& date) { return date.m_dt >= COleDateTime(4000, 1, 1, 0, 0, 0).m_dt; }

// Pattern dates are kept at midnight, so comparing them compares days only.
COleDateTime DatePart(const COleDateTime& date) {
    return COleDateTime(date.GetYear(), date.GetMonth(), date.GetDay(), 0, 0, 0);
}

const char* TypeName(LONG type) {
    switch (type) {
    case CkdRecur::kDaily: return "Daily";
    case CkdRecur::kWeekly: return "Weekly";
    case CkdRecur::kMonthly: return "Momthly";
    case CkdRecur::kMonthlyNth: return "MonthlyNth";
    case CkdRecur::kYearly: return "Yearly";
    case CkdRecur::kYearlyNth: return "YearlyNth";
    default: return "**UNKNOWN**";
    }
}

const char* ApplicationName(LONG application) {
    switch (application) {
    case CkdRecur::kCalendar: return "Calendar";
    case CkdRecur::kTasks: return "Tasks";
    default: return "**UNKNOWN**";
    }
}

// Keeps the low 32 bits of the pointer, which is what the %x fields in Trace print.
DWORD Addr(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

[[noreturn]] void RaiseFailure(LONG line, const CString& detail = CString()) {
    throw KdFail(0xA00062E0u, LoadMessage(25312u), detail, kModule, line);
}
}  // namespace

IMPLEMENT_SERIAL(CkdRecur, CObject, 1)

CkdRecur::CkdRecur()
    : m_fVersion(1.0f), m_lApplication(0), m_lType(kNone), m_pParent(nullptr), m_lStartField(0), m_lEndField(-1),
      m_lInterval(0), m_lInstance(0), m_lDayOfWeekMask(0), m_lDayOfMonth(0), m_lMonthOfYear(0), m_bArchive(0),
      m_start(0.0), m_end(0.0), m_exceptions(nullptr) {
    // DECLARE_SERIAL classes need a default constructor for creation by class name; here it raises
    // an error because a pattern needs a parent record.
    throw KdFail(0xA00062B0u, LoadMessage(25264u, "CkdRecur"), CString(), kModule, __LINE__);
}

CkdRecur::CkdRecur(LONG application, CkdBaseRecord* parent, LONG startField, LONG endField)
    : m_fVersion(1.0f), m_lApplication(application), m_lType(kNone), m_pParent(parent), m_lStartField(startField),
      m_lEndField(endField), m_lInterval(0), m_lInstance(0), m_lDayOfWeekMask(0), m_lDayOfMonth(0),
      m_lMonthOfYear(0), m_bArchive(0), m_start(0.0), m_end(0.0), m_exceptions(parent) {
    // With an end field of -1 the parent is not read and both dates stay at 0.0, so they have to
    // be set afterwards.
    if (endField == -1) return;
    COleDateTime start;
    CkdError err = ReadStart(&start);
    if (err.GetStatus() != 0) {
        // Puts this class's own entry on top of the one from the failed read, so the raised error
        // shows both.
        err.Add(0xA00062E0u, LoadMessage(25312u), CString(), kdStatusError, kModule, __LINE__);
        throw err;
    }
    // A parent start of 5 March 2024 14:30 gives a pattern start of 5 March 2024 00:00 and an end
    // of 5 March 4001, meaning no end.
    m_start = DatePart(start);
    m_end = NoEndFor(m_start);
}

CkdRecur::CkdRecur(const CkdRecur& source, CkdBaseRecord* newParent)
    : CObject(), m_fVersion(1.0f), m_lApplication(source.m_lApplication), m_lType(kNone), m_pParent(newParent),
      m_lStartField(source.m_lStartField), m_lEndField(source.m_lEndField), m_lInterval(0), m_lInstance(0),
      m_lDayOfWeekMask(0), m_lDayOfMonth(0), m_lMonthOfYear(0), m_bArchive(source.m_bArchive), m_start(0.0),
      m_end(0.0), m_exceptions(newParent) {
    *this = source;
}

// Copies the pattern and its exceptions but not the parent, the application, the field indexes or
// the archive flag. Those belong to the record this object is attached to; the copying constructor
// sets them before it assigns.
CkdRecur& CkdRecur::operator=(const CkdRecur& source) {
    if (this == &source) return *this;
    m_fVersion = source.m_fVersion;
    m_lType = source.m_lType;
    m_lInterval = source.m_lInterval;
    m_lInstance = source.m_lInstance;
    m_lDayOfWeekMask = source.m_lDayOfWeekMask;
    m_lDayOfMonth = source.m_lDayOfMonth;
    m_lMonthOfYear = source.m_lMonthOfYear;
    m_start = source.m_start;
    m_end = source.m_end;
    // Makes new exceptions owned by this pattern's parent; the overrides are copied, not shared.
    m_exceptions = source.m_exceptions;
    return *this;
}

CkdRecur::~CkdRecur() = default;

// Parent, field indexes and archive flag are left out, so patterns of two different records can be
// equal. The exceptions count only if asked for.
bool CkdRecur::IsEqual(const CkdRecur& other, BOOL withExceptions) const {
    if (m_fVersion != other.m_fVersion || m_lApplication != other.m_lApplication || m_lType != other.m_lType ||
        m_lInterval != other.m_lInterval || m_lInstance != other.m_lInstance ||
        m_lDayOfWeekMask != other.m_lDayOfWeekMask || m_lDayOfMonth != other.m_lDayOfMonth ||
        m_lMonthOfYear != other.m_lMonthOfYear || !KdSameDate(m_start, other.m_start))
        return false;
    // Two patterns without an end are equal here even if their end dates differ, for example 5
    // March 4001 and 1 July 4001, since that day only reflects the start it was made from.
    if (!(HasNoEndDate() && other.HasNoEndDate()) && !KdSameDate(m_end, other.m_end)) return false;
    return !withExceptions || m_exceptions == other.m_exceptions;
}

// ---- attribute rules

bool CkdRecur::HasAttribute(int attribute) const {
    // This table decides which numbers have a meaning for each type. The getters and setters all
    // ask it, so a new type has to be entered here before its values can be set or read.
    switch (attribute) {
    case kInterval: return m_lType != kNone;
    case kDayOfWeek: return m_lType == kWeekly || m_lType == kMonthlyNth || m_lType == kYearlyNth;
    case kDayOfMonth: return m_lType == kMonthly || m_lType == kYearly;
    case kInstance: return m_lType == kMonthlyNth || m_lType == kYearlyNth;
    case kMonthOfYear: return m_lType == kYearly || m_lType == kYearlyNth;
    default: return false;
    }
}

// Returned as a warning, not raised. The line comes from the caller, so the entry points at the
// getter or setter that refused.
CkdError CkdRecur::TypeError(const char* operation, LONG line) const {
    return KdFail(0x200062AAu, LoadMessage(25258u, operation, m_lType), CString(), kModule, line, kdStatusWarning);
}

CkdError CkdRecur::RangeError(const char* operation, LONG line) const {
    return KdFail(0x200062ACu, LoadMessage(25260u, operation), CString(), kModule, line, kdStatusWarning);
}

CkdError CkdRecur::GetInterval(LONG* out) const {
    if (!HasAttribute(kInterval)) return TypeError("GetInterval", __LINE__);
    *out = m_lInterval;
    return CkdError();
}

CkdError CkdRecur::GetDayOfWeekMask(LONG* out) const {
    if (!HasAttribute(kDayOfWeek)) return TypeError("GetDayOfWeekMask", __LINE__);
    *out = m_lDayOfWeekMask;
    return CkdError();
}

CkdError CkdRecur::GetDayOfMonth(LONG* out) const {
    if (!HasAttribute(kDayOfMonth)) return TypeError("GetDayOfMonth", __LINE__);
    *out = m_lDayOfMonth;
    return CkdError();
}

CkdError CkdRecur::GetInstance(LONG* out) const {
    if (!HasAttribute(kInstance)) return TypeError("GetInstance", __LINE__);
    *out = m_lInstance;
    return CkdError();
}

CkdError CkdRecur::GetMonthOfYear(LONG* out) const {
    if (!HasAttribute(kMonthOfYear)) return TypeError("GetMonthOfYear", __LINE__);
    *out = m_lMonthOfYear;
    return CkdError();
}

CkdError CkdRecur::SetInterval(LONG value) {
    if (!HasAttribute(kInterval)) return TypeError("SetInterval", __LINE__);
    // The largest interval depends on the type: 999 for daily patterns, 99 for weekly and both
    // monthly ones, and 1 for yearly ones, which therefore accept only 1.
    LONG limit = 1;
    switch (m_lType) {
    case kDaily: limit = 999; break;
    case kWeekly: case kMonthly: case kMonthlyNth: limit = 99; break;
    default: limit = 1; break;
    }
    if (value < 1 || value > limit) return RangeError("SetInterval", __LINE__);
    m_lInterval = value;
    return CkdError();
}

CkdError CkdRecur::SetDayOfWeekMask(LONG value) {
    // One bit per weekday, starting with Sunday as bit 0, so 127 is all seven days and 0 would be
    // none. The range is checked before the type, so a bad mask gives the range error even for a
    // type without weekdays.
    if (value < 1 || value > 127) return RangeError("SetDayOfWeekMask", __LINE__);
    if (!HasAttribute(kDayOfWeek)) return TypeError("SetDayOfWeekMask", __LINE__);
    m_lDayOfWeekMask = value;
    return CkdError();
}

CkdError CkdRecur::SetDayOfMonth(LONG value) {
    if (!HasAttribute(kDayOfMonth)) return TypeError("SetDayOfMonth", __LINE__);
    // Monthly patterns accept up to 31. Yearly ones are limited by their month, so the month must
    // be set first: with month 4 the limit is 30, with month 2 it is 29, and with no month yet it
    // is 0 and every day is refused.
    const LONG last = m_lType == kMonthly ? 31 : DaysOf(m_lMonthOfYear);
    if (value < 1 || value > last) return RangeError("SetDayOfMonth", __LINE__);
    m_lDayOfMonth = value;
    return CkdError();
}

CkdError CkdRecur::SetInstance(LONG value) {
    if (!HasAttribute(kInstance)) return TypeError("SetInstance", __LINE__);
    if (value == 0) return RangeError("SetInstance", __LINE__);
    m_lInstance = value;
    return CkdError();
}

CkdError CkdRecur::SetMonthOfYear(LONG value) {
    if (!HasAttribute(kMonthOfYear)) return TypeError("SetMonthOfYear", __LINE__);
    if (value == 0) return RangeError("SetMonthOfYear", __LINE__);
    m_lMonthOfYear = value;
    const LONG last = DaysOf(value);
    // Keeps the day possible in the new month: day 31 becomes 30 when the month changes to April.
    if (m_lDayOfMonth > last) m_lDayOfMonth = last;
    return CkdError();
}

// ---- make operations

CkdError CkdRecur::MakeDaily(LONG interval) {
    // The type comes first in all Make methods because the setters check their values against it.
    // If a value is then refused, the new type stays in place together with the values accepted so
    // far.
    m_lType = kDaily;
    return SetInterval(interval);
}

CkdError CkdRecur::MakeWeekly(LONG interval, LONG dayOfWeekMask) {
    m_lType = kWeekly;
    CkdError err = SetInterval(interval);
    if (err.GetStatus() != 0) return err;
    return SetDayOfWeekMask(dayOfWeekMask);
}

CkdError CkdRecur::MakeMonthly(LONG interval, LONG dayOfMonth) {
    m_lType = kMonthly;
    CkdError err = SetInterval(interval);
    if (err.GetStatus() != 0) return err;
    return SetDayOfMonth(dayOfMonth);
}

// The order of the setters decides which error is reported when several arguments are wrong:
// interval, then weekday mask, then instance.
CkdError CkdRecur::MakeMonthlyNth(LONG interval, LONG instance, LONG dayOfWeekMask) {
    m_lType = kMonthlyNth;
    CkdError err = SetInterval(interval);
    if (err.GetStatus() != 0) return err;
    err = SetDayOfWeekMask(dayOfWeekMask);
    if (err.GetStatus() != 0) return err;
    return SetInstance(instance);
}

CkdError CkdRecur::MakeYearly(LONG interval, LONG dayOfMonth, LONG monthOfYear) {
    m_lType = kYearly;
    CkdError err = SetInterval(interval);
    if (err.GetStatus() != 0) return err;
    // Replaces the day left over from an earlier pattern. The month has to follow before the
    // requested day, because SetDayOfMonth takes its limit from the month: 31 with month 1 is
    // accepted, 31 with month 4 is refused.
    m_lDayOfMonth = 1;
    err = SetMonthOfYear(monthOfYear);
    if (err.GetStatus() != 0) return err;
    return SetDayOfMonth(dayOfMonth);
}

CkdError CkdRecur::MakeYearlyNth(LONG interval, LONG instance, LONG dayOfWeekMask, LONG monthOfYear) {
    m_lType = kYearlyNth;
    CkdError err = SetInterval(interval);
    if (err.GetStatus() != 0) return err;
    err = SetDayOfWeekMask(dayOfWeekMask);
    if (err.GetStatus() != 0) return err;
    err = SetInstance(instance);
    if (err.GetStatus() != 0) return err;
    return SetMonthOfYear(monthOfYear);
}

// ---- dates

CkdError CkdRecur::ReadStart(COleDateTime* out) const {
    // Without a parent there is no start field to read, so this is an error and not an empty date.
    if (!m_pParent) return KdFail(0xA00062E0u, LoadMessage(25312u), CString(), kModule, __LINE__);
    CkdError err = m_pParent->GetField(static_cast<int>(m_lStartField), out);
    if (err.GetStatus() != 0) err.AddContext(kModule, __LINE__);
    return err;
}

COleDateTime CkdRecur::NoEndFor(const COleDateTime& start) const {
    int month = start.GetMonth(), day = start.GetDay();
    // The year 4001 is not a leap year, so 29 February would not be a valid date there.
    if (month == 2 && day == 29) day = 28;
    // The parts of a date that is not valid are out of range; 1 January then stands in, so the
    // result is still a valid date past the limit that HasNoEndDate tests.
    if (month < 1 || month > 12 || day < 1) {
        month = 1;
        day = 1;
    }
    return COleDateTime(4001, month, day, 0, 0, 0);
}

CkdError CkdRecur::SetPatternStartDate(const COleDateTime& date) {
    // Dates from 1 January 4000 on are reserved for marking patterns without an end, so a start
    // may not lie there.
    if (AfterLastDate(date)) return RangeError("SetPatternStartDate", __LINE__);
    // The end date is not adjusted. An end that means "none" keeps its meaning, because only its
    // being past the limit counts.
    m_start = DatePart(date);
    return CkdError();
}

CkdError CkdRecur::GetPatternStartDate(COleDateTime* out) const {
    COleDateTime start;
    // The value read is not used, only the outcome: if the parent's start field cannot be read,
    // the error is returned and out is left alone. The date handed out is at midnight.
    CkdError err = ReadStart(&start);
    if (err.GetStatus() != 0) return err;
    *out = m_start;
    return err;
}

CkdError CkdRecur::SetPatternEndDate(const COleDateTime& date) {
    // An end this late counts as no end, so the exact date passed in is not kept.
    if (AfterLastDate(date)) return SetNoEndDate();
    m_end = DatePart(date);
    return CkdError();
}

CkdError CkdRecur::GetPatternEndDate(COleDateTime* out) const {
    COleDateTime start;
    CkdError err = ReadStart(&start);
    if (err.GetStatus() != 0) return err;
    *out = COleDateTime(m_end.GetYear(), m_end.GetMonth(), m_end.GetDay(), start.GetHour(), start.GetMinute(),
                        start.GetSecond());
    return err;
}

BOOL CkdRecur::HasNoEndDate() const { return AfterLastDate(m_end) ? TRUE : FALSE; }

CkdError CkdRecur::SetNoEndDate() {
    if (!HasNoEndDate()) m_end = NoEndFor(m_start);
    return CkdError();
}

// ---- exceptions

CkdError CkdRecur::AddException(const COleDateTime& originalDate, BYTE deleted, CkdException** out) {
    return m_exceptions.Add(originalDate, deleted, out);
}

CkdError CkdRecur::GetExceptionCount(LONG* out) const { return m_exceptions.GetCount(out); }

CkdError CkdRecur::RemoveAllExceptions() { return m_exceptions.RemoveAll(); }

CkdError CkdRecur::RemoveException(const COleDateTime& date) { return m_exceptions.Remove(date); }

CkdError CkdRecur::MergeExceptions(const CkdRecur& other) { return m_exceptions.Merge(other.m_exceptions); }

CkdError CkdRecur::FindException(const COleDateTime& date, CkdException** out) const {
    return m_exceptions.Find(date, out);
}

CkdError CkdRecur::BeginExceptions() { return m_exceptions.BeginIteration(); }

CkdError CkdRecur::GetNextException(CkdException** out) { return m_exceptions.GetNext(out); }

// ---- texts

CString CkdRecur::InstanceName(LONG instance) {
    switch (instance) {
    case 0: return "NONE";
    case 1: return "First";
    case 2: return "Second";
    case 3: return "Third";
    case 4: return "Fourth";
    case 5: return "Last";
    default: return "**INVALID**";
    }
}

CString CkdRecur::DaysText(LONG mask) {
    if (mask == 0) return "(NONE)";
    static const char kLetters[] = "SMTWRFS";
    CString text;
    for (int day = 0; day < 7; ++day) text += (mask & (1 << day)) ? kLetters[day] : '-';
    return text;
}

CString CkdRecur::GetSummaryText(BOOL withExceptionValues) const {
    CString text;
    switch (m_lType) {
    case kDaily: text.Format("Daily <Interval %d> ", m_lInterval); break;
    case kWeekly: text.Format("Weekly <Interval %d, Days %s> ", m_lInterval, DaysText(m_lDayOfWeekMask)); break;
    case kMonthly: text.Format("Monthly <Interval %d, Day %d> ", m_lInterval, m_lDayOfMonth); break;
    case kMonthlyNth:
        text.Format("MonthlyNth <Interval %d, Nth %s, Day %s> ", m_lInterval, InstanceName(m_lInstance),
                    DaysText(m_lDayOfWeekMask));
        break;
    case kYearly:
        text.Format("Yearly <Inteval %d, Day %d, Month %d> ", m_lInterval, m_lDayOfMonth, m_lMonthOfYear);
        break;
    case kYearlyNth:
        text.Format("YearlyNth <Interval %d, Nth %s, Day %s, Month %d> ", m_lInterval, InstanceName(m_lInstance),
                    DaysText(m_lDayOfWeekMask), m_lMonthOfYear);
        break;
    default: text = "**UNKNOWN**"; break;
    }
    CString dates;
    if (HasNoEndDate())
        dates.Format("<Start %s, No End Date>", m_start.Format(kDateFormat));
    else
        dates.Format("<Start %s, End %s>", m_start.Format(kDateFormat), m_end.Format(kDateFormat));
    return text + dates + m_exceptions.GetSummaryText(withExceptionValues);
}

void CkdRecur::Trace() const {
    CString text;
    text.Format("->\n RECURRENCE PATTERN [%x]\n   Version              : %f", Addr(this),
                static_cast<double>(m_fVersion));
    DebugTrace(text);
    text.Format("   TYPE                 : %s\n   Application          : %s\n   Parent Record        : [0x%x]",
                TypeName(m_lType), ApplicationName(m_lApplication), Addr(m_pParent));
    DebugTrace(text);
    text.Format("   Interval (Every)     : %d\n   Instance (Nth)       : %s", m_lInterval, InstanceName(m_lInstance));
    DebugTrace(text);
    text.Format("   DaysOfWeek           : %s\n   DayOfMonth           : %d\n   MonthOfYear          : %d",
                DaysText(m_lDayOfWeekMask), m_lDayOfMonth, m_lMonthOfYear);
    DebugTrace(text);
    text.Format("   No End Date?         : %s", HasNoEndDate() ? "YES" : "NO");
    DebugTrace(text);
    text.Format("   Pattern Start Date   : %s\n   Pattern End Date     : %s", m_start.Format(kDateFormat),
                m_end.Format(kDateFormat));
    DebugTrace(text);
    m_exceptions.Trace();
    DebugTrace("-<");
}

// ---- archive

void CkdRecur::Serialize(CArchive& ar) {
    try {
        if (ar.IsStoring()) {
            ar << m_fVersion << m_lApplication << m_lType << m_lStartField << m_lEndField << m_lInterval
               << m_lInstance << m_lDayOfWeekMask << m_lDayOfMonth << m_lMonthOfYear << m_bArchive;
            KdWriteDate(ar, m_start);
            KdWriteDate(ar, m_end);
            m_exceptions.Serialize(ar);
            return;
        }
        float version = 0.0f;
        BYTE archiveByte = 0;
        ar >> version >> m_lApplication >> m_lType >> m_lStartField >> m_lEndField >> m_lInterval >> m_lInstance >>
            m_lDayOfWeekMask >> m_lDayOfMonth >> m_lMonthOfYear >> archiveByte;
        m_bArchive = archiveByte ? 1 : 0;
        KdReadDate(ar, m_start);
        KdReadDate(ar, m_end);
        m_exceptions.SetParent(m_pParent);
        m_exceptions.Serialize(ar);
        if (version != m_fVersion) RaiseFailure(__LINE__);
    } catch (...) {
        const kdCaught caught = kdClassifyCaught();
        if (caught.kind != kdCaughtKind::Error) RaiseFailure(__LINE__, caught.text);
        CkdError raised(caught.error);
        raised.AddContext(kModule, __LINE__);
        throw raised;
    }
}
