// What a run keeps for the next one: the relationships archive ("QLRels.dat", or a stream
// of the settings note in multi-PC mode) with the check for a handheld that comes to another
// PC, and the record-link archive ("QLRecs.dat" or the note). When the multi-PC setting
// changed, an accepted archive moves between file and note as it was read: the
// destination is written and checked before the source is deleted.
#include <vector>

#include "engine/BaseConduit.h"
#include "engine/SettingsNote.h"
#include "engine/dialogs/HelpMessageBox.h"
#include "framework/category/CkdCategoryMgr.h"
#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/message/LoadMessage.h"
#include "outlook/mapi/MapiUtils.h"
#include "platform/mfc/CFile.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/mfc/CWinApp.h"
#include "platform/palm/CondMgr.h"
#include "platform/win/files.h"
#include "platform/win/message.h"
#include "platform/win/path.h"
#include "platform/win/winuser.h"
#include "resources/ConduitStrings.h"
#include "state/CategoryLinks.h"

namespace {

// The number written at the head of a relationships archive and the highest one
// LoadRelationshipArchive reads. A higher number in an archive makes the user new instead of being
// parsed, so it has to rise together with a change of the layout.
constexpr DWORD kRelationshipsVersion = 351;
constexpr DWORD kOldRelationshipsVersion = 350;
constexpr DWORD kFirstUpgradeVersion = 200;
constexpr const char* kRelationshipsFile = "QLRels.dat";
constexpr const char* kMultiPcTopic = "multiple.html";

// Steps named in "Exception thrown at line (%ld)".
constexpr LONG kStepOpenForReading = 1;
constexpr LONG kStepReading = 2;
constexpr LONG kStepOpenForWriting = 3;
constexpr LONG kStepReplacing = 4;
constexpr LONG kStepDeleting = 5;
constexpr LONG kStepWriting = 6;

// Gives an empty string when the system has no text for the code. FORMAT_MESSAGE_IGNORE_INSERTS is
// needed because no arguments are passed: without it a message that holds %1 would ask for one.
CString SystemErrorText(DWORD error) {
    char text[512] = {};
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                       sizeof text, nullptr) == 0)
        return CString();
    return CString(text);
}

// Strips trailing separators of either kind, so that a path such as "C:\Data\\" is handed to
// CreateDirectoryA as "C:\Data". The length test keeps a path that is nothing but a separator from
// becoming empty.
CString HotSyncFolder(const char* path) {
    CString folder(path);
    while (folder.GetLength() > 1 && (folder.Right(1) == "/" || folder.Right(1) == "\\"))
        folder = folder.Left(folder.GetLength() - 1);
    return folder;
}

}  // namespace

// ---- state files

CString BaseConduit::StateFilePath(LPCSTR name) const { return PathJoin(CString(m_syncProps.m_PathName), name); }

// The line comes from the caller's __LINE__, so the entry points at the place that failed and not
// at this helper. The step is a kStep number and goes into the message text.
void BaseConduit::AddStateFileError(DWORD code, LONG step, const CString& detail, LONG line) {
    m_errors.Add(code, LoadMessage(IDS_EXCEPTION_THROWN_LINE, step), detail, kdStatusError, kdModuleBaseConduit, line);
}

// An exception thrown while a state file was opened or read: 0x1034 with the step for an MFC
// exception, with "An unexpected exception occurred." for any other.
DWORD BaseConduit::AddStateFileException(LONG step, LONG line) {
    // It takes no argument and works on the exception being handled, so this method may be called
    // only from inside a catch block.
    kdCaught caught = kdClassifyCaught();
    if (caught.kind == kdCaughtKind::Mfc)
        AddStateFileError(kdResultStateWrite, step, caught.text, line);
    else
        m_errors.Add(kdResultStateWrite, LoadMessage(IDS_UNEXPECTED_EXCEPTION_OCCURRED), caught.text, kdStatusError,
                     kdModuleBaseConduit, line);
    return kdResultStateWrite;
}

