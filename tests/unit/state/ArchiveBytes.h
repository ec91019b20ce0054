// Building and reading archive bytes in memory for the state tests.
#pragma once
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/mfc/CArchive.h"
#include "platform/mfc/CFile.h"

namespace archive_bytes {

using Bytes = std::vector<BYTE>;

// Runs write on a storing archive over a memory file and returns the bytes it produced.
inline Bytes Store(const std::function<void(CArchive&)>& write) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        // Closing flushes the archive's buffer into the file; the length read below would
        // otherwise miss bytes.
        ar.Close();
    }
    size_t n = static_cast<size_t>(file.GetLength());
    // Detach hands the buffer over to the caller, so it is copied and then freed here. The length
    // has to be taken before it.
    BYTE* data = file.Detach();
    Bytes out(data, data + n);
    std::free(data);
    return out;
}

inline void Load(const Bytes& bytes, const std::function<void(CArchive&)>& read) {
    CMemFile file;
    if (!bytes.empty()) file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    // Writing left the position at the end, where a load would find nothing.
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    read(ar);
}

// Little-endian pieces of an expected archive.
struct Writer {
    Bytes out;
    Writer& b(BYTE v) { out.push_back(v); return *this; }
    // Low byte first: 1001 is 0x03E9 and becomes E9 03.
    Writer& w(WORD v) { return b(static_cast<BYTE>(v)).b(static_cast<BYTE>(v >> 8)); }
    Writer& d(DWORD v) { return w(static_cast<WORD>(v)).w(static_cast<WORD>(v >> 16)); }
    // A short string: one length byte and the characters.
    Writer& s(const std::string& text) {
        // One length byte serves texts of fewer than 255 characters; 0xFF introduces MFC's longer
        // form.
        b(static_cast<BYTE>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
        return *this;
    }
    Writer& raw(const Bytes& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return *this;
    }
};

}  // namespace archive_bytes
