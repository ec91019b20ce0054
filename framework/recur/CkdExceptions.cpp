/*
 * Keeps the deleted and changed occurrences of a recurrence pattern in sorted lists. CkdExceptions
 * owns CkdException objects ordered by original date, and each of these owns its overrides ordered
 * by id; the ordering lets comparisons run in step and searches stop early. Additions go through
 * Insert and Put, which also keep dates and ids unique. Each list has one built-in cursor, moved
 * by the Begin and GetNext methods and kept valid by the removals. The date helpers at the top
 * define how dates are rounded, compared and archived.
 */
#include "framework/recur/CkdExceptions.h"

#include <cmath>
#include <new>

#include "framework/error/CaughtException.h"
#include "framework/message/LoadMessage.h"
#include "framework/record/CkdBaseRecord.h"
#include "framework/record/kdFail.h"
#include "framework/recur/kdRecurArchive.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/COleVariantArchive.h"

namespace {
const char kModule[] = "kdRecur";

[[noreturn]] void RaiseAllocation(const char* className, LONG line) {
    throw KdFail(0x200062D0u, LoadMessage(25296u, className), CString(), kModule, line, kdStatusWarning);
}

// A VT_DATE value rebuilt from whole seconds; other values as they are.
COleVariant Normalised(const VARIANT& value) {
    // The copy is made first so that the caller's value stays as it is. Dates are rebuilt so that
    // a later exact comparison is not upset by fractions of a second.
    COleVariant copy;
    VariantCopy(&copy, &value);
    if (copy.vt == VT_DATE) copy.date = KdWholeSeconds(COleDateTime(copy.date)).m_dt;
    return copy;
}

// The record's value comparison (the overrides hold no objects).
bool ValuesEqual(const VARIANT& a, const VARIANT& b) { return KdVariantEquals(a, b); }
}  // namespace

// A COleDateTime is a double counting days, so the same clock time reached by different arithmetic
// can differ in its last bits. Rebuilding it from its six parts gives one value per second, which
// is what lets KdSameDate compare with ==.
COleDateTime KdWholeSeconds(const COleDateTime& date) {
    return COleDateTime(date.GetYear(), date.GetMonth(), date.GetDay(), date.GetHour(), date.GetMinute(),
                        date.GetSecond());
}

// The comparison is exact, without tolerance: two dates that show the same second but carry
// different fractions are different here.
bool KdSameDate(const COleDateTime& a, const COleDateTime& b) {
    return a.GetStatus() == b.GetStatus() && a.m_dt == b.m_dt;
}

// The layout is the status as a LONG, then the value as a double; KdReadDate must read them in
// this order.
void KdWriteDate(CArchive& ar, const COleDateTime& date) {
    ar << static_cast<LONG>(date.GetStatus());
    ar << static_cast<double>(date.m_dt);
}

void KdReadDate(CArchive& ar, COleDateTime& date) {
    LONG status = 0;
    double value = 0.0;
    ar >> status;
    ar >> value;
    // The stored number is cast to DateTimeStatus below, so only the three states valid (0),
    // invalid (1) and null (2) are let through.
    if (status < 0 || status > 2) AfxThrowArchiveException(CArchiveException::badIndex);
    // Only a valid date has to lie in the range of OLE dates, from the year 100 to the end of
    // 9999. The test is written as a negated "inside" so that a NaN, for which every comparison is
    // false, is refused too.
    if (status == 0 && !(value >= -657434.0 && value < 2958466.0))
        AfxThrowArchiveException(CArchiveException::badIndex);
    date.m_dt = value;
    date.SetStatus(static_cast<COleDateTime::DateTimeStatus>(status));
}

// ---- CkdProperty

IMPLEMENT_SERIAL(CkdProperty, CObject, 1)

CkdProperty::CkdProperty(DWORD id, const VARIANT& value) : m_dwId(id) { VariantCopy(&m_value, &value); }

// Writes the id and then the value, and reads them in the same order. The value keeps its own
// VARIANT type in the archive.
void CkdProperty::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << m_dwId;
        ar << m_value;
    } else {
        ar >> m_dwId;
        ar >> m_value;
    }
}

// ---- CkdException

IMPLEMENT_SERIAL(CkdException, CObject, 1)

