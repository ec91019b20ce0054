// The recovery sync: every record of both sides is read, the pairs that the stored
// relationships still prove are kept, the remaining handheld records are paired with equal
// Outlook records, and the apply-changes pass creates what is missing on either side.
#include "abconduit/model/GContactsTable.h"
#include "engine/BaseConduit.h"
#include "engine/ScopedIterator.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/gmodel/GRecord.h"
#include "framework/gmodel/GRecordFields.h"
#include "framework/message/LoadMessage.h"
#include "framework/table/GIterator.h"
#include "handheld/link/BaseLink.h"
#include "handheld/sync/SyncLock.h"
#include "outlook/convert/BaseOLLinkConv.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

// Rebuilds the pairing of both sides from nothing and hands the result to ApplyChanges.
// MergeStoredRelations first saves what this run knew and empties m_relations, which the later
// steps fill again. Both tables are read before the pairing starts, and the "new" flag carries the
// state between the steps: a handheld record still new after PairHandheldRecords is free for
// RestoreOutlookPairs. That order matters, because a stored relation is there to claim what equal
// contents left unpaired. A failing step ends the run with its code, with the place added to
// m_errors on the way out.
DWORD BaseConduit::RecoverySync() {
    try {
        // The number matches the six CompanionStepDone calls on the successful path, so a step
        // added or removed has to change both.
        CompanionSetSteps(6);
        MergeStoredRelations();
        // A pending filter is taken over before either side is read, because the pairing below
        // already asks m_bFilterPrivate which records to leave out.
        if (m_settings.IsFilterPrivateChangePending()) {
            int filter = 0, period = 0;
            m_settings.GetPendingFilter(&filter, &period);
            m_bFilterPrivate = filter;
            m_nFilterPeriod = period;
        }

        m_bRecoveryMatching = TRUE;
        DWORD rc = ReadOutlookChanges();
        // Cleared before the result is tested, so that the early return does not leave the
        // matching mode switched on.
        m_bRecoveryMatching = FALSE;
        if (rc != 0) return WithContext(rc, __LINE__);
        CompanionStepDone();

        // Ids of handheld records whose category index was unknown; the reading step fills the
        // list and PairHandheldRecords writes those records back.
        CDWordArray rewrite;
        rc = ReadHandheldForRecovery(rewrite);
        if (rc != 0) return WithContext(rc, __LINE__);
        DumpRecoveredHandheldRecords();

        rc = PairHandheldRecords(rewrite);
        if (rc != 0) return WithContext(rc, __LINE__);
        // With categories taken from Outlook the reading step sets each category to 0 without
        // noting the id in rewrite, and under the filter MatchHandheldRecord leaves private
        // records unpaired. The pairing loop therefore writes none of them back, and this pass
        // does it.
        if (m_bCategorySchemeChanged && m_bCatUpdateFromOL && m_bFilterPrivate) {
            rc = RewritePrivateRecords();
            if (rc != 0) return WithContext(rc, __LINE__);
        }
        CompanionStepDone();

        rc = RestoreOutlookPairs();
        if (rc != 0) return WithContext(rc, __LINE__);
        CompanionStepDone();
        if (m_bUpdateNeeded) {
            rc = ApplySettingChanges();
            if (rc == 0) rc = RewriteFlaggedRecords();
            if (rc != 0) return WithContext(rc, __LINE__);
        }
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

// Returns the code it was given, so a caller can add its place to the error list and leave in one
// statement.
DWORD BaseConduit::WithContext(DWORD rc, LONG line) {
    m_errors.AddContext(kdModuleBaseConduit, line);
    return rc;
}

// Relations of this run that the stored ones do not know are kept there; then this run's
// relations are rebuilt from nothing.
void BaseConduit::MergeStoredRelations() {
    // The walk works with record ids, and an id of all one bits means the end of the table.
    for (DWORD id = m_relations.GetFirst(); id != static_cast<DWORD>(-1); id = m_relations.GetNext()) {
        const Relation* rel = m_relations.GetCurrent();
        const BOOL knownId = m_storedRelations.FindByRecordId(rel->m_dwRecordId);
        // Either id is enough to count as known. A relation without an entry id is judged by its
        // record id alone, so that an empty id is not looked up.
        const BOOL known = rel->m_strEntryId.IsEmpty() ? knownId
                                                       : (knownId || m_storedRelations.FindByEntryId(rel->m_strEntryId));
        if (known) continue;
        m_storedRelations.Add(rel->m_dwRecordId, rel->m_strEntryId, rel->m_strStoreId, rel->m_strFolderId, rel->m_dwCrc,
                              rel->m_dwDataValue, rel->m_dwFlags, rel->m_tModTime);
        m_storedRelations.SetPalmBlob(rel->m_dwRecordId, rel->m_palmBlob);
    }
    // Emptied after the walk has copied what was unknown. From here m_storedRelations is the proof
    // of old pairs, and m_relations holds those made by this run.
    m_relations.RemoveAll();
}

// Fills m_pHHModified by position. A failed read returns at once, but a failed conversion is
// logged and the loop goes on, so one run reports the other unconvertible records too; the last
// conversion code is returned at the end.
DWORD BaseConduit::ReadHandheldForRecovery(CDWordArray& rewrite) {
    WORD count = 0;
    {
        // The lock covers just this call and is released at the closing brace.
        kdSyncLock lock;
        SyncGetDBRecordCount(m_hDb, count);
    }
    CompanionSetProgressRange(count);
    const BOOL categoriesFromOutlook = m_bCategorySchemeChanged && m_bCatUpdateFromOL;
    DWORD failure = 0;
    for (WORD index = 0; index < count; ++index) {
        CRawRecordInfo raw;
        const LONG rc = ReadHandheldRecordAt(index, raw);
        // Fewer records than counted is a normal end, not an error.
        if (rc == SYNCERR_NOT_FOUND) break;
        if (rc != 0) return static_cast<DWORD>(rc);
        HHCategoryEntry* entry = nullptr;
        if (categoriesFromOutlook) {
            raw.m_Category = 0;
        } else if (!m_hhCategories.FindByIndex(raw.m_Category, &entry)) {
            // An index without a category entry falls back to 0. For example, a record with index
            // 7 and no entry 7 is read as category 0, and its id goes to rewrite so that the
            // handheld gets the same value.
            raw.m_Category = 0;
            rewrite.Add(raw.m_RecordId);
        }
        GRecord* record = CreateRecord(m_pHHModified);
        if (!record) return WithContext(kdResultWorkingObject, __LINE__);
        m_pHHRecord = record;
        const LONG conv = m_pLink->RawToRecord(raw, *record);
        // An adjusted date counts as success: the record stays in the table and the change is just
        // logged.
        if (conv == 0 || conv == static_cast<LONG>(kdResultDateTo1970)) {
            if (conv != 0) LogDateAdjusted(record, kdResultDateTo1970);
            // After a first failure the result is already lost, so later records are converted for
            // their error messages but get neither CRC nor state.
            if (failure == 0) {
                DWORD crc = 0;
                record->ComputeCRC(&crc);
                record->SetCRC(static_cast<LONG>(crc));
                // New is the starting state of a live record, until a partner is found. Deleted
                // and archived records keep their own state, by which MatchHandheldRecord passes
                // them over.
                if (!record->IsDeleted() && !record->IsArchived()) record->SetNew();
            }
        } else if (conv == static_cast<LONG>(kdResultRecordDropped)) {
            // A dropped record leaves the table without an error and does not stop the recovery.
            m_pHHModified->DeleteRecord(record);
        } else {
            m_errors.Add(static_cast<DWORD>(conv), IDS_ERROR_OCCURRED_WHILE_CONVERTING_HANDHELD, CString(), kdStatusError,
                         kdModuleBaseConduit, __LINE__);
            failure = static_cast<DWORD>(conv);
            m_pHHModified->DeleteRecord(record);
        }
        CompanionSetProgress(index + 1);
    }
    return failure;
}

void BaseConduit::DumpRecoveredHandheldRecords() {
    const CString start = "**START Converted From HH\n", end = "**END Converted From HH\n";
    CString text;
    {
        // The dump of every record runs to megabytes: one copy of it is made, and the dump
        // is gone before the entry is written.
        CString dump;
        DumpTable(m_pHHModified, dump);
        // Room for the three parts is reserved first, so that appending them need not copy the
        // large text again.
        text.Preallocate(start.GetLength() + dump.GetLength() + end.GetLength());
        text += start;
        text += dump;
        text += end;
    }
    LogEntry(text, -1, FALSE, TRUE, FALSE, TRUE);
}

// Looks for a partner for the handheld records one after another, in the folder of their category.
// The current record and link are passed on in m_pHHRecord and m_pCurrentLink, so both must be set
// before the folder is opened and MatchHandheldRecord is called.
DWORD BaseConduit::PairHandheldRecords(const CDWordArray& rewrite) {
    m_matchIndex.clear();
    // This count cannot match a real one, so the first lookup builds the index anew instead of
    // using record pointers from an earlier table.
    m_nMatchIndexCount = static_cast<DWORD>(-1);
    ScopedIterator holder(m_pHHModified, CreateIterator(m_pHHModified));
    if (!holder) return WithContext(kdResultWorkingObject, __LINE__);
    // Records of one category follow each other, so OpenCategoryFolder is asked for the same index
    // in a row rather than changing back and forth.
    holder->SortByCategoryIdx();
    CategoryLinks& links = m_settings.m_categoryLinks;
    GRecord* record = nullptr;
    CkdError err;
    for (err = holder->GetFirst(&record); err.GetStatus() == 0; err = holder->GetNext(&record)) {
        m_pHHRecord = record;
        if (kdContainsId(rewrite, kdRecIdOf(record))) {
            const LONG rc = WriteHandheldRecord(record);
            if (rc != 0) {
                m_errors.Add(static_cast<DWORD>(rc), LoadMessage(IDS_FAILED_WRITE_RECORD_BACK_HANDHELD), CString(),
                             kdStatusError, kdModuleBaseConduit, __LINE__);
                return static_cast<DWORD>(rc);
            }
        }
        const LONG index = kdCategoryOf(record);
        CategoryLink* link = nullptr;
        // In scheme 2 a category without a link is an error that ends the pairing. In the other
        // schemes the record uses the unfiled link.
        if (!links.FindByIndex(static_cast<BYTE>(index), &link)) {
            if (m_nCategoryScheme == 2) {
                m_errors.Add(kdResultCategory, LoadMessage(IDS_NO_CATEGORYLINK_ID, index), CString(), kdStatusError,
                             kdModuleBaseConduit, __LINE__);
                return kdResultCategory;
            }
            if (!links.EnsureUnfiledLink(&link)) {
                m_errors.Add(kdResultCategory, LoadMessage(IDS_ROOT_FOLDER_OPEN_FAILED), CString(), kdStatusError,
                             kdModuleBaseConduit, __LINE__);
                return kdResultCategory;
            }
        }
        m_pCurrentLink = link;
        if (link->m_nState == kdLinkDeleted && link->m_nKind == kdLinkExtended) {
            // The apply pass deletes the handheld record of a deleted extended link.
            GRecord* gone = CreateRecord(m_pOLModified);
            if (!gone) return WithContext(kdResultWorkingObject, __LINE__);
            // The deletion is carried by an Outlook-side record that has just the handheld id and
            // the deleted state. The handheld record itself becomes unchanged, so that it is not
            // taken for one to create in Outlook.
            gone->SetRecID(static_cast<LONG>(kdRecIdOf(record)));
            gone->SetDeleted();
            record->SetUnchanged();
            continue;
        }
        // Without a folder there is nothing to compare with, so the record keeps the state it was
        // read with.
        if (link->m_nAction == kdActionNoFolder && link->m_strEntryID.IsEmpty()) continue;
        DWORD rc = static_cast<DWORD>(OpenCategoryFolder(index));
        if (rc == 0) rc = MatchHandheldRecord();
        if (rc != 0) return WithContext(rc, __LINE__);
    }
    // Not found is how a complete walk ends; another status means the walk broke off and the
    // pairing is incomplete.
    if (err.GetStatus() != kdStatusNotFound) {
        m_errors += err;
        return WithContext(kdResultWorkingObject, __LINE__);
    }
    return 0;
}

// Works on m_pHHRecord. On a match both records learn each other's id before the relation is
// added; without one the handheld record stays new.
DWORD BaseConduit::MatchHandheldRecord() {
    GRecord* handheld = m_pHHRecord;
    if (handheld->IsDeleted() || handheld->IsArchived()) return 0;
    if (m_bFilterPrivate && handheld->IsPrivate()) {
        handheld->SetNew();
        return 0;
    }
    // The pairing judges only its own errors, not those that earlier steps left.
    CkdError earlier = m_errors;
    m_errors.Clear();
    DWORD result = 0;
    {
        CkdError err;
        // Only the records of the handheld record's key can be its partner; the first new
        // one in table order that matches is.
        const std::vector<GRecord*>* candidates = OutlookRecordsOfKey(MatchKey(handheld), err);
        // Null with a good status means that the index could not be built. A key without records
        // gives an empty list instead and goes on below.
        if (!candidates && err.GetStatus() == 0) {
            result = kdResultWorkingObject;
        } else {
            GRecord* partner = nullptr;
            if (candidates)
                for (GRecord* outlook : *candidates) {
                    if (outlook->IsNew() && MatchRecords(handheld, outlook, FALSE)) {
                        partner = outlook;
                        break;
                    }
                }
            if (partner) {
                partner->SetRecID(static_cast<LONG>(kdRecIdOf(handheld)));
                handheld->SetEntryID(kdEntryIdOf(partner));
                AddMatchedRelation(handheld, partner);
            } else if (err.GetStatus() == kdStatusNotFound) {
                handheld->SetNew();
            } else {
                m_errors += err;
            }
            // The list was emptied above, so a count above 0 means an error of this pairing,
            // including one that AddMatchedRelation may have left there.
            if (m_errors.GetCount() > 0) result = kdResultWorkingObject;
        }
    }
    // The earlier errors come back first and the new ones are appended, which keeps the list in
    // the order in which things happened.
    CkdError own = m_errors;
    m_errors = earlier;
    m_errors += own;
    return result;
}

// Returns a list owned by this object, valid until the next rebuild, and null just when no
// iterator could be made. Grouping by key spares each handheld record a walk through the whole
// Outlook table.
const std::vector<GRecord*>* BaseConduit::OutlookRecordsOfKey(const CString& key, CkdError& end) {
    DWORD count = 0;
    m_pOLModified->GetRecordCount(&count);
    // A changed record count is the sign that the index is stale, so record keys must not change
    // while the count stays the same.
    if (count != m_nMatchIndexCount) {
        m_matchIndex.clear();
        // Marked as not built before the attempt, so that a failure here leads to a new attempt at
        // the next call.
        m_nMatchIndexCount = static_cast<DWORD>(-1);
        ScopedIterator holder(m_pOLModified, CreateIterator(m_pOLModified));
        if (!holder) return nullptr;
        GRecord* outlook = nullptr;
        for (m_matchIndexEnd = holder->GetFirst(&outlook); m_matchIndexEnd.GetStatus() == 0;
             m_matchIndexEnd = holder->GetNext(&outlook))
            m_matchIndex[std::string(static_cast<LPCSTR>(MatchKey(outlook)))].push_back(outlook);
        m_nMatchIndexCount = count;
    }
    // What the walk of the whole table ended with.
    end = m_matchIndexEnd;
    auto found = m_matchIndex.find(std::string(static_cast<LPCSTR>(key)));
    return found == m_matchIndex.end() ? &m_noRecords : &found->second;
}

// The private records take their new category on the handheld too.
DWORD BaseConduit::RewritePrivateRecords() {
    ScopedIterator holder(m_pHHModified, CreateIterator(m_pHHModified));
    if (!holder) return WithContext(kdResultWorkingObject, __LINE__);
    GRecord* record = nullptr;
    CkdError err;
    for (err = holder->GetFirst(&record); err.GetStatus() == 0; err = holder->GetNext(&record)) {
        if (!record->IsPrivate()) continue;
        CRawRecordInfo raw = RawOverRecordBuffer();
        // The record keeps its handheld id, so the write replaces the existing record instead of
        // adding a second one.
        raw.m_RecordId = kdRecIdOf(record);
        CString text;
        const LONG conv = m_pLink->RecordToRaw(*record, raw);
        if (conv != 0) {
            GetRecordText(text, record);
            m_errors.Add(static_cast<DWORD>(conv), LoadMessage(IDS_ERROR_CONVERTING_FOLLOWING_RECORD_REMOTE), text,
                         kdStatusError, kdModuleBaseConduit, __LINE__);
            // The caller gets the general code, while the exact conversion code is in the error
            // list.
            return kdResultRecordToHandheld;
        }
        NoteRecordBufferFill(raw);
        LONG rc;
        {
            kdSyncLock lock;
            rc = SyncWriteRec(raw);
        }
        if (rc != 0) {
            GetRecordText(text, record);
            m_errors.Add(static_cast<DWORD>(rc), LoadMessage(IDS_ERROR_WRITING_FOLLOWING_RECORD_HANDHELD), text,
                         kdStatusError, kdModuleBaseConduit, __LINE__);
            return static_cast<DWORD>(rc);
        }
    }
    return 0;
}

// Outlook records outside the linked folders go nowhere; new Outlook records whose stored
// relation still names a new handheld record of the same category get that pair back.
DWORD BaseConduit::RestoreOutlookPairs() {
    if (m_pOLModified->RecordCount() == 0) return 0;
    {
        ScopedIterator holder(m_pOLModified, CreateIterator(m_pOLModified));
        if (!holder) return WithContext(kdResultWorkingObject, __LINE__);
        GRecord* record = nullptr;
        // Every new record is marked first; the steps below clear marks, and a mark that survives
        // them takes the record out of the sync.
        for (CkdError err = holder->GetFirst(&record); err.GetStatus() == 0; err = holder->GetNext(&record))
            if (record->IsNew()) record->SetMarked(true);
    }
    CategoryLinks& links = m_settings.m_categoryLinks;
    {
        // Lives for the folder scans and ends with the block, before the iterators below are made.
        EntryIdIndexing indexing(*this);
        for (int i = 0; i < links.m_links.GetSize(); ++i) {
            CategoryLink* link = &links.m_links[i];
            m_pCurrentLink = link;
            if (link->m_strEntryID.IsEmpty()) {
                // Such a link has no folder to scan, so its records are unmarked by category;
                // otherwise they would be discarded below.
                if ((link->m_nFlags & kdLinkFlagGal) && link->m_nState != kdLinkDeleted)
                    UnmarkCategory(link->m_nCategoryIndex);
                continue;
            }
            int rc = OpenLinkFolder();
            if (rc == 0) rc = ScanFolderItems(&BaseConduit::RenewFlaggedOutlookRecord);
            if (rc != 0) return WithContext(static_cast<DWORD>(rc), __LINE__);
        }
    }
    ScopedIterator outlookIt(m_pOLModified, CreateIterator(m_pOLModified));
    ScopedIterator handheldIt(m_pHHModified, CreateIterator(m_pHHModified));
    if (!outlookIt || !handheldIt) return WithContext(kdResultWorkingObject, __LINE__);
    outlookIt->SortByRecID();
    GRecord* outlook = nullptr;
    CkdError err;
    for (err = outlookIt->GetFirst(&outlook); err.GetStatus() == 0; err = outlookIt->GetNext(&outlook)) {
        // Still marked means outside the linked folders. Unchanged keeps the apply pass from
        // creating the record on the handheld.
        if (outlook->IsMarked()) {
            outlook->SetMarked(false);
            outlook->SetUnchanged();
            continue;
        }
        if (outlook->IsNew()) RestoreStoredPair(outlook, handheldIt.Get());
    }
    if (err.GetStatus() != kdStatusNotFound) {
        m_errors += err;
        return WithContext(kdResultWorkingObject, __LINE__);
    }
    return 0;
}

void BaseConduit::UnmarkCategory(LONG index) {
    ScopedIterator holder(m_pOLModified, CreateIterator(m_pOLModified));
    if (!holder) return;
    GRecord* record = nullptr;
    for (CkdError err = holder->GetFirst(&record); err.GetStatus() == 0; err = holder->GetNext(&record))
        if (kdCategoryOf(record) == index) record->SetMarked(false);
}

// Changes nothing unless every condition holds: a stored relation for the entry id, its handheld
// record present and still new, the same category on both sides, and a link for that category.
void BaseConduit::RestoreStoredPair(GRecord* outlook, GIterator* handheldIt) {
    const CString entryId = kdEntryIdOf(outlook);
    if (!m_storedRelations.FindByEntryId(entryId)) return;
    const Relation* stored = m_storedRelations.GetCurrent();
    const DWORD recordId = stored->m_dwRecordId;
    const DWORD storedCrc = stored->m_dwCrc;
    GRecord* handheld = nullptr;
    if (handheldIt->FindByRecID(static_cast<LONG>(recordId), &handheld).GetStatus() != 0 || !handheld) return;
    const LONG index = kdCategoryOf(outlook);
    CategoryLink* link = nullptr;
    // A handheld record that is no longer new is already settled, and taking it here would pair it
    // a second time.
    if (!handheld->IsNew() || kdCategoryOf(handheld) != index ||
        !m_settings.m_categoryLinks.FindByIndex(static_cast<BYTE>(index), &link))
        return;
    outlook->SetRecID(static_cast<LONG>(recordId));
    handheld->SetEntryID(entryId);
    CString recKey;
    outlook->GetRecKey(&recKey);
    handheld->SetRecKey(recKey);
    LONG crc = 0, dataValue = 0;
    outlook->GetCRC(&crc);
    outlook->GetDataValue(&dataValue);
    COleDateTime modified;
    outlook->GetLastModifiedTime(&modified);
    LONG time = 0;
    m_pConverter->OleDateToTime(modified, &time, TRUE, FALSE);
    // The new relation holds the CRC that Outlook has now, not the stored one, which is needed
    // below just for the comparison.
    m_relations.Add(recordId, entryId, link->m_strStoreID, link->m_strEntryID, static_cast<DWORD>(crc),
                    static_cast<DWORD>(dataValue), 0, time);
    // Each side is compared with the CRC of the last sync. With 500 stored, 500 in Outlook and 620
    // on the handheld, Outlook becomes unchanged and the handheld modified, so one side has the
    // change. If both differ, both are modified.
    if (static_cast<DWORD>(crc) == storedCrc)
        outlook->SetUnchanged();
    else
        outlook->SetModified();
    DWORD own = 0;
    handheld->ComputeCRC(&own);
    if (own == storedCrc)
        handheld->SetUnchanged();
    else
        handheld->SetModified();
}
