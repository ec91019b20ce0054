/*
 * Checks the sync record and its table: the status bits, the fields that count for equality, and
 * the stamp that tells whether an index over record ids is still valid. The status is one 32-bit
 * field in which the low five bits form a group that the state setters replace as a whole, while
 * write-back and marked are single bits of their own. The stamp belongs to the table and moves
 * when a record id may have changed or when records come and go.
 */
#include <gtest/gtest.h>

#include <functional>

#include "framework/gmodel/GRecord.h"
#include "framework/gmodel/GSchema.h"
#include "framework/table/GTable.h"
#include "platform/mfc/CArray.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/mfc/COleVariant.h"
#include "unit/framework/RecordTestSupport.h"

using namespace record_test;

namespace {

// The schema is declared before the table, which is built with its address. Members are destroyed
// in reverse order, so the schema also outlives the table; swapping the two would break both.
struct SyncTable {
    GSchema schema{0, "Sync", 1.0f};
    GTable table{&schema, "Work"};
    GRecord* New() {
        GRecord* r = nullptr;
        // A failure is recorded but does not stop the test, and the caller then gets a null
        // pointer.
        EXPECT_EQ(table.NewRecord(&r).GetStatus(), 0);
        return r;
    }
};

LONG StatusOf(GRecord* r) {
    LONG status = 0;
    r->GetStatus(&status);
    return status;
}

TEST(RecordSyncModel, NewRecordHasNoStateAndEmptyIdentities) {
    SyncTable t;
    GRecord* r = t.New();
    // A fresh record is not even unchanged: that state has a bit of its own, and a status of 0 has
    // none set.
    EXPECT_FALSE(r->IsNew() || r->IsDeleted() || r->IsArchived() || r->IsModified() || r->IsUnchanged() ||
                 r->IsModifiedArchived() || r->IsWriteBack() || r->IsMarked());
    LONG recId = -1, dataValue = -1;
    CString entryId = "x";
    COleDateTime modified;
    CByteArray blob;
    r->GetRecID(&recId);
    r->GetEntryID(&entryId);
    r->GetLastModifiedTime(&modified);
    r->GetDataValue(&dataValue);
    r->GetPalmBlob(&blob);
    EXPECT_EQ(recId, 0);
    EXPECT_TRUE(entryId.IsEmpty());
    EXPECT_EQ(modified, COleDateTime(4501, 1, 1, 0, 0, 0));
    EXPECT_EQ(dataValue, 0);
    EXPECT_EQ(blob.GetSize(), 0);
    EXPECT_EQ(r->IsPrivate(), 0);
    CString name = "x";
    r->GetDisplayName(name);
    EXPECT_TRUE(name.IsEmpty());
}

TEST(RecordSyncModel, StateSettersReplaceTheGroupAndKeepOtherBits) {
    SyncTable t;
    using Op = std::function<CkdError(GRecord*)>;
    struct Case {
        DWORD before;
        Op op;
        DWORD after;
    } cases[] = {
        {0x80000044u, [](GRecord* r) { return r->SetModified(); }, 0x80000048u},
        {0x00000020u, [](GRecord* r) { return r->SetNew(); }, 0x00000021u},  // bit 32 stays
        {0x00000020u | 0x0Cu, [](GRecord* r) { return r->SetUnchanged(); }, 0x00000030u},
        {0x7FFFFF80u, [](GRecord* r) { return r->SetDeleted(); }, 0x7FFFFF82u},
        {0x00000001u, [](GRecord* r) { return r->SetModifiedArchived(); }, 0x0000000Cu},
        {0x00000008u, [](GRecord* r) { return r->SetArchived(); }, 0x00000004u},
        {0x00000008u, [](GRecord* r) { return r->SetMarked(true); }, 0x80000008u},
        {0x80000008u, [](GRecord* r) { return r->SetMarked(false); }, 0x00000008u},
        {0x00000008u, [](GRecord* r) { return r->SetWriteBack(true); }, 0x00000048u},
        {0x000000E8u, [](GRecord* r) { return r->SetWriteBack(false); }, 0x000000A8u},
    };
    for (const Case& c : cases) {
        GRecord* r = t.New();
        // The cases use DWORD because the marked bit 0x80000000 does not fit a positive LONG; the
        // status is cast on the way in and back. In the first case 0x80000044 loses 0x04 and gains
        // 0x08, while 0x40 and the top bit stay, giving 0x80000048.
        r->SetStatus(static_cast<LONG>(c.before));
        ASSERT_EQ(c.op(r).GetStatus(), 0);
        EXPECT_EQ(static_cast<DWORD>(StatusOf(r)), c.after) << std::hex << c.before;
    }
}

TEST(RecordSyncModel, StatusTests) {
    SyncTable t;
    GRecord* r = t.New();
    r->SetModifiedArchived();
    // Modified and archived is 0x08 and 0x04 together, so both single tests hold as well.
    EXPECT_TRUE(r->IsArchived());
    EXPECT_TRUE(r->IsModified());
    EXPECT_TRUE(r->IsModifiedArchived());
    r->SetUnchanged();
    // Masking with 0x1F leaves the state group, where unchanged is 0x10.
    EXPECT_EQ(StatusOf(r) & 0x1F, 16);
    EXPECT_FALSE(r->IsModifiedArchived());
    r->SetMarked(true);
    EXPECT_TRUE(r->IsMarked());
    EXPECT_LT(StatusOf(r), 0);  // negative as a signed 32-bit value
}

TEST(RecordSyncModel, OnlyCategoryPrivateAndBodyDecideEquality) {
    SyncTable t;
    using Set = std::function<void(GRecord*)>;
    struct Case {
        const char* what;
        Set set;
        bool equal;
    } cases[] = {
        {"RecID", [](GRecord* r) { r->SetRecID(7); }, true},
        {"EntryID", [](GRecord* r) { r->SetEntryID("00AB"); }, true},
        {"RecKey", [](GRecord* r) { r->SetRecKey("CD"); }, true},
        {"CRC", [](GRecord* r) { r->SetCRC(1234); }, true},
        {"Status", [](GRecord* r) { r->SetNew(); }, true},
        {"PalmBlob",
         [](GRecord* r) {
             CByteArray b;
             b.Add(1);
             r->SetPalmBlob(b);
         },
         true},
        {"CategoryIdx", [](GRecord* r) { r->SetCategoryIdx(2); }, false},
        {"Private", [](GRecord* r) { r->SetPrivate(1); }, false},
        {"Body", [](GRecord* r) { r->SetBody("note"); }, false},
    };
    for (const Case& c : cases) {
        GRecord* a = t.New();
        GRecord* b = t.New();
        c.set(b);
        // Both records start out the same, so the one setter applied to b decides the result.
        EXPECT_EQ(*a == *b, c.equal) << c.what;
    }
}

}  // namespace