CkdException::CkdException() : m_pOwner(nullptr), m_bDeleted(0) {
    m_cursor = m_properties.end();
    throw KdFail(0xA00062B0u, LoadMessage(25264u, "CkdException"), CString(), kModule, __LINE__);
}

CkdException::CkdException(CkdBaseRecord* owner, const COleDateTime& originalDate, BYTE deleted)
    : m_pOwner(owner), m_originalDate(originalDate), m_bDeleted(deleted) {
    // A cursor at the end means that no iteration is running: GetNextProperty reports not found
    // until BeginProperties is called.
    m_cursor = m_properties.end();
}

CkdException::CkdException(const CkdException& source, CkdBaseRecord* owner)
    : CObject(), m_pOwner(owner), m_bDeleted(0) {
    m_cursor = m_properties.end();
    *this = source;
}

CkdException& CkdException::operator=(const CkdException& source) {
    // Without this test, assigning an object to itself would delete the overrides before they are
    // copied.
    if (this == &source) return *this;
    RemoveAllProperties();
    m_originalDate = source.m_originalDate;
    m_bDeleted = source.m_bDeleted;
    // The overrides are copied one by one because each exception deletes its own. The source list
    // is in id order already, so appending keeps the order. The owner is not taken over from the
    // source.
    for (const CkdProperty* p : source.m_properties) {
        auto* copy = new (std::nothrow) CkdProperty(p->m_dwId, p->m_value);
        if (!copy) RaiseAllocation("CkdProperty", __LINE__);
        m_properties.push_back(copy);
    }
    m_cursor = m_properties.end();
    return *this;
}

CkdException::~CkdException() { RemoveAllProperties(); }

// Both lists are sorted by id with one override per id, so comparing them position by position is
// enough. The owner plays no part.
bool CkdException::IsEqual(const CkdException& other) const {
    if (!KdSameDate(m_originalDate, other.m_originalDate) || m_bDeleted != other.m_bDeleted) return false;
    if (m_properties.size() != other.m_properties.size()) return false;
    auto a = m_properties.begin();
    auto b = other.m_properties.begin();
    for (; a != m_properties.end(); ++a, ++b)
        if ((*a)->m_dwId != (*b)->m_dwId || !ValuesEqual((*a)->m_value, (*b)->m_value)) return false;
    return true;
}

// Searches from the end, so ids that arrive in ascending order are placed at once. With ids 3, 7
// and 9 held, a new id 5 passes 9 and 7, stops at 3 and goes in before 7; an id 7 would replace
// the value held there.
void CkdException::Put(DWORD id, const VARIANT& value) {
    auto it = m_properties.end();
    while (it != m_properties.begin()) {
        auto prev = std::prev(it);
        if ((*prev)->m_dwId == id) {
            VariantCopy(&(*prev)->m_value, &value);
            return;
        }
        if ((*prev)->m_dwId < id) break;
        it = prev;
    }
    auto* p = new (std::nothrow) CkdProperty(id, value);
    if (!p) RaiseAllocation("CkdProperty", __LINE__);
    m_properties.insert(it, p);
}

CkdError CkdException::SetProperty(DWORD id, const VARIANT& value) {
    // A deleted occurrence takes no overrides; the call is ignored and still reports success.
    if (m_bDeleted) return CkdError();
    try {
        // Put raises an allocation failure as a CkdError; the catch turns it into the returned
        // error that callers of this method check.
        Put(id, Normalised(value));
    } catch (CkdError& err) {
        return err;
    }
    return CkdError();
}

// Looks for an override first and, if fallBack is set, then reads the parent record's field, using
// id as the field index. VariantCopy and VariantClear release what value held, so it must be an
// initialised VARIANT.
CkdError CkdException::GetProperty(DWORD id, VARIANT* value, BOOL fallBack) const {
    if (!m_bDeleted) {
        for (const CkdProperty* p : m_properties) {
            if (p->m_dwId == id) {
                VariantCopy(value, &p->m_value);
                return CkdError();
            }
        }
    }
    if (fallBack) {
        COleVariant field;
        CkdError err;
        if (!m_pOwner) return KdFail(0xA00062E0u, LoadMessage(25312u), CString(), kModule, __LINE__);
        err = m_pOwner->GetFieldValue(static_cast<int>(id), field);
        if (err.GetStatus() != 0) {
            err.AddContext(kModule, __LINE__);
            return err;
        }
        VariantCopy(value, &field);
        return err;
    }
    // For a deleted occurrence without fallback the result is success and value is left untouched.
    if (m_bDeleted) return CkdError();
    VariantClear(value);
    CkdError err;
    err.AddStatus(kdStatusNotFound);
    return err;
}

