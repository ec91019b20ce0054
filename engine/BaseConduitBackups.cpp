// The files kept beside a synchronisation: the records an overwrite or a deleted link
// removed from the handheld ("Deleted_<date>_<time>.aba") and the private records while the
// private filter keeps them off Outlook ("<local name>.pr2"); and the one-shot operations
// that the settings program can ask for instead of a synchronisation.
#include "abconduit/model/GContactsTable.h"
#include "engine/BaseConduit.h"
#include "framework/error/ResultCodes.h"
#include "framework/gmodel/GRecord.h"
#include "framework/message/LoadMessage.h"
#include "framework/table/GIterator.h"
#include "handheld/link/BaseLink.h"
#include "handheld/sync/SyncLock.h"
#include "platform/mfc/AfxFormatString.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/mfc/CTime.h"
#include "platform/win/files.h"
#include "platform/win/path.h"
#include "resources/ConduitStrings.h"

namespace {

// Both refusals return this code, and a failed save of the private backup is logged with it.
constexpr DWORD kRefused = 0xFFFFFFFFu;
// Returned when the private backup file cannot be written. The logged entry for that failure
// carries kRefused, so the two codes differ on purpose of tracing nothing more than the same
// event.
constexpr DWORD kBackupNotSaved = 0xFFFFDFFFu;

}  // namespace

// ---- one-shot operations

DWORD BaseConduit::RunOneShotOperation(DWORD code, const CString& creator) {
    // The result of the operation decides three things in turn: the log line, whether the request
    // is cleared, and the code handed back. A code outside 2 to 5 does no work, leaves rc at 0 and
    // so has its request cleared like a success.
    const CString name = DisplayName();
    DWORD rc = 0;
    CString line;
    switch (code) {
    case 2:
        rc = RefuseDesktopBackup();
        AfxFormatString1(line, IDS_BACKUP_TO_DESKTOP, name);
        break;
    case 3:
        rc = RefuseDesktopRestore();
        m_bRecoveryNeeded = TRUE;
        AfxFormatString1(line, IDS_RESTORE_FROM_DESKTOP, name);
        break;
    case 4:
        rc = BackupPrivateRecords();
        AfxFormatString1(line, IDS_BACKUP_OF_PRIVATE_RECORDS, name);
        break;
    case 5:
        // FALSE keeps the restored records on the handheld side: none of them is added to Outlook
        // here.
        rc = RestorePrivateRecords(FALSE);
        AfxFormatString1(line, IDS_RESTORE_OF_PRIVATE_RECORDS, name);
        break;
    default:
        break;
    }
    // Asked for whatever rc is, so a failed backup or restore is also followed by a slow
    // synchronisation. Code 3 is left out and raises m_bRecoveryNeeded instead.
    if (code == 2 || code == 4 || code == 5) m_settings.SetForceSlowSync(creator, 1);
    LogEntry(line, rc == 0 ? 20 : 21, FALSE, FALSE, TRUE, TRUE);
    // A refused operation, or one that cannot run for want of a readable file, would fail
    // at every HotSync: it is cleared with a warning. A failure that a later HotSync can
    // mend (a lost connection, a full handheld) leaves it requested.
    if (rc == 0 || IsPermanentOneShotFailure(code)) {
        if (rc != 0) m_errors.Add(rc, LoadMessage(IDS_ONE_SHOT_CLEARED), line, kdStatusWarning, kdModuleBaseConduit, __LINE__);
        SetOneShotSync(creator, CString(m_syncProps.m_UserName), 0);
    }
    // The failure is still returned after the request was cleared, so a zero result means success
    // and not merely that nothing is pending.
    return rc;
}

// Must be asked after the operation ran, because for code 5 it reads the flag that
// RestorePrivateRecords sets. Code 4 is not permanent: a backup that failed on a read or a save is
// tried again.
BOOL BaseConduit::IsPermanentOneShotFailure(DWORD code) {
    if (code == 2 || code == 3) return TRUE;
    if (code == 5) {
        // A backup file that is missing or cannot be read stays so at every HotSync; it is
        // kept as it is.
        CString path;
        GetPrivateBackupPath(path);
        return m_bPrivateBackupUnreadable || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES;
    }
    return FALSE;
}

DWORD BaseConduit::RefuseDesktopBackup() {
    m_errors.Add(kRefused, LoadMessage(IDS_VERSION_QUILLON_DOES_NOT_SUPPORT_4596), CString(), kdStatusError,
                 kdModuleBaseConduit, __LINE__);
    return kRefused;
}

