// The generated resource module: its string table read back through the platform's string
// loader, and its version block walked node by node.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "framework/message/LoadMessage.h"
#include "platform/win/codepage.h"
#include "platform/win/resource.h"
#include "resources/ConduitResources.h"
#include "tools/rcgen/RcGen.h"

namespace {

// Binary mode keeps line ends and zero bytes as they are. A file that cannot be opened gives an
// empty string and no error, so each caller has a check of its own that fails on empty input.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string kStringsFile = std::string(TEST_SOURCE_DIR) + "/../resources/strings.txt";

// Compares texts byte for byte, picking ones a careless reader of the table would damage: leading
// spaces, tabs, line breaks at either end and doubled backslashes. Inserts such as %1 and %s must
// come back unfilled, since loading a string does not format it.
TEST(ResourceModule, LoadsMessagesExactly) {
    struct Case {
        UINT id;
        const char* text;
    };
    const Case cases[] = {
        {3375, "An unexpected exception occurred."},
        {3311, "     Please check your connections and try again."},
        {3322, "   - Could not read the next Handheld record."},
        {3353, "Software\\Tessaly\\Quillon ZR\\PalmPilot\\Outlook"},
        {3461, "Software\\Microsoft\\Office\\%s\\Outlook\\OST"},
        {3350, "The category name \"%1\" in your Handheld contains a comma. All commas\nhave been replaced with "
               "periods. Outlook categories cannot contain commas."},
        {4519, " - Recovery Sync\n"},
        {4546, "\tForce Recovery Sync Setting Set"},
        {4575, "\n**********\n********** %s Synchronization Beginning - %s **********\n**********"},
        {4306, "%1!s! Address Street"},
        {3366, "Communication Failure (%lx,%lx): %s"},
        {3302, "Outlook Contacts ZR"},
        {3524, "Contacts"},
        {4155, "Mobile Phone 7"},
    };
    HMODULE module = kdResourceModule();
    ASSERT_NE(module, nullptr);
    for (const Case& c : cases) {
        std::string text;
        // EXPECT rather than ASSERT, so one wrong id does not hide the results of the ids after
        // it.
        EXPECT_TRUE(LoadStringFromModule(module, c.id, text)) << c.id;
        EXPECT_EQ(text, c.text) << c.id;
    }
}

TEST(ResourceModule, IdsWithoutTextAreMissing) {
    HMODULE module = kdResourceModule();
    // 3301 and 3303 share blocks with real messages; 4014 lies inside the property names;
    // 25236 is a framework id; 0 and 65535 sit in blocks that do not exist.
    for (UINT id : {3301u, 3303u, 4014u, 4634u, 25236u, 0u, 65535u}) {
        // Starts with some text in it to prove that a failed load empties the string instead of
        // leaving the caller's old value.
        std::string text = "stale";
        EXPECT_FALSE(LoadStringFromModule(module, id, text)) << id;
        EXPECT_EQ(text, "") << id;
    }
}

TEST(ResourceModule, HoldsEveryLineOfTheSourceAndNothingElse) {
    const auto entries = rcgen::ParseStringTable(ReadFile(kStringsFile), kStringsFile);
    // Without this lower bound, an unread source file would leave no entries and the loop below
    // would pass without checking anything.
    ASSERT_GT(entries.size(), 300u);
    HMODULE module = kdResourceModule();
    for (const auto& e : entries) {
        std::string text;
        ASSERT_TRUE(LoadStringFromModule(module, e.id, text)) << e.id;
        // The parser yields wide text and the loader narrow text, so the source side is converted
        // before the comparison.
        EXPECT_EQ(text, WideToAnsi(e.text)) << e.id;
    }
    // The loop above proved that the source entries can be loaded. If the whole 16-bit id range
    // then gives exactly as many hits, the module holds no further id; an id listed twice in the
    // source would also make the two counts differ.
    size_t found = 0;
    std::string text;
    for (UINT id = 0; id <= 65535; ++id) found += LoadStringFromModule(module, id, text) ? 1 : 0;
    EXPECT_EQ(found, entries.size());
}

// "Contacts" has 8 characters and would need 9 bytes with its terminator. In 8 bytes, 7 characters
// and the NUL fit, and the result counts the characters without the NUL.
TEST(ResourceModule, LoadStringACutsToTheBuffer) {
    char buffer[8];
    EXPECT_EQ(LoadStringA(kdResourceModule(), 3524, buffer, sizeof buffer), 7);
    EXPECT_STREQ(buffer, "Contact");
}

// The resource handle is shared by the whole process, so this test must run before anything else
// in its process has called kdResourceModule or set a handle.
TEST(ResourceModule, FirstCallSetsTheResourceHandleOnce) {
    ASSERT_EQ(AfxGetResourceHandle(), nullptr);
    HMODULE module = kdResourceModule();
    EXPECT_EQ(AfxGetResourceHandle(), module);
    EXPECT_EQ(kdResourceModule(), module);
}

TEST(ResourceModule, KeepsAResourceHandleSetBefore) {
    // The handle has to be set before kdResourceModule is called, because the test is about a
    // handle that is already there. Nothing here puts the earlier handle back at the end.
    HINSTANCE other = RegisterModuleResources("some other module", nullptr, 0);
    AfxSetResourceHandle(other);
    HMODULE module = kdResourceModule();
    EXPECT_NE(module, other);
    EXPECT_EQ(AfxGetResourceHandle(), other);
}

// The table's inserts as the message loader fills them, once the module is the resource
// handle: printf-style, positional, and the support page of 4578 passed before the HRESULT.
TEST(ResourceModule, MessagesFillTheirInserts) {
    // The returned module is not needed; the call is made for its effect on the resource handle.
    kdResourceModule();
    EXPECT_STREQ(LoadMessage(3366, 0x4003, 0x80004005u, "no disk").GetString(),
                 "Communication Failure (4003,80004005): no disk");
    // The table holds "%1!s! Address Street": insert 1, formatted as a string, gives "Home2
    // Address Street".
    EXPECT_STREQ(LoadMessage(4306, "Home2").GetString(), "Home2 Address Street");
    EXPECT_STREQ(LoadMessage(4586, 0x80004005u, 2, 7, "555-0100").GetString(),
                 "Adaptor failed to set phone number. <0x80004005, 2, 7, 555-0100>");
    EXPECT_STREQ(LoadMessage(4578, "http://support.example/zr", 0x80040154u).GetString(),
                 "Failed to create the conduit adaptor application.  Please look for a solution on the Tessaly "
                 "support web page, http://support.example/zr, under the FAQ entry \"ZR001\". <0x80040154>");
    EXPECT_STREQ(LoadMessage(3412).GetString(), "Sync cancelled by user.");
}

// ---- The version block, walked independently of the generator ----

struct Node {
    // length covers the whole node with its header, key, padding, value and children. valueLength
    // leaves padding out, and its unit depends on type. value points into the resource data and is
    // not owned by the node.
    WORD length = 0, valueLength = 0, type = 0;
    std::u16string key;
    const BYTE* value = nullptr;  // valueLength bytes (type 0) or WORDs (type 1)
    std::vector<Node> children;
};

// Puts the value together from single bytes, low byte first, so p needs no alignment: 09 04 gives
// 0x0409.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
// The low word comes first: BD 04 EF FE gives 0xFEEF04BD.
DWORD Dword(const BYTE* p) { return Word(p) | (static_cast<DWORD>(Word(p + 2)) << 16); }

// Parses the node at p (at most `room` bytes); fails the test on any inconsistency.
Node ParseNode(const BYTE* base, size_t offset, size_t room) {
    Node n;
    // Boundaries are counted from the start of the block, not from the node or the memory address,
    // which is why the offset is passed along with the base.
    EXPECT_EQ(offset % 4, 0u) << "node not on a 4-byte boundary";
    const BYTE* p = base + offset;
    n.length = Word(p);
    n.valueLength = Word(p + 2);
    n.type = Word(p + 4);
    // Three WORDs of header make 6 bytes, the least a node can have.
    EXPECT_GE(n.length, 6u);
    EXPECT_LE(n.length, room);
    // An EXPECT does not leave the function, so this return is what keeps a bad length from
    // steering the reads below.
    if (n.length < 6 || n.length > room) return n;
    size_t at = 6;
    while (at + 2 <= n.length && Word(p + at) != 0) {
        n.key.push_back(static_cast<char16_t>(Word(p + at)));
        at += 2;
    }
    // Steps over the key's terminating NUL, which is not part of n.key.
    at += 2;
    // Rounds up to the next 4-byte boundary of the block, then goes back to a position within the
    // node. For the root, 6 header bytes, 30 key bytes and the NUL end at 38, so its value starts
    // at 40.
    at = (offset + at + 3) / 4 * 4 - offset;
    n.value = p + at;
    // Text counts in WORDs: "301" with its NUL has a valueLength of 4 and takes 8 bytes.
    const size_t valueBytes = n.type == 1 ? n.valueLength * 2u : n.valueLength;
    at += valueBytes;
    while (true) {
        // Children start on boundaries too. Rounding may carry the position past the end of the
        // node, hence >= in the test that follows.
        at = (offset + at + 3) / 4 * 4 - offset;
        if (at >= n.length) break;
        // A child gets what is left of its parent as room, so a child reaching beyond the parent
        // is reported.
        n.children.push_back(ParseNode(base, offset + at, n.length - at));
        // A child of length 0 would never move the position forward and the loop would not end.
        if (n.children.back().length == 0) break;
        at += n.children.back().length;
    }
    return n;
}

// Meant for type 1 nodes, where valueLength counts WORDs. One NUL is removed and no more, so a
// length that wrongly includes padding shows up as a different text. An empty value such as
// PrivateBuild still has to hold its NUL.
std::u16string ValueText(const Node& n) {
    std::u16string s;
    for (size_t i = 0; i < n.valueLength; ++i) s.push_back(static_cast<char16_t>(Word(n.value + 2 * i)));
    EXPECT_FALSE(s.empty());
    EXPECT_EQ(s.back(), u'\0') << "value not NUL-terminated";
    if (!s.empty() && s.back() == u'\0') s.pop_back();
    return s;
}

TEST(ResourceModule, VersionBlockIsAWellFormedVersionInfo) {
    HMODULE module = kdResourceModule();
    HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(1), RT_VERSION);
    ASSERT_NE(res, nullptr);
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, res)));
    const DWORD size = SizeofResource(module, res);
    // FindResourceExA takes the type before the name, the reverse of FindResourceA. Language 1033
    // is 0x0409, the one named by the string table's key and by the translation below.
    ASSERT_NE(FindResourceExA(module, RT_VERSION, MAKEINTRESOURCEA(1), 1033), nullptr);

    Node root = ParseNode(data, 0, size);
    // The root must fill the resource exactly, with no bytes left over behind it.
    EXPECT_EQ(root.length, size);
    EXPECT_EQ(root.key, u"VS_VERSION_INFO");
    EXPECT_EQ(root.type, 0);
    // An ASSERT, because the following lines read the fixed part at set offsets.
    ASSERT_EQ(root.valueLength, 52);
    EXPECT_EQ(Dword(root.value), 0xFEEF04BDu);
    EXPECT_EQ(Dword(root.value + 8), 0x00030000u);   // file version 3.0
    EXPECT_EQ(Dword(root.value + 12), 0x00000001u);  // .0.1
    EXPECT_EQ(Dword(root.value + 16), 0x00030000u);  // product version
    EXPECT_EQ(Dword(root.value + 20), 0x00000001u);

    ASSERT_EQ(root.children.size(), 2u);
    const Node& sfi = root.children[0];
    EXPECT_EQ(sfi.key, u"StringFileInfo");
    ASSERT_EQ(sfi.children.size(), 1u);
    const Node& table = sfi.children[0];
    EXPECT_EQ(table.key, u"040904B0");
    // A map makes the comparison independent of the order of the strings in the table, while a
    // missing or additional key still fails it.
    std::map<std::u16string, std::u16string> values;
    for (const Node& s : table.children) {
        EXPECT_EQ(s.type, 1);
        values[s.key] = ValueText(s);
    }
    const std::map<std::u16string, std::u16string> expected = {
        {u"CompanyName", u"Tessaly"},
        {u"FileDescription", u"Quillon ZR Outlook Contacts Conduit"},
        {u"FileVersion", u"3.0.0.1"},
        {u"InternalName", u"ABQUILLZR"},
        {u"LegalCopyright", u"Copyright \u00A9 2004 Tessaly. All rights reserved."},
        {u"OriginalFilename", u"ABQUILLZR.dll"},
        {u"ProductName", u"Quillon ZR"},
        {u"ProductVersion", u"3.0.0.1"},
        {u"Comments", u"Synchronizes the handheld's Contacts with Microsoft Outlook."},
        {u"LegalTrademarks", u"Quillon is a trademark of Tessaly."},
        {u"PrivateBuild", u""},
        {u"SpecialBuild", u"301"},
    };
    EXPECT_EQ(values, expected);

    const Node& vfi = root.children[1];
    EXPECT_EQ(vfi.key, u"VarFileInfo");
    ASSERT_EQ(vfi.children.size(), 1u);
    const Node& translation = vfi.children[0];
    EXPECT_EQ(translation.key, u"Translation");
    EXPECT_EQ(translation.type, 0);
    // Type 0 counts in bytes: two WORDs, language and code page. They must agree with the table
    // key "040904B0", since 0x04B0 is 1200.
    ASSERT_EQ(translation.valueLength, 4);
    EXPECT_EQ(Word(translation.value), 0x0409);
    EXPECT_EQ(Word(translation.value + 2), 1200);
}

