// HHCategory: the handheld's current categories compared with those stored at the end of
// the last synchronisation, one entry per category with what happened to it.
#pragma once
#include "platform/mfc/CArray.h"
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"

class CkdCategoryMgr;
class CkdError;
class CategoryLink;

// States of an entry.
enum HHCategoryState { kdCatGone = 1, kdCatNew = 2, kdCatRenamed = 3, kdCatKept = 5 };

class HHCategoryEntry {
public:
    BYTE m_nCategoryId = 0;
    BYTE m_nCategoryIndex = 0;  // now; the stored index for a category that is gone
    CString m_strName;          // now; the stored name for a category that is gone
    CString m_strPrevName;      // at the last synchronisation
    int m_nState = 0;
};

class HHCategory {
public:
    explicit HHCategory(CkdError* errors);
    ~HHCategory();
    HHCategory(const HHCategory&) = delete;
    HHCategory& operator=(const HHCategory&) = delete;

    // Rebuilds the list; a clash of two names (ignoring case) is reported through the
    // error object and m_bDuplicateNames.
    void Build(const CkdCategoryMgr& current, const CkdCategoryMgr& stored);

    // Out values point into the list (null when FALSE), valid until the next Build.
    BOOL GetFirst(HHCategoryEntry** out);
    BOOL GetNext(HHCategoryEntry** out);
    BOOL FindByName(const CString& name, HHCategoryEntry** out);
    BOOL FindByPreviousName(const CString& name, HHCategoryEntry** out);
    BOOL FindBestByPreviousName(const CString& name, HHCategoryEntry** out);
    BOOL FindByIndex(int categoryIndex, HHCategoryEntry** out);
    BOOL FindForLink(CategoryLink* link, HHCategoryEntry** out);
    int CountPresent() const;
    int GetCount() const { return m_entries.GetSize(); }

    int m_nCursor;
    CArray<HHCategoryEntry, const HHCategoryEntry&> m_entries;
    CkdError* m_pErrors;
    BOOL m_bDuplicateNames;
};
