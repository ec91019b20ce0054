// Reading the Outlook side: every linked folder's items gathered into "OLModified" (new,
// modified, unchanged), the relations no folder met turned into deleted records, and the
// per-item operations that write Outlook items to the handheld or revive marked records.
#include <ctime>

#include "abconduit/model/GContactsTable.h"
#include "engine/BaseConduit.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/gmodel/GRecord.h"
#include "framework/gmodel/GRecordFields.h"
#include "framework/locale/ListSeparator.h"
#include "framework/message/LoadMessage.h"
#include "framework/table/GIterator.h"
#include "handheld/link/BaseLink.h"
#include "handheld/sync/SyncLock.h"
#include "outlook/convert/BaseOLLinkConv.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/mfc/COleVariant.h"
#include "platform/mfc/CTime.h"
#include "platform/outlookom/OlWrappers.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

namespace {

constexpr LONG kPrivateSensitivity = 2;
constexpr LONG kTextProperty = 1;
// CopyCategoryToUserProperty cuts a category name to this length, so a name of 20 characters
// reaches the user property as its first 15.
constexpr int kCategoryNameLength = 15;
// The walks over unseen relations end on this value rather than on 0; the record id lookups, by
// contrast, use 0 for "no relation".
constexpr DWORD kNoMore = static_cast<DWORD>(-1);

// Records hand out signed ids while the relation table is keyed by DWORD; the cast keeps the bits,
// so both sides name the same record.
DWORD RecordId(GRecord* record) {
    LONG id = 0;
    record->GetRecID(&id);
    return static_cast<DWORD>(id);
}

bool IsDateAdjusted(DWORD rc) { return rc == kdResultDateTo1970 || rc == kdResultDateTo2031; }

// The outcome of opening and probing an item.
enum class Probe { Readable, Unreadable };

}  // namespace

// ---- shared steps

// Opens the item of the current store and reads its EntryID; an item that raises there is
// locked or in conflict, and is logged (3378). An item that cannot be opened (gone since
// the table was read) counts as unreadable too.
static Probe FetchAndProbe(BaseConduit& c, const CString& entryId, COleDispatchDriver& item) {
    if (c.GetOutlookItem(entryId, c.m_szStoreID, item) != 0) return Probe::Unreadable;
    try {
        // FALSE turns automatic release off: the wrapper only borrows the pointer that the item
        // owns. With TRUE the same reference would be released twice.
        _ContactItem contact(item.m_lpDispatch, FALSE);
        contact.GetEntryID();
        return Probe::Readable;
    } catch (CException* e) {
        c.LogConflictItem(item, e);
        // MFC exceptions caught by pointer belong to the catcher. This one is deleted only after
        // LogConflictItem has used it.
        e->Delete();
    } catch (...) {
        c.LogConflictItem(item, nullptr);
    }
    return Probe::Unreadable;
}

