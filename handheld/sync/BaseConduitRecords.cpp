// The conduit's traffic with the handheld's records and categories through the Sync
// Manager: reading the changed or all records, the categories of the AppInfo block and
// their rename on Outlook items, writing and deleting records, and one record's status.
// Every Sync Manager call is made under the Sync Manager lock, for that call only.
#include <algorithm>
#include <cstring>

#include "abconduit/model/GContactsTable.h"
#include "engine/BaseConduit.h"
#include "framework/category/CkdCategoryMgr.h"
#include "framework/error/CaughtException.h"
#include "framework/gmodel/GRecord.h"
#include "framework/message/LoadMessage.h"
#include "framework/table/GIterator.h"
#include "handheld/link/BaseLink.h"
#include "handheld/sync/SyncLock.h"
#include "platform/com/comerror.h"
#include "platform/mfc/CException.h"
#include "platform/outlookom/OlWrappers.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

namespace {

constexpr WORD kAppInfoSize = 65535;
constexpr int kCategoryNameLength = 16;
constexpr LONG kPrivateSensitivity = 2;
constexpr LONG kTextProperty = 1;

// Converts the record into raw and writes it to the handheld; a failure of either step is
// logged with the record's text (a failed conversion returns kdResultRecordToHandheld).
LONG ConvertAndWrite(BaseConduit& conduit, GRecord* record, CRawRecordInfo& raw) {
    LONG rc = conduit.m_pLink->RecordToRaw(*record, raw);
    if (rc == 0) conduit.NoteRecordBufferFill(raw);
    if (rc != 0) {
        CString text;
        conduit.GetRecordText(text, record);
        conduit.m_errors.Add(static_cast<DWORD>(rc), LoadMessage(IDS_ERROR_CONVERTING_FOLLOWING_RECORD_REMOTE), text,
                             kdStatusError, kdModuleBaseConduit, __LINE__);
        return kdResultRecordToHandheld;
    }
    {
        kdSyncLock lock;
        rc = SyncWriteRec(raw);
    }
    if (rc != 0) {
        CString text;
        conduit.GetRecordText(text, record);
        conduit.m_errors.Add(static_cast<DWORD>(rc), LoadMessage(IDS_ERROR_WRITING_FOLLOWING_RECORD_HANDHELD), text,
                             kdStatusError, kdModuleBaseConduit, __LINE__);
    }
    return rc;
}

// A filter value in single quotes, a quote inside doubled.
CString Quoted(const CString& text) {
    CString out(text);
    out.Replace("'", "''");
    return "'" + out + "'";
}

}  // namespace

// ---- the record buffer

CRawRecordInfo BaseConduit::RawOverRecordBuffer() {
    CRawRecordInfo raw{};
    raw.m_FileHandle = m_hDb;
    raw.m_pBuffer = m_pRecordBuffer;
    raw.m_BufferSize = static_cast<WORD>(m_cbRecordBuffer);
    if (m_pRecordBuffer) std::memset(m_pRecordBuffer, 0, std::min(m_cbRecordBufferDirty, m_cbRecordBuffer));
    m_cbRecordBufferDirty = m_cbRecordBuffer;  // until the next call says how far it filled it
    return raw;
}

void BaseConduit::NoteRecordBufferFill(const CRawRecordInfo& raw) {
    if (raw.m_pBuffer == m_pRecordBuffer && raw.m_RecordSize <= m_cbRecordBuffer)
        m_cbRecordBufferDirty = raw.m_RecordSize;
}

// ---- reading records

