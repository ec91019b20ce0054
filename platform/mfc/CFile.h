// Files: CFile over a host file, CStdioFile for lines of text, CMemFile over memory.
//
// Failures throw CFileException* with the cause and the Win32 error number (m_lOsError)
// that the system would give. Sharing modes are enforced between the handles of this
// process as the system does: a second open of a file fails with sharingViolation when
// either handle's sharing mode refuses the other's access. Paths may use "\" or "/".
// Text mode does no CR/LF translation on this platform. Open, Write, Remove and Rename
// are platform operations ("CFile::Open", ...) that the world's faults can make fail
// with a Win32 error number.
#pragma once
#include "platform/mfc/CException.h"
#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"
#include "platform/mfc/CTime.h"
#include "platform/win/wintypes.h"

struct CFileStatus {
    CTime m_ctime;  // status change, modification and access times
    CTime m_mtime;
    CTime m_atime;
    ULONGLONG m_size = 0;
    BYTE m_attribute = 0;  // 0x01 read-only, 0x10 directory
    CString m_szFullName;
};

class CFile : public CObject {
    DECLARE_DYNAMIC(CFile)
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
        // A created file that only its owner can read and write (the security descriptor
        // a Windows caller would pass).
        modeOwnerOnly = 0x10000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile();
    // Opens the file; throws CFileException* on failure.
    CFile(LPCSTR fileName, UINT openFlags);
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens the file; on failure fills *error (when given) and returns FALSE.
    virtual BOOL Open(LPCSTR fileName, UINT openFlags, CFileException* error = nullptr);
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG newLength);
    virtual ULONGLONG GetPosition() const;
    virtual void Flush();
    virtual void Close();
    // Closes without throwing.
    virtual void Abort();

    virtual CString GetFilePath() const { return m_strFileName; }
    virtual CString GetFileName() const;
    virtual CString GetFileTitle() const;
    virtual void SetFilePath(LPCSTR path) { m_strFileName = path; }
    BOOL IsOpen() const { return m_fd >= 0; }

    static void Remove(LPCSTR fileName);
    static void Rename(LPCSTR oldName, LPCSTR newName);
    // Size, attributes and time of a file; FALSE when it does not exist.
    static BOOL GetStatus(LPCSTR fileName, CFileStatus& status);

    BOOL m_bCloseOnDelete = TRUE;

protected:
    [[noreturn]] void ThrowErrno(int err) const;
    void CheckOpen() const;
    int m_fd = -1;
    UINT m_nOpenFlags = 0;
    CString m_strFileName;
};

class CStdioFile : public CFile {
    DECLARE_DYNAMIC(CStdioFile)
public:
    CStdioFile() = default;
    CStdioFile(LPCSTR fileName, UINT openFlags) : CFile(fileName, openFlags) {}

    // One line without its "\n" (a "\r" before it stays); FALSE at the end of the file.
    virtual BOOL ReadString(CString& line);
    // At most maxCount - 1 bytes, up to and including a "\n", NUL-terminated; null at
    // the end of the file.
    virtual LPSTR ReadString(LPSTR buffer, UINT maxCount);
    virtual void WriteString(LPCSTR text);
};

// A file in memory. Detach hands out the buffer (allocated with malloc); an attached
// buffer with growBytes 0 has a fixed size and a write past its end throws
// CMemoryException*.
class CMemFile : public CFile {
    DECLARE_DYNAMIC(CMemFile)
public:
    explicit CMemFile(UINT growBytes = 1024);
    CMemFile(BYTE* buffer, UINT bufferSize, UINT growBytes = 0);
    ~CMemFile() override;

    void Attach(BYTE* buffer, UINT bufferSize, UINT growBytes = 0);
    BYTE* Detach();

    BOOL Open(LPCSTR fileName, UINT openFlags, CFileException* error = nullptr) override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetLength() const override { return m_nFileSize; }
    void SetLength(ULONGLONG newLength) override;
    ULONGLONG GetPosition() const override { return m_nPosition; }
    void Flush() override {}
    void Close() override;
    void Abort() override { Close(); }

protected:
    void GrowFile(size_t newSize);
    void FreeBuffer();

    UINT m_nGrowBytes;
    BYTE* m_lpBuffer = nullptr;
    size_t m_nBufferSize = 0;
    size_t m_nFileSize = 0;
    size_t m_nPosition = 0;
    BOOL m_bAutoDelete = TRUE;
};