// A reader of a file's version finds the block by scanning the file for its key behind a
// plausible 6-byte header; the block must therefore sit whole in the binary that links the
// resources, and be the first such find.
TEST(ResourceModule, VersionBlockLiesWholeInTheLinkedBinary) {
    HMODULE module = kdResourceModule();
    HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(1), RT_VERSION);
    ASSERT_NE(res, nullptr);
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, res)));
    const std::string block(reinterpret_cast<const char*>(data), SizeofResource(module, res));

    // On Linux this path is the running test program itself, into which the resources are linked.
    const std::string file = ReadFile("/proc/self/exe");
    std::string key;
    // Spells the key as it lies in the block, in UTF-16 with the low byte first, by putting a zero
    // byte after each character.
    for (char c : std::string("VS_VERSION_INFO")) key += c, key += '\0';
    size_t first = std::string::npos;
    for (size_t at = file.find(key); at != std::string::npos && first == std::string::npos;
         at = file.find(key, at + 1)) {
        // There is no room for a header in front of such a match; continue still moves on to the
        // next one.
        if (at < 6) continue;
        const auto* header = reinterpret_cast<const BYTE*>(file.data() + at - 6);
        // 92 is the root without children: 40 bytes up to the value and 52 of value. The header
        // test passes over places where the bare key text occurs without being a version block.
        if (Word(header) >= 92 && Word(header + 2) == 52 && Word(header + 4) == 0) first = at - 6;
    }
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(file.compare(first, block.size(), block), 0);
}

}  // namespace