// Returns 0 with the whole file in out, kdResultFileMissing when there is no such file, 1 when
// Open reports a failure, and kdResultStateWrite with an error entry when something was thrown.
// Callers turn only kdResultFileMissing into a normal start without an archive; the other codes
// end the load.
DWORD BaseConduit::ReadStateFile(LPCSTR name, kdBytes& out) {
    out.clear();
    const CString path = StateFilePath(name);
    CFileStatus status;
    // A name that has no status, or whose attribute carries the 0x10 bit, counts as missing, so
    // the caller goes on as if nothing had been saved yet.
    if (!CFile::GetStatus(path, status) || (status.m_attribute & 0x10)) return kdResultFileMissing;
    CFile file;
    try {
        if (!file.Open(path, CFile::modeReadWrite | CFile::shareDenyWrite | CFile::typeBinary)) return 1;
    } catch (...) {
        return AddStateFileException(kStepOpenForReading, __LINE__);
    }
    try {
        BYTE chunk[kdStateArchiveBuffer];
        // Read returns the number of bytes it really got, and 0 at the end of the file ends the
        // loop. The last chunk is usually short, so only its first n bytes are appended.
        for (UINT n; (n = file.Read(chunk, sizeof chunk)) > 0;) out.insert(out.end(), chunk, chunk + n);
        file.Close();
    } catch (...) {
        // Abort closes the file without throwing, whereas Close could throw again from inside the
        // handler. The bytes read so far are dropped so that half an archive never reaches the
        // parser.
        file.Abort();
        out.clear();
        return AddStateFileException(kStepReading, __LINE__);
    }
    return 0;
}

// The bytes go to a second file, the name with ".new" added, which then takes the place of the
// real one. Until that move the old archive is untouched, so a failed open, write or close costs
// only the new file.
DWORD BaseConduit::WriteStateFile(LPCSTR name, const kdBytes& bytes) {
    const CString path = StateFilePath(name);
    const CString fresh = path + ".new";
    const UINT mode = CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary;
    CFile file;
    try {
        // With a CFileException passed in, Open returns FALSE and fills in the cause instead of
        // throwing. The loop below needs that cause to tell a missing folder from other failures.
        CFileException failure;
        BOOL open = file.Open(fresh, mode, &failure);
        // A missing HotSync folder is made (one level), for as long as making it succeeds.
        while (!open && failure.m_cause == CFileException::badPath &&
               CreateDirectoryA(HotSyncFolder(m_syncProps.m_PathName), nullptr))
            open = file.Open(fresh, mode, &failure);
        if (!open) {
            AddStateFileError(kdResultStateWrite, kStepOpenForWriting, CkdError::ExceptionText(&failure), __LINE__);
            return kdResultStateWrite;
        }
    } catch (...) {
        return AddStateFileException(kStepOpenForWriting, __LINE__);
    }
    try {
        // An empty archive skips the write but still ends as a file of zero length, since
        // modeCreate has already made it.
        if (!bytes.empty()) file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        // Close stands inside the try because it can throw as well, and it has to come before the
        // move: the file was opened with shareExclusive, and the rename would fail while the
        // handle is open.
        file.Close();
    } catch (...) {
        file.Abort();
        DeleteFileA(fresh);
        return AddStateFileException(kStepWriting, __LINE__);
    }
    // Without MOVEFILE_REPLACE_EXISTING the move would fail whenever an archive from an earlier
    // run is present, which is the usual case.
    if (!MoveFileExA(fresh, path, MOVEFILE_REPLACE_EXISTING)) {
        // Taken before DeleteFileA, which may set an error of its own and hide the reason why the
        // move failed.
        const DWORD error = GetLastError();
        DeleteFileA(fresh);
        AddStateFileError(kdResultStateWrite, kStepReplacing, SystemErrorText(error), __LINE__);
        return kdResultStateWrite;
    }
    return 0;
}

// A file that is not there counts as a failure too, with an error entry, so call it only for a
// file known to exist, for example one that was just read.
DWORD BaseConduit::DeleteStateFile(LPCSTR name) {
    if (DeleteFileA(StateFilePath(name))) return 0;
    AddStateFileError(kdResultStateWrite, kStepDeleting, SystemErrorText(GetLastError()), __LINE__);
    return kdResultStateWrite;
}

// ---- note streams

