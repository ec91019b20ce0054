// The update sync: a pending change of the category scheme or of the private filter is
// carried to every record it touches. The changes mark the records to rewrite; the marked
// records are then written to their own side before the apply-changes pass runs.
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
#include "framework/table/GIterator.h"
#include "outlook/convert/BaseOLLinkConv.h"
#include "platform/outlookom/OlWrappers.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

// ---- the driver

DWORD BaseConduit::UpdateSync() {
    try {
        // The five steps announced here match the five CompanionStepDone calls below. A step added
        // or dropped must change both, and a failing step returns before its own call.
        CompanionSetSteps(5);
        DWORD rc = static_cast<DWORD>(ReadHandheldRecords(TRUE));
        if (rc != 0) return WithContext(rc, __LINE__);
        CompanionStepDone();
        rc = ReadOutlookChanges();
        if (rc != 0) return WithContext(rc, __LINE__);
        CompanionStepDone();
        // The marks set by the setting changes are consumed by the rewrite, so the rewrite runs
        // only when marking succeeded. Both calls count as one step.
        rc = ApplySettingChanges();
        if (rc == 0) rc = RewriteFlaggedRecords();
        if (rc != 0) return WithContext(rc, __LINE__);
        CompanionStepDone();
        rc = ApplyChanges();
        if (rc != 0) return WithContext(rc, __LINE__);
        CompanionStepDone();
        rc = FinalFolderPass();
        if (rc != 0) return WithContext(rc, __LINE__);
        CompanionStepDone();
        return 0;
    } catch (...) {
        return kdAddCaughtException(m_errors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kdModuleBaseConduit,
                                    __LINE__);
    }
}

// With nothing pending, both calls return 0 and no record is touched. The category scheme goes
// first because KeepHandheldCategories finds Outlook records by record id, and FilterPrivatePairs
// sets that id to 0 on the private pairs it unlinks.
DWORD BaseConduit::ApplySettingChanges() {
    try {
        DWORD rc = ApplyCategorySchemeChange();
        if (rc == 0) rc = ApplyPrivateFilterChange();
        if (rc != 0) return WithContext(rc, __LINE__);
        return 0;
    } catch (...) {
        return kdAddCaughtException(m_errors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED, kdModuleBaseConduit,
                                    __LINE__);
    }
}

// ---- the category scheme

BOOL BaseConduit::IsExtendedIndex(LONG index) {
    // The index is narrowed to a byte before the lookup, so it must lie within 0 to 255; 256 would
    // be looked up as 0. An index without a link counts as not extended.
    CategoryLink* link = nullptr;
    return m_settings.m_categoryLinks.FindByIndex(static_cast<BYTE>(index), &link) && link &&
           link->m_nKind == kdLinkExtended;
}