DWORD BaseConduit::RefuseDesktopRestore() {
    m_errors.Add(kRefused, LoadMessage(IDS_VERSION_QUILLON_DOES_NOT_SUPPORT), CString(), kdStatusError,
                 kdModuleBaseConduit, __LINE__);
    return kRefused;
}

// ---- the private-records backup

void BaseConduit::GetPrivateBackupPath(CString& out) {
    // The extension is replaced only when the last dot lies after the last slash. "a.b/book.dat"
    // has its slash at 3 and dot at 8 and gives "a.b/book.pr2"; "a.b/book" has its dot at 1,
    // inside the folder name, and gives "a.b/book.pr2" too.
    CString path = PathJoin(CString(m_syncProps.m_PathName), CString(m_syncProps.m_LocalName));
    const int slash = path.ReverseFind('/');
    const int dot = path.ReverseFind('.');
    if (dot > slash) path = path.Left(dot);
    out = path + ".pr2";
}

// Reads the handheld database by position, converts the private records into m_pHHModified and
// saves that table. The table is not emptied here, so records it already holds would go into the
// file as well.
DWORD BaseConduit::BackupPrivateRecords() {
    DWORD failure = 0;
    CArray<GRecord*, GRecord*> converted;
    for (WORD index = 0;; ++index) {
        CRawRecordInfo raw = RawOverRecordBuffer();
        raw.m_RecordIndex = index;
        const LONG rc = SyncReadRecordByIndex(raw);
        if (rc == 0) NoteRecordBufferFill(raw);
        // Running past the last record is the normal end of the loop. An empty database ends it at
        // index 0 and an empty table is saved.
        if (rc == SYNCERR_NOT_FOUND) break;
        if (rc != 0) {
            m_errors.Add(static_cast<DWORD>(rc), IDS_COULD_NOT_READ_NEXT_HANDHELD, IDS_PLEASE_CHECK_CONNECTIONS_TRY_AGAIN,
                         kdStatusError, kdModuleBaseConduit, __LINE__);
            // A read error ends the backup before the save, so an earlier backup file is not
            // touched.
            return static_cast<DWORD>(rc);
        }
        if (!(raw.m_Attributes & eRecPrivate)) continue;
        GRecord* record = CreateRecord(m_pHHModified);
        if (!record) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            return kdResultWorkingObject;
        }
        m_pHHRecord = record;
        // Listed before the conversion, so that a record whose conversion fails is also deleted by
        // the clean-up below.
        converted.Add(record);
        const LONG conv = m_pLink->RawToRecord(raw, *record);
        // A date moved to 1970 is logged but the record counts as converted.
        if (conv == static_cast<LONG>(kdResultDateTo1970)) {
            LogDateAdjusted(record, kdResultDateTo1970);
        } else if (conv != 0) {
            m_errors.Add(static_cast<DWORD>(conv), IDS_ERROR_OCCURRED_WHILE_CONVERTING_HANDHELD, CString(), kdStatusError,
                         kdModuleBaseConduit, __LINE__);
            // The loop goes on so that further bad records are reported too. If records 3 and 7
            // fail, both are logged and the code of record 7 is returned.
            failure = static_cast<DWORD>(conv);
        }
        // Once a record failed, no converted record is kept.
        if (failure != 0) {
            for (int i = 0; i < converted.GetSize(); ++i) m_pHHModified->DeleteRecord(converted[i]);
            converted.RemoveAll();
        }
    }
    if (failure != 0) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return failure;
    }
    CString path;
    GetPrivateBackupPath(path);
    if (SaveUserOnlyTable(m_pHHModified, path).GetStatus() != 0) {
        m_errors.Add(kRefused, LoadMessage(IDS_FAILED_SAVE_PRIVATE_RECORDS), CString(), kdStatusError,
                     kdModuleBaseConduit, __LINE__);
        return kBackupNotSaved;
    }
    return 0;
}