LONG BaseConduit::ReadHandheldRecords(BOOL allRecords) {
    // One loop serves both kinds of read. Each record is converted into "HHModified" and then
    // compared with its relation; a full read also turns related records that were not met into
    // deleted ones. A Sync Manager error ends the read at once, while a conversion failure is kept
    // in remembered and returned after the loop.
    if (allRecords) {
        if (LONG rc = PrepareFullRead(); rc != 0) return rc;
    }

    CDWordArray rewrite;
    LONG remembered = 0;
    WORD index = 0;
    DWORD done = 0;
    for (;;) {
        // The buffer is shared and cleared again on each round, so a raw record has to be
        // converted before the next one is read.
        CRawRecordInfo raw = RawOverRecordBuffer();
        // The full read asks by this index; SyncReadNextModifiedRec keeps its own position on the
        // handheld.
        raw.m_RecordIndex = index;
        LONG rc;
        {
            kdSyncLock lock;
            rc = allRecords ? SyncReadRecordByIndex(raw) : SyncReadNextModifiedRec(raw);
        }
        if (rc == 0) NoteRecordBufferFill(raw);
        // This is the normal end of both kinds of read, so it is tested before the general error
        // case and is not logged.
        if (rc == SYNCERR_NOT_FOUND) break;
        if (rc != 0) {
            m_errors.Add(static_cast<DWORD>(rc), IDS_COULD_NOT_READ_NEXT_HANDHELD,
                         IDS_PLEASE_CHECK_CONNECTIONS_TRY_AGAIN, kdStatusError, kdModuleBaseConduit, __LINE__);
            return rc;
        }
        // The index advances before the conversion, so a record that is dropped or fails to
        // convert is not read a second time.
        ++index;

        // This has to come before the conversion, so that the new record already takes category 0
        // from the raw one.
        FileUnknownCategoryAsUnfiled(raw, rewrite);
        GRecord* record = nullptr;
        if (LONG failed = ConvertReadRecord(raw, allRecords, remembered, record); failed != 0) return failed;
        // After a first conversion failure the loop goes on converting, which logs further bad
        // records too, but nothing is compared with the relations any more.
        if (!record || remembered != 0) continue;

        LONG recId = 0;
        record->GetRecID(&recId);
        const DWORD id = static_cast<DWORD>(recId);
        CByteArray blob;
        record->GetPalmBlob(&blob);
        if (allRecords) {
            if (LONG failed = CompareFullReadRecord(record, id, blob); failed != 0) return failed;
            // The count is kept to 16 bits to match the progress range, so 65537 would show as 1.
            CompanionSetProgress(static_cast<int>(++done & 0xFFFF));
        } else {
            // This may delete the record from "HHModified", so record must not be used after the
            // call.
            CompareChangedRecord(record, id, blob);
        }
    }
    // Returning here matters for a full read: a record that failed to convert was not marked seen,
    // and the next step would turn its relation into a deletion.
    if (remembered != 0) return remembered;

    if (allRecords) {
        if (LONG rc = AddVanishedRecordsAsDeleted(); rc != 0) return rc;
    }
    // The writes come after the loop because they use the same record buffer as the reads.
    return RewriteRefiledRecords(rewrite);
}

// The "Privates" table when a private backup is due, and the progress range.
LONG BaseConduit::PrepareFullRead() {
    // An existing table is kept, so calling this again does not replace the private records
    // gathered so far.
    if (m_bPrivateBackupDue && !m_pPrivates) {
        m_pPrivates = CreateTable("Privates");
        if (!m_pPrivates) {
            m_errors.Add(kdResultPrivateTable, LoadMessage(IDS_HANDHELD_TABLE_ALLOCATION_FAILED), CString(),
                         kdStatusError, kdModuleBaseConduit, __LINE__);
            return kdResultPrivateTable;
        }
    }
    WORD count = 0;
    {
        kdSyncLock lock;
        // The count serves the progress display alone, so the result code does not stop the read.
        SyncGetDBRecordCount(m_hDb, count);
    }
    CompanionSetProgressRange(count & 0xFFFF);
    return 0;
}

