/*
 * Moves values between memory and a file through one byte buffer, in the single direction fixed at
 * construction. When storing, bytes gather below m_cur and go to the file when the next value does
 * not fit; when loading, the unread bytes lie between m_cur and m_max, and the file position is
 * already past them. Fixed-size values go through Put and Get, blocks through Write and Read, and
 * both paths share the buffer, so their order is kept. Close or the destructor must run while the
 * file object still exists.
 */
#include "platform/mfc/CArchive.h"

#include <cstring>
#include <string>
#include <utility>

CArchive::CArchive(CFile* file, UINT mode, int bufferSize, void*) : m_pFile(file), m_nMode(mode) {
    if (!file) AfxThrowInvalidArgException();
    // The minimum leaves room for the largest single value, 8 bytes, which Put and FillBuffer rely
    // on.
    if (bufferSize < 128) bufferSize = 128;
    m_buffer.resize(static_cast<size_t>(bufferSize));
    m_max = IsStoring() ? m_buffer.size() : 0;
    // Copied now because Throw needs the name even after Close or Abort has detached the file.
    m_strFileName = file->GetFilePath();
}

CArchive::~CArchive() {
    if (!m_pFile) return;
    if (m_nMode & bNoFlushOnDelete) {
        Abort();
        return;
    }
    try {
        // A CException from the last write ends here; a caller that must learn of it calls Close
        // itself beforehand.
        Close();
    } catch (CException* e) {
        e->Delete();
        m_pFile = nullptr;
    }
}

void CArchive::Throw(int cause) const { AfxThrowArchiveException(cause, m_strFileName); }

void CArchive::NeedStoring() const {
    if (!m_pFile) Throw(CArchiveException::genericException);
    if (!IsStoring()) Throw(CArchiveException::readOnly);
}

void CArchive::NeedLoading() const {
    if (!m_pFile) Throw(CArchiveException::genericException);
    if (!IsLoading()) Throw(CArchiveException::writeOnly);
}

void CArchive::WriteBuffer() {
    if (m_cur) m_pFile->Write(m_buffer.data(), static_cast<UINT>(m_cur));
    // Reached only when the write returned, so a throwing Write leaves the bytes pending.
    m_cur = 0;
}

// Makes at least `wanted` (<= buffer size) bytes available in the buffer or throws.
void CArchive::FillBuffer(UINT wanted) {
    size_t left = m_max - m_cur;
    if (left >= wanted) return;
    // Keeps the unread tail. With 2 bytes left at 4094 of 4096 and 4 wanted, they move to the
    // front, and the file is asked for up to 4094 more.
    if (left && m_cur) std::memmove(m_buffer.data(), m_buffer.data() + m_cur, left);
    m_cur = 0;
    m_max = left;
    while (m_max < wanted) {
        UINT n = m_pFile->Read(m_buffer.data() + m_max, static_cast<UINT>(m_buffer.size() - m_max));
        if (n == 0) Throw(CArchiveException::endOfFile);
        m_max += n;
    }
}

