/*
 * Exercises file access on real files in a temporary folder, and memory files on plain buffers.
 * Contents are prepared and inspected with standard streams, so a fault in CFile cannot hide
 * itself by being used for both sides. Errors are gathered by FileFailure, which turns a thrown
 * file exception into a plain value to compare. Handles close at the end of their scope, and
 * several tests rely on that before they read the result or open the file again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/mfc/CFile.h"
#include "platform/sim/World.h"

namespace {

// Gives every test a folder of its own and resets the simulated world afterwards, so files and
// injected faults do not reach the next test.
class MfcFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "mfcfileXXXXXX";
        // mkdtemp replaces the X's in the string itself, so the name is copied to dir_ only after
        // the call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::system(("rm -rf '" + dir_ + "'").c_str());
        sim::world().reset();
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // a test opens the file.
    void WriteFile(const std::string& name, const std::string& content) const {
        std::ofstream(Path(name), std::ios::binary) << content;
    }
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string dir_;
};

// A cause of -1 means that no file exception was thrown, so a call that wrongly succeeds fails the
// comparison.
struct Failure {
    int cause = -1;
    LONG osError = 0;
    std::string message;
};

// Copies the fields out before Delete ends the exception's life. Only file exceptions are caught;
// another type passes through to the test.
Failure FileFailure(const std::function<void()>& f) {
    Failure out;
    try {
        f();
    } catch (CFileException* e) {
        out.cause = e->m_cause;
        out.osError = e->m_lOsError;
        out.message = e->GetMessageText().str();
        e->Delete();
    }
    return out;
}

// A missing file and a missing folder are told apart as 2 and 3, even though both amount to a path
// that does not exist. Open reports failure through its result and the error object, while the
// constructor throws.
TEST_F(MfcFile, OpenFailuresGiveTheSystemsCauses) {
    ::mkdir(Path("folder").c_str(), 0777);
    struct Case {
        std::string path;
        UINT flags;
        int cause;
        LONG osError;
    } cases[] = {
        {Path("missing.dat"), CFile::modeRead, CFileException::fileNotFound, 2},
        {Path("nofolder/new.dat"), CFile::modeCreate | CFile::modeWrite, CFileException::badPath, 3},
        {Path("nofolder/old.dat"), CFile::modeRead, CFileException::badPath, 3},
        {Path("folder"), CFile::modeRead, CFileException::accessDenied, 5},
        {"", CFile::modeRead, CFileException::badPath, 3},
    };
    for (const auto& c : cases) {
        CFile file;
        CFileException error;
        EXPECT_FALSE(file.Open(c.path.c_str(), c.flags, &error)) << c.path;
        EXPECT_EQ(error.m_cause, c.cause) << c.path;
        EXPECT_EQ(error.m_lOsError, c.osError) << c.path;
        EXPECT_STREQ(error.m_strFileName, c.path.c_str());
        EXPECT_FALSE(file.IsOpen());
    }
    Failure thrown = FileFailure([&] { CFile file(Path("missing.dat").c_str(), CFile::modeRead); });
    EXPECT_EQ(thrown.cause, CFileException::fileNotFound);
    EXPECT_EQ(thrown.message, Path("missing.dat") + " was not found.");
}

TEST_F(MfcFile, CreateTruncatesUnlessAskedNotTo) {
    WriteFile("a.txt", "hello");
    {
        // The seek below matters: it puts the new byte after the five old ones. The file closes
        // with the block, before its content is read back.
        CFile file(Path("a.txt").c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
        EXPECT_EQ(file.GetLength(), 5u);
        EXPECT_EQ(file.SeekToEnd(), 5u);
        file.Write("!", 1);
    }
    EXPECT_EQ(ReadFile("a.txt"), "hello!");
    {
        CFile file(Path("a.txt").c_str(), CFile::modeCreate | CFile::modeWrite);
        EXPECT_EQ(file.GetLength(), 0u);
    }
    EXPECT_EQ(ReadFile("a.txt"), "");
}

TEST_F(MfcFile, ReadWriteSeekAndLength) {
    CFile file(Path("b.bin").c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary);
    file.Write("0123456789", 10);
    EXPECT_EQ(file.GetPosition(), 10u);
    // Four back from position 10 gives 6, leaving four bytes to read. The zeroed buffer then ends
    // the text.
    EXPECT_EQ(file.Seek(-4, CFile::current), 6u);
    char buf[16] = {};
    EXPECT_EQ(file.Read(buf, sizeof buf), 4u);  // short read at the end, no exception
    EXPECT_STREQ(buf, "6789");
    EXPECT_EQ(file.Read(buf, sizeof buf), 0u);
    file.SetLength(3);
    EXPECT_EQ(file.GetLength(), 3u);
    file.SeekToBegin();
    EXPECT_EQ(file.Read(buf, sizeof buf), 3u);
    EXPECT_EQ(FileFailure([&] { file.Seek(-1, CFile::begin); }).cause, CFileException::badSeek);
    EXPECT_EQ(file.GetFileName(), "b.bin");
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    // A closed file reports invalidFile, whereas an open one used against its mode, as below,
    // reports accessDenied.
    EXPECT_EQ(FileFailure([&] { file.Read(buf, 1); }).cause, CFileException::invalidFile);

    CFile reader(Path("b.bin").c_str(), CFile::modeRead);
    EXPECT_EQ(FileFailure([&] { reader.Write("x", 1); }).cause, CFileException::accessDenied);
    EXPECT_EQ(FileFailure([&] { reader.SetLength(0); }).cause, CFileException::accessDenied);
    CFile writer(Path("c.bin").c_str(), CFile::modeCreate | CFile::modeWrite);
    EXPECT_EQ(FileFailure([&] { writer.Read(buf, 1); }).cause, CFileException::accessDenied);
}

// Sharing is checked in both directions: the second open must be allowed by the first, and must
// itself tolerate the access the first already has. That is why a reader denying writers is
// refused while a writer is open, although the writer denies nothing.
TEST_F(MfcFile, SharingModesBetweenHandles) {
    WriteFile("s.dat", "data");
    const UINT R = CFile::modeRead, RW = CFile::modeReadWrite;
    struct Case {
        UINT first, second;
        bool secondOpens;
    } cases[] = {
        {R | CFile::shareExclusive, R | CFile::shareDenyNone, false},
        {R | CFile::shareDenyWrite, R | CFile::shareDenyWrite, true},
        {R | CFile::shareDenyWrite, RW | CFile::shareDenyNone, false},
        {RW | CFile::shareDenyNone, R | CFile::shareDenyWrite, false},
        {RW | CFile::shareDenyNone, RW | CFile::shareDenyNone, true},
        {RW | CFile::shareDenyRead, R | CFile::shareDenyNone, false},
        {R, R, false},  // compatibility mode shares nothing
    };
    for (const auto& c : cases) {
        // Both handles close at the end of each round; one left open would spoil the next row.
        CFile first(Path("s.dat").c_str(), c.first);
        CFile second;
        CFileException error;
        EXPECT_EQ(second.Open(Path("s.dat").c_str(), c.second, &error), c.secondOpens ? TRUE : FALSE)
            << std::hex << c.first << " then " << c.second;
        if (!c.secondOpens) {
            EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
            EXPECT_EQ(error.m_lOsError, 32);
        }
    }
    {
        CFile open(Path("s.dat").c_str(), R | CFile::shareDenyNone);
        EXPECT_EQ(FileFailure([&] { CFile::Remove(Path("s.dat").c_str()); }).cause, CFileException::sharingViolation);
        // A failed open with truncation leaves the data alone.
        CFile other;
        // The sharing check has to come before truncation, or the refused open would already have
        // emptied the file.
        EXPECT_FALSE(other.Open(Path("s.dat").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive));
    }
    EXPECT_EQ(ReadFile("s.dat"), "data");
    // The constructor throws on failure, so a handle still registered from above would fail the
    // test here.
    CFile again(Path("s.dat").c_str(), RW | CFile::shareExclusive);  // released at close
}

// Renaming onto an existing file is refused with system error 183 and leaves the target intact,
// unlike POSIX rename, which replaces it. GetStatus answers false for a missing file where Remove
// throws.
TEST_F(MfcFile, RemoveAndRename) {
    WriteFile("old.txt", "1");
    WriteFile("taken.txt", "2");
    EXPECT_EQ(FileFailure([&] { CFile::Remove(Path("none.txt").c_str()); }).cause, CFileException::fileNotFound);
    EXPECT_EQ(FileFailure([&] { CFile::Remove(Path("none/x.txt").c_str()); }).cause, CFileException::badPath);
    Failure clash = FileFailure([&] { CFile::Rename(Path("old.txt").c_str(), Path("taken.txt").c_str()); });
    EXPECT_EQ(clash.cause, CFileException::accessDenied);
    EXPECT_EQ(clash.osError, 183);
    EXPECT_EQ(ReadFile("taken.txt"), "2");
    CFile::Rename(Path("old.txt").c_str(), Path("new.txt").c_str());
    EXPECT_EQ(ReadFile("new.txt"), "1");
    CFile::Remove(Path("new.txt").c_str());
    CFileStatus status;
    EXPECT_FALSE(CFile::GetStatus(Path("new.txt").c_str(), status));
    EXPECT_TRUE(CFile::GetStatus(Path("taken.txt").c_str(), status));
    EXPECT_EQ(status.m_size, 1u);
}

TEST_F(MfcFile, InjectedFaultsFailLikeTheSystem) {
    sim::world().reset();
    // The arguments are the operation, which call of it fails, and the system error to report: the
    // first Open fails with 32 and the second Write with 112.
    sim::world().faults.fail("CFile::Open", 1, 32);
    sim::world().faults.fail("CFile::Write", 2, 112);
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(Path("f.dat").c_str(), CFile::modeCreate | CFile::modeWrite, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    ASSERT_TRUE(file.Open(Path("f.dat").c_str(), CFile::modeCreate | CFile::modeWrite, &error));
    file.Write("a", 1);
    Failure full = FileFailure([&] { file.Write("b", 1); });
    EXPECT_EQ(full.cause, CFileException::diskFull);
    EXPECT_EQ(full.osError, 112);
    file.Close();
    EXPECT_EQ(ReadFile("f.dat"), "a");
    // The failed attempt counts as a call too.
    EXPECT_EQ(sim::world().faults.calls("CFile::Open"), 2);
}

TEST_F(MfcFile, BackslashPathsAndNames) {
    WriteFile("n.x.txt", "");
    std::string winPath = dir_ + "\\n.x.txt";
    CFile file(winPath.c_str(), CFile::modeRead);
    // The path is reported as it was given, backslash included, and the title loses only the last
    // extension.
    EXPECT_EQ(file.GetFilePath(), winPath.c_str());
    EXPECT_EQ(file.GetFileName(), "n.x.txt");
    EXPECT_EQ(file.GetFileTitle(), "n.x");
}

TEST_F(MfcFile, StdioLinesKeepCarriageReturns) {
    // A line of 700 characters must come back whole, showing no fixed limit on line length.
    std::string longLine(700, 'L');
    WriteFile("t.txt", "one\r\ntwo\n\n" + longLine + "\nlast");
    CStdioFile file(Path("t.txt").c_str(), CFile::modeRead | CFile::typeText);
    CString line;
    std::vector<std::string> lines;
    while (file.ReadString(line)) lines.push_back(line.str());
    EXPECT_EQ(lines, (std::vector<std::string>{"one\r", "two", "", longLine, "last"}));
    // At the end of the file the string is emptied, so the last line does not linger in it.
    EXPECT_FALSE(file.ReadString(line));
    EXPECT_TRUE(line.IsEmpty());

    // The buffer form keeps the newline, stops at maxCount - 1, and leaves the file
    // positioned right after what it returned.
    file.SeekToBegin();
    char buf[5];
    // Five bytes hold four characters and the terminator, so the line break of "one\r\n" is split
    // over two calls. With "two\n" the calls consume 4 + 1 + 4 = 9 bytes, the position checked
    // below.
    EXPECT_STREQ(file.ReadString(buf, 5), "one\r");
    EXPECT_STREQ(file.ReadString(buf, 5), "\n");
    EXPECT_STREQ(file.ReadString(buf, 5), "two\n");
    EXPECT_EQ(file.GetPosition(), 9u);
    char rest[4] = {};
    // Mixing Read with ReadString works only if any read-ahead is hidden from the position: the
    // next bytes are the empty line's newline and the start of the long line.
    EXPECT_EQ(file.Read(rest, 3), 3u);
    EXPECT_STREQ(rest, "\nLL");
    file.Seek(-4, CFile::end);
    EXPECT_STREQ(file.ReadString(buf, 5), "last");
    EXPECT_EQ(file.ReadString(buf, 5), nullptr);

    CStdioFile out(Path("w.txt").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
    out.WriteString("a\nb\r\n");
    out.Close();
    EXPECT_EQ(ReadFile("w.txt"), "a\nb\r\n");  // no translation
}

TEST(MfcMemFile, GrowsSeeksAndDetaches) {
    CMemFile file(16);
    file.Write("abc", 3);
    file.Seek(6, CFile::begin);
    file.Write("z", 1);  // the gap reads as zeros
    EXPECT_EQ(file.GetLength(), 7u);
    file.SeekToBegin();
    // Question marks show that the zeros in the gap really come from the file.
    char buf[8] = {'?', '?', '?', '?', '?', '?', '?', '?'};
    EXPECT_EQ(file.Read(buf, 8), 7u);
    // The explicit length is needed because the text contains zero bytes, at which a C string
    // would end.
    EXPECT_EQ(std::string(buf, 7), std::string("abc\0\0\0z", 7));
    EXPECT_EQ(FileFailure([&] { file.Seek(-8, CFile::end); }).cause, CFileException::badSeek);
    file.SetLength(2);
    // The position stood at 7, beyond the new end, and is pulled back to 2.
    EXPECT_EQ(file.GetPosition(), 2u);
    // Detach passes ownership to the caller, who releases the buffer with free, and leaves the
    // file empty.
    BYTE* data = file.Detach();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 2), "ab");
    std::free(data);
    EXPECT_EQ(file.GetLength(), 0u);
}

TEST(MfcMemFile, AttachedBuffers) {
    BYTE fixed[4] = {'w', 'x', 'y', 'z'};
    CMemFile file(fixed, sizeof fixed);  // grow size 0: the buffer is the content
    EXPECT_EQ(file.GetLength(), 4u);
    file.Write("AB", 2);
    EXPECT_EQ(fixed[1], 'B');
    try {
        // Two bytes are already written, so three more need five in a buffer of four. This throws
        // a memory exception, which FileFailure does not catch.
        file.Write("CDE", 3);
        ADD_FAILURE() << "a fixed buffer grew";
    } catch (CMemoryException* e) {
        e->Delete();
    }
    // The pointer is the caller's own array, so here it must not be freed.
    EXPECT_EQ(file.Detach(), fixed);

    BYTE start[2] = {'q', 'q'};
    CMemFile growing;
    growing.Attach(start, sizeof start, 8);  // grow size > 0: starts empty
    EXPECT_EQ(growing.GetLength(), 0u);
    growing.Write("12", 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(start), 2), "12");
    // Five bytes no longer fit the two attached, so the content is copied to new storage before
    // writing goes on.
    growing.Write("345", 3);  // moves to a buffer of its own; the caller's stays as it was
    EXPECT_EQ(std::string(reinterpret_cast<char*>(start), 2), "12");
    EXPECT_EQ(growing.GetLength(), 5u);
    growing.SeekToBegin();
    char buf[5];
    EXPECT_EQ(growing.Read(buf, 5), 5u);
    EXPECT_EQ(std::string(buf, 5), "12345");
}

}  // namespace
