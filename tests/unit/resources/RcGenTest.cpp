// The resource compiler's rules: what it accepts from the text sources, what it refuses
// (naming the line), and the binary layouts it produces.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "RcGenTool.h"
#include "tools/rcgen/RcGen.h"

namespace {

const char* const kVersionSource =
    "FILEVERSION\t1.2.3.4\n"
    "PRODUCTVERSION\t5.6.7.65535\n"
    "CompanyName\tC\nFileDescription\tD\nFileVersion\t1.2.3.4\nInternalName\tI\n"
    "LegalCopyright\t\xC2\xA9 X\nOriginalFilename\tO\nProductName\tP\nProductVersion\t5.6\n"
    "Comments\tc\nLegalTrademarks\tT\nPrivateBuild\t\nSpecialBuild\tS\n";

// Gives the parser's message, or an empty string if the source was accepted. An empty result fails
// the prefix checks below, so a faulty line that slips through is noticed.
std::string ErrorOf(const std::string& strings) {
    try {
        rcgen::ParseStringTable(strings, "s.txt");
    } catch (const rcgen::Error& e) {
        return e.what();
    }
    return "";
}

TEST(RcGen, RefusesFaultyStringLinesNamingTheLine) {
    struct Case {
        const char* source;
        const char* message;  // expected start of the error
    };
    // Comments and blank lines count as lines, as the first and fourth rows show. The twenty-digit
    // id is more than 64 bits can hold and must be reported as out of range, not wrapped into a
    // valid one. C0 A9 is an overlong form of ")", which UTF-8 forbids.
    const Case cases[] = {
        {"1\tone\n# note\n1\tagain\n", "s.txt:3: duplicate id 1 (first on line 1)"},
        {"65536\tx\n", "s.txt:1: id 65536 is outside 0..65535"},
        {"99999999999999999999\tx\n", "s.txt:1: id 99999999999999999999 is outside 0..65535"},
        {"\n\n12a\tx\n", "s.txt:3: malformed id \"12a\""},
        {"-1\tx\n", "s.txt:1: malformed id \"-1\""},
        {"7 text without a tab\n", "s.txt:1: malformed line"},
        {"\ttext without an id\n", "s.txt:1: malformed line"},
        {"7\tbad \\q escape\n", "s.txt:1: unknown escape \\q"},
        {"7\tends in \\\n", "s.txt:1: text ends in a lone backslash"},
        {"7\ta raw\ttab\n", "s.txt:1: raw control character"},
        {"7\t\n", "s.txt:1: id 7 has an empty text"},
        {"7\tGreek \xCE\xA9\n", "s.txt:1: character U+03A9 is not in Windows-1252"},
        {"7\tcut \xC3\n", "s.txt:1: malformed UTF-8"},
        {"7\tovers \xC0\xA9\n", "s.txt:1: malformed UTF-8"},
    };
    for (const Case& c : cases) {
        const std::string error = ErrorOf(c.source);
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix and lets the rest of the message vary.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.source << " gave: " << error;
    }
}

TEST(RcGen, ReadsEscapesCommentsAndWindows1252Text) {
    // The byte order mark and the carriage returns must not reach the texts, and the spaces after
    // the tab must. U+0081 has no character in Windows-1252, yet it is accepted and passes through
    // unchanged.
    const auto entries = rcgen::ParseStringTable(
        "\xEF\xBB\xBF# comment\r\n\r\n"
        "3\t  lead \\\"q\\\" \\\\ \\n\\t\\r end\r\n"
        "4\t\xE2\x82\xAC \xC3\xA9 \xE2\x84\xA2 \xC2\x81\n"
        "5\tlast line without newline",
        "s.txt");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, 3);
    EXPECT_EQ(entries[0].text, u"  lead \"q\" \\ \n\t\r end");
    EXPECT_EQ(entries[1].text, u"\u20AC \u00E9 \u2122 \u0081");
    EXPECT_EQ(entries[1].line, 4);
    EXPECT_EQ(entries[2].text, u"last line without newline");
}

