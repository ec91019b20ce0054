// CategoryLink: one handheld category bound to one place on the Outlook side (the root
// contact folder, a subfolder of it, another contact folder or the Global Address List).
// CategoryLinks: the list of all links of a user, with a sort order and a cursor.
#pragma once
#include "platform/mfc/CArray.h"
#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"

class CategoryLink : public CObject {
public:
    CategoryLink();
    CategoryLink(const CategoryLink& other);
    CategoryLink& operator=(const CategoryLink& other);
    ~CategoryLink() override;

    BYTE m_nCategoryId;
    BYTE m_nCategoryIndex;
    int m_nKind;  // 0 root, 1 subfolder, 2 extended
    CString m_strEntryID;
    CString m_strStoreID;
    CString m_strPath;
    int m_nState;  // 0 made, 1 deleted, 2 new, 3 renamed, 4 changed, 5 synchronised
    CString m_strName;
    CString m_strOldName;
    CString m_strPrevEntryID;
    CString m_strPrevStoreID;
    int m_nFirstSyncAction;
    int m_nAction;
    CStringArray m_filterCategories;
    int m_nFilterSense;
    int m_nFlags;
    CString m_strOutlookCategories;
    DWORD m_nExtra1;
    CString m_strExtra2;
    DWORD m_nExtra2;
    CString m_strExtra3;
    CString m_strExtra4;
    CString m_strExtra5;
    DWORD m_nExtra3;
    DWORD m_nExtra4;
};

class CategoryLinks : public CObject {
public:
    CategoryLinks();
    ~CategoryLinks() override;
    CategoryLinks(const CategoryLinks&) = delete;
    CategoryLinks& operator=(const CategoryLinks&) = delete;

    // Walk in sort order; FALSE at the end.
    BOOL GetFirst(CategoryLink** out);
    BOOL GetNext(CategoryLink** out);
    void Reset(BOOL removeAll);
    void RemoveDeletedLinks();
    void MarkAllReadded(int syncType);

    BOOL m_bHasFilters;
    CString m_strStoreID;
    BOOL m_bChanged;
    int m_nCursor;
    int m_nSortMode;
    CDWordArray m_order;
    CArray<CategoryLink, const CategoryLink&> m_links;
};
