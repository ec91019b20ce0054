// The Outlook item operations of the passes: an item made from a handheld record, the
// related item updated, rewritten, deleted, archived or moved, and an Outlook record
// written back to the handheld; each keeps the record's relation in step and applies the
// private filter and the access-denied fallback (the record goes to Conflicts).
#include <ctime>

#include "engine/BaseConduit.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/gmodel/GRecord.h"
#include "framework/message/LoadMessage.h"
#include "outlook/convert/BaseOLLinkConv.h"
#include "outlook/mapi/MapiUtils.h"
#include "outlook/om/OlHelpers.h"
#include "platform/com/hresult.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/mfc/COleVariant.h"
#include "platform/outlookom/OlWrappers.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

namespace {

constexpr LONG kContactItemType = 2;
constexpr LONG kPrivateSensitivity = 2;
// The converter returns its result as a DWORD, so the HRESULT is cast once here to be compared
// with it directly.
constexpr DWORD kAccessDenied = static_cast<DWORD>(E_ACCESSDENIED);
constexpr DWORD kNewItemFailed = 0x8004;
constexpr DWORD kPrivateDeleteFailed = 0x8005;

DWORD RecordId(GRecord* record) {
    LONG id = 0;
    record->GetRecID(&id);
    return static_cast<DWORD>(id);
}

// The item's own entry id: a duplicate key "[n]X" names the item X.
CString ItemEntryId(const CString& relationEntryId) {
    // For "[2]00AB" the bracket is found at position 2 and Mid(3) gives "00AB". An id without a
    // leading bracket, or without a closing one, is returned unchanged. The test for an empty id
    // must come first, as there is no character 0 to look at.
    if (relationEntryId.IsEmpty() || relationEntryId[0] != '[') return relationEntryId;
    const int close = relationEntryId.Find(']');
    return close < 0 ? relationEntryId : relationEntryId.Mid(close + 1);
}

// These two codes report a date that was adjusted, not a failed conversion. KeepOutlookVersion
// goes on with the record when it gets one of them.
bool IsDateAdjusted(DWORD rc) { return rc == kdResultDateTo1970 || rc == kdResultDateTo2031; }

}  // namespace

// ---- the access-denied rule

// The folder refused the item: a warning that reaches the logs at once, so that a later
// failure of the run does not drop it.
static void FlushAccessDeniedWarning(BaseConduit& c, UINT messageId, LONG line) {
    // The line is handed in by the caller, so the entry points to the place where the refusal was
    // handled and not to this helper.
    c.m_errors.Add(kAccessDenied, LoadMessage(messageId), CString(), kdStatusWarning, kdModuleBaseConduit, line);
    c.FlushErrors();
}

// ---- creating items

DWORD BaseConduit::NewOutlookItem(COleDispatchDriver&, COleDispatchDriver& items, COleDispatchDriver& item) {
    try {
        _Items collection(items.m_lpDispatch, FALSE);
        // Items.Add takes either an item type or a message class. A configured class creates an
        // item of that class; without one, the plain contact type is used.
        COleVariant type = m_szMessageClass.IsEmpty() ? COleVariant(kContactItemType) : COleVariant(m_szMessageClass);
        item.AttachDispatch(collection.Add(type));
        return 0;
    } catch (...) {
        kdAddCaughtException(m_errors, kNewItemFailed, IDS_OUTLOOK_COM_ERROR, kdModuleBaseConduit, __LINE__);
        return kdResultOutlookOperation;
    }
}

