/*
 * Checks tables in memory: creating and deleting records, and the iterators that sort, search and
 * walk them. A new record gets its creation index in field 0 from the table, which holds both its
 * records and its iterators. An iterator works on a snapshot taken when it is made and rebuilt by
 * a sort, and it keeps a current position that walking and searching both move. Status 2 means
 * that there is no further record, while real failures carry an error code.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/gmodel/GRecord.h"
#include "framework/gmodel/GSchema.h"
#include "framework/table/GIterator.h"
#include "framework/table/GTable.h"
#include "unit/framework/RecordTestSupport.h"

using namespace record_test;

namespace {

struct SyncTable {
    // Comes before the table, which is built with its address and must not outlive it.
    GSchema schema{0, "Sync", 1.0f};
    GTable table{&schema, "HHModified"};
    GRecord* New() {
        GRecord* r = nullptr;
        EXPECT_EQ(table.NewRecord(&r).GetStatus(), 0);
        return r;
    }
    // The table counts and deletes its iterators, so a test may drop the pointer without freeing
    // it.
    GIterator* Iterator() {
        GIterator* it = nullptr;
        EXPECT_EQ(table.NewIterator(&it).GetStatus(), 0);
        return it;
    }
};

LONG IndexOf(CkdBaseRecord* r) {
    LONG index = -1;
    r->GetField(0, &index);
    return index;
}

// The record ids in the iterator's order, from its first record.
std::vector<LONG> Walk(GIterator* it, int field = GSchema::kRecID) {
    // Starts from the first record each time, which moves the position a test may have set. The
    // loop ends when the record pointer comes back null, not on a status.
    std::vector<LONG> values;
    CkdBaseRecord* r = nullptr;
    for (CkdError err = it->GetFirst(&r); r; err = it->GetNext(&r)) {
        LONG v = -1;
        // An empty field is told apart by FieldHasValue, not by this call's result, so that the
        // walk goes on and shows it as -99.
        CkdError read = r->GetField(field, &v);
        bool has = true;
        r->FieldHasValue(field, &has);
        values.push_back(has ? v : -99);  // -99 marks an empty field
    }
    return values;
}

TEST(Table, NewTableIsEmpty) {
    SyncTable t;
    EXPECT_EQ(t.table.RecordCount(), 0);
    // A non-null dummy, never dereferenced; it has to be nulled even though there is no record to
    // give.
    CkdBaseRecord* r = reinterpret_cast<CkdBaseRecord*>(1);
    CkdError err = t.Iterator()->GetFirst(&r);
    EXPECT_EQ(err.GetStatus(), 2);
    EXPECT_EQ(r, nullptr);
    DWORD iterators = 0;
    t.table.GetIteratorCount(&iterators);
    EXPECT_EQ(iterators, 1u);
}

TEST(Table, CreationIndexesOnlyGrowUntilAllRecordsAreDeleted) {
    SyncTable t;
    GRecord* first = t.New();
    GRecord* second = t.New();
    t.New();
    EXPECT_EQ(IndexOf(first), 0);
    EXPECT_EQ(IndexOf(second), 1);
    // Removes index 1 from 0, 1, 2. The next record gets 3: neither the gap nor the new count of 2
    // is used.
    ASSERT_EQ(t.table.DeleteRecord(second).GetStatus(), 0);
    EXPECT_EQ(t.table.RecordCount(), 2);
    EXPECT_EQ(IndexOf(t.New()), 3);
    t.table.DeleteAllRecords();
    EXPECT_EQ(t.table.RecordCount(), 0);
    // Emptying the table in one call starts the numbering again from 0.
    EXPECT_EQ(IndexOf(t.New()), 0);
}

TEST(Table, DeletingWhatTheTableDoesNotHoldFails) {
    SyncTable t;
    SyncTable other;
    // A record of another table with the same layout. It must be refused, and its own table must
    // still hold it.
    GRecord* stranger = other.New();
    EXPECT_EQ(HeadCode(t.table.DeleteRecord(stranger)), 0xA0006287u);
    EXPECT_EQ(other.table.RecordCount(), 1);
    GIterator* it = t.Iterator();
    ASSERT_EQ(t.table.DeleteIterator(it).GetStatus(), 0);
    // The second call passes a pointer the table has already dropped and gets the same code as the
    // foreign record.
    EXPECT_EQ(HeadCode(t.table.DeleteIterator(it)), 0xA0006287u);
    // Set to 9 so that the 0 expected below must have been written by the call.
    DWORD iterators = 9;
    t.table.GetIteratorCount(&iterators);
    EXPECT_EQ(iterators, 0u);
}

TEST(Table, SnapshotDoesNotFollowTheTableUntilRebuilt) {
    SyncTable t;
    t.New()->SetRecID(1);
    GIterator* it = t.Iterator();
    DWORD count = 0;
    it->GetCount(&count);
    EXPECT_EQ(count, 1u);
    // Added after the iterator was made, so the walk still gives only record 1; the sort that
    // follows takes in the new one.
    t.New()->SetRecID(2);
    EXPECT_EQ(Walk(it), (std::vector<LONG>{1}));
    it->SortByRecID();
    EXPECT_EQ(Walk(it), (std::vector<LONG>{1, 2}));
}

TEST(Table, SortsOrderValuesWithEmptyFirstAscending) {
    SyncTable t;
    t.New()->SetRecID(5);
    t.New();  // RecID empty
    t.New()->SetRecID(2);
    GIterator* it = t.Iterator();
    ASSERT_EQ(it->SortByField(GSchema::kRecID, 0).GetStatus(), 0);
    EXPECT_EQ(Walk(it), (std::vector<LONG>{-99, 2, 5}));
    // Mode 1 is the exact reverse of mode 0, so the empty field moves from first to last.
    ASSERT_EQ(it->SortByField(GSchema::kRecID, 1).GetStatus(), 0);
    EXPECT_EQ(Walk(it), (std::vector<LONG>{5, 2, -99}));
    DWORD mode = 9;
    it->GetSortMode(&mode);
    EXPECT_EQ(mode, 1u);
    // Unsorted: the table's order, which is the order of creation here.
    ASSERT_EQ(it->SortByField(GSchema::kRecID, 2).GetStatus(), 0);
    EXPECT_EQ(Walk(it), (std::vector<LONG>{5, -99, 2}));
    // Creation order on the index, either way.
    it->SortByIndex(1);
    EXPECT_EQ(Walk(it), (std::vector<LONG>{2, -99, 5}));
}

TEST(Table, MaskedSortPutsValuesWithoutTheMaskFirst) {
    SyncTable t;
    // 0x11 and 0x10 contain the mask's bit, 0x02 and 0x01 do not. Ascending puts the two without
    // it in front, and each pair is in order of value; descending turns the whole sequence round.
    for (LONG v : {0x11, 0x02, 0x10, 0x01}) t.New()->SetStatus(v);
    GIterator* it = t.Iterator();
    ASSERT_EQ(it->SortByFieldMasked(GSchema::kStatus, 0x10, 0).GetStatus(), 0);
    EXPECT_EQ(Walk(it, GSchema::kStatus), (std::vector<LONG>{0x01, 0x02, 0x10, 0x11}));
    ASSERT_EQ(it->SortByFieldMasked(GSchema::kStatus, 0x10, 1).GetStatus(), 0);
    EXPECT_EQ(Walk(it, GSchema::kStatus), (std::vector<LONG>{0x11, 0x10, 0x02, 0x01}));
    // The body is a text, which a bit mask can't be applied to.
    EXPECT_EQ(HeadCode(it->SortByFieldMasked(GSchema::kBody, 0x10, 0)), 0xA00062AEu);
}

TEST(Table, SortRefusals) {
    SyncTable t;
    t.New()->SetRecID(3);
    t.New()->SetRecID(1);
    GIterator* it = t.Iterator();
    DWORD fields = 0;
    t.schema.GetFieldCount(&fields);
    // A blob field has no order. The refused sort must still leave a working iterator, shown by
    // the mode and the walk below.
    EXPECT_EQ(HeadCode(it->SortByField(GSchema::kPalmBlob, 0)), 0xA00062AEu);
    DWORD mode = 0;
    it->GetSortMode(&mode);
    EXPECT_EQ(mode, 2u);  // rebuilt unsorted and usable
    EXPECT_EQ(Walk(it), (std::vector<LONG>{3, 1}));
    // The field count itself used as an index: this is refused with a different code than a field
    // that exists but can't be sorted.
    EXPECT_EQ(HeadCode(it->SortByField(static_cast<int>(fields), 0)), 0xA000629Au);
}

TEST(Table, SortOfMixedTypesFailsAndLeavesTheIteratorEmpty) {
    // Two records of different schemas in one table: the field holds a number in one
    // and a text in the other, which have no order.
    ListSchema numbers({{VT_I4, "F", 1}});
    ListSchema texts({{VT_BSTR, "F", 1}});
    struct MixedTable : kdTable {
        CkdBaseSchema* other;
        bool flip = false;
        MixedTable(CkdBaseSchema* a, CkdBaseSchema* b) : kdTable(a, "Mixed"), other(b) {}
        CkdBaseRecord* CreateRecord(LONG index) override {
            // flip starts false and is turned before use, so the first record gets the number
            // schema and the second the text schema. Exactly two records give one of each.
            flip = !flip;
            return new CkdBaseRecord(this, index, flip ? m_pSchema : other);
        }
    } table(&numbers, &texts);
    CkdBaseRecord* a = nullptr;
    CkdBaseRecord* b = nullptr;
    table.NewRecord(&a);
    table.NewRecord(&b);
    a->SetField(1, LONG(1));
    b->SetField(1, CString("1"));
    GIterator* it = nullptr;
    table.NewIterator(&it);
    CkdError err = it->SortByField(1, 0);
    EXPECT_EQ(HeadCode(err), 0xA000629Au);
    // The head code reports the failed sort, and the cause lies further down the chain.
    EXPECT_TRUE(HasCode(err, 0xA0006295u));
    DWORD mode = 0;
    it->GetSortMode(&mode);
    EXPECT_EQ(mode, 2u);
}

TEST(Table, FindsFromTheFirstRecordOrTheCurrentPosition) {
    SyncTable t;
    GRecord* a = t.New();
    GRecord* b = t.New();
    GRecord* c = t.New();
    a->SetRecID(7);
    b->SetRecID(8);
    c->SetRecID(7);
    a->SetEntryID("00AB");
    b->SetEntryID("00ab");
    GIterator* it = t.Iterator();

    GRecord* found = nullptr;
    // Searching by record id starts at the first record each time, so a second call finds a again
    // and never reaches c.
    ASSERT_EQ(it->FindByRecID(7, &found).GetStatus(), 0);
    EXPECT_EQ(found, a);
    ASSERT_EQ(it->FindByRecID(7, &found).GetStatus(), 0);
    EXPECT_EQ(found, a);  // again from the first record
    CkdBaseRecord* next = nullptr;
    // Continues after the current record, which is a: it passes b with id 8 and stops at c. One
    // more call finds nothing and nulls the pointer.
    ASSERT_EQ(it->FindNext(GSchema::kRecID, LONG(7), &next).GetStatus(), 0);
    EXPECT_EQ(next, c);
    EXPECT_EQ(it->FindNext(GSchema::kRecID, LONG(7), &next).GetStatus(), 2);
    EXPECT_EQ(next, nullptr);

    ASSERT_EQ(it->FindByEntryID("00ab", &found).GetStatus(), 0);
    EXPECT_EQ(found, b);  // the letter case matters
    EXPECT_EQ(it->FindByEntryID("00Ab", &found).GetStatus(), 2);
    EXPECT_EQ(found, nullptr);

    // A field that cannot be read as asked ends the search with an error.
    CkdBaseRecord* r = nullptr;
    // Asks for a number in a text field. The result is an error rather than status 2, so a wrong
    // question isn't mistaken for a record that isn't there.
    CkdError err = it->Find(GSchema::kBody, LONG(1), &r);
    EXPECT_TRUE(HasCode(err, 0xA000629Au));
    EXPECT_EQ(r, nullptr);
}

TEST(Table, IteratorWalksBothWays) {
    SyncTable t;
    for (LONG id : {1, 2, 3}) t.New()->SetRecID(id);
    GIterator* it = t.Iterator();
    // After this the first step back gives the last record itself, not the one before it, so the
    // walk covers all three.
    it->MoveLast();
    std::vector<LONG> back;
    CkdBaseRecord* r = nullptr;
    while (it->GetPrev(&r).GetStatus() == 0) {
        LONG id = 0;
        r->GetField(GSchema::kRecID, &id);
        back.push_back(id);
    }
    EXPECT_EQ(back, (std::vector<LONG>{3, 2, 1}));
    EXPECT_EQ(r, nullptr);
}

TEST(Table, DefaultConstructionRaises) {
    try {
        // The constructor itself must throw; reaching the next line fails the test.
        CkdBaseTable table;
        FAIL();
    } catch (CkdError& err) {
        EXPECT_EQ(HeadCode(err), 0xA00062B0u);
    }
}

}  // namespace