// A record filed under a category the handheld no longer has goes to Unfiled, and is
// written back so that the handheld keeps it there too. (A deleted record has nothing to
// file; a list that was never built knows no category at all.)
void BaseConduit::FileUnknownCategoryAsUnfiled(CRawRecordInfo& raw, CDWordArray& rewrite) {
    HHCategoryEntry* entry = nullptr;
    if (!(raw.m_Attributes & eRecDeleted) && m_hhCategories.GetCount() > 0 &&
        !m_hhCategories.FindByIndex(raw.m_Category, &entry)) {
        // Index 0 is Unfiled. The change is made in the raw record; the id is noted so that
        // RewriteRefiledRecords can write the converted record later.
        raw.m_Category = 0;
        rewrite.Add(raw.m_RecordId);
    }
}

// The raw record as a new record of "HHModified". A record dropped or not converted is
// taken out again (record stays null); the first conversion failure is remembered.
LONG BaseConduit::ConvertReadRecord(CRawRecordInfo& raw, BOOL allRecords, LONG& remembered, GRecord*& record) {
    record = nullptr;
    // The record is created in the table first and filled there, so each way out that does not
    // keep it has to delete it from the table. The return value is nonzero only when no record
    // could be created; a failed conversion returns 0 and shows in remembered.
    GRecord* made = CreateRecord(m_pHHModified);
    if (!made) return kdResultWorkingObject;
    LONG converted = m_pLink->RawToRecord(raw, *made);
    // An adjusted date is not a failure: the record is kept with the new date and logged. In a
    // read of changed records it is marked as well.
    if (converted == static_cast<LONG>(kdResultDateTo1970)) {
        LogDateAdjusted(made, static_cast<DWORD>(converted));
        if (!allRecords) made->SetMarked(true);
    } else if (converted == static_cast<LONG>(kdResultRecordDropped)) {
        m_pHHModified->DeleteRecord(made);
        return 0;
    } else if (converted != 0) {
        m_errors.Add(static_cast<DWORD>(converted), LoadMessage(IDS_ERROR_OCCURRED_WHILE_CONVERTING_HANDHELD),
                     CString(), kdStatusError, kdModuleBaseConduit, __LINE__);
        m_pHHModified->DeleteRecord(made);
        // Later failures are logged but do not replace the first code, which is the one the read
        // returns.
        if (remembered == 0) remembered = converted;
        return 0;
    }
    record = made;
    return 0;
}

// A record of a full read against its relation: new, modified or unchanged, and seen; a
// private record is copied to "Privates" when their backup is due.
LONG BaseConduit::CompareFullReadRecord(GRecord* record, DWORD id, const CByteArray& blob) {
    // The copy is taken before the CRC and the new status are set, so "Privates" receives the
    // record as the conversion left it.
    if (m_bPrivateBackupDue && m_pPrivates) {
        LONG isPrivate = 0;
        if (record->GetPrivate(&isPrivate).GetStatus() != 0) return kdResultWorkingObject;
        if (isPrivate) {
            GRecord* copy = CreateRecord(m_pPrivates);
            if (!copy || copy->CopyFrom(*record).GetStatus() != 0) return kdResultWorkingObject;
        }
    }
    DWORD crc = 0;
    record->ComputeCRC(&crc);
    record->SetCRC(static_cast<LONG>(crc));
    // In a full read the CRC decides between modified and unchanged, not the status the conversion
    // gave. With a relation CRC of 0x1234, a record CRC of 0x1234 means unchanged and 0x1235 means
    // modified. Deleted and archived records keep their status.
    if (m_relations.FindByRecordId(id)) {
        const DWORD related = m_relations.GetCrc(id);
        if (!record->IsDeleted() && !record->IsArchived()) {
            if (crc != related) {
                record->SetModified();
            } else {
                record->SetUnchanged();
                // The CRC does not tell whether the blob differs, so the relation takes the
                // current one even for an unchanged record.
                m_relations.SetPalmBlob(id, blob);
            }
        }
        // Deleted and archived records are marked too; otherwise AddVanishedRecordsAsDeleted would
        // add a second, deleted record for the same id.
        m_relations.MarkSeen(id, FALSE);
        // If the compared fields still match the relation, there is no change to carry over and
        // plain archiving is enough.
        if (record->IsModifiedArchived() && crc == related) record->SetArchived();
        // The entry id ties the record to its Outlook item for the steps that follow.
        record->SetEntryID(m_relations.GetEntryId(id));
    } else if (!record->IsDeleted() && !record->IsArchived()) {
        record->SetNew();
    }
    return 0;
}

