// CategoryLink: one handheld category bound to one place on the Outlook side (the root
// contact folder, a subfolder of it, another contact folder or the Global Address List).
// CategoryLinks: the list of all links of a user, with a sort order and a cursor.
#pragma once
#include "platform/mfc/CArray.h"
#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"

class CArchive;

// Kinds, states and actions of a link.
enum CategoryLinkKind { kdLinkRoot = 0, kdLinkSubfolder = 1, kdLinkExtended = 2 };
enum CategoryLinkState {
    kdLinkMade = 0,
    kdLinkDeleted = 1,
    kdLinkNew = 2,
    kdLinkRenamed = 3,
    kdLinkChanged = 4,
    kdLinkSynchronised = 5,
};
enum CategoryLinkAction {
    kdActionSynchronize = 0,
    kdActionOutlookOverwrites = 1,
    kdActionHandheldOverwrites = 2,
    kdActionFollowHotSync = 3,
    kdActionNoFolder = 4,
};
constexpr int kdLinkFlagUnresolved = 1;
constexpr int kdLinkFlagGal = 2;
constexpr const char* kdDeletedSuffix = "[DeletedDeleted]";
constexpr DWORD kdCategoryLinksVersion = 1001;

class CategoryLink : public CObject {
    DECLARE_DYNAMIC(CategoryLink)
public:
    CategoryLink();
    CategoryLink(const CategoryLink& other);
    CategoryLink& operator=(const CategoryLink& other);
    ~CategoryLink() override;

    // The list stores links field by field.
    void Serialize(CArchive&) override {}
    CString GetNameWithoutDeletedSuffix() const;
    // -1 unless extended; an extended link in state 2 or 4 its first-sync action, else its action.
    int GetSyncAction() const;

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

// Positions are positions in the sort order unless said otherwise. A link handed out
// is a pointer into the list, valid until the list changes.
class CategoryLinks : public CObject {
    DECLARE_DYNAMIC(CategoryLinks)
public:
    CategoryLinks();
    ~CategoryLinks() override;
    CategoryLinks(const CategoryLinks&) = delete;
    CategoryLinks& operator=(const CategoryLinks&) = delete;

    void Add(const CategoryLink& link);
    void RemoveAt(int position);
    void Remove(const CategoryLink* link);
    void RemoveSubfolderLinks();
    void RemoveDeletedLinks();
    void Reset(BOOL removeAll);

    BOOL FindByName(const CString& name, CategoryLink** out);
    BOOL FindById(BYTE categoryId, CategoryLink** out);
    BOOL FindByIndex(BYTE categoryIndex, CategoryLink** out);
    BOOL FindByFolder(const CString& entryId, CategoryLink** out);
    // TRUE when a link of index 0 exists; else the root link is added (FALSE).
    BOOL EnsureUnfiledLink(CategoryLink** out);

    // Walk in sort order; FALSE at the end.
    BOOL GetFirst(CategoryLink** out);
    BOOL GetNext(CategoryLink** out);
    BOOL GetAt(int position, CategoryLink** out);

    void SortByState();
    void SortByName();
    void ResetOrder();
    void Resort();

    void Serialize(CArchive& ar) override;
    // 0 loaded, 1 empty path, 2 no such file, 3 there but it could not be opened or read,
    // 4 damaged (its bytes are not a list of links).
    int Load(const CString& path);
    // 0 saved, 1 empty path, 2 exception while opening, 3 no folder part, 4 the folder
    // cannot be made or the file still cannot be opened, 5 exception while writing.
    int Save(const CString& path);

    void MarkAllReadded(int syncType);
    int GetCount(BOOL excludeDeleted) const;
    BOOL HasExtendedLink(BOOL skipDeleted, BOOL skipNoFolder) const;
    // TRUE when the link was removed from the list.
    BOOL Delete(CategoryLink* link);
    BOOL DeleteAt(int position);
    void DeleteLinksForMissingRoot(BOOL all);
    BOOL IsSubfolderOfRoot(const CategoryLink* link);
    BOOL IsRootFolder(const CategoryLink* link);
    static CString StripDeletedSuffix(const CString& name);
    BOOL Undelete(CategoryLink* link);
    BOOL UndeleteAt(int position);
    BOOL HasGalLink(BOOL skipDeleted) const;
    BOOL AddGalLink();
    BOOL DeleteGalLinks();

    BOOL m_bHasFilters;
    CString m_strStoreID;
    BOOL m_bChanged;
    int m_nCursor;
    int m_nSortMode;
    CDWordArray m_order;
    CArray<CategoryLink, const CategoryLink&> m_links;

private:
    int StorageIndexOf(const CategoryLink* link) const;
    void RemoveStorageAt(int index);
    BOOL FindByKey(BOOL byId, BYTE key, CategoryLink** out);
    void ExchangeSort(int (*compare)(const CategoryLink&, const CategoryLink&));
};