TEST(RcGen, NamedLinesGiveTheirIdsByName) {
    // A middle field like IDS_FIRST is taken as a name. The row "a raw" and "tab" above has the
    // same shape, but its first part is no name, so the tab counts as a raw control character in
    // the text.
    const auto entries = rcgen::ParseStringTable("3\tIDS_FIRST\tone\n4\tplain\n", "s.txt");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "IDS_FIRST");
    EXPECT_EQ(entries[0].text, u"one");
    EXPECT_EQ(entries[1].name, "");
    EXPECT_NE(rcgen::EmitNames(entries).find("constexpr unsigned IDS_FIRST = 3;\n"), std::string::npos);
    EXPECT_EQ(ErrorOf("1\tIDS_A\tx\n2\tIDS_A\ty\n").rfind("s.txt:2: duplicate name IDS_A (first on line 1)", 0), 0u);
}

TEST(RcGen, StringBlocksHoldSixteenCountedStrings) {
    // Block number is id / 16 + 1 and the slot is id % 16: 17 goes to block 2, slot 1, and 0 to
    // block 1, slot 0. The ids come unsorted, and blocks without a string are not made.
    const auto blocks = rcgen::BuildStringBlocks(rcgen::ParseStringTable("17\tab\n31\t\xC3\xA9\n0\tz\n", "s.txt"));
    ASSERT_EQ(blocks.size(), 2u);
    // Block 1: id 0 only.
    std::vector<uint8_t> first = {1, 0, 'z', 0};
    // Each string is a 16-bit count followed by its UTF-16 units. The 15 unused slots are a bare
    // count of zero, 2 bytes each.
    first.resize(first.size() + 15 * 2, 0);
    EXPECT_EQ(blocks.at(1), first);
    // Block 2: ids 16..31; 17 at slot 1, 31 at slot 15.
    std::vector<uint8_t> second = {0, 0, 2, 0, 'a', 0, 'b', 0};
    // Slot 0 is empty and slot 1 holds "ab"; slots 2 to 14 add 13 empty counts before the last
    // string.
    second.resize(second.size() + 13 * 2, 0);
    second.insert(second.end(), {1, 0, 0xE9, 0});
    EXPECT_EQ(blocks.at(2), second);
}

TEST(RcGen, VersionSourceNeedsEveryKeyOnce) {
    struct Case {
        std::string source;
        const char* message;
    };
    const std::string ok = kVersionSource;
    // Cuts the key's whole line, newline included. The tab and the exact case keep FILEVERSION
    // apart from FileVersion. The key must occur in the source, since erasing at a position that
    // was not found throws.
    const auto without = [&](const std::string& key) {
        std::string s = ok;
        const size_t at = s.find(key + "\t");
        return s.erase(at, s.find('\n', at) + 1 - at);
    };
    const Case cases[] = {
        {without("SpecialBuild"), "v.txt: missing key SpecialBuild"},
        {without("FILEVERSION"), "v.txt: missing key FILEVERSION"},
        {ok + "Colour\tblue\n", "v.txt:15: unknown key \"Colour\""},
        {ok + "Comments\tagain\n", "v.txt:15: duplicate key Comments (first on line 11)"},
        {"FILEVERSION\t1.2.3\n" + ok, "v.txt:1: malformed version \"1.2.3\""},
        {"FILEVERSION\t1.2.3.65536\n" + ok, "v.txt:1: malformed version"},
        {"FILEVERSION\t1.2..4\n" + ok, "v.txt:1: malformed version"},
        {"FILEVERSION\t1.2.3.4.5\n" + ok, "v.txt:1: malformed version"},
        {"FILEVERSION\t1,2,3,4\n" + ok, "v.txt:1: malformed version"},
    };
    for (const Case& c : cases) {
        std::string error;
        try {
            rcgen::ParseVersion(c.source, "v.txt");
        } catch (const rcgen::Error& e) {
            error = e.what();
        }
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.source << " gave: " << error;
    }
}