UINT CArchive::Read(void* buffer, UINT count) {
    NeedLoading();
    if (count == 0) return 0;
    if (!buffer) AfxThrowInvalidArgException();
    BYTE* out = static_cast<BYTE*>(buffer);
    UINT done = 0;
    size_t avail = m_max - m_cur;
    if (avail) {
        size_t n = avail < count ? avail : count;
        std::memcpy(out, m_buffer.data() + m_cur, n);
        m_cur += n;
        done = static_cast<UINT>(n);
    }
    // Entered only once the buffer is used up, so reading straight into the caller's memory cannot
    // skip buffered bytes. Short reads just loop again; a read of 0 means the end.
    while (done < count) {
        UINT rest = count - done;
        if (rest >= m_buffer.size()) {
            UINT n = m_pFile->Read(out + done, rest);
            if (n == 0) break;
            done += n;
            continue;
        }
        m_cur = 0;
        m_max = m_pFile->Read(m_buffer.data(), static_cast<UINT>(m_buffer.size()));
        if (m_max == 0) break;
        size_t n = m_max < rest ? m_max : rest;
        std::memcpy(out + done, m_buffer.data(), n);
        m_cur = n;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CArchive::ReadExact(void* buffer, UINT count) {
    if (Read(buffer, count) != count) Throw(CArchiveException::endOfFile);
}

void CArchive::Write(const void* buffer, UINT count) {
    NeedStoring();
    if (count == 0) return;
    if (!buffer) AfxThrowInvalidArgException();
    const BYTE* in = static_cast<const BYTE*>(buffer);
    if (m_cur + count <= m_buffer.size()) {
        std::memcpy(m_buffer.data() + m_cur, in, count);
        m_cur += count;
        return;
    }
    // Pending bytes must reach the file before this block does. Afterwards the buffer is empty, so
    // a block smaller than it fits.
    WriteBuffer();
    if (count >= m_buffer.size()) {
        m_pFile->Write(in, count);
        return;
    }
    std::memcpy(m_buffer.data(), in, count);
    m_cur = count;
}

template <class T>
void CArchive::Put(T bits) {
    NeedStoring();
    if (m_cur + sizeof(T) > m_buffer.size()) WriteBuffer();
    // Lowest byte first, whatever the host's byte order: the WORD 0x1234 becomes 34 12.
    for (size_t i = 0; i < sizeof(T); ++i) m_buffer[m_cur++] = static_cast<BYTE>(bits >> (8 * i));
}

template <class T>
T CArchive::Get() {
    NeedLoading();
    FillBuffer(sizeof(T));
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | (static_cast<T>(m_buffer[m_cur++]) << (8 * i)));
    return v;
}

// The inline operators in the header call these from other source files, while the template bodies
// are visible only here; without the instantiations those calls would not link.
template void CArchive::Put<WORD>(WORD);
template void CArchive::Put<DWORD>(DWORD);
template WORD CArchive::Get<WORD>();
template DWORD CArchive::Get<DWORD>();

CArchive& CArchive::operator<<(BYTE v) { Put<BYTE>(v); return *this; }
CArchive& CArchive::operator<<(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    Put<uint32_t>(bits);
    return *this;
}
CArchive& CArchive::operator<<(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    Put<uint64_t>(bits);
    return *this;
}

CArchive& CArchive::operator>>(BYTE& v) { v = Get<BYTE>(); return *this; }
CArchive& CArchive::operator>>(float& v) {
    uint32_t bits = Get<uint32_t>();
    std::memcpy(&v, &bits, 4);
    return *this;
}
CArchive& CArchive::operator>>(double& v) {
    uint64_t bits = Get<uint64_t>();
    std::memcpy(&v, &bits, 8);
    return *this;
}

DWORD CArchive::ReadCount() {
    WORD w;
    *this >> w;
    if (w != 0xFFFF) return w;
    DWORD d;
    *this >> d;
    return d;
}

void CArchive::WriteCount(DWORD count) {
    // 0xFFFF marks the long form, so 65534 is the largest count written as a WORD and 65535
    // already takes six bytes.
    if (count < 0xFFFF) {
        *this << static_cast<WORD>(count);
    } else {
        *this << static_cast<WORD>(0xFFFF) << count;
    }
}

bool CArchive::FileRemaining(ULONGLONG& out) const {
    try {
        ULONGLONG length = m_pFile->GetLength();
        ULONGLONG pos = m_pFile->GetPosition();
        out = length > pos ? length - pos : 0;
        return true;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
}

BOOL CArchive::CheckAvailable(ULONGLONG bytes) {
    NeedLoading();
    // The file position lies behind the buffered bytes, so they are counted separately: for 10
    // bytes with 6 buffered, the file must still hold 4.
    ULONGLONG buffered = m_max - m_cur;
    if (bytes <= buffered) return TRUE;
    ULONGLONG rest;
    if (!FileRemaining(rest)) return FALSE;
    if (bytes - buffered > rest) Throw(CArchiveException::endOfFile);
    return TRUE;
}

CArchive& CArchive::operator<<(const CString& s) {
    DWORD len = static_cast<DWORD>(s.GetLength());
    // A length of 300 is written as FF 2C 01. 65534 and above take the DWORD form.
    if (len < 0xFF) {
        *this << static_cast<BYTE>(len);
    } else if (len < 0xFFFE) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(len);
    } else {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << len;
    }
    Write(s.GetString(), len);
    return *this;
}

CArchive& CArchive::operator>>(CString& s) {
    BYTE b;
    *this >> b;
    DWORD len = b;
    if (b == 0xFF) {
        WORD w;
        *this >> w;
        len = w;
        if (w == 0xFFFF) *this >> len;
    }
    // Rejects an impossible length before any allocation. The result can be ignored, since the
    // stepwise loop below covers files that cannot tell their length.
    CheckAvailable(len);
    constexpr DWORD kStep = 1u << 20;
    if (len <= kStep) {
        CString text;
        if (len) ReadExact(text.GetBufferSetLength(static_cast<int>(len)), len);
        // The target changes only after all bytes have arrived; a throw above leaves s as it was.
        s = std::move(text);
        return *this;
    }
    // Read in bounded steps so that a length the file could not tell about never
    // causes one large allocation before the bytes are there.
    std::string text;
    while (text.size() < len) {
        DWORD n = len - static_cast<DWORD>(text.size());
        if (n > kStep) n = kStep;
        size_t old = text.size();
        text.resize(old + n);
        ReadExact(text.data() + old, n);
    }
    s = CString(text);
    return *this;
}

void CArchive::Flush() {
    if (!m_pFile) return;
    if (IsStoring()) {
        WriteBuffer();
        return;
    }
    size_t unread = m_max - m_cur;
    // Cleared before the seek, so the buffer counts as empty even if the seek fails. With 100 of
    // 4096 bytes consumed, the file moves back by 3996 to the next unread byte.
    m_cur = m_max = 0;
    if (unread) {
        try {
            m_pFile->Seek(-static_cast<LONGLONG>(unread), CFile::current);
        } catch (CException* e) {
            e->Delete();
        }
    }
}

void CArchive::Close() {
    if (!m_pFile) return;
    Flush();
    // Detaches only; the CFile is neither closed nor deleted here. If Flush throws, the archive
    // stays attached.
    m_pFile = nullptr;
}

void CArchive::Abort() {
    m_pFile = nullptr;
    m_cur = 0;
    m_max = IsStoring() ? m_buffer.size() : 0;
}
