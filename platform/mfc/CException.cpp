/*
 * Turns error codes into message texts and status codes, and throws the exceptions that carry
 * them. ThrowOsError maps a Win32 error number to a cause through OsErrorToException,
 * GetMessageText later turns that cause into a text, and GetErrorMessage copies the text into a
 * caller's buffer. The text tables are indexed by the cause enums of the header, so a table and
 * its enum must keep the same order. COleException::Process goes the other way and reduces an
 * exception object to one status code.
 */
#include "platform/mfc/CException.h"

#include <cstring>
#include <iterator>

#include "platform/win/message.h"

// The second argument names the base class. IsKindOf follows this chain, and
// COleException::Process depends on it to recognise the classes.
IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)
IMPLEMENT_DYNAMIC(COleException, CException)
IMPLEMENT_DYNAMIC(COleDispatchException, CException)

namespace {
// Replaces "%1" in a message with the name of the file.
CString WithFileName(const char* text, const CString& fileName) {
    // With an empty file name, "%1 was not found." becomes "an unnamed file was not found."
    CString out(text);
    out.Replace("%1", fileName.IsEmpty() ? "an unnamed file" : fileName.GetString());
    return out;
}
}  // namespace

// The text is cut to fit and still reported as TRUE: with maxLength 5, "Out of memory." arrives as
// "Out " and a NUL. FALSE means there was no room at all or the message is empty. The help context
// is set to 0 even then.
BOOL CException::GetErrorMessage(char* buffer, UINT maxLength, UINT* helpContext) {
    if (helpContext) *helpContext = 0;
    if (!buffer || maxLength == 0) return FALSE;
    CString text = GetMessageText();
    size_t n = static_cast<size_t>(text.GetLength());
    // maxLength is at least 1 here, so the subtraction cannot wrap around.
    if (n > maxLength - 1) n = maxLength - 1;
    std::memcpy(buffer, text.GetString(), n);
    buffer[n] = '\0';
    return !text.IsEmpty();
}

// An object created with autoDelete FALSE stays alive, so its creator has to release it. Otherwise
// the pointer is invalid after this call.
void CException::Delete() {
    if (m_bAutoDelete) delete this;
}

CString CFileException::GetMessageText() const {
    static const char* const kTexts[] = {
        "No error occurred.",
        "An unknown error occurred while accessing %1.",
        "%1 was not found.",
        "%1 contains an incorrect path.",
        "%1 could not be opened because there are too many open files.",
        "Access to %1 was denied.",
        "An incorrect file handle was associated with %1.",
        "%1 could not be removed because it is the current directory.",
        "%1 could not be created because the directory is full.",
        "Seek failed on %1.",
        "A hardware I/O error was reported while accessing %1.",
        "A sharing violation occurred while accessing %1.",
        "A locking violation occurred while accessing %1.",
        "Disk full while accessing %1.",
        "An attempt was made to access %1 past its end.",
    };
    // The table covers causes 0 to 14; a value outside it, such as -1 or 15, gets the generic text
    // instead of reading past the table.
    int cause = (m_cause >= 0 && m_cause < static_cast<int>(std::size(kTexts))) ? m_cause : genericException;
    return WithFileName(kTexts[cause], m_strFileName);
}

// Several error numbers share one cause, so the mapping cannot be reversed; m_lOsError keeps the
// exact number. A number without a case, such as 87, becomes genericException.
int CFileException::OsErrorToException(LONG osError) {
    switch (osError) {
        case 0: return none;
        case 2: return fileNotFound;            // ERROR_FILE_NOT_FOUND
        case 3:                                 // ERROR_PATH_NOT_FOUND
        case 15:                                // ERROR_INVALID_DRIVE
        case 123:                               // ERROR_INVALID_NAME
        case 161:                               // ERROR_BAD_PATHNAME
        case 206: return badPath;               // ERROR_FILENAME_EXCED_RANGE
        case 4: return tooManyOpenFiles;        // ERROR_TOO_MANY_OPEN_FILES
        case 5:                                 // ERROR_ACCESS_DENIED
        case 19:                                // ERROR_WRITE_PROTECT
        // There is no cause for a file that already exists, so 80 and 183 are reported as
        // accessDenied and differ from 5 only in m_lOsError.
        case 80:                                // ERROR_FILE_EXISTS
        case 183: return accessDenied;          // ERROR_ALREADY_EXISTS
        case 6: return invalidFile;             // ERROR_INVALID_HANDLE
        case 16: return removeCurrentDir;       // ERROR_CURRENT_DIRECTORY
        case 82: return directoryFull;          // ERROR_CANNOT_MAKE
        case 25:                                // ERROR_SEEK
        case 131: return badSeek;               // ERROR_NEGATIVE_SEEK
        case 23:                                // ERROR_CRC
        case 29:                                // ERROR_WRITE_FAULT
        case 30:                                // ERROR_READ_FAULT
        case 1117: return hardIO;               // ERROR_IO_DEVICE
        case 32:                                // ERROR_SHARING_VIOLATION
        case 36: return sharingViolation;       // ERROR_SHARING_BUFFER_EXCEEDED
        case 33: return lockViolation;          // ERROR_LOCK_VIOLATION
        case 39:                                // ERROR_HANDLE_DISK_FULL
        case 112: return diskFull;              // ERROR_DISK_FULL
        case 38: return endOfFile;              // ERROR_HANDLE_EOF
        default: return genericException;
    }
}

