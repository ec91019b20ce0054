// The drivers of the HotSync sync types: fast (0), slow (1), "Handheld overwrites Outlook"
// (2) and "Outlook overwrites Handheld" (3), with the backup that the last one takes of the
// handheld records before it deletes them, and the emptying of the linked folders that the
// second one starts with.
#include "abconduit/model/GContactsTable.h"
#include "engine/BaseConduit.h"
#include "engine/ScopedIterator.h"
#include "framework/category/CkdCategory.h"
#include "framework/category/CkdCategoryMgr.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/gmodel/GRecord.h"
#include "framework/gmodel/GRecordFields.h"
#include "framework/message/LoadMessage.h"
#include "platform/win/registry.h"
#include "framework/table/GIterator.h"
#include "handheld/link/BaseLink.h"
#include "handheld/sync/SyncLock.h"
#include "outlook/convert/BaseOLLinkConv.h"
#include "platform/outlookom/OlWrappers.h"
#include "platform/win/winuser.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

namespace {

// Four drivers chain stages that return 0 or an error code, and a failing stage ends its driver;
// an exception becomes a result code too. Fast and slow differ in the handheld read and then share
// their stages. The two overwrites first refuse contradicting links, then read and convert the
// handheld records before they empty the side to be replaced. One carries the records to Outlook
// through m_pHHModified, the other backs them up in m_pDeleted and refills the handheld from
// m_pOLModified. m_pCurrentLink names the link whose folder the scans and item handlers work on,
// so it must be set before a folder is opened.
bool IsGalLink(const CategoryLink* link) { return link && (link->m_nFlags & kdLinkFlagGal); }

// A link whose action is the opposite of the overwrite under way (action 1 for the handheld
// overwriting Outlook, 2 for the reverse), now or at its first synchronisation.
bool ContradictsOverwrite(const CategoryLink& link, int opposite) {
    // With kdActionOutlookOverwrites as the opposite, a kdLinkNew link whose m_nAction is
    // kdActionFollowHotSync but whose first action is kdActionOutlookOverwrites contradicts. The
    // same link in a state other than new or changed does not, because its first action no longer
    // counts.
    return link.m_nAction == opposite ||
           ((link.m_nState == kdLinkNew || link.m_nState == kdLinkChanged) && link.m_nFirstSyncAction == opposite);
}

}  // namespace

// ---- fast and slow

DWORD BaseConduit::FastSync() {
    try {
        CompanionSetSteps(5);
        // Changed category links, or a full reread of Outlook, make even a fast sync ask for all
        // handheld records instead of the changed ones alone.
        const BOOL all = m_settings.m_categoryLinks.m_bChanged || m_bReadAllOutlookItems;
        DWORD rc = static_cast<DWORD>(ReadHandheldRecords(all));
        if (rc == 0) rc = RunCommonStages();
        if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    } catch (...) {
        // The handler is the outer limit of the driver: whatever a stage throws is recorded in
        // m_errors and comes back as a result code, so the caller has one way to see a failure.
        return kdAddCaughtException(m_errors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kdModuleBaseConduit,
                                    __LINE__);
    }
}