// Both iterators are made before any member changes, so a failure there leaves the current scheme
// as it was. The pending setting supplies the new scheme and the side whose categories win.
DWORD BaseConduit::ApplyCategorySchemeChange() {
    if (!m_settings.IsCategorySchemeChangePending()) return 0;
    ScopedIterator hh(m_pHHModified, CreateIterator(m_pHHModified));
    ScopedIterator ol(m_pOLModified, CreateIterator(m_pOLModified));
    if (!hh || !ol) return WithContext(kdResultWorkingObject, __LINE__);
    m_bCategorySchemeChanged = TRUE;
    int fromOutlook = 0;
    m_settings.GetPendingCategoryScheme(&m_nCategoryScheme, &fromOutlook);
    m_bCatUpdateFromOL = fromOutlook != 0;

    CategoryLink* unfiled = nullptr;
    if (m_settings.m_categoryLinks.EnsureUnfiledLink(&unfiled)) {
        // OpenLinkFolder takes no argument and works on the current link, so the link must be set
        // first.
        m_pCurrentLink = unfiled;
        if (int rc = OpenLinkFolder()) return WithContext(static_cast<DWORD>(rc), __LINE__);
    }
    // A nonzero direction flag makes the Outlook items decide the categories; 0 lets the handheld
    // categories stand and pushes them onto the Outlook records.
    const DWORD rc = m_bCatUpdateFromOL ? TakeCategoriesFromOutlook(hh.Get(), ol.Get())
                                        : KeepHandheldCategories(hh.Get(), ol.Get());
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

// Works in three stages: the handheld category list is thinned out, handheld records without an
// Outlook item are reset, then each remaining Outlook record takes its category from its item and
// passes it to its handheld partner. Both records are marked for RewriteFlaggedRecords.
DWORD BaseConduit::TakeCategoriesFromOutlook(GIterator* hhIt, GIterator* olIt) {
    CategoryLinks& links = m_settings.m_categoryLinks;
    // Every handheld category but Unfiled goes, unless an extended link holds it.
    CDWordArray gone;
    CkdCategory* category = nullptr;
    for (int r = m_pCategories->GetFirst(category); r == 0 && category; r = m_pCategories->GetNext(category)) {
        CategoryLink* link = nullptr;
        if (category->m_nId == 0) continue;
        // The link is looked up by category id, while the list collects the category index, which
        // is what Remove is given below.
        if (links.FindById(static_cast<BYTE>(category->m_nId), &link) && link && link->m_nKind == kdLinkExtended) continue;
        gone.Add(static_cast<DWORD>(category->m_nIndex));
    }
    // Removal waits until the walk is over, so the category list does not change under GetFirst
    // and GetNext.
    for (int i = 0; i < gone.GetSize(); ++i) m_pCategories->Remove(static_cast<int>(gone[i]));

    GRecord* record = nullptr;
    CkdError err;
    for (err = hhIt->GetFirst(&record); err.GetStatus() == 0; err = hhIt->GetNext(&record)) {
        if (record->IsDeleted() || record->IsArchived()) continue;
        // A handheld record with an entry id is left for the Outlook walk below, which brings it
        // the category of its item. One without has no item to ask and falls back to index 0.
        if (!m_relations.GetEntryId(kdRecIdOf(record)).IsEmpty()) continue;
        if (IsExtendedIndex(kdCategoryOf(record))) continue;
        record->SetCategoryIdx(0);
        record->SetMarked(true);
    }
    // A walk ends normally with kdStatusNotFound, which also covers an empty table. Any other
    // status means that it broke off early, so the pass fails instead of going on with half the
    // records.
    if (err.GetStatus() != kdStatusNotFound) return IterationFailure(err, __LINE__);

    olIt->SortByRecID();
    BOOL reported = FALSE;
    for (err = olIt->GetFirst(&record); err.GetStatus() == 0; err = olIt->GetNext(&record)) {
        if (record->IsDeleted() || IsExtendedIndex(kdCategoryOf(record))) continue;
        const CString entryId = kdEntryIdOf(record);
        if (entryId.IsEmpty()) continue;
        if (DWORD rc = CategoryFromItem(record, reported)) return rc;
        record->SetMarked(true);
        // The index is read again because CategoryFromItem may just have changed it. The handheld
        // partner and the link action below both need the new value.
        const LONG index = kdCategoryOf(record);
        // A new Outlook record has no handheld partner yet. For the others, a partner that is
        // deleted or archived keeps its category and is not marked.
        if (!record->IsNew()) {
            GRecord* handheld = nullptr;
            if (hhIt->FindByRecID(static_cast<LONG>(kdRecIdOf(record)), &handheld).GetStatus() == 0 && handheld &&
                !handheld->IsDeleted() && !handheld->IsArchived()) {
                handheld->SetCategoryIdx(index);
                handheld->SetMarked(true);
            }
        }
        if (DWORD rc = ApplyExtendedLinkAction(index, entryId, olIt, hhIt)) return rc;
    }
    if (err.GetStatus() != kdStatusNotFound) return IterationFailure(err, __LINE__);
    return 0;
}

// New Outlook records have no handheld counterpart to follow, so the first walk derives their
// category from the item. The second walk copies the handheld category over each matched Outlook
// record: with index 4 on the handheld and 2 in Outlook, the Outlook record becomes 4 and is
// marked.
DWORD BaseConduit::KeepHandheldCategories(GIterator* hhIt, GIterator* olIt) {
    GRecord* record = nullptr;
    CkdError err;
    BOOL reported = FALSE;
    for (err = olIt->GetFirst(&record); err.GetStatus() == 0; err = olIt->GetNext(&record)) {
        if (!record->IsNew() || IsExtendedIndex(kdCategoryOf(record)) || kdEntryIdOf(record).IsEmpty()) continue;
        if (DWORD rc = CategoryFromItem(record, reported)) return rc;
        record->SetMarked(true);
    }
    if (err.GetStatus() != kdStatusNotFound) return IterationFailure(err, __LINE__);

    hhIt->SortByRecID();
    olIt->SortByRecID();
    for (err = hhIt->GetFirst(&record); err.GetStatus() == 0; err = hhIt->GetNext(&record)) {
        if (record->IsNew()) continue;
        GRecord* outlook = nullptr;
        if (olIt->FindByRecID(static_cast<LONG>(kdRecIdOf(record)), &outlook).GetStatus() != 0 || !outlook) continue;
        // An Outlook record already in an extended link's category keeps it, even if the handheld
        // record has another one.
        if (outlook->IsDeleted() || IsExtendedIndex(kdCategoryOf(outlook))) continue;
        const LONG index = kdCategoryOf(record);
        outlook->SetCategoryIdx(index);
        outlook->SetMarked(true);
        // The handheld index is passed, not the one the Outlook record had before, so the action
        // is that of the category the record has just entered.
        if (DWORD rc = ApplyExtendedLinkAction(index, kdEntryIdOf(outlook), olIt, hhIt)) return rc;
    }
    if (err.GetStatus() != kdStatusNotFound) return IterationFailure(err, __LINE__);
    return 0;
}

// The record's handheld category taken from its item under the new scheme, the item saved.
// Only the first failure of the derivation is reported; the walk goes on after it.
DWORD BaseConduit::CategoryFromItem(GRecord* record, BOOL& reported) {
    // The folder is opened for the category the record has on entry, before the derivation below
    // can replace it.
    if (int rc = OpenCategoryFolder(kdCategoryOf(record))) return WithContext(static_cast<DWORD>(rc), __LINE__);
    COleDispatchDriver item;
    if (DWORD rc = GetOutlookItem(kdEntryIdOf(record), m_szStoreID, item)) return WithContext(rc, __LINE__);
    DWORD derived = 0;
    try {
        // The converter is shared, so its user properties are attached for this one item and
        // released both on success and in the handler. Otherwise the next record would meet the
        // properties of this item.
        m_pConverter->m_userProperties.AttachDispatch(_ContactItem(item.m_lpDispatch, FALSE).GetUserProperties());
        derived = m_pConverter->SetRecordCategoryFromItem(record, item);
        m_pConverter->m_userProperties.ReleaseDispatch();
        _ContactItem(item.m_lpDispatch, FALSE).Save();
    } catch (...) {
        m_pConverter->m_userProperties.ReleaseDispatch();
        return kdAddCaughtException(m_errors, kdResultOutlookOperation, IDS_OUTLOOK_COM_ERROR, kdModuleBaseConduit,
                                    __LINE__);
    }
    // A failed derivation is logged, but the method still returns 0. Only a failure to open the
    // folder, fetch the item or work with it through COM stops the caller's walk.
    if (derived != 0 && !reported) {
        reported = TRUE;
        m_errors.Add(derived, LoadMessage(IDS_ERROR_S_OCCURRED_WHILE_ATTEMPTING), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
    }
    return 0;
}

// An item whose category now belongs to an extended link is settled by that link's action.
DWORD BaseConduit::ApplyExtendedLinkAction(LONG index, const CString& entryId, GIterator* olIt, GIterator* hhIt) {
    CategoryLink* link = nullptr;
    if (!m_settings.m_categoryLinks.FindByIndex(static_cast<BYTE>(index), &link) || !link ||
        link->m_nKind != kdLinkExtended)
        return 0;
    // ApplyLinkActionToItem is not handed the link, so the current link is switched here and stays
    // switched after the return.
    m_pCurrentLink = link;
    if (int rc = ApplyLinkActionToItem(entryId, olIt, hhIt)) return WithContext(static_cast<DWORD>(rc), __LINE__);
    return 0;
}

DWORD BaseConduit::IterationFailure(const CkdError& err, LONG line) {
    m_errors += err;
    return WithContext(kdResultWorkingObject, line);
}

// ---- the private filter

DWORD BaseConduit::ApplyPrivateFilterChange() {
    // While recovery is needed the pending filter is not even read, so the filter members keep
    // their values.
    if (!m_settings.IsFilterPrivateChangePending() || m_bRecoveryNeeded) return 0;
    int filter = 0;
    m_settings.GetPendingFilter(&filter, &m_nFilterPeriod);
    m_bFilterPrivate = filter != 0;
    ScopedIterator ol(m_pOLModified, CreateIterator(m_pOLModified));
    ScopedIterator hh(m_pHHModified, CreateIterator(m_pHHModified));
    if (!ol || !hh) return WithContext(kdResultWorkingObject, __LINE__);
    hh->SortByRecID();
    const DWORD rc =
        m_bFilterPrivate ? FilterPrivatePairs(ol.Get(), hh.Get()) : PairUnfilteredRecords(ol.Get(), hh.Get());
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

// The filter switched on: private pairs are unlinked, nothing is deleted.
DWORD BaseConduit::FilterPrivatePairs(GIterator* olIt, GIterator* hhIt) {
    GRecord* record = nullptr;
    CkdError err;
    for (err = olIt->GetFirst(&record); err.GetStatus() == 0; err = olIt->GetNext(&record)) {
        m_pOLRecord = record;
        const DWORD id = kdRecIdOf(record);
        GRecord* handheld = nullptr;
        // Id 0 means that the record has no handheld partner. The pointer is also forced to null
        // after a failed search, so the tests below can rely on it.
        if (id == 0 || hhIt->FindByRecID(static_cast<LONG>(id), &handheld).GetStatus() != 0) handheld = nullptr;
        if (!record->IsNew() && !record->IsDeleted()) {
            // Both sides must be private. A pair with only one private side stays linked and
            // unmarked.
            if (!handheld || !record->IsPrivate() || !handheld->IsPrivate()) continue;
            record->SetMarked(true);
            // The id was copied at the top of the loop, so it still names the relation after the
            // record's own id is set to 0.
            m_relations.Unlink(id, FALSE);
            m_relations.SetPrivate(id, TRUE);
            ++m_nHandheldPrivatesFiltered;
            handheld->SetEntryID(CString());
            record->SetRecID(0);
            continue;
        }
        // Only new or deleted records get this far. Private ones lose both status bits below, so
        // they no longer count as new or deleted; a deleted one is first unlinked like a pair
        // above.
        if (!record->IsPrivate()) continue;
        record->SetMarked(true);
        if (record->IsDeleted()) {
            m_relations.Unlink(id, FALSE);
            m_relations.SetPrivate(id, TRUE);
            ++m_nHandheldPrivatesFiltered;
            record->SetRecID(0);
            if (handheld) handheld->SetEntryID(CString());
        }
        LONG status = 0;
        record->GetStatus(&status);
        // Only these two bits are cleared: a status of kNew plus some other bit keeps the other
        // bit.
        record->SetStatus(static_cast<LONG>(static_cast<DWORD>(status) & ~(GRecord::kNew | GRecord::kDeleted)));
    }
    if (err.GetStatus() != kdStatusNotFound) return IterationFailure(err, __LINE__);
    return 0;
}

// The filter switched off: each handheld record without an Outlook item is paired with an
// equal new Outlook record, else sent to Outlook as new.
DWORD BaseConduit::PairUnfilteredRecords(GIterator* olIt, GIterator* hhIt) {
    GRecord* record = nullptr;
    CkdError err;
    for (err = hhIt->GetFirst(&record); err.GetStatus() == 0; err = hhIt->GetNext(&record)) {
        m_pHHRecord = record;
        const DWORD id = kdRecIdOf(record);
        if (record->IsDeleted() || record->IsArchived()) {
            // A record that is gone from the handheld needs no partner; it only leaves the count
            // of filtered records if its relation was flagged private.
            if (m_relations.FindByRecordId(id) && m_relations.IsPrivate(id)) DropFilteredPrivate();
            continue;
        }
        if (!m_relations.GetEntryId(id).IsEmpty()) continue;
        GRecord* partner = nullptr;
        GRecord* outlook = nullptr;
        CkdError walk;
        // The Outlook table is searched from its start for each unlinked handheld record. Only new
        // records qualify, and RelinkPrivatePair sets its partner to unchanged, so no item is
        // paired twice: of two equal handheld records facing one equal item, the first takes it
        // and the second goes to Outlook as new.
        for (walk = olIt->GetFirst(&outlook); walk.GetStatus() == 0; walk = olIt->GetNext(&outlook)) {
            if (outlook->IsNew() && RecordsEqual(record, outlook)) {
                partner = outlook;
                break;
            }
        }
        if (!partner && walk.GetStatus() != kdStatusNotFound) return IterationFailure(walk, __LINE__);
        if (partner) {
            RelinkPrivatePair(record, partner);
        } else {
            record->SetNew();
            record->SetMarked(true);
            // The relation must be looked up before Remove, which would leave nothing to find.
            if (m_relations.FindByRecordId(id)) DropFilteredPrivate();
            m_relations.Remove(id);
        }
    }
    if (err.GetStatus() != kdStatusNotFound) return IterationFailure(err, __LINE__);
    return 0;
}

// Replaces the old relation with one that holds both ids, the handheld record's CRC and blob, and
// the Outlook record's data value. The setters are keyed by record id, so they must follow Add.
void BaseConduit::RelinkPrivatePair(GRecord* handheld, GRecord* outlook) {
    const DWORD id = kdRecIdOf(handheld);
    const CString entryId = kdEntryIdOf(outlook);
    outlook->SetRecID(static_cast<LONG>(id));
    LONG crc = 0, dataValue = 0;
    handheld->GetCRC(&crc);
    outlook->GetDataValue(&dataValue);
    CByteArray blob;
    handheld->GetPalmBlob(&blob);
    m_relations.Remove(id);
    m_relations.Add(id, entryId, m_szStoreID, m_szFolderEntryID, static_cast<DWORD>(crc), static_cast<DWORD>(dataValue),
                    0, 0);
    m_relations.SetPalmBlob(id, blob);
    if (m_pCurrentLink) m_relations.SetCategoryId(id, m_pCurrentLink->m_nCategoryId);
    m_relations.SetPrivate(id, handheld->IsPrivate() ? TRUE : FALSE);
    // Unchanged status tells later steps that there is no edit to carry over, while the marks
    // still have both records rewritten once.
    handheld->SetUnchanged();
    handheld->SetMarked(true);
    outlook->SetUnchanged();
    outlook->SetMarked(true);
    DropFilteredPrivate();
}

void BaseConduit::DropFilteredPrivate() {
    // The test keeps the counter from dropping below zero when more records are released than were
    // counted.
    if (m_nHandheldPrivatesFiltered > 0) --m_nHandheldPrivatesFiltered;
}

// ---- writing the marked records

DWORD BaseConduit::RewriteFlaggedRecords() {
    {
        // The inner block gives this iterator back before the handheld pass creates its own.
        ScopedIterator ol(m_pOLModified, CreateIterator(m_pOLModified));
        if (!ol) return WithContext(kdResultWorkingObject, __LINE__);
        // Sorting brings the records of one category together, so OpenCategoryFolder is asked for
        // the same category several times in a row instead of switching back and forth.
        ol->SortByCategoryIdx();
        GRecord* record = nullptr;
        CkdError err;
        for (err = ol->GetFirst(&record); err.GetStatus() == 0; err = ol->GetNext(&record)) {
            // With the filter on, a marked private record loses its mark here, whichever pass set
            // it, and its item is not rewritten.
            if (m_bFilterPrivate && record->IsPrivate() && record->IsMarked()) record->SetMarked(false);
            if (!record->IsMarked()) continue;
            // The mark goes before the skips below, so a record passed over there does not stay
            // marked.
            record->SetMarked(false);
            m_pOLRecord = record;
            // The checks below read m_pCurrentLink directly, so a zero return must leave it
            // pointing to a link.
            if (int rc = OpenCategoryFolder(kdCategoryOf(record))) return WithContext(static_cast<DWORD>(rc), __LINE__);
            // A record of a Global Address List link has no Outlook item to rewrite.
            if (m_pCurrentLink->m_nFlags & kdLinkFlagGal) continue;
            // Under this action Outlook wins over the handheld, so the item stays as it is.
            if (m_pCurrentLink->m_nAction == kdActionOutlookOverwrites) continue;
            if (DWORD rc = RewriteOutlookItem(record)) return WithContext(rc, __LINE__);
        }
        if (err.GetStatus() != kdStatusNotFound) return IterationFailure(err, __LINE__);
    }
    ScopedIterator hh(m_pHHModified, CreateIterator(m_pHHModified));
    if (!hh) return WithContext(kdResultWorkingObject, __LINE__);
    GRecord* record = nullptr;
    CkdError err;
    for (err = hh->GetFirst(&record); err.GetStatus() == 0; err = hh->GetNext(&record)) {
        if (!record->IsMarked()) continue;
        record->SetMarked(false);
        m_pHHRecord = record;
        CategoryLink* link = nullptr;
        // No folder is opened for a handheld record. Only the current link is set, and it becomes
        // null when the category has no link, so that the link of the previous record is not
        // carried over.
        m_pCurrentLink = m_settings.m_categoryLinks.FindByIndex(static_cast<BYTE>(kdCategoryOf(record)), &link) ? link
                                                                                                             : nullptr;
        if (LONG rc = WriteHandheldRecord(record)) return WithContext(static_cast<DWORD>(rc), __LINE__);
    }
    if (err.GetStatus() != kdStatusNotFound) return IterationFailure(err, __LINE__);
    return 0;
}
