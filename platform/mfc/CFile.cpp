/*
 * Provides files with Win32 error numbers and sharing modes on top of POSIX descriptors, line-wise
 * text access, and a file kept in memory. Open checks the wanted access against a process-wide
 * table of open handles and adds its own entry, Close and Abort remove that entry, and Remove and
 * Rename consult the table. Open reports a failure through its error argument, while reading,
 * writing and seeking throw. CStdioFile works through Read, Write and Seek alone, and CMemFile
 * implements these on a buffer that it owns or that a caller has attached.
 */
#include "platform/mfc/CFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/World.h"

IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CStdioFile, CFile)
IMPLEMENT_DYNAMIC(CMemFile, CFile)

namespace {

// Win32 error numbers produced by the file operations.
constexpr LONG kFileNotFound = 2;
constexpr LONG kPathNotFound = 3;
constexpr LONG kTooManyOpenFiles = 4;
constexpr LONG kAccessDenied = 5;
constexpr LONG kInvalidHandle = 6;
constexpr LONG kNotSameDevice = 17;
constexpr LONG kGenFailure = 31;
constexpr LONG kSharingViolation = 32;
constexpr LONG kInvalidParameter = 87;
constexpr LONG kDiskFull = 112;
constexpr LONG kNegativeSeek = 131;
constexpr LONG kDirNotEmpty = 145;
constexpr LONG kAlreadyExists = 183;
constexpr LONG kFileNameTooLong = 206;
constexpr LONG kIoDevice = 1117;

// Changes only the separators: "data\a.txt" becomes "data/a.txt". A null name becomes an empty
// path, which Open rejects.
std::string HostPath(LPCSTR name) {
    std::string p = name ? name : "";
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

// A name without a slash lies in the current directory, which counts as existing. For "a/b.txt"
// the directory "a" is checked, for "/b.txt" the root.
bool ParentExists(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return true;
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path is needed for ENOENT alone, which POSIX uses both for a missing file and for a missing
// directory, while Win32 has 2 and 3. The results 17, 31, 87 and 145 have no case in
// OsErrorToException, so they surface as genericException with the number kept.
LONG ErrnoToWin32(int err, const std::string& path) {
    switch (err) {
        case ENOENT: return ParentExists(path) ? kFileNotFound : kPathNotFound;
        case ENOTDIR: return kPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY: return kAccessDenied;
        case EMFILE:
        case ENFILE: return kTooManyOpenFiles;
        case EBADF: return kInvalidHandle;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return kDiskFull;
        case EEXIST: return kAlreadyExists;
        case ENAMETOOLONG: return kFileNameTooLong;
        case EINVAL: return kInvalidParameter;
        case EIO: return kIoDevice;
        case EBUSY: return kSharingViolation;
        case EXDEV: return kNotSameDevice;
        case ENOTEMPTY: return kDirNotEmpty;
        default: return kGenFailure;
    }
}

// The handles of this process, for the sharing-mode checks. Never destroyed, so that
// files closed by static destructors at exit still find it.
struct OpenHandle {
    // The owner is only a key for Unregister. Device and inode together identify the file, so two
    // different paths to the same file are recognised as one.
    const CFile* owner;
    dev_t dev;
    ino_t ino;
    bool read, write, shareRead, shareWrite;
};
std::mutex& HandlesLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}
// Use the list only while holding HandlesLock.
std::vector<OpenHandle>& Handles() {
    static std::vector<OpenHandle>* handles = new std::vector<OpenHandle>;
    return *handles;
}

// The caller must already hold HandlesLock; a std::mutex cannot be locked again by the same
// thread.
bool IsOpenedHere(const struct stat& st) {
    for (const auto& h : Handles())
        if (h.dev == st.st_dev && h.ino == st.st_ino) return true;
    return false;
}

// Takes the lock itself, so it must not be called with the lock held. One entry per owner is
// enough, since Open aborts an earlier file before it registers a new one.
void Unregister(const CFile* owner) {
    std::lock_guard<std::mutex> guard(HandlesLock());
    auto& hs = Handles();
    for (size_t i = 0; i < hs.size(); ++i)
        if (hs[i].owner == owner) {
            hs.erase(hs.begin() + static_cast<long>(i));
            return;
        }
}

void FillError(CFileException* error, LONG osError, LPCSTR fileName) {
    if (!error) return;
    error->m_cause = CFileException::OsErrorToException(osError);
    error->m_lOsError = osError;
    error->m_strFileName = fileName;
}

}  // namespace

// ---------------------------------------------------------------------------- CFile

CFile::CFile() = default;

// The local error object dies with this function, so its contents go into a new one on the heap,
// which the handler releases with Delete().
CFile::CFile(LPCSTR fileName, UINT openFlags) {
    CFileException error;
    if (!Open(fileName, openFlags, &error))
        throw new CFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CFile::~CFile() {
    // Abort is used because Close can throw, which a destructor must not do.
    if (m_fd >= 0 && m_bCloseOnDelete) Abort();
}

BOOL CFile::Open(LPCSTR fileName, UINT openFlags, CFileException* error) {
    // An earlier file is given up first, even if the new one then fails to open.
    if (m_fd >= 0) Abort();
    if (LONG rc = sim::PlatformCall("CFile::Open")) {
        FillError(error, rc, fileName);
        return FALSE;
    }
    std::string path = HostPath(fileName);
    if (path.empty()) {
        FillError(error, kPathNotFound, fileName);
        return FALSE;
    }
    // The low two bits hold the access mode; 3 is not a mode.
    UINT access = openFlags & 3;
    if (access == 3) {
        FillError(error, kInvalidParameter, fileName);
        return FALSE;
    }
    bool read = access != modeWrite, write = access != modeRead;
    bool shareRead = false, shareWrite = false;
    switch (openFlags & 0x70) {
        case shareDenyWrite: shareRead = true; break;
        case shareDenyRead: shareWrite = true; break;
        case shareDenyNone: shareRead = shareWrite = true; break;
        default: break;  // compatibility and exclusive: no sharing
    }
    int flags = O_CLOEXEC | (read && write ? O_RDWR : (write ? O_WRONLY : O_RDONLY));
    // O_TRUNC is not passed, because the contents must survive if the sharing check below refuses
    // the file.
    if (openFlags & modeCreate) flags |= O_CREAT;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, (openFlags & modeOwnerOnly) ? 0600 : 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        FillError(error, ErrnoToWin32(errno, path), fileName);
        return FALSE;
    }
    // The mode given to open counts only for a newly created file; fchmod also restricts one that
    // already existed.
    if ((openFlags & modeOwnerOnly) && ::fchmod(fd, 0600) != 0) {
        // close may overwrite errno, so it is saved first.
        const int cause = errno;
        ::close(fd);
        FillError(error, ErrnoToWin32(cause, path), fileName);
        return FALSE;
    }
    struct stat st;
    // POSIX lets a directory be opened for reading, so it has to be refused here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        FillError(error, kAccessDenied, fileName);
        return FALSE;
    }
    {
        // The lock is held from the check to the new entry, so two threads cannot both pass the
        // check with conflicting modes.
        std::lock_guard<std::mutex> guard(HandlesLock());
        for (const auto& h : Handles()) {
            if (h.dev != st.st_dev || h.ino != st.st_ino) continue;
            // Sharing must suit both sides: the earlier handle has to allow this access, and this
            // one has to allow the earlier access. If a file is open for reading with
            // shareDenyWrite, a second open for writing fails; one for reading with shareDenyNone
            // succeeds, but with exclusive sharing it fails.
            if ((read && !h.shareRead) || (write && !h.shareWrite) || (h.read && !shareRead) ||
                (h.write && !shareWrite)) {
                ::close(fd);
                FillError(error, kSharingViolation, fileName);
                return FALSE;
            }
        }
        if ((openFlags & modeCreate) && !(openFlags & modeNoTruncate) && st.st_size != 0) {
            // ftruncate needs a descriptor open for writing, so a file opened for reading only is
            // emptied through its path.
            int rc = write ? ::ftruncate(fd, 0) : ::truncate(path.c_str(), 0);
            if (rc != 0) {
                int err = errno;
                ::close(fd);
                FillError(error, ErrnoToWin32(err, path), fileName);
                return FALSE;
            }
        }
        Handles().push_back(OpenHandle{this, st.st_dev, st.st_ino, read, write, shareRead, shareWrite});
    }
    // The members are set only after every check has passed, so a failed Open leaves the object
    // closed.
    m_fd = fd;
    m_nOpenFlags = openFlags;
    m_strFileName = fileName;
    m_bCloseOnDelete = TRUE;
    return TRUE;
}

