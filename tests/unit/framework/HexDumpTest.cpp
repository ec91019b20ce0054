/*
 * Checks the text layout of a hex dump, both line by line through HexDumpLine and as one string
 * through HexDump. Lines collects the output by asking for index 0, 1, 2 and so on until the
 * function returns false, and DataLine builds the expected text of a row. Rows must be requested
 * in order from index 0, since a later index gives nothing when no dump has been started.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/log/CkdLogFile.h"

namespace {

std::vector<std::string> Lines(const std::vector<BYTE>& bytes) {
    std::vector<std::string> lines;
    CString line;
    for (UINT i = 0; HexDumpLine(static_cast<DWORD>(bytes.size()), bytes.data(), line, i); ++i)
        lines.push_back(line.str());
    return lines;
}

// 12 characters of offset prefix, then the 65-character field.
std::string DataLine(const char* offset, std::string hex, std::string chars) {
    // Sixteen bytes of two digits and a space make 48 columns, plus one more space before the
    // characters; short rows are padded to the same width.
    hex.resize(49, ' ');
    chars.resize(16, ' ');
    return std::string("  ") + offset + "  " + hex + chars;
}

TEST(HexDump, LineLayout) {
    std::vector<BYTE> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back(static_cast<BYTE>('A' + i));
    EXPECT_EQ(Lines(sixteen), (std::vector<std::string>{
                                  DataLine("00000000", "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50",
                                           "ABCDEFGHIJKLMNOP"),
                              }));

    std::vector<BYTE> seventeen(17, 0x20);
    seventeen[16] = 0x7F;
    const auto lines = Lines(seventeen);
    ASSERT_EQ(lines.size(), 3u);
    // More than one row of data puts the total length in hex on a line of its own: 17 bytes give
    // 00000011. The 16-byte dump above has no such line.
    EXPECT_EQ(lines[0], "00000011");
    EXPECT_EQ(lines[1], DataLine("00000000", "20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20",
                                 std::string(16, ' ')));
    EXPECT_EQ(lines[2], DataLine("00000010", "7F", "\x7F"));
    EXPECT_EQ(lines[2].size(), 77u);

    // Bytes below 0x20 or from 0x80 up show as dots, while 0x7F above is kept as it is.
    EXPECT_EQ(Lines({0x00, 0x1F, 0x80, 0xFF, 'z'}),
              (std::vector<std::string>{DataLine("00000000", "00 1F 80 FF 7A", "....z")}));
    EXPECT_TRUE(Lines({}).empty());
}

TEST(HexDump, LinesMustBeFetchedFromTheStart) {
    const BYTE bytes[40] = {};
    CString line("stale");
    // No dump started: a later index has nothing to give.
    EXPECT_FALSE(HexDumpLine(40, nullptr, line, 3));
    EXPECT_TRUE(line.IsEmpty());

    CString out;
    EXPECT_TRUE(HexDump(40, bytes, out));
    const std::string text = out.str();
    EXPECT_EQ(text.substr(0, 9), "00000028\n");
    // The length line takes 9 characters with its newline. Forty bytes fill three rows (16, 16 and
    // 8), each 77 characters plus a newline.
    EXPECT_EQ(text.size(), 9u + 3 * 78);
    EXPECT_NE(text.find("\n  00000020  00 00 00 00 00 00 00 00  "), std::string::npos);
}

}  // namespace