// Creates an item in the folder and fills it from the record. A result of 0 can also mean that no
// item was made: the record was private and filtered, or the folder refused it and it went to
// Conflicts. The items collection must be that of the given folder, since the new item is created
// through it.
DWORD BaseConduit::AddRecordToFolder(GRecord* record, COleDispatchDriver& folder, COleDispatchDriver& items) {
    if (m_bFilterPrivate && record->IsPrivate()) {
        ++m_nHandheldPrivatesFiltered;
        return 0;
    }
    COleDispatchDriver item;
    if (DWORD rc = NewOutlookItem(folder, items, item); rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    // Set only around the conversion, so that code running inside it can tell a new item from an
    // existing one.
    m_bNewItem = TRUE;
    DWORD rc = m_pConverter->ConvertToOutlook(record, item, TRUE);
    m_bNewItem = FALSE;
    if (rc == 0) return 0;
    if (rc != kAccessDenied) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    // The copy in Conflicts has to succeed before the handheld record is deleted. In the opposite
    // order, a failed copy would lose the record.
    if (rc = AddRecordToConflicts(record); rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    if (LONG deleted = DeleteHandheldRecord(record); deleted != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<DWORD>(deleted);
    }
    FlushAccessDeniedWarning(*this, IDS_RECORD_ADDED_TO_CONFLICTS_AND_DELETED, __LINE__);
    return 0;
}

// Creates the item in the current folder and then the relation that ties it to the handheld
// record. The relation is also added for a private record that was filtered; it then has an empty
// entry id, the state FilterPrivateUpdate recognizes later as "never had an item".
DWORD BaseConduit::AddRecordToOutlook(GRecord* record) {
    try {
        // Cleared first so that the test further down sees only changes made by this conversion.
        m_pConverter->m_bRecordChanged = FALSE;
        // An id left from an earlier item would otherwise end up in the new relation if no item is
        // created. Every SetEntryID in these functions is followed by ForgetEntryIdIndex, as the
        // entry id of a record has changed.
        record->SetEntryID(CString());
        ForgetEntryIdIndex();
        if (DWORD rc = AddRecordToFolder(record, m_olFolder, m_olItems); rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        const DWORD id = RecordId(record);
        CString entryId;
        record->GetEntryID(&entryId);
        LONG crc = 0;
        record->GetCRC(&crc);
        m_relations.Add(id, entryId, m_szStoreID, m_szFolderEntryID, static_cast<DWORD>(crc), 0, 0, 0);
        CByteArray blob;
        record->GetPalmBlob(&blob);
        m_relations.SetPalmBlob(id, blob);
        if (m_pCurrentLink) m_relations.SetCategoryId(id, m_pCurrentLink->m_nCategoryId);
        // Set before UpdateHandheldRecord, which reads this flag as the record's earlier state.
        if (record->IsPrivate()) m_relations.SetPrivate(id, TRUE);
        // The conversion changed the record itself, so the handheld copy is out of date and has to
        // be written again.
        if (m_pConverter->m_bRecordChanged) {
            if (DWORD rc = UpdateHandheldRecord(record); rc != 0) {
                m_errors.AddContext(kdModuleBaseConduit, __LINE__);
                return rc;
            }
        }
        return 0;
    } catch (...) {
        return kdAddCaughtException(m_errors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED,
                                    kdModuleBaseConduit, __LINE__);
    }
}

// Makes an item without adding a relation and without counting filtered records. If the item
// cannot be created, the error stays recorded but the call returns 0; a failed conversion is
// returned to the caller.
DWORD BaseConduit::AddRecordToBaseFolder(GRecord* record) {
    if (m_bFilterPrivate && record->IsPrivate()) return 0;
    COleDispatchDriver item;
    if (NewOutlookItem(m_olFolder, m_olItems, item) != 0) return 0;
    try {
        m_bNewItem = TRUE;
        DWORD rc = m_pConverter->ConvertToOutlook(record, item, TRUE);
        m_bNewItem = FALSE;
        if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    } catch (...) {
        // An exception skips the reset above, and a flag left set would make later updates look
        // like new items.
        m_bNewItem = FALSE;
        return kdAddCaughtException(m_errors, kPrivateDeleteFailed, IDS_OUTLOOK_COM_ERROR, kdModuleBaseConduit,
                                    __LINE__);
    }
}

// ---- updating items

// Steps 3 to 7 of the update: the private filter. TRUE when the update ends there, with
// its result in rc; otherwise item holds the related item.
static BOOL FilterPrivateUpdate(BaseConduit& c, GRecord* record, DWORD id, BOOL relationWasPrivate,
                                COleDispatchDriver& item, DWORD& rc) {
    const BOOL isPrivate = record->IsPrivate() ? TRUE : FALSE;
    rc = 0;
    // Filtered before and still private: there is no item to update. relationWasPrivate has to be
    // the state before this update, because the code below changes the flag.
    if (c.m_bFilterPrivate && isPrivate && relationWasPrivate) return TRUE;

    const CString entryId = c.m_relations.GetEntryId(id);
    CategoryLink* link = nullptr;
    const LONG categoryId = c.m_relations.GetCategoryId(id);
    // A negative category id means none is stored, and link then stays null. The check comes
    // before the cast, which would turn a negative number into a valid-looking BYTE.
    if (categoryId >= 0) c.m_settings.m_categoryLinks.FindById(static_cast<BYTE>(categoryId), &link);
    const BOOL noFolder = link && link->m_nAction == kdActionNoFolder && link->m_nState == kdLinkDeleted;
    if ((c.m_bFilterPrivate || noFolder) && entryId.IsEmpty()) {
        // The record never had an item: it gets one now.
        DWORD& counter = c.m_bFilterPrivate ? c.m_nHandheldPrivatesFiltered : c.m_nDetachedRelations;
        // The counters are unsigned, so one at 0 must not be lowered. If the record is private
        // again, the count evens out: from 3 it drops to 2 here, and AddRecordToFolder raises it
        // back to 3.
        if (counter > 0) --counter;
        // The old relation goes first, because AddRecordToOutlook adds a new one under the same
        // record id.
        c.m_relations.Remove(id);
        rc = c.AddRecordToOutlook(record);
        return TRUE;
    }
    if (rc = c.GetOutlookItem(ItemEntryId(entryId), c.m_relations.GetStoreId(id), item); rc != 0) {
        c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return TRUE;
    }
    // No longer private, or never was: the relation follows and the normal update continues with
    // the opened item.
    if (!isPrivate) {
        c.m_relations.SetPrivate(id, FALSE);
        return FALSE;
    }
    c.m_relations.SetPrivate(id, TRUE);
    // Without the filter, private records are updated like others. With it, the record has only
    // now become private, and the code below removes its item.
    if (!c.m_bFilterPrivate) return FALSE;
    try {
        _ContactItem contact(item.m_lpDispatch, FALSE);
        // An item that Outlook itself already marks as private is left in place. In both cases the
        // relation is unlinked afterwards and the record counts as filtered.
        if (contact.GetSensitivity() != kPrivateSensitivity) contact.Delete();
    } catch (...) {
        rc = kdAddCaughtException(c.m_errors, kPrivateDeleteFailed, IDS_ERROR_DELETING_OUTLOOK_RECORD,
                                  kdModuleBaseConduit, __LINE__);
        return TRUE;
    }
    c.m_relations.Unlink(id, FALSE);
    ++c.m_nHandheldPrivatesFiltered;
    return TRUE;
}

// The record went into the item: its handheld write-back, then the item follows the record
// into the current link's folder.
static DWORD FinishUpdate(BaseConduit& c, GRecord* record, DWORD id, COleDispatchDriver& item) {
    if (c.m_pCurrentLink) c.m_relations.SetCategoryId(id, c.m_pCurrentLink->m_nCategoryId);
    if (c.m_pConverter->m_bRecordChanged || record->IsWriteBack()) {
        // Must be cleared before the call. UpdateHandheldRecord answers a set flag by calling
        // UpdateOutlookItem, which would come back here with the flag still set.
        record->SetWriteBack(false);
        if (DWORD rc = c.UpdateHandheldRecord(record); rc != 0) {
            c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
    }
    // A duplicate shares its item with other handheld records, so one of them must not move it.
    // Without a current link there is no target folder.
    if (c.m_relations.IsDuplicate(id) || !c.m_pCurrentLink) return 0;
    CString folderId, storeId;
    if (int rc = GetItemFolderIds(item, folderId, storeId); rc != 0) {
        c.m_errors.Add(static_cast<DWORD>(rc), LoadMessage(IDS_OUTLOOK_COM_ERROR), CString(), kdStatusError,
                       kdModuleBaseConduit, __LINE__);
        return static_cast<DWORD>(rc);
    }
    // A comparison that cannot be made counts as the same folder: nothing is moved.
    BOOL sameFolder = TRUE, sameStore = TRUE;
    if (FAILED(CompareHexEntryIds(folderId, c.m_pCurrentLink->m_strEntryID, &sameFolder))) sameFolder = TRUE;
    if (FAILED(CompareHexEntryIds(storeId, c.m_pCurrentLink->m_strStoreID, &sameStore))) sameStore = TRUE;
    if (sameFolder && sameStore) return 0;
    CString newEntryId;
    // The ids were compared with those of the current link, but the move goes to m_olFolder. The
    // two must describe the same folder, which OpenLinkFolder arranges.
    if (DWORD rc = c.MoveItemToFolder(item, c.m_olFolder, newEntryId); rc != 0) {
        c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    record->SetEntryID(newEntryId);
    c.ForgetEntryIdIndex();
    return 0;
}

// The folder refused the change: the handheld version goes to Conflicts and the Outlook
// version over the handheld record.
// The refused item object still holds the handheld values it could not save: the Outlook
// version is read from the item opened again.
static DWORD KeepOutlookVersion(BaseConduit& c, GRecord* record, DWORD id) {
    // Has to come before ConvertFromOutlook, which overwrites the handheld values in the same
    // record object.
    if (DWORD rc = c.AddRecordToConflicts(record); rc != 0) {
        c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    COleDispatchDriver item;
    if (DWORD rc = c.GetOutlookItem(ItemEntryId(c.m_relations.GetEntryId(id)), c.m_relations.GetStoreId(id), item);
        rc != 0) {
        c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    if (DWORD rc = c.m_pConverter->ConvertFromOutlook(record, item); rc != 0 && !IsDateAdjusted(rc)) {
        c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    if (DWORD rc = c.UpdateHandheldRecord(record); rc != 0) {
        c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    FlushAccessDeniedWarning(c, IDS_RECORD_ADDED_TO_CONFLICTS_AND_OVERWRITTEN, __LINE__);
    return 0;
}

// Brings the related item up to the state of the handheld record. The relation's checksum and blob
// are stored first, then the private filter may end the update, and only then is the item
// converted. A refusal by the folder turns the direction round in KeepOutlookVersion; other errors
// are returned.
DWORD BaseConduit::UpdateOutlookItem(GRecord* record) {
    m_pConverter->m_bRecordChanged = FALSE;
    const DWORD id = RecordId(record);
    // Read before FilterPrivateUpdate, which overwrites the flag with the record's present state.
    const BOOL relationWasPrivate = m_relations.IsPrivate(id);
    LONG crc = 0;
    record->GetCRC(&crc);
    m_relations.SetCrc(id, static_cast<DWORD>(crc));
    CByteArray blob;
    record->GetPalmBlob(&blob);
    m_relations.SetPalmBlob(id, blob);

    COleDispatchDriver item;
    DWORD rc = 0;
    if (FilterPrivateUpdate(*this, record, id, relationWasPrivate, item, rc)) return rc;

    rc = m_pConverter->ConvertToOutlook(record, item, TRUE);
    if (rc == 0) return FinishUpdate(*this, record, id, item);
    if (rc == kAccessDenied) return KeepOutlookVersion(*this, record, id);
    m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

// Writes the record to the handheld unless the private filter holds it back. It and
// UpdateOutlookItem can call each other through the write-back flag, so each side clears the flag
// before it calls the other.
DWORD BaseConduit::UpdateHandheldRecord(GRecord* record) {
    const DWORD id = RecordId(record);
    if (record->IsPrivate()) {
        // The old state is needed to recognize the change to private, and SetPrivate replaces it
        // on the next line.
        const BOOL wasPrivate = m_relations.IsPrivate(id);
        m_relations.SetPrivate(id, TRUE);
        if (m_bFilterPrivate) {
            // The item has just become private: its handheld record goes.
            if (!wasPrivate) {
                if (LONG rc = DeleteHandheldRecord(record); rc != 0) {
                    m_errors.AddContext(kdModuleBaseConduit, __LINE__);
                    return static_cast<DWORD>(rc);
                }
            }
            // Counts every private record held back here, whether it was deleted just now or had
            // been private before.
            ++m_nOutlookPrivatesFiltered;
            return 0;
        }
    } else {
        m_relations.SetPrivate(id, FALSE);
    }
    if (LONG rc = WriteHandheldRecord(record); rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<DWORD>(rc);
    }
    // The record asks for its values to go back to the item as well. This happens after the
    // handheld write, so a failed write leaves the item alone.
    if (record->IsWriteBack()) {
        record->SetWriteBack(false);
        if (DWORD rc = UpdateOutlookItem(record); rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
    }
    return 0;
}

// Writes the record into its item again. The entry id comes from the record and the store is the
// current one, so the item must lie in the store opened last.
DWORD BaseConduit::RewriteOutlookItem(GRecord* record) {
    const DWORD id = RecordId(record);
    // A stored checksum of 0 is left as it is, together with the blob. Otherwise both are renewed
    // from the record, so that the relation matches what is being written.
    if (m_relations.GetCrc(id) != 0) {
        DWORD crc = 0;
        record->ComputeCRC(&crc);
        m_relations.SetCrc(id, crc);
        CByteArray blob;
        record->GetPalmBlob(&blob);
        m_relations.SetPalmBlob(id, blob);
    }
    CString entryId;
    record->GetEntryID(&entryId);
    COleDispatchDriver item;
    DWORD rc = GetOutlookItem(ItemEntryId(entryId), m_szStoreID, item);
    if (rc == 0) rc = m_pConverter->ConvertToOutlook(record, item, TRUE);
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

// ---- deleting and archiving items

// Steps shared by the delete and the archive of a related item: TRUE when the relation is
// settled without touching an item (private-filtered, or a duplicate whose item other
// handheld records still share).
static BOOL SettleWithoutItem(BaseConduit& c, DWORD id) {
    if (c.m_bFilterPrivate && c.m_relations.IsPrivate(id)) {
        // The record was counted when it was filtered. Its relation now disappears, so the count
        // goes down, but not below 0.
        if (c.m_nHandheldPrivatesFiltered > 0) --c.m_nHandheldPrivatesFiltered;
        c.m_relations.Remove(id);
        return TRUE;
    }
    if (c.m_relations.IsDuplicate(id)) {
        c.m_relations.Remove(id);
        return TRUE;
    }
    return FALSE;
}

// Deletes the item, then clears the record's entry id, then removes the relation. If a step on the
// item fails, the relation stays and still leads to the item.
DWORD BaseConduit::DeleteRelatedOutlookItem(GRecord* record) {
    const DWORD id = RecordId(record);
    if (SettleWithoutItem(*this, id)) return 0;
    const CString entryId = m_relations.GetEntryId(id);
    if (!entryId.IsEmpty()) {
        // In a slow sync a copy goes to the archives first. If that copy fails, the item is not
        // deleted.
        if (m_bSlowSync) {
            if (DWORD rc = CopyItemToArchives(entryId); rc != 0) {
                m_errors.AddContext(kdModuleBaseConduit, __LINE__);
                return rc;
            }
        }
        // The id is used as it stands, without ItemEntryId, since duplicates have already been
        // settled above.
        if (DWORD rc = DeleteOutlookItem(entryId, m_relations.GetStoreId(id)); rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        record->SetEntryID(CString());
        ForgetEntryIdIndex();
    }
    m_relations.Remove(id);
    return 0;
}

DWORD BaseConduit::DeleteOutlookItem(const CString& entryId, const CString& storeId) {
    COleDispatchDriver item;
    if (DWORD rc = GetOutlookItem(entryId, storeId, item); rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }
    try {
        _ContactItem contact(item.m_lpDispatch, FALSE);
        contact.Delete();
    } catch (...) {
        return kdAddCaughtException(m_errors, kdResultItemDelete, IDS_ERROR_DELETING_OUTLOOK_RECORD,
                                    kdModuleBaseConduit, __LINE__);
    }
    // Done only after the delete succeeded, so that the link from record key to entry id stays
    // valid while the item still exists.
    m_recordLinks.RemoveByEntryId(entryId);
    return 0;
}

// Has the form of a scan callback, so ScanFolderItems can use it to empty the current folder. The
// time is not needed, and a failed delete ends the scan through the nonzero result.
int BaseConduit::DeleteFolderItem(const CString& entryId, const CTime&) {
    return static_cast<int>(DeleteOutlookItem(entryId, m_szStoreID));
}

// Like the delete, but the item moves to the archives folder instead. During the move
// MoveItemToFolder rebinds the relation to the new entry id, and after it the relation is removed
// here.
DWORD BaseConduit::ArchiveRelatedOutlookItem(GRecord* record) {
    const DWORD id = RecordId(record);
    if (SettleWithoutItem(*this, id)) return 0;
    CString entryId = m_relations.GetEntryId(id);
    if (!entryId.IsEmpty()) {
        if (DWORD rc = MoveOutlookItemToArchives(entryId, m_relations.GetStoreId(id)); rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        record->SetEntryID(CString());
        ForgetEntryIdIndex();
    }
    m_relations.Remove(id);
    return 0;
}

// entryId is both input and output: it changes to the id in the archives only if the move
// succeeded.
DWORD BaseConduit::MoveOutlookItemToArchives(CString& entryId, const CString& storeId) {
    COleDispatchDriver item;
    DWORD rc = GetOutlookItem(entryId, storeId, item);
    if (rc == 0) {
        CString movedId;
        rc = MoveItemToFolder(item, m_olArchivesFolder, movedId);
        if (rc == 0) entryId = movedId;
    }
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

// ---- moving items

DWORD BaseConduit::MoveItemToFolder(COleDispatchDriver& item, COleDispatchDriver& folder, CString& newEntryId) {
    // On success, item holds the moved item, newEntryId its id, and the relation has the new id,
    // store, folder and modification time. The caller must not go on using the old entry id.
    try {
        CString oldEntryId, storeId, folderId;
        {
            _ContactItem contact(item.m_lpDispatch, FALSE);
            // Read before the move, since the relation can be found only under the id it had until
            // then.
            oldEntryId = contact.GetEntryID();
            _ContactItem moved(contact.Move(folder.m_lpDispatch));
            // The object from before the move is given up here, and contact only borrowed its
            // pointer, so contact must not be used after this line. The block also releases moved
            // before the item is opened again.
            item.ReleaseDispatch();
            newEntryId = moved.GetEntryID();
            MAPIFolder target(folder.m_lpDispatch, FALSE);
            storeId = target.GetStoreID();
            folderId = target.GetEntryID();
        }
        // Has to precede SetModTimeByEntryId, which looks up the relation by the new id.
        m_relations.ChangeEntryId(oldEntryId, newEntryId, storeId, folderId);
        // The moved item is opened again for the caller; without it there is no time to keep.
        if (DWORD rc = GetOutlookItem(newEntryId, storeId, item); rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return rc;
        }
        _ContactItem reopened(item.m_lpDispatch, FALSE);
        // The time is taken from the reopened item, so the relation keeps the value Outlook
        // reports after the move and not the one from before it.
        COleDateTime modified(reopened.GetLastModificationTime());
        LONG time = 0;
        m_pConverter->OleDateToTime(modified, &time, FALSE, FALSE);
        m_relations.SetModTimeByEntryId(newEntryId, static_cast<RelationTime>(time));
        return 0;
    } catch (...) {
        return kdAddCaughtException(m_errors, kdResultOutlookOperation, IDS_ERROR_MOVING_OUTLOOK_ITEM,
                                    kdModuleBaseConduit, __LINE__);
    }
}