void CFile::ThrowErrno(int err) const {
    CFileException::ThrowOsError(ErrnoToWin32(err, HostPath(m_strFileName)), m_strFileName);
}

void CFile::CheckOpen() const {
    if (m_fd < 0) CFileException::ThrowOsError(kInvalidHandle, m_strFileName);
}

// Keeps reading until count bytes have arrived or the file ends, so a result below count means the
// end was reached. With count 0, a null buffer is accepted.
UINT CFile::Read(void* buffer, UINT count) {
    CheckOpen();
    if (count == 0) return 0;
    if (!buffer) AfxThrowInvalidArgException();
    if ((m_nOpenFlags & 3) == modeWrite) CFileException::ThrowOsError(kAccessDenied, m_strFileName);
    if (LONG rc = sim::PlatformCall("CFile::Read")) CFileException::ThrowOsError(rc, m_strFileName);
    UINT done = 0;
    while (done < count) {
        ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno);
        }
        if (n == 0) break;
        done += static_cast<UINT>(n);
    }
    return done;
}

// The system may take fewer bytes than asked, so the loop writes the rest. When it throws, the
// first part of the data may already be in the file.
void CFile::Write(const void* buffer, UINT count) {
    CheckOpen();
    if (count == 0) return;
    if (!buffer) AfxThrowInvalidArgException();
    if ((m_nOpenFlags & 3) == modeRead) CFileException::ThrowOsError(kAccessDenied, m_strFileName);
    if (LONG rc = sim::PlatformCall("CFile::Write")) CFileException::ThrowOsError(rc, m_strFileName);
    UINT done = 0;
    while (done < count) {
        ssize_t n = ::write(m_fd, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno);
        }
        // Without this, a write that makes no progress would repeat forever.
        if (n == 0) CFileException::ThrowOsError(kDiskFull, m_strFileName);
        done += static_cast<UINT>(n);
    }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    CheckOpen();
    int whence = from == begin ? SEEK_SET : (from == current ? SEEK_CUR : (from == end ? SEEK_END : -1));
    if (whence < 0) CFileException::ThrowOsError(kInvalidParameter, m_strFileName);
    off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    // whence is known to be valid here, so EINVAL is taken to mean a position before the start of
    // the file.
    if (pos < 0) CFileException::ThrowOsError(errno == EINVAL ? kNegativeSeek : ErrnoToWin32(errno, ""), m_strFileName);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const {
    CheckOpen();
    struct stat st;
    if (::fstat(m_fd, &st) != 0) ThrowErrno(errno);
    return static_cast<ULONGLONG>(st.st_size);
}

