// The relationships archive through the conduit's LoadRelationships and SaveRelationships:
// its layout against the fixture, the cases that make a new user, the question for another
// PC, and the moves between "QLRels.dat" and the settings note with failures injected.
#include "abconduit/model/GContactsTable.h"
#include "framework/category/CkdCategoryMgr.h"
#include "platform/palm/CondMgr.h"
#include "platform/win/winuser.h"
#include "state/CategoryLinks.h"
#include "unit/engine/StateFixture.h"

namespace {

constexpr const char* kFile = "QLRels.dat";
// Where the parts of the fixture begin.
constexpr size_t kRelationsStart = 24;
// The categories fill the 42 bytes from 174 to 215. Cuts placed relative to these offsets
// therefore fall inside a known part.
constexpr size_t kCategoriesStart = 174;
constexpr size_t kExtraStart = 216;

// FillState and ExpectFixtureState describe the same content as "qlrels-351.bin", one for writing
// and one for reading. The three must change together.
class Relationships : public StateTest {
protected:
    // The state that the fixture holds.
    void FillState() {
        // The three relations cover an ordinary item with a blob, a duplicate of that same item in
        // another folder, and a detached record with neither item nor store.
        RelationTable& r = conduit->m_relations;
        r.Add(0x101, "00AB01", "AA01", "F001", 0x11223344, 0, 0x00030001, 1079346600);
        CByteArray blob;
        blob.Add(1);
        blob.Add(2);
        blob.Add(3);
        r.SetPalmBlob(0x101, blob);
        // The flags go in as 0, yet kdRelDuplicate is expected after a load, as the "[0]" key
        // marks a duplicate.
        r.Add(0x202, "[0]00AB01", "AA01", "F002", 5, 0, 0, -1);
        r.Add(0x303, "", "", "F001", 7, 0, kdRelDetached, -1);
        auto* business = new CkdCategory();
        business->m_nIndex = 1;
        business->m_nId = 5;
        business->m_nOriginalIndex = 1;
        business->m_szName = "Business";
        business->m_szShortName = "Business";
        // A failed ASSERT in a helper leaves only the helper, so the calling test would go on with
        // a partly filled state. The same holds for ExpectFixtureState.
        ASSERT_EQ(conduit->m_pCategories->Add(business), 0);
        const char* properties[9] = {"Spouse", "Hobby", "Birthday", "User Field 4", "User Field 5",
                                     "User Field 6", "User Field 7", "User Field 8", "User Field 9"};
        for (int i = 0; i < 9; ++i) {
            CString label;
            label.Format("Custom %d", i + 1);
            conduit->m_pOLModified->SetCustomLabel(i, label);
            conduit->m_customProperty[i] = properties[i];
            // Indexes 3 to 8 are the user fields 4 to 9 and index 2, "Birthday", is the one-way
            // field, so each flag array has both values in it.
            conduit->m_customUDF[i] = i >= 3;
            conduit->m_customOneWay[i] = i == 2;
        }
    }
    void ExpectFixtureState(const RelationTable& table) {
        RelationTable& r = const_cast<RelationTable&>(table);
        ASSERT_EQ(r.GetCount(), 3);
        EXPECT_EQ(r.GetEntryId(0x101), "00AB01");
        // A load adds kdRelUnseen to the flags of each relation, so that the next scan can tell
        // which items it has met. FillState does not set it.
        EXPECT_EQ(r.GetFlags(0x101), 0x00030001u | kdRelUnseen);
        EXPECT_EQ(r.GetModTime(0x101), 1079346600);
        CByteArray blob;
        r.GetPalmBlob(0x101, blob);
        EXPECT_EQ(blob.GetSize(), 3);
        EXPECT_EQ(r.GetEntryId(0x202), "[0]00AB01");
        EXPECT_EQ(r.GetFolderId(0x202), "F002");
        EXPECT_EQ(r.GetFlags(0x202), kdRelDuplicate | kdRelUnseen);
        EXPECT_EQ(r.GetStoreId(0x303), "");
        EXPECT_EQ(r.GetFlags(0x303), kdRelDetached | kdRelUnseen);
    }
    static Bytes WithVersion(Bytes b, DWORD version) {
        // The version is the first 32-bit value of the archive, so a file of any version can be
        // made by changing four bytes. 350 is 0x15E and gives 5E 01 00 00.
        std::memcpy(b.data(), &version, 4);
        return b;
    }
    void SetStoredPcId(int id) { conduit->m_settings.m_multiPc.SetInt("LastSyncedPcID", id); }
    int StoredPcId() const {
        // -1 is not among the expected ids, so a value that was not found cannot pass for a stored
        // one.
        int id = -1;
        conduit->m_settings.m_multiPc.GetInt("LastSyncedPcID", &id);
        return id;
    }
};

TEST_F(Relationships, AFirstLoadFindsNothingAndMakesANewUserWithTheRootLink) {
    EXPECT_EQ(conduit->LoadRelationships(), 0u) << conduit->m_errors.GetText(FALSE).GetString();
    EXPECT_TRUE(conduit->m_bNewUser);
    // This flag means that there was no archive at all. A file that is present but empty or
    // refused also makes a new user, yet leaves the flag FALSE.
    EXPECT_TRUE(conduit->m_bNoRelationships);
    EXPECT_EQ(conduit->m_relations.GetCount(), 0);
    ASSERT_TRUE(conduit->m_pStoredCategories);
    EXPECT_EQ(conduit->m_pStoredCategories->GetCount(), 0);
    CategoryLink* root = nullptr;
    EXPECT_TRUE(conduit->m_settings.m_categoryLinks.EnsureUnfiledLink(&root));
    EXPECT_EQ(conduit->m_settings.m_categoryLinks.GetCount(FALSE), 1);
    EXPECT_EQ(root->m_strName, "Unfiled");
    EXPECT_TRUE(ErrorCodes().empty());
}

TEST_F(Relationships, ASaveWritesTheFixtureAndALoadReadsItBack) {
    FillState();
    // Without a phase above 0 the save would return 0 and write nothing.
    conduit->m_nApplyPhase = 1;
    ASSERT_EQ(conduit->SaveRelationships(), 0u) << conduit->m_errors.GetText(FALSE).GetString();
    EXPECT_EQ(File(kFile), Fixture("qlrels-351.bin"));
    // The new file is written under another name and moved into place, so the folder must hold
    // nothing else afterwards.
    EXPECT_EQ(FolderNames(), std::vector<std::string>{kFile});
    EXPECT_FALSE(NoteStream(kdNoteRelationships));

    // A new conduit has none of the state filled in above, so what is checked next can only come
    // from the file.
    NextConduit();
    ASSERT_EQ(conduit->LoadRelationships(), 0u) << conduit->m_errors.GetText(FALSE).GetString();
    EXPECT_FALSE(conduit->m_bNewUser);
    EXPECT_FALSE(conduit->m_bNoRelationships);
    EXPECT_FALSE(conduit->m_bOldRelationsFile);
    // The value counts days, and .4375 of a day is 10:30. It is the same moment as the time of
    // relation 0x101: (38061.4375 - 25569) * 86400 = 1079346600, where 25569 is the day on which
    // Unix time begins.
    EXPECT_DOUBLE_EQ(static_cast<double>(conduit->m_dtLastSync), 38061.4375);
    ExpectFixtureState(conduit->m_relations);
    CkdCategory* business = nullptr;
    EXPECT_EQ(conduit->m_pStoredCategories->FindById(5, business), 0);
    EXPECT_EQ(conduit->m_pStoredCategories->GetCount(), 1);
    EXPECT_EQ(conduit->m_customProperty[2], "Birthday");
    EXPECT_TRUE(conduit->m_customOneWay[2]);
    EXPECT_TRUE(conduit->m_customUDF[8]);
    EXPECT_EQ(conduit->m_pOLModified->GetCustomLabel(8), "Custom 9");
    EXPECT_EQ(File(kFile), Fixture("qlrels-351.bin")) << "reading changes nothing";
}

TEST_F(Relationships, TheStoredTableTakesTheArchiveForARecoveryAndTheOverwriteKinds) {
    WriteFile(kFile, Fixture("qlrels-351.bin"));
    conduit->m_bRecoveryNeeded = TRUE;
    ASSERT_EQ(conduit->LoadRelationships(), 0u);
    // During a recovery the working table must stay empty, because it is built anew. The old
    // relations are kept aside in m_storedRelations.
    EXPECT_EQ(conduit->m_relations.GetCount(), 0);
    ExpectFixtureState(conduit->m_storedRelations);
}

// Versions 350 and 351 are read, 200 to 349 only set the upgrade flag, and anything outside 200 to
// 351 makes a new user. A cut before the categories makes a new user without an error. A cut in or
// after them keeps the three relations and records an error code.
TEST_F(Relationships, VersionsUsersAndCutsDecideWhatIsRead) {
    const Bytes full = Fixture("qlrels-351.bin");
    Bytes otherUser = full;
    // The user name fills bytes 17 to 23, just before the relations at 24. Changing the case of
    // one letter is enough to make it another user.
    otherUser[17] = 'a';  // "ann Lee"
    struct Case {
        const char* name;
        Bytes bytes;
        // Old file means version 350: its relations are read, but all Outlook items must be read
        // again.
        BOOL newUser, upgrade, oldFile;
        int relations;
        int storedCategories;
        std::vector<std::string> errors;
    } cases[] = {
        {"351", full, FALSE, FALSE, FALSE, 3, 1, {}},
        {"350", WithVersion(full, 350), FALSE, FALSE, TRUE, 3, 1, {}},
        {"349 only upgrades", WithVersion(full, 349), FALSE, TRUE, FALSE, 0, 0, {}},
        {"200 only upgrades", WithVersion(full, 200), FALSE, TRUE, FALSE, 0, 0, {}},
        {"352", WithVersion(full, 352), TRUE, FALSE, FALSE, 0, 0, {}},
        {"199", WithVersion(full, 199), TRUE, FALSE, FALSE, 0, 0, {}},
        {"another user", otherUser, TRUE, FALSE, FALSE, 0, 0, {}},
        {"empty", Bytes(), TRUE, FALSE, FALSE, 0, 0, {}},
        {"cut in the version", Bytes(full.begin(), full.begin() + 2), TRUE, FALSE, FALSE, 0, 0, {}},
        {"cut in the date", Bytes(full.begin(), full.begin() + 10), TRUE, FALSE, FALSE, 0, 0, {}},
        {"cut in the name", Bytes(full.begin(), full.begin() + 20), TRUE, FALSE, FALSE, 0, 0, {}},
        {"cut in the store ids", Bytes(full.begin(), full.begin() + kRelationsStart + 6), TRUE, FALSE, FALSE, 0, 0, {}},
        {"cut in a relation", Bytes(full.begin(), full.begin() + kCategoriesStart - 10), TRUE, FALSE, FALSE, 0, 0, {}},
        {"cut in the categories", Bytes(full.begin(), full.begin() + kCategoriesStart + 20), FALSE, FALSE, FALSE, 3, 0,
         {"0000101F"}},
        {"cut in the extra", Bytes(full.begin(), full.begin() + kExtraStart + 30), FALSE, FALSE, FALSE, 3, 1,
         {"00001021"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own conduit, as the flags, tables and error list of the case before
        // would otherwise still be set.
        NextConduit();
        WriteFile(kFile, c.bytes);
        ASSERT_EQ(conduit->LoadRelationships(), 0u) << conduit->m_errors.GetText(FALSE).GetString();
        EXPECT_EQ(conduit->m_bNewUser, c.newUser);
        EXPECT_EQ(conduit->m_bUpgradeFromOldProduct, c.upgrade);
        EXPECT_EQ(conduit->m_bOldRelationsFile, c.oldFile);
        EXPECT_EQ(conduit->m_bReadAllOutlookItems, c.oldFile);
        // Every case has a file, even if it is empty, so the archive never counts as missing.
        EXPECT_FALSE(conduit->m_bNoRelationships);
        EXPECT_EQ(conduit->m_relations.GetCount(), c.relations);
        EXPECT_EQ(conduit->m_pStoredCategories->GetCount(), c.storedCategories);
        EXPECT_EQ(ErrorCodes(), c.errors);
        EXPECT_EQ(File(kFile), c.bytes) << "the file stays as it was";
        // The custom fields come after the categories, so a cut in the categories loses them too
        // although the relations were kept. Only the uncut 350 and 351 files fill them.
        EXPECT_EQ(conduit->m_customProperty[0].IsEmpty(), c.relations == 0 || !c.errors.empty())
            << "a map that was not read whole is not taken";
    }
}

TEST_F(Relationships, AnExtraThatCannotBeReadIsWrittenBackAsItWasStoredAndLogged) {
    const Bytes full = Fixture("qlrels-351.bin");
    // 30 bytes of the extra are left, too few to read it whole.
    const Bytes cut(full.begin(), full.begin() + kExtraStart + 30);
    WriteFile(kFile, cut);
    ASSERT_EQ(conduit->LoadRelationships(), 0u);
    EXPECT_EQ(ErrorCodes(), std::vector<std::string>{"00001021"});
    bool logged = false;
    for (const std::string& line : HotSyncLines()) logged |= line.find("An error occurred during load.") != std::string::npos;
    EXPECT_TRUE(logged);

    // A map written anew from the current fields would hold this value. The comparison below would
    // then fail, so it proves that the stored bytes were used.
    conduit->m_customProperty[0] = "Spouse";  // from the settings
    conduit->m_nApplyPhase = 2;
    ASSERT_EQ(conduit->SaveRelationships(), 0u);
    const Bytes saved = *File(kFile);
    // Guards the iterator arithmetic below, as end() - 30 is valid only with at least 30 bytes.
    ASSERT_GE(saved.size(), 30u);
    // The extra is the last part of the archive, so the stored 30 bytes must be the last 30 of the
    // new file.
    EXPECT_EQ(Bytes(saved.end() - 30, saved.end()), Bytes(cut.end() - 30, cut.end()));
}

// Only the answer No stops the load. A dismissed question counts as Yes, and the current PC
// becomes the stored one. Without a PC id the stored 7 turns into 0, which the second case shows
// to mean that no PC is known, so the next PC is not asked about either.
TEST_F(Relationships, ThePcQuestionComesOnlyForAnotherKnownPcOutsideMultiPcMode) {
    struct Case {
        const char* name;
        DWORD pc;
        int stored;
        BOOL multiPc;
        int answer;  // 0: no question expected
        DWORD result;
        int storedAfter;
    } cases[] = {
        {"no pc id", CM_NO_PC_ID, 7, FALSE, 0, 0, 0},
        {"never stored", 9, 0, FALSE, 0, 0, 9},
        {"equal", 9, 9, FALSE, 0, 0, 9},
        {"different, yes", 9, 7, FALSE, IDYES, 0, 9},
        {"different, no", 9, 7, FALSE, IDNO, 0x1035, 7},
        {"different, dismissed", 9, 7, FALSE, IDCANCEL, 0, 9},
        {"different in multi-pc mode", 9, 7, TRUE, 0, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NextConduit();
        WriteFile(kFile, Fixture("qlrels-351.bin"));
        // Clears the prompts and answers of the case before, so that shown() counts only this one.
        sim::world().user.reset();
        sim::world().desktop.pcId = c.pc;
        SetStoredPcId(c.stored);
        conduit->m_bMultiPcSync = c.multiPc;
        // An answer is set only where a question is expected.
        if (c.answer) sim::world().user.answerString(3444, c.answer);
        EXPECT_EQ(conduit->LoadRelationships(), c.result);
        // After No the stored id must stay 7, or the next sync would no longer ask.
        EXPECT_EQ(StoredPcId(), c.storedAfter);
        const auto shown = sim::world().user.shown();
        ASSERT_EQ(shown.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(shown[0].prompt.caption, "Syncing Contacts at multiple PC's?");
            EXPECT_EQ(shown[0].prompt.type, static_cast<UINT>(MB_YESNO | MB_HELP));
            EXPECT_EQ(shown[0].prompt.helpTopic, "multiple.html");
        }
        if (c.result) {
            EXPECT_EQ(ErrorCodes(), std::vector<std::string>{"00001035"});
            // The question comes before the archive is read, so a refusal leaves the tables empty.
            EXPECT_EQ(conduit->m_relations.GetCount(), 0) << "nothing is read";
        } else if (!c.multiPc) {
            EXPECT_EQ(conduit->m_relations.GetCount(), 3);
        }
    }
}

// The state is filled, so nothing but the phase of 0 keeps it from being written, in either mode.
TEST_F(Relationships, NothingIsSavedBeforeTheApplyPass) {
    FillState();
    conduit->m_nApplyPhase = 0;
    EXPECT_EQ(conduit->SaveRelationships(), 0u);
    EXPECT_FALSE(File(kFile));
    conduit->m_bMultiPcSync = TRUE;
    EXPECT_EQ(conduit->SaveRelationships(), 0u);
    EXPECT_FALSE(NoteStream(kdNoteRelationships));
}

TEST_F(Relationships, MultiPcModeSavesToTheNoteAndAFailedSaveKeepsWhatWasStored) {
    FillState();
    conduit->m_nApplyPhase = 1;
    conduit->m_bMultiPcSync = TRUE;
    // Content that no load would accept, so any change to the file would show.
    WriteFile(kFile, Bytes{'o', 'l', 'd'});
    ASSERT_EQ(conduit->SaveRelationships(), 0u) << conduit->m_errors.GetText(FALSE).GetString();
    EXPECT_EQ(NoteStream(kdNoteRelationships), Fixture("qlrels-351.bin"));
    EXPECT_EQ(File(kFile), (Bytes{'o', 'l', 'd'})) << "the file is left alone";

    // With the table emptied, a save that got through would write something other than the
    // fixture. The note's unchanged bytes then prove that the failed save did not replace them.
    conduit->m_relations.RemoveAll();
    // The three faults hit different steps of a save: opening the stream, writing it and
    // committing it.
    for (const char* op : {"IStream::Write", "IStream::Commit", "IMessage::OpenProperty"}) {
        SCOPED_TRACE(op);
        sim::world().faults.reset();
        sim::world().faults.fail(op, 1, static_cast<int32_t>(MAPI_E_NO_ACCESS));
        EXPECT_EQ(conduit->SaveRelationships(), 0x101Du);
        EXPECT_EQ(NoteStream(kdNoteRelationships), Fixture("qlrels-351.bin"));
    }
}

TEST_F(Relationships, AFailedFileSaveLeavesTheOldFileWhole) {
    FillState();
    conduit->m_nApplyPhase = 1;
    const Bytes old{'o', 'l', 'd'};
    // These are the steps of a file save in their order: the new file is opened, written, and
    // moved over the old one. Until the move succeeds the old file is not touched.
    for (const char* op : {"CFile::Open", "CFile::Write", "MoveFileExA"}) {
        SCOPED_TRACE(op);
        WriteFile(kFile, old);
        sim::world().faults.reset();
        sim::world().faults.fail(op, 1, 112);  // disk full
        // Leaves the error list with the codes of this round only.
        conduit->m_errors.Clear();
        EXPECT_EQ(conduit->SaveRelationships(), 0x1034u);
        EXPECT_EQ(File(kFile), old);
        EXPECT_EQ(FolderNames(), std::vector<std::string>{kFile}) << "no new file is left";
        EXPECT_EQ(ErrorCodes(), std::vector<std::string>{"00001034"});
    }
}

TEST_F(Relationships, AMissingHotSyncFolderIsMadeAndOneThatCannotBeMadeGivesTheError) {
    FillState();
    conduit->m_nApplyPhase = 1;
    // The first attempt to make the folder fails and the fault is then used up, so the second save
    // makes the folder and writes the whole archive.
    std::filesystem::remove_all(folder);
    sim::world().faults.fail("CreateDirectoryA", 1, 5);
    EXPECT_EQ(conduit->SaveRelationships(), 0x1034u);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(conduit->SaveRelationships(), 0u);
    EXPECT_EQ(File(kFile), Fixture("qlrels-351.bin"));
}

TEST_F(Relationships, MultiPcModeMovesAnAcceptedFileIntoTheNote) {
    conduit->m_bMultiPcSync = TRUE;
    WriteFile(kFile, Fixture("qlrels-351.bin"));
    ASSERT_EQ(conduit->LoadRelationships(), 0u) << conduit->m_errors.GetText(FALSE).GetString();
    ExpectFixtureState(conduit->m_relations);
    EXPECT_EQ(NoteStream(kdNoteRelationships), Fixture("qlrels-351.bin"));
    // The file is deleted after the note has been written, so the next load can get the relations
    // only from the note.
    EXPECT_FALSE(File(kFile));

    // The next run reads the note.
    NextConduit();
    // The mode belongs to the conduit, so it has to be set again on the new one.
    conduit->m_bMultiPcSync = TRUE;
    ASSERT_EQ(conduit->LoadRelationships(), 0u);
    ExpectFixtureState(conduit->m_relations);
}

// The file may go only when the note holds its content for certain. Every failure up to the saving
// of the note leaves the file as the one copy, and a refused file is not moved at all.
TEST_F(Relationships, AFailedOrRefusedMoveIntoTheNoteKeepsTheFile) {
    Bytes otherUser = Fixture("qlrels-351.bin");
    otherUser[17] = 'a';
    struct Case {
        const char* name;
        Bytes file;
        const char* fault;
        DWORD result;
    } cases[] = {
        {"stream not opened", Fixture("qlrels-351.bin"), "IMessage::OpenProperty", 0x101D},
        {"stream not written", Fixture("qlrels-351.bin"), "IStream::Write", 0x101D},
        {"stream not committed", Fixture("qlrels-351.bin"), "IStream::Commit", 0x101D},
        {"note not saved", Fixture("qlrels-351.bin"), "IMessage::SaveChanges", 0x101D},
        {"file not deleted", Fixture("qlrels-351.bin"), "DeleteFileA", 0x1034},
        {"another user's file", otherUser, nullptr, 0},
        {"a file of version 352", WithVersion(Fixture("qlrels-351.bin"), 352), nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NextConduit();
        // Removes the stream that an earlier case may have left, which "file not deleted" does.
        note->props.erase(NoteKey(kdNoteRelationships));
        conduit->m_bMultiPcSync = TRUE;
        WriteFile(kFile, c.file);
        sim::world().faults.reset();
        // The first OpenProperty is the read that finds no stream.
        if (c.fault) sim::world().faults.fail(c.fault, std::string(c.fault) == "IMessage::OpenProperty" ? 2 : 1,
                                              static_cast<int32_t>(MAPI_E_NO_ACCESS));
        EXPECT_EQ(conduit->LoadRelationships(), c.result);
        EXPECT_EQ(File(kFile), c.file);
        // Deleting the file is the last step. If that fails, the note has its copy already and
        // both exist for a while.
        if (std::string(c.name) != "file not deleted") {
            EXPECT_FALSE(NoteStream(kdNoteRelationships));
        }
        // A refused file is no error: the load returns 0 and goes on as for a new user.
        if (!c.fault) {
            EXPECT_TRUE(conduit->m_bNewUser);
        }
    }
}

TEST_F(Relationships, FileModeMovesAnAcceptedNoteIntoTheFile) {
    SetNoteStream(kdNoteRelationships, Fixture("qlrels-351.bin"));
    // An accepted note wins over a file that is already there and replaces it.
    WriteFile(kFile, Bytes{'o', 'l', 'd'});
    ASSERT_EQ(conduit->LoadRelationships(), 0u) << conduit->m_errors.GetText(FALSE).GetString();
    ExpectFixtureState(conduit->m_relations);
    EXPECT_EQ(File(kFile), Fixture("qlrels-351.bin"));
    EXPECT_FALSE(NoteStream(kdNoteRelationships));
}

// The stream is deleted only after the file has been moved into place, so at each point at least
// one of the two holds the whole archive.
TEST_F(Relationships, AFailedMoveIntoTheFileKeepsTheNoteAndTheOldFile) {
    const Bytes old{'o', 'l', 'd'};
    for (const char* op : {"CFile::Open", "CFile::Write", "MoveFileExA"}) {
        SCOPED_TRACE(op);
        NextConduit();
        SetNoteStream(kdNoteRelationships, Fixture("qlrels-351.bin"));
        // Both sources are set up again for each fault, so a round does not depend on what the one
        // before left.
        WriteFile(kFile, old);
        sim::world().faults.reset();
        sim::world().faults.fail(op, 1, 112);
        EXPECT_EQ(conduit->LoadRelationships(), 0x1034u);
        EXPECT_EQ(File(kFile), old);
        EXPECT_EQ(NoteStream(kdNoteRelationships), Fixture("qlrels-351.bin"));
    }
    // The stream that cannot be deleted stays; the file already holds its content.
    NextConduit();
    sim::world().faults.reset();
    // The fault now hits the last step, after the file was written, and the load reports it
    // although nothing is lost.
    sim::world().faults.fail("IMessage::DeleteProps", 1, static_cast<int32_t>(MAPI_E_NO_ACCESS));
    EXPECT_EQ(conduit->LoadRelationships(), 0x101Du);
    EXPECT_EQ(File(kFile), Fixture("qlrels-351.bin"));
    EXPECT_EQ(NoteStream(kdNoteRelationships), Fixture("qlrels-351.bin"));
}

// The note is tried first, but one of another user does not make a new user as long as the file is
// accepted. It is left unchanged, since it may still be of use to its own user.
TEST_F(Relationships, FileModeLeavesARefusedNoteAndReadsTheFile) {
    Bytes otherUser = Fixture("qlrels-351.bin");
    otherUser[17] = 'a';
    SetNoteStream(kdNoteRelationships, otherUser);
    WriteFile(kFile, Fixture("qlrels-351.bin"));
    ASSERT_EQ(conduit->LoadRelationships(), 0u);
    EXPECT_FALSE(conduit->m_bNewUser);
    ExpectFixtureState(conduit->m_relations);
    EXPECT_EQ(NoteStream(kdNoteRelationships), otherUser);
    EXPECT_EQ(File(kFile), Fixture("qlrels-351.bin"));
}

TEST_F(Relationships, NoteFailuresAreReturned) {
    // An empty id gives its own code, 0x1023. An id that is present but does not lead to the note
    // gives 0x101D.
    conduit->m_szNoteEntryID.Empty();
    EXPECT_EQ(conduit->LoadRelationships(), 0x1023u);
    EXPECT_EQ(ErrorCodes(), std::vector<std::string>{"00001023"});

    NextConduit();
    conduit->m_szNoteEntryID = "00FF";
    EXPECT_EQ(conduit->LoadRelationships(), 0x101Du);

    // An id that names a folder is not opened as the note.
    NextConduit();
    // The id is valid and opens an object, but that object is the root folder. The type has to be
    // checked as well as the success of the opening.
    conduit->m_szNoteEntryID = sim::HexText(o().folderEntryId(*store, *store->root)).c_str();
    EXPECT_EQ(conduit->LoadRelationships(), 0x101Du);
    EXPECT_FALSE(ErrorCodes().empty());
}

}  // namespace
