// GIterator: the iterator a table creates. Every operation runs under an exception guard
// (a raised CkdError is returned with this iterator's context; any other exception
// becomes 0xA0000D2F "An unexpected exception occurred."), with shortcuts on the fields of
// the sync-record model.
#pragma once
#include <concepts>

#include "framework/record/CkdBaseRecord.h"
#include "framework/table/kdIterator.h"

class GIterator : public kdIterator {
public:
    explicit GIterator(CkdBaseTable* table);
    ~GIterator() override;

    CkdError GetFirst(CkdBaseRecord** out);
    CkdError GetNext(CkdBaseRecord** out);
    CkdError Find(int field, const LONG& value, CkdBaseRecord** out);
    CkdError Find(int field, const CString& value, CkdBaseRecord** out);

    CkdError SortByStatus();
    CkdError SortByRecID();
    CkdError SortByCategoryIdx();
    CkdError FindByRecID(LONG recId, CkdBaseRecord** out);
    CkdError FindByEntryID(const CString& entryId, CkdBaseRecord** out);
    CkdError FindByCategoryIdx(LONG categoryIdx, CkdBaseRecord** out);

    // The same operations for a record class of the table's model: out is null when the
    // record found is not of that class.
    template <class R>
        requires(std::derived_from<R, CkdBaseRecord> && !std::same_as<R, CkdBaseRecord>)
    CkdError GetFirst(R** out) { return Typed(out, [&](CkdBaseRecord** r) { return GetFirst(r); }); }
    template <class R>
        requires(std::derived_from<R, CkdBaseRecord> && !std::same_as<R, CkdBaseRecord>)
    CkdError GetNext(R** out) { return Typed(out, [&](CkdBaseRecord** r) { return GetNext(r); }); }
    template <class R>
        requires(std::derived_from<R, CkdBaseRecord> && !std::same_as<R, CkdBaseRecord>)
    CkdError Find(int field, const LONG& value, R** out) {
        return Typed(out, [&](CkdBaseRecord** r) { return Find(field, value, r); });
    }
    template <class R>
        requires(std::derived_from<R, CkdBaseRecord> && !std::same_as<R, CkdBaseRecord>)
    CkdError Find(int field, const CString& value, R** out) {
        return Typed(out, [&](CkdBaseRecord** r) { return Find(field, value, r); });
    }
    template <class R>
        requires(std::derived_from<R, CkdBaseRecord> && !std::same_as<R, CkdBaseRecord>)
    CkdError FindByRecID(LONG recId, R** out) {
        return Typed(out, [&](CkdBaseRecord** r) { return FindByRecID(recId, r); });
    }
    template <class R>
        requires(std::derived_from<R, CkdBaseRecord> && !std::same_as<R, CkdBaseRecord>)
    CkdError FindByEntryID(const CString& entryId, R** out) {
        return Typed(out, [&](CkdBaseRecord** r) { return FindByEntryID(entryId, r); });
    }
    template <class R>
        requires(std::derived_from<R, CkdBaseRecord> && !std::same_as<R, CkdBaseRecord>)
    CkdError FindByCategoryIdx(LONG categoryIdx, R** out) {
        return Typed(out, [&](CkdBaseRecord** r) { return FindByCategoryIdx(categoryIdx, r); });
    }

private:
    template <class R, class F>
    CkdError Typed(R** out, F&& op) {
        CkdBaseRecord* record = nullptr;
        CkdError err = op(&record);
        *out = dynamic_cast<R*>(record);
        return err;
    }
};