void CFile::SetLength(ULONGLONG newLength) {
    CheckOpen();
    if ((m_nOpenFlags & 3) == modeRead) CFileException::ThrowOsError(kAccessDenied, m_strFileName);
    // off_t is signed; a larger value would turn negative in the cast below.
    if (newLength > static_cast<ULONGLONG>(INT64_MAX)) CFileException::ThrowOsError(kInvalidParameter, m_strFileName);
    if (::ftruncate(m_fd, static_cast<off_t>(newLength)) != 0) ThrowErrno(errno);
}

ULONGLONG CFile::GetPosition() const {
    CheckOpen();
    off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0) ThrowErrno(errno);
    return static_cast<ULONGLONG>(pos);
}

void CFile::Flush() {
    // Writes go straight to the system; nothing is held back here.
}

void CFile::Close() {
    if (m_fd < 0) return;
    // A failed close (the system could not flush what was written) still releases the handle.
    const LONG injected = sim::PlatformCall("CFile::Close");
    // Done while the descriptor is still open: once it is closed, the inode number of a deleted
    // file can be reused, and a stale entry would then match the wrong file.
    Unregister(this);
    int rc = ::close(m_fd);
    int err = errno;
    // The real descriptor has been closed all the same; only the reported outcome is replaced.
    if (injected) {
        rc = -1;
        err = 0;
    }
    m_fd = -1;
    // The name is copied before it is cleared because the exceptions below need it. All members
    // are reset before anything is thrown, so the object counts as closed even after a failure.
    CString name = m_strFileName;
    m_strFileName.Empty();
    m_bCloseOnDelete = FALSE;
    if (injected) CFileException::ThrowOsError(injected, name);
    // After EINTR Linux has already released the descriptor, so this is not treated as a failure.
    if (rc != 0 && err != EINTR) CFileException::ThrowOsError(ErrnoToWin32(err, ""), name);
}