TEST(RcGen, VersionBlockCarriesNumbersAndConvertedText) {
    const auto info = rcgen::ParseVersion(kVersionSource, "v.txt");
    EXPECT_EQ(info.fileVersion, (std::array<uint16_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(info.productVersion, (std::array<uint16_t, 4>{5, 6, 7, 65535}));
    // The two numeric versions are kept apart from the twelve texts. Counting from CompanyName as
    // 0, LegalCopyright is number 4.
    ASSERT_EQ(info.values.size(), 12u);
    EXPECT_EQ(info.values[4].first, "LegalCopyright");
    EXPECT_EQ(info.values[4].second, u"\u00A9 X");
    const auto block = rcgen::BuildVersionBlock(info);
    // Header and key padded to 40 bytes, plus the 52 of the fixed part. Stopping here keeps the
    // reads below inside the block.
    ASSERT_GE(block.size(), 92u);
    EXPECT_EQ(block[0] | (block[1] << 8), static_cast<int>(block.size()));
    EXPECT_EQ(block[2], 52);  // the fixed part's size
    // VS_FIXEDFILEINFO starts at 40: signature, structure version, file MS/LS, product MS/LS.
    const auto dword = [&](size_t at) {
        // The top byte is widened to unsigned before the shift, because 0xFE moved up by 24 bits
        // does not fit a signed int.
        return static_cast<uint32_t>(block[at] | (block[at + 1] << 8) | (block[at + 2] << 16)) |
               (static_cast<uint32_t>(block[at + 3]) << 24);
    };
    EXPECT_EQ(dword(40), 0xFEEF04BDu);
    EXPECT_EQ(dword(48), 0x00010002u);
    EXPECT_EQ(dword(52), 0x00030004u);
    EXPECT_EQ(dword(56), 0x00050006u);
    EXPECT_EQ(dword(60), 0x0007FFFFu);
}

// The build runs the tool itself: a faulty source must stop it with the line named and no
// output left behind.
TEST(RcGen, ToolFailsOnAFaultySourceAndWritesNothing) {
    namespace fs = std::filesystem;
    // The process id keeps test programs that run at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("rcgen-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const auto write = [&](const char* name, const std::string& content) {
        std::ofstream(dir / name, std::ios::binary) << content;
        return (dir / name).string();
    };
    const std::string good = write("good.txt", "1\tone\n");
    const std::string bad = write("bad.txt", "1\tone\n2\ttwo\n2\tthree\n");
    const std::string version = write("version.txt", kVersionSource);
    // The "out" folder is not created here, so the tool has to make it itself when the run
    // succeeds.
    const std::string output = (dir / "out" / "Resources.cpp").string();

    const auto run = [&](const std::string& strings, std::string& messages) {
        // The tool's error output is merged into the pipe, as the test checks the message as well
        // as the exit code.
        const std::string command = std::string(RCGEN_TOOL_PATH) + " --strings " + strings + " --version " +
                                    version + " --module TESTMOD --output " + output + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        char buf[256];
        while (pipe && fgets(buf, sizeof buf, pipe)) messages += buf;
        // A pipe that could not be opened gives -1, and so does a tool that did not exit normally.
        const int status = pipe ? pclose(pipe) : -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string messages;
    EXPECT_NE(run(bad, messages), 0);
    // An exit code other than 0 would also come from a tool that failed to start, so the message
    // has to prove that the source was the reason.
    EXPECT_NE(messages.find(bad + ":3: duplicate id 2 (first on line 2)"), std::string::npos) << messages;
    // The faulty run must come first: after a good run the output file would exist anyway.
    EXPECT_FALSE(fs::exists(output));

    // run appends to the string, so old messages are dropped before the next one.
    messages.clear();
    EXPECT_EQ(run(good, messages), 0) << messages;
    std::ifstream in(output);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(source.find("RegisterModuleResources(\"TESTMOD\""), std::string::npos);
    EXPECT_NE(source.find("HMODULE kdResourceModule()"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