// An item whose sensitivity cannot be read answers FALSE, so the callers go on with it as with an
// ordinary item.
static BOOL IsPrivateItem(COleDispatchDriver& item) {
    try {
        _ContactItem contact(item.m_lpDispatch, FALSE);
        return contact.GetSensitivity() == kPrivateSensitivity;
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    return FALSE;
}

// The record of the table with that entry id, or null; *failed when no iterator could be made.
static GRecord* FindByEntryId(BaseConduit& c, GTable* table, const CString& entryId, BOOL* failed) {
    *failed = FALSE;
    GIterator* iterator = c.CreateIterator(table);
    if (!iterator) {
        *failed = TRUE;
        return nullptr;
    }
    GRecord* found = nullptr;
    iterator->FindByEntryID(entryId, &found);
    // The iterator goes back to the table that made it. The record belongs to the table, so the
    // pointer found stays usable after that.
    table->DeleteIterator(iterator);
    return found;
}

static GRecord* FindByRecordId(BaseConduit& c, GTable* table, DWORD recordId, BOOL* failed) {
    *failed = FALSE;
    GIterator* iterator = c.CreateIterator(table);
    if (!iterator) {
        *failed = TRUE;
        return nullptr;
    }
    GRecord* found = nullptr;
    // The iterator is sorted by record id before FindByRecID, as ReadOutlookChanges does for the
    // handheld iterator it hands to its steps.
    iterator->SortByRecID();
    iterator->FindByRecID(static_cast<LONG>(recordId), &found);
    table->DeleteIterator(iterator);
    return found;
}

// Converts the item into the record, with the record's CRC stored in its field; a date
// adjustment is logged and counts as success.
static DWORD ConvertItem(BaseConduit& c, COleDispatchDriver& item, GRecord* record) {
    DWORD rc = c.m_pConverter->ConvertFromOutlook(record, item);
    if (IsDateAdjusted(rc)) {
        c.LogDateAdjusted(record, rc);
        rc = 0;
    }
    if (rc == 0) {
        // Computed after the conversion and after any date adjustment, so the CRC covers the
        // values the record really holds. On another error the field is left alone.
        DWORD crc = 0;
        record->ComputeCRC(&crc);
        record->SetCRC(static_cast<LONG>(crc));
    }
    return rc;
}

// Outside any link the category counts as 0, the same index that MoveToRootFolder gives to unfiled
// items.
static DWORD LinkCategoryId(const BaseConduit& c) { return c.m_pCurrentLink ? c.m_pCurrentLink->m_nCategoryId : 0; }

static BOOL LinkDeleted(const BaseConduit& c) { return c.m_pCurrentLink && c.m_pCurrentLink->m_nState == kdLinkDeleted; }

// A conversion error ends the scan of a link whose action is "Outlook overwrites Handheld".
static BOOL EndsScan(const BaseConduit& c) {
    return c.m_pCurrentLink && c.m_pCurrentLink->GetSyncAction() == kdActionOutlookOverwrites;
}

DWORD BaseConduit::MarkUnseenRelationsOfCategorySeen(BYTE categoryId) {
    DWORD count = 0;
    for (DWORD id = m_relations.GetFirstUnseen(); id != kNoMore; id = m_relations.GetNextUnseen()) {
        if (m_relations.GetCategoryId(id) != static_cast<LONG>(categoryId)) continue;
        // FALSE marks this relation alone, while the folder variant below passes TRUE to take the
        // duplicates along. The walk goes on from the relation just marked, and the result counts
        // only the relations marked here.
        m_relations.MarkSeen(id, FALSE);
        ++count;
    }
    return count;
}

DWORD BaseConduit::MarkUnseenRelationsOfFolderSeen(const CString& folderId) {
    DWORD count = 0;
    for (DWORD id = m_relations.GetFirstUnseen(); id != kNoMore; id = m_relations.GetNextUnseen()) {
        if (m_relations.GetFolderId(id).CompareNoCase(folderId) != 0) continue;
        m_relations.MarkSeen(id, TRUE);
        ++count;
    }
    return count;
}

// The CRC is computed afresh and compared with the one the relation keeps under the record's id.
// The record must therefore carry its record id before the call; CollectRelatedItem sets it before
// converting.
BOOL BaseConduit::HasRecordChanged(GRecord* record) {
    DWORD crc = 0;
    record->ComputeCRC(&crc);
    return crc != m_relations.GetCrc(RecordId(record)) ? TRUE : FALSE;
}

// ---- ReadOutlookChanges

// Step 3: each link's folder scanned.
static DWORD ReadLinkFolders(BaseConduit& c) {
    CategoryLinks& links = c.m_settings.m_categoryLinks;
    CategoryLink* link = nullptr;
    for (int i = 0; links.GetAt(i, &link); ++i) {
        // LinkCategoryId, LinkDeleted and EndsScan read this pointer while the items are
        // collected, so it must be set before the folder is opened and scanned.
        c.m_pCurrentLink = link;
        // A link without a folder id has nothing to scan. Only a global address list link that is
        // not deleted still does work here.
        if (link->m_strEntryID.IsEmpty()) {
            if ((link->m_nFlags & kdLinkFlagGal) && link->m_nState != kdLinkDeleted) c.ImportGlobalAddressList();
            continue;
        }
        if (int rc = c.OpenLinkFolder(); rc != 0) {
            c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return static_cast<DWORD>(rc);
        }
        // Only a new or changed link looks at its first sync action. A new link with "handheld
        // overwrites" runs DeleteFolderItem over its folder; a link in another state collects the
        // items even if that first action is still stored in it.
        const BOOL emptied = (link->m_nState == kdLinkNew || link->m_nState == kdLinkChanged) &&
                             link->m_nFirstSyncAction == kdActionHandheldOverwrites;
        const BaseConduit::FolderItemCallback cb = emptied ? &BaseConduit::DeleteFolderItem : &BaseConduit::CollectOutlookItem;
        if (int rc = c.ScanFolderItems(cb); rc != 0) {
            c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return static_cast<DWORD>(rc);
        }
        // Rows the scan could not read may be items that still exist: none of this link's
        // unseen relations becomes a deleted record in this run.
        // Nor does the final pass take their items' times: their changes wait for the next run.
        if (c.m_nScanSkippedItems > 0) {
            c.m_bSkipCountCheck = TRUE;
            // The ids must be gathered before the next step marks them: this loop walks unseen
            // relations only, and afterwards none of this folder would be left. Relations the scan
            // did meet are already seen and stay out of the list.
            for (DWORD id = c.m_relations.GetFirstUnseen(); id != kNoMore; id = c.m_relations.GetNextUnseen())
                if (c.m_relations.GetFolderId(id).CompareNoCase(c.m_szFolderEntryID) == 0) c.m_unreadRecordIds.push_back(id);
            c.MarkUnseenRelationsOfFolderSeen(c.m_szFolderEntryID);
        }
    }
    return 0;
}

// Step 5.4, during an update sync that rereads every item: what the handheld record's link
// makes of the gone item.
static DWORD SettleGoneItemOfExtendedLink(BaseConduit& c, DWORD id, const CString& entryId, GRecord* deleted,
                                          GIterator* hhIterator) {
    LONG category = 0, status = 0;
    // The category and status come from the handheld itself, because the relation says nothing
    // about a record deleted or refiled there since.
    if (LONG rc = c.ReadHandheldRecordStatus(id, &category, &status); rc != 0) {
        c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<DWORD>(rc);
    }
    CategoryLink* link = nullptr;
    if (int rc = c.FindCategoryLink(static_cast<int>(category), &link); rc != 0) {
        c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<DWORD>(rc);
    }
    // For any other kind of link the deleted record stays as ReportGoneItems made it, with the
    // handheld id and category 0.
    if (!link || link->m_nKind != kdLinkExtended) return 0;
    // If the handheld record is deleted too, only the count changes. Otherwise the entry id is
    // queued for ApplyLinkActions. The category is set on the deleted record because
    // ApplyLinkActionToItem finds the link through it; with 0 left there it would look up another
    // link.
    if (link->m_nAction == kdActionNoFolder) {
        if (status == GRecord::kDeleted) {
            ++c.m_nDetachedRelations;
        } else {
            c.m_modifiedEntryIds.AddTail(entryId);
            deleted->SetCategoryIdx(category);
        }
        return 0;
    }
    // No handheld record is to be deleted for the gone item: the handheld's own goes back.
    c.m_relations.Remove(id);
    deleted->SetRecID(0);
    GRecord* handheld = nullptr;
    hhIterator->FindByRecID(static_cast<LONG>(id), &handheld);
    if (!handheld) return 0;
    // A modified handheld record becomes new even when Outlook overwrites. An unchanged one is
    // deleted in that case and becomes new under the other actions. Records in any other state are
    // left as they are.
    if (handheld->IsModified()) {
        handheld->SetNew();
    } else if (handheld->IsUnchanged()) {
        if (link->GetSyncAction() == kdActionOutlookOverwrites) {
            if (LONG rc = c.DeleteHandheldRecord(handheld); rc != 0) return static_cast<DWORD>(rc);
        } else {
            handheld->SetNew();
        }
    }
    return 0;
}

// The record carries no item data, only what a deletion needs: the state, the handheld id, the
// private flag, the entry id and the category. Null means the table could not make a record.
static GRecord* AddDeletedRecord(BaseConduit& c, DWORD id, BOOL isPrivate, const CString& entryId, LONG category) {
    GRecord* record = c.CreateRecord(c.m_pOLModified);
    if (!record) return nullptr;
    record->SetDeleted();
    record->SetRecID(static_cast<LONG>(id));
    record->SetPrivate(isPrivate ? 1 : 0);
    record->SetEntryID(entryId);
    record->SetCategoryIdx(category);
    return record;
}

// Step 5: every relation no folder met is an item gone from Outlook. A duplicate relation
// ("[n]" key) goes with its item: its deleted record comes with the item's own.
static DWORD ReportGoneItems(BaseConduit& c, GIterator* hhIterator) {
    for (DWORD id = c.m_relations.GetFirstUnseen(); id != kNoMore; id = c.m_relations.GetNextUnseen()) {
        const DWORD flags = c.m_relations.GetFlags(id);
        const CString entryId = c.m_relations.GetEntryId(id);
        // With private items filtered, an unseen private relation is no proof that its item is
        // gone, so it is counted and no deletion is made.
        if (c.m_bFilterPrivate && (flags & kdRelPrivate)) {
            ++c.m_nHandheldPrivatesFiltered;
            continue;
        }
        // A detached relation has no Outlook item behind it: ApplyLinkActionToItem adds it with an
        // empty entry id. No folder can meet it, so being unseen is its normal state.
        if (flags & kdRelDetached) {
            ++c.m_nDetachedRelations;
            continue;
        }
        if (flags & kdRelDuplicate) continue;
        GRecord* deleted = AddDeletedRecord(c, id, (flags & kdRelPrivate) != 0, entryId, 0);
        if (!deleted) return kdResultWorkingObject;
        if (c.m_bRereadAllOutlookItems) {
            if (DWORD rc = SettleGoneItemOfExtendedLink(c, id, entryId, deleted, hhIterator); rc != 0) return rc;
        }
        // Read back rather than assumed to be 0, since the step above may have set the category of
        // a link without folder. The duplicates then get the same one.
        LONG category = 0;
        deleted->GetCategoryIdx(&category);
        // Duplicates are looked up by number until a key has no relation. With two duplicates, n =
        // 0 and n = 1 find record ids and n = 2 gives 0 and ends the loop, so a gap in the
        // numbering would hide the later ones. An empty entry id has no duplicates to look for.
        for (int n = 0; !entryId.IsEmpty(); ++n) {
            const CString key = RelationTable::DuplicateKey(n, entryId);
            const DWORD duplicate = c.m_relations.GetRecordId(key);
            if (duplicate == 0) break;
            const BOOL isPrivate = c.m_relations.IsPrivate(duplicate);
            if (!AddDeletedRecord(c, duplicate, isPrivate, key, category)) return kdResultWorkingObject;
        }
        c.m_recordLinks.RemoveByEntryId(entryId);
    }
    return 0;
}

// Step 6: the items whose handheld category is bound to another link. The first failure
// is the result; the others are still settled.
static DWORD ApplyLinkActions(BaseConduit& c, GIterator* hhIterator) {
    if (c.m_modifiedEntryIds.IsEmpty()) return 0;
    GIterator* olIterator = c.CreateIterator(c.m_pOLModified);
    if (!olIterator) return kdResultWorkingObject;
    olIterator->SortByRecID();
    DWORD result = 0;
    for (POSITION pos = c.m_modifiedEntryIds.GetHeadPosition(); pos;) {
        const CString entryId = c.m_modifiedEntryIds.GetNext(pos);
        // A failure does not leave the loop, so the remaining entry ids are handled and the
        // iterator is always given back below.
        const int rc = c.ApplyLinkActionToItem(entryId, olIterator, hhIterator);
        if (rc != 0 && result == 0) result = static_cast<DWORD>(rc);
    }
    c.m_pOLModified->DeleteIterator(olIterator);
    return result;
}

// The order of the steps matters. The folder scans mark the relations they meet, and only after
// all of them does an unseen relation mean a gone item. ReportGoneItems then fills the list of
// entry ids that ApplyLinkActions works through. Each step runs only if the one before returned 0,
// since a broken-off scan would make existing items look deleted.
DWORD BaseConduit::ReadOutlookChanges() {
    if (m_bCategorySchemeReset) {
        if (int rc = ChooseCategoryScheme(); rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return static_cast<DWORD>(rc);
        }
    }
    // Nothing returns between here and the line that clears the flag, so the converter does not
    // stay in scanning mode after a failure. A new early exit would have to clear it too.
    m_pConverter->m_bScanning = TRUE;
    // Entry id lookups use the index for as long as this object lives; its destructor drops the
    // index when the method ends.
    EntryIdIndexing indexing(*this);
    GIterator* hhIterator = CreateIterator(m_pHHModified);
    // This is the result if no iterator can be made; otherwise the first step overwrites it.
    DWORD rc = kdResultWorkingObject;
    if (hhIterator) {
        hhIterator->SortByRecID();
        rc = ReadLinkFolders(*this);
        if (rc == 0) {
            m_pConversion->DeleteAllRecords();
            rc = ReportGoneItems(*this, hhIterator);
        }
        if (rc == 0) rc = ApplyLinkActions(*this, hhIterator);
        m_pHHModified->DeleteIterator(hhIterator);
    }
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    m_pConverter->m_bScanning = FALSE;
    return rc;
}

// ---- CollectOutlookItem

// Step 4: the item of a deleted link goes to the root folder and to Unfiled.
static int MoveToRootFolder(BaseConduit& c, COleDispatchDriver& item, GRecord* made) {
    if (made) made->SetCategoryIdx(0);
    CString newEntryId;
    if (DWORD rc = c.MoveItemToFolder(item, c.m_olRootFolder, newEntryId); rc != 0) {
        c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<int>(rc);
    }
    if (made) {
        // The move can give the item another entry id. The record takes it over, and the index,
        // still keyed by the old id, has to be dropped, or a lookup of the new id would miss the
        // record.
        made->SetEntryID(newEntryId);
        c.ForgetEntryIdIndex();
    }
    c.m_relations.SetCategoryIdByEntryId(newEntryId, 0);
    return 0;
}

// Step 2.5: a related item that cannot be converted goes to Conflicts; its handheld record
// becomes new, so that the handheld version reaches Outlook again.
static int SetAsideUnconvertible(BaseConduit& c, COleDispatchDriver& item, DWORD id, DWORD code, int list) {
    CString description;
    c.DescribeOutlookItem(item, description);
    c.AddProblemItem(list, code, description);
    // Id 0 stands for an item without relation, as CollectUnrelatedItem passes it: there is no
    // handheld record to renew, and only the item is moved.
    if (id != 0) {
        c.m_relations.Remove(id);
        BOOL failed = FALSE;
        GRecord* handheld = FindByRecordId(c, c.m_pHHModified, id, &failed);
        if (failed) return static_cast<int>(kdResultWorkingObject);
        if (!handheld) {
            // The record read from the handheld is added to the handheld table as well, so the
            // state set below is kept there. The relation is already removed at this point, so the
            // read takes no entry id from it.
            if (int rc = c.ReadHandheldRecordById(id, &handheld); rc != 0) {
                c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
                return rc;
            }
        }
        handheld->SetNew();
        // With the entry id and the key emptied, nothing ties the record to the item that goes to
        // Conflicts.
        handheld->SetEntryID(CString());
        handheld->SetRecKey(CString());
    }
    CString newEntryId;
    if (DWORD rc = c.MoveItemToFolder(item, c.m_olConflictsFolder, newEntryId); rc != 0) {
        c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<int>(rc);
    }
    return 0;
}

static int CollectRelatedItem(BaseConduit& c, const CString& entryId, const CTime& time, DWORD id) {
    // Any difference counts, not only a later time: with 1000 stored, an item at 999 is looked at
    // again just like one at 1001.
    const BOOL timeChanged = c.m_relations.GetModTime(id) != static_cast<RelationTime>(time.GetTime());
    const BOOL categoryChanged = c.m_relations.GetCategoryId(id) != static_cast<LONG>(LinkCategoryId(c));
    const BOOL linkDeleted = LinkDeleted(c);
    // The cheap way out: when neither the time nor the category differs and nothing forces a
    // reread, the item is not even opened. Marking it seen is still needed, or ReportGoneItems
    // would turn it into a deletion.
    if (!timeChanged && !categoryChanged && !c.m_bUpdateNeeded && !linkDeleted && !c.m_bRereadAllOutlookItems &&
        !c.m_bReadAllOutlookItems) {
        c.m_relations.MarkSeen(id, TRUE);
        return 0;
    }

    COleDispatchDriver item;
    if (FetchAndProbe(c, entryId, item) == Probe::Unreadable) {
        // The item is still there: its handheld record and its duplicates' stay, and its
        // change waits for the next run.
        c.m_bSkipCountCheck = TRUE;
        c.m_unreadRecordIds.push_back(id);
        c.m_relations.MarkSeen(id, TRUE);
        return 0;
    }
    // The scratch table holds one converted record at a time, so the record of the previous item
    // is gone from here on.
    c.m_pConversion->DeleteAllRecords();
    c.m_pConvRecord = c.CreateRecord(c.m_pConversion);
    if (!c.m_pConvRecord) return static_cast<int>(kdResultWorkingObject);
    // HasRecordChanged finds the stored CRC through this id, so it has to be set before the
    // comparison.
    c.m_pConvRecord->SetRecID(static_cast<LONG>(id));
    DWORD rc = ConvertItem(c, item, c.m_pConvRecord);
    if (rc == kdResultItemUnreadable) {
        c.m_bSkipCountCheck = TRUE;
        c.m_unreadRecordIds.push_back(id);
        c.m_relations.MarkSeen(id, TRUE);
        return 0;
    }
    if (rc != 0) {
        c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        // Under "Outlook overwrites" the error goes back to the scan. Under other links only this
        // item is set aside, and the scan can go on if that succeeds.
        if (EndsScan(c)) return static_cast<int>(rc);
        return SetAsideUnconvertible(c, item, id, rc, 3);
    }

    BOOL keepCategory = FALSE;
    // The item of a deleted link follows the handheld's category if that differs. With 3 on the
    // handheld and 5 converted, the record takes 3 and the item stays in its folder. With 5 on
    // both sides, or no handheld record in the table, it goes to the root folder with category 0.
    if (linkDeleted) {
        BOOL failed = FALSE;
        GRecord* handheld = FindByRecordId(c, c.m_pHHModified, id, &failed);
        if (failed) return static_cast<int>(kdResultWorkingObject);
        LONG handheldIndex = 0, convertedIndex = 0;
        if (handheld) {
            handheld->GetCategoryIdx(&handheldIndex);
            c.m_pConvRecord->GetCategoryIdx(&convertedIndex);
            if (handheldIndex != convertedIndex) {
                c.m_pConvRecord->SetCategoryIdx(handheldIndex);
                keepCategory = TRUE;
            }
        }
    }
    BOOL changed = FALSE;
    // The CRC is compared only when the time, the category or a full read gives cause. An item
    // that came this far merely for an update or a deleted link keeps FALSE and goes into the
    // table as unchanged.
    if (timeChanged || categoryChanged || c.m_bReadAllOutlookItems) changed = c.HasRecordChanged(c.m_pConvRecord);

    GRecord* made = nullptr;
    // An item whose time moved but whose CRC is the same makes no record, unless one of the other
    // conditions asks for it. It is still marked seen below.
    if (changed || c.m_bUpdateNeeded || linkDeleted || c.m_bRereadAllOutlookItems) {
        made = c.CreateRecord(c.m_pOLModified);
        if (!made) return static_cast<int>(kdResultWorkingObject);
        c.m_pOLRecord = made;
        made->CopyFrom(*c.m_pConvRecord);
        if (changed)
            made->SetModified();
        else
            made->SetUnchanged();
        made->SetEntryID(entryId);
        // Without a relation under the id, the record cannot stand for a known handheld record: it
        // loses the id and counts as new.
        if (!c.m_relations.FindByRecordId(id)) {
            made->SetRecID(0);
            made->SetNew();
        }
    }
    // With its duplicates: the handheld records that share the item are met too.
    c.m_relations.MarkSeen(id, TRUE);
    if (linkDeleted && !keepCategory) return MoveToRootFolder(c, item, made);
    return 0;
}

static int CollectUnrelatedItem(BaseConduit& c, const CString& entryId) {
    COleDispatchDriver item;
    if (FetchAndProbe(c, entryId, item) == Probe::Unreadable) {
        // There is no relation to protect from deletion here, so counting the item is enough.
        ++c.m_nLockedItems;
        return 0;
    }
    // The filter is lifted during an update without recovery. With filtering on, an update needed
    // and no recovery, a private item is collected; if recovery is needed as well, it is left out
    // and counted.
    if (c.m_bFilterPrivate && !(c.m_bUpdateNeeded && !c.m_bRecoveryNeeded) && IsPrivateItem(item)) {
        ++c.m_nOutlookPrivatesFiltered;
        return 0;
    }
    GRecord* made = c.CreateRecord(c.m_pOLModified);
    if (!made) return static_cast<int>(kdResultWorkingObject);
    c.m_pOLRecord = made;
    made->SetNew();
    made->SetEntryID(entryId);
    // The flag holds only during the conversion and is cleared before the result is looked at, so
    // no exit leaves it set for the next item.
    c.m_bNewItem = TRUE;
    const DWORD rc = ConvertItem(c, item, made);
    c.m_bNewItem = FALSE;
    if (rc == kdResultItemUnreadable) {
        // The record was made before the conversion, so it has to be taken out again. The pointer
        // is cleared with it because it would refer to a removed record.
        c.m_pOLModified->DeleteRecord(made);
        c.m_pOLRecord = nullptr;
        ++c.m_nLockedItems;
        return 0;
    }
    if (rc != 0) {
        c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        if (EndsScan(c)) return static_cast<int>(rc);
        // Nothing of the half-made record reaches the handheld.
        c.m_pOLModified->DeleteRecord(made);
        c.m_pOLRecord = nullptr;
        return SetAsideUnconvertible(c, item, 0, rc, 2);
    }
    if (LinkDeleted(c)) return MoveToRootFolder(c, item, made);
    return 0;
}

int BaseConduit::CollectOutlookItem(const CString& entryId, const CTime& time) {
    BOOL failed = FALSE;
    // An item already collected under this entry id is not collected twice. Null can mean "not
    // there" or "could not look", so the failure flag is tested before going on.
    if (FindOutlookRecordByEntryId(entryId, &failed)) return 0;
    if (failed) return static_cast<int>(kdResultWorkingObject);
    const DWORD id = m_relations.GetRecordId(entryId);
    return id != 0 ? CollectRelatedItem(*this, entryId, time, id) : CollectUnrelatedItem(*this, entryId);
}

// ---- the other per-item operations

BaseConduit::EntryIdIndexing::EntryIdIndexing(BaseConduit& conduit) : c(conduit), wasIndexing(conduit.m_bEntryIdIndexing) {
    c.m_bEntryIdIndexing = TRUE;
}

BaseConduit::EntryIdIndexing::~EntryIdIndexing() {
    // Only the outermost scope drops the index. A scope opened while indexing was already on
    // leaves the flag and the index to the one around it.
    if (wasIndexing) return;
    c.m_bEntryIdIndexing = FALSE;
    c.m_bEntryIdIndexed = FALSE;
    c.m_entryIdIndex.clear();
    c.m_entryIdPending.clear();
}

void BaseConduit::IndexOutlookEntryIds() {
    m_entryIdIndex.clear();
    m_entryIdPending.clear();
    m_bEntryIdIndexed = FALSE;
    GIterator* iterator = CreateIterator(m_pOLModified);
    if (!iterator) return;
    GRecord* record = nullptr;
    DWORD count = 0;
    for (CkdError err = iterator->GetFirst(&record); err.GetStatus() == 0; err = iterator->GetNext(&record)) {
        // emplace keeps the first record of an entry id, which is the one first in the table's
        // order. The count still includes later ones and records without id, because it is
        // compared with the table's full record count.
        m_entryIdIndex.emplace(std::string(static_cast<LPCSTR>(kdEntryIdOf(record))), record);
        ++count;
    }
    m_pOLModified->DeleteIterator(iterator);
    m_nEntryIdIndexed = count;
    // Set only after a complete pass. If no iterator could be made it stays FALSE, and the lookup
    // falls back to searching the table.
    m_bEntryIdIndexed = TRUE;
}

GRecord* BaseConduit::FindOutlookRecordByEntryId(const CString& entryId, BOOL* failed) {
    if (!m_bEntryIdIndexing) return FindByEntryId(*this, m_pOLModified, entryId, failed);
    *failed = FALSE;
    const std::string& key = entryId.str();
    // The first round may find the index outdated and drop it; the second works on a rebuilt one.
    // If that does not settle it either, the table itself is searched.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_bEntryIdIndexed) {
            // The scan of the table as the lookups made it, with what it leaves in the errors.
            CkdError before = m_errors;
            IndexOutlookEntryIds();
            m_errors = before;
            if (!m_bEntryIdIndexed) return FindByEntryId(*this, m_pOLModified, entryId, failed);
        }
        // Records made since: indexed once they have their entry id.
        std::vector<GRecord*> waiting;
        bool gone = false;
        for (GRecord* made : m_entryIdPending) {
            // Asked before the pointer is used, because a pending record may have been deleted
            // since, as CollectUnrelatedItem does after a failed conversion. A missing one forces
            // a rebuild.
            if (!m_pOLModified->HoldsRecord(made)) {
                gone = true;
                continue;
            }
            const CString id = kdEntryIdOf(made);
            if (id.IsEmpty()) {
                waiting.push_back(made);
                continue;
            }
            // A second record of one entry id: the first in table order is found by a new index.
            if (!m_entryIdIndex.emplace(std::string(static_cast<LPCSTR>(id)), made).second) gone = true;
            ++m_nEntryIdIndexed;
        }
        m_entryIdPending.swap(waiting);
        // The counts must add up. With 10 indexed and 1 waiting, a table of 11 fits; a table of 10
        // means a record was removed, and the index is rebuilt.
        if (gone || static_cast<DWORD>(m_pOLModified->RecordCount()) != m_nEntryIdIndexed + m_entryIdPending.size()) {
            m_bEntryIdIndexed = FALSE;
            continue;
        }
        // Waiting records have an empty entry id and are not in the index. A search for the empty
        // id therefore skips this block while any are waiting and has the index rebuilt with them.
        if (!entryId.IsEmpty() || m_entryIdPending.empty()) {
            auto found = m_entryIdIndex.find(key);
            if (found == m_entryIdIndex.end()) return nullptr;
            GRecord* record = found->second;
            // A hit is checked against the table and the record's present entry id, since either
            // may have changed. A miss is not checked and returns null above, which is why code
            // that changes an entry id has to drop the index.
            if (m_pOLModified->HoldsRecord(record) && kdEntryIdOf(record) == entryId) return record;
        }
        m_bEntryIdIndexed = FALSE;
    }
    return FindByEntryId(*this, m_pOLModified, entryId, failed);
}

