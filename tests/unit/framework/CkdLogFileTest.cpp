/*
 * Tests a log that adds lines at the end of a file and can cut the file down to a size limit. The
 * tests write real files, log to them and read them back in binary mode, so that each byte counts.
 * The path comes from folder and name, WriteLine opens the file when needed, and a trim drops old
 * lines from the front. What was written since opening is exempt from the trim on close, even when
 * it exceeds the limit.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/log/CkdLogFile.h"
#include "unit/platform/SimTestFolder.h"

namespace {

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Numbered lines of 12 bytes each ("line 000001\n"), at least size bytes.
std::string Lines(int first, size_t size) {
    std::string text;
    char line[32];
    // Ends with the first whole line that reaches the size: 250000 gives 20834 lines, or 250008
    // bytes.
    for (int i = first; text.size() < size; ++i) {
        std::snprintf(line, sizeof line, "line %06d\n", i);
        text += line;
    }
    return text;
}

TEST(CkdLogFile, PathFromFolderAndName) {
    // A separator is added only if the folder does not end in a slash or backslash. The name is
    // checked before the folder, so with both empty the result is -3, not -4.
    struct Case {
        const char* folder;
        const char* name;
        int rc;
        const char* path;
    } cases[] = {
        {"/hs/User", "ZuruVed.txt", 0, "/hs/User/ZuruVed.txt"},
        {"/hs/User/", "ZuruVed.txt", 0, "/hs/User/ZuruVed.txt"},
        {"C:\\HotSync\\User\\", "ZuruVed.txt", 0, "C:\\HotSync\\User\\ZuruVed.txt"},
        {"", "ZuruVed.txt", -4, ""},
        {"/hs", "", -3, ""},
        {"", "", -3, ""},
    };
    for (const auto& c : cases) {
        CkdLogFile log(c.folder, c.name, 100000);
        CString path;
        EXPECT_EQ(log.GetPath(path), c.rc) << c.folder;
        EXPECT_STREQ(path, c.path) << c.folder;
        if (c.rc) {
            EXPECT_EQ(log.Open(TRUE), c.rc);
        }
    }

    // The path is built once: later changes of folder or name have no effect.
    CkdLogFile log;
    EXPECT_EQ(log.m_nMaxSize, 100000u);
    log.m_strFolder = "/a";
    log.m_strFileName = "x.txt";
    CString path;
    log.GetPath(path);
    log.m_strFolder = "/b";
    log.GetPath(path);
    EXPECT_STREQ(path, "/a/x.txt");
}

TEST(CkdLogFile, AppendsLinesAcrossOpens) {
    SimTestFolder dir;
    const auto file = dir.path() / "ZuruVed.txt";
    WriteAll(file, "old\n");
    {
        CkdLogFile log(dir.str().c_str(), "ZuruVed.txt", 100000);
        // No Open comes before this; WriteLine opens the file itself.
        EXPECT_EQ(log.WriteLine("one"), 0);
        // The size before the first write, 4 bytes of old text; it does not move as lines are
        // added.
        EXPECT_EQ(log.m_nSizeAtOpen, 4u);
        EXPECT_TRUE(log.m_bOpen);
        EXPECT_EQ(ReadAll(file), "old\none\n");  // flushed at once
        // A newline is added only where the text lacks one, so this leaves no blank line, while
        // the empty text after it does.
        EXPECT_EQ(log.WriteLine("two\n"), 0);
        EXPECT_EQ(log.WriteLine(""), 0);
        EXPECT_EQ(log.WriteLine("a\r\n\tb"), 0);
        EXPECT_EQ(log.m_nSizeAtOpen, 4u);
    }
    EXPECT_EQ(ReadAll(file), "old\none\ntwo\n\na\r\n\tb\n");
}

TEST(CkdLogFile, MissingFolderFailsQuietly) {
    SimTestFolder dir;
    CkdLogFile log((dir.str() + "/no/such/folder").c_str(), "ZuruVed.txt", 100000);
    EXPECT_EQ(log.Open(TRUE), -1);
    EXPECT_FALSE(log.m_bOpen);
    EXPECT_EQ(log.WriteLine("lost"), -1);
    // Closing a log that could not be opened counts as success.
    EXPECT_EQ(log.Close(TRUE), 0);
}

TEST(CkdLogFile, TrimKeepsTheNewestLinesFromALineStart) {
    SimTestFolder dir;
    const auto file = dir.path() / "log.txt";
    const std::string original = Lines(1, 250000);
    WriteAll(file, original);

    CkdLogFile log(dir.str().c_str(), "log.txt", 100000);
    ASSERT_EQ(log.Open(TRUE), 0);
    EXPECT_EQ(log.Trim(FALSE), 0);
    EXPECT_EQ(log.Close(FALSE), 0);
    const std::string kept = ReadAll(file);
    // The limit is no multiple of 12, so whole lines stop short of it: 8333 lines, or 99996 bytes,
    // remain.
    EXPECT_LE(kept.size(), 100000u);
    EXPECT_GT(kept.size(), 100000u - 12);
    // What is left must be the unbroken tail of the original, and the byte before it a newline, so
    // that no line is cut in half.
    EXPECT_EQ(original.substr(original.size() - kept.size()), kept);
    EXPECT_EQ(original[original.size() - kept.size() - 1], '\n');

    // A file within the limit is left alone.
    CkdLogFile small(dir.str().c_str(), "log.txt", 200000);
    ASSERT_EQ(small.Open(TRUE), 0);
    EXPECT_EQ(small.Close(TRUE), 0);
    EXPECT_EQ(ReadAll(file), kept);
}

TEST(CkdLogFile, TrimOnCloseKeepsEverythingWrittenSinceOpening) {
    SimTestFolder dir;
    const auto file = dir.path() / "log.txt";
    WriteAll(file, Lines(1, 150000));
    // These 120000 bytes exceed the limit by themselves, so the trim can drop only the older
    // 150000 and the file stays above the limit.
    const std::string written = Lines(50000, 120000);

    CkdLogFile log(dir.str().c_str(), "log.txt", 100000);
    std::istringstream in(written);
    for (std::string line; std::getline(in, line);) ASSERT_EQ(log.WriteLine(line.c_str()), 0);
    EXPECT_EQ(log.Close(TRUE), 0);
    EXPECT_EQ(ReadAll(file), written);

    // Closing without trimming never cuts.
    CkdLogFile again(dir.str().c_str(), "log.txt", 10);
    ASSERT_EQ(again.WriteLine("more"), 0);
    EXPECT_EQ(again.Close(FALSE), 0);
    EXPECT_EQ(ReadAll(file), written + "more\n");
}

}  // namespace
