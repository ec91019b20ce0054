// CkdCategoryMgr: the categories of one side in the handheld's model: at most 16, each
// in a slot 0-15 with a unique id 0-254, "Unfiled" in slot 0 under id 0.
//
// Result codes: 0 done or found, 1 a name that leaves an empty short name, 3 the set is
// full, 4 not found (or no further category), 5 a slot outside 0-15 (or taken, for Add),
// 6 an id outside 0-254 (or taken, for Add).
//
// The scans (FindByName, FindById, storing, copying) visit the categories from the most
// recently added back to the earliest; GetFirst/GetNext walk them in slot order.
#pragma once
#include <list>

#include "framework/category/CkdCategory.h"

class CkdCategoryMgr : public CObject {
    DECLARE_SERIAL(CkdCategoryMgr)
public:
    enum Result : int { kOk = 0, kEmptyShortName = 1, kFull = 3, kNotFound = 4, kBadIndex = 5, kBadId = 6 };
    static constexpr int kMaxCategories = 16;
    static constexpr int kMaxId = 254;
    static constexpr int kFirstDesktopId = 128;

    // A set holding "Unfiled".
    CkdCategoryMgr();
    // A copy of every category (the source's snapshot is not copied).
    CkdCategoryMgr(const CkdCategoryMgr& other);
    CkdCategoryMgr& operator=(const CkdCategoryMgr& other);
    ~CkdCategoryMgr() override;

    void Serialize(CArchive& ar) override;

    // On success the set owns the category; on a refusal the caller still does.
    int Add(CkdCategory* category);
    int Remove(int slot);
    int Rename(int slot, const CString& name);
    void RemoveAll(BOOL includeUnfiled);
    int GetFirst(CkdCategory*& out);
    int GetNext(CkdCategory*& out);
    int FindByName(const CString& name, CkdCategory*& out) const;
    int FindByIndex(int slot, CkdCategory*& out) const;
    int FindById(int id, CkdCategory*& out) const;
    // The lowest free slot; -1 when all 16 are used.
    int GetFreeIndex() const;
    // An id for a category made on the desktop (128-254) that Add accepts; -1 when none
    // is free.
    int GetNewId() const;
    void TakeSnapshot(const CkdCategoryMgr& other);
    int GetCount() const { return static_cast<int>(m_categories.size()); }
    LONG GetVersion() const { return m_nVersion; }

    // The short name: at most 8 characters of the name, without " * , . / : ; < > ? \.
    // TRUE when it stays empty.
    static BOOL MakeShortName(CString& shortName, const CString& name);

private:
    void CopyFrom(const CkdCategoryMgr& other);

    LONG m_nCursor;
    std::list<CkdCategory*> m_categories;  // owned; the most recently added first
    LONG m_nVersion;
    CkdCategoryMgr* m_pSnapshot;  // owned
};
