/*
 * Tests the reading of version strings out of files, using version blocks built byte by byte. Node
 * lays out one node of the block's tree, TextNode makes the string leaves, and VersionBlock joins
 * them under a table named by language and code page. WriteFile puts other bytes around the block,
 * so the reader has to find it within the file. A getter that is given a file name loads that file
 * first, while an empty name reads from whatever was loaded last; the tests lean on that
 * difference.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "framework/version/CkdFileVersionInfo.h"
#include "platform/win/version.h"
#include "unit/platform/SimTestFolder.h"

namespace {

using Bytes = std::vector<BYTE>;

// Low byte first. Overwrites bytes that are already there, so b must hold at least at + 2 of them.
void PutWord(Bytes& b, size_t at, WORD w) {
    b[at] = static_cast<BYTE>(w);
    b[at + 1] = static_cast<BYTE>(w >> 8);
}

// Counts from the start of b. That is enough for the whole tree, because Node also places each
// child at a multiple of four.
void Pad(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
}

// Gives each character a zero high byte, which is right for ASCII only, and ends with a two-byte
// zero.
void PutWide(Bytes& b, const std::string& ascii) {
    for (char c : ascii) {
        b.push_back(static_cast<BYTE>(c));
        b.push_back(0);
    }
    b.push_back(0);
    b.push_back(0);
}

// One node: wLength, wValueLength, wType, key, padding, value, padding, children.
Bytes Node(const std::string& key, const Bytes& value, WORD valueLength, WORD type,
           const std::vector<Bytes>& children = {}) {
    // Leaves room for the three header words, which are filled in last, once the length with all
    // children is known.
    Bytes b(6, 0);
    PutWide(b, key);
    Pad(b);
    b.insert(b.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        Pad(b);
        b.insert(b.end(), child.begin(), child.end());
    }
    // Padding after the node is not counted; the parent adds it before the next child. For
    // FileVersion with the text 1.0, 6 header bytes and 24 of key make 30, padded to 32, and 8 of
    // value give 40. The word limits a node to 65535 bytes.
    PutWord(b, 0, static_cast<WORD>(b.size()));
    PutWord(b, 2, valueLength);
    PutWord(b, 4, type);
    return b;
}

Bytes TextNode(const std::string& key, const std::string& text) {
    Bytes value;
    PutWide(value, text);
    // Text values are counted in characters with the closing zero, not in bytes: 1.0 counts as 4
    // though it takes 8 bytes.
    return Node(key, value, static_cast<WORD>(text.size() + 1), 1);
}

// A version block with one string table.
Bytes VersionBlock(const std::string& table, const std::map<std::string, std::string>& values) {
    // Fields other than the signature and structure version stay zero, as these tests read the
    // strings alone.
    Bytes fixed(sizeof(VS_FIXEDFILEINFO), 0);
    const DWORD signature = VS_FFI_SIGNATURE, version = VS_FFI_STRUCVERSION;
    std::memcpy(fixed.data(), &signature, 4);
    std::memcpy(fixed.data() + 4, &version, 4);
    std::vector<Bytes> strings;
    for (const auto& [key, text] : values) strings.push_back(TextNode(key, text));
    const Bytes stringTable = Node(table, {}, 0, 1, strings);
    const Bytes stringInfo = Node("StringFileInfo", {}, 0, 1, {stringTable});
    // The table name is two hex words: 040904B0 gives language 0x0409 and code page 0x04B0. The
    // translation entry repeats them low byte first, as 09 04 B0 04, so that it agrees with the
    // table.
    const WORD lang = static_cast<WORD>(std::stoul(table.substr(0, 4), nullptr, 16));
    const WORD page = static_cast<WORD>(std::stoul(table.substr(4), nullptr, 16));
    const Bytes translation{static_cast<BYTE>(lang), static_cast<BYTE>(lang >> 8), static_cast<BYTE>(page),
                            static_cast<BYTE>(page >> 8)};
    // The translation is binary, so its type is 0 and its length of 4 is in bytes.
    const Bytes varInfo = Node("VarFileInfo", {}, 0, 1, {Node("Translation", translation, 4, 0)});
    return Node("VS_VERSION_INFO", fixed, static_cast<WORD>(fixed.size()), 0, {stringInfo, varInfo});
}

// A file with some bytes around the block, as a library carries it among its data.
std::string WriteFile(const SimTestFolder& dir, const char* name, const Bytes& block) {
    const std::string path = (dir.path() / name).string();
    std::ofstream out(path, std::ios::binary);
    // The literal is split so that the hex escape ends at 7f; an E right behind it would be read
    // as another hex digit.
    out << "\x7f" "ELF and other data";
    // After 19 bytes of text, these two put the block at offset 21, which is no multiple of four,
    // so its padding has to be counted from its own start and not from the file's.
    for (int i = 0; i < 2; ++i) out.put('\0');
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    out << "trailing";
    return path;
}

const std::map<std::string, std::string> kValues = {
    {"CompanyName", "Tessaly"},          {"FileDescription", "Contacts conduit"},
    {"FileVersion", "3.1.0.42"},         {"InternalName", "ABQUILLZR"},
    {"LegalCopyright", "(c) Tessaly"},   {"OriginalFilename", "ABQUILLZR.DLL"},
    {"ProductName", "Quillon ZR"},       {"ProductVersion", "3.1"},
    {"LegalTrademarks", "TM"},           {"PrivateBuild", "pb"},
    {"SpecialBuild", "Beta 2"},
    // no "Comments"
};

TEST(CkdFileVersionInfo, ReadsEveryValueOfTheUsEnglishTable) {
    SimTestFolder dir;
    const CString file = WriteFile(dir, "lib.so", VersionBlock("040904B0", kValues)).c_str();
    CkdFileVersionInfo info(file);
    // The constructor has loaded the file already, so an empty name succeeds here; for an object
    // that has loaded nothing it fails, as the next test shows.
    EXPECT_TRUE(info.Load(""));

    using Getter = CString (CkdFileVersionInfo::*)(const CString&);
    struct Case {
        Getter get;
        const char* want;
    } cases[] = {
        {&CkdFileVersionInfo::GetCompanyName, "Tessaly"},
        {&CkdFileVersionInfo::GetFileDescription, "Contacts conduit"},
        {&CkdFileVersionInfo::GetFileVersion, "3.1.0.42"},
        {&CkdFileVersionInfo::GetInternalName, "ABQUILLZR"},
        {&CkdFileVersionInfo::GetLegalCopyright, "(c) Tessaly"},
        {&CkdFileVersionInfo::GetOriginalFilename, "ABQUILLZR.DLL"},
        {&CkdFileVersionInfo::GetProductName, "Quillon ZR"},
        {&CkdFileVersionInfo::GetProductVersion, "3.1"},
        {&CkdFileVersionInfo::GetComments, ""},
        {&CkdFileVersionInfo::GetLegalTrademarks, "TM"},
        {&CkdFileVersionInfo::GetPrivateBuild, "pb"},
        {&CkdFileVersionInfo::GetSpecialBuild, "Beta 2"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ((info.*c.get)(file), c.want);
        EXPECT_STREQ((info.*c.get)(""), c.want);  // the block loaded before
    }
    // The lookup ignores case: the block spells these 040904B0 and ProductName.
    EXPECT_STREQ(info.QueryValue("\\StringFileInfo\\040904b0\\productname"), "Quillon ZR");
}

TEST(CkdFileVersionInfo, NoBlockOrAnotherLanguageGivesEmptyTexts) {
    SimTestFolder dir;
    const CString plain = WriteFile(dir, "plain.so", Bytes(64, 0x55)).c_str();
    // This block and the next are well formed, but their tables are named for another language and
    // another code page, and the getters find only 040904B0.
    const CString german = WriteFile(dir, "german.so", VersionBlock("040704B0", kValues)).c_str();
    const CString ansi = WriteFile(dir, "ansi.so", VersionBlock("040904E4", kValues)).c_str();

    CkdFileVersionInfo info;
    EXPECT_FALSE(info.Load(""));
    for (const CString& file : {plain, german, ansi, CString((dir.str() + "/missing.so").c_str())}) {
        EXPECT_TRUE(info.GetFileVersion(file).IsEmpty()) << file;
        // Nothing may be left over from the load just before.
        EXPECT_TRUE(info.GetSpecialBuild("").IsEmpty()) << file;
    }
    EXPECT_TRUE(info.GetFileVersion("").IsEmpty());
}

TEST(CkdFileVersionInfo, EachGetterWithANameReloads) {
    SimTestFolder dir;
    const CString file = WriteFile(dir, "lib.so", VersionBlock("040904B0", {{"FileVersion", "1.0"}})).c_str();
    CkdFileVersionInfo info;
    EXPECT_STREQ(info.GetFileVersion(file), "1.0");
    // The file changes on disk, but the loaded copy stays at 1.0 until a getter is given the name
    // again.
    WriteFile(dir, "lib.so", VersionBlock("040904B0", {{"FileVersion", "2.0"}}));
    EXPECT_STREQ(info.GetFileVersion(""), "1.0");
    EXPECT_STREQ(info.GetFileVersion(file), "2.0");

    // A failed reload drops what was loaded.
    std::filesystem::remove(file.GetString());
    EXPECT_TRUE(info.GetFileVersion(file).IsEmpty());
    EXPECT_TRUE(info.GetFileVersion("").IsEmpty());
    EXPECT_FALSE(info.Load(""));
}

}  // namespace