int BaseConduit::RenewFlaggedOutlookRecord(const CString& entryId, const CTime&) {
    BOOL failed = FALSE;
    GRecord* record = FindOutlookRecordByEntryId(entryId, &failed);
    if (failed) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<int>(kdResultWorkingObject);
    }
    // Only a marked record is touched; clearing the mark as it becomes new keeps a second call
    // from renewing it again. A missing record is no error.
    if (record && record->IsMarked()) {
        record->SetMarked(false);
        record->SetNew();
    }
    return 0;
}

// Steps shared by the writes of an Outlook item to the handheld: a new record in
// "OLModified" converted from the item and written as a new handheld record. 0 with *made
// null when the item was left alone.
static int WriteItemToHandheld(BaseConduit& c, COleDispatchDriver& item, const CString& entryId, BOOL newItem,
                               GRecord** made) {
    *made = nullptr;
    GRecord* record = c.CreateRecord(c.m_pOLModified);
    if (!record) return static_cast<int>(kdResultWorkingObject);
    c.m_pOLRecord = record;
    record->SetNew();
    record->SetEntryID(entryId);
    c.m_bNewItem = newItem;
    DWORD rc = ConvertItem(c, item, record);
    c.m_bNewItem = FALSE;
    if (rc == kdResultItemUnreadable) {
        c.m_pOLModified->DeleteRecord(record);
        c.m_pOLRecord = nullptr;
        ++c.m_nLockedItems;
        return 0;
    }
    if (rc != 0) {
        c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        // Unlike in CollectUnrelatedItem, the item is not moved to Conflicts; the error goes
        // straight back to the caller.
        return static_cast<int>(rc);
    }
    if (LONG written = c.WriteNewHandheldRecord(record); written != 0) {
        c.m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return static_cast<int>(written);
    }
    *made = record;
    return 0;
}