// Replaces the contents of m_pHHModified with the backup file and writes its records to the
// handheld one by one. The first failure stops the loop; records written before it stay on the
// handheld.
DWORD BaseConduit::RestorePrivateRecords(BOOL addToOutlook) {
    CString path;
    GetPrivateBackupPath(path);
    CkdError err = m_pHHModified->DeleteAllRecords();
    if (err.GetStatus() == 0) {
        err = m_pHHModified->LoadFromFile(path);
        // Tells IsPermanentOneShotFailure that the file itself was the obstacle, as opposed to a
        // failed write to the handheld, which is worth another try.
        m_bPrivateBackupUnreadable = err.GetStatus() != 0;
    }
    if (err.GetStatus() != 0) {
        // Nothing of a backup that cannot be read whole is written to the handheld.
        m_pHHModified->DeleteAllRecords();
        m_errors += err;
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    GIterator* it = CreateIterator(m_pHHModified);
    if (!it) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        return kdResultWorkingObject;
    }
    DWORD result = 0;
    GRecord* record = nullptr;
    for (err = it->GetFirst(&record); err.GetStatus() == 0; err = it->GetNext(&record)) {
        m_pHHRecord = record;
        if (record->IsDeleted() || record->IsArchived()) continue;
        CRawRecordInfo raw = RawOverRecordBuffer();
        // Id 0 asks the handheld for a new record; the id it assigns comes back in raw and is
        // stored in the record after the write.
        raw.m_RecordId = 0;
        if (m_pLink->RecordToRaw(*record, raw) != 0) {
            m_errors.AddContext(kdModuleBaseConduit, __LINE__);
            result = kdResultRecordToHandheld;
            break;
        }
        NoteRecordBufferFill(raw);
        LONG rc;
        {
            // The lock covers the write alone and is released before a failure is reported.
            kdSyncLock lock;
            rc = SyncWriteRec(raw);
        }
        if (rc != 0) {
            CString text;
            GetRecordText(text, record);
            m_errors.Add(static_cast<DWORD>(rc), LoadMessage(IDS_ERROR_WRITING_FOLLOWING_RECORD_HANDHELD), text,
                         kdStatusError, kdModuleBaseConduit, __LINE__);
            result = static_cast<DWORD>(rc);
            break;
        }
        record->SetRecID(static_cast<LONG>(raw.m_RecordId));
        if (addToOutlook) {
            DWORD crc = 0;
            record->ComputeCRC(&crc);
            record->SetCRC(static_cast<LONG>(crc));
            AddRecordToOutlook(record);
        }
    }
    // Reaching the end gives kdStatusNotFound; another status means the walk broke off. The test
    // of result comes first because after a break err still holds success, and a write error would
    // otherwise be replaced by kdResultWorkingObject.
    if (result == 0 && err.GetStatus() != kdStatusNotFound) {
        m_errors += err;
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        result = kdResultWorkingObject;
    }
    m_pHHModified->DeleteIterator(it);
    return result;
}

BOOL BaseConduit::IsPrivateBackupDue() {
    DWORD& type = m_syncProps.m_SyncType;
    // The reference matters: a backup that is due changes the type of the running synchronisation.
    // A period of 0 switches the backup off, and overwriting types are left as they are.
    if (!m_bFilterPrivate || m_nFilterPeriod == 0 || (type != eSyncFast && type != eSyncSlow)) return FALSE;
    COleDateTime last;
    m_settings.GetLastBackupDate(last);
    const COleDateTime now = COleDateTime::GetCurrentTime();
    // Midnight is used so that the hour of the run does not count. With a last backup stored as
    // midnight on the 1st and a period of 7, the backup is due from the start of the 8th.
    const COleDateTime today(now.GetYear(), now.GetMonth(), now.GetDay(), 0, 0, 0);
    const COleDateTimeSpan span = today - last;
    if (static_cast<LONG>(span.GetTotalDays()) < m_nFilterPeriod) return FALSE;
    type = eSyncSlow;
    return TRUE;
}

// ---- the deleted-records backup

void BaseConduit::SaveDeletedBackup() {
    if (!m_pDeleted || m_pDeleted->RecordCount() == 0) return;
    const CString name = CTime::GetCurrentTime().Format("Deleted_%Y%m%d_%H%M%S.") + "aba";
    // The name is appended without a separator, so m_PathName must already end in one.
    const CString path = CString(m_syncProps.m_PathName) + name;
    // A failed backup does not fail the run: it is reported as a warning.
    const CkdError err = SaveUserOnlyTable(m_pDeleted, path);
    if (err.GetStatus() != 0)
        m_errors.Add(0, LoadMessage(IDS_DELETED_BACKUP_NOT_SAVED), path + "\n" + err.GetText(FALSE), kdStatusWarning,
                     kdModuleBaseConduit, __LINE__);
}

// Makes a copy in the deleted-records table, which SaveDeletedBackup writes out later. It must run
// while the source record still exists. Failure to create the copy throws the error list, so
// callers must be ready to catch it.
void BaseConduit::CopyToDeletedTable(GRecord* record) {
    m_pDeletedRecord = CreateRecord(m_pDeleted);
    if (!m_pDeletedRecord) {
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        throw m_errors;
    }
    m_pDeletedRecord->CopyFrom(*record);
}

// Saves a backup table that only the user can read.
CkdError BaseConduit::SaveUserOnlyTable(GTable* table, const CString& path) {
    return static_cast<kdTable*>(table)->SaveToFile(path, TRUE);
}