DWORD BaseConduit::OpenSettingsNote(IMessage** note, BOOL reportMissingId, LONG line) {
    *note = nullptr;
    // kdResultNoNote is not kdResultNoNoteStream: the loads fall back on the file only for the
    // latter, so a missing note id ends them. With reportMissingId FALSE the code is the same and
    // only the error entry is left out.
    if (m_szNoteEntryID.IsEmpty()) {
        if (reportMissingId)
            m_errors.Add(kdResultNoNote, LoadMessage(IDS_INVALID_NOTE_EID), CString(), kdStatusError,
                         kdModuleBaseConduit, line);
        return kdResultNoNote;
    }
    IUnknown* object = nullptr;
    HRESULT hr;
    try {
        hr = OpenMessageByHexIds(m_strDefaultStoreId, m_szNoteEntryID, &object, MAPI_BEST_ACCESS);
    } catch (LONG thrown) {  // an id that is not hex
        hr = thrown;
    }
    // A call that succeeds but gives no object is reported as MAPI_E_NOT_FOUND, so that a return
    // of 0 means a usable note. The caller then owns it and has to release it.
    if (FAILED(hr) || !object) {
        ReportMapiError(FAILED(hr) ? hr : MAPI_E_NOT_FOUND, m_pSession, kdContextNoteOpen);
        m_errors.AddContext(kdModuleBaseConduit, line);
        return kdResultMapiCall;
    }
    *note = static_cast<IMessage*>(object);
    return 0;
}

// Keeps three outcomes apart: 0 with the bytes in out, kdResultNoNoteStream when the stream could
// not be opened, and kdResultMapiCall when it was opened but reading failed. The loads look into
// the file only after the second one, so mixing them up would let an old file win over a note that
// is merely unreadable.
DWORD BaseConduit::ReadNoteArchive(LONG propertyId, kdBytes& out) {
    out.clear();
    IMessage* note = nullptr;
    if (DWORD rc = OpenSettingsNote(&note, TRUE, __LINE__)) return rc;
    ULONG tag = 0;
    kdResolveNoteTags(note, &propertyId, 1, &tag);
    BOOL opened = FALSE;
    HRESULT hr = kdReadNoteStream(note, tag, out, &opened);
    DWORD rc = 0;
    if (!opened) {
        rc = kdResultNoNoteStream;
    } else if (FAILED(hr)) {
        // A stream that is there but cannot be read is not taken for a missing one.
        ReportMapiError(hr, note, kdContextNoteOpen);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        rc = kdResultMapiCall;
    }
    note->Release();
    return rc;
}

// Runs the write step into memory first and replaces the stream only when that step returned 0. A
// failing step therefore leaves the note's archive as it was. The moves between file and note use
// it with a step that copies raw bytes, the saves with one that serialises.
DWORD BaseConduit::WriteNoteArchive(LONG propertyId, const ArchiveStep& write) {
    IMessage* note = nullptr;
    if (DWORD rc = OpenSettingsNote(&note, FALSE, __LINE__)) return rc;
    ULONG tag = 0;
    kdResolveNoteTags(note, &propertyId, 1, &tag);
    IStream* stream = nullptr;
    HRESULT hr = kdOpenNoteStreamForWrite(note, tag, &stream);
    if (FAILED(hr)) {
        ReportMapiError(hr, note, kdContextNoteOpen);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        note->Release();
        return kdResultMapiCall;
    }
    DWORD rc = 0;
    try {
        kdBytes bytes;
        rc = kdStoreToBytes(write, bytes);
        if (rc == 0) {
            hr = kdReplaceStream(stream, bytes);
            // Changes to a message's properties last only once the message itself is saved.
            // KEEP_OPEN_READWRITE leaves the note usable until the releases below.
            if (SUCCEEDED(hr)) hr = note->SaveChanges(KEEP_OPEN_READWRITE);
            if (FAILED(hr)) {
                ReportMapiError(hr, note, kdContextNoteOpen);
                m_errors.AddContext(kdModuleBaseConduit, __LINE__);
                rc = kdResultMapiCall;
            }
        } else {
            stream->Revert();
        }
    } catch (...) {
        // The stream and the note are raw pointers that nothing else releases on this path, so
        // both are let go here before the exception travels on to the caller.
        stream->Revert();
        stream->Release();
        note->Release();
        throw;
    }
    stream->Release();
    note->Release();
    return rc;
}

DWORD BaseConduit::DeleteNoteArchive(LONG propertyId) {
    IMessage* note = nullptr;
    if (DWORD rc = OpenSettingsNote(&note, TRUE, __LINE__)) return rc;
    ULONG tag = 0;
    kdResolveNoteTags(note, &propertyId, 1, &tag);
    DWORD rc = 0;
    if (HRESULT hr = kdDeleteNoteProps(note, &tag, 1); FAILED(hr)) {
        ReportMapiError(hr, note, kdContextNoteOpen);
        m_errors.AddContext(kdModuleBaseConduit, __LINE__);
        rc = kdResultMapiCall;
    }
    note->Release();
    return rc;
}

