/*
 * Finds the version block in a file's raw bytes, copies it into the caller's buffer and answers
 * queries on that copy. The caller asks for the size, has the buffer filled, then queries it; the
 * first two steps each read the file anew. The block is a tree of nodes, which ReadNode decodes
 * singly and FindChild searches one level at a time. Behind the block lie a trailer, which marks
 * the buffer as filled here, and room for 8-bit texts. Results point into the buffer, so it must
 * stay writable and alive while they are used.
 */
#include "platform/win/version.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sim/World.h"
#include "platform/win/codepage.h"
#include "platform/win/message.h"

namespace {

constexpr DWORD kTrailerMagic = 0x31415156;  // marks a buffer filled by GetFileVersionInfoA
// 15 characters and the zero make 16 units of 2 bytes.
constexpr size_t kKeyBytes = 32;             // "VS_VERSION_INFO" and its zero, UTF-16
// 6 + 32 = 38, rounded up to 40.
constexpr size_t kRootValue = 40;            // 6-byte header + key, padded to 4

size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }

WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
// The top byte is widened before the shift, because 0x80 or more shifted by 24 does not fit in a
// signed int.
DWORD Dword(const BYTE* p) { return static_cast<DWORD>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24); }

// Where a well-formed version block starts in the bytes, and its length.
bool FindBlock(const std::vector<BYTE>& bytes, size_t& start, size_t& length) {
    BYTE key[kKeyBytes] = {};
    const char* text = "VS_VERSION_INFO";
    for (size_t i = 0; text[i]; ++i) key[2 * i] = static_cast<BYTE>(text[i]);
    auto from = bytes.begin();
    for (;;) {
        auto hit = std::search(from, bytes.end(), key, key + kKeyBytes);
        if (hit == bytes.end()) return false;
        size_t k = static_cast<size_t>(hit - bytes.begin());
        // A rejected hit moves the search on by one byte, since the same key text may also occur
        // outside a version block.
        from = hit + 1;
        if (k < 6) continue;
        size_t s = k - 6;
        const BYTE* h = bytes.data() + s;
        size_t len = Word(h);
        if (Word(h + 2) != sizeof(VS_FIXEDFILEINFO) || Word(h + 4) != 0) continue;
        // The least length is 40 + 52 = 92 bytes, and the stated length must not run past the
        // file.
        if (len < kRootValue + sizeof(VS_FIXEDFILEINFO) || s + len > bytes.size()) continue;
        if (Dword(h + kRootValue) != VS_FFI_SIGNATURE) continue;
        start = s;
        length = len;
        return true;
    }
}