DWORD BaseConduit::SlowSync() {
    try {
        CompanionSetSteps(4);
        DWORD rc = static_cast<DWORD>(ReadHandheldRecords(TRUE));
        if (rc == 0) rc = RunCommonStages();
        if (rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        // The backup waits until the stages have succeeded, so a failed slow sync neither writes
        // it nor moves its date. Its own outcome does not change the result, which is 0 from here
        // on.
        if (m_bPrivateBackupDue) SavePrivateBackup();
        return 0;
    } catch (...) {
        return kdAddCaughtException(m_errors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kdModuleBaseConduit,
                                    __LINE__);
    }
}

// The stages after the handheld read: the Outlook read, the apply pass, the final pass.
DWORD BaseConduit::RunCommonStages() {
    // The first step done is the handheld read, which the caller has finished by now. The stages
    // below depend on that order: ApplyChanges needs both sides read, and a nonzero code keeps the
    // later stages from running on half the data.
    CompanionStepDone();
    DWORD rc = ReadOutlookChanges();
    if (rc != 0) return rc;
    CompanionStepDone();
    rc = ApplyChanges();
    if (rc != 0) return rc;
    CompanionStepDone();
    rc = FinalFolderPass();
    if (rc != 0) return rc;
    CompanionStepDone();
    return 0;
}

// The private records that the handheld read collected. A failed save is not reported and
// keeps "LastBackupDate", so that the backup is tried again at the next synchronisation.
void BaseConduit::SavePrivateBackup() {
    // With no table or no private records there is nothing to save, but the date is still set, so
    // an empty backup counts as done. Only a failed save leaves before the date.
    if (m_pPrivates && m_pPrivates->RecordCount() > 0) {
        CString path;
        GetPrivateBackupPath(path);
        if (SaveUserOnlyTable(m_pPrivates, path).GetStatus() != 0) return;
    }
    m_settings.SetLastBackupDate();
}

// ---- "Handheld overwrites Outlook"

DWORD BaseConduit::HandheldOverwritesOutlook() {
    try {
        m_nApplyPhase = 2;
        // The check comes before the new settings are adopted and before a record is read, so a
        // refused run has changed neither side. FALSE leaves deleted links and Global Address List
        // links out of it.
        DWORD rc = CheckLinksForOverwrite(kdActionOutlookOverwrites, IDS_YOU_HAVE_SELECTED_NEW_OUTLOOK_3468,
                                          IDS_CATEGORY_LINK_CONFIGURED_DO_OUTLOOK, FALSE);
        if (rc != 0) return rc;
        m_bOverwriteRunning = TRUE;
        AdoptNewSettings();

        WORD count = 0;
        {
            // The inner block ends the lock before the message box below can open, so it is not
            // held while the user thinks about the answer.
            kdSyncLock lock;
            SyncGetDBRecordCount(m_hDb, count);
        }
        // An empty handheld would leave the linked Outlook folders empty as well, hence the
        // question. It is asked only for a count of 0 with m_FirstDevice set; the answer No ends
        // the run before a folder is touched.
        if (count == 0 && m_syncProps.m_FirstDevice != 0 &&
            MessageBoxA(nullptr, LoadMessage(IDS_YOU_HAVE_SYNCHRONIZATION_ACTION_HANDHELD),
                        LoadMessage(IDS_OVERWRITE_OUTLOOK_CAPTION), MB_YESNO | MB_ICONEXCLAMATION) == IDNO) {
            m_errors.Add(kdResultOverwriteDeclined, LoadMessage(IDS_USER_CHOSE_NOT_OVERWRITE_OUTLOOK), CString(),
                         kdStatusError, kdModuleBaseConduit, __LINE__);
            return kdResultOverwriteDeclined;
        }

        CompanionSetSteps(5);
        // Every handheld record is read and converted, and what the conversion to Outlook
        // depends on is checked, before any Outlook folder is emptied: a failure ends the
        // driver with Outlook untouched.
        CDWordArray rewrite;
        // count only sizes the progress display; the read itself runs until the handheld reports
        // no further record. rewrite comes back with the ids whose category was replaced by
        // Unfiled, which the write pass needs.
        rc = ReadAllHandheldRecords(count, rewrite);
        if (rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        rc = OnBeforeEmptyLinkFolders();
        if (rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        rc = static_cast<DWORD>(EmptyLinkFolders());
        if (rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        CompanionStepDone();
        CompanionSetProgressRange(count);
        // Scheme 0 becomes 1 and is stored at this point, after the folders were emptied, so a
        // failure up to there returns without this commit.
        if (m_bFirstDeviceNoLinks && m_nCategoryScheme == 0) {
            m_nCategoryScheme = 1;
            m_settings.CommitCategoryScheme(1);
        }
        CompanionStepDone();

        rc = WriteHandheldRecordsToOutlook(rewrite);
        if (rc != 0) return rc;
        CompanionStepDone();
        // The purge runs only when the write pass ended without error. If a record could not be
        // brought to Outlook or to the archives, the driver has returned already and the handheld
        // database is not purged.
        rc = PurgeHandheldDatabase();
        if (rc != 0) return rc;
        CompanionStepDone();
        rc = FinalFolderPass();
        if (rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        CompanionStepDone();
        return 0;
    } catch (...) {
        return kdAddCaughtException(m_errors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kdModuleBaseConduit,
                                    __LINE__);
    }
}

// Stops at the first contradicting link and reports that one alone, by name unless it is the root
// link. With allLinks set, as in "Outlook overwrites Handheld", even deleted and Global Address
// List links can refuse the run.
DWORD BaseConduit::CheckLinksForOverwrite(int opposite, UINT rootMessage, UINT linkMessage, BOOL allLinks) {
    CategoryLinks& links = m_settings.m_categoryLinks;
    for (int i = 0; i < links.m_links.GetSize(); ++i) {
        const CategoryLink& link = links.m_links[i];
        if (!allLinks && (link.m_nState == kdLinkDeleted || (link.m_nFlags & kdLinkFlagGal))) continue;
        if (!ContradictsOverwrite(link, opposite)) continue;
        const CString text =
            link.m_nKind == kdLinkRoot ? LoadMessage(rootMessage) : LoadMessage(linkMessage, link.m_strName);
        m_errors.Add(kdResultLinkOverwrite, text, CString(), kdStatusError, kdModuleBaseConduit, __LINE__);
        return kdResultLinkOverwrite;
    }
    return 0;
}

LONG BaseConduit::ReadHandheldRecordAt(WORD index, CRawRecordInfo& raw) {
    // raw is set up anew for each read, so nothing of the previous record is carried over; the
    // index has to be set after this assignment or it would be lost.
    raw = RawOverRecordBuffer();
    raw.m_RecordIndex = index;
    LONG rc;
    {
        kdSyncLock lock;
        rc = SyncReadRecordByIndex(raw);
    }
    if (rc == 0) NoteRecordBufferFill(raw);
    // SYNCERR_NOT_FOUND is passed on without an error entry because both callers take it as the
    // normal end of the database. Other codes are recorded here, so the callers need not report
    // them again.
    if (rc != 0 && rc != SYNCERR_NOT_FOUND)
        m_errors.Add(static_cast<DWORD>(rc), IDS_COULD_NOT_READ_NEXT_HANDHELD, IDS_PLEASE_CHECK_CONNECTIONS_TRY_AGAIN,
                     kdStatusError, kdModuleBaseConduit, __LINE__);
    return rc;
}

// Reads every handheld record into "HHModified", each with its CRC; a record of a category
// the handheld no longer has goes to Unfiled and its id to rewrite.
DWORD BaseConduit::ReadAllHandheldRecords(WORD count, CDWordArray& rewrite) {
    CompanionSetProgressRange(count);
    m_nOutlookItems = 0;
    DWORD failure = 0;
    // The loop has no upper bound of its own: it ends at SYNCERR_NOT_FOUND, or at once on a read
    // error. A conversion error does not end it, so one run reports all records that fail to
    // convert.
    for (WORD index = 0;; ++index) {
        CRawRecordInfo raw;
        const LONG rc = ReadHandheldRecordAt(index, raw);
        if (rc == SYNCERR_NOT_FOUND) break;
        if (rc != 0) return static_cast<DWORD>(rc);
        HHCategoryEntry* entry = nullptr;
        // Only the copy in raw is changed here. The handheld still holds the old category index
        // until WriteHandheldRecordsToOutlook finds the id in rewrite and writes the record back.
        if (!m_hhCategories.FindByIndex(raw.m_Category, &entry)) {
            raw.m_Category = 0;
            rewrite.Add(raw.m_RecordId);
        }
        GRecord* record = CreateRecord(m_pHHModified);
        if (!record) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return kdResultWorkingObject;
        }
        m_pHHRecord = record;
        const LONG conv = m_pLink->RawToRecord(raw, *record);
        // A date moved to 1970 is logged and the record is kept, so it does not stop this
        // overwrite. BackupHandheldRecords treats the same code as a reason to stop.
        if (conv == static_cast<LONG>(kdResultDateTo1970)) {
            LogDateAdjusted(record, kdResultDateTo1970);
        } else if (conv != 0) {
            m_errors.Add(static_cast<DWORD>(conv), IDS_ERROR_OCCURRED_WHILE_CONVERTING_HANDHELD, CString(), kdStatusError,
                         kdModuleBaseConduit, __LINE__);
            failure = static_cast<DWORD>(conv);
        }
        // failure is never reset, so once a record has failed, later ones are converted for their
        // errors and dropped as well. If the second of five fails, records two to five go here and
        // the first goes after the loop.
        if (failure != 0) {
            m_pHHModified->DeleteRecord(record);
        } else {
            DWORD crc = 0;
            // The checksum is taken after the conversion, from the record's final content.
            // OverwriteRecordInOutlook later stores it in the relation of a Global Address List
            // record.
            record->ComputeCRC(&crc);
            record->SetCRC(static_cast<LONG>(crc));
        }
        CompanionSetProgress(static_cast<int>(++m_nOutlookItems));
    }
    CompanionStepDone();
    // The caller gets either all records or none, so it cannot go on to empty Outlook folders with
    // a partial set in hand.
    if (failure != 0) m_pHHModified->DeleteAllRecords();
    return failure;
}

DWORD BaseConduit::WriteHandheldRecordsToOutlook(const CDWordArray& rewrite) {
    ScopedIterator it(m_pHHModified, CreateIterator(m_pHHModified));
    if (!it) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    // Sorting groups the records of one category, so the link is looked up once for each group.
    // Categories 0, 0, 3 need two lookups; unsorted as 0, 3, 0 they would need three.
    it->SortByCategoryIdx();
    CompanionSetProgressRange(static_cast<int>(m_nOutlookItems));
    CategoryLink* link = nullptr;
    // A category index fits a BYTE, so -1 matches none of them and the first record is sure to
    // trigger a lookup.
    LONG linkIndex = -1;
    int done = 0;
    GRecord* record = nullptr;
    CkdError err;
    for (err = it->GetFirst(&record); err.GetStatus() == 0; err = it->GetNext(&record)) {
        m_pHHRecord = record;
        const LONG index = kdCategoryOf(record);
        if (index != linkIndex) {
            // Cleared before the search, so that a category without a link does not take over the
            // link of the group before it.
            link = nullptr;
            m_settings.m_categoryLinks.FindByIndex(static_cast<BYTE>(index), &link);
            linkIndex = index;
        }
        DWORD rc = 0;
        if (!record->IsDeleted() && !record->IsArchived()) {
            // The write-back to the handheld comes before the Outlook write: if it fails, the run
            // stops before this record has been put into Outlook.
            if (kdContainsId(rewrite, kdRecIdOf(record))) {
                const LONG write = WriteHandheldRecord(record);
                if (write != 0) {
                    m_errors.Add(static_cast<DWORD>(write), LoadMessage(IDS_FAILED_WRITE_RECORD_BACK_HANDHELD), CString(),
                                 kdStatusError, kdModuleBaseConduit, __LINE__);
                    return static_cast<DWORD>(write);
                }
            }
            rc = OverwriteRecordInOutlook(record, link);
        } else if (record->IsArchived() && !record->IsDeleted()) {
            // An archived record goes to the archives when its category has no link, too; only a
            // link without folder keeps it out. A record both deleted and archived counts as
            // deleted and is merely passed over.
            if (!link || link->GetSyncAction() != kdActionNoFolder) rc = AddRecordToArchives(record);
        }
        if (rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        CompanionSetProgress(++done);
    }
    // A walk that reached its end leaves kdStatusNotFound. Any other status means it broke off
    // early and records are missing in Outlook, so it is returned as a failure.
    if (err.GetStatus() != kdStatusNotFound) {
        m_errors += err;
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    return 0;
}

// One live handheld record of "Handheld overwrites Outlook": into its link's folder, kept
// off Outlook for a link without folder, or carried over for a Global Address List link.
DWORD BaseConduit::OverwriteRecordInOutlook(GRecord* record, CategoryLink* link) {
    const DWORD recordId = kdRecIdOf(record);
    if (IsGalLink(link)) {
        // The relation of an earlier sync supplies the Outlook ids, since this link has no folder
        // to write into here. The search positions m_storedRelations for GetCurrent, so the two
        // calls belong together. Only the checksum is new; a record without a stored relation is
        // merely counted.
        if (m_storedRelations.FindByRecordId(recordId)) {
            const Relation* stored = m_storedRelations.GetCurrent();
            LONG crc = 0;
            record->GetCRC(&crc);
            m_relations.Add(recordId, stored->m_strEntryId, stored->m_strStoreId, stored->m_strFolderId,
                            static_cast<DWORD>(crc), stored->m_dwDataValue, stored->m_dwFlags, 0);
            m_relations.SetCategoryId(recordId, link->m_nCategoryId);
        } else {
            ++m_nOverwriteExtra;
        }
        return 0;
    }
    if (link && link->m_nKind == kdLinkExtended && link->m_nAction == kdActionNoFolder) {
        // The record stays on the handheld without an Outlook item. The detached relation notes
        // that this is intended, and the return keeps the folder code below from opening anything
        // for it.
        AddDetachedRelation(recordId, link->m_nCategoryId);
        return 0;
    }
    // The folder must be open before m_pCurrentLink is tested below, because EmptyLinkFolders left
    // that pointer null.
    const int open = OpenCategoryFolder(kdCategoryOf(record));
    if (open != 0) return static_cast<DWORD>(open);
    // A folder that was not emptied may hold this contact already: the record is paired
    // with it and written into it, never added a second time.
    if (m_pCurrentLink && m_pCurrentLink->m_nAction != kdActionFollowHotSync) {
        DWORD rc = CollectFolderForMatching();
        if (rc != 0) return rc;
        // Three outcomes matter: 0 is a match and updates that item, 1 is no match and falls
        // through to the add, and anything else is an error. Taking an error for "no match" would
        // create a duplicate contact.
        rc = FindMatchingOutlookRecord(TRUE, FALSE);
        if (rc == 0) return UpdateOutlookItem(record);
        if (rc != 1) return rc;
    }
    return AddRecordToOutlook(record);
}

// The items of the current link folder as new records of "OLModified", read once per
// folder, for the pairing of "Handheld overwrites Outlook".
DWORD BaseConduit::CollectFolderForMatching() {
    // The folder id is the key, not the link or category. Two categories that share a folder
    // therefore scan it once, and its items are not entered in m_pOLModified twice.
    for (int i = 0; i < m_matchedFolders.GetSize(); ++i)
        if (m_matchedFolders[i] == m_szFolderEntryID) return 0;
    m_matchedFolders.Add(m_szFolderEntryID);
    const int rc = ScanFolderItems(&BaseConduit::CollectItemForMatching);
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return static_cast<DWORD>(rc);
}

int BaseConduit::CollectItemForMatching(const CString& entryId, const CTime&) {
    GRecord* record = CreateRecord(m_pOLModified);
    if (!record) return static_cast<int>(kdResultWorkingObject);
    // An item that cannot be read is left out of the pairing: the record is then added.
    const CkdError before = m_errors;
    if (ReadOutlookItem(entryId, m_szStoreID, record) != 0) {
        m_errors = before;
        m_pOLModified->DeleteRecord(record);
        return 0;
    }
    record->SetEntryID(entryId);
    ForgetEntryIdIndex();
    // The record takes the category of the link whose folder is being scanned, or index 0, which
    // is Unfiled, when there is no current link.
    record->SetCategoryIdx(m_pCurrentLink ? m_pCurrentLink->m_nCategoryIndex : 0);
    record->SetNew();
    return 0;
}

// ---- the folders emptied by "Handheld overwrites Outlook"

int BaseConduit::EmptyLinkFolders() {
    CategoryLinks& links = m_settings.m_categoryLinks;
    CArray<BYTE, BYTE> gone;  // category ids of subfolder links whose category is gone
    for (int i = 0; i < links.m_links.GetSize(); ++i) {
        CategoryLink* link = &links.m_links[i];
        // Only links that follow the HotSync action lose their items. A link with its own action
        // keeps its folder's content, which is why OverwriteRecordInOutlook searches such folders
        // for a match.
        if (link->m_nState == kdLinkDeleted || link->m_nAction != kdActionFollowHotSync) continue;
        m_pCurrentLink = link;
        int rc = OpenLinkFolder();
        if (rc == 0) rc = ScanFolderItems(&BaseConduit::DeleteFolderItem);
        if (rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        CkdCategory* category = nullptr;
        // A nonzero result means that the handheld has no category with this id any more. The
        // folder's items are deleted either way; the category only decides whether the subfolder
        // itself is to go.
        if (link->m_nKind == kdLinkSubfolder && m_pCategories->FindById(link->m_nCategoryId, category) != 0)
            gone.Add(link->m_nCategoryId);
    }
    // The links go after the walk, so that none is skipped; a subfolder goes only when the
    // scan left it empty.
    for (int i = 0; i < gone.GetSize(); ++i) {
        CategoryLink* link = nullptr;
        // Ids were collected rather than pointers, so each link is looked up afresh, and one that
        // is no longer in the list is skipped.
        if (!links.FindById(gone[i], &link)) continue;
        m_pCurrentLink = link;
        // A subfolder that cannot be deleted gives a warning only: its items are gone already, so
        // the overwrite can continue with the empty folder left behind.
        if (DeleteLinkFolder(link) != 0) {
            m_errors.Add(0, LoadMessage(IDS_SUBFOLDER_NOT_DELETED, link->m_strName), CString(), kdStatusWarning,
                         kdModuleBaseConduit, __LINE__);
            continue;
        }
    }
    // The pointer aims into the link array, and removing links can move or destroy its elements,
    // so it is cleared first.
    m_pCurrentLink = nullptr;
    links.RemoveDeletedLinks();
    return 0;
}

// ---- "Outlook overwrites Handheld"

DWORD BaseConduit::OutlookOverwritesHandheld() {
    try {
        m_nApplyPhase = 2;
        DWORD rc = CheckLinksForOverwrite(kdActionHandheldOverwrites, IDS_YOU_HAVE_SELECTED_NEW_OUTLOOK,
                                          IDS_CATEGORY_LINK_CONFIGURED_DO_HANDHELD, TRUE);
        if (rc != 0) return rc;
        CompanionSetSteps(4);
        CDWordArray ids;
        // The whole handheld is read and converted before the first deletion. ids then lists just
        // the records that may go, so records of links without folder and records that failed to
        // convert are not in it.
        rc = BackupHandheldRecords(ids);
        if (rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        CompanionStepDone();
        CompanionSetProgressRange(ids.GetSize());
        for (int i = 0; i < ids.GetSize(); ++i) {
            const LONG del = DeleteHandheldRecord(ids[i]);
            if (del != 0) {
                m_errors.AddContext(kdModuleBaseConduit, __LINE__);
                return static_cast<DWORD>(del);
            }
            CompanionSetProgress(i + 1);
        }
        rc = PurgeHandheldDatabase();
        if (rc != 0) return rc;
        // Counted after the purge, so the number covers what really remains on the handheld, such
        // as records of links without folder and those that did not convert.
        WORD left = 0;
        {
            kdSyncLock lock;
            SyncGetDBRecordCount(m_hDb, left);
        }
        m_nDetachedRelations = left;
        KeepLinkedHandheldCategories();
        CompanionStepDone();
        // The new settings come in only now because the backup and the trimming of categories both
        // ask the links what stays on the handheld. Adopting them between the two could keep a
        // record and remove its category.
        AdoptNewSettings();
        if (m_nCategoryScheme != 2) {
            CategoryLinks& links = m_settings.m_categoryLinks;
            for (int i = 0; i < links.m_links.GetSize(); ++i) AssignLinkCategory(&links.m_links[i]);
        }
        // The scheme is chosen after a reset, or when the relationships are missing although
        // settings and links exist, several PCs are in use and the scheme is still 0. It has to be
        // settled before folders are copied.
        if (m_bCategorySchemeReset || (m_bNoRelationships && !m_bNoSettings && !m_bNoCategoryLinks &&
                                       m_bMultiPcSync && m_nCategoryScheme == 0)) {
            rc = static_cast<DWORD>(ChooseCategoryScheme());
            if (rc != 0) {
                m_errors.AddContext(kdModuleBaseConduit, __LINE__);
                return rc;
            }
        }
        // Outlook is read into the tables first and written to the handheld second; the collected
        // link actions follow when the new handheld records exist.
        rc = CopyLinkedFoldersToHandheld();
        if (rc != 0) return rc;
        rc = WriteOutlookRecordsAsNew();
        if (rc != 0) return rc;
        CompanionStepDone();
        rc = ApplyCollectedLinkActions();
        if (rc != 0) return rc;
        rc = FinalFolderPass();
        if (rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        CompanionStepDone();
        return 0;
    } catch (...) {
        return kdAddCaughtException(m_errors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kdModuleBaseConduit,
                                    __LINE__);
    }
}

// The handheld keeps only Unfiled and the categories of links without folder.
void BaseConduit::KeepLinkedHandheldCategories() {
    // The snapshot is taken before the first removal, so m_pStoredCategories still has the full
    // list afterwards.
    m_pStoredCategories->TakeSnapshot(*m_pCategories);
    // A removal would upset the walk in progress, so each one starts the walk again, and the loop
    // ends with a pass that removes nothing. Removing three categories takes four passes.
    for (BOOL removed = TRUE; removed;) {
        removed = FALSE;
        CkdCategory* category = nullptr;
        for (int rc = m_pCategories->GetFirst(category); rc == 0 && category; rc = m_pCategories->GetNext(category)) {
            CategoryLink* link = nullptr;
            const BOOL linked = m_settings.m_categoryLinks.FindByName(category->m_szName, &link);
            // Id 0, Unfiled, stays whether it has a link or not. Any other category stays only
            // with a link without folder, since its records were left on the handheld and still
            // refer to it.
            if (linked && (link->m_nAction == kdActionNoFolder || category->m_nId == 0)) continue;
            if (!linked && category->m_nId == 0) continue;
            m_pCategories->Remove(static_cast<int>(category->m_nIndex));
            removed = TRUE;
            break;
        }
    }
}

// A live link with a category id other than 0 gets a handheld category of its name.
void BaseConduit::AssignLinkCategory(CategoryLink* link) {
    if (link->m_nCategoryId == 0 || link->m_nState == kdLinkDeleted) return;
    CkdCategory* category = nullptr;
    if (m_pCategories->FindByName(link->m_strName, category) != 0 || !category) {
        const int index = m_pCategories->GetFreeIndex();
        const int id = m_pCategories->GetNewId();
        // A negative index or id means that no further category can be made. The link then keeps
        // the id and index it had, and no error is reported.
        if (index < 0 || id < 0) return;
        category = new CkdCategory();
        category->m_nIndex = index;
        category->m_nId = id;
        category->m_szName = link->m_strName.Left(16);
        // Once added, the category belongs to m_pCategories; if the add fails, it still belongs to
        // this method and is freed here.
        if (m_pCategories->Add(category) != 0) {
            delete category;
            return;
        }
    }
    // The link takes over the numbers of the category found or made, which may differ from its
    // own. A link with id 7 whose name exists on the handheld under id 3 has id 3 from here on.
    link->m_nCategoryId = static_cast<BYTE>(category->m_nId);
    link->m_nCategoryIndex = static_cast<BYTE>(category->m_nIndex);
}

DWORD BaseConduit::CopyLinkedFoldersToHandheld() {
    m_nOutlookItems = 0;
    m_bNewItem = TRUE;
    CategoryLinks& links = m_settings.m_categoryLinks;
    for (int i = 0; i < links.m_links.GetSize(); ++i) {
        CategoryLink* link = &links.m_links[i];
        // Set before anything else because OpenLinkFolder, the item scan and the directory import
        // take no link as argument.
        m_pCurrentLink = link;
        if (link->m_strEntryID.IsEmpty() || link->m_nAction == kdActionNoFolder) {
            // The import reports its own failures and keeps the link's records; the
            // overwrite goes on whatever its result. A new link of the directory gets its
            // handheld category here also in the subfolder scheme, or its records would
            // name no category.
            if (IsGalLink(link) && link->m_nState != kdLinkDeleted) {
                AssignLinkCategory(link);
                ImportGlobalAddressList();
            }
            continue;
        }
        int rc = OpenLinkFolder();
        if (rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return static_cast<DWORD>(rc);
        }
        AssignLinkCategory(link);
        // The flag holds for this scan alone. It is cleared before rc is tested, so the error
        // return does not leave the converter in scanning mode.
        m_pConverter->m_bScanning = TRUE;
        rc = ScanFolderItems(&BaseConduit::CopyOutlookItemToHandheld);
        m_pConverter->m_bScanning = FALSE;
        if (rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return static_cast<DWORD>(rc);
        }
    }
    return 0;
}

// Every new or modified Outlook record becomes a new handheld record.
DWORD BaseConduit::WriteOutlookRecordsAsNew() {
    ScopedIterator it(m_pOLModified, CreateIterator(m_pOLModified));
    if (!it) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    // The early stop in the loop relies on this order, so a failed sort ends the stage: in an
    // unsorted table, an unchanged record near the front would hide new ones behind it.
    if (it->SortByStatus().GetStatus() != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultSortFailed;
    }
    GRecord* record = nullptr;
    CkdError err;
    for (err = it->GetFirst(&record); err.GetStatus() == 0; err = it->GetNext(&record)) {
        // The sort puts unchanged records behind the new and modified ones, so the first unchanged
        // record ends the work. Records in other states that come before it are skipped by the
        // next test.
        if (record->IsUnchanged()) break;
        if (!record->IsNew() && !record->IsModified()) continue;
        const LONG rc = WriteNewHandheldRecord(record);
        if (rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return static_cast<DWORD>(rc);
        }
    }
    // Status 0 is accepted as well as the normal end, because the break at an unchanged record
    // leaves the loop with the last successful status.
    if (err.GetStatus() != 0 && err.GetStatus() != kdStatusNotFound) {
        m_errors += err;
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    return 0;
}

DWORD BaseConduit::ApplyCollectedLinkActions() {
    if (m_modifiedEntryIds.IsEmpty()) return 0;
    GIterator* handheld = CreateIterator(m_pHHModified);
    if (!handheld) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    GIterator* outlook = CreateIterator(m_pOLModified);
    if (!outlook) {
        // These iterators are plain pointers that their tables must release, so the first has to
        // be given back here when the second cannot be made.
        m_pHHModified->DeleteIterator(handheld);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    handheld->SortByRecID();
    DWORD result = 0;
    for (POSITION pos = m_modifiedEntryIds.GetHeadPosition(); pos && result == 0;) {
        // GetNext hands out the current id and moves pos on, so pos already stands at the
        // following entry while the item is handled. A failure stops the loop through its
        // condition, and both iterators are still released.
        const CString entryId = m_modifiedEntryIds.GetNext(pos);
        result = ApplyLinkActionToItem(entryId, outlook, handheld);
    }
    m_pHHModified->DeleteIterator(handheld);
    m_pOLModified->DeleteIterator(outlook);
    if (result != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return result;
}

// ---- the backup before "Outlook overwrites Handheld"

DWORD BaseConduit::BackupHandheldRecords(CDWordArray& ids) {
    const BOOL disabled = IsBackupDisabled();
    CkdCategoryMgr categories;
    categories.TakeSnapshot(*m_pCategories);
    WORD count = 0;
    {
        kdSyncLock lock;
        SyncGetDBRecordCount(m_hDb, count);
    }
    CompanionSetProgressRange(count);

    CDWordArray rewrite;
    BOOL dateMoved = FALSE;
    GRecord* shared = nullptr;  // with "DisableBackup" one record takes every conversion
    for (WORD index = 0;; ++index) {
        CRawRecordInfo raw;
        const LONG rc = ReadHandheldRecordAt(index, raw);
        if (rc == SYNCERR_NOT_FOUND) break;
        if (rc != 0) {
            // The records after it were not read: an overwrite now would leave them on the
            // handheld and report itself done. Nothing is deleted (so nothing is backed up);
            // the next run does it all.
            m_pDeleted->DeleteAllRecords();
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return static_cast<DWORD>(rc);
        }
        CompanionSetProgress(index + 1);
        // Records already marked as deleted or archived are neither copied nor put in ids; the
        // purge that follows the deletions is left to deal with them.
        if (raw.m_Attributes & (eRecDeleted | eRecArchived)) continue;
        HHCategoryEntry* entry = nullptr;
        if (!m_hhCategories.FindByIndex(raw.m_Category, &entry)) {
            raw.m_Category = 0;
            rewrite.Add(raw.m_RecordId);
        }
        CkdCategory* category = nullptr;
        if (categories.FindByIndex(raw.m_Category, category) != 0) category = nullptr;
        CategoryLink* link = nullptr;
        // A record stays when its category's link has no folder. It is still converted into
        // m_pDeleted, but its id does not go into ids; a category without a link does not protect
        // its records.
        const BOOL stays = category && m_settings.m_categoryLinks.FindByName(category->m_szName, &link) &&
                           link->m_nAction == kdActionNoFolder;

        // Without "DisableBackup" each handheld record gets an entry of its own. With it, the
        // first pass finds shared null and creates the entry, and later passes convert into that
        // same one.
        GRecord* record = disabled ? shared : nullptr;
        if (!record) {
            record = CreateRecord(m_pDeleted);
            if (!record) {
                m_errors.AddContext(kdModuleBaseConduit, __LINE__);
                FlushErrors();
                // Without a record there is nothing to convert into, so the handheld record is
                // left out of ids and survives the overwrite, while the reading goes on.
                continue;
            }
            if (disabled) shared = record;
        }
        const LONG conv = m_pLink->RawToRecord(raw, *record);
        if (conv == 0) {
            if (stays && !dateMoved) {
                // A record that stays has no Outlook item, hence the empty ids. No relations are
                // added once a date was moved, because the run is then certain to stop.
                m_relations.Add(raw.m_RecordId, CString(), CString(), CString(), 0, 0, kdRelDetached, 0);
                m_relations.SetCategoryId(raw.m_RecordId, static_cast<BYTE>(category->m_nId));
            }
            // The id is listed only after a successful conversion, so a record that could not be
            // read into the program is not deleted from the handheld.
            if (!stays) ids.Add(raw.m_RecordId);
        } else if (conv == static_cast<LONG>(kdResultDateTo1970)) {
            m_errors.Add(kdResultDateTo1970, IDS_ERROR_OCCURRED_WHILE_CONVERTING_HANDHELD, CString(), kdStatusError,
                         kdModuleBaseConduit, __LINE__);
            // The loop goes on, so all records with such a date are reported together; the
            // overwrite is called off after it, before anything is deleted.
            dateMoved = TRUE;
        } else {
            // A record that does not convert has no backup copy: it stays on the handheld.
            m_errors.Add(static_cast<DWORD>(conv), IDS_ERROR_OCCURRED_WHILE_CONVERTING_HANDHELD, CString(), kdStatusError,
                         kdModuleBaseConduit, __LINE__);
            FlushErrors();
            // The shared entry must not be deleted, since the next pass converts into it again.
            if (record != shared) m_pDeleted->DeleteRecord(record);
        }
    }
    if (dateMoved) {
        m_pDeleted->DeleteAllRecords();
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultDateTo1970;
    }
    DWORD result = RewriteRecordsInUnfiled(rewrite);
    if (disabled) m_pDeleted->DeleteAllRecords();
    return result;
}

BOOL BaseConduit::IsBackupDisabled() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, LoadMessage(IDS_REGISTRY_KEY_PALMPILOT_OUTLOOK), 0, KEY_ALL_ACCESS,
                      &key) != 0)
        return FALSE;
    DWORD type = 0, length = 0;
    // Only the presence of the value counts; its type and content are not looked at.
    // "DisableBackup" set to 0 turns the backup off just as 1 does. A key that cannot be opened
    // with full access leaves the backup on.
    const BOOL present = RegQueryValueExA(key, "DisableBackup", nullptr, &type, nullptr, &length) == 0;
    RegCloseKey(key);
    return present;
}

// The records that were moved to Unfiled are written back so that the handheld keeps them
// there.
DWORD BaseConduit::RewriteRecordsInUnfiled(const CDWordArray& rewrite) {
    if (rewrite.GetSize() == 0) return 0;
    GIterator* it = CreateIterator(m_pDeleted);
    if (!it) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    // FindByRecID searches the iterator's order, so the sort by record id has to come first.
    it->SortByRecID();
    DWORD result = 0;
    for (int i = 0; i < rewrite.GetSize(); ++i) {
        GRecord* record = nullptr;
        // An id without an entry in m_pDeleted, such as one whose conversion failed, is passed
        // over without an error.
        if (it->FindByRecID(static_cast<LONG>(rewrite[i]), &record).GetStatus() != 0 || !record) continue;
        const LONG rc = WriteHandheldRecord(record);
        if (rc != 0) {
            m_errors.Add(static_cast<DWORD>(rc), LoadMessage(IDS_FAILED_WRITE_RECORD_BACK_HANDHELD), CString(),
                         kdStatusError, kdModuleBaseConduit, __LINE__);
            result = static_cast<DWORD>(rc);
            // Leaves the loop instead of returning, so that the iterator is still released below.
            // The error then stops the overwrite before the first deletion.
            break;
        }
    }
    m_pDeleted->DeleteIterator(it);
    return result;
}
