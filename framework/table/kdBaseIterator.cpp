/*
 * Copies a table's record pointers into a vector, sorts them on request and walks them in both
 * directions. A read that finds no snapshot builds an unsorted one; a sort checks the field
 * against the schema, stores field and mode, and builds again. The position lies between records,
 * from 0 to the count: GetNext reads and then steps, GetPrev steps and then reads. Building leaves
 * the position alone, so a walk after a sort begins with MoveFirst or MoveLast.
 */
#include "framework/table/kdBaseIterator.h"

#include <algorithm>

#include "framework/error/CaughtException.h"
#include "framework/message/LoadMessage.h"
#include "framework/record/CkdBaseRecord.h"
#include "framework/record/kdFail.h"
#include "framework/schema/CkdBaseSchema.h"
#include "framework/table/CkdBaseTable.h"
#include "platform/mfc/CException.h"

kdBaseIterator::kdBaseIterator(CkdBaseTable* table)
    : m_pTable(table),
      m_bBuilt(false),
      m_ulSortField(0),
      m_ulSortMode(kUnsorted),
      m_ulCount(0),
      m_ulPosition(0),
      m_szModule("kdBaseIterator") {}

kdBaseIterator::~kdBaseIterator() { m_snapshot.clear(); }

// The position is kept. Because the snapshot counts as not built, the next read takes a fresh,
// unsorted one.
void kdBaseIterator::Reset() {
    m_snapshot.clear();
    m_ulCount = 0;
    m_ulSortField = 0;
    m_ulSortMode = kUnsorted;
    m_bBuilt = false;
}

// The message includes the current sort field, so this has to run before Reset sets that field to
// 0. Without a table the name in the message stays empty.
CkdError kdBaseIterator::BuildFailure(LONG line, const CString& detail) const {
    CString name;
    if (m_pTable) m_pTable->GetName(&name);
    return KdFail(0xA000629Au, LoadMessage(25242u, name, m_ulSortField), detail, m_szModule, line);
}

CkdError kdBaseIterator::BuildSnapshot(bool masked, LONG mask) {
    try {
        DWORD count = 0;
        if (!m_pTable) return BuildFailure(__LINE__);
        CkdError err = m_pTable->GetRecordCount(&count);
        if (err.GetStatus() != 0) {
            CkdError failure = BuildFailure(__LINE__);
            err += failure;
            return err;
        }
        m_ulCount = count;
        m_bBuilt = true;
        m_snapshot.clear();
        m_snapshot.reserve(count);
        // Pointers are copied, not records: a later edit of a record shows through the snapshot
        // but does not move the record to a new sorted place.
        m_pTable->AppendRecords(m_snapshot);
        // The number of pointers actually collected replaces the table's own counter, so the
        // bounds checks in GetNext and GetPrev match the vector.
        m_ulCount = static_cast<DWORD>(m_snapshot.size());
        if (m_ulSortMode != kUnsorted) {
            const int field = static_cast<int>(m_ulSortField);
            // Any mode other than kAscending and kUnsorted sorts descending.
            const bool ascending = m_ulSortMode == kAscending;
            if (masked) {
                std::sort(m_snapshot.begin(), m_snapshot.end(), [=](CkdBaseRecord* a, CkdBaseRecord* b) {
                    return ascending ? a->FieldLessMasked(field, *b, mask) : a->FieldGreaterMasked(field, *b, mask);
                });
            } else {
                // Descending order has its own comparer because negating "less" would yield true
                // for equal records, which std::sort does not allow. Records with equal values end
                // up in no particular order.
                std::sort(m_snapshot.begin(), m_snapshot.end(), [=](CkdBaseRecord* a, CkdBaseRecord* b) {
                    return ascending ? a->FieldLess(field, *b) : a->FieldGreater(field, *b);
                });
            }
        }
        return CkdError();
    } catch (...) {
        const kdCaught caught = kdClassifyCaught();
        const bool raised = caught.kind == kdCaughtKind::Error;
        // A raised CkdError is kept as the start of the result; any other exception survives as
        // the detail text of the build failure.
        CkdError err = raised ? caught.error : CkdError();
        CkdError failure = BuildFailure(__LINE__, raised ? CString() : caught.text);
        err += failure;
        // The vector may be half filled or half sorted here, so it is dropped rather than left
        // readable.
        Reset();
        return err;
    }
}

CkdError kdBaseIterator::Build() { return BuildSnapshot(false, 0); }

CkdError kdBaseIterator::BuildMasked(LONG mask) { return BuildSnapshot(true, mask); }

CkdError kdBaseIterator::BuildUnsorted() {
    // BuildSnapshot takes field and mode from the members, so an earlier sort must be cleared
    // first.
    m_ulSortField = 0;
    m_ulSortMode = kUnsorted;
    return Build();
}

