// CArchive: a buffered binary stream over a CFile, for storing or for loading.
//
// Layout, little-endian, with nothing between values: BYTE, WORD, DWORD/LONG as 1, 2
// and 4 bytes; float and double as 4 and 8 IEEE bytes; a string as its length (a BYTE
// below 255; else 0xFF and a WORD below 0xFFFE; else 0xFF, 0xFFFF and a DWORD) and its
// bytes; a count as a WORD below 0xFFFF, else 0xFFFF and a DWORD.
//
// A read past the end of the data throws CArchiveException* (endOfFile), as does a
// length or count that is larger than what the file still holds; writing to a loading
// archive throws readOnly, reading from a storing one writeOnly. Host `long` has no
// operator on purpose: archive values have fixed widths (use LONG, DWORD).
#pragma once
#include <vector>

#include "platform/mfc/CException.h"
#include "platform/mfc/CFile.h"
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"

class CArchive {
public:
    enum Mode { store = 0, load = 1, bNoFlushOnDelete = 2, bNoByteSwap = 4 };

    CArchive(CFile* file, UINT mode, int bufferSize = 4096, void* buffer = nullptr);
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return (m_nMode & load) != 0; }
    BOOL IsStoring() const { return (m_nMode & load) == 0; }
    BOOL IsBufferEmpty() const { return m_cur == m_max; }
    CFile* GetFile() const { return m_pFile; }

    // Reads up to count bytes; returns how many were read (fewer only at the end).
    UINT Read(void* buffer, UINT count);
    // Reads exactly count bytes or throws endOfFile.
    void ReadExact(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);

    DWORD ReadCount();
    void WriteCount(DWORD count);

    // Throws endOfFile when the data cannot hold `bytes` more bytes. Returns TRUE when
    // that was verified, FALSE when the file cannot tell its length. Loaders call it
    // before sizing anything for a count or length read from the data.
    BOOL CheckAvailable(ULONGLONG bytes);

    // Storing: writes the buffer to the file. Loading: gives unread buffered bytes
    // back to the file.
    void Flush();
    void Close();
    // Detaches from the file without writing what is buffered; never throws.
    void Abort();

    CArchive& operator<<(BYTE v);
    CArchive& operator<<(char v) { return *this << static_cast<BYTE>(v); }
    CArchive& operator<<(signed char v) { return *this << static_cast<BYTE>(v); }
    CArchive& operator<<(WORD v) {
        if (!PutBuffered(v)) Put<WORD>(v);
        return *this;
    }
    CArchive& operator<<(short v) { return *this << static_cast<WORD>(v); }
    CArchive& operator<<(DWORD v) {
        if (!PutBuffered(v)) Put<DWORD>(v);
        return *this;
    }
    CArchive& operator<<(LONG v) { return *this << static_cast<DWORD>(v); }
    CArchive& operator<<(float v);
    CArchive& operator<<(double v);
    CArchive& operator<<(long) = delete;
    CArchive& operator<<(unsigned long) = delete;
    CArchive& operator<<(bool) = delete;

    CArchive& operator>>(BYTE& v);
    CArchive& operator>>(char& v) { return *this >> reinterpret_cast<BYTE&>(v); }
    CArchive& operator>>(signed char& v) { return *this >> reinterpret_cast<BYTE&>(v); }
    CArchive& operator>>(WORD& v) {
        if (!GetBuffered(v)) v = Get<WORD>();
        return *this;
    }
    CArchive& operator>>(short& v) { return *this >> reinterpret_cast<WORD&>(v); }
    CArchive& operator>>(DWORD& v) {
        if (!GetBuffered(v)) v = Get<DWORD>();
        return *this;
    }
    CArchive& operator>>(LONG& v) { return *this >> reinterpret_cast<DWORD&>(v); }
    CArchive& operator>>(float& v);
    CArchive& operator>>(double& v);
    CArchive& operator>>(long&) = delete;
    CArchive& operator>>(unsigned long&) = delete;
    CArchive& operator>>(bool&) = delete;

    CArchive& operator<<(const CString& s);
    CArchive& operator<<(const char* s) { return *this << CString(s); }
    CArchive& operator>>(CString& s);

private:
    [[noreturn]] void Throw(int cause) const;
    void NeedStoring() const;
    void NeedLoading() const;
    void FillBuffer(UINT wanted);
    void WriteBuffer();
    template <class T>
    void Put(T bits);
    template <class T>
    T Get();
    // The usual case of Put and Get, inline: an open archive of the right direction whose
    // buffer has the room or the bytes. False: Put or Get does the work (and the throwing).
    template <class T>
    bool PutBuffered(T bits) {
        if (!m_pFile || (m_nMode & load) || m_cur + sizeof(T) > m_buffer.size()) return false;
        BYTE* out = m_buffer.data() + m_cur;
        for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<BYTE>(bits >> (8 * i));
        m_cur += sizeof(T);
        return true;
    }
    template <class T>
    bool GetBuffered(T& v) {
        if (!m_pFile || !(m_nMode & load) || m_max - m_cur < sizeof(T)) return false;
        const BYTE* in = m_buffer.data() + m_cur;
        T bits = 0;
        for (size_t i = 0; i < sizeof(T); ++i) bits = static_cast<T>(bits | (static_cast<T>(in[i]) << (8 * i)));
        v = bits;
        m_cur += sizeof(T);
        return true;
    }
    // Bytes the file still holds after the buffer; false when it cannot tell.
    bool FileRemaining(ULONGLONG& out) const;

    CFile* m_pFile;
    UINT m_nMode;
    std::vector<BYTE> m_buffer;
    size_t m_cur = 0;  // next byte of the buffer
    size_t m_max = 0;  // end of valid bytes (loading) or of the buffer (storing)
    CString m_strFileName;
};