// The result of the read step comes out through the captured rc, while anything thrown on the way
// becomes an error entry and kdResultUnexpected. A 0 says only that parsing ended in order;
// whether the archive can be used is told by m_bArchiveAccepted.
DWORD BaseConduit::ParseStateArchive(const kdBytes& bytes, const ArchiveStep& read) {
    DWORD rc = 0;
    try {
        kdLoadFromBytes(bytes, [&](CArchive& ar) { rc = read(ar); });
    } catch (...) {
        rc = kdAddCaughtException(m_errors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED,
                                  kdModuleBaseConduit, __LINE__);
    }
    return rc;
}

// Logs the entry added last and does nothing when there is none. It has to follow the failed step
// directly, before another entry is added. The callers then return 0, so the log is where the user
// learns of a part that was left out.
void BaseConduit::LogUnreadPart() {
    const CkdErrorData* data = m_errors.GetData();
    if (!data || data->GetCount() == 0) return;
    if (const CkdErrorEntry* entry = data->GetEntry(data->GetCount() - 1))
        LogEntry(entry->GetText(FALSE), 3, FALSE, TRUE, TRUE, TRUE);
}

// ---- relationships

DWORD BaseConduit::LoadRelationships() {
    delete m_pStoredCategories;
    m_pStoredCategories = new CkdCategoryMgr();
    m_pStoredCategories->RemoveAll(TRUE);

    m_relations.m_strDefaultStoreId = m_strDefaultStoreId;
    CategoryLink* root = nullptr;
    // Only a link with category id 0 supplies the default folder. If there is none, the folder id
    // of the relations keeps the value it had.
    if (m_settings.m_categoryLinks.EnsureUnfiledLink(&root) && root && root->m_nCategoryId == 0)
        m_relations.m_strDefaultFolderId = root->m_strEntryID;

    // Comes before an archive is read or moved, so a user who declines leaves the file and the
    // note as they were.
    DWORD rc = CheckSyncingPc();
    if (rc == 0) rc = m_bMultiPcSync ? LoadRelationshipsForMultiPc() : LoadRelationshipsForFileMode();
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

// Outside multi-PC mode, a handheld last synchronised at another PC asks the user first.
DWORD BaseConduit::CheckSyncingPc() {
    DWORD pcId = CM_NO_PC_ID;
    CmGetPCIdentifier(&pcId);
    // From here on 0 stands for an unknown PC, and the question below needs both ids to be known.
    // Stored 17 and current 42 asks; stored 17 and current 17, or a 0 on either side, does not.
    if (pcId == CM_NO_PC_ID) pcId = 0;
    if (!m_bMultiPcSync) {
        int stored = 0;
        m_settings.GetLastSyncedPcId(&stored);
        if (stored != 0 && pcId != 0 && static_cast<DWORD>(stored) != pcId) {
            CWinApp* app = AfxGetApp();
            const CString helpFile(app && app->m_pszHelpFilePath ? app->m_pszHelpFilePath : "");
            const CString caption = LoadMessage(IDS_SYNCING_MULTIPLE_PCS, g_szContacts);
            if (ShowHelpMessageBox(IDS_QUILLON_DETECTED_THAT_YOU_SYNCHRONIZING, caption, MB_YESNO | MB_HELP,
                                   kMultiPcTopic, helpFile) == IDNO) {
                m_errors.Add(kdResultOtherPcDeclined, LoadMessage(IDS_USER_CHOSE_NOT_CONTINUE_SYNCHRONIZATION),
                             CString(), kdStatusError, kdModuleBaseConduit, __LINE__);
                return kdResultOtherPcDeclined;
            }
        }
    }
    // Also reached in multi-PC mode and after the user agreed, so the next run compares with this
    // PC. A declined run returns earlier and keeps the old id, which brings the question up again
    // next time.
    m_settings.SetLastSyncedPcId(static_cast<int>(pcId));
    return 0;
}

// The note decides whenever it has a stream, even one that was refused. Only without a stream is
// the file read, and an accepted file then moves into the note. With neither, the user is new and
// the load still succeeds.
DWORD BaseConduit::LoadRelationshipsForMultiPc() {
    DWORD rc = ReadRelationshipsFromNote(FALSE);
    if (rc != kdResultNoNoteStream) return rc;
    rc = ReadRelationshipsFile(FALSE);
    if (rc == kdResultFileMissing) {
        m_bNoRelationships = TRUE;
        m_bNewUser = TRUE;
        return 0;
    }
    if (rc != 0 || !m_bArchiveAccepted) return rc;  // a refused file stays as it is
    // The archive is moved as the bytes that were read, not serialised again, so its saved time,
    // its version and parts that could not be read arrive unchanged.
    const kdBytes bytes = m_lastArchive;
    rc = WriteNoteArchive(kdNoteRelationships, [&](CArchive& ar) -> DWORD {
        if (!bytes.empty()) ar.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        return 0;
    });
    // The file goes only after the note was saved. If the delete fails, the load fails with it,
    // but both copies exist and the next multi-PC load takes the note first.
    return rc == 0 ? DeleteStateFile(kRelationshipsFile) : rc;
}

DWORD BaseConduit::LoadRelationshipsForFileMode() {
    // What the other load found must not decide for the file: kept to be put back.
    const BOOL newUser = m_bNewUser, upgrade = m_bUpgradeFromOldProduct, oldFile = m_bOldRelationsFile,
               readAll = m_bReadAllOutlookItems;
    const COleDateTime lastSync = m_dtLastSync;

    DWORD rc = ReadRelationshipsFromNote(FALSE);
    if (rc == 0 && m_bArchiveAccepted) {
        // Left by a multi-PC period: the note's archive moves into the file.
        const kdBytes bytes = m_lastArchive;
        // Replaces a relationships file that may still be there from before the multi-PC period:
        // an accepted note wins over the file. The stream is deleted only when this write
        // succeeded, so one full copy exists at each moment.
        rc = WriteStateFile(kRelationshipsFile, bytes);
        return rc == 0 ? DeleteNoteArchive(kdNoteRelationships) : rc;
    }
    if (rc == 0) {
        // A note refused for its version, user or relations stays in the note; the file
        // decides as if the note had none.
        m_bNewUser = newUser;
        m_bUpgradeFromOldProduct = upgrade;
        m_bOldRelationsFile = oldFile;
        m_bReadAllOutlookItems = readAll;
        m_dtLastSync = lastSync;
        m_relations.RemoveAll();
        m_storedRelations.RemoveAll();
        m_pStoredCategories->RemoveAll(TRUE);
        m_bArchiveExtraUnread = FALSE;
        m_storedArchiveExtra.RemoveAll();
    } else if (rc != kdResultNoNoteStream) {
        return rc;
    }
    rc = ReadRelationshipsFile(FALSE);
    if (rc == kdResultFileMissing) {
        m_bNoRelationships = TRUE;
        m_bNewUser = TRUE;
        return 0;
    }
    return rc;
}

// The raw bytes stay in m_lastArchive, from where the loads move them on. Test the result before
// m_bArchiveAccepted: when reading the note fails, the parser does not run and the flag still
// holds the answer of an earlier archive.
DWORD BaseConduit::ReadRelationshipsFromNote(BOOL deleteAfterRead) {
    DWORD rc = ReadNoteArchive(kdNoteRelationships, m_lastArchive);
    if (rc != 0) return rc;
    rc = ParseStateArchive(m_lastArchive, [this](CArchive& ar) { return LoadRelationshipArchive(ar); });
    if (rc == 0 && deleteAfterRead && m_bArchiveAccepted) rc = DeleteNoteArchive(kdNoteRelationships);
    return rc;
}

DWORD BaseConduit::ReadRelationshipsFile(BOOL deleteAfterRead) {
    DWORD rc = ReadStateFile(kRelationshipsFile, m_lastArchive);
    if (rc != 0) return rc;
    rc = ParseStateArchive(m_lastArchive, [this](CArchive& ar) { return LoadRelationshipArchive(ar); });
    if (rc == 0 && deleteAfterRead && m_bArchiveAccepted) rc = DeleteStateFile(kRelationshipsFile);
    return rc;
}

// Reads version, time, user, relations, category set and extra, in that order, and returns 0 even
// for an archive it refuses; the outcome is in the flags. Version 351 is read as it is, 350 is
// read and also sets the old-file and read-all flags, 349 only marks an upgrade, and 199 or 352
// makes the user new.
DWORD BaseConduit::LoadRelationshipArchive(CArchive& ar) {
    m_bArchiveAccepted = FALSE;
    m_bArchiveExtraUnread = FALSE;
    m_storedArchiveExtra.RemoveAll();
    DWORD version = 0;
    try {
        ar >> version;
        if (version < kFirstUpgradeVersion || version > kRelationshipsVersion) {
            m_bNewUser = TRUE;
            return 0;
        }
        if (version < kOldRelationshipsVersion) {
            m_bUpgradeFromOldProduct = TRUE;
            return 0;
        }
        COleDateTime saved;
        CString user;
        ar >> saved >> user;
        // Set before the user is compared, so a refused archive may already have changed it. This
        // is one of the values LoadRelationshipsForFileMode saves and puts back.
        m_dtLastSync = saved;
        if (user != CString(m_syncProps.m_UserName)) {
            m_bNewUser = TRUE;
            return 0;
        }
    } catch (...) {
        kdClassifyCaught();  // a header that cannot be read: a new user
        m_bNewUser = TRUE;
        return 0;
    }
    if (version == kOldRelationshipsVersion) {
        m_bOldRelationsFile = TRUE;
        m_bReadAllOutlookItems = TRUE;
    }

    // In recovery and in both overwrite modes the old relations go to m_storedRelations, so
    // m_relations gets nothing from the archive.
    const BOOL stored = m_bRecoveryNeeded || m_syncProps.m_SyncType == eSyncHHOverwritesPC ||
                        m_syncProps.m_SyncType == eSyncPCOverwritesHH;
    RelationTable& table = stored ? m_storedRelations : m_relations;
    if (table.Load(ar, version) != 0) {
        // Relations that cannot be read count as none: the user is new, and the run recovers.
        table.RemoveAll();
        m_bNewUser = TRUE;
        return 0;
    }
    // Set as soon as the relations are in. A category set or extra that fails below does not take
    // it back, so such an archive can still be moved between file and note.
    m_bArchiveAccepted = TRUE;

    if (LoadStoredCategories(ar) != 0) {
        LogUnreadPart();
        return 0;
    }
    // Has to run before LoadArchiveExtra, which consumes the same bytes. The copy is needed only
    // if that call fails, and it is dropped below once the extra was read.
    KeepStoredArchiveExtra(ar);
    if (LoadArchiveExtra(ar, static_cast<LONG>(version)) != 0) {
        // The extra that could not be read goes back unchanged with the next save.
        m_bArchiveExtraUnread = TRUE;
        LogUnreadPart();
        return 0;
    }
    m_storedArchiveExtra.RemoveAll();
    return 0;
}

// The bytes that remain after the category set: the conduit extra as stored.
void BaseConduit::KeepStoredArchiveExtra(CArchive& ar) {
    m_storedArchiveExtra.RemoveAll();
    try {
        ar.Flush();  // unread buffered bytes go back to the file
        CFile* file = ar.GetFile();
        const ULONGLONG at = file->GetPosition();
        const ULONGLONG length = file->GetLength();
        // With a length of 1000 and a position of 940, the last 60 bytes are copied, and the seek
        // goes back to 940 so that LoadArchiveExtra starts at the same place. With nothing left
        // the copy stays empty.
        if (length > at) {
            m_storedArchiveExtra.SetSize(static_cast<int>(length - at));
            file->Read(m_storedArchiveExtra.GetData(), static_cast<UINT>(length - at));
            file->Seek(static_cast<LONGLONG>(at), CFile::begin);
        }
    } catch (...) {
        kdClassifyCaught();
        m_storedArchiveExtra.RemoveAll();
    }
}

DWORD BaseConduit::LoadStoredCategories(CArchive& ar) {
    try {
        // Read whole into a set of its own: a set that cannot be read leaves none stored.
        CkdCategoryMgr read;
        read.RemoveAll(TRUE);
        read.Serialize(ar);
        *m_pStoredCategories = read;
        return 0;
    } catch (...) {
        kdCaught caught = kdClassifyCaught();
        const UINT message =
            caught.kind == kdCaughtKind::Mfc ? IDS_ERROR_OCCURRED_DURING_LOAD : IDS_UNEXPECTED_EXCEPTION_OCCURRED;
        m_errors.Add(kdResultCategorySetLoad, LoadMessage(message), caught.text, kdStatusError, kdModuleBaseConduit,
                     __LINE__);
        m_pStoredCategories->RemoveAll(TRUE);
        return static_cast<DWORD>(-1);
    }
}

// Writes m_pCategories, the set of this run, and not m_pStoredCategories, which holds what the
// last archive contained.
DWORD BaseConduit::StoreCurrentCategories(CArchive& ar) {
    try {
        m_pCategories->Serialize(ar);
        return 0;
    } catch (...) {
        kdCaught caught = kdClassifyCaught();
        const UINT message =
            caught.kind == kdCaughtKind::Mfc ? IDS_ERROR_OCCURRED_DURING_SAVE : IDS_UNEXPECTED_EXCEPTION_OCCURRED;
        m_errors.Add(kdResultCategorySetSave, LoadMessage(message), caught.text, kdStatusError, kdModuleBaseConduit,
                     __LINE__);
        return static_cast<DWORD>(-1);
    }
}

DWORD BaseConduit::SaveRelationships() {
    // While the phase is 0 nothing is written and the call counts as a success, so the archive of
    // the last run stays in force.
    if (m_nApplyPhase == 0) return 0;
    DWORD rc = m_bMultiPcSync ? WriteRelationshipsToNote() : WriteRelationshipsFile();
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

DWORD BaseConduit::WriteRelationshipsToNote() {
    return WriteNoteArchive(kdNoteRelationships, [this](CArchive& ar) { return StoreRelationshipArchive(ar); });
}

// The whole archive is built in memory first, so an error while serialising returns before the
// disk is touched.
DWORD BaseConduit::WriteRelationshipsFile() {
    kdBytes bytes;
    DWORD rc = kdStoreToBytes([this](CArchive& ar) { return StoreRelationshipArchive(ar); }, bytes);
    return rc == 0 ? WriteStateFile(kRelationshipsFile, bytes) : rc;
}

// The order of the fields is the one LoadRelationshipArchive reads, so the two have to change
// together. The user name written here is what the next load compares to tell whose archive it is.
DWORD BaseConduit::StoreRelationshipArchive(CArchive& ar) {
    try {
        ar << kRelationshipsVersion << COleDateTime::GetCurrentTime() << CString(m_syncProps.m_UserName);
    } catch (...) {
        return kdAddCaughtException(m_errors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED,
                                    kdModuleBaseConduit, __LINE__);
    }
    DWORD rc = m_relations.Store(ar);
    if (rc == 0) rc = StoreCurrentCategories(ar);
    if (rc != 0) return rc;
    if (m_bArchiveExtraUnread) {
        // Not read in this run: written back as it was stored.
        if (m_storedArchiveExtra.GetSize() > 0)
            ar.Write(m_storedArchiveExtra.GetData(), static_cast<UINT>(m_storedArchiveExtra.GetSize()));
        return 0;
    }
    return SaveArchiveExtra(ar);
}

// ---- record links

DWORD BaseConduit::LoadRecordLinks() {
    const DWORD type = m_syncProps.m_SyncType;
    // In these cases the links are not read at all and the call succeeds; the saved archive stays
    // where it is.
    if (type == eSyncHHOverwritesPC || type == eSyncPCOverwritesHH || m_bRecoveryNeeded) return 0;
    DWORD rc = m_bMultiPcSync ? LoadRecordLinksForMultiPc() : LoadRecordLinksForFileMode();
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

// Same path as for the relationships, except that a missing file is no sign of a new user: the run
// simply starts without links.
DWORD BaseConduit::LoadRecordLinksForMultiPc() {
    DWORD rc = ReadRecordLinksFromNote(FALSE);
    if (rc != kdResultNoNoteStream) return rc;
    rc = ReadRecordLinksFile(FALSE);
    if (rc == kdResultFileMissing) return 0;
    if (rc != 0 || !m_bArchiveAccepted) return rc;
    const kdBytes bytes = m_lastArchive;
    rc = WriteNoteArchive(kdRecordLinksNoteProperty, [&](CArchive& ar) -> DWORD {
        if (!bytes.empty()) ar.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        return 0;
    });
    return rc == 0 ? DeleteStateFile(kdRecordLinksFileName) : rc;
}

DWORD BaseConduit::LoadRecordLinksForFileMode() {
    DWORD rc = ReadRecordLinksFromNote(FALSE);
    if (rc == 0 && m_bArchiveAccepted) {
        // Both reads go through m_lastArchive, so these are the bytes the note has just given.
        // They replace an existing links file before the stream is deleted.
        const kdBytes bytes = m_lastArchive;
        rc = WriteStateFile(kdRecordLinksFileName, bytes);
        return rc == 0 ? DeleteNoteArchive(kdRecordLinksNoteProperty) : rc;
    }
    if (rc != 0 && rc != kdResultNoNoteStream) return rc;
    // No stream, or one that was refused and stays in the note: the file decides.
    m_recordLinks.RemoveAll();
    rc = ReadRecordLinksFile(FALSE);
    return rc == kdResultFileMissing ? 0 : rc;
}

DWORD BaseConduit::ReadRecordLinksFromNote(BOOL deleteAfterRead) {
    DWORD rc = ReadNoteArchive(kdRecordLinksNoteProperty, m_lastArchive);
    if (rc != 0) return rc;
    rc = ParseStateArchive(m_lastArchive, [this](CArchive& ar) { return LoadRecordLinkArchive(ar); });
    if (rc == 0 && deleteAfterRead && m_bArchiveAccepted) rc = DeleteNoteArchive(kdRecordLinksNoteProperty);
    return rc;
}

DWORD BaseConduit::ReadRecordLinksFile(BOOL deleteAfterRead) {
    DWORD rc = ReadStateFile(kdRecordLinksFileName, m_lastArchive);
    if (rc != 0) return rc;
    rc = ParseStateArchive(m_lastArchive, [this](CArchive& ar) { return LoadRecordLinkArchive(ar); });
    if (rc == 0 && deleteAfterRead && m_bArchiveAccepted) rc = DeleteStateFile(kdRecordLinksFileName);
    return rc;
}

// Returns 0 for an archive that is refused as well, and only m_bArchiveAccepted tells the
// difference. The version has to match exactly; there is no conversion from another one, and the
// map is then left untouched.
DWORD BaseConduit::LoadRecordLinkArchive(CArchive& ar) {
    m_bArchiveAccepted = FALSE;
    DWORD version = 0;
    try {
        ar >> version;
    } catch (...) {
        kdClassifyCaught();
        return 0;
    }
    if (version != kdRecordLinksVersion) return 0;
    int rc = 0;
    try {
        rc = m_recordLinks.Load(ar, version);
    } catch (...) {
        kdClassifyCaught();
        rc = -1;
    }
    if (rc != 0) {
        // The map only saves look-ups: one that cannot be read starts empty, and the folder
        // scan finds the entry ids again.
        m_recordLinks.RemoveAll();
        // Only a warning, because the run can go on without the map.
        m_errors.Add(kdResultLoadFailed, LoadMessage(IDS_FAILED_LOADING_RECKEY_RELATIONSHIPS_TABLE), CString(),
                     kdStatusWarning, kdModuleBaseConduit, __LINE__);
        LogUnreadPart();
        return 0;
    }
    m_bArchiveAccepted = TRUE;
    return 0;
}

DWORD BaseConduit::SaveRecordLinks() {
    if (m_nApplyPhase == 0) return 0;
    DWORD rc;
    if (m_bMultiPcSync) {
        rc = WriteNoteArchive(kdRecordLinksNoteProperty, [this](CArchive& ar) { return StoreRecordLinkArchive(ar); });
    } else {
        // As with the relationships, the file is written only after the whole archive was built
        // without an error.
        kdBytes bytes;
        rc = kdStoreToBytes([this](CArchive& ar) { return StoreRecordLinkArchive(ar); }, bytes);
        if (rc == 0) rc = WriteStateFile(kdRecordLinksFileName, bytes);
    }
    if (rc != 0) m_errors.AddContext(kdModuleBaseConduit, __LINE__);
    return rc;
}

DWORD BaseConduit::StoreRecordLinkArchive(CArchive& ar) {
    try {
        ar << kdRecordLinksVersion;
    } catch (...) {
        return kdAddCaughtException(m_errors, kdResultUnexpected, IDS_UNEXPECTED_EXCEPTION_OCCURRED,
                                    kdModuleBaseConduit, __LINE__);
    }
    return static_cast<DWORD>(m_recordLinks.Store(ar));
}