bool kdBaseIterator::CheckSortField(int field, VARTYPE* type, CkdError& err) {
    CkdBaseSchema* schema = nullptr;
    DWORD count = 0;
    if (!m_pTable || m_pTable->GetSchema(&schema).GetStatus() != 0 || !schema ||
        schema->GetFieldCount(&count).GetStatus() != 0) {
        err = BuildFailure(__LINE__);
        return false;
    }
    // The sign is tested before the cast, which would turn -1 into 4294967295. The count is cast
    // to signed before 1 is subtracted: 5 fields give an upper bound of 4, and an empty schema
    // gives -1 instead of a huge number.
    if (field < 0 || static_cast<DWORD>(field) >= count) {
        err = BuildFailure(__LINE__, KdIndexDetail(field, static_cast<long>(count) - 1));
        return false;
    }
    if (schema->GetFieldType(field, type).GetStatus() != 0) {
        err = BuildFailure(__LINE__);
        return false;
    }
    return true;
}

CkdError kdBaseIterator::SortByField(int field, LONG mode) {
    CkdError err;
    if (mode == kUnsorted) {
        err = BuildUnsorted();
        if (err.GetStatus() != 0) err.Add(0xA000629Au, LoadMessage(25242u), CString(), kdStatusError, m_szModule, __LINE__);
        return err;
    }
    VARTYPE type = VT_EMPTY;
    // A bad field index returns before anything is changed, so the previous snapshot and sort
    // remain.
    if (!CheckSortField(field, &type, err)) return err;
    if (type == VT_PTR || type == VT_BLOB) {
        // For a type that has no order, the previous sort is replaced by an unsorted snapshot. The
        // result of that build is dropped in favour of the type error.
        BuildUnsorted();
        return KdFail(0xA00062AEu, LoadMessage(25262u, field, CkdBaseSchema::Vartype2Text(type)), CString(),
                      m_szModule, __LINE__);
    }
    m_ulSortField = static_cast<DWORD>(field);
    m_ulSortMode = static_cast<DWORD>(mode);
    err = Build();
    if (err.GetStatus() != 0) err.AddContext(m_szModule, __LINE__);
    return err;
}

CkdError kdBaseIterator::SortByFieldMasked(int field, LONG mask, LONG mode) {
    CkdError err;
    if (mode == kUnsorted) return BuildUnsorted();
    VARTYPE type = VT_EMPTY;
    if (!CheckSortField(field, &type, err)) return err;
    // The mask is a LONG, so only 32-bit integer fields are accepted; other types leave an
    // unsorted snapshot, as in SortByField.
    if (type != VT_I4) {
        BuildUnsorted();
        return KdFail(0xA00062AEu, LoadMessage(25262u, field, CkdBaseSchema::Vartype2Text(type)), CString(),
                      m_szModule, __LINE__);
    }
    m_ulSortField = static_cast<DWORD>(field);
    m_ulSortMode = static_cast<DWORD>(mode);
    err = BuildMasked(mask);
    if (err.GetStatus() != 0) err.AddContext(m_szModule, __LINE__);
    return err;
}

CkdError kdBaseIterator::GetSortField(DWORD* out) const {
    *out = m_ulSortField;
    return CkdError();
}

CkdError kdBaseIterator::GetSortMode(DWORD* out) const {
    *out = m_ulSortMode;
    return CkdError();
}

// Counts the records in the snapshot, which can differ from the table's count once records are
// added or removed.
CkdError kdBaseIterator::GetCount(DWORD* out) {
    if (!m_bBuilt) {
        CkdError err = BuildUnsorted();
        if (err.GetStatus() != 0) {
            err.Add(0xA00062CDu, LoadMessage(25293u), CString(), kdStatusError, m_szModule, __LINE__);
            return err;
        }
    }
    *out = m_ulCount;
    return CkdError();
}

CkdError kdBaseIterator::MoveFirst() {
    // Position 0 suits any snapshot, even an empty one, so nothing needs to be built here.
    m_ulPosition = 0;
    return CkdError();
}

CkdError kdBaseIterator::MoveLast() {
    if (!m_bBuilt) {
        CkdError err = BuildUnsorted();
        if (err.GetStatus() != 0) {
            err.AddContext(m_szModule, __LINE__);
            return err;
        }
    }
    // One past the last record: with 3 records the position becomes 3, GetPrev then returns index
    // 2, and GetNext reports not found.
    m_ulPosition = m_ulCount;
    return CkdError();
}

CkdError kdBaseIterator::GetNext(CkdBaseRecord** out) {
    *out = nullptr;
    if (!m_bBuilt) {
        CkdError err = BuildUnsorted();
        if (err.GetStatus() != 0) {
            err.AddContext(m_szModule, __LINE__);
            return err;
        }
    }
    CkdError err;
    // At the end the position stays put, so repeated calls keep reporting not found and GetPrev
    // still returns the last record.
    if (m_ulPosition < m_ulCount) {
        *out = m_snapshot[m_ulPosition++];
    } else {
        err.AddStatus(kdStatusNotFound);
    }
    return err;
}

CkdError kdBaseIterator::GetPrev(CkdBaseRecord** out) {
    *out = nullptr;
    if (!m_bBuilt) {
        CkdError err = BuildUnsorted();
        if (err.GetStatus() != 0) {
            err.AddContext(m_szModule, __LINE__);
            return err;
        }
    }
    CkdError err;
    // The test comes before the decrement because the unsigned position would wrap below 0. After
    // GetNext has returned index 1 the position is 2, so GetPrev returns index 1 again.
    if (m_ulPosition > 0) {
        *out = m_snapshot[--m_ulPosition];
    } else {
        err.AddStatus(kdStatusNotFound);
    }
    return err;
}