// Closes like Close but ignores the result, for callers that cannot handle an exception.
void CFile::Abort() {
    if (m_fd < 0) return;
    Unregister(this);
    ::close(m_fd);
    m_fd = -1;
    m_strFileName.Empty();
    m_bCloseOnDelete = FALSE;
}

CString CFile::GetFileName() const {
    const std::string& p = m_strFileName.str();
    // The name is kept as the caller gave it, so both kinds of separator can occur.
    size_t slash = p.find_last_of("/\\");
    return CString(slash == std::string::npos ? p : p.substr(slash + 1));
}

// Only the last extension is cut: "a.tar.gz" gives "a.tar". A name without a dot is returned
// whole.
CString CFile::GetFileTitle() const {
    CString name = GetFileName();
    int dot = name.ReverseFind('.');
    return dot < 0 ? name : name.Left(dot);
}

void CFile::Remove(LPCSTR fileName) {
    if (LONG rc = sim::PlatformCall("CFile::Remove")) CFileException::ThrowOsError(rc, fileName);
    std::string path = HostPath(fileName);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) CFileException::ThrowOsError(kAccessDenied, fileName);
        std::lock_guard<std::mutex> guard(HandlesLock());
        // POSIX would delete a file that is still open; Win32 reports a sharing violation, which
        // the handle table makes possible for files open in this process.
        if (IsOpenedHere(st)) CFileException::ThrowOsError(kSharingViolation, fileName);
    }
    if (::unlink(path.c_str()) != 0) CFileException::ThrowOsError(ErrnoToWin32(errno, path), fileName);
}

void CFile::Rename(LPCSTR oldName, LPCSTR newName) {
    if (LONG rc = sim::PlatformCall("CFile::Rename")) CFileException::ThrowOsError(rc, oldName);
    std::string from = HostPath(oldName), to = HostPath(newName);
    struct stat st;
    if (::stat(from.c_str(), &st) != 0) CFileException::ThrowOsError(ErrnoToWin32(errno, from), oldName);
    {
        std::lock_guard<std::mutex> guard(HandlesLock());
        if (IsOpenedHere(st)) CFileException::ThrowOsError(kSharingViolation, oldName);
    }
    // Checked in advance because errors further down are translated with the old path, which could
    // not show that the target directory is missing.
    if (!ParentExists(to)) CFileException::ThrowOsError(kPathNotFound, oldName);
    // Like the system, never replace an existing file.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    int err = errno;
    // The kernel or the file system may not support the no-replace flag. lstat then looks for the
    // target itself, so even a link that points nowhere counts as existing.
    if (err == EINVAL || err == ENOSYS) {
        struct stat target;
        if (::lstat(to.c_str(), &target) == 0) CFileException::ThrowOsError(kAlreadyExists, oldName);
        if (::rename(from.c_str(), to.c_str()) == 0) return;
        err = errno;
    }
    CFileException::ThrowOsError(err == EEXIST ? kAlreadyExists : ErrnoToWin32(err, from), oldName);
}

// Reports a missing file with FALSE instead of an exception and leaves status unchanged.
BOOL CFile::GetStatus(LPCSTR fileName, CFileStatus& status) {
    std::string path = HostPath(fileName);
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return FALSE;
    status.m_size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
    // 0x10 marks a directory and 0x01 a file its owner may not write, so a read-only directory
    // gets 0x11.
    status.m_attribute = static_cast<BYTE>((S_ISDIR(st.st_mode) ? 0x10 : 0) | ((st.st_mode & S_IWUSR) ? 0 : 0x01));
    status.m_ctime = CTime(static_cast<int64_t>(st.st_ctime));
    status.m_mtime = CTime(static_cast<int64_t>(st.st_mtime));
    status.m_atime = CTime(static_cast<int64_t>(st.st_atime));
    status.m_szFullName = fileName;
    return TRUE;
}

// ---------------------------------------------------------------------------- CStdioFile