void CFileException::ThrowOsError(LONG osError, LPCSTR fileName) {
    throw new CFileException(OsErrorToException(osError), osError, fileName);
}

CString CArchiveException::GetMessageText() const {
    static const char* const kTexts[] = {
        "No error occurred.",
        "An unexpected error occurred while reading %1.",
        "An attempt was made to write to %1 while reading it.",
        "An unexpected end of file was reached while reading %1.",
        "An attempt was made to read from %1 while writing it.",
        "%1 has an incorrect format.",
        "%1 contained an unexpected object.",
        "%1 contains an incorrect schema.",
    };
    // Same rule as for files, with causes 0 to 7.
    int cause = (m_cause >= 0 && m_cause < static_cast<int>(std::size(kTexts))) ? m_cause : genericException;
    return WithFileName(kTexts[cause], m_strFileName);
}

CString COleException::GetMessageText() const {
    char buffer[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(m_sc), 0, buffer,
                             sizeof buffer, nullptr);
    // No arguments are passed for insert sequences, so a message that contains them can fail the
    // first time. The second call leaves the sequences in the text as they stand.
    if (n == 0) {
        n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(m_sc), 0, buffer, sizeof buffer, nullptr);
    }
    if (n == 0) return "No error message is available.";
    // The length comes from n. System messages usually end with a line break, which TrimRight
    // removes.
    CString text(buffer, static_cast<int>(n));
    text.TrimRight();
    return text;
}

// OLE exceptions give their own code and the general classes a fixed one. File and archive
// exceptions have no case here, so they end as E_UNEXPECTED, as a null pointer does.
SCODE COleException::Process(const CException* e) {
    if (!e) return E_UNEXPECTED;
    if (e->IsKindOf(RUNTIME_CLASS(COleException))) return static_cast<const COleException*>(e)->m_sc;
    if (e->IsKindOf(RUNTIME_CLASS(COleDispatchException))) {
        SCODE sc = static_cast<const COleDispatchException*>(e)->m_scError;
        // m_scError starts as S_OK, which would report success for an error; E_FAIL takes its
        // place.
        return sc ? sc : E_FAIL;
    }
    if (e->IsKindOf(RUNTIME_CLASS(CMemoryException))) return E_OUTOFMEMORY;
    if (e->IsKindOf(RUNTIME_CLASS(CNotSupportedException))) return E_NOTIMPL;
    if (e->IsKindOf(RUNTIME_CLASS(CInvalidArgException))) return E_INVALIDARG;
    return E_UNEXPECTED;
}

// These helpers create the object with new and leave autoDelete at TRUE, so Delete() in the
// handler frees it.
void AfxThrowMemoryException() { throw new CMemoryException(); }
void AfxThrowInvalidArgException() { throw new CInvalidArgException(); }
void AfxThrowNotSupportedException() { throw new CNotSupportedException(); }
void AfxThrowFileException(int cause, LONG osError, LPCSTR fileName) {
    throw new CFileException(cause, osError, fileName);
}
void AfxThrowArchiveException(int cause, LPCSTR archiveName) { throw new CArchiveException(cause, archiveName); }
void AfxThrowOleException(SCODE sc) { throw new COleException(sc); }
// Takes the code first, while the constructor takes the description first.
void AfxThrowOleDispatchException(WORD code, LPCSTR description, UINT helpId) {
    throw new COleDispatchException(description, helpId, code);
}
