// The run's settings through the conduit's LoadSettings and SaveSettings over the settings
// note's streams 0xA014 (settings), 0xA019 (category links) and 0xA017 (multi-PC values):
// the move into "QLSettings.dat" and "QLCats.dat" when multi-PC mode is switched off, with a
// write failure injected at each step, a stream that cannot be read, and a failed save.
#include "state/CategoryLinks.h"
#include "unit/engine/StateFixture.h"

namespace {

constexpr const char* kSettingsFile = "QLSettings.dat";
constexpr const char* kLinksFile = "QLCats.dat";
constexpr const char* kUserKey = "Software\\Tessaly\\Quillon ZR\\PalmPilot\\Outlook\\Ann Lee";

// Prepares two competing copies of the state for the tests. The note holds conflict setting 2 and
// two links, the files hold conflict setting 1 and no links, so the loaded values tell which copy
// was used. The byte members keep both copies, so that a test can restore them before each case
// and compare them afterwards.
class SettingsNote : public StateTest {
protected:
    void SetRegistryMultiPc(DWORD on) {
        sim::world().registry.setDword(sim::Hive::CurrentUser, kUserKey, "IsMutliPcSyncer", on);
    }
    // A run in multi-PC mode that leaves its settings (conflict setting 2) and its links
    // (the root link and "Business") in the note; then the multi-PC value is set to
    // multiPcAfter in the note and the registry, as the settings program switches it.
    void LeaveStateInNote(int multiPcAfter) {
        // The registry value has to be on before the load, which takes the multi-PC mode from it;
        // the assertion on m_bMultiPcSync depends on this.
        SetRegistryMultiPc(1);
        ASSERT_EQ(conduit->LoadSettings(), 0u);
        ASSERT_TRUE(conduit->m_bMultiPcSync);
        BaseSettings& s = conduit->m_settings;
        s.SetConflictResolution(2);
        CategoryLink* root = nullptr;
        // The root link and "Business" together make the two links that the tests later expect
        // from Links().
        s.m_categoryLinks.EnsureUnfiledLink(&root);
        CategoryLink business;
        business.m_strName = "Business";
        business.m_nCategoryId = 5;
        business.m_nCategoryIndex = 1;
        business.m_nKind = kdLinkSubfolder;
        s.m_categoryLinks.Add(business);
        ASSERT_EQ(conduit->SaveSettings(TRUE), 0u) << conduit->m_errors.GetText(FALSE).GetString();
        s.m_multiPc.SetInt("IsMutliPcSyncer", multiPcAfter);
        conduit->m_bMultiPcSync = multiPcAfter != 0;
        // The first save stores settings and links with the mode on, and this one records the
        // switched mode. The streams are still there afterwards even when multiPcAfter is 0, so
        // the move into the files is left to the next LoadSettings.
        ASSERT_EQ(conduit->SaveSettings(TRUE), 0u);
        ASSERT_TRUE(NoteStream(kdNoteSettings) && NoteStream(kdNoteCategoryLinks) && NoteStream(kdNoteMultiPcValues));
        // Copied only after the second save, so these are the exact bytes that the next run finds
        // in the note.
        noteSettings = *NoteStream(kdNoteSettings);
        noteLinks = *NoteStream(kdNoteCategoryLinks);
    }
    // Files that an older run of this PC left (conflict setting 1, no links).
    void WriteOldFiles() {
        // Starts from a conduit without the in-memory state that filled the note. The file methods
        // are then called directly, because LoadSettings would already move the note's streams
        // when multi-PC mode is off.
        NextConduit();
        conduit->m_settings.LoadSettingsFile();
        conduit->m_settings.LoadCategoryLinksFile();
        conduit->m_settings.m_categoryLinks.m_links.RemoveAll();
        conduit->m_settings.SetConflictResolution(1);
        ASSERT_EQ(conduit->m_settings.SaveSettingsFile(), 0u);
        conduit->m_settings.SaveCategoryLinksFile();
        oldSettings = *File(kSettingsFile);
        oldLinks = *File(kLinksFile);
    }
    int Links() { return conduit->m_settings.m_categoryLinks.m_links.GetSize(); }
    // Matches part of a line, so a caller need not know the full wording.
    bool Logged(const char* text) {
        for (const auto& line : HotSyncLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    Bytes noteSettings, noteLinks, oldSettings, oldLinks;
};

TEST_F(SettingsNote, OutOfMultiPcModeTheNotesSettingsAndLinksMoveIntoTheFiles) {
    LeaveStateInNote(0);
    WriteOldFiles();
    NextConduit();
    ASSERT_EQ(conduit->LoadSettings(), 0u) << conduit->m_errors.GetText(FALSE).GetString();
    EXPECT_FALSE(conduit->m_bMultiPcSync);
    EXPECT_EQ(conduit->m_nConflictResolution, 2) << "the note's settings are used";
    EXPECT_EQ(Links(), 2);
    // The move keeps the content byte for byte. File returns an optional, so a file that does not
    // exist compares unequal here instead of breaking the test.
    EXPECT_EQ(File(kSettingsFile), noteSettings);
    EXPECT_EQ(File(kLinksFile), noteLinks);
    EXPECT_FALSE(NoteStream(kdNoteSettings));
    EXPECT_FALSE(NoteStream(kdNoteCategoryLinks));
    EXPECT_TRUE(NoteStream(kdNoteMultiPcValues)) << "the multi-PC values stay in the note";

    // The next run reads the files.
    NextConduit();
    // The two streams are gone by now, so conflict setting 2 and the two links can only come from
    // the files.
    ASSERT_EQ(conduit->LoadSettings(), 0u);
    EXPECT_EQ(conduit->m_nConflictResolution, 2);
    EXPECT_EQ(Links(), 2);
    EXPECT_FALSE(conduit->m_bNoSettings);
    EXPECT_FALSE(conduit->m_bNoCategoryLinks);
}

TEST_F(SettingsNote, AMoveIntoTheFilesThatCannotBeWrittenWholeKeepsTheNotesCopy) {
    LeaveStateInNote(0);
    WriteOldFiles();
    struct Case {
        const char* name;
        const char* op;
        // Which call of op fails, counting from 1. The settings file is written before the links
        // file, so call 1 of an open or a move hits the settings and call 2 the links.
        int nth;
        // The first pair tells which files end up with the note's content, the second which
        // streams remain in the note. A failed file keeps its stream while the other one moves
        // normally. In the last case the settings file is written but its stream cannot be
        // deleted, so both copies exist.
        bool settingsWritten, linksWritten, settingsStays, linksStays;
    } cases[] = {
        {"settings file not opened", "CFile::Open", 1, false, true, true, false},
        {"settings file not written", "CFile::Write", 1, false, true, true, false},
        {"settings file not moved", "MoveFileExA", 1, false, true, true, false},
        {"links file not opened", "CFile::Open", 2, true, false, false, true},
        {"links file not moved", "MoveFileExA", 2, true, false, false, true},
        {"settings stream not deleted", "IMessage::DeleteProps", 1, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NextConduit();
        // The save that ends each pass completes the move, so the old files and both streams have
        // to be put back before the next case.
        WriteFile(kSettingsFile, oldSettings);
        WriteFile(kLinksFile, oldLinks);
        SetNoteStream(kdNoteSettings, noteSettings);
        SetNoteStream(kdNoteCategoryLinks, noteLinks);
        sim::world().faults.reset();
        const bool mapi = std::string(c.op) == "IMessage::DeleteProps";
        // Armed after the setup and directly before the load, so that the setup's own calls cannot
        // take the failure. MAPI calls fail with an HRESULT, file calls with a Win32 error number.
        sim::world().faults.fail(c.op, c.nth, mapi ? static_cast<int32_t>(MAPI_E_NO_ACCESS) : 112);  // 112: disk full
        EXPECT_EQ(conduit->LoadSettings(), 0u);
        EXPECT_EQ(conduit->m_nConflictResolution, 2) << "the run goes on with the note's settings";
        EXPECT_EQ(Links(), 2);
        // For "links file not moved" the settings file holds noteSettings, the links file still
        // holds oldLinks, and only the links stream stays in the note.
        EXPECT_EQ(File(kSettingsFile), c.settingsWritten ? noteSettings : oldSettings);
        EXPECT_EQ(File(kLinksFile), c.linksWritten ? noteLinks : oldLinks);
        // A stream leaves the note only when its file holds its content.
        EXPECT_EQ(NoteStream(kdNoteSettings), c.settingsStays ? std::optional<Bytes>(noteSettings) : std::nullopt);
        EXPECT_EQ(NoteStream(kdNoteCategoryLinks), c.linksStays ? std::optional<Bytes>(noteLinks) : std::nullopt);
        // The save at the end of the run finishes the move.
        sim::world().faults.reset();
        EXPECT_EQ(conduit->SaveSettings(TRUE), 0u);
        EXPECT_FALSE(NoteStream(kdNoteSettings));
        EXPECT_FALSE(NoteStream(kdNoteCategoryLinks));
        // Nothing was changed between load and save, so the files must equal the captured streams
        // again, including the one that failed before.
        EXPECT_EQ(File(kSettingsFile), noteSettings);
        EXPECT_EQ(File(kLinksFile), noteLinks);
        // FolderNames sorts, so "QLCats.dat" comes first. Comparing the whole list also catches a
        // file left behind by a failed write or move.
        EXPECT_EQ(FolderNames(), (std::vector<std::string>{kLinksFile, kSettingsFile})) << "no new file is left";
    }
}

TEST_F(SettingsNote, AStreamThatCannotBeReadComesFromItsFileAndIsNotWrittenOver) {
    LeaveStateInNote(1);
    WriteOldFiles();
    const Bytes noteMultiPc = *NoteStream(kdNoteMultiPcValues);
    // Takes its argument by value, so halving the copy leaves the caller's bytes whole.
    auto cut = [](Bytes b) {
        b.resize(b.size() / 2);
        return b;
    };
    struct Case {
        const char* name;
        LONG stream;
        // The numbers 1, 2 and 3 hold only while the load reads settings, links and multi-PC
        // values in this order with one read each. A change to that order needs new numbers here.
        int read;  // the IStream::Read that fails (0: the stream is cut short instead)
    } cases[] = {
        {"settings not read", kdNoteSettings, 1},
        {"settings cut short", kdNoteSettings, 0},
        {"links not read", kdNoteCategoryLinks, 2},
        {"links cut short", kdNoteCategoryLinks, 0},
        {"multi-PC values not read", kdNoteMultiPcValues, 3},
        {"multi-PC values cut short", kdNoteMultiPcValues, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NextConduit();
        sim::world().hotsyncLog.reset();
        sim::world().faults.reset();
        // Set for every case, because the mode must still be on when the multi-PC values are the
        // stream that cannot be read.
        SetRegistryMultiPc(1);
        WriteFile(kSettingsFile, oldSettings);
        WriteFile(kLinksFile, oldLinks);
        SetNoteStream(kdNoteSettings, noteSettings);
        SetNoteStream(kdNoteCategoryLinks, noteLinks);
        SetNoteStream(kdNoteMultiPcValues, noteMultiPc);
        if (c.read) sim::world().faults.fail("IStream::Read", c.read, static_cast<int32_t>(MAPI_E_CALL_FAILED));
        else SetNoteStream(c.stream, cut(*NoteStream(c.stream)));
        // Taken after a possible cut, so in those cases the shortened stream itself is what must
        // survive the save.
        const Bytes stored = *NoteStream(c.stream);

        EXPECT_EQ(conduit->LoadSettings(), 0u);
        EXPECT_TRUE(conduit->m_bMultiPcSync);
        // Only the unreadable part falls back to its file. With "links not read" the conflict
        // setting is still the note's 2, but the links are the old file's 0; with "settings not
        // read" it is 1 and 2 links.
        EXPECT_EQ(conduit->m_nConflictResolution, c.stream == kdNoteSettings ? 1 : 2);
        EXPECT_EQ(Links(), c.stream == kdNoteCategoryLinks ? 0 : 2);
        EXPECT_TRUE(Logged("settings note")) << ::testing::PrintToString(HotSyncLines());

        // The save writes the files and every other stream, and leaves the unread one.
        sim::world().faults.reset();
        // Changes the settings so that the file check at the end means something. Where the
        // settings came from the old file, an unchanged save could write the same bytes again.
        conduit->m_settings.SetSyncPeriod(3);
        EXPECT_EQ(conduit->SaveSettings(TRUE), 0u);
        EXPECT_EQ(NoteStream(c.stream), stored);
        for (LONG other : {kdNoteSettings, kdNoteCategoryLinks, kdNoteMultiPcValues}) {
            if (other == c.stream) continue;
            EXPECT_TRUE(NoteStream(other));
        }
        EXPECT_NE(File(kSettingsFile), oldSettings);
    }
}

TEST_F(SettingsNote, AFailedSaveOfAStreamLeavesItsOldContent) {
    LeaveStateInNote(1);
    const Bytes noteMultiPc = *NoteStream(kdNoteMultiPcValues);
    // The four operations are the stages of storing a stream: opening the property, writing,
    // committing, and saving the message. A failure at any of them must leave the old bytes in the
    // note.
    for (const char* op : {"IMessage::OpenProperty", "IStream::Write", "IStream::Commit", "IMessage::SaveChanges"}) {
        SCOPED_TRACE(op);
        NextConduit();
        SetNoteStream(kdNoteSettings, noteSettings);
        SetNoteStream(kdNoteMultiPcValues, noteMultiPc);
        sim::world().faults.reset();
        ASSERT_EQ(conduit->LoadSettings(), 0u);
        // The value 0 differs from the note's 2, so a save that got through in spite of the fault
        // would change the stream and be noticed.
        conduit->m_settings.SetConflictResolution(0);
        sim::world().faults.failFrom(op, 1, static_cast<int32_t>(MAPI_E_NO_ACCESS));
        // Empties the list so that the codes found below can only come from this save.
        conduit->m_errors.Clear();
        // The save still returns 0 when the note cannot be written; the error list alone carries
        // the failure.
        EXPECT_EQ(conduit->SaveSettings(TRUE), 0u);
        EXPECT_EQ(NoteStream(kdNoteSettings), noteSettings);
        EXPECT_EQ(NoteStream(kdNoteCategoryLinks), noteLinks);
        EXPECT_EQ(NoteStream(kdNoteMultiPcValues), noteMultiPc);
        EXPECT_FALSE(ErrorCodes().empty()) << "the failure stands in the error list";
        // The files are still written.
        NextConduit();
        sim::world().faults.reset();
        // Reads the file alone. LoadSettings would prefer the note in multi-PC mode and return its
        // old 2 instead of the 0 just saved.
        conduit->m_settings.LoadSettingsFile();
        int conflict = -1;
        conduit->m_settings.GetConflictResolution(&conflict);
        EXPECT_EQ(conflict, 0);
    }
}

}  // namespace
