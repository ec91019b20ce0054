// kdBaseIterator: a snapshot of a table's records, optionally sorted on one field, and a
// position in it. The snapshot is taken at the first read or sort and again at every
// later sort; it does not follow the table afterwards.
#pragma once
#include <vector>

#include "framework/error/CkdError.h"
#include "platform/mfc/CObject.h"
#include "platform/com/variant.h"
#include "platform/mfc/CString.h"

class CkdBaseRecord;
class CkdBaseTable;

class kdBaseIterator : public CObject {
public:
    enum SortMode : DWORD { kAscending = 0, kDescending = 1, kUnsorted = 2 };

    explicit kdBaseIterator(CkdBaseTable* table);
    ~kdBaseIterator() override;
    kdBaseIterator(const kdBaseIterator&) = delete;
    kdBaseIterator& operator=(const kdBaseIterator&) = delete;

    virtual void EmptyHook(DWORD) {}

    CkdError SortByField(int field, LONG mode);
    CkdError SortByIndex(LONG mode) { return SortByField(0, mode); }
    CkdError BuildUnsorted();
    CkdError Build();
    CkdError SortByFieldMasked(int field, LONG mask, LONG mode);
    CkdError BuildMasked(LONG mask);

    CkdError GetSortField(DWORD* out) const;
    CkdError GetSortMode(DWORD* out) const;
    CkdError GetCount(DWORD* out);
    CkdError MoveFirst();
    CkdError MoveLast();
    CkdError GetNext(CkdBaseRecord** out);
    CkdError GetPrev(CkdBaseRecord** out);

    CkdBaseTable* GetTable() const { return m_pTable; }

protected:
    // Takes the snapshot and sorts it: plainly, or with the mask comparers when masked.
    CkdError BuildSnapshot(bool masked, LONG mask);
    // Gives up the snapshot: empty, unsorted and not built.
    void Reset();
    // Checks that field can be sorted on (type is its schema type); fills err otherwise.
    bool CheckSortField(int field, VARTYPE* type, CkdError& err);
    CkdError BuildFailure(LONG line, const CString& detail = CString()) const;

    CkdBaseTable* m_pTable;
    bool m_bBuilt;
    DWORD m_ulSortField;
    DWORD m_ulSortMode;
    DWORD m_ulCount;
    DWORD m_ulPosition;
    std::vector<CkdBaseRecord*> m_snapshot;
    CString m_szModule;
};
