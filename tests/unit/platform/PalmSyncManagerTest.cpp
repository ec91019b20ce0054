/*
 * Checks the Sync Manager calls that a conduit makes, run against a simulated handheld instead of
 * a device. Before each test the fixture resets the world, adds a database of five clean records
 * and opens it. The tests then change records from the device side through hh(), make Sync calls
 * on the open handle, and compare the returned codes, the record fields and the simulated database
 * itself. The records passed to the calls mostly share one 64-byte buffer, so the order in which
 * they are prepared and read matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/palm/SyncMgr.h"
#include "platform/sim/World.h"

namespace {

std::vector<BYTE> Bytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }

class PalmSyncManager : public ::testing::Test {
protected:
    void SetUp() override {
        sim::world().reset();
        db = &hh().addDatabase("TestDB", sim::FourCC("TEST"), sim::kContactsType);
        // Five records, synchronised before (clean).
        for (const char* text : {"zero", "one", "two", "three", "four"}) ids.push_back(hh().add(*db, Bytes(text)));
        // Adding a record marks it dirty (0x40). Without this reset a walk of changed records
        // would return all five instead of those a test touches.
        for (auto& r : db->records) r.attributes = 0;
        // This open holds the database exclusively, which DatabasesAndAppInfo relies on. A failed
        // ASSERT here also keeps the test body from running.
        ASSERT_EQ(SyncOpenDB("TestDB", 0, handle, 0xE0), 0);
    }

    static sim::Handheld& hh() { return sim::world().handheld; }

    // Prepares an empty request. An id of 0 suits calls that go by index or find the record
    // themselves. It also wipes the shared buffer, so outgoing data must be copied in after this
    // call, and data read earlier must be looked at before the next one.
    CRawRecordInfo Raw(DWORD id = 0, WORD index = 0) {
        CRawRecordInfo r;
        std::memset(&r, 0, sizeof r);
        std::memset(buffer, 0, sizeof buffer);
        r.m_FileHandle = handle;
        r.m_RecordId = id;
        r.m_RecordIndex = index;
        r.m_pBuffer = buffer;
        r.m_BufferSize = sizeof buffer;
        return r;
    }
    // Takes the length from r but the bytes from the shared buffer, so it is right only for the
    // last record read, and only if that record kept the buffer Raw gave it.
    std::string Data(const CRawRecordInfo& r) { return std::string(reinterpret_cast<char*>(buffer), r.m_RecordSize); }

    sim::HandheldDatabase* db = nullptr;
    // ids[i] belongs to the record at index i, until a purge moves the records up.
    std::vector<DWORD> ids;
    BYTE handle = 0;
    BYTE buffer[64];
};

TEST_F(PalmSyncManager, DeleteInsideALoopThenPurgeAndFlagReset) {
    // Records 1 to 3 each get a different kind of change. Records 0 and 4 stay clean, and the walk
    // has to skip them.
    hh().edit(*db, ids[1], Bytes("one'"));
    hh().archive(*db, ids[2]);
    hh().remove(*db, ids[3]);

    // The walk of changed records, deleting each one as it is read: every changed record
    // comes once, in index order, and the conduit's own deletes are not taken for changes.
    std::vector<std::pair<DWORD, BYTE>> walked;
    for (;;) {
        // The request is new in each round, so the position of the walk has to be kept behind the
        // handle and not in this struct.
        CRawRecordInfo r = Raw();
        long err = SyncReadNextModifiedRec(r);
        // SYNCERR_NOT_FOUND is the normal end of the walk. Any other error stops the test, as the
        // loop would otherwise have no way out.
        if (err == SYNCERR_NOT_FOUND) break;
        ASSERT_EQ(err, 0);
        walked.push_back({r.m_RecordId, r.m_Attributes});
        CRawRecordInfo del = Raw(r.m_RecordId);
        // ids[3] was already removed on the device, and deleting it once more still has to
        // succeed.
        ASSERT_EQ(SyncDeleteRec(del), 0);
    }
    // The attributes are those from before the conduit's delete: 0x40 for the edit, 0x48 (0x40 |
    // 0x08) for the archived record and 0xC0 (0x80 | 0x40) for the one deleted on the device.
    EXPECT_EQ(walked, (std::vector<std::pair<DWORD, BYTE>>{{ids[1], 0x40}, {ids[2], 0x48}, {ids[3], 0xC0}}));

    // An index loop that deletes: indexes stay where they were until the purge.
    WORD count = 0;
    ASSERT_EQ(SyncGetDBRecordCount(handle, count), 0);
    // Three of the five are deleted by now, but deleted records are still counted until the purge.
    ASSERT_EQ(count, 5);
    std::vector<DWORD> byIndex;
    for (WORD i = 0; i < count; ++i) {
        CRawRecordInfo r = Raw(0, i);
        ASSERT_EQ(SyncReadRecordByIndex(r), 0);
        byIndex.push_back(r.m_RecordId);
        // Deleting at the first index is the hardest case for the loop: if the later records moved
        // up at once, index 1 would give ids[2] and ids[1] would be missed.
        if (i == 0) {
            CRawRecordInfo del = Raw(r.m_RecordId);
            ASSERT_EQ(SyncDeleteRec(del), 0);
            CRawRecordInfo again = Raw(0, 0);
            ASSERT_EQ(SyncReadRecordByIndex(again), 0);
            EXPECT_EQ(again.m_Attributes & 0x80, 0x80);
            EXPECT_EQ(again.m_RecordSize, 0u);  // the data went with the delete
        }
    }
    EXPECT_EQ(byIndex, ids);

    ASSERT_EQ(SyncPurgeDeletedRecs(handle), 0);
    ASSERT_EQ(SyncResetSyncFlags(handle), 0);
    ASSERT_EQ(SyncGetDBRecordCount(handle, count), 0);
    // Records 1 to 3 went in the walk and record 0 in the index loop, so 5 - 4 = 1 is left.
    EXPECT_EQ(count, 1);
    // The survivor has moved from index 4 to index 0.
    CRawRecordInfo r = Raw(0, 0);
    ASSERT_EQ(SyncReadRecordByIndex(r), 0);
    EXPECT_EQ(r.m_RecordId, ids[4]);
    EXPECT_EQ(Data(r), "four");
    CRawRecordInfo next = Raw();
    EXPECT_EQ(SyncReadNextModifiedRec(next), SYNCERR_NOT_FOUND);
}

TEST_F(PalmSyncManager, WalkGoesOnAfterAPurgeWithoutRepeating) {
    // The walk reads records 0 and 1, then the purge takes out record 1 and ids[3] moves from
    // index 3 to 2. A position kept as a plain index would now step over it, and starting again
    // would return ids[0], which is still dirty.
    hh().edit(*db, ids[0], Bytes("a"));
    hh().remove(*db, ids[1]);
    hh().edit(*db, ids[3], Bytes("b"));
    CRawRecordInfo r = Raw();
    ASSERT_EQ(SyncReadNextModifiedRec(r), 0);
    // The assignment yields r itself, so a single line both clears the request and passes it by
    // reference.
    ASSERT_EQ(SyncReadNextModifiedRec(r = Raw()), 0);
    EXPECT_EQ(r.m_RecordId, ids[1]);
    ASSERT_EQ(SyncPurgeDeletedRecs(handle), 0);
    ASSERT_EQ(SyncReadNextModifiedRec(r = Raw()), 0);
    EXPECT_EQ(r.m_RecordId, ids[3]);
    EXPECT_EQ(SyncReadNextModifiedRec(r = Raw()), SYNCERR_NOT_FOUND);
}

TEST_F(PalmSyncManager, WritesWithNewKnownAndUnknownIds) {
    // Read before the first write, because that write uses up this id.
    DWORD next = db->nextId;
    // The cases build on each other and must keep this order. The appends land at indexes 5, 6 and
    // 7 after the five first records, while the rewrite stays at 2. The last case gets 0x123457
    // because the case before it brought in 0x123456.
    struct Case {
        const char* what;
        DWORD askedId;
        DWORD wantId;
        int wantIndex;
    } cases[] = {
        {"id 0 appends under a new id", 0, next, 5},
        {"a known id is rewritten in place", ids[2], ids[2], 2},
        {"an unknown id is added under that id", 0x123456, 0x123456, 6},
        {"id 0 after that never takes an id given before", 0, 0x123457, 7},
    };
    for (const auto& k : cases) {
        CRawRecordInfo w = Raw(k.askedId);
        std::memcpy(buffer, "new", 3);
        w.m_RecordSize = 3;
        w.m_Attributes = 0x50;
        w.m_Category = 4;
        ASSERT_EQ(SyncWriteRec(w), 0) << k.what;
        EXPECT_EQ(w.m_RecordId, k.wantId) << k.what;
        EXPECT_EQ(db->indexOf(k.wantId), k.wantIndex) << k.what;
        // Raw clears the buffer, so the "new" checked below can only have come from the database.
        CRawRecordInfo r = Raw(k.wantId);
        ASSERT_EQ(SyncReadRecordById(r), 0) << k.what;
        EXPECT_EQ(Data(r), "new") << k.what;
        EXPECT_EQ(r.m_Category, 4) << k.what;
        EXPECT_EQ(r.m_Attributes, 0x50) << k.what;
    }
    // A purged id is not handed out again.
    CRawRecordInfo del = Raw(0x123457);
    ASSERT_EQ(SyncDeleteRec(del), 0);
    ASSERT_EQ(SyncPurgeDeletedRecs(handle), 0);
    CRawRecordInfo w = Raw(0);
    w.m_RecordSize = 1;
    ASSERT_EQ(SyncWriteRec(w), 0);
    EXPECT_EQ(w.m_RecordId, 0x123458u);
}

TEST_F(PalmSyncManager, RefusedCallsChangeNothing) {
    // 100 bytes do not fit the 64-byte buffer, so both ways of reading this record are refused at
    // first.
    hh().edit(*db, ids[0], std::vector<BYTE>(100, 'x'));
    CRawRecordInfo big = Raw(ids[0]);
    EXPECT_EQ(SyncReadRecordById(big), SYNCERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(big.m_RecordSize, 100u);  // the size needed
    EXPECT_EQ(buffer[0], 0);            // nothing copied
    CRawRecordInfo walk = Raw();
    // A refused read must not move the walk on, or the caller could never fetch the record with a
    // larger buffer.
    EXPECT_EQ(SyncReadNextModifiedRec(walk), SYNCERR_BUFFER_TOO_SMALL);
    std::vector<BYTE> bigger(200);
    walk.m_pBuffer = bigger.data();
    walk.m_BufferSize = 200;
    ASSERT_EQ(SyncReadNextModifiedRec(walk), 0);  // the same record again, now that it fits
    EXPECT_EQ(walk.m_RecordId, ids[0]);

    CRawRecordInfo unknown = Raw(0x777777);
    EXPECT_EQ(SyncReadRecordById(unknown), SYNCERR_NOT_FOUND);
    EXPECT_EQ(SyncDeleteRec(unknown), SYNCERR_NOT_FOUND);
    // The indexes run from 0 to 4, so 5 is the first one past the end.
    CRawRecordInfo past = Raw(0, 5);
    EXPECT_EQ(SyncReadRecordByIndex(past), SYNCERR_NOT_FOUND);
    CRawRecordInfo badHandle = Raw(ids[1]);
    badHandle.m_FileHandle = 99;
    EXPECT_EQ(SyncReadRecordById(badHandle), SYNCERR_BAD_HANDLE);
    CRawRecordInfo overfull = Raw(0);
    // One byte more than m_BufferSize, so the data claimed is longer than the buffer that should
    // hold it.
    overfull.m_RecordSize = 65;
    EXPECT_EQ(SyncWriteRec(overfull), SYNCERR_BAD_ARG);
    // 0x1000000 is the first number that does not fit in 24 bits.
    CRawRecordInfo badId = Raw(0x1000000);
    EXPECT_EQ(SyncWriteRec(badId), SYNCERR_BAD_ARG);

    ASSERT_EQ(SyncCloseDB(handle), 0);
    EXPECT_EQ(SyncCloseDB(handle), SYNCERR_BAD_HANDLE);
    // The same variable gets a new handle, now opened for reading only.
    ASSERT_EQ(SyncOpenDB("TestDB", 0, handle, eDbRead), 0);
    CRawRecordInfo ro = Raw(ids[1]);
    ro.m_RecordSize = 1;
    EXPECT_EQ(SyncWriteRec(ro), SYNCERR_READ_ONLY);
    // None of the three refused writes left a record behind.
    EXPECT_EQ(db->records.size(), 5u);
}

TEST_F(PalmSyncManager, AFullHandheldRefusesWhatNeedsMoreMemory) {
    // Only the growth in data bytes is charged. With 2 free, "new" needs 3 and "one..." needs 6 -
    // 3 = 3, so both are refused. "zer" in place of "zero" gives one back, making 3, and "abc"
    // uses them up. After that even the one extra byte of "two!" is too much.
    hh().freeBytes = 2;
    auto write = [&](DWORD id, const std::string& text) {
        CRawRecordInfo w = Raw(id);
        std::memcpy(buffer, text.data(), text.size());
        w.m_RecordSize = static_cast<DWORD>(text.size());
        return SyncWriteRec(w);
    };
    EXPECT_EQ(write(0, "new"), SYNCERR_STORAGE_FULL);
    EXPECT_EQ(db->records.size(), 5u) << "nothing was added";
    EXPECT_EQ(write(ids[1], "one..."), SYNCERR_STORAGE_FULL) << "three bytes more than the record had";
    EXPECT_EQ(write(ids[0], "zer"), 0) << "a record that shrinks always fits";
    EXPECT_EQ(hh().freeBytes, 3);
    EXPECT_EQ(write(0, "abc"), 0);
    EXPECT_EQ(hh().freeBytes, 0);
    EXPECT_EQ(write(ids[2], "two!"), SYNCERR_STORAGE_FULL);
    // A refused rewrite leaves the old data whole.
    EXPECT_EQ(db->records[2].data, Bytes("two"));
}

TEST_F(PalmSyncManager, LostConnectionFailsEveryLaterCall) {
    sim::world().faults.fail("SyncReadRecordByIndex", 2, 0x4009);  // a plain failure
    // Calls are counted from 1 for each operation. This is armed for the fourth call alone, like
    // the failure above, but a lost connection must also fail what follows, including operations
    // with no fault of their own.
    sim::world().faults.fail("SyncReadRecordByIndex", 4, SYNCERR_COMM_LOST);
    CRawRecordInfo r = Raw(0, 0);
    EXPECT_EQ(SyncReadRecordByIndex(r), 0);
    EXPECT_EQ(SyncReadRecordByIndex(r = Raw(0, 1)), 0x4009);
    // The third call repeats the index that failed, as a conduit trying again would.
    EXPECT_EQ(SyncReadRecordByIndex(r = Raw(0, 1)), 0) << "a plain failure does not last";
    EXPECT_EQ(SyncReadRecordByIndex(r = Raw(0, 2)), SYNCERR_COMM_LOST);
    WORD count;
    EXPECT_EQ(SyncGetDBRecordCount(handle, count), SYNCERR_COMM_LOST);
    EXPECT_EQ(SyncWriteRec(r = Raw(0)), SYNCERR_COMM_LOST);
    // Even closing fails, so a caller cannot count on a clean close once the connection is gone.
    EXPECT_EQ(SyncCloseDB(handle), SYNCERR_COMM_LOST);
    EXPECT_EQ(db->records.size(), 5u);
    EXPECT_TRUE(SyncIsCommError(SYNCERR_COMM_LOST));
    // Not every failure code means that the connection is lost.
    EXPECT_FALSE(SyncIsCommError(-1));
    EXPECT_FALSE(SyncIsCommError(SYNCERR_NOT_FOUND));
}

TEST_F(PalmSyncManager, DatabasesAndAppInfo) {
    BYTE other;
    EXPECT_EQ(SyncOpenDB("TestDB", 0, other, 0xE0), SYNCERR_DB_BUSY);  // open exclusively
    EXPECT_EQ(SyncOpenDB("NoSuchDB", 0, other, 0xE0), SYNCERR_NOT_FOUND);

    CDbCreateDB create;
    std::memset(&create, 0, sizeof create);
    create.m_Creator = sim::kContactsCreator;
    create.m_Type = sim::kContactsType;
    create.m_CardNumber = 0;
    std::strcpy(create.m_Name, "ContactsDB-PAdd");
    // Creating also opens the database and puts its handle in m_FileHandle.
    ASSERT_EQ(SyncCreateDB(create), 0);
    EXPECT_NE(create.m_FileHandle, handle);
    // The AppInfo calls below still use create.m_FileHandle, so the refused call must leave a
    // usable handle there.
    EXPECT_EQ(SyncCreateDB(create), SYNCERR_EXISTS);
    sim::HandheldDatabase* made = hh().find("ContactsDB-PAdd");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->creator, sim::kContactsCreator);
    EXPECT_EQ(made->type, sim::kContactsType);

    CDbList found;
    EXPECT_EQ(SyncFindDbByTypeCreator(0x80, 0x80, sim::kContactsType, sim::kContactsCreator, &found), 0);
    EXPECT_STREQ(found.m_Name, "ContactsDB-PAdd");
    // Same creator but another type: both have to match. The result argument can be left out when
    // only the code is of interest.
    EXPECT_EQ(SyncFindDbByTypeCreator(0x80, 0x80, sim::kAnniversaryType, sim::kContactsCreator), SYNCERR_NOT_FOUND);

    // A new database has no AppInfo block yet: it reads as empty.
    BYTE block[16];
    CDbGenInfo info;
    std::memset(&info, 0, sizeof info);
    info.m_pBytes = block;
    // m_BaseSize is the room in the buffer. m_BytesRead is the length of the data: a read fills it
    // in, and a write takes it from here.
    info.m_BaseSize = info.m_BytesRead = sizeof block;
    ASSERT_EQ(SyncReadDBAppInfoBlock(create.m_FileHandle, info), 0);
    EXPECT_EQ(info.m_BytesRead, 0);
    std::memcpy(block, "0123456789", 10);
    info.m_BytesRead = 10;
    ASSERT_EQ(SyncWriteDBAppInfoBlock(create.m_FileHandle, info), 0);
    // One byte less than the 10 just written.
    info.m_BaseSize = 9;
    EXPECT_EQ(SyncReadDBAppInfoBlock(create.m_FileHandle, info), SYNCERR_BUFFER_TOO_SMALL);
    info.m_BaseSize = sizeof block;
    // Cleared so that the text compared below has to come from the handheld and not from the
    // earlier memcpy.
    std::memset(block, 0, sizeof block);
    ASSERT_EQ(SyncReadDBAppInfoBlock(create.m_FileHandle, info), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), info.m_BytesRead), "0123456789");

    CONDHANDLE conduit = 0;
    ASSERT_EQ(SyncRegisterConduit(conduit), 0);
    EXPECT_EQ(SyncUnRegisterConduit(conduit), 0);
    EXPECT_EQ(SyncUnRegisterConduit(conduit), SYNCERR_NOT_REGISTERED);
}

// The values are chosen for a little-endian host, where every conversion swaps the bytes: 12 34
// becomes 34 12. The second call of each pair undoes the first.
TEST(PalmByteOrder, HandheldIsBigEndian) {
    EXPECT_EQ(SyncHHToHostWord(0x1234), 0x3412);
    EXPECT_EQ(SyncHostToHHWord(0x3412), 0x1234);
    EXPECT_EQ(SyncHHToHostDWord(0x12345678u), 0x78563412u);
    EXPECT_EQ(SyncHostToHHDWord(0x78563412u), 0x12345678u);
}

}  // namespace