// A record-id index over the table stays exact only while the stamp holds: every way a
// record id can change moves it, other fields leave it alone.
TEST(RecordSyncModel, TableStampMovesWithRecordIdsAndRecords) {
    SyncTable t;
    GRecord* a = t.New();
    GRecord* b = t.New();
    // Reads the stamp, applies the change and tells whether the stamp differs. Only inequality is
    // tested, so nothing depends on the size or direction of the step.
    const auto moved = [&](const std::function<void()>& change) {
        const unsigned long long before = t.table.Stamp();
        change();
        return t.table.Stamp() != before;
    };
    EXPECT_FALSE(moved([&] { a->SetStatus(4); }));
    EXPECT_FALSE(moved([&] { a->SetCategoryIdx(3); }));
    EXPECT_TRUE(moved([&] { a->SetRecID(7); }));
    EXPECT_TRUE(moved([&] { a->SetFieldValue(GSchema::kRecID, COleVariant(static_cast<LONG>(8))); }));
    EXPECT_TRUE(moved([&] { a->ClearField(GSchema::kRecID); }));
    // The id of a was just cleared and b never had one, so the stamp moves on a copy even when the
    // id stays the same.
    EXPECT_TRUE(moved([&] { b->CopyFrom(*a); }));
    EXPECT_TRUE(moved([&] { t.New(); }));
    // The order matters from here on: b is gone after this line and a after the next, so neither
    // pointer may be used again.
    EXPECT_TRUE(moved([&] { t.table.DeleteRecord(b); }));
    EXPECT_TRUE(moved([&] { t.table.DeleteAllRecords(); }));

    // Stamps are unique across tables.
    SyncTable other;
    EXPECT_NE(other.table.Stamp(), t.table.Stamp());
}
