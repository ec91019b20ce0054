// Subfolder validation (the links against the folders that exist below the root folder and
// the extended links' folders) and the switch between the single-folder schemes and the
// subfolder scheme.
#include <algorithm>
#include <map>
#include <vector>

#include "engine/BaseConduit.h"
#include "engine/CategoryFolderHelpers.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/message/LoadMessage.h"
#include "platform/outlookom/OlWrappers.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

namespace {

// Values of Outlook's own enumerations: 2 is olPrivate of OlSensitivity, and 1 below is olText of
// OlUserPropertyType.
constexpr LONG kPrivateSensitivity = 2;
constexpr LONG kTextProperty = 1;

// The Automation way to leave out an optional argument: an error variant holding
// DISP_E_PARAMNOTFOUND.
COleVariant Missing() { return COleVariant(static_cast<LONG>(DISP_E_PARAMNOTFOUND), VT_ERROR); }

BOOL IsContactFolder(MAPIFolder& folder) {
    const CString cls = folder.GetDefaultMessageClass();
    // The class only has to begin with kdContactClass, in any letter case, so a folder whose
    // default form is derived from the contact form by an added suffix counts as well.
    return cls.Left(static_cast<int>(strlen(kdContactClass))).CompareNoCase(kdContactClass) == 0;
}

// The item's "PalmPilot Category" (empty when it has none).
CString GetCategoryProperty(_ContactItem& item) {
    UserProperties fields(item.GetUserProperties());
    // The -1 is VARIANT_TRUE and makes Find look among the custom properties. A null result means
    // that the item does not have the property.
    LPDISPATCH found = fields.Find(LoadMessage(IDS_PALMPILOT_CATEGORY), COleVariant(static_cast<SHORT>(-1), VT_BOOL));
    if (!found) return CString();
    UserProperty field(found);
    VARIANT value = field.GetValue();
    CString text = value.vt == VT_BSTR ? CString(value.bstrVal) : CString();
    // The variant is the caller's to free. Its string has been copied into text by now, and a
    // value of another type has given an empty text.
    VariantClear(&value);
    return text;
}

// Overwrites the property or creates it as text when the item lacks it. Like
// DeleteCategoryProperty, it does not save the item; the caller must call Save.
void SetCategoryProperty(_ContactItem& item, const CString& text) {
    UserProperties fields(item.GetUserProperties());
    const CString name = LoadMessage(IDS_PALMPILOT_CATEGORY);
    LPDISPATCH found = fields.Find(name, COleVariant(static_cast<SHORT>(-1), VT_BOOL));
    UserProperty field(found ? found : fields.Add(name, kTextProperty, Missing(), Missing()));
    field.SetValue(COleVariant(text));
}

void DeleteCategoryProperty(_ContactItem& item) {
    UserProperties fields(item.GetUserProperties());
    LPDISPATCH found = fields.Find(LoadMessage(IDS_PALMPILOT_CATEGORY), COleVariant(static_cast<SHORT>(-1), VT_BOOL));
    if (!found) return;
    UserProperty field(found);
    field.Delete();
}

// Removes the collected links, highest address first so that the others stay where they are.
void RemoveLinks(CategoryLinks& links, std::vector<CategoryLink*>& gone) {
    // The pointers address elements of the links' array. Of elements 2 and 5, removing 2 first
    // would shift 5 to place 4 and leave its pointer on the element that had been number 6.
    std::sort(gone.begin(), gone.end(), [](CategoryLink* a, CategoryLink* b) { return a > b; });
    // Sorting has put equal pointers side by side. A link collected twice must be removed once, or
    // the second removal would hit the element that moved into its place.
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    for (CategoryLink* link : gone) links.Remove(link);
    // CheckSubfolders fills the same vector again in its step 5, so it has to be empty after each
    // use.
    gone.clear();
}

}  // namespace

