// The record-link archive through LoadRecordLinks and SaveRecordLinks: "QLRecs.dat" or the
// settings note's stream, the versions that give an empty map, and the moves between them.
#include "unit/engine/StateFixture.h"

namespace {

constexpr const char* kFile = "QLRecs.dat";

// EmptyMap is both the input for loads and the expected output of saves, so the tests compare
// whole archives byte by byte.
class RecordLinks : public StateTest {
protected:
    // Version 301, no store ids, no links.
    static Bytes EmptyMap(DWORD version = 301) {
        // Three 32-bit values: the version, then two counts of zero. Version 301 is 0x12D, which
        // gives the bytes 2D 01 00 00 followed by eight zeros.
        Bytes b(12, 0);
        std::memcpy(b.data(), &version, 4);
        return b;
    }
};

TEST_F(RecordLinks, AnEmptyMapIsSavedToTheFileOfItsModeAfterTheApplyPassOnly) {
    EXPECT_EQ(conduit->SaveRecordLinks(), 0u);
    EXPECT_FALSE(File(kFile));
    // While the phase is 0, a save returns success without writing.
    conduit->m_nApplyPhase = 1;
    EXPECT_EQ(conduit->SaveRecordLinks(), 0u);
    EXPECT_EQ(File(kFile), EmptyMap());
    conduit->m_bMultiPcSync = TRUE;
    EXPECT_EQ(conduit->SaveRecordLinks(), 0u);
    EXPECT_EQ(NoteStream(kdNoteRecordLinks), EmptyMap());
}

TEST_F(RecordLinks, OtherVersionsAndBadFilesGiveAnEmptyMapAndStayWhereTheyAre) {
    // 300 and 302 are the neighbours of the accepted 301, two bytes cannot hold a version, and the
    // last file is empty.
    for (const Bytes& bytes : {EmptyMap(300), EmptyMap(302), Bytes{1, 2}, Bytes()}) {
        SCOPED_TRACE(bytes.size());
        NextConduit();
        WriteFile(kFile, bytes);
        // In this mode an accepted file would move into the note, so a file that stays shows it
        // was refused.
        conduit->m_bMultiPcSync = TRUE;
        EXPECT_EQ(conduit->LoadRecordLinks(), 0u);
        EXPECT_EQ(File(kFile), bytes);
        EXPECT_FALSE(NoteStream(kdNoteRecordLinks));
    }
}

TEST_F(RecordLinks, NothingIsReadForARecoveryOrAnOverwrite) {
    conduit->m_bMultiPcSync = TRUE;
    // The archive is valid, so only the recovery flag or the sync type can keep it from moving.
    WriteFile(kFile, EmptyMap());
    conduit->m_bRecoveryNeeded = TRUE;
    EXPECT_EQ(conduit->LoadRecordLinks(), 0u);
    conduit->m_bRecoveryNeeded = FALSE;
    conduit->m_syncProps.m_SyncType = eSyncPCOverwritesHH;
    EXPECT_EQ(conduit->LoadRecordLinks(), 0u);
    EXPECT_EQ(File(kFile), EmptyMap());
    EXPECT_FALSE(NoteStream(kdNoteRecordLinks));
}

TEST_F(RecordLinks, TheArchiveMovesBetweenFileAndNoteOnlyOnceTheDestinationIsWritten) {
    // Multi-PC mode: the file goes into the note.
    conduit->m_bMultiPcSync = TRUE;
    WriteFile(kFile, EmptyMap());
    // The fault hits the first commit only, so the same load succeeds when repeated.
    sim::world().faults.fail("IStream::Commit", 1, static_cast<int32_t>(MAPI_E_NO_ACCESS));
    EXPECT_EQ(conduit->LoadRecordLinks(), 0x101Du);
    EXPECT_EQ(File(kFile), EmptyMap());
    EXPECT_FALSE(NoteStream(kdNoteRecordLinks));
    EXPECT_EQ(conduit->LoadRecordLinks(), 0u);
    EXPECT_EQ(NoteStream(kdNoteRecordLinks), EmptyMap());
    EXPECT_FALSE(File(kFile));

    // File mode: the note's stream goes into the file.
    NextConduit();
    sim::world().faults.reset();
    sim::world().faults.fail("MoveFileExA", 1, 5);
    // The move is the last step of writing the file, so its failure leaves no file and must leave
    // the note's stream.
    EXPECT_EQ(conduit->LoadRecordLinks(), 0x1034u);
    EXPECT_FALSE(File(kFile));
    EXPECT_EQ(NoteStream(kdNoteRecordLinks), EmptyMap());
    EXPECT_EQ(conduit->LoadRecordLinks(), 0u);
    EXPECT_EQ(File(kFile), EmptyMap());
    EXPECT_FALSE(NoteStream(kdNoteRecordLinks));
}

}  // namespace
