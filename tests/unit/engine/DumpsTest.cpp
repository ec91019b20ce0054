/*
 * Checks the conduit's diagnostic output: raw record dumps, which go to the debug log alone, and
 * the lists of problem items, which end up in the HotSync log. Problem items are collected first
 * by AddProblemItem and written together by LogProblemItems, so their order in the log is by list
 * and not by time of arrival.
 */
#include "unit/engine/ConduitFixture.h"

namespace {

using Dumps = ConduitTest;

// Opens the debug log ahead of the first dump, so it is expected once and not once per record.
const char* const kBanner =
    "\n**********\n********** Outlook Contacts ZR Synchronization Beginning - 03/15/04 10:30:00 **********\n"
    "**********\n";

TEST_F(Dumps, RawRecords) {
    BYTE bytes[20];
    for (int i = 0; i < 20; ++i) bytes[i] = static_cast<BYTE>('A' + i);
    CRawRecordInfo empty{};
    empty.m_RecordId = 12;
    empty.m_Category = 3;
    empty.m_Attributes = 0x40;
    // The buffer size is only printed in the heading. The dump goes by m_RecordSize, which is
    // still 0 here, so this record shows no bytes although its buffer has some.
    empty.m_BufferSize = 65505;
    empty.m_pBuffer = bytes;
    CRawRecordInfo full = empty;
    full.m_RecordSize = 20;
    CRawRecordInfo privateRecord = full;
    // 0x50 is 0x40 with the bit 0x10 added, which marks the record as private: the heading is
    // written but the contents are held back.
    privateRecord.m_Attributes = 0x50;

    conduit->DumpRawRecord(nullptr, "No record");
    conduit->DumpRawRecord(&empty, "Empty");
    conduit->DumpRawRecord(&full, "Full");
    conduit->DumpRawRecord(&privateRecord, "Private");

    // The dump starts with the length in hex, 00000014 for 20 bytes, then gives 16 bytes a row.
    // The second row holds the remaining 4 and is padded to full width.
    std::string expected = std::string(kBanner) +
                           "\t\n\t@@@@\n\t@@@@ No record - RawRec is NULL @@@@\n\t@@@@\n"
                           "\t\n\t@@@@\n\t@@@@ Empty - RAWREC DUMP: <12, 0x0003, 0x40, 65505, 0> @@@@\n\t@@@@\n"
                           "\t\n"
                           "\t\n\t@@@@\n\t@@@@ Full - RAWREC DUMP: <12, 0x0003, 0x40, 65505, 20> @@@@\n\t@@@@\n"
                           "\t00000014\n"
                           "\t  00000000  41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP\n"
                           "\t  00000010  51 52 53 54                                      QRST            \n"
                           "\t\n"
                           "\t\n\t@@@@\n\t@@@@ Private - RAWREC DUMP: <12, 0x0003, 0x50, 65505, 20> @@@@\n\t@@@@\n";
    EXPECT_EQ(FileText("ZuruVed.txt"), expected);
    // The dumps go to the debug log only.
    EXPECT_TRUE(sim::world().hotsyncLog.entries().empty());
}

TEST_F(Dumps, ProblemListsAreWrittenOnceGroupedByList) {
    conduit->AddProblemItem(2, 0x80070005u, "Lee, Ann");
    EXPECT_FALSE(std::filesystem::exists(folder / "ZuruVed.txt")) << "no errors, nothing moved to the debug log";
    // Adding a problem item moves pending errors to the debug log and empties the error list, as
    // the count of 0 below shows.
    conduit->m_errors.Add(0x1014, "Item could not be opened.", "", -1, "BaseConduit", 77);
    conduit->AddProblemItem(2, 0x1014u, "Roe, Bo");
    EXPECT_EQ(conduit->m_errors.GetCount(), 0);
    // Added last but listed first, because list 0, the handheld items, is written before list 2,
    // the Outlook items.
    conduit->AddProblemItem(0, 0x80004005u, "Handheld one");
    conduit->LogProblemItems();

    std::vector<std::string> lines = HotSyncLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "19|-- Outlook Contacts ZR");
    EXPECT_EQ(lines[1],
              "22|\tThe handheld item(s) listed below contain invalid information.  Please delete them from the "
              "handheld and resynchronize.\n\t\tHandheld one <0x80004005>\n\t");
    EXPECT_EQ(lines[2],
              "22|\tThe Outlook item(s) listed below contain invalid information.  They have been moved to the "
              "Conflicts folder.\n\t\tLee, Ann <0x80070005>\n\t\tRoe, Bo <0x00001014>\n\t");
    std::string debug = FileText("ZuruVed.txt");
    EXPECT_NE(debug.find("\tError: 0x00001014\r\n\t\tItem could not be opened.\r\n\t\t\tBaseConduit: 77\n"),
              std::string::npos)
        << debug;
}

// Empty lists write nothing, not even the banner.
TEST_F(Dumps, NoProblemsNoLines) {
    conduit->LogProblemItems();
    EXPECT_TRUE(sim::world().hotsyncLog.entries().empty());
}

}  // namespace