// Fetches each top-level folder once and lets it go. The value returned is 0 in every case;
// trouble shows as an exception, which CheckUnmatchedLinks reports as kdResultFolderWalk. Outlook
// collections count from 1.
int BaseConduit::TouchStoreFolders() {
    _NameSpace ns(m_olNameSpace.m_lpDispatch, FALSE);
    _Folders folders(ns.GetFolders());
    const LONG count = folders.GetCount();
    for (LONG i = 1; i <= count; ++i) {
        MAPIFolder folder(folders.Item(COleVariant(i)));
    }
    return 0;
}

BOOL BaseConduit::ValidateSubfolders() {
    int rc = CheckSubfolders();
    if (rc == 0) return TRUE;
    m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return FALSE;
}

// A subfolder of the root folder that may become a subfolder link: not named as the root's
// link, at most 15 characters when switching, a name a subfolder may have, and available
// offline where that is needed. 0, or the failure with its message.
int BaseConduit::CheckSubfolder(MAPIFolder& folder, const CString& name, const CString& rootName, BOOL switching) {
    if (name.CompareNoCase(rootName) == 0) {
        m_errors.Add(kdResultSubfolderName, kdFormat1(IDS_FOLDER_SAME_NAME_CATEGORY_NAME, name), CString(),
                     kdStatusError, kdModuleBaseConduit, __LINE__);
        return static_cast<int>(kdResultSubfolderName);
    }
    if (name.GetLength() > kdSubfolderNameLength && switching) {
        m_errors.Add(kdResultSubfolderName, kdFormat1(IDS_FOLDER_NAME_TOO_LONG_MORE, name), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return static_cast<int>(kdResultSubfolderName);
    }
    if (int rc = CheckSubfolderName(name, kdResultSubfolderLink); rc != 0) return rc;
    if (DWORD rc = CheckFolderOffline(folder); rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<int>(rc);
    }
    return 0;
}

// Subfolder scheme: one subfolder of the root folder matched with its link (CheckSubfolders
// step 3); the matched link loses its flag.
int BaseConduit::MatchSubfolder(MAPIFolder& folder, const CString& rootName, BOOL switching) {
    CategoryLinks& links = m_settings.m_categoryLinks;
    const CString name = folder.GetName();
    if (int rc = CheckSubfolder(folder, name, rootName, switching); rc != 0) return rc;
    CategoryLink made = kdNewSubfolderLink(name, folder.GetEntryID(), m_szStoreID);
    // May give the new link the handheld's present name for the category, while the lookups below
    // go on using the folder's own name.
    if (switching) TakeBestEntry(made, name);

    CategoryLink* link = nullptr;
    // The entry id is tried before the name because a renamed folder keeps its id; looking by name
    // first would take it for a new folder.
    if (links.FindByFolder(made.m_strEntryID, &link) && link) {
        if (link->m_nKind == kdLinkSubfolder || link->m_nAction == kdActionNoFolder) {
            if (link->m_strPath.CompareNoCase(name) != 0) {
                // A folder renamed from "Work" to "Office" leaves the link with old name "Work"
                // and with path and name "Office". The old name must be saved before m_strName is
                // overwritten. The test ignores case, so "work" for "Work" is no rename.
                link->m_nState = kdLinkRenamed;
                link->m_strOldName = link->m_strName;
                link->m_strPath = name;
                link->m_strName = name;
            }
            // Without the flag, CheckUnmatchedLinks passes over this link instead of marking it
            // deleted.
            link->m_nFlags &= ~kdLinkFlagUnresolved;
            return 0;
        }
        // An extended link that points to this folder is replaced by a subfolder link. Its filter
        // settings are copied first, since link must not be used after Delete.
        made.m_filterCategories.Copy(link->m_filterCategories);
        made.m_nFilterSense = link->m_nFilterSense;
        // Deleting and adding links can move the array's elements, so no pointer into it may be
        // kept in m_pCurrentLink.
        m_pCurrentLink = nullptr;
        links.Delete(link);
        links.Add(made);
        return 0;
    }
    if (links.FindByName(name, &link) && link) {
        // The name belongs to an extended link that has a different folder. In an ordinary sync
        // the two clash and the check fails; when switching, the subfolder wins and the extended
        // link is replaced.
        if (link->m_nKind == kdLinkExtended && link->m_nAction != kdActionNoFolder) {
            if (!switching) {
                m_errors.Add(kdResultSubfolderLink, kdFormat1(IDS_THERE_CURRENTLY_SUBFOLDER_CATEGORY_WE, link->m_strName),
                             CString(), kdStatusError, kdModuleBaseConduit, __LINE__);
                return static_cast<int>(kdResultSubfolderLink);
            }
            m_pCurrentLink = nullptr;
            links.Delete(link);
            links.Add(made);
            return 0;
        }
        // A subfolder link or no-folder link of this name has another folder id or none. It keeps
        // its category and takes over this folder's ids.
        link->m_strEntryID = made.m_strEntryID;
        link->m_strStoreID = m_szStoreID;
        link->m_strPath = name;
        link->m_nFlags &= ~kdLinkFlagUnresolved;
        return 0;
    }
    m_pCurrentLink = nullptr;
    links.Add(made);
    return 0;
}

// Every contact subfolder of the root folder matched with its link, in order; the first
// failure ends the walk.
int BaseConduit::MatchSubfolders(MAPIFolder& rootFolder, const CString& rootName, BOOL switching) {
    _Folders folders(rootFolder.GetFolders());
    const LONG count = folders.GetCount();
    for (LONG i = 1; i <= count; ++i) {
        MAPIFolder folder(folders.Item(COleVariant(i)));
        if (!IsContactFolder(folder)) continue;
        if (int rc = MatchSubfolder(folder, rootName, switching); rc != 0) return rc;
    }
    return 0;
}

// A link made while switching takes the handheld category that had the folder's name.
void BaseConduit::TakeBestEntry(CategoryLink& link, const CString& name) {
    HHCategoryEntry* entry = nullptr;
    // Without a matching entry the link stays as kdNewSubfolderLink made it.
    if (!m_hhCategories.FindBestByPreviousName(name, &entry) || !entry) return;
    link.m_nCategoryId = entry->m_nCategoryId;
    link.m_nCategoryIndex = entry->m_nCategoryIndex;
    link.m_strName = entry->m_strName;
    // A category that was kept or renamed on the handheld is not new there, so its link does not
    // start as new either.
    if (entry->m_nState == kdCatKept || entry->m_nState == kdCatRenamed) link.m_nState = kdLinkSynchronised;
}

// The steps depend on each other: step 2 flags the links, step 3 takes the flag off those whose
// folder is found, and step 4 treats whatever is still flagged. Step 1 runs before them so that
// links to be dropped are not matched again.
int BaseConduit::CheckSubfolders() {
    CategoryLinks& links = m_settings.m_categoryLinks;
    const DWORD type = m_syncProps.m_SyncType;
    try {
        // 1. Extended links deleted on the desktop.
        std::vector<CategoryLink*> gone;
        for (int i = 0; i < links.m_links.GetSize(); ++i) {
            CategoryLink* link = &links.m_links[i];
            if (link->m_nKind != kdLinkExtended || link->m_nState != kdLinkDeleted) continue;
            // The relations of a deleted no-folder link go before the link does, while its
            // category id can still be read. Other deleted extended links are dropped here only
            // when the handheld overwrites Outlook; in other syncs they stay in the list.
            if (link->m_nAction == kdActionNoFolder) {
                if (int rc = RemoveCategoryRelations(link->m_nCategoryId); rc != 0) return rc;
                // Collected and removed after the loop, because removing inside it would shift the
                // elements under the index and the pointers.
                gone.push_back(link);
            } else if (type == eSyncHHOverwritesPC) {
                gone.push_back(link);
            }
        }
        if (!gone.empty()) m_pCurrentLink = nullptr;
        RemoveLinks(links, gone);

        // 2. Every link of a category other than Unfiled waits to be matched.
        for (int i = 0; i < links.m_links.GetSize(); ++i)
            if (links.m_links[i].m_nCategoryId != 0) links.m_links[i].m_nFlags |= kdLinkFlagUnresolved;
        CategoryLink* root = nullptr;
        links.EnsureUnfiledLink(&root);
        // A copy of the name, because matching may add or delete links, after which root might no
        // longer point to the root's link.
        const CString rootName = root ? root->m_strName : CString();

        // 3. Subfolders with their links.
        if (m_nCategoryScheme == 2) {
            // In the single-folder schemes this walk is left out, so every link outside Unfiled
            // comes to step 4 with its flag still set.
            MAPIFolder rootFolder(m_olRootFolder.m_lpDispatch, FALSE);
            if (int rc = MatchSubfolders(rootFolder, rootName, FALSE); rc != 0) return rc;
        }

        // 4. The links left: extended links are checked, the others lost their folder.
        if (int rc = CheckUnmatchedLinks(); rc != 0) return rc;

        // 5. A recovery or "Handheld overwrites Outlook" makes the subfolder links new again.
        if (m_bRecoveryNeeded || type == eSyncHHOverwritesPC) {
            for (int i = 0; i < links.m_links.GetSize(); ++i) {
                CategoryLink* link = &links.m_links[i];
                if (link->m_nKind == kdLinkSubfolder) {
                    if (link->m_nState == kdLinkDeleted) {
                        gone.push_back(link);
                    } else if (link->m_nState == kdLinkRenamed) {
                        if (m_bRecoveryNeeded) {
                            link->m_nState = kdLinkNew;
                        } else {
                            // OpenLinkFolder and the scan work on the current link, so it is set
                            // first. The items are deleted before the folder, and a failure at any
                            // point ends the check while the link is still in the list.
                            m_pCurrentLink = link;
                            int rc = OpenLinkFolder();
                            if (rc == 0) rc = ScanFolderItems(&BaseConduit::DeleteFolderItem);
                            if (rc == 0) rc = DeleteLinkFolder(link);
                            if (rc != 0) {
                                m_errors.AddContext(kdModuleBaseConduit, __LINE__);
                                return rc;
                            }
                        }
                        gone.push_back(link);
                    } else {
                        link->m_nState = kdLinkNew;
                    }
                } else if (link->m_nKind == kdLinkExtended && m_syncProps.m_FirstDevice == eFirstDeviceHere) {
                    link->m_nState = kdLinkNew;
                }
            }
            if (!gone.empty()) m_pCurrentLink = nullptr;
            RemoveLinks(links, gone);
        }
    } catch (...) {
        // The exception may have come while links were being added or removed, so the pointer into
        // them is given up.
        m_pCurrentLink = nullptr;
        return static_cast<int>(kdAddCaughtException(m_errors, kdResultSubfolderLink, IDS_UNEXPECTED_EXCEPTION_OCCURRED,
                                                     kdModuleBaseConduit, __LINE__));
    }
    return 0;
}

int BaseConduit::CheckUnmatchedLinks() {
    CategoryLinks& links = m_settings.m_categoryLinks;
    BOOL touched = FALSE;
    for (int i = 0; i < links.m_links.GetSize(); ++i) {
        CategoryLink* link = &links.m_links[i];
        if (!(link->m_nFlags & kdLinkFlagUnresolved)) continue;
        if (link->m_nKind == kdLinkExtended && link->m_nState != kdLinkDeleted) {
            // The stores' folders are walked at most once per call, and only when an extended link
            // needs checking.
            if (!touched) {
                touched = TRUE;
                try {
                    TouchStoreFolders();
                } catch (...) {
                    return static_cast<int>(kdAddCaughtException(m_errors, kdResultFolderWalk,
                                                                 IDS_UNABLE_OPEN_EXTENDED_CATEGORYLINK_FOLDER,
                                                                 kdModuleBaseConduit, __LINE__));
                }
            }
            if (link->m_nAction == kdActionNoFolder) {
                // A link that is still new is left out here: only for one already known are the
                // category's relations unlinked, before the folder ids are emptied.
                if (link->m_nState != kdLinkNew) UnlinkCategoryRelations(link->m_nCategoryId, TRUE);
                link->m_strEntryID.Empty();
                link->m_strStoreID.Empty();
                link->m_strPath.Empty();
            } else if (!(link->m_nFlags & kdLinkFlagGal)) {
                // Opening the folder is the test itself. One extended link whose folder cannot be
                // opened fails the whole check; a Global Address List link is not tried.
                m_pCurrentLink = link;
                if (OpenLinkFolder() != 0) {
                    m_errors.Add(kdResultSubfolderLink, kdFormat1(IDS_UNABLE_OPEN_EXTENDED_CATEGORYLINK_FOLDER, link->m_strPath),
                                 CString(), kdStatusError, kdModuleBaseConduit, __LINE__);
                    return static_cast<int>(kdResultSubfolderLink);
                }
            }
        } else {
            // Reached by subfolder links whose folder was not found and by extended links already
            // marked deleted that step 1 kept. The link stays in the list as deleted, so that
            // later steps can still act on its category.
            link->m_nState = kdLinkDeleted;
            link->m_strEntryID.Empty();
            links.m_bChanged = TRUE;
        }
    }
    return 0;
}

int BaseConduit::SwitchFolderMode() {
    if (!m_settings.IsCategorySchemeChangePending()) return 0;
    int pending = 0, updateFromOutlook = 0;
    m_settings.GetPendingCategoryScheme(&pending, &updateFromOutlook);
    int rc = 0;
    // Items are moved only when the subfolder scheme is entered or left. A change between the two
    // single-folder schemes matches neither branch and returns 0 with nothing committed here.
    if (pending == 2) {
        LogEntry(LoadMessage(IDS_SWITCHING_SINGLE_FOLDER_MODE_SUBFOLDER), -1, FALSE, TRUE, TRUE, TRUE);
        rc = SwitchToSubfolders();
    } else if (m_nCategoryScheme == 2) {
        LogEntry(LoadMessage(IDS_SWITCHING_SUBFOLDER_MODE_SINGLE_FOLDER), -1, FALSE, TRUE, TRUE, TRUE);
        rc = SwitchToSingleFolder();
    }
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

// The handheld category an item of the root folder carries under the current single-folder
// scheme: the first of its Outlook categories, or its "PalmPilot Category".
CString BaseConduit::SingleFolderCategory(_ContactItem& item) {
    CString category = m_nCategoryScheme == 1 ? item.GetCategories() : GetCategoryProperty(item);
    const CString separator = kdListSeparator();
    const int cut = category.Find(separator);
    // With "," as separator, "Clients, Friends" gives "Clients". The result is then cut to the
    // length of a subfolder name: at a limit of 15, "Suppliers Overseas" becomes "Suppliers
    // Overs".
    if (cut >= 0) category = category.Left(cut);
    category.TrimRight();
    return category.Left(kdSubfolderNameLength);
}

// Plans first and changes afterwards: up to the call of MatchSubfolders, a bad name or too many
// categories returns before any folder or item in Outlook has been touched. folderNames, order,
// byCategory and newFolders carry the plan into the second half.
int BaseConduit::SwitchToSubfolders() {
    CategoryLinks& links = m_settings.m_categoryLinks;
    CategoryLink* root = nullptr;
    links.EnsureUnfiledLink(&root);
    const CString rootName = root ? root->m_strName : CString();
    try {
        MAPIFolder rootFolder(m_olRootFolder.m_lpDispatch, FALSE);

        // Every check first: the subfolders' names and folders, then the items' categories.
        std::vector<CString> folderNames;
        {
            _Folders folders(rootFolder.GetFolders());
            const LONG count = folders.GetCount();
            for (LONG i = 1; i <= count; ++i) {
                MAPIFolder folder(folders.Item(COleVariant(i)));
                if (!IsContactFolder(folder)) continue;
                const CString name = folder.GetName();
                if (int rc = CheckSubfolder(folder, name, rootName, TRUE); rc != 0) return rc;
                folderNames.push_back(name);
            }
        }
        std::map<CString, std::vector<CString>> byCategory;  // category (as first met) -> entry ids
        std::vector<CString> order;
        std::vector<CString> newFolders;
        {
            _Items items(rootFolder.GetItems());
            const LONG count = items.GetCount();
            for (LONG i = 1; i <= count; ++i) {
                _ContactItem item(items.Item(COleVariant(i)));
                // Private items stay in the root folder while they are filtered, as do the items
                // below that have no category or carry the root link's name.
                if (m_bFilterPrivate && item.GetSensitivity() == kPrivateSensitivity) continue;
                const CString category = SingleFolderCategory(item);
                if (category.IsEmpty() || category.CompareNoCase(rootName) == 0) continue;
                // The map tells names apart by case, so the key is first sought in order without
                // regard to case: an item with "clients" joins the list begun by "Clients".
                CString key;
                for (const CString& known : order)
                    if (known.CompareNoCase(category) == 0) key = known;
                if (key.IsEmpty()) {
                    key = category;
                    order.push_back(key);
                    CategoryLink* link = nullptr;
                    // A folder is planned only when neither a subfolder nor a link has the name;
                    // with a link alone, the items later go into that link's folder.
                    const bool hasFolder = std::any_of(folderNames.begin(), folderNames.end(),
                                                       [&](const CString& n) { return n.CompareNoCase(key) == 0; });
                    if (!hasFolder && !(links.FindByName(key, &link) && link)) {
                        // Counts the links, the folders already planned and this one: 12 links and
                        // 3 planned folders give 12 + 3 + 1 = 16 to hold against kMaxCategories.
                        if (links.GetCount(TRUE) + static_cast<int>(newFolders.size()) + 1 > CkdCategoryMgr::kMaxCategories) {
                            m_errors.Add(kdResultSubfolderName, LoadMessage(IDS_TOO_MANY_CATEGORIES_MORE_THAN), CString(),
                                         kdStatusError, kdModuleBaseConduit, __LINE__);
                            return static_cast<int>(kdResultSubfolderName);
                        }
                        if (int rc = CheckSubfolderName(key, kdResultSubfolderName); rc != 0) return rc;
                        newFolders.push_back(key);
                    }
                }
                // Only ids are gathered here. Moving items while counting through the collection
                // would shift those not yet visited.
                byCategory[key].push_back(item.GetEntryID());
            }
        }

        // 1. The subfolders become subfolder links.
        if (int rc = MatchSubfolders(rootFolder, rootName, TRUE); rc != 0) return rc;
        // 2. A subfolder and link for each category that has none.
        for (const CString& name : newFolders) {
            _Folders folders(rootFolder.GetFolders());
            // Created as a contacts folder, so that IsContactFolder accepts it when the subfolders
            // are next walked.
            MAPIFolder added(folders.Add(name, kdVariantLong(kdOlFolderContacts)));
            CategoryLink made = kdNewSubfolderLink(name, added.GetEntryID(), m_szStoreID);
            TakeBestEntry(made, name);
            m_pCurrentLink = nullptr;
            links.Add(made);
        }
        // 3. The items move into their category's folder; only then their "PalmPilot Category" goes.
        for (const CString& category : order) {
            if (int rc = MoveItemsToSubfolder(category, byCategory[category]); rc != 0) return rc;
        }
    } catch (...) {
        m_pCurrentLink = nullptr;
        return static_cast<int>(kdAddCaughtException(m_errors, kdResultOutlookOperation,
                                                     IDS_UNEXPECTED_EXCEPTION_OCCURRED, kdModuleBaseConduit, __LINE__));
    }
    // 4. The subfolder scheme is committed (the store keeps it as 0, its values end at 1).
    m_settings.CommitCategoryScheme(2);
    // Reached only after all moves have succeeded. An earlier return leaves the scheme uncommitted
    // and this member at its old value.
    m_nCategoryScheme = 2;
    return 0;
}

int BaseConduit::MoveItemsToSubfolder(const CString& category, const std::vector<CString>& entryIds) {
    CategoryLink* link = nullptr;
    // A category without a link is no failure: its items stay in the root folder with their
    // property untouched.
    if (!m_settings.m_categoryLinks.FindByName(category, &link) || !link) return 0;
    // Copied before OpenLinkFolder so that the items are looked up in the store that was current
    // until then. The relations below take m_szStoreID as it stands once the target folder is
    // open.
    const CString storeId = m_szStoreID;
    m_pCurrentLink = link;
    if (int rc = OpenLinkFolder(); rc != 0 || !m_olFolder.m_lpDispatch) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc != 0 ? rc : static_cast<int>(kdResultOutlookOperation);
    }
    const BYTE categoryId = link->m_nCategoryId;
    const CString folderId = m_szFolderEntryID;
    for (const CString& entryId : entryIds) {
        COleDispatchDriver found;
        if (DWORD rc = GetOutlookItem(entryId, storeId, found); rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return static_cast<int>(rc);
        }
        // DetachDispatch hands the reference over from found to item, so that it is released once
        // and not twice.
        _ContactItem item(found.DetachDispatch());
        _ContactItem moved(item.Move(m_olFolder.m_lpDispatch));
        // Done on the item that Move returned, after the move: if the move fails, the item in the
        // root folder still carries its category and can be sorted again.
        DeleteCategoryProperty(moved);
        moved.Save();
        const CString newId = moved.GetEntryID();
        // The move gives the item a new entry id. The relation must change to it before
        // SetCategoryIdByEntryId, which looks the relation up by the new id; the record link under
        // the old id is dropped.
        m_relations.ChangeEntryId(entryId, newId, m_szStoreID, folderId);
        m_recordLinks.RemoveByEntryId(entryId);
        m_relations.SetCategoryIdByEntryId(newId, categoryId);
    }
    return 0;
}

int BaseConduit::SwitchToSingleFolder() {
    CategoryLinks& links = m_settings.m_categoryLinks;
    int pending = 0, updateFromOutlook = 0;
    m_settings.GetPendingCategoryScheme(&pending, &updateFromOutlook);
    // Subfolder links by name: a root item whose "PalmPilot Category" names one kept it from
    // a switch that stopped halfway.
    auto isSubfolderName = [&](const CString& name) {
        for (int i = 0; i < links.m_links.GetSize(); ++i)
            if (links.m_links[i].m_nKind == kdLinkSubfolder && links.m_links[i].m_strName.CompareNoCase(name) == 0)
                return true;
        return false;
    };
    try {
        MAPIFolder rootFolder(m_olRootFolder.m_lpDispatch, FALSE);
        const CString rootId = rootFolder.GetEntryID();
        {
            _Items items(rootFolder.GetItems());
            const LONG count = items.GetCount();
            for (LONG i = 1; i <= count; ++i) {
                _ContactItem item(items.Item(COleVariant(i)));
                const CString kept = GetCategoryProperty(item);
                if (!kept.IsEmpty() && isSubfolderName(kept)) continue;
                // Any other value left from earlier use is blanked, or the property-based scheme
                // would later read it as the item's category.
                SetCategoryProperty(item, CString());
                item.Save();
            }
        }
        std::vector<CString> emptied;
        _Folders folders(rootFolder.GetFolders());
        const LONG count = folders.GetCount();
        for (LONG i = 1; i <= count; ++i) {
            MAPIFolder folder(folders.Item(COleVariant(i)));
            if (!IsContactFolder(folder)) continue;
            const CString name = folder.GetName();
            // The error is recorded but does not stop the switch: this subfolder is passed over
            // and keeps its items.
            if (name.GetLength() > kdSubfolderNameLength) {
                m_errors.Add(kdResultSubfolderName, kdFormat1(IDS_FOLDER_NAME_TOO_LONG_MORE, name), CString(),
                             kdStatusError, kdModuleBaseConduit, __LINE__);
                continue;
            }
            if (int rc = MoveItemsToRoot(folder, name, rootFolder, rootId); rc != 0) return rc;
            // A subfolder with folders of its own is emptied of items but kept, since deleting it
            // would take those folders along. The user is told by a log entry.
            _Folders below(folder.GetFolders());
            if (below.GetCount() > 0)
                LogEntry(LoadMessage(IDS_FOLDER_SUBFOLDERS_NOT_DELETED, name), -1, FALSE, TRUE, TRUE, TRUE);
            else
                emptied.push_back(folder.GetEntryID());
        }
        _NameSpace ns(m_olNameSpace.m_lpDispatch, FALSE);
        // Folders are deleted after the walk, by id, because deleting during it would shift the
        // collection that is being counted through.
        for (const CString& id : emptied) {
            MAPIFolder folder(ns.GetFolderFromID(id, m_varStoreID));
            _Items items(folder.GetItems());
            // The items are counted afresh, because deleting the folder would delete whatever is
            // still in it.
            if (items.GetCount() == 0) folder.Delete();
        }
    } catch (...) {
        return static_cast<int>(kdAddCaughtException(m_errors, kdResultOutlookOperation,
                                                     IDS_UNEXPECTED_EXCEPTION_OCCURRED, kdModuleBaseConduit, __LINE__));
    }
    // The open folder and the current link may belong to a subfolder link, so both are given up
    // before those links are removed.
    ForgetCurrentFolder();
    m_pCurrentLink = nullptr;
    links.RemoveSubfolderLinks();
    // Comes after the moves, because MoveItemsToRoot asks for the pending scheme through
    // CommittedSchemeReadsCategories.
    m_settings.CommitCategoryScheme(pending);
    m_nCategoryScheme = pending;
    return 0;
}

// Each item of a subfolder carries its category where the scheme to come reads it, and moves
// into the root folder; its relation follows it and belongs to the root link.
int BaseConduit::MoveItemsToRoot(MAPIFolder& folder, const CString& name, MAPIFolder& rootFolder,
                                 const CString& rootId) {
    _Items items(folder.GetItems());
    // Moving changes the collection: take the items from the last one down.
    for (LONG i = items.GetCount(); i >= 1; --i) {
        _ContactItem item(items.Item(COleVariant(i)));
        // Read before the move, since the relation and the record link are still filed under this
        // id.
        const CString oldId = item.GetEntryID();
        // Written for either target scheme. It also marks the item as moved: when a stopped switch
        // is run again, the item lies in the root folder with a subfolder's name and is not
        // blanked.
        SetCategoryProperty(item, name);
        if (CommittedSchemeReadsCategories()) {
            const CString categories = item.GetCategories();
            const CString separator = kdListSeparator();
            CString first = categories;
            if (const int cut = first.Find(separator); cut >= 0) first = first.Left(cut);
            first.TrimRight();
            // The category must stand first, since SingleFolderCategory reads no further. For
            // "Work" and a separator of ",", an item with "Home" gets "Work, Home", while "Work,
            // Home" is left as it is.
            if (first.CompareNoCase(name) != 0)
                item.SetCategories(categories.IsEmpty() ? name : name + separator + " " + categories);
        }
        // Saved before the move so that the new category travels with the item.
        item.Save();
        _ContactItem moved(item.Move(rootFolder.m_lpDispatch));
        moved.Save();
        const CString newId = moved.GetEntryID();
        m_relations.ChangeEntryId(oldId, newId, m_szStoreID, rootId);
        m_recordLinks.RemoveByEntryId(oldId);
        // Category 0 is Unfiled, the category of the root link.
        m_relations.SetCategoryIdByEntryId(newId, 0);
    }
    return 0;
}

// Looks at the pending scheme, because m_nCategoryScheme still holds 2 while the items are being
// moved back. Scheme 1 is the one in which SingleFolderCategory reads the Outlook categories.
BOOL BaseConduit::CommittedSchemeReadsCategories() {
    int pending = 0, updateFromOutlook = 0;
    m_settings.GetPendingCategoryScheme(&pending, &updateFromOutlook);
    return pending == 1;
}