CkdError CkdException::BeginProperties() {
    m_cursor = m_properties.begin();
    return CkdError();
}

// Past the last override the id becomes 0xFFFFFFFF, the value is cleared and the status is
// kdStatusNotFound, which ends the caller's loop.
CkdError CkdException::GetNextProperty(DWORD* id, VARIANT* value) {
    if (m_cursor == m_properties.end()) {
        *id = 0xFFFFFFFFu;
        VariantClear(value);
        CkdError err;
        err.AddStatus(kdStatusNotFound);
        return err;
    }
    *id = (*m_cursor)->m_dwId;
    VariantCopy(value, &(*m_cursor)->m_value);
    ++m_cursor;
    return CkdError();
}

CkdError CkdException::RemoveProperty(DWORD id) {
    for (auto it = m_properties.begin(); it != m_properties.end(); ++it) {
        if ((*it)->m_dwId != id) continue;
        // Erasing a list element invalidates only iterators to that element, so a cursor standing
        // on it moves on first. A running iteration then continues with the next override. An id
        // that is not held is no error.
        if (m_cursor == it) ++m_cursor;
        delete *it;
        m_properties.erase(it);
        break;
    }
    return CkdError();
}

CkdError CkdException::RemoveAllProperties() {
    for (CkdProperty* p : m_properties) delete p;
    m_properties.clear();
    // The elements the cursor could point to are gone, so it goes back to the end.
    m_cursor = m_properties.end();
    return CkdError();
}

// Adds the overrides that only the other side has. The same id with a different value is a
// conflict and ends the merge with an error; overrides added before that point stay. Merging {2,
// 5} into {2, 8} gives {2, 5, 8} if both hold the same value for id 2.
CkdError CkdException::Merge(const CkdException& other) {
    if (!KdSameDate(m_originalDate, other.m_originalDate) || IsEqual(other) || m_bDeleted) return CkdError();
    for (const CkdProperty* theirs : other.m_properties) {
        const CkdProperty* mine = nullptr;
        for (const CkdProperty* p : m_properties)
            if (p->m_dwId == theirs->m_dwId) mine = p;
        if (!mine) {
            CkdError err = SetProperty(theirs->m_dwId, theirs->m_value);
            if (err.GetStatus() != 0) return err;
        } else if (!ValuesEqual(mine->m_value, theirs->m_value)) {
            return KdFail(0xA00062E0u, LoadMessage(25312u), CString(), kModule, __LINE__);
        }
    }
    return CkdError();
}

CString CkdException::GetPropertyName(DWORD id) const {
    CString name;
    if (m_pOwner) m_pOwner->GetFieldName(static_cast<int>(id), &name);
    return name;
}

// A deleted occurrence gives only its date and mark. The others also list each override as id,
// field name and value; the value stays empty unless withValues is set and there is an owner to
// format it.
CString CkdException::GetSummaryText(BOOL withValues) const {
    CString text;
    text.Format("Exc <%s:%sDELETED>", m_originalDate.Format("%m/%d/%Y %H:%M:%S"), m_bDeleted ? "" : "NOT ");
    if (m_bDeleted) return text;
    text += "-[";
    for (const CkdProperty* p : m_properties) {
        CString value = (withValues && m_pOwner) ? m_pOwner->FormatVariant(p->m_value) : CString();
        CString item;
        item.Format("<%d,%s,%s>", p->m_dwId, GetPropertyName(p->m_dwId), value);
        text += item;
    }
    text += "]-";
    return text;
}

