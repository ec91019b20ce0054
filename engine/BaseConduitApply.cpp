// The apply-changes pass: once "HHModified" and "OLModified" are filled, every handheld
// record is applied by its status, its relation, the state of its Outlook counterpart and
// the conflict setting; then every Outlook record that is still pending goes to the
// handheld. Between and after the two phases the handheld is purged; its sync flags are
// reset once, between them.
#include "abconduit/model/GContactsTable.h"
#include "engine/BaseConduit.h"
#include "engine/ScopedIterator.h"
#include "framework/error/ResultCodes.h"
#include "framework/gmodel/GRecord.h"
#include "framework/gmodel/GRecordFields.h"
#include "framework/gmodel/GSchema.h"
#include "framework/message/LoadMessage.h"
#include "framework/table/GIterator.h"
#include "handheld/sync/SyncLock.h"
#include "outlook/convert/BaseOLLinkConv.h"
#include "outlook/mapi/MapiUtils.h"
#include "platform/outlookom/OlWrappers.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

namespace {

// The five state bits add up to the mask: 1 + 2 + 4 + 8 + 16 = 31 = 0x1F. A status of 0x80000008
// therefore masks to 8, kModified, and the bits above the group are ignored.
constexpr DWORD kStateMask = 0x1F;
constexpr DWORD kNew = 1;
constexpr DWORD kDeleted = 2;
constexpr DWORD kArchived = 4;
constexpr DWORD kModified = 8;
constexpr DWORD kUnchanged = 16;
// This is 8 | 4, two bits of the group set together. A plain test for kModified is also true for
// such a record, which is why the state changes in ApplyHandheldRecord test kArchived as well.
constexpr DWORD kModifiedArchived = 12;
// Lies outside kStateMask, so WithState carries it along. ApplyHandheldRecord has to clear it by
// hand once the rewrite is done.
constexpr DWORD kRewrite = 0x80000000u;
constexpr DWORD kNotFound = static_cast<DWORD>(-1);

// Numbers written after the Conflicts messages of a new or changed handheld record.
constexpr int kNewInDeletedLink = 14223;
constexpr int kNewInOutlookOverwritesLink = 14248;
constexpr int kNewInOutlookOverwritesFirstSync = 14301;
constexpr int kChangedInOutlookOverwritesLink = 14858;

// The state group replaced, every other bit kept.
DWORD WithState(DWORD status, DWORD state) { return (status & ~kStateMask) | state; }

// A null link gives false here. PermanentAction, SyncAction and ExtendedAction then go on to
// dereference the link, so their callers must pass one that exists.
bool IsGal(const CategoryLink* link) { return link && (link->m_nFlags & kdLinkFlagGal); }

// A Global Address List link is one-way whatever actions it was given: the directory
// overwrites the handheld, so that no record of it is written to Outlook and no entry of
// it is opened as an Outlook item.
int PermanentAction(const CategoryLink* link) { return IsGal(link) ? kdActionOutlookOverwrites : link->m_nAction; }
int SyncAction(const CategoryLink* link) { return IsGal(link) ? kdActionOutlookOverwrites : link->GetSyncAction(); }

// An extended link's action: the permanent one, but the first-sync action while a link
// that follows the HotSync action is new or changed.
int ExtendedAction(const CategoryLink* link) {
    // Tested before the first-sync rule: a new directory link would otherwise take over whatever
    // first-sync action it was given.
    if (IsGal(link)) return kdActionOutlookOverwrites;
    // For example, a link with kdActionFollowHotSync in state kdLinkNew yields m_nFirstSyncAction.
    // Once its state is neither new nor changed, the same link yields kdActionFollowHotSync
    // itself.
    if (link->m_nAction == kdActionFollowHotSync && (link->m_nState == kdLinkNew || link->m_nState == kdLinkChanged))
        return link->m_nFirstSyncAction;
    return link->m_nAction;
}

// A directory link counts as extended whatever its kind, so the handlers' extended branches apply
// to it too. A null link is not extended.
bool IsExtended(const CategoryLink* link) { return link && (link->m_nKind == kdLinkExtended || IsGal(link)); }

// Sorts the iterator's records by category index: 0; kdResultWorkingObject when the table
// made no iterator; kdResultSortFailed with the sort's error added to errors.
DWORD SortByCategory(const ScopedIterator& it, CkdError& errors) {
    if (!it) return kdResultWorkingObject;
    const CkdError err = it->SortByCategoryIdx();
    if (err.GetStatus() == 0) return 0;
    errors += err;
    return kdResultSortFailed;
}

}  // namespace

// ---- the pass

DWORD BaseConduit::ApplyChanges() {
    // Passed by reference through both phases so that the progress runs on. With 40 handheld and
    // 10 Outlook records the range is 50, and the second phase starts counting from 40.
    int done = 0;
    CompanionSetProgressRange(m_pHHModified->RecordCount() + m_pOLModified->RecordCount());
    m_nApplyPhase = 1;
    // Has to run before the Outlook phase: it settles the conflicts by changing the state and
    // record id of the Outlook records, and the Outlook phase acts on just those two values.
    DWORD rc = ApplyHandheldPhase(done);
    if (rc != 0) return rc;
    rc = PurgeHandheldDatabase();
    if (rc != 0) return rc;
    LONG sync;
    {
        // The lock covers the one sync call and is released at the end of the block, before an
        // error is reported.
        kdSyncLock lock;
        sync = SyncResetSyncFlags(m_hDb);
    }
    // A failure here ends the pass before the Outlook phase, so changes from Outlook are not yet
    // on the handheld. The cast keeps the bit pattern, so a negative code remains non-zero for the
    // caller.
    if (sync != 0) {
        m_errors.Add(static_cast<DWORD>(sync), IDS_COULD_NOT_CLEAR_HANDHELDS_STATUS, IDS_PLEASE_CHECK_CONNECTIONS_TRY_AGAIN,
                     kdStatusError, kdModuleBaseConduit, __LINE__);
        return static_cast<DWORD>(sync);
    }
    m_nApplyPhase = 2;
    return ApplyOutlookPhase(done);
}

