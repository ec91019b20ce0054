/*
 * Checks the texts that the conduit makes of a contact: the short line of DescribeRecord and the
 * dumps of DumpRecord and DumpTable. The contacts are created in m_pOLModified, so the same
 * records can be dumped singly and as a table. A private record must show its ids and status but
 * none of its data, in both kinds of dump.
 */
#include "abconduit/model/GContactsRecord.h"
#include "abconduit/model/GContactsTable.h"
#include "unit/engine/ConduitFixture.h"

namespace {

class RecordText : public ConduitTest {
protected:
    GContactsRecord* NewContact(const char* name, const char* first, const char* company) {
        GContactsRecord* r = dynamic_cast<GContactsRecord*>(conduit->CreateRecord(conduit->m_pOLModified));
        EXPECT_NE(r, nullptr);
        r->SetName(name);
        r->SetFirst(first);
        r->SetCompany(company);
        return r;
    }
};

TEST_F(RecordText, DescriptionCutsEachPart) {
    char text[128];
    conduit->DescribeRecord(NewContact("Lee", "Ann", "Tessaly"), text);
    EXPECT_STREQ(text, "       Lee, Ann, Tessaly");
    // Name and first name are cut to 20 characters and the company to 30, so 26 letters end at t
    // or T and 40 digits end after the third 9.
    conduit->DescribeRecord(NewContact("Abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                       "0123456789012345678901234567890123456789"),
                            text);
    EXPECT_STREQ(text, "       Abcdefghijklmnopqrst, ABCDEFGHIJKLMNOPQRST, 012345678901234567890123456789");
}

TEST_F(RecordText, DumpsShowAPrivateRecordOnlyByItsIdsAndStatus) {
    GContactsRecord* open = NewContact("Lee", "Ann", "Tessaly");
    open->SetRecID(17);
    open->SetEntryID("00AB");
    open->SetStatus(8);
    open->SetCategoryIdx(2);
    GContactsRecord* hidden = NewContact("Roe", "Bo", "Secret Ltd");
    hidden->SetRecID(18);
    hidden->SetPrivate(1);
    hidden->SetStatus(1);

    CString dump;
    conduit->DumpRecord(open, dump);
    DWORD crc = 0;
    open->ComputeCRC(&crc);
    CString expected;
    expected.Format("Record ID: 17\n\tEntry ID: 00AB\n\tStatus: 0x00000008\n\tCRC: %u\n\tCategory: 2\n\tData: 0\n"
                    "\tName: Lee\n\tFirst: Ann\n\tTitle: \n\tCompany: Tessaly\n\tPhone 0: <0> \n",
                    crc);
    // Position 0 means that the dump begins with these lines.
    EXPECT_EQ(dump.Find(expected), 0) << dump;
    EXPECT_NE(dump.Find("\tAddress Label 2: 2\n\tAddress 2: \n"), -1);
    EXPECT_NE(dump.Find("\tNote: \n\tIsPrivate: 0\n\tCustom 0: \n"), -1);
    // The searched text is 16 characters long with its tab, so this position makes it the very end
    // of the dump.
    EXPECT_EQ(dump.Find("\tDisplayPhone: 0"), dump.GetLength() - 16);

    conduit->DumpRecord(hidden, dump);
    // The same string held the longer dump of the open record, so an exact match also shows that
    // old text is replaced.
    EXPECT_STREQ(dump, "Record ID: 18\n\tEntry ID: \n\tStatus: 0x00000001\n");

    conduit->DumpTable(conduit->m_pOLModified, dump);
    EXPECT_NE(dump.Find("Record ID: 17"), -1);
    EXPECT_NE(dump.Find("\n\nRecord ID: 18"), -1);
    EXPECT_EQ(dump.Find("Secret"), -1);
    // The table is empty, and the text of the previous dump must be cleared.
    conduit->DumpTable(conduit->m_pConversion, dump);
    EXPECT_TRUE(dump.IsEmpty());
}

}  // namespace
