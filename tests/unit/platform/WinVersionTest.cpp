/*
 * Builds Windows version blocks byte by byte, hides them in files and reads them back through the
 * version calls. Node lays out one element of the tree, Text and Block build on it, WriteLibrary
 * puts a block among other bytes, and Load and Query fetch it and look up strings the way a
 * program would. Sizes and offsets are relative to the start of a node, so a change in Node's
 * layout also moves the offsets patched in the last test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sim/World.h"
#include "platform/win/message.h"
#include "platform/win/version.h"
#include "unit/platform/SimTestFolder.h"

namespace {

using Bytes = std::vector<BYTE>;

// Fills up to a multiple of four, counted from the start of this vector. Nested nodes stay aligned
// because a parent is padded before each child is appended.
void Pad(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
}
// Overwrites two existing bytes, low byte first: 0x0409 becomes 09 04.
void PutWord(Bytes& b, size_t at, WORD w) {
    b[at] = static_cast<BYTE>(w);
    b[at + 1] = static_cast<BYTE>(w >> 8);
}
// UTF-16 with the low byte first, closed by a two-byte zero.
void AddWide(Bytes& b, const std::u16string& s) {
    for (char16_t c : s) {
        b.push_back(static_cast<BYTE>(c));
        b.push_back(static_cast<BYTE>(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
}

// One node of a version block, laid out as the resource compiler does.
Bytes Node(const std::u16string& key, WORD type, const Bytes& value, WORD valueLength, const std::vector<Bytes>& children) {
    // Room for length, value length and type. They are filled in last, because the total is known
    // only after the children are in.
    Bytes b(6, 0);
    AddWide(b, key);
    Pad(b);
    b.insert(b.end(), value.begin(), value.end());
    for (const auto& c : children) {
        // Padding goes before a child and not after the last one, so the stored length ends with
        // the node's last real byte.
        Pad(b);
        b.insert(b.end(), c.begin(), c.end());
    }
    PutWord(b, 0, static_cast<WORD>(b.size()));
    PutWord(b, 2, valueLength);
    PutWord(b, 4, type);
    return b;
}

// A text's value length counts characters with the zero, not bytes: "1.01.0042" gives 10, although
// 20 bytes are stored.
Bytes Text(const std::u16string& key, const std::u16string& text) {
    Bytes v;
    AddWide(v, text);
    return Node(key, 1, v, static_cast<WORD>(text.size() + 1), {});
}

Bytes Block(const std::u16string& table) {
    VS_FIXEDFILEINFO f{};
    f.dwSignature = VS_FFI_SIGNATURE;
    f.dwStrucVersion = VS_FFI_STRUCVERSION;
    // Two 16-bit halves per number: 1 and 1, then 0 and 42 (0x2A), the same version as the text
    // "1.01.0042".
    f.dwFileVersionMS = 0x00010001;
    f.dwFileVersionLS = 0x0000002A;
    f.dwFileType = VFT_DLL;
    Bytes fixed(sizeof f);
    std::memcpy(fixed.data(), &f, sizeof f);
    Bytes strings = Node(u"StringFileInfo", 1, {}, 0,
                         {Node(table, 1, {}, 0,
                               {Text(u"CompanyName", u"Tessaly\u00AE"), Text(u"FileVersion", u"1.01.0042"),
                                Text(u"SpecialBuild", u"")})});
    // Language 0x0409 and code page 0x04B0, low byte first. The same pair written as hex text is
    // the table's key, "040904B0".
    Bytes translation = {0x09, 0x04, 0xB0, 0x04};
    Bytes vars = Node(u"VarFileInfo", 1, {}, 0, {Node(u"Translation", 0, translation, 4, {})});
    return Node(u"VS_VERSION_INFO", 0, fixed, sizeof f, {strings, vars});
}

// A file as a shared library carries the block: somewhere among other bytes, unaligned,
// after a stray copy of the key that is not a block.
std::string WriteLibrary(const SimTestFolder& dir, const Bytes& block) {
    Bytes file = {0x7F, 'E', 'L', 'F', 1, 2, 3};
    // The decoy has a header of 0xFF bytes before the key, 6 + 32 = 38 bytes in all. After the 7
    // bytes at the front the real block starts at 45, an odd offset, so a search that steps by two
    // or four from the start would miss it.
    Bytes decoy(6, 0xFF);
    AddWide(decoy, u"VS_VERSION_INFO");
    file.insert(file.end(), decoy.begin(), decoy.end());
    file.insert(file.end(), block.begin(), block.end());
    file.insert(file.end(), 17, 0xCC);
    std::string path = dir.str() + "/QuillZR.so";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return path;
}

std::vector<BYTE> Load(const std::string& path) {
    // The 7 shows that the call sets the handle to zero. When no block is found the size is 0, the
    // second call is left out and the result is empty.
    DWORD handle = 7;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> buf(size);
    if (size) {
        EXPECT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, buf.data()));
    }
    return buf;
}

std::string Query(std::vector<BYTE>& buf, const char* sub) {
    LPVOID p = nullptr;
    UINT len = 99;
    if (!VerQueryValueA(buf.data(), sub, &p, &len)) return "<none>";
    const char* text = static_cast<const char*>(p);
    EXPECT_EQ(len, len ? std::strlen(text) + 1 : 0u) << sub;
    return text;
}

TEST(WinVersion, QueriesOfABlockInALibraryFile) {
    sim::world().reset();
    SimTestFolder dir;
    Bytes block = Block(u"040904B0");
    std::string path = WriteLibrary(dir, block);
    auto buf = Load(path);
    ASSERT_GT(buf.size(), block.size());
    EXPECT_EQ(0, std::memcmp(buf.data(), block.data(), block.size()));

    struct Case {
        const char *sub, *want;
    } cases[] = {
        {"\\StringFileInfo\\040904B0\\FileVersion", "1.01.0042"},
        {"\\stringfileinfo\\040904b0\\FILEVERSION", "1.01.0042"},
        {"\\StringFileInfo\\040904B0\\CompanyName", "Tessaly\xAE"},  // in the ANSI code page
        {"\\StringFileInfo\\040904B0\\SpecialBuild", ""},
        {"\\StringFileInfo\\040904B0\\Comments", "<none>"},
        {"\\StringFileInfo\\040704B0\\FileVersion", "<none>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Query(buf, c.sub), c.want) << c.sub;

    LPVOID p = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueA(buf.data(), "\\", &p, &len));
    ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO f;
    std::memcpy(&f, p, sizeof f);
    EXPECT_EQ(f.dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(f.dwFileVersionMS, 0x00010001u);
    ASSERT_TRUE(VerQueryValueA(buf.data(), "\\VarFileInfo\\Translation", &p, &len));
    ASSERT_EQ(len, 4u);
    const BYTE* t = static_cast<const BYTE*>(p);
    EXPECT_EQ(t[0] | t[1] << 8, 0x0409);
    EXPECT_EQ(t[2] | t[3] << 8, 0x04B0);

    std::vector<BYTE> small(buf.size() - 1);
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(small.size()), small.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(WinVersion, FilesWithoutAWellFormedBlock) {
    sim::world().reset();
    SimTestFolder dir;
    Bytes good = Block(u"040904B0");
    Bytes cut(good.begin(), good.begin() + 60);  // claims more bytes than the file holds
    Bytes overshoot = good;
    // The root's header and key take 6 + 32 = 38 bytes, padded to 40, and the fixed part of 52
    // ends at 92. There the first child's length word begins, which now reads 0x7FFF.
    overshoot[92] = 0xFF;  // the first child claims to run past its parent
    overshoot[93] = 0x7F;

    struct Case {
        const char* what;
        Bytes bytes;
        DWORD error;
    } cases[] = {
        {"no block", Bytes(100, 0x41), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"a cut block", cut, ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        std::string path = dir.str() + "/f.so";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        EXPECT_EQ(GetFileVersionInfoSizeA(path.c_str(), nullptr), 0u) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_EQ(GetFileVersionInfoSizeA((dir.str() + "/missing.so").c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // The root's own length is intact, so the block is still found and loaded; the query alone
    // fails, at the child.
    auto buf = Load(WriteLibrary(dir, overshoot));
    ASSERT_FALSE(buf.empty());
    EXPECT_EQ(Query(buf, "\\StringFileInfo\\040904B0\\FileVersion"), "<none>") << "a broken child is not followed";
}

}  // namespace
