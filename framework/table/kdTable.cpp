/*
 * Owns the records and iterators of a table and moves the whole table to and from a file. Saving
 * runs SaveToFile, SaveToCFile, SerializeCFile and Serialize in turn, and loading takes the
 * matching path from LoadFromFile. Serialize reports trouble by throwing a CkdError;
 * SerializeCFile turns that into a return value, which the two path-based methods wrap in one more
 * error. The record and iterator counters are kept by hand beside the pointer sets, so the methods
 * that add or delete must change both together.
 */
#include "framework/table/kdTable.h"

#include <memory>
#include <new>

#include "framework/error/CaughtException.h"
#include "framework/message/LoadMessage.h"
#include "framework/record/CkdBaseRecord.h"
#include "framework/record/kdFail.h"
#include "framework/schema/CkdBaseSchema.h"
#include "framework/table/GIterator.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/CFile.h"
#include "platform/win/files.h"
#include "platform/win/message.h"

namespace {
const char kModule[] = "kdBaseTable";

// The text of a file exception's cause, at most 255 characters.
CString CauseText(const CFileException& e) {
    CString text = e.GetMessageText();
    if (text.GetLength() > 255) text = text.Left(255);
    return text;
}

CkdError FileFailure(const CFileException& e, LONG line) {
    return KdFail(static_cast<DWORD>(e.m_cause), CauseText(e), CString(), kModule, line);
}

// The error of the exception in flight that a file operation reports: a raised CkdError as
// it is, an MFC exception's text as an entry, nothing for any other exception.
CkdError CaughtFileError(LONG line) {
    const kdCaught caught = kdClassifyCaught();
    if (caught.kind == kdCaughtKind::Error) return caught.error;
    CkdError inner;
    if (caught.kind == kdCaughtKind::Mfc) inner.Add(0xA00062E4u, caught.text, CString(), kdStatusError, kModule, line);
    return inner;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Creates each folder of the path from the top; true when all exist afterwards.
bool CreateFolders(const CString& path) {
    bool any = false;
    // Starts at 1 so that a leading separator does not yield an empty folder name. The part after
    // the last separator is the file and is not created: a/b/t.new makes a, then a/b.
    for (int p = 1; p < path.GetLength(); ++p) {
        if (!IsSeparator(path[p])) continue;
        any = true;
        CString folder = path.Left(p);
        if (!CreateDirectoryA(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    // A path without a separator gives false: nothing was created, so opening the file again would
    // fail the same way.
    return any;
}

CkdError FileOperationFailure(const CkdError& inner, LONG line) {
    return KdFail(0xA00062E4u, LoadMessage(25316u), inner.GetText(FALSE), kModule, line);
}

// The name of the new file written beside the target.
CString NewFileName(const CString& path) { return path + ".new"; }
}  // namespace

kdTable::kdTable(CkdBaseSchema* schema, const CString& name) : CkdBaseTable(schema, name) {}

kdTable::~kdTable() {
    // Deleting cannot fail here; a failure would have nowhere to go from a destructor.
    DeleteAllIterators();
    // Iterators go first, while the records of the table they walk still exist.
    DeleteAllRecords();
}

CkdBaseRecord* kdTable::CreateRecord(LONG index) { return new CkdBaseRecord(this, index, m_pSchema); }

CkdBaseSchema* kdTable::CreateSchema() { return new CkdBaseSchema(); }

// Failure is thrown rather than returned, so a caller that gets past this call has a record. The
// creation index grows with each new record and does not go back when one is deleted: after
// indexes 0, 1 and 2, deleting the record with 1 still gives the next one 3. DeleteAllRecords
// restarts it at 0.
CkdError kdTable::NewRecord(CkdBaseRecord** out) {
    *out = nullptr;
    CkdBaseRecord* record = nullptr;
    try {
        record = CreateRecord(static_cast<LONG>(m_ulNextIndex));
    } catch (...) {
        CkdError err;
        kdAddCaughtExceptionAfter(err, 0xA00062D0u, LoadMessage(25296u, "KD_RECORD"), kModule, __LINE__);
        throw err;
    }
    if (!record) throw KdFail(0xA00062D0u, LoadMessage(25296u, "KD_RECORD"), CString(), kModule, __LINE__);
    // The set and counters change after creation has succeeded, so a failed CreateRecord leaves
    // them as they were.
    m_records.Add(record);
    NoteChange();
    ++m_ulRecords;
    ++m_ulNextIndex;
    *out = record;
    return CkdError();
}

CkdError kdTable::DeleteRecord(CkdBaseRecord* record) {
    if (!m_records.Remove(record))
        return KdFail(0xA0006287u, LoadMessage(25223u), LoadMessage(25210u), kModule, __LINE__);
    NoteChange();
    --m_ulRecords;
    delete record;
    return CkdError();
}

CkdError kdTable::DeleteAllRecords() {
    for (CkdBaseRecord* record : m_records) delete record;
    m_records.Clear();
    NoteChange();
    m_ulRecords = 0;
    m_ulNextIndex = 0;
    return CkdError();
}

CkdError kdTable::NewIterator(GIterator** out) {
    *out = nullptr;
    // The nothrow form turns lack of memory for the iterator into a returned warning, unlike
    // NewRecord, which throws.
    GIterator* iterator = new (std::nothrow) GIterator(this);
    if (!iterator)
        return KdFail(0x200062D0u, LoadMessage(25296u, "KD_ITERATOR"), CString(), kModule, __LINE__,
                      kdStatusWarning);
    m_iterators.Add(iterator);
    ++m_ulIterators;
    *out = iterator;
    return CkdError();
}

CkdError kdTable::DeleteIterator(kdBaseIterator* iterator) {
    if (!m_iterators.Remove(iterator))
        return KdFail(0xA0006287u, LoadMessage(25223u), LoadMessage(25207u), kModule, __LINE__);
    --m_ulIterators;
    delete iterator;
    return CkdError();
}

CkdError kdTable::DeleteAllIterators() {
    for (kdBaseIterator* iterator : m_iterators) delete iterator;
    m_iterators.Clear();
    m_ulIterators = 0;
    return CkdError();
}

void kdTable::Serialize(CArchive& ar) {
    const bool storing = ar.IsStoring();
    CkdError collected;
    CString exceptionText;
    LONG line = __LINE__;
    try {
        if (storing) {
            ar << m_szName;
            ar << m_nVersion;
            ar << m_ulRecords;
            m_pSchema->Serialize(ar);
            DWORD written = 0;
            for (CkdBaseRecord* record : m_records) {
                record->Serialize(ar);
                ++written;
            }
            // The count already stands in the archive ahead of the records and must match what
            // follows; throwing makes SaveToFile drop the new file.
            if (written != m_ulRecords) {
                line = __LINE__;
                throw KdFail(0xA00062B5u, LoadMessage(25269u, m_ulRecords, written), CString(), kModule, __LINE__);
            }
            return;
        }
        // The old contents go before the first read, so a load that fails later does not bring
        // them back, and iterators over the old records are gone too.
        DeleteAllRecords();
        DeleteAllIterators();
        const float ownVersion = m_nVersion;
        CString name;
        float version = 0.0f;
        DWORD count = 0;
        ar >> name;
        ar >> version;
        m_szName = name;
        if (version != ownVersion) {
            CString a, b;
            a.Format("%f", static_cast<double>(ownVersion));
            b.Format("%f", static_cast<double>(version));
            line = __LINE__;
            throw KdFail(0xA00062B4u, LoadMessage(25268u, a, b), CString(), kModule, __LINE__);
        }
        ar >> count;
        // The file's schema is read into a temporary object just to be compared. The table keeps
        // its own schema, which CreateRecord hands to the new records.
        std::unique_ptr<CkdBaseSchema> loaded;
        try {
            loaded.reset(CreateSchema());
        } catch (...) {
            loaded.reset();
        }
        if (!loaded) {
            line = __LINE__;
            throw KdFail(0xA00062D0u, LoadMessage(25296u, "KD_SCHEMA"), CString(), kModule, __LINE__);
        }
        loaded->Serialize(ar);
        if (*m_pSchema != *loaded) {
            CString ownName, loadedName;
            m_pSchema->GetName(&ownName);
            loaded->GetName(&loadedName);
            line = __LINE__;
            throw KdFail(0xA00062E1u, LoadMessage(25313u, ownName, loadedName), CString(), kModule, __LINE__);
        }
        loaded.reset();
        for (DWORD n = 0; n < count; ++n) {
            CkdBaseRecord* record = nullptr;
            // The result needs no check because NewRecord throws when it fails. Indexes start
            // again at 0 here, so records are numbered in file order.
            NewRecord(&record);
            try {
                record->Serialize(ar);
            } catch (...) {
                // A record that could not be read whole does not stay in the table.
                DeleteRecord(record);
                throw;
            }
        }
        if (m_ulRecords != count) {
            line = __LINE__;
            throw KdFail(0xA00062B5u, LoadMessage(25269u, count, m_ulRecords), CString(), kModule, __LINE__);
        }
        return;
    } catch (...) {
        if (!kdCollectCaughtException(collected, exceptionText)) line = __LINE__;
    }
    CString versionText;
    versionText.Format("%f", static_cast<double>(m_nVersion));
    // Adds the table's name and version as context around the first cause, with one code for
    // storing and another for loading.
    collected.Add(storing ? 0xA00062B2u : 0xA00062B3u,
                  LoadMessage(storing ? 25266u : 25267u, "KD_TABLE", m_szName, versionText), exceptionText,
                  kdStatusError, kModule, line);
    throw collected;
}

CkdError kdTable::SaveToCFile(CFile* file) { return SerializeCFile(file, CArchive::store); }

CkdError kdTable::LoadFromCFile(CFile* file) { return SerializeCFile(file, CArchive::load); }

// Stores or loads the table through an archive on an open file, which it closes; on any
// failure the file is aborted and the error carries this module's context.
CkdError kdTable::SerializeCFile(CFile* file, UINT mode) {
    CkdError err;
    try {
        // bNoFlushOnDelete keeps the archive's destructor from writing out buffered data while an
        // exception unwinds, so the data is flushed by the explicit Close below.
        CArchive ar(file, mode | CArchive::bNoFlushOnDelete, 4096);
        try {
            Serialize(ar);
            // Closing inside the try block lets a failed last write be reported like the others.
            ar.Close();
        } catch (...) {
            ar.Abort();
            throw;
        }
        file->Close();
        return err;
    } catch (...) {
        const kdCaught caught = kdClassifyCaught();
        if (caught.kind == kdCaughtKind::Error)
            err = caught.error;
        else
            err.Add(0xA00062E4u, LoadMessage(25316u), caught.text, kdStatusError, kModule, __LINE__);
    }
    // Reached after a failure only, as success returns above. It closes the file without raising,
    // so the error already collected is the one returned.
    file->Abort();
    err.AddContext(kModule, __LINE__);
    return err;
}

CkdError kdTable::SaveToFile(const CString& path, BOOL ownerOnly) {
    const CString fresh = NewFileName(path);
    try {
        CFile file;
        CFileException failure;
        const UINT mode = CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive |
                          (ownerOnly ? CFile::modeOwnerOnly : 0u);
        BOOL opened = file.Open(fresh, mode, &failure);
        // A missing folder is the one failure that gets a second try: the folders are made and the
        // file is opened again with a fresh exception object.
        if (!opened && failure.m_cause == CFileException::badPath && CreateFolders(fresh)) {
            failure = CFileException();
            opened = file.Open(fresh, mode, &failure);
        }
        if (!opened) return FileFailure(failure, __LINE__);
        CkdError err = SaveToCFile(&file);
        // SerializeCFile has closed the file by now, which the delete here and the move below both
        // need.
        if (err.GetStatus() != 0) {
            DeleteFileA(fresh);
            return FileOperationFailure(err, __LINE__);
        }
        // Only a complete, closed file takes the target's place.
        if (!MoveFileExA(fresh, path, MOVEFILE_REPLACE_EXISTING)) {
            // The cause is captured before DeleteFileA, which can overwrite the last error.
            CFileException cause(CFileException::OsErrorToException(static_cast<LONG>(GetLastError())),
                                 static_cast<LONG>(GetLastError()), path);
            DeleteFileA(fresh);
            return FileFailure(cause, __LINE__);
        }
        return CkdError();
    } catch (...) {
        CkdError inner = CaughtFileError(__LINE__);
        // The CFile was destroyed when the exception left the try block, so its handle no longer
        // blocks the delete.
        DeleteFileA(fresh);
        return FileOperationFailure(inner, __LINE__);
    }
}

CkdError kdTable::LoadFromFile(const CString& path) {
    try {
        // Checked before anything is read, so a missing file yields its own status and does not
        // reach the code that empties the table.
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
            CkdError err;
            err.AddStatus(kdStatusFileNotFound);
            return err;
        }
        CFile file;
        CFileException failure;
        if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite, &failure)) return FileFailure(failure, __LINE__);
        CkdError err = LoadFromCFile(&file);
        if (err.GetStatus() != 0) return FileOperationFailure(err, __LINE__);
        return err;
    } catch (...) {
        return FileOperationFailure(CaughtFileError(__LINE__), __LINE__);
    }
}
