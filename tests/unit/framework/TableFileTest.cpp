/*
 * Checks that tables survive a trip through a file and that bad files and failed saves do no harm.
 * Each test works in a temporary folder, saves from one table and loads into a fresh one, so that
 * what it compares came from the disk. Two properties run through the tests: a save that fails
 * leaves the earlier file as it was, and a damaged file ends in an error. The calls that take a
 * path put one general code at the head of such errors, while the load from an open file is used
 * to look at the detailed codes beneath.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/gmodel/GRecord.h"
#include "framework/gmodel/GSchema.h"
#include "framework/table/GIterator.h"
#include "framework/table/GTable.h"
#include "platform/mfc/CArray.h"
#include "platform/mfc/CFile.h"
#include "unit/framework/RecordTestSupport.h"

using namespace record_test;
namespace fs = std::filesystem;

namespace {

// Makes a folder of its own for each test and removes it with all its contents. Tests declare it
// first, so it is destroyed after the tables that use it.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X characters in place and creates the folder, so it needs a
        // writable string. If it fails, the path stays empty.
        std::string pattern = (fs::temp_directory_path() / "tablefile-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) m_path = made;
    }
    ~TempFolder() {
        // The overload with an error code reports a failure instead of throwing, which a
        // destructor must not do.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    CString File(const std::string& relative) const { return CString((m_path / relative).string()); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Reads raw bytes without skipping white space. A file that can't be opened gives an empty vector,
// the same as an empty file, so callers that need content must check for it.
std::vector<BYTE> ReadBytes(const CString& path) {
    std::ifstream in(path.GetString(), std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const CString& path, const std::vector<BYTE>& bytes) {
    // Truncating matters where a test writes the same path again: bytes of an earlier, longer
    // version must not remain behind the new ones.
    std::ofstream out(path.GetString(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct SyncTable {
    // Stands before the table, which takes its address, so it is built first and destroyed last.
    GSchema schema{0, "Sync", 1.0f};
    GTable table{&schema, "Deleted"};
    GRecord* New() {
        GRecord* r = nullptr;
        EXPECT_EQ(table.NewRecord(&r).GetStatus(), 0);
        return r;
    }
};

TEST(TableFile, SavedTableLoadsBackWithItsStoredIndexes) {
    TempFolder folder;
    {
        // This table is gone before the load starts, so nothing checked below can come from
        // memory.
        SyncTable t;
        GRecord* a = t.New();
        GRecord* b = t.New();
        GRecord* c = t.New();
        a->SetRecID(0x100);
        c->SetRecID(0x300);
        c->SetBody("third");
        // Leaves indexes 0 and 2. The gap shows whether the load keeps the stored indexes or
        // counts anew, since c must still have 2 afterwards.
        ASSERT_EQ(t.table.DeleteRecord(b).GetStatus(), 0);
        ASSERT_EQ(t.table.SaveToFile(folder.File("t.aba")).GetStatus(), 0);
    }
    SyncTable loaded;
    loaded.New();  // replaced by the load
    ASSERT_EQ(loaded.table.LoadFromFile(folder.File("t.aba")).GetStatus(), 0);
    ASSERT_EQ(loaded.table.RecordCount(), 2);
    GIterator* it = nullptr;
    loaded.table.NewIterator(&it);
    GRecord* r = nullptr;
    ASSERT_EQ(it->FindByRecID(0x300, &r).GetStatus(), 0);
    LONG index = -1;
    CString body;
    r->GetField(0, &index);
    r->GetBody(&body);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(body, "third");
    // The next index is the number of records read.
    EXPECT_EQ([&] {
        LONG i = -1;
        loaded.New()->GetField(0, &i);
        return i;
    }(), 2);
    EXPECT_FALSE(fs::exists(folder.path() / "t.aba.new"));
}

TEST(TableFile, MissingFileGivesStatusMinusTwoAndKeepsTheTable) {
    TempFolder folder;
    SyncTable t;
    t.New();
    // Status -2 sets a missing file apart from a damaged one, and the record added before the call
    // must still be there.
    CkdError err = t.table.LoadFromFile(folder.File("none.pr2"));
    EXPECT_EQ(err.GetStatus(), -2);
    EXPECT_EQ(t.table.RecordCount(), 1);
}

TEST(TableFile, SaveCreatesMissingFolders) {
    TempFolder folder;
    SyncTable t;
    t.New()->SetRecID(5);
    ASSERT_EQ(t.table.SaveToFile(folder.File("a/b/c/t.aba")).GetStatus(), 0);
    EXPECT_TRUE(fs::exists(folder.path() / "a/b/c/t.aba"));
    SyncTable loaded;
    EXPECT_EQ(loaded.table.LoadFromFile(folder.File("a/b/c/t.aba")).GetStatus(), 0);
    EXPECT_EQ(loaded.table.RecordCount(), 1);
}

TEST(TableFile, FailedSaveLeavesThePreviousFile) {
    // Throws in the middle of a save, when the new file has already been started.
    struct Unstorable : CObject {
        void Serialize(CArchive&) override { AfxThrowArchiveException(CArchiveException::genericException); }
    };
    TempFolder folder;
    TableWith t(new ListSchema({{VT_I4, "N", 1}, {VT_PTR, "Object", 0}}), "Privates");
    // Field 2 is left empty here, so the first save succeeds and there is a file to protect.
    t.New()->SetField(1, LONG(1));
    const CString path = folder.File("p.pr2");
    ASSERT_EQ(t.table->SaveToFile(path).GetStatus(), 0);
    const std::vector<BYTE> before = ReadBytes(path);
    // Without this check, a file that could not be read would make the comparison below hold for
    // two empty vectors.
    ASSERT_FALSE(before.empty());

    t.New()->SetField(2, static_cast<CObject*>(new Unstorable));
    CkdError err = t.table->SaveToFile(path);
    EXPECT_EQ(HeadCode(err), 0xA00062E4u);
    // Byte for byte the earlier file, and the check after it makes sure that no partly written
    // .new file is left beside it.
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_FALSE(fs::exists(folder.path() / "p.pr2.new"));
}

TEST(TableFile, SaveToAFolderThatCannotBeMadeReportsTheFileCause) {
    TempFolder folder;
    // An ordinary file stands where the path needs a folder, so plain/sub cannot be created.
    WriteBytes(folder.File("plain"), {1});
    SyncTable t;
    CkdError err = t.table.SaveToFile(folder.File("plain/sub/t.aba"));
    EXPECT_NE(err.GetStatus(), 0);
    EXPECT_NE(HeadCode(err), 0u);
    EXPECT_LT(HeadCode(err), 16u);  // a file exception cause
}

// Saves two records that differ in what they fill, one with a text and one with a one-byte blob,
// and returns the file's bytes as the undamaged starting point for the tests below.
std::vector<BYTE> GoodFile(const TempFolder& folder) {
    SyncTable t;
    GRecord* a = t.New();
    GRecord* b = t.New();
    a->SetRecID(1);
    a->SetBody("one");
    b->SetRecID(2);
    CByteArray blob;
    blob.Add(0x42);
    b->SetPalmBlob(blob);
    EXPECT_EQ(t.table.SaveToFile(folder.File("good.aba")).GetStatus(), 0);
    return ReadBytes(folder.File("good.aba"));
}

TEST(TableFile, TruncatedFilesAreRefusedCleanly) {
    TempFolder folder;
    const std::vector<BYTE> good = GoodFile(folder);
    ASSERT_GT(good.size(), 100u);
    const CString path = folder.File("cut.aba");
    // Cuts the file at each possible length, from empty to one byte short, so the end falls once
    // inside each stored value.
    for (size_t n = 0; n < good.size(); ++n) {
        WriteBytes(path, std::vector<BYTE>(good.begin(), good.begin() + static_cast<long>(n)));
        SyncTable t;
        CkdError err = t.table.LoadFromFile(path);
        // Stops at the first length that goes wrong and prints it.
        ASSERT_EQ(HeadCode(err), 0xA00062E4u) << n;
        // A cut may leave a record that had been read completely, but never both.
        EXPECT_LT(t.table.RecordCount(), 2) << n;
    }
}

TEST(TableFile, DamagedFilesAreRefusedWithTheReason) {
    TempFolder folder;
    const std::vector<BYTE> good = GoodFile(folder);
    // Offsets: name "Deleted" (8 bytes), version at 8, record count at 12, then the
    // schema: name "Sync" (5 bytes) at 16, version at 21, field count at 25, field 0 type
    // at 29, its name "Index" at 31.
    auto patched = [&](size_t at, std::initializer_list<int> bytes) {
        // Works on a fresh copy, so each case has a single fault. Positions count from the start
        // of the file, lowest byte first within a number.
        std::vector<BYTE> b = good;
        for (int v : bytes) b[at++] = static_cast<BYTE>(v);
        return b;
    };
    // The patches turn the table version into 2.0 (0x40000000), the schema version into 1.5
    // (0x3FC00000), the type of field 0 into 2, the record count into 0xFFFFFFFF and the field
    // count into 0x0FFFFFFF. The last column is the code that names the particular fault.
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        DWORD inner;
    } cases[] = {
        {"another table version", patched(8, {0x00, 0x00, 0x00, 0x40}), 0xA00062B4u},
        {"another schema version", patched(21, {0x00, 0x00, 0xC0, 0x3F}), 0xA00062E1u},
        {"a field type changed", patched(29, {0x02, 0x00}), 0xA00062E1u},
        {"a huge record count", patched(12, {0xFF, 0xFF, 0xFF, 0xFF}), 0xA00062B3u},
        {"a huge field count", patched(25, {0xFF, 0xFF, 0xFF, 0x0F}), 0xA000627Du},
    };
    for (const Case& c : cases) {
        SyncTable t;
        CMemFile file;
        file.Write(c.bytes.data(), static_cast<UINT>(c.bytes.size()));
        file.SeekToBegin();
        // Loading from memory shows the chain itself: the particular code together with
        // 0xA00062B3, which each of these failures carries.
        CkdError inner = t.table.LoadFromCFile(&file);
        EXPECT_TRUE(HasCode(inner, c.inner)) << c.what;
        EXPECT_TRUE(HasCode(inner, 0xA00062B3u)) << c.what;

        const CString path = folder.File("bad.aba");
        WriteBytes(path, c.bytes);
        SyncTable again;
        // The same bytes through a path: the head is now the general code of the file functions.
        EXPECT_EQ(HeadCode(again.table.LoadFromFile(path)), 0xA00062E4u) << c.what;
    }
}

}  // namespace