bool ReadFile(LPCSTR file, std::vector<BYTE>& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The buffer: the block, padding to 4, the trailer (magic, block length), then room for
// the 8-bit copies of the texts (a text at block offset n goes to n / 2 there).
size_t BufferSize(size_t blockLength) { return Align4(Align4(blockLength) + 8 + blockLength / 2 + 2); }

struct Node {
    size_t start = 0, end = 0;  // the node's bytes [start, end)
    WORD valueLength = 0, type = 0;
    std::string key;             // ANSI
    size_t value = 0, valueEnd = 0;
    size_t children = 0;
};

// Reads the node at offset start, which must lie within [start, limit).
bool ReadNode(const BYTE* b, size_t start, size_t limit, Node& n) {
    if (start + 6 > limit) return false;
    size_t len = Word(b + start);
    // A length under 6 could not cover the header; refusing it also guarantees that FindChild
    // moves forward.
    if (len < 6 || start + len > limit) return false;
    n.start = start;
    n.end = start + len;
    n.valueLength = Word(b + start + 2);
    n.type = Word(b + start + 4);
    size_t p = start + 6;
    std::u16string key;
    for (;; p += 2) {
        if (p + 2 > n.end) return false;
        char16_t c = static_cast<char16_t>(Word(b + p));
        if (!c) break;
        key.push_back(c);
    }
    n.key = WideToAnsi(key);
    // Padding is counted from the block's start: for the root, 38 becomes 40. The limit to n.end
    // covers a last node whose length leaves the padding out.
    n.value = std::min(Align4(p + 2), n.end);
    size_t bytes = n.type == 1 ? size_t(n.valueLength) * 2 : n.valueLength;
    n.valueEnd = std::min(n.value + bytes, n.end);
    n.children = std::min(Align4(n.valueEnd), n.end);
    return true;
}

bool FindChild(const BYTE* b, const Node& parent, const std::string& key, Node& out) {
    size_t p = parent.children;
    Node c;
    // The loop ends at the parent's end or at the first child that cannot be read; siblings after
    // that one are not seen.
    while (ReadNode(b, p, parent.end, c)) {
        if (::strcasecmp(c.key.c_str(), key.c_str()) == 0) {
            out = c;
            return true;
        }
        p = Align4(c.end);
    }
    return false;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle) {
    if (handle) *handle = 0;
    if (int32_t code = sim::PlatformCall("GetFileVersionInfoSizeA")) {
        SetLastError(static_cast<DWORD>(code));
        return 0;
    }
    std::vector<BYTE> bytes;
    if (!file || !ReadFile(file, bytes)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    size_t start = 0, length = 0;
    if (!FindBlock(bytes, start, length)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    return static_cast<DWORD>(BufferSize(length));
}

BOOL GetFileVersionInfoA(LPCSTR file, DWORD, DWORD size, LPVOID data) {
    if (int32_t code = sim::PlatformCall("GetFileVersionInfoA")) {
        SetLastError(static_cast<DWORD>(code));
        return FALSE;
    }
    std::vector<BYTE> bytes;
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!file || !ReadFile(file, bytes)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    size_t start = 0, length = 0;
    if (!FindBlock(bytes, start, length)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    // The block is located again here, so a file that changed since the size was asked for may now
    // need a larger buffer.
    if (size < BufferSize(length)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    BYTE* out = static_cast<BYTE*>(data);
    std::memset(out, 0, BufferSize(length));
    std::memcpy(out, bytes.data() + start, length);
    // For a block of 100 bytes the trailer is at 100, the texts start at 108, and the buffer takes
    // 160 in all.
    BYTE* trailer = out + Align4(length);
    DWORD words[2] = {kTrailerMagic, static_cast<DWORD>(length)};
    // Written low byte first, the order in which Dword reads them back on any host.
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k) trailer[4 * i + k] = static_cast<BYTE>(words[i] >> (8 * k));
    return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
    if (!block || !subBlock || !buffer || !length) return FALSE;
    BYTE* b = const_cast<BYTE*>(static_cast<const BYTE*>(block));
    size_t blockLength = Word(b);
    Node node;
    if (!ReadNode(b, 0, blockLength, node)) return FALSE;
    std::string path = subBlock;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t next = path.find('\\', pos);
        if (next == std::string::npos) next = path.size();
        // Empty parts are skipped, so a lone backslash stays at the root and a leading one changes
        // nothing.
        if (next > pos) {
            Node child;
            if (!FindChild(b, node, path.substr(pos, next - pos), child)) return FALSE;
            node = child;
        }
        pos = next + 1;
    }
    if (node.type != 1) {
        *buffer = b + node.value;
        *length = static_cast<UINT>(node.valueEnd - node.value);
        return TRUE;
    }
    // Text: its 8-bit copy goes into the room after the block, which only a buffer filled
    // by GetFileVersionInfoA has.
    const BYTE* trailer = b + Align4(blockLength);
    if (Dword(trailer) != kTrailerMagic || Dword(trailer + 4) != blockLength) return FALSE;
    std::u16string text;
    // Reading stops at the first zero or at the value's end, as the text may lack a terminator.
    for (size_t p = node.value; p + 2 <= node.valueEnd; p += 2) {
        char16_t c = static_cast<char16_t>(Word(b + p));
        if (!c) break;
        text.push_back(c);
    }
    std::string ansi = WideToAnsi(text);
    // A text at block offset 200 goes 100 bytes into the room. Asking twice writes the same bytes
    // to the same place, so earlier pointers keep their text. This needs WideToAnsi to give no
    // more than one byte per UTF-16 unit.
    char* copy = reinterpret_cast<char*>(b + Align4(blockLength) + 8 + node.value / 2);
    std::memcpy(copy, ansi.c_str(), ansi.size() + 1);
    *buffer = copy;
    *length = node.valueLength ? static_cast<UINT>(ansi.size() + 1) : 0;
    return TRUE;
}
