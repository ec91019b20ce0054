// What the category and folder-mode passes of the engine share: the contact-folder type
// of Folders.Add, a VARIANT holding a long, a case-blind lookup of a handheld category and
// a new subfolder link.
#pragma once
#include "framework/locale/ListSeparator.h"
#include "framework/category/CkdCategoryMgr.h"
#include "platform/mfc/AfxFormatString.h"
#include "platform/mfc/COleVariant.h"
#include "platform/mfc/CString.h"
#include "state/CategoryLinks.h"

// Folders.Add type of a contact folder.
constexpr LONG kdOlFolderContacts = 10;
// The message class of a contact folder's items, and the most characters of a subfolder name.
constexpr const char* kdContactClass = "IPM.Contact";
constexpr int kdSubfolderNameLength = 15;

inline COleVariant kdVariantLong(LONG value) { return COleVariant(value, VT_I4); }

// The handheld category of that name, ignoring case; null when none.
inline CkdCategory* kdFindCategoryNoCase(CkdCategoryMgr& categories, const CString& name) {
    CkdCategory* category = nullptr;
    for (int r = categories.GetFirst(category); r == CkdCategoryMgr::kOk && category; r = categories.GetNext(category))
        if (category->m_szName.CompareNoCase(name) == 0) return category;
    return nullptr;
}

// A string of the resource module with its "%1" insert filled.
inline CString kdFormat1(UINT id, LPCSTR text) {
    CString out;
    AfxFormatString1(out, id, text);
    return out;
}


// A new link of a subfolder of that name, following the HotSync action.
inline CategoryLink kdNewSubfolderLink(const CString& name, const CString& entryId, const CString& storeId) {
    CategoryLink link;
    link.m_nKind = kdLinkSubfolder;
    link.m_nState = kdLinkNew;
    link.m_strEntryID = entryId;
    link.m_strStoreID = storeId;
    link.m_strPath = name;
    link.m_strName = name;
    link.m_nAction = kdActionFollowHotSync;
    return link;
}
