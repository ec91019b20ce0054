/*
 * Wraps the base iterator's walking, sorting and searching in KdGuard, so that an exception raised
 * inside comes back as a CkdError. The first-record and Find calls rewind and then continue with
 * GetNext or FindNext. The named shortcuts supply a fixed field position and sort ascending.
 */
#include "framework/table/GIterator.h"

#include "framework/message/LoadMessage.h"
#include "framework/record/kdGuard.h"

namespace {
// Positions in the schema, used to address record fields by number; they must change together with
// the schema's field order.
constexpr int kStatusField = 1;
constexpr int kRecIdField = 2;
constexpr int kEntryIdField = 3;
constexpr int kCategoryIdxField = 6;
}  // namespace

GIterator::GIterator(CkdBaseTable* table) : kdIterator(table) { m_szModule = "GIterator"; }

GIterator::~GIterator() = default;

CkdError GIterator::GetFirst(CkdBaseRecord** out) {
    return KdGuard(m_szModule, __LINE__, [&] {
        *out = nullptr;
        // Rewinds without rebuilding, so the current snapshot and its sort order stay in use.
        MoveFirst();
        return GetNext(out);
    });
}

CkdError GIterator::GetNext(CkdBaseRecord** out) {
    return KdGuard(m_szModule, __LINE__, [&] {
        *out = nullptr;
        // The qualified name keeps this from calling itself without end.
        return kdIterator::GetNext(out);
    });
}

CkdError GIterator::Find(int field, const LONG& value, CkdBaseRecord** out) {
    return KdGuard(m_szModule, __LINE__, [&] {
        *out = nullptr;
        // Starting from the top makes Find return the first match in the current order. Repeating
        // Find gives that match again; further matches come from FindNext.
        MoveFirst();
        return FindNext(field, value, out);
    });
}

CkdError GIterator::Find(int field, const CString& value, CkdBaseRecord** out) {
    return KdGuard(m_szModule, __LINE__, [&] {
        *out = nullptr;
        MoveFirst();
        return FindNext(field, value, out);
    });
}

CkdError GIterator::SortByStatus() {
    return KdGuard(m_szModule, __LINE__, [&] { return SortByField(kStatusField, kAscending); });
}

CkdError GIterator::SortByRecID() {
    return KdGuard(m_szModule, __LINE__, [&] { return SortByField(kRecIdField, kAscending); });
}

CkdError GIterator::SortByCategoryIdx() {
    return KdGuard(m_szModule, __LINE__, [&] { return SortByField(kCategoryIdxField, kAscending); });
}

CkdError GIterator::FindByRecID(LONG recId, CkdBaseRecord** out) { return Find(kRecIdField, recId, out); }

CkdError GIterator::FindByEntryID(const CString& entryId, CkdBaseRecord** out) {
    return Find(kEntryIdField, entryId, out);
}

CkdError GIterator::FindByCategoryIdx(LONG categoryIdx, CkdBaseRecord** out) {
    return Find(kCategoryIdxField, categoryIdx, out);
}