// A changed record against its relation: one whose compared fields did not change leaves
// "HHModified" again.
void BaseConduit::CompareChangedRecord(GRecord* record, DWORD id, const CByteArray& blob) {
    DWORD crc = 0;
    // A deleted record has no fields worth comparing, so its CRC stays 0.
    if (!record->IsDeleted()) record->ComputeCRC(&crc);
    record->SetCRC(static_cast<LONG>(crc));
    const bool related = m_relations.FindByRecordId(id) != FALSE;
    const DWORD relatedCrc = related ? m_relations.GetCrc(id) : 0;
    if (related && record->IsModifiedArchived() && crc == relatedCrc) record->SetArchived();
    // A record without a relation stays in the table with the status the conversion gave it.
    if (related) {
        record->SetEntryID(m_relations.GetEntryId(id));
        if (record->IsModified() && crc == relatedCrc) {
            // Nothing the conduit compares has changed; the blob may have.
            m_relations.SetPalmBlob(id, blob);
            m_pHHModified->DeleteRecord(record);
        }
    }
}

// A related record the handheld no longer holds comes back as a deleted record.
LONG BaseConduit::AddVanishedRecordsAsDeleted() {
    // The seen marks set by CompareFullReadRecord must be complete here, since an id without a
    // mark is taken as gone from the handheld. An id of -1, which is 0xFFFFFFFF as a DWORD, ends
    // the walk.
    for (DWORD id = m_relations.GetFirstUnseen(); id != static_cast<DWORD>(-1); id = m_relations.GetNextUnseen()) {
        GRecord* gone = CreateRecord(m_pHHModified);
        if (!gone) return kdResultWorkingObject;
        gone->SetRecID(static_cast<LONG>(id));
        gone->SetDeleted();
    }
    // The marks are cleared so that the next full read starts with every relation unseen.
    m_relations.MarkAllUnseen();
    return 0;
}

// The records moved to Unfiled, written back to the handheld in reading order.
LONG BaseConduit::RewriteRefiledRecords(const CDWordArray& rewrite) {
    if (rewrite.GetSize() == 0) return 0;
    GIterator* iterator = CreateIterator(m_pHHModified);
    if (!iterator) return kdResultWorkingObject;
    LONG result = 0;
    iterator->SortByRecID();
    // The first failed write ends the loop through result rather than by a return, so the iterator
    // is still deleted below.
    for (int i = 0; i < rewrite.GetSize() && result == 0; ++i) {
        CkdBaseRecord* found = nullptr;
        iterator->FindByRecID(static_cast<LONG>(rewrite[i]), &found);
        auto* record = dynamic_cast<GRecord*>(found);
        // An id with no record in the table, such as one the conversion dropped, is passed over.
        if (!record) continue;
        LONG rc = WriteHandheldRecord(record);
        if (rc != 0) {
            m_errors.Add(static_cast<DWORD>(rc), LoadMessage(IDS_FAILED_WRITE_RECORD_BACK_HANDHELD), CString(),
                         kdStatusError, kdModuleBaseConduit, __LINE__);
            result = rc;
        }
    }
    m_pHHModified->DeleteIterator(iterator);
    return result;
}

// ---- categories

