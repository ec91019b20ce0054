#include "state/CategoryLinks.h"

#include "state/PendingOperation.h"

CategoryLink::CategoryLink()
    : m_nCategoryId(0xFF),
      m_nCategoryIndex(0xFF),
      m_nKind(1),
      m_nState(0),
      m_nFirstSyncAction(0),
      m_nAction(3),
      m_nFilterSense(1),
      m_nFlags(0),
      m_nExtra1(0),
      m_nExtra2(0),
      m_nExtra3(0),
      m_nExtra4(0) {}

CategoryLink::CategoryLink(const CategoryLink& other) : CObject() { *this = other; }

CategoryLink& CategoryLink::operator=(const CategoryLink& other) {
    if (this == &other) return *this;
    m_nCategoryId = other.m_nCategoryId;
    m_nCategoryIndex = other.m_nCategoryIndex;
    m_nKind = other.m_nKind;
    m_strEntryID = other.m_strEntryID;
    m_strStoreID = other.m_strStoreID;
    m_strPath = other.m_strPath;
    m_nState = other.m_nState;
    m_strName = other.m_strName;
    m_strOldName = other.m_strOldName;
    m_strPrevEntryID = other.m_strPrevEntryID;
    m_strPrevStoreID = other.m_strPrevStoreID;
    m_nFirstSyncAction = other.m_nFirstSyncAction;
    m_nAction = other.m_nAction;
    m_filterCategories.Copy(other.m_filterCategories);
    m_nFilterSense = other.m_nFilterSense;
    m_nFlags = other.m_nFlags;
    m_strOutlookCategories = other.m_strOutlookCategories;
    m_nExtra1 = other.m_nExtra1;
    m_strExtra2 = other.m_strExtra2;
    m_nExtra2 = other.m_nExtra2;
    m_strExtra3 = other.m_strExtra3;
    m_strExtra4 = other.m_strExtra4;
    m_strExtra5 = other.m_strExtra5;
    m_nExtra3 = other.m_nExtra3;
    m_nExtra4 = other.m_nExtra4;
    return *this;
}

CategoryLink::~CategoryLink() = default;

CategoryLinks::CategoryLinks() : m_bHasFilters(FALSE), m_bChanged(FALSE), m_nCursor(-1), m_nSortMode(0) {}

CategoryLinks::~CategoryLinks() = default;

BOOL CategoryLinks::GetFirst(CategoryLink**) { kdThrowPending("CategoryLinks::GetFirst", "BaseConduit", __LINE__); }

BOOL CategoryLinks::GetNext(CategoryLink**) { kdThrowPending("CategoryLinks::GetNext", "BaseConduit", __LINE__); }

void CategoryLinks::Reset(BOOL) { kdThrowPending("CategoryLinks::Reset", "BaseConduit", __LINE__); }

void CategoryLinks::RemoveDeletedLinks() {
    kdThrowPending("CategoryLinks::RemoveDeletedLinks", "BaseConduit", __LINE__);
}

void CategoryLinks::MarkAllReadded(int) { kdThrowPending("CategoryLinks::MarkAllReadded", "BaseConduit", __LINE__); }