BOOL CStdioFile::ReadString(CString& line) {
    // Reads in blocks and seeks back over whatever follows the newline, so the file must be
    // seekable. For "ab\ncd" one Read returns 5 bytes, k is 2, and moving back 5 - 2 - 1 = 2 bytes
    // leaves the position at "c". The newline is dropped, but a carriage return before it stays in
    // the line.
    std::string text;
    bool any = false;
    char buf[256];
    for (;;) {
        UINT n = Read(buf, sizeof buf);
        if (n == 0) break;
        any = true;
        const void* nl = std::memchr(buf, '\n', n);
        if (nl) {
            UINT k = static_cast<UINT>(static_cast<const char*>(nl) - buf);
            text.append(buf, k);
            if (n - k - 1 > 0) Seek(-static_cast<LONGLONG>(n - k - 1), current);
            break;
        }
        text.append(buf, n);
    }
    line = CString(text);
    // An empty line gives TRUE with an empty text; FALSE means nothing was left to read.
    return any;
}

// Unlike the CString form, this one keeps the newline. maxCount includes the closing NUL: with 4,
// the text "abcdef" gives "abc" and the next call goes on at "d".
LPSTR CStdioFile::ReadString(LPSTR buffer, UINT maxCount) {
    if (!buffer || maxCount == 0) AfxThrowInvalidArgException();
    UINT want = maxCount - 1, got = 0;
    bool any = false;
    while (got < want) {
        UINT chunk = want - got < 256 ? want - got : 256;
        UINT n = Read(buffer + got, chunk);
        if (n == 0) break;
        any = true;
        const void* nl = std::memchr(buffer + got, '\n', n);
        if (nl) {
            UINT k = static_cast<UINT>(static_cast<const char*>(nl) - (buffer + got));
            if (n - k - 1 > 0) Seek(-static_cast<LONGLONG>(n - k - 1), current);
            got += k + 1;
            break;
        }
        got += n;
    }
    buffer[got] = '\0';
    // With maxCount 1 nothing can be read, so the result is an empty string and not null, which
    // stands for the end of the file.
    return any || want == 0 ? buffer : nullptr;
}

// Writes the text as it is, without adding a newline.
void CStdioFile::WriteString(LPCSTR text) {
    if (!text) AfxThrowInvalidArgException();
    Write(text, static_cast<UINT>(std::strlen(text)));
}

// ---------------------------------------------------------------------------- CMemFile

CMemFile::CMemFile(UINT growBytes) : m_nGrowBytes(growBytes) {}

CMemFile::CMemFile(BYTE* buffer, UINT bufferSize, UINT growBytes) : m_nGrowBytes(growBytes) {
    Attach(buffer, bufferSize, growBytes);
}

CMemFile::~CMemFile() { FreeBuffer(); }

// m_bAutoDelete tells whether the buffer is ours; an attached one is only forgotten. Our own comes
// from malloc or realloc, hence free.
void CMemFile::FreeBuffer() {
    if (m_lpBuffer && m_bAutoDelete) std::free(m_lpBuffer);
    m_lpBuffer = nullptr;
    m_nBufferSize = m_nFileSize = m_nPosition = 0;
}

void CMemFile::Attach(BYTE* buffer, UINT bufferSize, UINT growBytes) {
    FreeBuffer();
    m_lpBuffer = buffer;
    m_nBufferSize = buffer ? bufferSize : 0;
    // With growBytes 0 the buffer is a file of fixed size whose contents can be read at once: 100
    // bytes give a length of 100. Otherwise the file starts empty and the buffer is merely room to
    // write in.
    m_nFileSize = growBytes == 0 ? m_nBufferSize : 0;
    m_nGrowBytes = growBytes;
    m_nPosition = 0;
    m_bAutoDelete = FALSE;
}

// Ownership passes to the caller, who must release a buffer allocated here with std::free. The
// object is left empty and can be written again if its grow size is not 0.
BYTE* CMemFile::Detach() {
    BYTE* buffer = m_lpBuffer;
    m_lpBuffer = nullptr;
    m_nBufferSize = m_nFileSize = m_nPosition = 0;
    m_bAutoDelete = TRUE;
    return buffer;
}

// A memory file has no name to open, so this fails in every case.
BOOL CMemFile::Open(LPCSTR, UINT, CFileException* error) {
    if (error) {
        error->m_cause = CFileException::genericException;
        error->m_lOsError = -1;
    }
    return FALSE;
}

