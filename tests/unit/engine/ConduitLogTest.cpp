/*
 * Drives the conduit's logging calls and checks what reaches the simulated HotSync log, read back
 * as "type|text" strings, and the text files in the fixture's folder. The HotSync banner is
 * written lazily, ahead of the first message that asks for it, so many expected lists begin with a
 * type 19 entry that the test did not log itself. Call order matters in these tests, because the
 * banner, the switched-off debug log and the error file already written are remembered from one
 * call to the next.
 */
#include "unit/engine/ConduitFixture.h"

namespace {

using ConduitLog = ConduitTest;

TEST_F(ConduitLog, TheFirstMessageBringsTheBannersAndIndentedLinesKeepTheirTabs) {
    // The third argument asks for a timestamp and the fourth for an indent. The indent goes in
    // front of the text and again after the embedded line break, so both halves start with a tab.
    conduit->LogEntry("first line\nsecond line", 3, FALSE, TRUE, TRUE, TRUE);
    conduit->LogEntry("plain", -1, TRUE, FALSE, TRUE, TRUE);
    EXPECT_EQ(HotSyncLines(), (std::vector<std::string>{"19|-- Outlook Contacts ZR", "3|\tfirst line\n\tsecond line",
                                                         "-1|plain"}));
    // Index 2 is the second message, as the banner holds index 0 and the two-line text counts as
    // one entry.
    EXPECT_TRUE(sim::world().hotsyncLog.entries()[2].timestamp);
    // The debug log has a longer banner of its own, and a message ends with a newline there but
    // not in the HotSync log.
    EXPECT_EQ(FileText("ZuruVed.txt"),
              "\n**********\n********** Outlook Contacts ZR Synchronization Beginning - 03/15/04 10:30:00 "
              "**********\n**********\n\tfirst line\n\tsecond line\nplain\n");
}

TEST_F(ConduitLog, RunLinesShowOnlyTheirEndInTheDebugLog) {
    conduit->LogEntry("", 19, FALSE, FALSE, TRUE, TRUE);
    // The start line asks for no HotSync banner; the next message brings it.
    EXPECT_EQ(HotSyncLines(), (std::vector<std::string>{"19|"}));
    // The HotSync log takes these texts as given. The debug log replaces them by type, 20 becoming
    // "Completed Successfully" and 21 "Aborted", so the words "Slow Sync" do not reach it.
    conduit->LogEntry("Outlook Contacts ZR", 20, FALSE, FALSE, TRUE, TRUE);
    conduit->LogEntry("Outlook Contacts ZR - Slow Sync", 21, FALSE, FALSE, TRUE, TRUE);
    EXPECT_EQ(HotSyncLines(),
              (std::vector<std::string>{"19|", "20|Outlook Contacts ZR", "21|Outlook Contacts ZR - Slow Sync"}));
    EXPECT_EQ(FileText("ZuruVed.txt"),
              "\n**********\n********** Outlook Contacts ZR Synchronization Beginning - 03/15/04 10:30:00 "
              "**********\n**********\n"
              "Outlook Contacts ZR Synchronization Completed Successfully - 03/15/04 10:30:00\n"
              "Outlook Contacts ZR Synchronization Aborted - 03/15/04 10:30:00\n");
}

TEST_F(ConduitLog, ADebugLogThatCannotBeWrittenIsTurnedOff) {
    // With no folder the debug log cannot be written; the first message finds this out and clears
    // m_bDebugLogEnabled.
    conduit->m_debugLog.m_strFolder.Empty();
    conduit->LogEntry("one", -1, FALSE, FALSE, TRUE, TRUE);
    EXPECT_FALSE(conduit->m_bDebugLogEnabled);
    // Losing the debug log must not cost the user the HotSync log, so this message still has to
    // arrive there.
    conduit->LogEntry("two", -1, FALSE, FALSE, TRUE, TRUE);
    EXPECT_EQ(HotSyncLines().back(), "-1|two");
}

TEST_F(ConduitLog, LogErrorWritesTheCodeLineUnlessTheCodeIsFFFFFAFF) {
    // 0xFFFFFAFF stands for a message without a code: its text is logged, but there is no code
    // line and no sync error file.
    conduit->LogError(3379u, 0xFFFFFAFFu);
    EXPECT_FALSE(std::filesystem::exists(folder / "SyncErrQLZR.txt"));
    conduit->LogError(3401u, 0x4005u);
    auto lines = HotSyncLines();
    // The four entries are the banner, the message for 3379, the message for 3401 and the code
    // line of the second call.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].substr(0, 2), "2|");
    EXPECT_EQ(lines[2], "2|\tSyncRegisterConduit failed.");
    EXPECT_EQ(lines[3], "-1|\t     Error: 4005");
    // The file takes a product line and the code line; the message text itself stays in the
    // HotSync log.
    EXPECT_EQ(FileText("SyncErrQLZR.txt"), "--Outlook Contacts ZR (3.0.0.1 Build:301)\n     Error: 4005\n");
    EXPECT_TRUE(conduit->m_bSyncErrorFileWritten);
}

TEST_F(ConduitLog, FlushWritesShortAndLongFormsAndTheSyncErrorFileOnlyOnce) {
    // The empty detail leaves its line out of the short form, while the second error below has a
    // detail and so gets a third line.
    conduit->m_errors.Add(0x1012, "Outlook is not available.", "", -1, "BaseConduit", 120);
    conduit->FlushErrors();
    conduit->m_errors.Add(0x4003, "Second failure.", "detail", -1, "BaseConduit", 130);
    conduit->FlushErrors();
    EXPECT_EQ(conduit->m_errors.GetCount(), 0);

    auto entries = sim::world().hotsyncLog.entries();
    ASSERT_EQ(entries.size(), 3u);  // banner, two short forms
    EXPECT_EQ(entries[1].text, "\tError: 0x00001012\r\n\t\tOutlook is not available.");
    EXPECT_EQ(entries[2].text, "\tError: 0x00004003\r\n\t\tSecond failure.\r\n\t\tdetail");
    // The second flush finds the file already written and adds nothing, so 0x4003 appears in the
    // two logs but not here.
    EXPECT_EQ(FileText("SyncErrQLZR.txt"),
              "--Outlook Contacts ZR (3.0.0.1 Build:301)\nError: 0x00001012\r\n\tOutlook is not available.\n");
    // The long form adds the source name and number, here "BaseConduit: 120", on a line of its
    // own, which the HotSync entries above do not carry.
    std::string debug = FileText("ZuruVed.txt");
    EXPECT_NE(debug.find("\tError: 0x00001012\r\n\t\tOutlook is not available.\r\n\t\t\tBaseConduit: 120\n"),
              std::string::npos)
        << debug;
    EXPECT_NE(debug.find("\t\t\tBaseConduit: 130\n"), std::string::npos) << debug;
}

TEST_F(ConduitLog, AnExistingSyncErrorFileIsLeftAloneUntilTheRunDeletesIt) {
    std::ofstream(folder / "SyncErrQLZR.txt") << "old run\n";
    // FALSE reports that nothing was written. A file left by an earlier run blocks new text until
    // DeleteSyncErrorFile has removed it.
    EXPECT_FALSE(conduit->WriteSyncErrorFile("new"));
    EXPECT_EQ(FileText("SyncErrQLZR.txt"), "old run\n");
    conduit->DeleteSyncErrorFile();
    EXPECT_FALSE(std::filesystem::exists(folder / "SyncErrQLZR.txt"));
    EXPECT_TRUE(conduit->WriteSyncErrorFile("new"));
    // No companion library is bound: nothing is handed to its monitor.
    EXPECT_TRUE(sim::world().companion.calls().empty());
}

TEST_F(ConduitLog, MessageOperations) {
    // The first two arguments are the Outlook and Handheld counts, and the larger one picks the
    // message: 5 against 4 says Outlook has more, 4 against 5 says the Handheld has. The other
    // four numbers are printed as they are.
    conduit->LogRecordCountMismatch(5, 4, 1, 2, 3, 4);
    conduit->LogRecordCountMismatch(4, 5, 0, 0, 0, 0);
    conduit->LogCategoryNameTruncated("Very long category");
    // A name already reported is not reported again, so these two calls give one line.
    conduit->LogCategoryNameTruncated("Very long category");
    // The first name that is too long brings the full help text, a different one only the short
    // sentence, and the repeated first name nothing at all.
    conduit->LogOutlookCategoryTooLong("First long one");
    conduit->LogOutlookCategoryTooLong("Second long one");
    conduit->LogOutlookCategoryTooLong("First long one");
    conduit->LogCategoryNameFixed("A,B", TRUE);
    conduit->LogTextTruncated("a note", 4096, TRUE);
    auto lines = HotSyncLines();
    std::vector<std::string> expected = {
        "19|-- Outlook Contacts ZR",
        "14|\t     There are more records in Outlook than in your Handheld. Please re-synchronize to attempt recovery.",
        "-1|\t     Outlook = 5, Handheld = 4 <1, 2, 3, 4>",
        "14|\t     There are more records in your Handheld than in Outlook. Please re-synchronize to attempt recovery.",
        "-1|\t     Outlook = 4, Handheld = 5 <0, 0, 0, 0>",
        "3|\tThe category name \"Very long category\" in Outlook is too long for the Handheld. It has been truncated "
        "to 15 characters in your Handheld. Please change category name in Outlook and re-synchronize.",
        "3|\tThe Outlook category name, \"First long one\", is more than 15 characters.\n\t\tThe handheld only "
        "allows category names 15 characters, or less.  Change the category name to be 15 characters or less, and "
        "re-synchronize.\n\t\tTo allow for Outlook category names with more than 15 characters, see the help file "
        "topic, \"Handheld category to user-defined PalmPilot Category\".",
        "3|\tThe Outlook category name, \"Second long one\", is more than 15 characters.",
        "3|\tThe category name \"A,B\" in your Handheld contains a comma. All commas\n\thave been replaced with "
        "periods. Outlook categories cannot contain commas.",
        "3|\tYour Handheld has a limit of 4096 characters in a note or memo field. Please edit the item in\n\tOutlook "
        "to reduce its size. The following item was truncated in your Handheld:\n\ta note",
    };
    EXPECT_EQ(lines, expected);
}

}  // namespace