void CkdException::Serialize(CArchive& ar) {
    try {
        if (ar.IsStoring()) {
            KdWriteDate(ar, m_originalDate);
            ar << m_bDeleted;
            // A deleted exception ends after its mark, without even a count. The loading branch
            // returns at the same point, and both must stay in step or the following data is read
            // from the wrong place.
            if (m_bDeleted) return;
            ar << static_cast<DWORD>(m_properties.size());
            for (CkdProperty* p : m_properties) p->Serialize(ar);
            return;
        }
        RemoveAllProperties();
        KdReadDate(ar, m_originalDate);
        ar >> m_bDeleted;
        if (m_bDeleted) return;
        DWORD count = 0;
        ar >> count;
        for (DWORD n = 0; n < count; ++n) {
            CkdProperty loaded;
            loaded.Serialize(ar);
            // Loading through Put restores the id order whatever the order in the archive; for a
            // repeated id the last value wins.
            Put(loaded.m_dwId, loaded.m_value);
        }
    } catch (...) {
        kdRaiseCaughtException(0xA00062E0u, LoadMessage(25312u), kModule, __LINE__);
    }
}

// ---- CkdExceptions

IMPLEMENT_SERIAL(CkdExceptions, CObject, 1)

CkdExceptions::CkdExceptions() : m_pParent(nullptr) {
    m_cursor = m_list.end();
    throw KdFail(0xA00062B0u, LoadMessage(25264u, "CkdExceptions"), CString(), kModule, __LINE__);
}

CkdExceptions::CkdExceptions(CkdBaseRecord* parent) : m_pParent(parent) { m_cursor = m_list.end(); }

CkdExceptions::CkdExceptions(const CkdExceptions& source, CkdBaseRecord* parent) : CObject(), m_pParent(parent) {
    m_cursor = m_list.end();
    *this = source;
}

CkdExceptions& CkdExceptions::operator=(const CkdExceptions& source) {
    // RemoveAll below would otherwise empty the very list that is to be copied.
    if (this == &source) return *this;
    RemoveAll();
    for (const CkdException* e : source.m_list) {
        // The copies belong to this object's parent, not to the source's.
        auto* copy = new (std::nothrow) CkdException(*e, m_pParent);
        if (!copy) RaiseAllocation("CkdException", __LINE__);
        CkdException* held = nullptr;
        if (!Insert(copy, &held)) delete copy;
    }
    return *this;
}

CkdExceptions::~CkdExceptions() { RemoveAll(); }

// Works in step like the comparison of single exceptions, relying on both lists being in date
// order. The parents are not compared.
bool CkdExceptions::IsEqual(const CkdExceptions& other) const {
    if (m_list.size() != other.m_list.size()) return false;
    auto a = m_list.begin();
    auto b = other.m_list.begin();
    for (; a != m_list.end(); ++a, ++b)
        if (!(*a)->IsEqual(**b)) return false;
    return true;
}

// Walks back from the end to the place for the date. With 3 March and 10 March held, 5 March
// passes the 10th, stops at the 3rd and goes in between. On true the list owns the exception; on
// false the caller still does and must delete it.
bool CkdExceptions::Insert(CkdException* exception, CkdException** held) {
    const COleDateTime& date = exception->GetOriginalDate();
    auto it = m_list.end();
    while (it != m_list.begin()) {
        auto prev = std::prev(it);
        const COleDateTime& d = (*prev)->GetOriginalDate();
        if (KdSameDate(d, date)) {
            *held = *prev;
            return false;
        }
        if (d.m_dt <= date.m_dt) break;
        it = prev;
    }
    m_list.insert(it, exception);
    *held = exception;
    return true;
}

// When the date is already held, out receives the held exception and its deleted mark stays as it
// was; the argument deleted then has no effect.
CkdError CkdExceptions::Add(const COleDateTime& originalDate, BYTE deleted, CkdException** out) {
    *out = nullptr;
    auto* exception = new (std::nothrow) CkdException(m_pParent, originalDate, deleted);
    if (!exception) RaiseAllocation("CkdException", __LINE__);
    if (!Insert(exception, out)) delete exception;
    return CkdError();
}

// A date already held is merged into the existing exception, which can fail on conflicting
// overrides. Otherwise an empty exception is added first and then filled by assignment.
CkdError CkdExceptions::AddCopy(const CkdException& source, CkdException** out) {
    CkdException* existing = nullptr;
    Find(source.GetOriginalDate(), &existing);
    if (existing) {
        *out = existing;
        return existing->Merge(source);
    }
    CkdError err = Add(source.GetOriginalDate(), source.IsDeleted(), out);
    if (err.GetStatus() != 0 || !*out) return err;
    try {
        **out = source;
    } catch (CkdError& raised) {
        return raised;
    }
    return CkdError();
}