void CMemFile::GrowFile(size_t newSize) {
    if (newSize <= m_nBufferSize) return;
    // A grow size of 0 means the buffer may not grow.
    if (m_nGrowBytes == 0) AfxThrowMemoryException();
    // At least twice the room it had, so that a file written in small pieces is copied
    // a few times only; a multiple of the grow size.
    size_t wanted = newSize;
    if (m_nBufferSize <= SIZE_MAX / 2 && m_nBufferSize * 2 > wanted) wanted = m_nBufferSize * 2;
    // Rounds up to a multiple of the grow size. With grow size 1024 and a buffer of 1024, newSize
    // 1025 is first doubled to 2048 and stays there, while 5000 becomes 5120. If the sum wraps
    // around, the result is smaller than wanted, which the next line catches.
    size_t size = (wanted + m_nGrowBytes - 1) / m_nGrowBytes * m_nGrowBytes;
    if (size < wanted) AfxThrowMemoryException();
    BYTE* grown;
    if (m_bAutoDelete) {
        // If realloc fails, the old block stays valid and m_lpBuffer still points to it, so the
        // contents are not lost.
        grown = static_cast<BYTE*>(std::realloc(m_lpBuffer, size));
        if (!grown) AfxThrowMemoryException();
    } else {
        // An attached buffer belongs to its owner: move the contents to our own.
        grown = static_cast<BYTE*>(std::malloc(size));
        if (!grown) AfxThrowMemoryException();
        if (m_nFileSize) std::memcpy(grown, m_lpBuffer, m_nFileSize);
        m_bAutoDelete = TRUE;
    }
    m_lpBuffer = grown;
    m_nBufferSize = size;
}

UINT CMemFile::Read(void* buffer, UINT count) {
    // The position may lie beyond the end after a Seek; that reads as the end of the file.
    if (count == 0 || m_nPosition >= m_nFileSize) return 0;
    if (!buffer) AfxThrowInvalidArgException();
    size_t n = m_nFileSize - m_nPosition < count ? m_nFileSize - m_nPosition : count;
    std::memcpy(buffer, m_lpBuffer + m_nPosition, n);
    m_nPosition += n;
    return static_cast<UINT>(n);
}

void CMemFile::Write(const void* buffer, UINT count) {
    if (count == 0) return;
    if (!buffer) AfxThrowInvalidArgException();
    size_t end = m_nPosition + count;
    // Growing comes first, so if it throws, contents and position are unchanged. It may also move
    // the buffer, so m_lpBuffer must be read afterwards.
    GrowFile(end);
    // Seeking past the end leaves a gap that has to read as zeros: with length 10 and position 15,
    // bytes 10 to 14 are cleared.
    if (m_nPosition > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, m_nPosition - m_nFileSize);
    std::memcpy(m_lpBuffer + m_nPosition, buffer, count);
    m_nPosition = end;
    if (end > m_nFileSize) m_nFileSize = end;
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
    LONGLONG base = from == begin ? 0
                  : from == current ? static_cast<LONGLONG>(m_nPosition)
                  : from == end ? static_cast<LONGLONG>(m_nFileSize)
                                : -1;
    if (base < 0) AfxThrowFileException(CFileException::badSeek);
    LONGLONG pos = base + offset;
    if (pos < 0 || (offset > 0 && pos < base)) AfxThrowFileException(CFileException::badSeek, kNegativeSeek);
    // A position beyond the end is accepted and does not change the length; a later Write fills
    // the gap.
    m_nPosition = static_cast<size_t>(pos);
    return static_cast<ULONGLONG>(pos);
}

void CMemFile::SetLength(ULONGLONG newLength) {
    if (newLength > SIZE_MAX / 2) AfxThrowMemoryException();
    size_t n = static_cast<size_t>(newLength);
    GrowFile(n);
    // The added part is cleared because the buffer may hold old bytes there, for instance after
    // the file was shortened.
    if (n > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, n - m_nFileSize);
    m_nFileSize = n;
    if (m_nPosition > n) m_nPosition = n;
}

// Discards the contents, so call Detach first to keep them. The grow size is then 0, and writing
// throws until Attach supplies a buffer.
void CMemFile::Close() {
    FreeBuffer();
    m_nGrowBytes = 0;
    m_bAutoDelete = TRUE;
}
