// Handheld category changes carried over to the category links and their folders, the
// link-folder operations (create, rename, delete, open for a record), the lookups from a
// relation to its category's link, and the relations of one category.
#include <algorithm>
#include <vector>

#include "engine/BaseConduit.h"
#include "engine/CategoryFolderHelpers.h"
#include "framework/category/CkdCategoryMgr.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/gmodel/GRecord.h"
#include "framework/message/LoadMessage.h"
#include "outlook/convert/BaseOLLinkConv.h"
#include "platform/com/variant.h"
#include "platform/mapi/mapix.h"
#include "platform/outlookom/OlWrappers.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

namespace {

// Handheld category names keep at most this many characters.
constexpr int kHandheldNameLength = 16;

// The flag marks a link that no step of the current pass has settled yet. ResolveCategoryChanges
// sets it on the whole list, and the links that still carry it after the handheld entries are
// handled by ResolveDesktopLinkChanges.
void ClearFlag(CategoryLink* link) { link->m_nFlags &= ~kdLinkFlagUnresolved; }
BOOL IsFlagged(const CategoryLink* link) { return (link->m_nFlags & kdLinkFlagUnresolved) != 0; }

// L takes E: its id, index and name, and it is settled.
void TakeEntry(CategoryLink* link, const HHCategoryEntry* entry) {
    // The old id is lost here, so relations filed under it must be removed before this call. The
    // link's state and path are not changed; callers that need another state set it themselves.
    link->m_nCategoryId = entry->m_nCategoryId;
    link->m_nCategoryIndex = entry->m_nCategoryIndex;
    link->m_strName = entry->m_strName;
    ClearFlag(link);
}

BOOL IsExtendedNoFolder(const CategoryLink* link) {
    return link->m_nKind == kdLinkExtended && link->m_nAction == kdActionNoFolder;
}

// The record ids of the relations of one category, gathered before any of them changes.
std::vector<DWORD> RelationIdsOfCategory(RelationTable& relations, BYTE categoryId) {
    std::vector<DWORD> ids;
    // The id -1 ends the walk, and an empty table gives it at once.
    for (DWORD id = relations.GetFirst(); id != static_cast<DWORD>(-1); id = relations.GetNext())
        if (relations.GetCategoryId(id) == categoryId) ids.push_back(id);
    return ids;
}

}  // namespace

// ---- relations of one category

int BaseConduit::RemoveCategoryRelations(BYTE categoryId) {
    // The links are marked as changed even when the category had no relations.
    for (DWORD id : RelationIdsOfCategory(m_relations, categoryId)) m_relations.Remove(id);
    m_settings.m_categoryLinks.m_bChanged = TRUE;
    return 0;
}

int BaseConduit::UnlinkCategoryRelations(BYTE categoryId, BOOL detach) {
    // Unlike RemoveCategoryRelations, this does not mark the category links as changed.
    for (DWORD id : RelationIdsOfCategory(m_relations, categoryId)) m_relations.Unlink(id, detach);
    return 0;
}

// Relations moved to newId can no longer be told from those that already had it. When 3 becomes 5
// and 5 becomes 6, the move from 5 to 6 must come first, or both groups end up under 6.
int BaseConduit::SetCategoryIdOfRelations(BYTE oldId, BYTE newId) {
    for (DWORD id : RelationIdsOfCategory(m_relations, oldId)) m_relations.SetCategoryId(id, newId);
    return 0;
}

// ---- from a relation to its category's link

int BaseConduit::GetCategoryIndexById(LONG categoryId, LONG* index) {
    CategoryLink* link = nullptr;
    // The range is tested before the cast, since a byte would turn 256 into 0 and find the link of
    // another category. On failure *index is left as it was.
    if (categoryId >= 0 && categoryId <= 0xFF &&
        m_settings.m_categoryLinks.FindById(static_cast<BYTE>(categoryId), &link) && link) {
        *index = link->m_nCategoryIndex;
        return 0;
    }
    m_errors.Add(kdResultCategory, LoadMessage(IDS_NO_CATEGORYLINK_ID, static_cast<int>(categoryId)), CString(),
                 kdStatusError, kdModuleBaseConduit, __LINE__);
    return static_cast<int>(kdResultCategory);
}

