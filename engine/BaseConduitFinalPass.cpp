// The final folder pass: after every change was written, each linked folder is looked at
// once more; handheld records whose items are gone are deleted (one purge), items without a
// handheld record are written to it, and the records of a category whose extended link has
// no folder are detached from Outlook.
#include <algorithm>

#include "abconduit/model/GContactsTable.h"
#include "engine/BaseConduit.h"
#include "framework/error/ResultCodes.h"
#include "framework/gmodel/GRecord.h"
#include "framework/table/GIterator.h"
#include "handheld/sync/SyncLock.h"
#include "outlook/mapi/MapiUtils.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/COleVariant.h"
#include "platform/outlookom/OlWrappers.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

namespace {

// GetFirstUnseen and GetNextUnseen return this value when no unseen relation is left.
constexpr DWORD kNoMore = static_cast<DWORD>(-1);

BOOL IsOverwrite(DWORD syncType) { return syncType == eSyncHHOverwritesPC || syncType == eSyncPCOverwritesHH; }

}  // namespace

// The relation keeps its handheld record and loses its Outlook item.
static void ReplaceByDetached(BaseConduit& c, DWORD id, BYTE categoryId) {
    c.m_relations.Add(id, CString(), CString(), CString(), 0, 0, kdRelDetached, 0);
    c.m_relations.SetCategoryId(id, categoryId);
    // CheckFinalPassItem counted the item when the first sweep met it, so it is taken off again;
    // the test keeps the count from going below zero.
    if (c.m_nOutlookItems > 0) --c.m_nOutlookItems;
    ++c.m_nDetachedRelations;
}

// Step 3: every scanned link's items met; a Global Address List link claims its relations.
static DWORD FirstSweep(BaseConduit& c) {
    CategoryLinks& links = c.m_settings.m_categoryLinks;
    CategoryLink* link = nullptr;
    for (int i = 0; links.GetAt(i, &link); ++i) {
        c.m_pCurrentLink = link;
        // A link is passed over when it has no folder id, is a no-folder link in an overwriting
        // sync, or was deleted. Relations that no other folder accounts for then stay unseen, and
        // DeleteGoneRecords takes unseen for gone; this is why a Global Address List link marks
        // its own as seen.
        const BOOL skipped = link->m_strEntryID.IsEmpty() ||
                             (link->m_nAction == kdActionNoFolder && IsOverwrite(c.m_syncProps.m_SyncType)) ||
                             link->m_nState == kdLinkDeleted;
        if (skipped) {
            if (link->m_nFlags & kdLinkFlagGal) c.m_nOverwriteExtra += c.MarkUnseenRelationsOfCategorySeen(link->m_nCategoryId);
            continue;
        }
        if (int rc = c.OpenLinkFolder(); rc != 0) {
            c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return static_cast<DWORD>(rc);
        }
        if (int rc = c.ScanFolderItems(&BaseConduit::CheckFinalPassItem); rc != 0) {
            c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return static_cast<DWORD>(rc);
        }
        // Unreadable rows may be items that still exist: their handheld records stay.
        if (c.m_nScanSkippedItems > 0) {
            // The skipped rows never reached CheckFinalPassItem and are missing from
            // m_nOutlookItems, so that number cannot be held against another count.
            c.m_bSkipCountCheck = TRUE;
            c.MarkUnseenRelationsOfFolderSeen(c.m_szFolderEntryID);
        }
    }
    return 0;
}

// Steps 4 and 5: the handheld records of items no folder holds any more are deleted, then
// purged once.
static DWORD DeleteGoneRecords(BaseConduit& c, GContactsTable* work) {
    GRecord* record = c.CreateRecord(work);
    if (!record) return kdResultWorkingObject;
    int deleted = 0;
    for (DWORD id = c.m_relations.GetFirstUnseen(); id != kNoMore; id = c.m_relations.GetNextUnseen()) {
        const DWORD flags = c.m_relations.GetFlags(id);
        // Being unseen proves nothing for a detached relation, which has no Outlook item to be
        // met. Private relations are spared while private items are filtered, and duplicates are
        // spared in every case.
        if ((c.m_bFilterPrivate && (flags & kdRelPrivate)) || (flags & kdRelDetached) || (flags & kdRelDuplicate))
            continue;
        // One record object serves for all deletions; just the deleted mark and the id are set on
        // it, and no field content is loaded.
        record->SetDeleted();
        record->SetRecID(static_cast<LONG>(id));
        if (LONG rc = c.DeleteHandheldRecord(record); rc != 0) {
            c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return static_cast<DWORD>(rc);
        }
        ++deleted;
    }
    if (deleted == 0) return 0;
    LONG rc;
    {
        // The inner block holds the lock for the purge call alone and releases it before any error
        // is recorded.
        kdSyncLock lock;
        rc = SyncPurgeDeletedRecs(c.m_hDb);
    }
    if (rc != 0) {
        c.m_errors.Add(static_cast<DWORD>(rc), IDS_COULD_NOT_PURGE_DELETED_RECORDS,
                       IDS_PLEASE_CHECK_CONNECTIONS_TRY_AGAIN, kdStatusError, kdModuleBaseConduit, __LINE__);
        return static_cast<DWORD>(rc);
    }
    return 0;
}

