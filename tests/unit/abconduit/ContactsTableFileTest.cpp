/*
 * Checks the file format of the contacts table in both directions against stored fixtures. Tables
 * built in memory are saved and compared byte for byte, and the fixtures are loaded and compared
 * with records built by the same FillSmall, so writer and reader are tested independently. A file
 * written under a different schema must be refused. Any change to the format, or to what FillSmall
 * sets, needs matching fixtures.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "abconduit/model/GContactsRecord.h"
#include "abconduit/model/GContactsSchema.h"
#include "abconduit/model/GContactsTable.h"
#include "framework/gmodel/GSchema.h"
#include "framework/table/GIterator.h"
#include "framework/table/GTable.h"
#include "platform/mfc/CArray.h"
#include "platform/mfc/COleDateTime.h"

namespace fs = std::filesystem;

namespace {

// Owns a unique folder for one test and deletes it with its contents at the end of the scope.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the generated name over the X characters, so it needs a modifiable string
        // and not a temporary or a literal.
        std::string pattern = (fs::temp_directory_path() / "contacts-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) m_path = made;
    }
    ~TempFolder() {
        // With an error code remove_all reports failure without a filesystem exception, which must
        // not leave a destructor.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    CString File(const std::string& name) const { return CString((m_path / name).string()); }

private:
    fs::path m_path;
};

std::vector<BYTE> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Fixture(const char* name) { return std::string(TEST_SOURCE_DIR) + "/fixtures/" + name; }

// The small table of the fixture: Jane Doe with most kinds of value, then Roe.
void FillSmall(GContactsTable& table) {
    GContactsRecord* jane = nullptr;
    GContactsRecord* roe = nullptr;
    table.NewRecord(&jane);
    table.NewRecord(&roe);
    // Jane is marked as new so that the state flag, too, has to survive the file.
    jane->SetNew();
    jane->SetRecID(0x00A001);
    jane->SetEntryID("00AB12");
    jane->SetCategoryIdx(2);
    jane->SetPrivate(0);
    // \xE9 is a single byte outside ASCII; the space after it ends the hex escape.
    jane->SetBody("Caf\xE9 owner");
    CByteArray blob;
    for (int b : {0x42, 0x64, 0x30, 0x31, 0x00, 0x01}) blob.Add(static_cast<BYTE>(b));  // "Bd01" 0 1
    jane->SetPalmBlob(blob);
    jane->SetName("Doe");
    jane->SetFirst("Jane");
    jane->SetPhone(0, "555-0100");
    jane->SetBirthday(COleDateTime(1974, 5, 21, 0, 0, 0));
    CByteArray picture;
    for (int b : {0xFF, 0xD8, 0xFF}) picture.Add(static_cast<BYTE>(b));
    jane->SetPicture(picture);
    // Roe gets a name and nothing else, so the fixture also covers a record whose other fields
    // were left as created.
    roe->SetName("Roe");
}

TEST(ContactsTableFile, EmptyTableMatchesTheFixture) {
    TempFolder folder;
    GContactsSchema schema;
    GContactsTable table(&schema, "Deleted", 9);
    ASSERT_EQ(table.SaveToFile(folder.File("empty.aba")).GetStatus(), 0);
    EXPECT_EQ(ReadBytes(folder.File("empty.aba").GetString()), ReadBytes(Fixture("contacts-table-empty.bin")));

    // Created under another name on purpose: loading must replace it with the name kept in the
    // file.
    GContactsTable loaded(&schema, "Other", 9);
    ASSERT_EQ(loaded.LoadFromFile(Fixture("contacts-table-empty.bin").c_str()).GetStatus(), 0);
    EXPECT_EQ(loaded.RecordCount(), 0);
    CString name;
    loaded.GetName(&name);
    EXPECT_EQ(name, "Deleted");
}

TEST(ContactsTableFile, SmallTableMatchesTheFixture) {
    TempFolder folder;
    GContactsSchema schema;
    GContactsTable table(&schema, "Privates", 9);
    FillSmall(table);
    ASSERT_EQ(table.SaveToFile(folder.File("small.pr2")).GetStatus(), 0);
    EXPECT_EQ(ReadBytes(folder.File("small.pr2").GetString()), ReadBytes(Fixture("contacts-table-small.bin")));
}

TEST(ContactsTableFile, SmallFixtureLoadsAsTheRecordsItWasWrittenFrom) {
    GContactsSchema schema;
    GContactsTable expected(&schema, "Privates", 9);
    FillSmall(expected);
    GContactsTable loaded(&schema, "HHModified", 9);
    ASSERT_EQ(loaded.LoadFromFile(Fixture("contacts-table-small.bin").c_str()).GetStatus(), 0);
    ASSERT_EQ(loaded.RecordCount(), 2);

    GIterator* it = nullptr;
    loaded.NewIterator(&it);
    // Both tables are sorted on the same field, so the two iterators step through matching records
    // whatever order each table holds them in.
    it->SortByIndex(0);
    GIterator* want = nullptr;
    expected.NewIterator(&want);
    want->SortByIndex(0);
    GContactsRecord* a = nullptr;
    GContactsRecord* b = nullptr;
    for (int n = 0; n < 2; ++n) {
        // The first pass must call GetFirst to position the iterator; the second continues with
        // GetNext.
        ASSERT_EQ((n ? it->GetNext(&a) : it->GetFirst(&a)).GetStatus(), 0);
        ASSERT_EQ((n ? want->GetNext(&b) : want->GetFirst(&b)).GetStatus(), 0);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(*a == *b) << n;
        DWORD ca = 0, cb = 0;
        a->ComputeCRC(&ca);
        b->ComputeCRC(&cb);
        EXPECT_EQ(ca, cb);
        // The entry ID is compared on its own, and further down Jane's body and blob are checked
        // against literal values, so these do not rest on operator== or the CRC.
        CString entry;
        a->GetEntryID(&entry);
        CString wantEntry;
        b->GetEntryID(&wantEntry);
        EXPECT_EQ(entry, wantEntry);
    }
    CString body;
    CByteArray blob;
    GContactsRecord* jane = nullptr;
    // Also shows that the loaded record ID can be used for a lookup.
    ASSERT_EQ(it->FindByRecID(0x00A001, &jane).GetStatus(), 0);
    jane->GetBody(&body);
    jane->GetPalmBlob(&blob);
    EXPECT_EQ(body, "Caf\xE9 owner");
    EXPECT_EQ(blob.GetSize(), 6);
    EXPECT_TRUE(jane->IsNew());
}

TEST(ContactsTableFile, AFileOfAnotherSchemaIsRefused) {
    // A table of the sync-record model only is not a contacts table file.
    GSchema other(0, "GannetContacts Schema", 1.0f);
    GTable small(&other, "Deleted");
    TempFolder folder;
    ASSERT_EQ(small.SaveToFile(folder.File("other.aba")).GetStatus(), 0);
    GContactsSchema schema;
    GContactsTable table(&schema, "Deleted", 9);
    CkdError err = table.LoadFromFile(folder.File("other.aba"));
    const CkdErrorData* data = err.GetData();
    // Must stop here if the load succeeded, since the next line reads the first error entry
    // through this pointer.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetEntry(0)->m_dwCode, 0xA00062E4u);
    // The refused file must leave no records behind in the table.
    EXPECT_EQ(table.RecordCount(), 0);
}

}  // namespace