int BaseConduit::AddOutlookItemToHandheld(const CString& entryId, const CTime& time) {
    BOOL failed = FALSE;
    if (FindOutlookRecordByEntryId(entryId, &failed)) return 0;
    if (failed) return static_cast<int>(kdResultWorkingObject);
    COleDispatchDriver item;
    if (FetchAndProbe(*this, entryId, item) == Probe::Unreadable) {
        ++m_nLockedItems;
        return 0;
    }
    if (m_bFilterPrivate && IsPrivateItem(item)) return 0;
    GRecord* record = nullptr;
    // A result of 0 with no record means the item was unreadable and left alone, so both values
    // are tested before the record is used.
    if (int rc = WriteItemToHandheld(*this, item, entryId, TRUE, &record); rc != 0 || !record) return rc;

    if (m_pCurrentLink && m_pCurrentLink->m_nAction == kdActionNoFolder) {
        ++m_nDetachedRelations;
        return 0;
    }
    RelationTime modTime = static_cast<RelationTime>(time.GetTime());
    try {
        _ContactItem contact(item.m_lpDispatch, FALSE);
        COleDateTime modified(contact.GetLastModificationTime());
        LONG itemTime = 0;
        m_pConverter->OleDateToTime(modified, &itemTime, FALSE, FALSE);
        const LONG scanTime = static_cast<LONG>(time.GetTime());
        // The scan's time is kept while the two differ by at most one second. With a scan time of
        // 1000, an item time of 1001 leaves 1000, and 1002 replaces it. If reading the item's time
        // raises, the scan's time stays.
        if (itemTime - scanTime > 1 || scanTime - itemTime > 1) modTime = static_cast<RelationTime>(itemTime);
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    m_relations.SetModTime(RecordId(record), modTime);
    ++m_nOutlookItems;
    return 0;
}

// The item's "PalmPilot Category" becomes its first Outlook category.
static void CopyCategoryToUserProperty(COleDispatchDriver& item) {
    _ContactItem contact(item.m_lpDispatch, FALSE);
    CString category = kdFirstListItem(contact.GetCategories()).Left(kCategoryNameLength);
    UserProperties properties(contact.GetUserProperties());
    const CString name = LoadMessage(IDS_PALMPILOT_CATEGORY);
    UserProperty property(properties.Find(name, COleVariant(static_cast<LONG>(TRUE), VT_BOOL)));
    if (!property.m_lpDispatch) {
        // COM's way of leaving out an optional argument: an error variant with "parameter not
        // found". Add then uses its own defaults for the last two.
        COleVariant missing(static_cast<LONG>(DISP_E_PARAMNOTFOUND), VT_ERROR);
        property.AttachDispatch(properties.Add(name, kTextProperty, missing, missing));
    }
    property.SetValue(COleVariant(category));
    // Without saving, the property would change only in the opened item and not in the store.
    contact.Save();
}

int BaseConduit::CopyOutlookItemToHandheld(const CString& entryId, const CTime&) {
    COleDispatchDriver item;
    if (FetchAndProbe(*this, entryId, item) == Probe::Unreadable) {
        ++m_nLockedItems;
        return 0;
    }
    if (m_bFilterPrivate && IsPrivateItem(item)) {
        ++m_nOutlookPrivatesFiltered;
        return 0;
    }
    // A failed copy of the category is logged and does not stop the item: it is still written to
    // the handheld below.
    if (m_bCategorySchemeChanged && m_bCatUpdateFromOL && m_nCategoryScheme == 0) {
        try {
            CopyCategoryToUserProperty(item);
        } catch (CException* e) {
            LogConflictItem(item, e);
            e->Delete();
        } catch (...) {
            LogConflictItem(item, nullptr);
        }
    }
    GRecord* record = nullptr;
    if (int rc = WriteItemToHandheld(*this, item, entryId, FALSE, &record); rc != 0 || !record) return rc;
    // The record has just been written, so both sides agree and no later step needs to treat it as
    // new.
    record->SetUnchanged();
    ++m_nOutlookItems;
    return 0;
}

// ---- a link without folder

int BaseConduit::ApplyLinkActionToItem(const CString& entryId, GIterator* olIterator, GIterator* hhIterator) {
    CategoryLinks& links = m_settings.m_categoryLinks;
    CategoryLink* root = nullptr;
    links.EnsureUnfiledLink(&root);
    GRecord* record = nullptr;
    olIterator->FindByEntryID(entryId, &record);
    if (!record) return 0;
    LONG index = 0;
    record->GetCategoryIdx(&index);
    const DWORD id = RecordId(record);
    const BOOL deleted = record->IsDeleted();
    CategoryLink* link = nullptr;
    links.FindByIndex(static_cast<BYTE>(index), &link);
    if (!link) return 0;
    const BOOL firstSync = link->m_nState == kdLinkNew || link->m_nState == kdLinkChanged;
    // The first sync action counts only if the link is new or changed and its own action is
    // "follow HotSync". A new link set to "Outlook overwrites" keeps that action whatever its
    // first action says.
    const int action =
        firstSync && link->m_nAction == kdActionFollowHotSync ? link->m_nFirstSyncAction : link->m_nAction;

    COleDispatchDriver item;
    // A deleted record has no Outlook item left to open, so item stays empty and each case below
    // must test the flag before using it.
    if (!deleted) {
        if (DWORD rc = GetOutlookItem(entryId, root->m_strStoreID, item); rc != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return static_cast<int>(rc);
        }
    }
    switch (action) {
        case kdActionSynchronize:
        case kdActionFollowHotSync: {
            // Starts as the old id, so that a deleted record, for which nothing is moved, keeps
            // its entry id in the steps after the move.
            CString newEntryId(entryId);
            if (!deleted) {
                try {
                    _NameSpace ns(m_olNameSpace.m_lpDispatch, FALSE);
                    COleDispatchDriver folder(ns.GetFolderFromID(link->m_strEntryID, COleVariant(link->m_strStoreID)));
                    if (DWORD rc = MoveItemToFolder(item, folder, newEntryId); rc != 0) {
                        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
                        return static_cast<int>(rc);
                    }
                } catch (...) {
                    return static_cast<int>(kdAddCaughtException(m_errors, kdResultOutlookOperation,
                                                                 IDS_OUTLOOK_COM_ERROR, kdModuleBaseConduit, __LINE__));
                }
            }
            m_relations.SetCategoryIdByEntryId(newEntryId, link->m_nCategoryId);
            record->SetEntryID(newEntryId);
            ForgetEntryIdIndex();
            return 0;
        }
        case kdActionOutlookOverwrites:
        case kdActionHandheldOverwrites: {
            if (!deleted) {
                LogRecordMessage(record, IDS_FOLLOWING_OUTLOOK_ITEM_ADDED_OUTLOOK_4566, 0);
                CString newEntryId;
                if (DWORD rc = MoveItemToFolder(item, m_olConflictsFolder, newEntryId); rc != 0) {
                    m_errors.AddContext(kdModuleBaseConduit, __LINE__);
                    return static_cast<int>(rc);
                }
            }
            // The relation goes and the record's id becomes 0, so the deletion set below no longer
            // names the handheld record, which becomes new unless it is deleted or archived. Under
            // "Outlook overwrites" the id stays in the record.
            if (action == kdActionHandheldOverwrites) {
                m_relations.Remove(id);
                if (id != 0) {
                    record->SetRecID(0);
                    GRecord* handheld = nullptr;
                    hhIterator->FindByRecID(static_cast<LONG>(id), &handheld);
                    if (handheld) {
                        handheld->SetEntryID(CString());
                        if (!handheld->IsDeleted() && !handheld->IsArchived()) handheld->SetNew();
                    }
                }
            }
            record->SetDeleted();
            return 0;
        }
        case kdActionNoFolder: {
            // An existing item stays where it is. For a gone one the handheld record is kept as
            // unchanged, and its relation is replaced by a detached one, which ReportGoneItems
            // counts instead of reporting as a deletion.
            if (!deleted) return 0;
            GRecord* handheld = nullptr;
            hhIterator->FindByRecID(static_cast<LONG>(id), &handheld);
            if (handheld) {
                handheld->SetEntryID(CString());
                if (!handheld->IsDeleted() && !handheld->IsArchived()) handheld->SetUnchanged();
            }
            m_relations.Add(id, CString(), CString(), CString(), 0, 0, kdRelDetached, 0);
            m_relations.SetCategoryId(id, link->m_nCategoryId);
            ++m_nDetachedRelations;
            return 0;
        }
        default:
            return 0;
    }
}

// ---- one handheld record

int BaseConduit::ReadHandheldRecordById(DWORD recordId, GRecord** record) {
    *record = nullptr;
    CRawRecordInfo raw = RawOverRecordBuffer();
    raw.m_RecordId = recordId;
    LONG rc;
    {
        // The inner block limits the lock to the call itself, so it is released before errors are
        // added or the record is converted.
        kdSyncLock lock;
        rc = SyncReadRecordById(raw);
    }
    if (rc != 0) {
        m_errors.Add(static_cast<DWORD>(rc), IDS_COULD_NOT_READ_NEXT_HANDHELD, IDS_PLEASE_CHECK_CONNECTIONS_TRY_AGAIN,
                     kdStatusError, kdModuleBaseConduit, __LINE__);
        return static_cast<int>(rc);
    }
    NoteRecordBufferFill(raw);
    HHCategoryEntry* entry = nullptr;
    // A category index the handheld's list does not know is set to 0 and written back at once, so
    // the device and the record made from it agree. Deleted records are left out, and with an
    // empty list there is nothing to check against.
    if (!(raw.m_Attributes & eRecDeleted) && m_hhCategories.GetCount() > 0 &&
        !m_hhCategories.FindByIndex(raw.m_Category, &entry)) {
        raw.m_Category = 0;
        {
            kdSyncLock lock;
            rc = SyncWriteRec(raw);
        }
        if (rc != 0) {
            m_errors.Add(static_cast<DWORD>(rc), LoadMessage(IDS_FAILED_WRITE_RECORD_BACK_HANDHELD), CString(),
                         kdStatusError, kdModuleBaseConduit, __LINE__);
            return static_cast<int>(rc);
        }
    }
    GRecord* made = CreateRecord(m_pHHModified);
    if (!made) return static_cast<int>(kdResultWorkingObject);
    LONG converted = m_pLink->RawToRecord(raw, *made);
    if (converted == static_cast<LONG>(kdResultDateTo1970)) {
        LogDateAdjusted(made, static_cast<DWORD>(converted));
    } else if (converted != 0) {
        m_errors.Add(static_cast<DWORD>(converted), LoadMessage(IDS_ERROR_OCCURRED_WHILE_CONVERTING_HANDHELD),
                     CString(), kdStatusError, kdModuleBaseConduit, __LINE__);
        // The record was made in the handheld table before the conversion, so a failed one is
        // taken out again and the caller's pointer stays null.
        m_pHHModified->DeleteRecord(made);
        return static_cast<int>(converted);
    }
    DWORD crc = 0;
    made->ComputeCRC(&crc);
    made->SetCRC(static_cast<LONG>(crc));
    const BOOL gone = made->IsDeleted() || made->IsArchived();
    // The state follows from the relation: none means new, an equal CRC unchanged, another CRC
    // modified. With 0x10 stored, 0x10 read gives unchanged and 0x11 modified. A deleted record
    // keeps its state in all three cases.
    if (!m_relations.FindByRecordId(recordId)) {
        if (!gone) made->SetNew();
    } else {
        if (crc == m_relations.GetCrc(recordId)) {
            if (!made->IsDeleted()) made->SetUnchanged();
        } else if (!gone) {
            made->SetModified();
        }
        made->SetEntryID(m_relations.GetEntryId(recordId));
    }
    *record = made;
    return 0;
}

int BaseConduit::ReadHandheldRecordByEntryId(const CString& entryId, GRecord** record) {
    // The record is added to the handheld table just as when it is read by id, and the caller gets
    // a pointer into that table.
    return ReadHandheldRecordById(m_relations.GetRecordId(entryId), record);
}