// Step 7.1: a no-folder link that still has a folder loses it; the items of a folder
// directly below the root folder are deleted, the others kept.
static DWORD DetachLinkFolder(BaseConduit& c, CategoryLink* root, CategoryLink* link) {
    c.m_pCurrentLink = link;
    // Asked before anything is changed, because the comparison needs the link's entry and store
    // ids, which are emptied at the end.
    const BOOL below = c.IsDirectSubfolderOfRoot(root, link);
    int rc = c.OpenLinkFolder();
    if (rc == 0) rc = c.ScanFolderItems(below ? &BaseConduit::DeleteAndDetachItem : &BaseConduit::DetachItem);
    // The folder itself is deleted in the subfolder scheme alone, and not before the scan of its
    // items has ended without a failure.
    if (rc == 0 && below && c.m_nCategoryScheme == 2) {
        rc = c.OpenLinkFolder();
        if (rc == 0) rc = c.DeleteLinkFolder(link);
    }
    if (rc != 0) {
        c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<DWORD>(rc);
    }
    // Emptied only on success. After a failure the link keeps its folder ids, so it still counts
    // as a link with a folder.
    link->m_strPath.Empty();
    link->m_strEntryID.Empty();
    link->m_strStoreID.Empty();
    return 0;
}

// Step 7.2: the items of a no-folder link's category that lie in the root folder.
static DWORD DetachRootFolderItems(BaseConduit& c, CategoryLink* root, CategoryLink* link, GIterator* byCategory) {
    // OpenLinkFolder works on m_pCurrentLink, so the root link stands in while the root folder is
    // opened. The category's own link is then put back, because DeleteAndDetachItem compares
    // relations with the category id of m_pCurrentLink.
    c.m_pCurrentLink = root;
    int rc = c.OpenLinkFolder();
    c.m_pCurrentLink = link;
    if (rc != 0) {
        c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<DWORD>(rc);
    }
    GRecord* record = nullptr;
    // Relies on SecondSweep having sorted the iterator by category index: the records of one
    // category lie together, so the loop may stop at the first record with another index.
    CkdError status = byCategory->FindByCategoryIdx(link->m_nCategoryIndex, &record);
    while (record) {
        LONG index = 0;
        record->GetCategoryIdx(&index);
        if (index != link->m_nCategoryIndex) break;
        CString entryId;
        record->GetEntryID(&entryId);
        if (!record->IsDeleted() && !entryId.IsEmpty()) {
            // Has to come first: DeleteAndDetachItem leaves an item alone when its relation
            // belongs to a category other than the current link's.
            c.m_relations.SetCategoryIdByEntryId(entryId, link->m_nCategoryId);
            if (rc = c.DeleteAndDetachItem(entryId, CTime()); rc != 0) {
                c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
                return static_cast<DWORD>(rc);
            }
        }
        status = byCategory->GetNext(&record);
    }
    // kdStatusNotFound is the ordinary end, either because the category has no records or because
    // the last one was passed.
    if (status.GetStatus() != 0 && status.GetStatus() != kdStatusNotFound) {
        c.m_errors += status;
        c.m_errors.Add(kdResultWorkingObject, IDS_UNEXPECTED_EXCEPTION_OCCURRED, CString(), kdStatusError,
                       kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    return 0;
}

// Steps 6 and 7: the extended links without folder.
static DWORD SecondSweep(BaseConduit& c) {
    GIterator* byCategory = c.CreateIterator(c.m_pOLModified);
    if (!byCategory) return kdResultWorkingObject;
    byCategory->SortByCategoryIdx();
    CategoryLinks& links = c.m_settings.m_categoryLinks;
    CategoryLink* root = nullptr;
    links.EnsureUnfiledLink(&root);
    DWORD rc = 0;
    CategoryLink* link = nullptr;
    for (int i = 0; rc == 0 && links.GetAt(i, &link); ++i) {
        // Only extended links set to have no folder are handled. One that still has a folder id
        // loses that folder; one without is searched for in the root folder, except in the
        // subfolder scheme, where nothing is done for it.
        if (link->m_nKind != kdLinkExtended || link->m_nAction != kdActionNoFolder) continue;
        if (!link->m_strEntryID.IsEmpty())
            rc = DetachLinkFolder(c, root, link);
        else if (c.m_nCategoryScheme != 2)
            rc = DetachRootFolderItems(c, root, link, byCategory);
    }
    c.m_pOLModified->DeleteIterator(byCategory);
    return rc;
}

DWORD BaseConduit::FinalFolderPass() {
    m_bInFinalPass = TRUE;
    if (DWORD rc = OnBeforeFinalPass(); rc != 0) return rc;
    GContactsTable* work = CreateTable("Work");
    if (!work) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    m_nOutlookItems = 0;
    // Every relation starts as unseen, and the first sweep marks those whose item it meets. What
    // is still unseen afterwards is what DeleteGoneRecords works on.
    m_relations.MarkAllUnseen();
    DWORD rc = FirstSweep(*this);
    // Must not run after a sweep that stopped halfway: items in the folders not yet scanned would
    // still be unseen, and their handheld records would be deleted.
    if (rc == 0) rc = DeleteGoneRecords(*this, work);
    if (rc == 0) rc = SecondSweep(*this);
    // The flag is lowered after a full success only; each failing return leaves it set.
    if (rc == 0) m_bInFinalPass = FALSE;
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    delete work;
    return rc;
}

int BaseConduit::CheckFinalPassItem(const CString& entryId, const CTime& time) {
    const DWORD id = m_relations.GetRecordId(entryId);
    if (id != 0) {
        m_relations.MarkSeen(id, FALSE);
        // A record listed in m_unreadRecordIds keeps the modification time already stored in its
        // relation instead of taking the item's present one.
        const bool unread = std::find(m_unreadRecordIds.begin(), m_unreadRecordIds.end(), id) != m_unreadRecordIds.end();
        if (!unread) m_relations.SetModTime(id, static_cast<RelationTime>(time.GetTime()));
        ++m_nOutlookItems;
        return 0;
    }
    // While an overwrite is running, an item without a relation is neither written to the handheld
    // nor counted here.
    if (m_bOverwriteRunning) return 0;
    int rc = AddOutlookItemToHandheld(entryId, time);
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

int BaseConduit::DeleteAndDetachItem(const CString& entryId, const CTime&) {
    const BYTE categoryId = m_pCurrentLink ? m_pCurrentLink->m_nCategoryId : 0;
    // An item without a handheld record exists nowhere else: it stays.
    const DWORD id = m_relations.GetRecordId(entryId);
    if (id == 0 || m_relations.GetCategoryId(id) != static_cast<LONG>(categoryId)) return 0;
    if (DWORD rc = DeleteOutlookItem(entryId, m_szStoreID); rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<int>(rc);
    }
    // The relation is changed only once Outlook has deleted the item; if the deletion fails, it
    // still points to the item.
    ReplaceByDetached(*this, id, categoryId);
    return 0;
}

// Selects items by relation and category as DeleteAndDetachItem does, but leaves the item in
// Outlook. It returns 0 in every case, so it never stops the scan.
int BaseConduit::DetachItem(const CString& entryId, const CTime&) {
    const BYTE categoryId = m_pCurrentLink ? m_pCurrentLink->m_nCategoryId : 0;
    const DWORD id = m_relations.GetRecordId(entryId);
    if (id != 0 && m_relations.GetCategoryId(id) == static_cast<LONG>(categoryId)) ReplaceByDetached(*this, id, categoryId);
    return 0;
}

// Every failure and exception answers FALSE, which leads DetachLinkFolder to the milder path:
// items are detached but not deleted, and the folder stays.
BOOL BaseConduit::IsDirectSubfolderOfRoot(CategoryLink* root, CategoryLink* link) {
    BOOL sameStore = FALSE;
    if (FAILED(CompareHexEntryIds(root->m_strStoreID, link->m_strStoreID, &sameStore)) || !sameStore) return FALSE;
    try {
        // FALSE keeps the wrapper from releasing the dispatch pointer, which m_olNameSpace still
        // owns.
        _NameSpace ns(m_olNameSpace.m_lpDispatch, FALSE);
        MAPIFolder folder(ns.GetFolderFromID(link->m_strEntryID, COleVariant(link->m_strStoreID)));
        MAPIFolder parent(folder.GetParent());
        BOOL same = FALSE;
        if (FAILED(CompareHexEntryIds(parent.GetEntryID(), root->m_strEntryID, &same))) return FALSE;
        return same;
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    return FALSE;
}