// Adds its own error and returns the sync code, 0 on success. ApplyChanges can therefore return
// the result as it is, without adding another message.
DWORD BaseConduit::PurgeHandheldDatabase() {
    LONG rc;
    {
        kdSyncLock lock;
        rc = SyncPurgeDeletedRecs(m_hDb);
    }
    if (rc != 0)
        m_errors.Add(static_cast<DWORD>(rc), IDS_COULD_NOT_PURGE_DELETED_RECORDS, IDS_PLEASE_CHECK_CONNECTIONS_TRY_AGAIN,
                     kdStatusError, kdModuleBaseConduit, __LINE__);
    return static_cast<DWORD>(rc);
}

// Walks the handheld table in category order, which keeps the records that need the same folder
// next to each other. The first record that fails ends the walk and leaves the later ones
// unapplied.
DWORD BaseConduit::ApplyHandheldPhase(int& done) {
    ScopedIterator it(m_pHHModified, CreateIterator(m_pHHModified));
    if (const DWORD rc = SortByCategory(it, m_errors); rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    CkdError err;
    GRecord* record = nullptr;
    for (err = it->GetFirst(&record); err.GetStatus() == 0; err = it->GetNext(&record)) {
        // FindMatchingOutlookRecord takes the handheld record from this member and not from a
        // parameter, so it must be set before the record is applied.
        m_pHHRecord = record;
        const DWORD rc = ApplyHandheldRecord(record);
        if (rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        CompanionSetProgress(++done);
    }
    // The loop can end only on a non-zero status. kdStatusNotFound is the regular end of the
    // table; anything else is a failed read and is reported as one.
    if (err.GetStatus() != kdStatusNotFound) {
        m_errors += err;
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    return 0;
}

// Settles the record's state from its relation and its Outlook counterpart, stores that state,
// opens the folder of its category and then hands over to the handler of the state. The handlers
// rely on this order: they read m_pCurrentLink and expect the state to be final.
DWORD BaseConduit::ApplyHandheldRecord(GRecord* record) {
    const DWORD recordId = kdRecIdOf(record);
    DWORD status = kdStatusOf(record);
    // The pending rewrite goes to the handheld before any decision about the record. The bit is
    // then dropped from the local status, and SetStatus below stores the status without it.
    if (status & kRewrite) {
        const DWORD rc = UpdateHandheldRecord(record);
        if (rc != 0) return rc;
        status &= ~kRewrite;
    }

    const DWORD find = FindOutlookRecord(static_cast<LONG>(recordId));
    if (find == kdResultWorkingObject) return find;
    // A failed search leaves m_pOLRecord pointing at the record of an earlier search, so the
    // member may be read only when the result is 0.
    GRecord* outlook = find == 0 ? m_pOLRecord : nullptr;
    // A record without an entry in the Outlook table counts as unchanged in Outlook. The handlers
    // thus take their kUnchanged branch with a null outlook pointer, and have to test the pointer
    // before using it.
    const DWORD outlookStatus = outlook ? kdStatusOf(outlook) : kUnchanged;
    const LONG category = kdCategoryOf(record);

    if (m_relations.FindByRecordId(recordId)) {
        // A record that has a relation is known already and cannot be new. State 1 becomes 8, so
        // that the handheld version is applied as a change; if Outlook changed its side too, it
        // becomes 16 and the Outlook version is left to win in the second phase.
        if (status & kNew) status = WithState(status, (outlook && (outlookStatus & kModified)) ? kUnchanged : kModified);
        // A record that left a category whose link lets Outlook overwrite the handheld is
        // unpaired: both versions survive as new records.
        CategoryLink* old = nullptr;
        // Must be read before the relation is removed below, since the relation is what holds the
        // category id.
        const LONG oldId = m_relations.GetCategoryId(recordId);
        if (oldId >= 0 && m_settings.m_categoryLinks.FindById(static_cast<BYTE>(oldId), &old) &&
            PermanentAction(old) == kdActionOutlookOverwrites && old->m_nCategoryIndex != category) {
            m_relations.Remove(recordId);
            record->SetEntryID(CString());
            ForgetEntryIdIndex();
            // Only a changed record becomes new. An unchanged one keeps its state but now has an
            // empty entry id, and ApplyHandheldUnchanged uses that to tell that it has no
            // counterpart.
            if ((status & kModified) && !(status & kArchived)) {
                status = WithState(status, kNew);
                record->SetNew();
            }
            // With record id 0 and the new state, the Outlook phase writes this version as a
            // record of its own and does not overwrite the handheld one.
            if (outlook && (outlookStatus & kModified)) {
                outlook->SetRecID(0);
                outlook->SetNew();
            }
        }
    } else if ((status & kModified) && !(status & kArchived)) {
        // A change to a record without a relation has no item to go to, so state 8 becomes 1.
        // State 12 is left alone, because the record still has to be archived.
        status = WithState(status, kNew);
    }
    record->SetStatus(static_cast<LONG>(status));

    const int open = OpenCategoryFolder(category);
    // The record's text goes into the message so that the user can tell which record could not be
    // processed.
    if (open != 0) {
        CString text;
        GetRecordText(text, record);
        m_errors.Add(static_cast<DWORD>(open), LoadMessage(IDS_FAILED_PROCESS_RECORD), text, kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return static_cast<DWORD>(open);
    }

    // The statuses in the context are copies. Later calls such as SetModified on a record do not
    // alter them, so a handler keeps deciding by the states found here.
    ApplyContext c{record, recordId, status, outlook, outlookStatus};
    // Apart from 12, combined states have no case. A state of 9, for instance, reaches the default
    // and the record is left as it is.
    switch (status & kStateMask) {
    case kNew:
        return ApplyHandheldNew(record);
    case kDeleted:
        return ApplyHandheldDeleted(c);
    case kArchived:
    case kModifiedArchived:
        return ApplyHandheldArchived(c);
    case kModified:
        return ApplyHandheldModified(c);
    case kUnchanged:
        return ApplyHandheldUnchanged(record);
    default:
        return 0;
    }
}

// Sends to the handheld what the handheld phase left pending. The state bits are tested in the
// order new, changed, deleted, so a record with both the new and the changed bit is written as
// new; an unchanged record merely advances the progress.
DWORD BaseConduit::ApplyOutlookPhase(int& done) {
    ScopedIterator it(m_pOLModified, CreateIterator(m_pOLModified));
    if (const DWORD rc = SortByCategory(it, m_errors); rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    CkdError err;
    GRecord* record = nullptr;
    for (err = it->GetFirst(&record); err.GetStatus() == 0; err = it->GetNext(&record)) {
        m_pOLRecord = record;
        DWORD rc = static_cast<DWORD>(OpenCategoryFolder(kdCategoryOf(record)));
        if (rc == 0) {
            const DWORD status = kdStatusOf(record);
            if (status & kNew) {
                rc = static_cast<DWORD>(WriteNewHandheldRecord(record));
            } else if (status & kModified) {
                rc = ApplyOutlookModified(record);
            } else if ((status & kDeleted) && m_pCurrentLink && PermanentAction(m_pCurrentLink) != kdActionNoFolder) {
                // Record id 0 means that there is no handheld record to delete. The handheld phase
                // clears the id on purpose when it keeps the handheld version of an item deleted
                // in Outlook.
                if (const DWORD recordId = kdRecIdOf(record); recordId != 0) {
                    rc = static_cast<DWORD>(DeleteHandheldRecord(recordId));
                    ++done;
                }
            }
        }
        if (rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        CompanionSetProgress(++done);
    }
    if (err.GetStatus() != kdStatusNotFound) {
        m_errors += err;
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    // This phase deletes handheld records too, after the purge between the phases has already run,
    // so the database is purged once more.
    return PurgeHandheldDatabase();
}

// The record must carry the id of the handheld record it replaces. It either had one from the
// start or got it from FindMatchingOutlookRecord or RestoreFromOutlook.
DWORD BaseConduit::ApplyOutlookModified(GRecord* record) {
    const DWORD rc = UpdateHandheldRecord(record);
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

// ---- the per-status actions of a handheld record

DWORD BaseConduit::ApplyHandheldUnchanged(GRecord* record) {
    // An unchanged record normally needs no work. The exceptions are a deleted link and an
    // extended link whose record has no entry id, that is, no item in Outlook; the link's action
    // then decides which side gives way.
    const CategoryLink* link = m_pCurrentLink;
    if (link->m_nState == kdLinkDeleted) {
        CopyToDeletedTable(record);
        return 0;
    }
    if (!IsExtended(link) || !kdEntryIdOf(record).IsEmpty()) return 0;
    switch (SyncAction(link)) {
    case kdActionOutlookOverwrites: {
        // The copy is made first, while the record still has its content and state. SetDeleted
        // then marks the table record whether or not the handheld deletion succeeded; the caller
        // gets the result.
        CopyToDeletedTable(record);
        const LONG rc = DeleteHandheldRecord(record);
        record->SetDeleted();
        return static_cast<DWORD>(rc);
    }
    case kdActionHandheldOverwrites:
    case kdActionFollowHotSync:
        // Here the handheld side stands, so the missing item is created along the same path as for
        // a new record. kdActionSynchronize is not listed and leaves the record untouched.
        return ApplyHandheldNew(record);
    default:
        return 0;
    }
}

// The order of the tests matters: a deleted link comes first, then the permanent action of an
// extended link, and only then the first-sync action. An extended link whose permanent action lets
// Outlook overwrite is thus handled that way even during its first synchronization.
DWORD BaseConduit::ApplyHandheldNew(GRecord* record) {
    const CategoryLink* link = m_pCurrentLink;
    if (link->m_nState == kdLinkDeleted) {
        LogRecordMessage(record, IDS_FOLLOWING_HANDHELD_ITEM_ADDED_OUTLOOK_4560, kNewInDeletedLink);
        return ConflictAndDelete(record);
    }
    if (IsExtended(link) && PermanentAction(link) == kdActionOutlookOverwrites) {
        const DWORD rc = FindMatchingOutlookRecord(TRUE, FALSE);
        if (rc == kdResultWorkingObject) return rc;
        if (rc == 0) {
            // The match has already given the Outlook record this record's id. Marking that one as
            // modified makes the Outlook phase write the Outlook version over the handheld record,
            // which is what this link's action asks for.
            record->SetUnchanged();
            m_pOLRecord->SetModified();
            return 0;
        }
        LogRecordMessage(record, IDS_FOLLOWING_HANDHELD_ITEM_ADDED_OUTLOOK_4561, kNewInOutlookOverwritesLink);
        return ConflictAndDelete(record);
    }
    if (IsExtended(link) && PermanentAction(link) == kdActionNoFolder) {
        // The record stays on the handheld without an item. The relation is still needed: by it a
        // later deletion is recognized and the detached relation is removed again.
        AddDetachedRelation(kdRecIdOf(record), link->m_nCategoryId);
        return 0;
    }
    // Unlike ExtendedAction, this takes the first-sync action of a new or changed link whatever
    // its permanent action is, and does so for plain links as well.
    const int action = (link->m_nState == kdLinkNew || link->m_nState == kdLinkChanged) ? link->m_nFirstSyncAction
                                                                                        : link->m_nAction;
    switch (action) {
    case kdActionSynchronize:
    case kdActionFollowHotSync: {
        const DWORD rc = FindMatchingOutlookRecord(TRUE, FALSE);
        // Result 1 means no match, so an item is created. Result 0 means that an equal item was
        // found and the relation added, so nothing has to be written; other values are errors and
        // are passed on.
        return rc == 1 ? AddRecordToOutlook(record) : rc;
    }
    case kdActionOutlookOverwrites: {
        const DWORD rc = FindMatchingOutlookRecord(FALSE, FALSE);
        if (rc == kdResultWorkingObject) return rc;
        if (rc == 1) {
            LogRecordMessage(record, IDS_FOLLOWING_HANDHELD_ITEM_ADDED_OUTLOOK_4561, kNewInOutlookOverwritesFirstSync);
            const DWORD conflict = AddRecordToConflicts(record);
            if (conflict != 0) return conflict;
        }
        return static_cast<DWORD>(DeleteHandheldRecord(record));
    }
    case kdActionHandheldOverwrites:
        return AddRecordToOutlook(record);
    default:
        return 0;
    }
}

// The copy must succeed before the deletion. If Conflicts cannot take the record, it stays on the
// handheld.
DWORD BaseConduit::ConflictAndDelete(GRecord* record) {
    const DWORD rc = AddRecordToConflicts(record);
    if (rc != 0) return rc;
    return static_cast<DWORD>(DeleteHandheldRecord(record));
}

// The relation has no entry, store or folder id. The empty entry id is what DetachFromNoFolderLink
// and RestoreFromOutlook test to see that no item belongs to the record. The category id is set
// afterwards because it is stored by record id in the relation just added.
void BaseConduit::AddDetachedRelation(DWORD recordId, BYTE categoryId) {
    m_relations.Add(recordId, CString(), CString(), CString(), 0, 0, kdRelDetached, 0);
    m_relations.SetCategoryId(recordId, categoryId);
    ++m_nDetachedRelations;
}

void BaseConduit::RemoveDetachedRelation(DWORD recordId) {
    m_relations.Remove(recordId);
    // The callers do not check whether the relation was a detached one, so the count may already
    // be 0; the test keeps it from going below.
    if (m_nDetachedRelations > 0) --m_nDetachedRelations;
}

// A record without a relation has nothing in Outlook to delete. For the others the extended link's
// action is looked at first, and only then the Outlook state together with the conflict setting.
DWORD BaseConduit::ApplyHandheldDeleted(ApplyContext& c) {
    if (!m_relations.FindByRecordId(c.recordId)) return 0;
    const CategoryLink* link = m_pCurrentLink;
    if (IsExtended(link)) {
        if (link->m_nState == kdLinkDeleted) return 0;
        const int action = ExtendedAction(link);
        if (action == kdActionOutlookOverwrites) return RestoreFromOutlook(c);
        if (action == kdActionNoFolder) {
            RemoveDetachedRelation(c.recordId);
            return 0;
        }
    }
    BOOL mark = FALSE;
    DWORD rc = 0;
    // 0x1A is 2 + 8 + 16, so the new and archived bits of the Outlook record play no part. Without
    // an Outlook record the status is 16, and the related item is deleted.
    switch (c.outlookStatus & 0x1A) {
    case kDeleted: {
        BOOL inFolder = FALSE, changed = FALSE;
        // The deleted state in the table does not settle whether the item is gone, so Outlook
        // itself is asked. If the item is not in the folder, or setting 1 applies, or setting 0
        // meets a changed item, only the relation is dropped and the item stays. Otherwise the
        // item is deleted, under setting 2 after a copy has gone to Conflicts.
        CheckOutlookSide(c.record, &inFolder, &changed);
        if (!inFolder || m_nConflictResolution == 1 || (m_nConflictResolution == 0 && changed)) {
            m_relations.Remove(c.recordId);
        } else if (m_nConflictResolution == 2) {
            rc = CopyItemToConflicts(kdEntryIdOf(c.outlook));
            if (rc == 0) rc = DeleteRelatedOutlookItem(c.record);
            mark = TRUE;
        } else if (m_nConflictResolution == 0) {
            rc = DeleteRelatedOutlookItem(c.record);
            mark = TRUE;
        }
        if (c.outlook) c.outlook->SetRecID(0);
        break;
    }
    case kModified:
        if (c.outlook && c.outlook->IsPrivate() && m_bFilterPrivate) {
            FilterOutlookPrivate(c);
        } else if (m_nConflictResolution == 0) {
            // The Outlook record stays modified, so the Outlook phase writes it back to the
            // handheld. Setting 1 has no branch here and leads to the same result without a log
            // entry.
            LogModifiedAndDeleted(c.outlook);
        } else if (m_nConflictResolution == 2) {
            rc = CopyItemToConflicts(kdEntryIdOf(c.outlook));
            if (rc == 0) rc = DeleteRelatedOutlookItem(c.record);
            mark = TRUE;
        }
        break;
    case kUnchanged:
        rc = DeleteRelatedOutlookItem(c.record);
        mark = TRUE;
        break;
    default:
        break;
    }
    // Returning before the mark keeps the Outlook record from being shown as deleted when the
    // deletion of its item failed.
    if (rc != 0) return rc;
    if (mark && c.outlook) c.outlook->SetDeleted();
    return 0;
}

DWORD BaseConduit::ApplyHandheldArchived(ApplyContext& c) {
    const CategoryLink* link = m_pCurrentLink;
    // Without a relation there is no item to archive along with the record, so the record alone
    // goes to the archive, unless the link has no folder.
    if (!m_relations.FindByRecordId(c.recordId)) {
        if (SyncAction(link) == kdActionNoFolder) return 0;
        return AddRecordToArchives(c.record);
    }
    if (IsExtended(link)) {
        if (link->m_nState == kdLinkDeleted) return AddRecordToArchives(c.record);
        const int action = ExtendedAction(link);
        if (action == kdActionOutlookOverwrites) return RestoreFromOutlook(c);
        if (action == kdActionNoFolder) {
            RemoveDetachedRelation(c.recordId);
            return 0;
        }
    }
    DWORD outlookStatus = c.outlookStatus;
    // An item marked as deleted may still be in its folder. In that case 2 becomes 8 if the item
    // differs from the handheld record, or 16 if it does not, and the matching branch below is
    // taken. The change is local; the context keeps the original status.
    if (outlookStatus & kDeleted) {
        BOOL inFolder = FALSE, changed = FALSE;
        CheckOutlookSide(c.record, &inFolder, &changed);
        if (inFolder) outlookStatus = changed ? kModified : kUnchanged;
    }
    const bool modifiedArchived = (c.status & kStateMask) == kModifiedArchived;
    BOOL mark = FALSE;
    DWORD rc = 0;
    switch (outlookStatus & 0x1A) {
    case kDeleted:
        // No item is left in the folder, so the handheld record itself is archived and the pair is
        // dissolved. The cleared record id then keeps the Outlook phase from acting on the
        // handheld record.
        rc = AddRecordToArchives(c.record);
        m_relations.Remove(c.recordId);
        if (c.outlook) c.outlook->SetRecID(0);
        break;
    case kModified:
        if (!c.outlook) break;
        if (c.outlook->IsPrivate() && m_bFilterPrivate) {
            FilterOutlookPrivate(c);
        } else if (RecordsEqual(c.record, c.outlook)) {
            rc = ArchiveRelatedOutlookItem(c.record);
            mark = TRUE;
        } else if (m_nConflictResolution == 0 && !modifiedArchived) {
            // The handheld record was archived without a change, so its content need not compete
            // with the Outlook version. It goes to the archive, and the Outlook record, still
            // modified, is written back in the second phase.
            LogModifiedAndDeleted(c.outlook);
            rc = AddRecordToArchives(c.record);
        } else if (m_nConflictResolution == 0) {
            // Both versions stay on each side: the handheld one as it is, the Outlook one as
            // a second record; the Outlook item gets a second item for the handheld version.
            LogDoubleModifyArchive(c.record);
            c.record->SetModified();
            rc = UpdateHandheldRecord(c.record);
            if (rc == 0) rc = static_cast<DWORD>(WriteNewHandheldRecord(c.outlook));
            if (rc == 0) {
                // Its content has just been written as a new handheld record. Left modified, it
                // would be written again in the Outlook phase.
                c.outlook->SetUnchanged();
                rc = AddRecordToOutlook(c.record);
            }
        } else if (m_nConflictResolution == 1) {
            // Setting 1 favours Outlook: the handheld version is kept in Conflicts, and the
            // Outlook record stays modified for the second phase.
            rc = AddRecordToConflicts(c.record);
        } else if (m_nConflictResolution == 2) {
            // Setting 2 favours the handheld. The Outlook version must be in Conflicts before
            // UpdateOutlookItem overwrites it, and the item must hold the handheld version before
            // it is archived.
            rc = CopyItemToConflicts(kdEntryIdOf(c.outlook));
            if (rc == 0) {
                c.outlook->SetUnchanged();
                rc = UpdateOutlookItem(c.record);
            }
            if (rc == 0) rc = ArchiveRelatedOutlookItem(c.record);
            mark = TRUE;
        }
        break;
    case kUnchanged:
        // The handheld change has to reach the item first, or the archive would receive the older
        // content.
        if (modifiedArchived) rc = UpdateOutlookItem(c.record);
        if (rc == 0) rc = ArchiveRelatedOutlookItem(c.record);
        mark = TRUE;
        break;
    default:
        break;
    }
    if (rc != 0) return rc;
    if (mark && c.outlook) c.outlook->SetDeleted();
    return 0;
}

// The conflict setting matters when both sides changed or the item was deleted. Setting 0 keeps
// both versions, 1 lets Outlook win with the handheld version in Conflicts, and 2 lets the
// handheld win with the Outlook version in Conflicts.
DWORD BaseConduit::ApplyHandheldModified(ApplyContext& c) {
    const CategoryLink* link = m_pCurrentLink;
    if (link->m_nState == kdLinkDeleted) {
        CopyToDeletedTable(c.record);
        return 0;
    }
    if (IsExtended(link)) {
        const int action = ExtendedAction(link);
        if (action == kdActionOutlookOverwrites) {
            LogRecordMessage(c.record, IDS_FOLLOWING_HANDHELD_ITEM_ADDED_OUTLOOK_4563, kChangedInOutlookOverwritesLink);
            // The handheld change is about to be undone, so it is saved in Conflicts first. If
            // that fails, nothing is restored and the change stays on the handheld.
            const DWORD rc = AddRecordToConflicts(c.record);
            if (rc != 0) return rc;
            return RestoreFromOutlook(c);
        }
        if (action == kdActionNoFolder) return DetachFromNoFolderLink(c);
    }
    DWORD rc = 0;
    switch (c.outlookStatus & 0x1A) {
    case kDeleted:
        rc = ApplyModifiedAgainstDeleted(c);
        break;
    case kModified:
        if (!c.outlook) break;
        if (RecordsEqual(c.record, c.outlook)) {
            // Both sides hold the same content, so the Outlook phase has nothing to write for this
            // record.
            c.outlook->SetUnchanged();
            rc = UpdateOutlookItem(c.record);
        } else if (m_nConflictResolution == 0) {
            // The record is duplicated on each platform.
            LogDoubleModify(c.record);
            // The id must be cleared before the write. With the old id the Outlook version would
            // still be tied to the handheld record that it is meant to stand beside.
            c.outlook->SetRecID(0);
            rc = static_cast<DWORD>(WriteNewHandheldRecord(c.outlook));
            if (rc == 0) {
                c.outlook->SetUnchanged();
                rc = AddRecordToOutlook(c.record);
            }
        } else if (m_nConflictResolution == 1) {
            rc = AddRecordToConflicts(c.record);
        } else if (m_nConflictResolution == 2) {
            rc = CopyItemToConflicts(kdEntryIdOf(c.outlook));
            // Runs only after the Outlook version has been copied to Conflicts, as the update
            // replaces it in the item.
            if (rc == 0) rc = UpdateOutlookItem(c.record);
            if (rc == 0) {
                c.outlook->SetUnchanged();
                c.outlook->SetCategoryIdx(kdCategoryOf(c.record));
            }
        }
        break;
    case kUnchanged:
        // Also covers a record with no entry in the Outlook table, since its Outlook status was
        // set to unchanged.
        rc = UpdateOutlookItem(c.record);
        break;
    default:
        break;
    }
    return rc;
}

// A handheld change against an Outlook item that the read found deleted. Wherever the
// handheld version is kept (written into the item, or added as a new one), the deleted
// Outlook record loses its record id, so that the Outlook phase does not delete the
// handheld record that was just kept.
DWORD BaseConduit::ApplyModifiedAgainstDeleted(ApplyContext& c) {
    if (m_bFilterPrivate && c.record->IsPrivate()) {
        // The filtered record is not written to Outlook, but it must stay on the handheld; with
        // its id left in place, the deleted Outlook record would remove it in the second phase.
        if (c.outlook) c.outlook->SetRecID(0);
        m_relations.SetPrivate(c.recordId, TRUE);
        m_relations.Unlink(c.recordId, FALSE);
        ++m_nHandheldPrivatesFiltered;
        return 0;
    }
    BOOL inFolder = FALSE, changed = FALSE;
    CheckOutlookSide(c.record, &inFolder, &changed);
    // Under setting 1 the deletion or the Outlook change wins, and the handheld version goes to
    // Conflicts. The one exception is an item that is still in the folder without a change: the
    // expression is then false and the update below applies under every setting. The record id is
    // deliberately not cleared here, so the Outlook phase still acts on the deletion.
    if (m_nConflictResolution == 1 && (inFolder ? changed : TRUE)) return AddRecordToConflicts(c.record);
    if (inFolder && !changed) {
        if (c.outlook) c.outlook->SetRecID(0);
        return UpdateOutlookItem(c.record);
    }
    if (inFolder) {
        // The item exists and was changed, so under setting 0 it is left as it is and the handheld
        // version becomes a second item.
        if (m_nConflictResolution == 0) {
            LogModifiedAndDeleted(c.record);
            if (c.outlook) c.outlook->SetRecID(0);
            return AddRecordToOutlook(c.record);
        }
        if (m_nConflictResolution == 2) {
            if (c.outlook) c.outlook->SetRecID(0);
            const DWORD rc = CopyItemToConflicts(kdEntryIdOf(c.record));
            return rc != 0 ? rc : UpdateOutlookItem(c.record);
        }
        return 0;
    }
    if (m_nConflictResolution == 0) LogModifiedAndDeleted(c.record);
    // The item is no longer in the folder, so there is nothing to update or to copy to Conflicts.
    // Settings 0 and 2 both create it anew; they differ only in the log entry.
    if (m_nConflictResolution == 0 || m_nConflictResolution == 2) {
        if (c.outlook) c.outlook->SetRecID(0);
        return AddRecordToOutlook(c.record);
    }
    return 0;
}

// A changed record of a link without an Outlook folder: its item (if any) leaves Outlook
// and the record is kept on the handheld only.
DWORD BaseConduit::DetachFromNoFolderLink(ApplyContext& c) {
    // Read before the relation is replaced further down. An empty id means that the record is
    // detached already.
    const CString entryId = m_relations.GetEntryId(c.recordId);
    if (entryId.IsEmpty()) return 0;
    // Both sides changed, so the handheld version is also saved in Conflicts before the pair is
    // dissolved.
    if (c.outlookStatus & kModified) {
        const DWORD rc = AddRecordToConflicts(c.record);
        if (rc != 0) return rc;
        c.record->SetUnchanged();
    }
    GRecord* there = nullptr;
    {
        // The inner block ends the iterator's life before an item is deleted or a relation
        // changed.
        ScopedIterator it(m_pOLModified, CreateIterator(m_pOLModified));
        if (!it) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return kdResultWorkingObject;
        }
        CkdError err = it->FindByEntryID(entryId, &there);
        if (err.GetStatus() != 0) there = nullptr;
    }
    // Kept in a local so that the new relation gets the category id of the link that was current
    // when the record was handled.
    const BYTE categoryId = m_pCurrentLink->m_nCategoryId;
    if (!there) {
        const DWORD rc = DeleteOutlookItem(entryId, m_relations.GetStoreId(c.recordId));
        if (rc != 0) return rc;
    } else if (!(c.outlookStatus & kDeleted)) {
        return 0;
    } else {
        // The item is gone already. Left as deleted, this entry would make the Outlook phase
        // delete the handheld record, which is to stay.
        there->SetUnchanged();
    }
    // The old relation still names the item, so it is removed and replaced by one without an entry
    // id.
    m_relations.Remove(c.recordId);
    AddDetachedRelation(c.recordId, categoryId);
    return 0;
}

// Dissolves the pair of a record whose Outlook side turned out to be private. The Outlook record
// must exist; both callers test it first.
void BaseConduit::FilterOutlookPrivate(ApplyContext& c) {
    m_relations.Remove(c.recordId);
    c.outlook->SetRecID(0);
    ++m_nOutlookPrivatesFiltered;
}

void BaseConduit::LogModifiedAndDeleted(GRecord* shown) {
    LogError(IDS_FOLLOWING_RECORD_MODIFIED_ONE_PLATFORM, 0);
    // A null record is allowed and leaves just the heading in the log.
    if (!shown) return;
    CString text;
    GetRecordText(text, shown);
    LogEntry(text, -1, FALSE, TRUE, TRUE, TRUE);
}

// The handheld change is undone: the Outlook version goes back in the Outlook phase.
DWORD BaseConduit::RestoreFromOutlook(ApplyContext& c) {
    // An unchanged Outlook record would be passed over in the second phase, so it is raised to
    // modified. One that is already modified goes back anyway, and one marked as deleted keeps
    // that state, so the deletion is applied instead.
    if (c.outlook) {
        if (c.outlook->IsUnchanged()) c.outlook->SetModified();
        return 0;
    }
    // A directory entry is no Outlook item: without the import's record a record of the
    // directory stays as it is until a later run. A record that came into the category
    // from a folder still has its Outlook item.
    const LONG ownerId = m_relations.GetCategoryId(c.recordId);
    bool directory = IsGal(m_pCurrentLink) && ownerId == m_pCurrentLink->m_nCategoryId;
    CategoryLink* owner = nullptr;
    // The upper bound matters because of the cast to BYTE: an id of 256 would become 0 and find
    // the link of a different category.
    if (!directory && ownerId >= 0 && ownerId <= 0xFF &&
        m_settings.m_categoryLinks.FindById(static_cast<BYTE>(ownerId), &owner))
        directory = IsGal(owner);
    if (directory) return 0;
    const CString entryId = m_relations.GetEntryId(c.recordId);
    const bool modified = (c.status & kStateMask) == kModified;
    // Without an entry id there is no Outlook version to go back to. A changed record is removed
    // from the handheld, a deleted or archived one just loses its relation.
    if (entryId.IsEmpty()) {
        if (modified) {
            if (DeleteHandheldRecord(c.record) != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            c.record->SetDeleted();
        }
        RemoveDetachedRelation(c.recordId);
        return 0;
    }
    // No record came from the import, so the item is read now into a new record of the Outlook
    // table, where the second phase picks it up.
    GRecord* restored = CreateRecord(m_pOLModified);
    if (!restored) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    m_pOLRecord = restored;
    DWORD rc = ReadOutlookItem(entryId, m_relations.GetStoreId(c.recordId), restored);
    if (rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    // Saved before SetCategoryIdx below replaces it.
    const LONG itemCategory = kdCategoryOf(restored);
    // The handheld record's id together with the modified state makes the Outlook phase overwrite
    // that record and not add a second one.
    restored->SetRecID(static_cast<LONG>(c.recordId));
    restored->SetModified();
    LONG index = 0;
    rc = static_cast<DWORD>(GetCategoryIndexOfRecord(c.recordId, &index));
    if (rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    // Read while a directory link is current, the item takes that link's category, which
    // is not where it lives: its own category stands.
    if (modified && index == 0 && !IsGal(m_pCurrentLink)) index = itemCategory;
    // The handheld record's category normally stands. If a changed record gives index 0 under an
    // ordinary link while the item was read with category 3, the record goes to 3.
    restored->SetCategoryIdx(index);
    return 0;
}

// ---- the Outlook counterpart

// False when a record id could not be read: the lookups then walk the table.
bool BaseConduit::IndexOutlookRecIds() {
    // Builds the lookup from record id to Outlook record that FindOutlookRecord uses. The stamp
    // records the table state the index belongs to, and a different stamp later causes a rebuild.
    m_recIdIndex.clear();
    m_ulRecIdIndexStamp = 0;
    std::vector<CkdBaseRecord*> records;
    m_pOLModified->AppendRecords(records);
    m_recIdIndex.reserve(records.size());
    for (CkdBaseRecord* record : records) {
        LONG id = 0;
        if (record->GetField(GSchema::kRecID, &id).GetStatus() != 0) {
            // An incomplete index would report existing records as not found, so it is dropped as
            // a whole.
            m_recIdIndex.clear();
            return false;
        }
        m_recIdIndex.emplace(id, record);
    }
    // Set only after the last record has been entered, so an abandoned build does not take the
    // table's current stamp.
    m_ulRecIdIndexStamp = m_pOLModified->Stamp();
    return true;
}

// Returns 0 with m_pOLRecord set, kNotFound with the member untouched, or kdResultWorkingObject
// when no iterator could be made. The index answers when it can be built; otherwise the iterator
// searches the table.
DWORD BaseConduit::FindOutlookRecord(LONG recordId) {
    ScopedIterator it(m_pOLModified, CreateIterator(m_pOLModified));
    if (!it) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    if (m_ulRecIdIndexStamp == m_pOLModified->Stamp() || IndexOutlookRecIds()) {
        auto indexed = m_recIdIndex.find(recordId);
        if (indexed == m_recIdIndex.end()) return kNotFound;
        // An entry that is not a GRecord cannot be used, and the search goes on through the
        // iterator.
        if (auto* record = dynamic_cast<GRecord*>(indexed->second)) {
            m_pOLRecord = record;
            return 0;
        }
    }
    GRecord* found = nullptr;
    CkdError err = it->FindByRecID(recordId, &found);
    if (err.GetStatus() == 0 && found) {
        m_pOLRecord = found;
        return 0;
    }
    if (err.GetStatus() != kdStatusNotFound) {
        m_errors += err;
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    }
    return kNotFound;
}

DWORD BaseConduit::ReadOutlookItem(const CString& entryId, const CString& storeId, GRecord* record) {
    COleDispatchDriver item;
    DWORD rc = GetOutlookItem(entryId, storeId, item);
    if (rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    rc = m_pConverter->ConvertFromOutlook(record, item);
    // These two results mean that a date was adjusted while the record was still filled, so the
    // read counts as successful.
    if (rc == kdResultDateTo1970 || rc == kdResultDateTo2031) return 0;
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

void BaseConduit::CheckOutlookSide(GRecord* record, BOOL* inFolder, BOOL* changed) {
    *inFolder = FALSE;
    *changed = FALSE;
    // Both answers start as FALSE, so each early return below means either "not in its folder" or,
    // once inFolder is set, "not changed".
    const DWORD recordId = kdRecIdOf(record);
    const CString entryId = m_relations.GetEntryId(recordId);
    const CString storeId = m_relations.GetStoreId(recordId);
    COleDispatchDriver item;
    if (GetOutlookItem(entryId, storeId, item) != 0) {
        // An item that cannot be fetched is one of the expected answers here, so it must not
        // remain as an error of the pass.
        m_errors.Clear();
        return;
    }
    // An item may still exist but have been moved. It counts as present only if its parent is the
    // folder stored in the relation; the ids are hex text, so case is ignored.
    CString parent;
    if (FAILED(GetParentEntryIdHex(storeId, entryId, parent)) ||
        parent.CompareNoCase(m_relations.GetFolderId(recordId)) != 0)
        return;
    *inFolder = TRUE;

    COleDateTime modified(_ContactItem(item.m_lpDispatch, FALSE).GetLastModificationTime());
    LONG time = 0;
    m_pConverter->OleDateToTime(modified, &time, FALSE, FALSE);
    // The stored time is the quick test: if it is the same, the item was not touched and no
    // conversion is needed.
    if (time == m_relations.GetModTime(recordId)) return;

    GRecord* scratch = CreateRecord(m_pConversion);
    if (!scratch) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return;
    }
    // A different time does not prove a different content, so the item is converted and compared.
    // Starting from a copy of the handheld record means that fields the conversion does not set
    // are equal and do not count as a change.
    scratch->CopyFrom(*record);
    scratch->SetRecID(static_cast<LONG>(recordId));
    const DWORD rc = m_pConverter->ConvertFromOutlook(scratch, item);
    if (rc == 0)
        *changed = !RecordsEqual(scratch, record);
    else if (rc == kdResultDateTo1970 || rc == kdResultDateTo2031)
        LogDateAdjusted(scratch, rc);
    else
        m_errors.Clear();
    // The scratch record served only the comparison, so the conversion table is emptied for the
    // next use.
    m_pConversion->DeleteAllRecords();
}

// The link of a category index without touching the error list: the "Unfiled" link stands
// in for a missing one outside the subfolder scheme.
CategoryLink* BaseConduit::LinkOfIndex(LONG index) {
    CategoryLink* link = nullptr;
    if (m_settings.m_categoryLinks.FindByIndex(static_cast<BYTE>(index), &link)) return link;
    if (m_nCategoryScheme != 2 && m_settings.m_categoryLinks.FindByIndex(0, &link)) return link;
    return nullptr;
}

// Returns 0 for a match, 1 for none, or an error code. A call that is not strict first runs the
// whole search strictly, so a strict match further down the table is preferred to a loose one near
// its start.
DWORD BaseConduit::FindMatchingOutlookRecord(BOOL addRelation, BOOL strictOnly) {
    if (!strictOnly) {
        const DWORD rc = FindMatchingOutlookRecord(addRelation, TRUE);
        if (rc != 1) return rc;
    }
    GRecord* handheld = m_pHHRecord;
    if (m_bFilterPrivate && handheld->IsPrivate()) return 1;
    const LONG h = kdCategoryOf(handheld);
    // h is the category of the handheld record and l that of the open link; they differ when
    // another link stands in for the record's own category.
    const LONG l = m_pCurrentLink ? m_pCurrentLink->m_nCategoryIndex : 0;

    ScopedIterator it(m_pOLModified, CreateIterator(m_pOLModified));
    if (const DWORD rc = SortByCategory(it, m_errors); rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    CkdError err;
    GRecord* match = nullptr;
    GRecord* outlook = nullptr;
    for (err = it->GetFirst(&outlook); err.GetStatus() == 0; err = it->GetNext(&outlook)) {
        if (outlook->IsDeleted()) continue;
        const LONG x = kdCategoryOf(outlook);
        BOOL other = FALSE;
        if (x != h) {
            // Two different categories may be compared only if neither has a link of its own kind;
            // a link that is not kdLinkRoot on either side keeps them apart.
            const CategoryLink* linkX = LinkOfIndex(x);
            if (linkX && linkX->m_nKind != kdLinkRoot) {
                other = TRUE;
            } else {
                const CategoryLink* linkH = LinkOfIndex(h);
                other = linkH && linkH->m_nKind != kdLinkRoot;
            }
        }
        if (x != l && (m_nCategoryScheme == 2 || h == l || other)) {
            // Leaving early depends on the sort by category. With h and l both 2, records of
            // category 1 are skipped, those of 2 are compared, and the first one of 3 ends the
            // search.
            if (x > l) break;
            continue;
        }
        // Only records still new are candidates. MatchRecords marks a matched one as unchanged, so
        // it cannot be paired with a second handheld record.
        if (outlook->IsNew() && MatchRecords(handheld, outlook, strictOnly)) {
            match = outlook;
            break;
        }
    }
    if (!match) return 1;

    const DWORD recordId = kdRecIdOf(handheld);
    const CString entryId = kdEntryIdOf(match);
    // The pair is linked in both directions, record id to the Outlook side and entry id to the
    // handheld side. m_pOLRecord is set as well, because ApplyHandheldNew marks the match through
    // it.
    match->SetRecID(static_cast<LONG>(recordId));
    handheld->SetEntryID(entryId);
    m_pOLRecord = match;
    if (addRelation) AddMatchedRelation(handheld, match);
    return 0;
}

void BaseConduit::AddMatchedRelation(GRecord* handheld, GRecord* outlook) {
    const DWORD recordId = kdRecIdOf(handheld);
    LONG crc = 0, dataValue = 0;
    handheld->GetCRC(&crc);
    outlook->GetDataValue(&dataValue);
    // The checksum comes from the handheld record and the data value from the Outlook one. Store
    // and folder are those of the conduit's current members. The relation must be added before the
    // blob and the category id can be stored under its record id.
    m_relations.Add(recordId, kdEntryIdOf(outlook), m_szStoreID, m_szFolderEntryID, static_cast<DWORD>(crc),
                    static_cast<DWORD>(dataValue), 0, 0);
    CByteArray blob;
    handheld->GetPalmBlob(&blob);
    m_relations.SetPalmBlob(recordId, blob);
    if (m_pCurrentLink) m_relations.SetCategoryId(recordId, m_pCurrentLink->m_nCategoryId);
}

// ---- record comparison

BOOL BaseConduit::RecordsEqual(GRecord* a, GRecord* b) { return *a == *b ? TRUE : FALSE; }

CString BaseConduit::MatchKey(GRecord*) { return CString(); }

// Requires full equality and ignores the strict flag, so here both passes of the search accept the
// same records. Marking both sides as unchanged keeps the Outlook phase from writing the pair,
// unless the caller raises one of them to modified again.
BOOL BaseConduit::MatchRecords(GRecord* handheld, GRecord* outlook, BOOL) {
    if (!RecordsEqual(handheld, outlook)) return FALSE;
    handheld->SetUnchanged();
    outlook->SetUnchanged();
    return TRUE;
}
