// CkdRecur: the recurrence pattern of calendar and task records: the repeating rule,
// its start and end, and its exceptions. A record carries one as the value of a field of
// type VT_PTR, which owns it, copies it with the record and archives it with it.
#pragma once
#include "framework/error/CkdError.h"
#include "framework/recur/CkdExceptions.h"
#include "platform/mfc/CObject.h"
#include "platform/mfc/COleDateTime.h"

class CArchive;
class CkdBaseRecord;

class CkdRecur : public CObject {
    DECLARE_SERIAL(CkdRecur)
public:
    enum Application : LONG { kCalendar = 1, kTasks = 2 };
    enum Type : LONG {
        kNone = -1,
        kDaily = 0,
        kWeekly = 1,
        kMonthly = 2,
        kMonthlyNth = 3,
        kYearly = 5,
        kYearlyNth = 6,
    };

    // Always throws: a pattern belongs to a record.
    CkdRecur();
    // With an end field other than -1 the parent's start field is read (a failure throws
    // 0xA00062E0): its date becomes the pattern start, and the pattern has no end date.
    CkdRecur(LONG application, CkdBaseRecord* parent, LONG startField, LONG endField);
    CkdRecur(const CkdRecur& source, CkdBaseRecord* newParent);
    // Copies the rule, the dates and the exceptions (not the application, the field
    // indexes or the archive byte).
    CkdRecur& operator=(const CkdRecur& source);
    ~CkdRecur() override;
    void Serialize(CArchive& ar) override;

    bool IsEqual(const CkdRecur& other, BOOL withExceptions) const;
    bool operator==(const CkdRecur& other) const { return IsEqual(other, TRUE); }
    bool operator!=(const CkdRecur& other) const { return !IsEqual(other, TRUE); }

    CkdError MakeDaily(LONG interval);
    CkdError MakeWeekly(LONG interval, LONG dayOfWeekMask);
    CkdError MakeMonthly(LONG interval, LONG dayOfMonth);
    CkdError MakeMonthlyNth(LONG interval, LONG instance, LONG dayOfWeekMask);
    CkdError MakeYearly(LONG interval, LONG dayOfMonth, LONG monthOfYear);
    CkdError MakeYearlyNth(LONG interval, LONG instance, LONG dayOfWeekMask, LONG monthOfYear);

    CkdError GetInterval(LONG* out) const;
    CkdError GetDayOfWeekMask(LONG* out) const;
    CkdError GetDayOfMonth(LONG* out) const;
    CkdError GetInstance(LONG* out) const;
    CkdError GetMonthOfYear(LONG* out) const;
    float GetVersion() const { return m_fVersion; }
    LONG GetPatternType() const { return m_lType; }
    LONG GetApplication() const { return m_lApplication; }
    CkdBaseRecord* GetParentRecord() const { return m_pParent; }

    CkdError SetInterval(LONG value);
    CkdError SetDayOfWeekMask(LONG value);
    CkdError SetDayOfMonth(LONG value);
    CkdError SetInstance(LONG value);
    CkdError SetMonthOfYear(LONG value);

    CkdError SetPatternStartDate(const COleDateTime& date);
    CkdError GetPatternStartDate(COleDateTime* out) const;
    CkdError SetPatternEndDate(const COleDateTime& date);
    CkdError GetPatternEndDate(COleDateTime* out) const;
    BOOL HasNoEndDate() const;
    CkdError SetNoEndDate();

    CkdError AddException(const COleDateTime& originalDate, BYTE deleted, CkdException** out);
    CkdError GetExceptionCount(LONG* out) const;
    CkdError RemoveAllExceptions();
    CkdError RemoveException(const COleDateTime& date);
    CkdError MergeExceptions(const CkdRecur& other);
    CkdError FindException(const COleDateTime& date, CkdException** out) const;
    CkdError BeginExceptions();
    CkdError GetNextException(CkdException** out);
    const CkdExceptions& GetExceptions() const { return m_exceptions; }

    CString GetSummaryText(BOOL withExceptionValues) const;
    void Trace() const;
    static CString InstanceName(LONG instance);
    // Seven letters from Sunday (S M T W R F S), "-" for a day not in the mask.
    static CString DaysText(LONG dayOfWeekMask);

private:
    CkdError TypeError(const char* operation, LONG line) const;
    CkdError RangeError(const char* operation, LONG line) const;
    bool HasAttribute(int attribute) const;
    CkdError ReadStart(COleDateTime* out) const;
    // The start's month and day in the year 4001 (February 29 as 28).
    COleDateTime NoEndFor(const COleDateTime& start) const;

    float m_fVersion;
    LONG m_lApplication;
    LONG m_lType;
    CkdBaseRecord* m_pParent;  // not owned
    LONG m_lStartField;
    LONG m_lEndField;
    LONG m_lInterval;
    LONG m_lInstance;
    LONG m_lDayOfWeekMask;
    LONG m_lDayOfMonth;
    LONG m_lMonthOfYear;
    BYTE m_bArchive;
    COleDateTime m_start;
    COleDateTime m_end;
    CkdExceptions m_exceptions;
};