// The wanted date is reduced to whole seconds before the search. No match is not an error: the
// result is success with a null out, so callers must test the pointer.
CkdError CkdExceptions::Find(const COleDateTime& date, CkdException** out) const {
    *out = nullptr;
    const COleDateTime wanted = KdWholeSeconds(date);
    for (CkdException* e : m_list) {
        const COleDateTime& d = e->GetOriginalDate();
        if (KdSameDate(d, wanted)) {
            *out = e;
            break;
        }
        // The list ascends by date, so nothing after this point can match.
        if (d.m_dt > wanted.m_dt) break;
    }
    return CkdError();
}

CkdError CkdExceptions::Remove(const COleDateTime& date) {
    CkdException* found = nullptr;
    Find(date, &found);
    if (!found) return CkdError();
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if (*it != found) continue;
        // As in RemoveProperty, the cursor leaves the element before it is erased, so an iteration
        // can go on after the removal.
        if (m_cursor == it) ++m_cursor;
        m_list.erase(it);
        break;
    }
    delete found;
    return CkdError();
}

CkdError CkdExceptions::RemoveAll() {
    for (CkdException* e : m_list) delete e;
    m_list.clear();
    m_cursor = m_list.end();
    return CkdError();
}

CkdError CkdExceptions::GetCount(LONG* out) const {
    *out = static_cast<LONG>(m_list.size());
    return CkdError();
}

CkdError CkdExceptions::BeginIteration() {
    m_cursor = m_list.begin();
    return CkdError();
}

// Puts the cursor on the first exception at or after date, or at the end if there is none, so that
// GetNext continues from there. Only the date value counts, not its status.
CkdError CkdExceptions::SeekToDate(const COleDateTime& date) {
    m_cursor = m_list.begin();
    while (m_cursor != m_list.end() && (*m_cursor)->GetOriginalDate().m_dt < date.m_dt) ++m_cursor;
    return CkdError();
}

// Hands out the exception and then advances. The list keeps ownership, so the pointer holds until
// that exception is removed.
CkdError CkdExceptions::GetNext(CkdException** out) {
    if (m_cursor == m_list.end()) {
        *out = nullptr;
        CkdError err;
        err.AddStatus(kdStatusNotFound);
        return err;
    }
    *out = *m_cursor++;
    return CkdError();
}

// Stops at the first conflict; the exceptions merged before it remain changed.
CkdError CkdExceptions::Merge(const CkdExceptions& other) {
    for (const CkdException* theirs : other.m_list) {
        CkdException* mine = nullptr;
        CkdError err = AddCopy(*theirs, &mine);
        if (err.GetStatus() != 0) return err;
    }
    return CkdError();
}

CString CkdExceptions::GetSummaryText(BOOL withValues) const {
    CString text;
    for (const CkdException* e : m_list) text += e->GetSummaryText(withValues);
    return text;
}

void CkdExceptions::Serialize(CArchive& ar) {
    try {
        if (ar.IsStoring()) {
            ar << static_cast<DWORD>(m_list.size());
            for (CkdException* e : m_list) e->Serialize(ar);
            return;
        }
        // Loading replaces the whole content, and it resets the cursor before the old elements are
        // gone from use.
        RemoveAll();
        DWORD count = 0;
        ar >> count;
        for (DWORD n = 0; n < count; ++n) {
            // Created with a placeholder date and the current parent; Serialize fills in the real
            // date. It must be loaded before Insert, because Insert sorts by that date.
            auto* exception = new (std::nothrow) CkdException(m_pParent, COleDateTime(), 0);
            if (!exception) RaiseAllocation("CkdException", __LINE__);
            try {
                exception->Serialize(ar);
            } catch (...) {
                // The list does not own the exception yet, so a failed read has to delete it here.
                delete exception;
                throw;
            }
            CkdException* held = nullptr;
            if (!Insert(exception, &held)) delete exception;  // a repeated date keeps the first
        }
    } catch (...) {
        kdRaiseCaughtException(0xA00062E0u, LoadMessage(25312u), kModule, __LINE__);
    }
}