LONG BaseConduit::ReadHandheldCategories() {
    // The block of an earlier read is freed first, and the memset then clears the old pointer, so
    // a failed allocation leaves null instead of a freed address. The block stays in m_appInfo,
    // where WriteHandheldCategories later changes it and writes it back.
    delete[] m_appInfo.m_pBytes;
    std::memset(&m_appInfo, 0, sizeof m_appInfo);
    // Copying at most SYNC_DB_NAMELEN - 1 characters leaves a zero from the memset as the end of
    // the name.
    if (m_syncProps.m_RemoteName[0]) std::strncpy(m_appInfo.m_Name, m_syncProps.m_RemoteName[0], SYNC_DB_NAMELEN - 1);
    m_appInfo.m_BaseSize = kAppInfoSize;
    m_appInfo.m_BytesRead = kAppInfoSize;
    // The nothrow form returns null when memory is short, so the failure can be reported as a
    // result code. 65535 bytes is the largest size a WORD can state.
    m_appInfo.m_pBytes = new (std::nothrow) BYTE[kAppInfoSize]();
    if (!m_appInfo.m_pBytes) {
        m_errors.Add(kdResultAppInfoBuffer, LoadMessage(IDS_MEMORY_ALLOCATION_FAILED), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return kdResultAppInfoBuffer;
    }
    LONG rc;
    {
        kdSyncLock lock;
        rc = SyncReadDBAppInfoBlock(m_hDb, m_appInfo);
    }
    if (rc != 0) {
        m_errors.Add(static_cast<DWORD>(rc), LoadMessage(IDS_FAILED_READ_APPINFO_BLOCK), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return rc;
    }
    rc = m_pLink->ReadCategories(m_appInfo, *m_pCategories);
    if (rc != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return rc;
    }

    // Names Outlook cannot keep as they are: commas become periods, a trailing blank a period.
    CkdCategory* category = nullptr;
    for (int found = m_pCategories->GetFirst(category); found == CkdCategoryMgr::kOk;
         found = m_pCategories->GetNext(category)) {
        CString name = category->m_szName;
        // The comma step comes first, so the blank test below sees its result: "A, " becomes "A. "
        // and then "A..".
        if (name.Find(',') >= 0) {
            LogCategoryNameFixed(name, TRUE);
            name.Replace(',', '.');
            name = name.Left(kCategoryNameLength);
            category->m_szName = name;
        }
        // Just the last character is changed: "Home" followed by two blanks keeps the first blank
        // and ends in a period.
        if (!name.IsEmpty() && name[name.GetLength() - 1] == ' ') {
            LogCategoryNameFixed(name, FALSE);
            name.SetAt(name.GetLength() - 1, '.');
            name = name.Left(kCategoryNameLength);
            category->m_szName = name;
        }
        CString shortName;
        // MakeShortName returns zero on success. On failure the category keeps the short name it
        // had, and the log names both.
        if (!CkdCategoryMgr::MakeShortName(shortName, name)) {
            category->m_szShortName = shortName;
        } else {
            LogEntry(LoadMessage(IDS_CATEGORY_NAME_HANDHELD_NO_SHORT_NAME, name, category->m_szShortName), hsaWarning,
                     FALSE, TRUE, TRUE, TRUE);
        }
    }

    CkdCategory* unfiled = nullptr;
    // Index 0 is Unfiled. The root link takes over whatever name the handheld gives it, and its id
    // is forced to 0 because other code recognises Unfiled by that id.
    if (m_pCategories->FindByIndex(0, unfiled) == CkdCategoryMgr::kOk) {
        CategoryLink* root = nullptr;
        m_settings.m_categoryLinks.EnsureUnfiledLink(&root);
        root->m_strName = unfiled->m_szName;
        if (unfiled->m_nId != 0) unfiled->m_nId = 0;
    }
    return 0;
}

// Needs the block that ReadHandheldCategories left in m_appInfo. Categories and custom labels are
// both put into that block before it is written, so one Sync Manager call carries them together.
// Outlook items are renamed last, once the handheld has accepted the block.
LONG BaseConduit::WriteHandheldCategories() {
    LONG rc = m_pLink->WriteCategories(m_appInfo, *m_pCategories);
    if (rc != 0) {
        m_errors.Add(static_cast<DWORD>(rc), LoadMessage(IDS_FAILED_WRITING_APPINFO_BLOCK), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return rc;
    }
    m_pLink->ExchangeCustomLabels(m_appInfo, m_pOLModified, static_cast<LONG>(m_syncProps.m_SyncType),
                                  static_cast<LONG>(m_syncProps.m_FirstDevice));
    {
        kdSyncLock lock;
        rc = SyncWriteDBAppInfoBlock(m_hDb, m_appInfo);
    }
    if (rc != 0) {
        m_errors.Add(static_cast<DWORD>(rc), LoadMessage(IDS_FAILED_WRITING_APPINFO_BLOCK), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return rc;
    }
    // In scheme 2 the category of an item follows from its subfolder, so there is no category text
    // on the items to rename.
    if (m_nCategoryScheme != 2) {
        HHCategoryEntry* entry = nullptr;
        for (BOOL ok = m_hhCategories.GetFirst(&entry); ok; ok = m_hhCategories.GetNext(&entry)) {
            // Unfiled, with id 0, is left out even if its name changed.
            if (entry->m_nCategoryId == 0 || entry->m_nState != kdCatRenamed) continue;
            // The category's link, else (outside the subfolder scheme) the root link.
            CategoryLink* link = nullptr;
            if (!m_settings.m_categoryLinks.FindByIndex(entry->m_nCategoryIndex, &link) || !link)
                m_settings.m_categoryLinks.EnsureUnfiledLink(&link);
            // Items are renamed only for a root link; a category whose link is of another kind is
            // skipped.
            if (link && link->m_nKind == kdLinkRoot) {
                const CString previous(entry->m_strPrevName), name(entry->m_strName);
                // The result is not passed on: a failure on the Outlook side does not undo or fail
                // the category write.
                RenameCategoryOnItems(previous, name);
            }
        }
    }
    return 0;
}

// Outlook's Find narrows the items down by the old name, and each hit is then checked again before
// it is changed. Scheme 1 works on Outlook's own Categories field, the other case on the conduit's
// user property.
LONG BaseConduit::RenameCategoryOnItems(const CString& oldName, const CString& newName) {
    try {
        CString filter;
        const CString property = LoadMessage(IDS_PALMPILOT_CATEGORY);
        if (m_nCategoryScheme == 1)
            filter = "[Categories]=" + Quoted(oldName);
        else
            filter = "[" + property + "]=" + Quoted(oldName);
        // FALSE makes these wrappers borrow the interfaces, so the conduit's own references are
        // not released when they go out of scope.
        MAPIFolder folder(m_olFolder.m_lpDispatch, FALSE);
        _Items items(m_olItems.m_lpDispatch, FALSE);
        const CString defaultClass = folder.GetDefaultMessageClass();
        for (LPDISPATCH found = items.Find(filter); found; found = items.FindNext()) {
            // The wrapper owns the found item and releases it at the end of the round, also when
            // continue skips it.
            _ContactItem item(found);
            // Comparing just the beginning lets derived forms through: with a default class of
            // IPM.Contact, IPM.Contact.Custom is accepted and IPM.DistList is not.
            if (item.GetMessageClass().Left(defaultClass.GetLength()).CompareNoCase(defaultClass) != 0) continue;
            if (m_bFilterPrivate && item.GetSensitivity() == kPrivateSensitivity) continue;
            if (m_nCategoryScheme == 1) {
                // Only an item filed under exactly that category: one of several keeps them.
                if (item.GetCategories().CompareNoCase(oldName) != 0) continue;
                item.SetCategories(newName);
            } else {
                UserProperties fields(item.GetUserProperties());
                VARIANT custom;
                custom.vt = VT_BOOL;
                custom.boolVal = VARIANT_TRUE;
                // The TRUE argument limits the search to custom fields, so a built-in field of the
                // same name is not picked up.
                LPDISPATCH existing = fields.Find(property, custom);
                UserProperty field;
                if (existing) {
                    field.AttachDispatch(existing);
                    VARIANT value = field.GetValue();
                    const bool same = value.vt == VT_BSTR && CString(value.bstrVal).CompareNoCase(oldName) == 0;
                    // The value is cleared before the continue, so its string is freed on both
                    // paths.
                    VariantClear(&value);
                    if (!same) continue;
                } else {
                    // VT_ERROR with DISP_E_PARAMNOTFOUND is how Automation marks an optional
                    // argument as left out.
                    VARIANT none;
                    none.vt = VT_ERROR;
                    none.scode = DISP_E_PARAMNOTFOUND;
                    field.AttachDispatch(fields.Add(property, kTextProperty, none, none));
                }
                VARIANT value;
                value.vt = VT_BSTR;
                // The string belongs to value from here on and is freed by the VariantClear after
                // SetValue.
                value.bstrVal = newName.AllocSysString();
                field.SetValue(value);
                VariantClear(&value);
            }
            // Outlook keeps the change only once the item is saved.
            item.Save();
        }
        return 0;
    } catch (...) {
        // Items saved before the exception keep the new name; the rest keep the old one.
        return kdAddCaughtException(m_errors, kdResultOutlookOperation, IDS_UNEXPECTED_EXCEPTION_OCCURRED,
                                    kdModuleBaseConduit, __LINE__);
    }
}

// ---- writing and deleting records

LONG BaseConduit::WriteNewHandheldRecord(GRecord* record) {
    // Writes the record, learns its id from the handheld and then adds the relation between record
    // and item. When the write fails, no relation is added.
    CString entryId;
    record->GetEntryID(&entryId);
    DWORD requested = 0;
    if (m_bRecoveryNeeded || m_syncProps.m_SyncType == eSyncPCOverwritesHH) {
        // The record id the item had, unless a record of the handheld holds it now.
        requested = m_storedRelations.GetRecordId(entryId);
        if (requested != 0) {
            GIterator* iterator = CreateIterator(m_pHHModified);
            if (!iterator) return kdResultWorkingObject;
            CkdBaseRecord* holder = nullptr;
            iterator->FindByRecID(static_cast<LONG>(requested), &holder);
            m_pHHModified->DeleteIterator(iterator);
            // Writing under an id that is in use would overwrite the other record. With 0 the
            // handheld assigns a fresh id.
            if (holder) requested = 0;
        }
    }
    record->SetRecID(static_cast<LONG>(requested));

    CRawRecordInfo raw = RawOverRecordBuffer();
    raw.m_RecordId = requested;
    if (LONG rc = ConvertAndWrite(*this, record, raw); rc != 0) return rc;
    // The id comes from raw because the write fills it in when the handheld chose it.
    const DWORD id = raw.m_RecordId;
    record->SetRecID(static_cast<LONG>(id));
    const BYTE categoryId = m_pCurrentLink ? m_pCurrentLink->m_nCategoryId : 0;
    if (m_pCurrentLink && m_pCurrentLink->m_nAction == kdActionNoFolder && m_nCategoryScheme == 2) {
        // The category has no Outlook folder: the record stays on the handheld alone.
        record->SetUnchanged();
        DWORD deleted = DeleteOutlookItem(entryId, m_szStoreID);
        if (deleted != 0) return static_cast<LONG>(deleted);
        // The relation has no item ids and a CRC of 0; it keeps the record id and its category
        // known although no Outlook item belongs to it.
        m_relations.Add(id, CString(), CString(), CString(), 0, 0, kdRelDetached, -1);
        m_relations.SetCategoryId(id, categoryId);
        ++m_nDetachedRelations;
        return 0;
    }
    LONG crc = 0, dataValue = 0;
    // The stored CRC is used here, not a newly computed one as in WriteHandheldRecord, so the
    // caller must have set it for the current fields.
    record->GetCRC(&crc);
    record->GetDataValue(&dataValue);
    m_relations.Add(id, entryId, m_szStoreID, m_szFolderEntryID, static_cast<DWORD>(crc),
                    static_cast<DWORD>(dataValue), 0, -1);
    CByteArray blob;
    record->GetPalmBlob(&blob);
    m_relations.SetPalmBlob(id, blob);
    m_relations.SetCategoryId(id, categoryId);
    if (record->IsPrivate()) m_relations.SetPrivate(id, TRUE);
    return 0;
}

// Rewrites a record that already has its id and brings its relation in line with what was written.
// The relation is touched after a successful write only, so a failed one leaves the old CRC and
// the change is still noticed later.
LONG BaseConduit::WriteHandheldRecord(GRecord* record) {
    LONG recId = 0;
    record->GetRecID(&recId);
    CRawRecordInfo raw = RawOverRecordBuffer();
    raw.m_RecordId = static_cast<DWORD>(recId);
    if (LONG rc = ConvertAndWrite(*this, record, raw); rc != 0) return rc;
    const DWORD id = static_cast<DWORD>(recId);
    // The CRC of what the handheld now holds: the record may have changed since it was read
    // (a remap, a new category, a merge), and its CRC field with it.
    DWORD crc = 0;
    record->ComputeCRC(&crc);
    record->SetCRC(static_cast<LONG>(crc));
    m_relations.SetCrc(id, crc);
    // Without a current link the relation keeps the category id it had.
    if (m_pCurrentLink) m_relations.SetCategoryId(id, m_pCurrentLink->m_nCategoryId);
    CByteArray blob;
    record->GetPalmBlob(&blob);
    m_relations.SetPalmBlob(id, blob);
    return 0;
}

LONG BaseConduit::DeleteHandheldRecord(GRecord* record) {
    LONG recId = 0;
    record->GetRecID(&recId);
    LONG rc = DeleteHandheldRecord(static_cast<DWORD>(recId));
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

// A delete needs just the database handle and the record id, so the record buffer is not used. The
// relation is removed whatever the result, and only a communication error is reported: a record
// that is already gone from the handheld counts as deleted.
LONG BaseConduit::DeleteHandheldRecord(DWORD recordId) {
    CRawRecordInfo raw{};
    raw.m_FileHandle = m_hDb;
    raw.m_RecordId = recordId;
    LONG rc;
    {
        kdSyncLock lock;
        rc = SyncDeleteRec(raw);
    }
    m_relations.Remove(recordId);
    if (rc != 0 && IsCommunicationError(rc)) {
        m_errors.Add(static_cast<DWORD>(rc), LoadMessage(IDS_COULD_NOT_DELETE_RECORD, recordId), CString(),
                     kdStatusError, kdModuleBaseConduit, __LINE__);
        return rc;
    }
    return 0;
}

// ---- one record's status

LONG BaseConduit::ReadHandheldRecordStatus(DWORD recordId, LONG* category, LONG* status) {
    // On failure the code is returned and category and status are left as the caller had them.
    CRawRecordInfo raw = RawOverRecordBuffer();
    raw.m_RecordId = recordId;
    LONG rc;
    {
        kdSyncLock lock;
        rc = SyncReadRecordById(raw);
    }
    if (rc != 0) {
        m_errors.Add(static_cast<DWORD>(rc), IDS_COULD_NOT_READ_NEXT_HANDHELD, IDS_PLEASE_CHECK_CONNECTIONS_TRY_AGAIN,
                     kdStatusError, kdModuleBaseConduit, __LINE__);
        return rc;
    }
    NoteRecordBufferFill(raw);
    *category = static_cast<LONG>(raw.m_Category);
    // The order of the tests matters when several bits are set: archived with deleted counts as
    // archived, and deleted with dirty as deleted.
    if (raw.m_Attributes & eRecArchived)
        *status = GRecord::kArchived;
    else if (raw.m_Attributes & eRecDeleted)
        *status = GRecord::kDeleted;
    else if (raw.m_Attributes & eRecDirty)
        *status = GRecord::kModified;
    else
        *status = GRecord::kUnchanged;
    return 0;
}

LONG BaseConduit::ReadHandheldRecordStatus(const CString& entryId, LONG* category, LONG* status) {
    return ReadHandheldRecordStatus(m_relations.GetRecordId(entryId), category, status);
}
