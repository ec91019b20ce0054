// The exceptions of a recurrence pattern: single occurrences, identified by their
// original date, that are deleted or changed. A changed occurrence holds property
// overrides: values that replace fields of the parent record for that occurrence.
//
// CkdProperty: one override (the parent record's field index and the value).
// CkdException: one occurrence, its overrides in ascending id order, one per id.
// CkdExceptions: a pattern's exceptions in ascending date order, one per date.
#pragma once
#include <list>

#include "framework/error/CkdError.h"
#include "platform/mfc/CObject.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/mfc/COleVariant.h"

class CArchive;
class CkdBaseRecord;

class CkdProperty : public CObject {
    DECLARE_SERIAL(CkdProperty)
public:
    CkdProperty() = default;
    CkdProperty(DWORD id, const VARIANT& value);
    void Serialize(CArchive& ar) override;

    DWORD m_dwId = 0;
    COleVariant m_value;
};

class CkdException : public CObject {
    DECLARE_SERIAL(CkdException)
public:
    // Always throws: an exception belongs to a record.
    CkdException();
    CkdException(CkdBaseRecord* owner, const COleDateTime& originalDate, BYTE deleted);
    CkdException(const CkdException& source, CkdBaseRecord* owner);
    CkdException& operator=(const CkdException& source);
    ~CkdException() override;
    void Serialize(CArchive& ar) override;

    bool IsEqual(const CkdException& other) const;
    bool operator==(const CkdException& other) const { return IsEqual(other); }
    bool operator!=(const CkdException& other) const { return !IsEqual(other); }

    CkdBaseRecord* GetOwner() const { return m_pOwner; }
    BYTE IsDeleted() const { return m_bDeleted; }
    const COleDateTime& GetOriginalDate() const { return m_originalDate; }

    CkdError SetProperty(DWORD id, const VARIANT& value);
    CkdError GetProperty(DWORD id, VARIANT* value, BOOL fallBack) const;
    CkdError BeginProperties();
    CkdError GetNextProperty(DWORD* id, VARIANT* value);
    CkdError RemoveProperty(DWORD id);
    CkdError RemoveAllProperties();
    CkdError Merge(const CkdException& other);
    int GetPropertyCount() const { return static_cast<int>(m_properties.size()); }

    CString GetSummaryText(BOOL withValues) const;
    void Trace() const {}
    CString GetPropertyName(DWORD id) const;

private:
    // Puts value under id: replaces an override of that id or inserts one in id order.
    void Put(DWORD id, const VARIANT& value);

    CkdBaseRecord* m_pOwner;  // not owned
    COleDateTime m_originalDate;
    BYTE m_bDeleted;
    std::list<CkdProperty*> m_properties;  // owned, ascending id
    std::list<CkdProperty*>::iterator m_cursor;
};

class CkdExceptions : public CObject {
    DECLARE_SERIAL(CkdExceptions)
public:
    // Always throws: the exceptions belong to a record.
    CkdExceptions();
    explicit CkdExceptions(CkdBaseRecord* parent);
    CkdExceptions(const CkdExceptions& source, CkdBaseRecord* parent);
    CkdExceptions& operator=(const CkdExceptions& source);
    ~CkdExceptions() override;
    void Serialize(CArchive& ar) override;

    bool IsEqual(const CkdExceptions& other) const;
    bool operator==(const CkdExceptions& other) const { return IsEqual(other); }
    bool operator!=(const CkdExceptions& other) const { return !IsEqual(other); }

    // Hands out the exception of that date: a new one, or the one already held (a new
    // one made for a date already present is deleted, so no change is lost).
    CkdError Add(const COleDateTime& originalDate, BYTE deleted, CkdException** out);
    CkdError AddCopy(const CkdException& source, CkdException** out);
    CkdError Find(const COleDateTime& date, CkdException** out) const;
    CkdError Remove(const COleDateTime& date);
    CkdError RemoveAll();
    BOOL IsEmpty() const { return m_list.empty(); }
    CkdError GetCount(LONG* out) const;
    CkdBaseRecord* GetParent() const { return m_pParent; }
    void SetParent(CkdBaseRecord* parent) { m_pParent = parent; }

    CkdError BeginIteration();
    CkdError SeekToDate(const COleDateTime& date);
    CkdError GetNext(CkdException** out);
    CkdError Merge(const CkdExceptions& other);

    CString GetSummaryText(BOOL withValues) const;
    void Trace() const {}

private:
    // Inserts in date order; false (nothing inserted) when an exception of that date is
    // held, which is then handed out in *held.
    bool Insert(CkdException* exception, CkdException** held);

    CkdBaseRecord* m_pParent;  // not owned
    std::list<CkdException*> m_list;  // owned, ascending date
    std::list<CkdException*>::iterator m_cursor;
};

// The date and time rebuilt from whole seconds.
COleDateTime KdWholeSeconds(const COleDateTime& date);
// Two dates are the same when value and status are.
bool KdSameDate(const COleDateTime& a, const COleDateTime& b);