int BaseConduit::GetCategoryIndexOfRecord(DWORD recordId, LONG* index) {
    int rc = GetCategoryIndexById(m_relations.GetCategoryId(recordId), index);
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

int BaseConduit::GetCategoryIndexOfEntry(const CString& entryId, LONG* index) {
    int rc = GetCategoryIndexById(m_relations.GetCategoryIdByEntryId(entryId), index);
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

// ---- handheld categories and link folders

int BaseConduit::AddHandheldCategoryForLink(CategoryLink* link) {
    // Gives the handheld a category for a desktop link and writes the new id and index back into
    // the link. Name and space are checked before anything is created, so a refusal changes
    // neither side.
    if (m_pCategories->GetCount() >= CkdCategoryMgr::kMaxCategories) {
        m_errors.Add(kdResultCategory, LoadMessage(IDS_TOO_MANY_CATEGORIES_MORE_THAN), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return static_cast<int>(kdResultCategory);
    }
    // The duplicate test uses the shortened name, because that is what the handheld will hold. Two
    // links whose names agree in their first 16 characters cannot both get a category: the second
    // is refused.
    const CString name = link->m_strName.Left(kHandheldNameLength);
    if (kdFindCategoryNoCase(*m_pCategories, name)) {
        m_errors.Add(kdResultCategory, kdFormat1(IDS_CANNOT_ADD_DUPLICATE_HANDHELD_CATEGORY, link->m_strName),
                     CString(), kdStatusError, kdModuleBaseConduit, __LINE__);
        return static_cast<int>(kdResultCategory);
    }
    const int index = m_pCategories->GetFreeIndex();
    const int id = m_pCategories->GetNewId();
    // Index and id are separate numbers and both must be available; a negative value means that
    // none is free.
    if (index < 0 || id < 0) {
        m_errors.Add(kdResultCategory, LoadMessage(IDS_TOO_MANY_CATEGORIES_MORE_THAN), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return static_cast<int>(kdResultCategory);
    }
    auto* category = new CkdCategory();
    category->m_nIndex = index;
    category->m_nId = id;
    category->m_szName = name;
    CkdCategoryMgr::MakeShortName(category->m_szShortName, name);
    // The original index equals the new one and the changed mark is 0, so the category starts out
    // as unmoved and unedited.
    category->m_nOriginalIndex = index;
    category->m_bChanged = 0;
    if (m_pCategories->Add(category) != CkdCategoryMgr::kOk) {
        // The manager has the object only after a successful Add; on refusal it is still ours to
        // delete.
        delete category;
        m_errors.Add(kdResultCategory, kdFormat1(IDS_CANNOT_ADD_DUPLICATE_HANDHELD_CATEGORY, link->m_strName),
                     CString(), kdStatusError, kdModuleBaseConduit, __LINE__);
        return static_cast<int>(kdResultCategory);
    }
    // The unresolved flag is not cleared here. When ResolveDeletedCategory calls this, the link is
    // therefore visited again by the desktop pass, now with its new id.
    link->m_nCategoryId = static_cast<BYTE>(id);
    link->m_nCategoryIndex = static_cast<BYTE>(index);
    return 0;
}

// Creates a contacts folder below the root link's folder and a link that ties it to the entry's
// category. The link list grows, so link pointers that a caller holds from before must be looked
// up again.
int BaseConduit::CreateSubfolderLink(HHCategoryEntry* entry) {
    CategoryLinks& links = m_settings.m_categoryLinks;
    const CString name = entry->m_strName;
    // Checked first, so that a name that is not allowed costs no Outlook call.
    if (int rc = CheckSubfolderName(name, kdResultSubfolderLink); rc != 0) return rc;
    CategoryLink* root = nullptr;
    if (!links.FindByIndex(0, &root) || !root) {
        m_errors.Add(kdResultNoRootLink, LoadMessage(IDS_ROOT_FOLDER_OPEN_FAILED), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return static_cast<int>(kdResultNoRootLink);
    }
    // OpenLinkFolder works on m_pCurrentLink and leaves the opened folder in m_olFolder, so this
    // assignment has to come before the call.
    m_pCurrentLink = root;
    if (int rc = OpenLinkFolder(); rc != 0 || !m_olFolder.m_lpDispatch) {
        // An open that reports success but yields no folder is turned into a failure, since there
        // is nothing to create the subfolder in.
        if (rc == 0) rc = static_cast<int>(kdResultOutlookOperation);
        m_errors.Add(static_cast<DWORD>(rc), LoadMessage(IDS_ROOT_FOLDER_OPEN_FAILED), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return rc;
    }
    CString folderId;
    try {
        // FALSE leaves the reference with m_olFolder: the local wrapper must not release a folder
        // it only borrows.
        MAPIFolder rootFolder(m_olFolder.m_lpDispatch, FALSE);
        _Folders folders(rootFolder.GetFolders());
        MAPIFolder added(folders.Add(name, kdVariantLong(kdOlFolderContacts)));
        // The entry id is how the new link finds its folder again, even after a rename. The store
        // id comes from the root folder just opened, as the subfolder lives in the same store.
        folderId = added.GetEntryID();
    } catch (...) {
        return static_cast<int>(kdAddCaughtException(m_errors, kdResultOutlookOperation,
                                                     IDS_UNEXPECTED_EXCEPTION_OCCURRED, kdModuleBaseConduit, __LINE__));
    }
    CategoryLink link = kdNewSubfolderLink(name, folderId, m_szStoreID);
    link.m_nCategoryId = entry->m_nCategoryId;
    link.m_nCategoryIndex = entry->m_nCategoryIndex;
    m_pCurrentLink = nullptr;  // the list changes
    links.Add(link);
    return 0;
}

int BaseConduit::RenameLinkFolder(CategoryLink* link) {
    // The new folder name is taken from m_strPath, so the caller must have set it before calling.
    if (int rc = CheckSubfolderName(link->m_strPath, kdResultSubfolderLink); rc != 0) return rc;
    m_pCurrentLink = link;
    if (int rc = OpenLinkFolder(); rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    // Without an opened folder there is nothing to rename, and that counts as success.
    if (!m_olFolder.m_lpDispatch) return 0;
    try {
        MAPIFolder folder(m_olFolder.m_lpDispatch, FALSE);
        folder.SetName(link->m_strPath);
        // Keeps the remembered name in step with the folder; it is reached only if Outlook
        // accepted the new name.
        m_szFolderName = link->m_strPath;
    } catch (...) {
        return static_cast<int>(kdAddCaughtException(m_errors, kdResultOutlookOperation,
                                                     IDS_UNEXPECTED_EXCEPTION_OCCURRED, kdModuleBaseConduit, __LINE__));
    }
    return 0;
}

// Deletes the folder of a link when it is empty. The link and its relations are not touched here;
// they are the caller's business.
int BaseConduit::DeleteLinkFolder(CategoryLink* link) {
    m_pCurrentLink = link;
    if (int rc = OpenLinkFolder(); rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    if (!m_olFolder.m_lpDispatch) return 0;
    try {
        MAPIFolder folder(m_olFolder.m_lpDispatch, FALSE);
        _Items items(folder.GetItems());
        _Folders folders(folder.GetFolders());
        // A folder that holds a single item or subfolder is kept. The user is told through the log
        // and the result is still 0, so the caller goes on as if the step had succeeded.
        if (items.GetCount() > 0 || folders.GetCount() > 0) {
            LogEntry(LoadMessage(IDS_FOLDER_CONTAINS_ITEMS_THAT_MAY, link->m_strPath), -1, FALSE, TRUE, TRUE, TRUE);
            return 0;
        }
        folder.Delete();
    } catch (...) {
        return static_cast<int>(kdAddCaughtException(m_errors, kdResultOutlookOperation,
                                                     IDS_UNEXPECTED_EXCEPTION_OCCURRED, kdModuleBaseConduit, __LINE__));
    }
    // After the deletion the opened folder no longer exists, so what is remembered of it must not
    // be used for the next record.
    ForgetCurrentFolder();
    return 0;
}

// Opens the folder in which a record belongs. The link is found by the record's category index;
// failing that, the Unfiled link serves outside the subfolder scheme, and within it a missing
// subfolder is created on the spot.
int BaseConduit::OpenRecordCategoryFolder(GRecord* record) {
    CategoryLinks& links = m_settings.m_categoryLinks;
    LONG index = 0;
    record->GetCategoryIdx(&index);
    CategoryLink* link = nullptr;
    BOOL found = index >= 0 && index <= 0xFF && links.FindByIndex(static_cast<BYTE>(index), &link) && link;
    // A link delivered through the pointer is enough, even if the call itself returns FALSE.
    if (!found && m_nCategoryScheme != 2) found = links.EnsureUnfiledLink(&link) || link;
    if (!found) {
        CkdCategory* category = nullptr;
        // The category must exist on the handheld, because its id, index and name are needed for
        // the new link.
        if (m_pCategories->FindByIndex(static_cast<int>(index), category) != CkdCategoryMgr::kOk) {
            m_errors.Add(kdResultCategory, LoadMessage(IDS_HANDHELD_CATEGORY_INVALID), CString(), kdStatusError,
                         kdModuleBaseConduit, __LINE__);
            return static_cast<int>(kdResultCategory);
        }
        // A temporary entry in the form the resolvers use, so that CreateSubfolderLink can serve
        // here as well. It lives only for this call.
        HHCategoryEntry entry;
        entry.m_nCategoryId = static_cast<BYTE>(category->m_nId);
        entry.m_nCategoryIndex = static_cast<BYTE>(category->m_nIndex);
        entry.m_strName = category->m_szName;
        entry.m_strPrevName = category->m_szName;
        entry.m_nState = kdCatNew;
        if (int rc = CreateSubfolderLink(&entry); rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        // CreateSubfolderLink returns no pointer and has changed the list, so the new link is
        // fetched by its index.
        if (!links.FindByIndex(entry.m_nCategoryIndex, &link) || !link) return static_cast<int>(kdResultCategory);
    }
    m_pCurrentLink = link;
    int rc = OpenLinkFolder();
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

// ---- the pass

int BaseConduit::ResolveCategoryChanges() {
    // Settles category differences in a fixed order: handheld entries, then links that only the
    // desktop changed, then missing subfolders. Overwriting runs skip all of it. The first error
    // ends the pass, and steps already taken are not undone.
    const DWORD type = m_syncProps.m_SyncType;
    if (type == eSyncHHOverwritesPC || type == eSyncPCOverwritesHH) return 0;
    CategoryLinks& links = m_settings.m_categoryLinks;
    // Every link starts as unresolved; a flag left over from an earlier pass would make no
    // difference.
    for (int i = 0; i < links.m_links.GetSize(); ++i) links.m_links[i].m_nFlags |= kdLinkFlagUnresolved;

    // Entries first; a resolver may add or remove links, so the walk goes by position.
    for (int i = 0; i < m_hhCategories.GetCount(); ++i) {
        HHCategoryEntry* entry = &m_hhCategories.m_entries[i];
        int rc = 0;
        switch (entry->m_nState) {
            case kdCatGone: rc = ResolveDeletedCategory(entry); break;
            case kdCatNew: rc = ResolveNewCategory(entry); break;
            case kdCatRenamed: rc = ResolveRenamedCategory(entry); break;
            case kdCatKept: rc = ResolveKeptCategory(entry); break;
            default: break;
        }
        if (rc != 0) return ResolveFailed(entry->m_strName, __LINE__);
    }
    // This step has already reported its own failure with the link's name, so its code is passed
    // on unchanged.
    if (int rc = ResolveDesktopLinkChanges(); rc != 0) return rc;
    if (m_nCategoryScheme == 2) return CreateMissingSubfolderLinks();
    return 0;
}

// Adds the name of the category to whatever error the failing step recorded, and replaces its code
// by kdResultCategoryChange. The line is a parameter so that the entry points at the caller.
int BaseConduit::ResolveFailed(const CString& name, LONG line) {
    m_errors.Add(kdResultCategoryChange, kdFormat1(IDS_ERROR_RESOLVING_CHANGE_HANDHELD_CATEGORY, name), CString(),
                 kdStatusError, kdModuleBaseConduit, line);
    return static_cast<int>(kdResultCategoryChange);
}

// For combinations of entry and link that the resolvers do not expect. The non-zero result ends
// the pass, and ResolveFailed then adds its own entry for the same name.
int BaseConduit::UnexpectedCategoryState(const CString& name, LONG line) {
    m_errors.Add(kdResultCategoryChange, LoadMessage(IDS_UNEXPECTED_STATE_OCCURRED_WHILE_RESOLVING, name), CString(),
                 kdStatusError, kdModuleBaseConduit, line);
    return static_cast<int>(kdResultCategoryChange);
}

// The links that no handheld entry settled, by their desktop state (deleted links first).
int BaseConduit::ResolveDesktopLinkChanges() {
    CategoryLinks& links = m_settings.m_categoryLinks;
    // Deleted links come first so that their handheld categories free a place and a name. With a
    // full handheld, one deleted and one new link, the opposite order would refuse the new
    // category.
    links.SortByState();
    CategoryLink* link = nullptr;
    for (BOOL more = links.GetFirst(&link); more; more = links.GetNext(&link)) {
        if (!IsFlagged(link)) continue;
        int rc = 0;
        switch (link->m_nState) {
            case kdLinkDeleted: rc = RemoveHandheldCategoryOfLink(link); break;
            case kdLinkNew: rc = AddHandheldCategoryForLink(link); break;
            // The category is found by id, as its name is the one thing that differs. The index
            // for Rename comes from the category found, not from the link.
            case kdLinkRenamed: {
                CkdCategory* category = nullptr;
                if (m_pCategories->FindById(link->m_nCategoryId, category) != CkdCategoryMgr::kOk ||
                    m_pCategories->Rename(static_cast<int>(category->m_nIndex),
                                          link->m_strName.Left(kHandheldNameLength)) != CkdCategoryMgr::kOk) {
                    m_errors.Add(kdResultCategoryChange, kdFormat1(IDS_RENAMED_CATEGORY_NOT_FOUND_HANDHELD, link->m_strName),
                                 CString(), kdStatusError, kdModuleBaseConduit, __LINE__);
                    rc = static_cast<int>(kdResultCategoryChange);
                }
                break;
            }
            // A synchronised link that is still flagged was claimed by no handheld entry, so its
            // category is missing there and is added again. Links without a folder are left alone.
            case kdLinkSynchronised:
                if (link->m_nAction != kdActionNoFolder) rc = AddHandheldCategoryForLink(link);
                break;
            default: break;
        }
        if (rc != 0) return ResolveFailed(link->m_strName, __LINE__);
    }
    return 0;
}

// A link deleted on the desktop takes its handheld category with it. Only the category that
// still carries the link's id goes: an index reused by another category keeps that one.
int BaseConduit::RemoveHandheldCategoryOfLink(CategoryLink* link) {
    CkdCategory* category = nullptr;
    int found = m_pCategories->FindByIndex(link->m_nCategoryIndex, category);
    if (found == CkdCategoryMgr::kOk && category->m_nId != link->m_nCategoryId) return 0;
    // A category that is already gone is the desired outcome and not an error. The same holds when
    // Remove finds nothing.
    if (found == CkdCategoryMgr::kBadIndex || found == CkdCategoryMgr::kNotFound) return 0;
    int result = m_pCategories->Remove(link->m_nCategoryIndex);
    if (result == CkdCategoryMgr::kOk || result == CkdCategoryMgr::kNotFound) return 0;
    m_errors.Add(kdResultCategoryChange, kdFormat1(IDS_FAILED_DELETE_CATEGORY_HANDHELD, link->m_strName), CString(),
                 kdStatusError, kdModuleBaseConduit, __LINE__);
    return static_cast<int>(kdResultCategoryChange);
}

// Subfolder scheme: every handheld category gets a subfolder and a link.
int BaseConduit::CreateMissingSubfolderLinks() {
    // The names are copied first, so the second loop does not depend on the position the category
    // manager keeps for GetFirst and GetNext.
    std::vector<CString> missing;
    CkdCategory* category = nullptr;
    for (int r = m_pCategories->GetFirst(category); r == CkdCategoryMgr::kOk && category;
         r = m_pCategories->GetNext(category)) {
        CategoryLink* link = nullptr;
        if (!m_settings.m_categoryLinks.FindByName(category->m_szName, &link)) missing.push_back(category->m_szName);
    }
    for (const CString& name : missing) {
        HHCategoryEntry* entry = nullptr;
        // The entry supplies the id and index of the new link, so a category without one cannot
        // get a subfolder and ends the pass.
        if (!m_hhCategories.FindByName(name, &entry)) {
            UnexpectedCategoryState(name, __LINE__);
            return ResolveFailed(name, __LINE__);
        }
        if (CreateSubfolderLink(entry) != 0) return ResolveFailed(name, __LINE__);
    }
    return 0;
}

// The link of an entry: by the entry's id, else by its name.
BOOL BaseConduit::FindLinkForEntry(const HHCategoryEntry* entry, CategoryLink** link, BOOL* byName) {
    CategoryLinks& links = m_settings.m_categoryLinks;
    *byName = FALSE;
    // The id wins over the name because it survives a rename. If category 5 was renamed from
    // "Work" to "Jobs", its entry still finds link 5 named "Work", and byName stays FALSE. A
    // second link already called "Jobs" is not looked at then.
    if (links.FindById(entry->m_nCategoryId, link) && *link) return TRUE;
    *byName = TRUE;
    CategoryLink* named = nullptr;
    if (links.FindByName(entry->m_strName, &named) && named) {
        *link = named;
        return TRUE;
    }
    *link = nullptr;
    return FALSE;
}

// An extended link without folder that the desktop deleted: its relations and the link go;
// the category (still on the handheld) gets a subfolder when asked.
int BaseConduit::DropNoFolderLink(CategoryLink* link, HHCategoryEntry* entry, BOOL makeSubfolder) {
    // The relations go first, while the link can still tell its id. After Remove the pointer is no
    // longer valid, so callers must return without using the link again.
    RemoveCategoryRelations(link->m_nCategoryId);
    m_pCurrentLink = nullptr;
    m_settings.m_categoryLinks.Remove(link);
    return makeSubfolder ? CreateSubfolderLink(entry) : 0;
}

// A link deleted on the desktop whose category was renamed on the handheld: the relations and
// the link go, and the category gets a subfolder and link of its own.
int BaseConduit::ReplaceLinkBySubfolder(CategoryLink* link, HHCategoryEntry* entry) {
    // Works as DropNoFolderLink does, but creates the subfolder in either category scheme.
    RemoveCategoryRelations(link->m_nCategoryId);
    m_pCurrentLink = nullptr;
    m_settings.m_categoryLinks.Remove(link);
    return CreateSubfolderLink(entry);
}

void BaseConduit::RereadAndMarkChanged() {
    m_bRereadAllOutlookItems = TRUE;
    m_settings.m_categoryLinks.m_bChanged = TRUE;
}

// The category did not change on the handheld, so the desktop state of its link decides. Links
// that need work on the handheld keep their flag on purpose and are left for
// ResolveDesktopLinkChanges.
int BaseConduit::ResolveKeptCategory(HHCategoryEntry* entry) {
    CategoryLink* link = nullptr;
    BOOL byName = FALSE;
    if (!FindLinkForEntry(entry, &link, &byName)) return 0;
    // A settled link found by id needs nothing more. Found by name, it was already claimed by
    // another entry, and two categories cannot share one link.
    if (!IsFlagged(link)) return byName ? UnexpectedCategoryState(entry->m_strName, __LINE__) : 0;
    const BOOL subfolders = m_nCategoryScheme == 2;
    if (!byName) {
        switch (link->m_nState) {
            case kdLinkDeleted:
                // Other deleted links stay flagged, and the desktop pass then removes their
                // handheld category.
                return IsExtendedNoFolder(link) ? DropNoFolderLink(link, entry, subfolders) : 0;
            case kdLinkNew:
                // A new link may match by id if that id is 0, if it is a subfolder link, or if
                // this is the first device and the link is not the root. Otherwise a new link
                // should not yet own an id that the handheld knows.
                if (link->m_nCategoryId != 0 &&
                    !(m_syncProps.m_FirstDevice == eFirstDeviceHere && link->m_nKind != kdLinkRoot) &&
                    link->m_nKind != kdLinkSubfolder)
                    return UnexpectedCategoryState(entry->m_strName, __LINE__);
                ClearFlag(link);
                return 0;
            case kdLinkChanged:
                // When Outlook overwrites, the relations are kept and the list is merely marked as
                // changed. In the other case the old relations are dropped, which marks the list
                // too.
                if (link->GetSyncAction() == kdActionOutlookOverwrites)
                    m_settings.m_categoryLinks.m_bChanged = TRUE;
                else
                    RemoveCategoryRelations(link->m_nCategoryId);
                ClearFlag(link);
                return 0;
            case kdLinkSynchronised: ClearFlag(link); return 0;
            // A renamed link ends here with its flag still set, so that the desktop pass renames
            // the handheld category.
            default: return 0;
        }
    }
    // From here on no link has the entry's id, but one has its name. The link is moved over to
    // this category, and relations are removed under the old id before TakeEntry overwrites it.
    switch (link->m_nState) {
        case kdLinkDeleted: return IsExtendedNoFolder(link) ? DropNoFolderLink(link, entry, TRUE) : 0;
        case kdLinkNew:
            TakeEntry(link, entry);
            if (!subfolders) RereadAndMarkChanged();
            return 0;
        case kdLinkRenamed: {
            if (!subfolders) {
                m_bRereadAllOutlookItems = TRUE;
                if (link->m_nFirstSyncAction == kdActionHandheldOverwrites) m_settings.m_categoryLinks.m_bChanged = TRUE;
            }
            // The link was renamed to a name the handheld already uses. Say link 5 went from
            // "Work" to "Jobs" and the handheld keeps "Jobs" as 7: the relations of 7 are removed,
            // category 5 goes if nothing else needs it, and the link becomes link 7.
            RemoveCategoryRelations(entry->m_nCategoryId);
            CategoryLink* old = nullptr;
            // The old category is removed only if no other link has taken over the old name, and
            // only if the category at that index still has the link's id. Both tests need the old
            // values, so TakeEntry has to wait.
            if (!m_settings.m_categoryLinks.FindByName(link->m_strOldName, &old)) {
                CkdCategory* category = nullptr;
                if (m_pCategories->FindByIndex(link->m_nCategoryIndex, category) == CkdCategoryMgr::kOk &&
                    category->m_nId == link->m_nCategoryId)
                    m_pCategories->Remove(link->m_nCategoryIndex);
            }
            TakeEntry(link, entry);
            return 0;
        }
        case kdLinkChanged:
            // Neither set of relations fits the new pairing: one belongs to the link's former
            // category, the other to a category that had no link.
            RemoveCategoryRelations(link->m_nCategoryId);
            RemoveCategoryRelations(entry->m_nCategoryId);
            TakeEntry(link, entry);
            if (!subfolders) RereadAndMarkChanged();
            return 0;
        case kdLinkSynchronised:
            // A link without a folder keeps its relations; otherwise those filed under the former
            // id are removed before the id changes.
            if (link->m_nAction != kdActionNoFolder) RemoveCategoryRelations(link->m_nCategoryId);
            TakeEntry(link, entry);
            return 0;
        default: return 0;
    }
}

int BaseConduit::ResolveNewCategory(HHCategoryEntry* entry) {
    CategoryLink* link = nullptr;
    BOOL byName = FALSE;
    if (!FindLinkForEntry(entry, &link, &byName)) {
        // Outside the subfolder scheme the category is left without a link, and
        // OpenRecordCategoryFolder sends its records to the Unfiled folder.
        return m_nCategoryScheme == 2 ? CreateSubfolderLink(entry) : 0;
    }
    // A link that already has the new category's id is that category's link (the root link
    // of a first synchronisation and Unfiled, say): it takes the entry, so that the desktop
    // pass does not add the category a second time.
    if (!byName) {
        if (IsFlagged(link)) TakeEntry(link, entry);
        return 0;
    }
    // The name was already claimed by another entry in this pass.
    if (!IsFlagged(link)) return UnexpectedCategoryState(entry->m_strName, __LINE__);
    switch (link->m_nState) {
        case kdLinkDeleted:
            if (!IsExtendedNoFolder(link)) return UnexpectedCategoryState(entry->m_strName, __LINE__);
            return DropNoFolderLink(link, entry, m_nCategoryScheme == 2);
        // The same name was added on both sides, so the two are joined and the desktop pass has
        // nothing left to add.
        case kdLinkNew: TakeEntry(link, entry); return 0;
        case kdLinkRenamed:
        case kdLinkChanged:
            // The link no longer continues its former category, so a renamed link is treated as a
            // new one from here on. A changed link keeps its state.
            if (link->m_nState == kdLinkRenamed) link->m_nState = kdLinkNew;
            RemoveCategoryRelations(link->m_nCategoryId);
            RemoveCategoryRelations(entry->m_nCategoryId);
            TakeEntry(link, entry);
            return 0;
        case kdLinkSynchronised:
            // An extended or root link may pass to a category of the same name with another id.
            // For other kinds a synchronised link beside a new category is unexpected.
            if (link->m_nKind != kdLinkExtended && link->m_nKind != kdLinkRoot)
                return UnexpectedCategoryState(entry->m_strName, __LINE__);
            TakeEntry(link, entry);
            return 0;
        default: return 0;
    }
}

int BaseConduit::ResolveRenamedCategory(HHCategoryEntry* entry) {
    CategoryLink* link = nullptr;
    BOOL byName = FALSE;
    if (!FindLinkForEntry(entry, &link, &byName)) return 0;
    if (!IsFlagged(link)) return byName ? UnexpectedCategoryState(entry->m_strName, __LINE__) : 0;
    const BOOL subfolders = m_nCategoryScheme == 2;
    // Found by name means that the category's new name matches a link that belongs to a different
    // id; found by id is the plain rename, handled further down.
    if (byName) {
        switch (link->m_nState) {
            case kdLinkDeleted: return ReplaceLinkBySubfolder(link, entry);
            case kdLinkNew:
            case kdLinkChanged: {
                if (subfolders) {
                    CategoryLink* holder = nullptr;
                    if (m_settings.m_categoryLinks.FindById(entry->m_nCategoryId, &holder) && holder &&
                        IsFlagged(holder)) {
                        RemoveCategoryRelations(holder->m_nCategoryId);
                        if (holder->m_nState == kdLinkSynchronised) holder->m_nState = kdLinkNew;
                    }
                    RemoveCategoryRelations(entry->m_nCategoryId);
                } else {
                    // Outside the subfolder scheme the relations are kept. A new link also needs
                    // the Outlook items to be read again.
                    if (link->m_nState == kdLinkNew) m_bRereadAllOutlookItems = TRUE;
                    m_settings.m_categoryLinks.m_bChanged = TRUE;
                }
                TakeEntry(link, entry);
                return 0;
            }
            case kdLinkRenamed:
                if (!subfolders) {
                    m_settings.m_categoryLinks.m_bChanged = TRUE;
                } else if (link->m_nCategoryId != entry->m_nCategoryId) {
                    RemoveCategoryRelations(link->m_nCategoryId);
                    RemoveCategoryRelations(entry->m_nCategoryId);
                    link->m_nState = kdLinkNew;
                    entry->m_nState = kdCatNew;
                } else {
                    link->m_nState = kdLinkSynchronised;
                    link->m_strName = entry->m_strName;
                }
                return 0;
            // The handheld gave the category the name of a link that was in step with another one.
            // Old relations on both sides go and the link starts afresh as new. TakeEntry has
            // cleared its flag, so the desktop pass does not add a category for it.
            case kdLinkSynchronised:
                RemoveCategoryRelations(link->m_nCategoryId);
                RemoveCategoryRelations(entry->m_nCategoryId);
                TakeEntry(link, entry);
                link->m_strPath = entry->m_strName;
                link->m_nState = kdLinkNew;
                return 0;
            default: return 0;
        }
    }
    switch (link->m_nState) {
        case kdLinkDeleted: return ReplaceLinkBySubfolder(link, entry);
        case kdLinkNew: return UnexpectedCategoryState(entry->m_strName, __LINE__);
        // Both sides renamed the category, and both names survive. If "Work" became "Jobs" on the
        // handheld and "Office" on the desktop, the link turns new and keeps its flag, so the
        // desktop pass adds "Office" as another category. "Jobs" stays, and in the subfolder
        // scheme gets a subfolder of its own.
        case kdLinkRenamed:
            RemoveCategoryRelations(link->m_nCategoryId);
            link->m_nState = kdLinkNew;
            return 0;
        case kdLinkChanged:
        case kdLinkSynchronised:
            // A changed link loses its old relations, while a synchronised one keeps them through
            // the rename.
            if (link->m_nState == kdLinkChanged) RemoveCategoryRelations(link->m_nCategoryId);
            if (link->m_nKind == kdLinkSubfolder) {
                // The folder takes the new name first: a name it cannot take changes nothing.
                if (int rc = CheckSubfolderName(entry->m_strName, kdResultSubfolderLink); rc != 0) return rc;
                link->m_strName = entry->m_strName;
                // RenameLinkFolder reads the new folder name from m_strPath, so it must be set
                // before the call.
                link->m_strPath = entry->m_strName;
                ClearFlag(link);
                return RenameLinkFolder(link);
            }
            // For other kinds just the link's name follows the handheld; the Outlook folder keeps
            // its own.
            link->m_strName = entry->m_strName;
            ClearFlag(link);
            return 0;
        default: return 0;
    }
}

int BaseConduit::ResolveDeletedCategory(HHCategoryEntry* entry) {
    CategoryLink* link = nullptr;
    BOOL byName = FALSE;
    if (!FindLinkForEntry(entry, &link, &byName)) return 0;
    // The link with this name belongs to another id, so the deletion does not concern it. It stays
    // flagged for the desktop pass.
    if (byName) return IsFlagged(link) ? 0 : UnexpectedCategoryState(entry->m_strName, __LINE__);
    if (!IsFlagged(link)) return 0;
    switch (link->m_nState) {
        // Deleted on both sides: with the flag cleared, the desktop pass does not look for a
        // handheld category to remove.
        case kdLinkDeleted:
            RemoveCategoryRelations(link->m_nCategoryId);
            ClearFlag(link);
            return 0;
        case kdLinkNew: return UnexpectedCategoryState(entry->m_strName, __LINE__);
        case kdLinkRenamed:
        // A change on the desktop outweighs the deletion on the handheld: the category is created
        // again under the link's name and with a new id.
        case kdLinkChanged: return AddHandheldCategoryForLink(link);
        case kdLinkSynchronised:
            // The deletion is passed on by marking the link as deleted, and its relations are left
            // in place. When Outlook overwrites, the relations and the link are removed at once
            // instead.
            if (link->m_nAction != kdActionOutlookOverwrites) {
                link->m_nState = kdLinkDeleted;
                ClearFlag(link);
                return 0;
            }
            RemoveCategoryRelations(link->m_nCategoryId);
            m_pCurrentLink = nullptr;
            m_settings.m_categoryLinks.Remove(link);
            return 0;
        default: return 0;
    }
}

// ---- shared steps

int BaseConduit::CheckSubfolderName(const CString& name, DWORD code) {
    // The first rule that fails supplies the message, and the caller's code is both logged and
    // returned. "Work, home" fails on the comma. An empty name passes, and the test for it
    // protects the look at the last character.
    UINT message = 0;
    if (name.GetLength() > kdSubfolderNameLength)
        message = IDS_FOLDER_NAME_TOO_LONG_MORE;
    else if (name.Find(',') >= 0)
        message = IDS_FOLDER_CONTAINS_COMMA_YOU_NOT;
    else if (!name.IsEmpty() && name[name.GetLength() - 1] == ' ')
        message = IDS_FOLDER_CONTAINS_SPACE_END_YOU;
    else if (name.Find('\\') >= 0)
        message = IDS_SUBFOLDER_NAME_CONTAINS_BACKSLASH;
    if (message == 0) return 0;
    m_errors.Add(code, kdFormat1(message, name), CString(), kdStatusError, kdModuleBaseConduit, __LINE__);
    return static_cast<int>(code);
}


// ---- Outlook categories

int BaseConduit::ChooseCategoryScheme() {
    // Decides whether Outlook categories can stand for handheld categories. Scheme 1 needs items
    // with at most one category each, names short enough for the handheld, and room for both sets
    // together; otherwise scheme 0 is chosen.
    CategoryLinks& links = m_settings.m_categoryLinks;
    m_nCatCount1 = 0;
    m_nCatCount2 = 0;
    m_outlookCategories.RemoveAll();
    CategoryLink* root = nullptr;
    // Without an Unfiled link no item is scanned, and the number of handheld categories alone
    // decides.
    if (links.EnsureUnfiledLink(&root) && root) {
        m_pCurrentLink = root;
        int rc = OpenLinkFolder();
        if (rc == 0) rc = ScanFolderItems(&BaseConduit::CollectItemCategory);
        if (rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
    }
    int scheme = 0;
    // Outlook names that the handheld already has are not in the list, so nothing is counted
    // twice. Given a limit of 16, 10 handheld and 6 further Outlook categories still fit, while 10
    // and 7 do not.
    if (!m_nCatCount1 && !m_nCatCount2 &&
        m_pCategories->GetCount() + m_outlookCategories.GetSize() < CkdCategoryMgr::kMaxCategories + 1) {
        scheme = 1;
        LogEntry(LoadMessage(IDS_QUILLON_CONFIGURED_CATEGORY_SUPPORT_MAKE), -1, FALSE, FALSE, TRUE, TRUE);
    }
    // The choice is stored in the settings and also in the member that the rest of this run reads.
    m_settings.CommitCategoryScheme(scheme);
    m_nCategoryScheme = scheme;
    return 0;
}

int BaseConduit::CollectItemCategory(const CString& entryId, const CTime&) {
    // Once one item has ruled the scheme out, the remaining items are passed over without being
    // opened.
    if (m_nCatCount1 || m_nCatCount2) return 0;
    COleDispatchDriver found;
    if (DWORD rc = GetOutlookItem(entryId, m_szStoreID, found); rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<int>(rc);
    }
    try {
        // DetachDispatch hands the reference over to item, so it is released once.
        _ContactItem item(found.DetachDispatch());
        CString category = item.GetCategories();
        if (category.IsEmpty()) return 0;
        // A separator means that the item has several categories, and a handheld record can hold
        // just one.
        if (category.Find(kdListSeparator()) >= 0) {
            m_nCatCount1 = 1;
            return 0;
        }
        category.TrimRight(' ');
        // The length is taken without trailing spaces. A name of 15 characters is accepted and one
        // of 16 is not.
        if (category.GetLength() >= kHandheldNameLength) {
            m_nCatCount2 = 1;
            return 0;
        }
        // Compared without regard to case, here and in the list below, so "Work" and "work" take
        // up one place.
        if (kdFindCategoryNoCase(*m_pCategories, category)) return 0;
        for (int i = 0; i < m_outlookCategories.GetSize(); ++i)
            if (m_outlookCategories[i].CompareNoCase(category) == 0) return 0;
        m_outlookCategories.Add(category);
    } catch (CException* e) {
        // An item whose category cannot be read is left out and does not stop the scan. MFC
        // exceptions arrive as pointers and must be freed by whoever catches them.
        e->Delete();
    } catch (...) {
    }
    return 0;
}

int BaseConduit::SetRecordCategoryOnItem(DWORD recordId, GRecord* record) {
    // The relation supplies both the entry id and the store id, since the item has to be opened in
    // the store it lives in.
    const CString entryId = m_relations.GetEntryId(recordId);
    const CString storeId = m_relations.GetStoreId(recordId);
    int rc = SetItemCategory(entryId, storeId, record);
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

int BaseConduit::SetItemCategory(const CString& entryId, const CString& storeId, GRecord* record) {
    COleDispatchDriver found;
    // An item that does not open is reported: nothing is written into it.
    if (DWORD rc = GetOutlookItem(entryId, storeId, found); rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<int>(rc);
    }
    // FALSE leaves ownership with found, which must outlive item and is also passed to the
    // converter.
    OlItemDriver item(found.m_lpDispatch, FALSE);
    BaseOLLinkConv& converter = *m_pConverter;
    try {
        // The converter works on the user properties of this one item. They are released on
        // success and on failure alike, so that the next item does not meet those of the last.
        converter.m_userProperties.AttachDispatch(item.GetUserProperties());
        converter.SetItemCategoryFromRecord(record, found);
        converter.m_userProperties.ReleaseDispatch();
    } catch (...) {
        converter.m_userProperties.ReleaseDispatch();
        kdCaught caught = kdClassifyCaught();
        if (caught.kind == kdCaughtKind::Mfc) {
            m_errors.Add(kdResultItemOpen, kdFormat1(IDS_OUTLOOK_COM_ERROR_WHILE_ACCESSING, entryId), caught.text,
                         kdStatusError, kdModuleBaseConduit, __LINE__);
            // MFC errors are reported as trouble with this item, including its entry id; other
            // exceptions get the general code. Both return before Save, so a half-made change is
            // not stored.
            return static_cast<int>(kdResultItemOpen);
        }
        m_errors.Add(kdResultUnexpected, LoadMessage(IDS_ERROR_S_OCCURRED_WHILE_ATTEMPTING), caught.text,
                     kdStatusError, kdModuleBaseConduit, __LINE__);
        return static_cast<int>(kdResultUnexpected);
    }
    try {
        // Outlook keeps the new category only once the item is saved. The separate try block gives
        // a failed save its own result code.
        item.Save();
    } catch (...) {
        return static_cast<int>(kdAddCaughtException(m_errors, kdResultOutlookOperation,
                                                     IDS_UNEXPECTED_EXCEPTION_OCCURRED, kdModuleBaseConduit, __LINE__));
    }
    return 0;
}
