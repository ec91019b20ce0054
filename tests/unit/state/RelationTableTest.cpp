/*
 * Checks a table that ties record ids to entry ids, each relation also carrying a store, folder,
 * CRC, data value, flags, modification time and blob. Both ids act as keys, so an add may re-key
 * or displace older relations; an empty entry id is no key. Entry ids with a "[n]" prefix are
 * numbered duplicates of the id behind it. The first half works in memory, while the archive tests
 * build byte streams by hand, load them under several version numbers and compare tables by
 * walking them in record id order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "state/RelationTable.h"
#include "unit/state/ArchiveBytes.h"

using archive_bytes::Bytes;
using archive_bytes::Writer;

namespace {

struct Blob : CByteArray {
    Blob(std::initializer_list<BYTE> bytes) {
        for (BYTE b : bytes) Add(b);
    }
};

// The zeros are the CRC, data value and flags, and -1 stands for no modification time. As in any
// helper, a failed ASSERT_EQ ends only the helper.
void AddSimple(RelationTable& t, DWORD recordId, const char* entryId, const char* store = "S1", const char* folder = "F1") {
    ASSERT_EQ(t.Add(recordId, entryId, store, folder, 0, 0, 0, -1), 0);
}

// The key of every relation, by record id.
std::vector<std::string> Keys(RelationTable& t) {
    std::vector<std::string> keys;
    // GetNext takes no position, so the table remembers it and two walks over one table cannot be
    // nested. The DWORD form of -1 marks the end.
    for (DWORD id = t.GetFirst(); id != static_cast<DWORD>(-1); id = t.GetNext())
        keys.push_back(std::to_string(id) + "=" + t.GetEntryId(id).GetString());
    return keys;
}

// Every relation with a non-empty entry id is found by it, and its duplicate flag
// follows the text.
void ExpectConsistent(RelationTable& t) {
    std::vector<DWORD> ids;
    for (DWORD id = t.GetFirst(); id != static_cast<DWORD>(-1); id = t.GetNext()) ids.push_back(id);
    for (DWORD id : ids) {
        CString entry = t.GetEntryId(id);
        if (entry.IsEmpty()) continue;
        EXPECT_EQ(t.GetRecordId(entry), id) << entry.GetString();
        EXPECT_EQ(t.IsDuplicate(id) != 0, entry[0] == '[') << entry.GetString();
    }
}

TEST(RelationTable, AddReKeysByRecordIdOrByEntryId) {
    RelationTable t;
    AddSimple(t, 1, "AA");
    AddSimple(t, 2, "BB");
    t.SetPalmBlob(1, Blob({1, 2}));

    // Same record id, new entry id: the old key no longer finds it; the blob is kept.
    AddSimple(t, 1, "CC");
    EXPECT_EQ(t.GetRecordId("AA"), 0u);
    EXPECT_EQ(t.GetRecordId("CC"), 1u);
    CByteArray blob;
    EXPECT_EQ(t.GetPalmBlob(1, blob), 0);
    EXPECT_EQ(blob.GetSize(), 2);

    // New record id, existing entry id: the relation moves to the new record id.
    AddSimple(t, 7, "BB");
    EXPECT_FALSE(t.FindByRecordId(2));
    EXPECT_EQ(t.GetRecordId("BB"), 7u);

    // Empty entry id: found by record id only.
    AddSimple(t, 9, "");
    EXPECT_TRUE(t.FindByRecordId(9));
    // Record 9 has an empty entry id, yet the lookup gives 0, the answer for an unknown one.
    // Several relations may lack an entry id, so it cannot identify any of them.
    EXPECT_EQ(t.GetRecordId(""), 0u);
    // The remaining three are record 1 with CC, record 7 with BB and record 9 with none.
    EXPECT_EQ(t.GetCount(), 3);
    ExpectConsistent(t);
}

TEST(RelationTable, AddOfAnEntryIdHeldByAnotherRecordLeavesOneRelationPerKey) {
    RelationTable t;
    AddSimple(t, 1, "AA");
    AddSimple(t, 2, "BB");
    // Record 1 is now linked to BB, which record 2 held.
    AddSimple(t, 1, "BB");
    // The add touches two old relations: record 1 gives up AA, and the relation of record 2
    // disappears because its entry id has been taken.
    EXPECT_EQ(t.GetRecordId("BB"), 1u);
    EXPECT_EQ(t.GetRecordId("AA"), 0u);
    EXPECT_FALSE(t.FindByRecordId(2));
    EXPECT_EQ(t.GetCount(), 1);
    ExpectConsistent(t);
    // Removing the remaining relation leaves nothing behind under either key.
    EXPECT_EQ(t.RemoveByEntryId("BB"), 0);
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_EQ(t.GetFirst(), static_cast<DWORD>(-1));
}

TEST(RelationTable, DuplicatesAreNumberedWithoutGaps) {
    RelationTable t;
    AddSimple(t, 1, "X");
    AddSimple(t, 2, "[0]X");
    AddSimple(t, 3, "[1]X", "S3", "F3");
    AddSimple(t, 4, "[2]X", "S4", "F4");
    EXPECT_EQ(t.CountDuplicates(), 3);
    EXPECT_TRUE(t.IsDuplicateByEntryId("[0]X"));
    EXPECT_FALSE(t.IsDuplicate(1));
    EXPECT_TRUE(t.HasDuplicate("X"));

    EXPECT_EQ(t.RemoveByEntryId("[1]X"), 0);
    EXPECT_EQ(Keys(t), (std::vector<std::string>{"1=X", "2=[0]X", "4=[1]X"}));
    // Record 4 is re-keyed from [2]X to [1]X but keeps its own store and folder; only the key
    // moves down, not the contents of the removed relation.
    EXPECT_EQ(t.GetStoreId(4), "S4");
    EXPECT_EQ(t.GetFolderId(4), "F4");
    EXPECT_EQ(t.CountDuplicates(), 2);

    // Removing by record id closes the gap the same way.
    EXPECT_EQ(t.Remove(2), 0);
    // Record 2 held [0]X, so the [1]X of record 4 moves down to [0]X.
    EXPECT_EQ(Keys(t), (std::vector<std::string>{"1=X", "4=[0]X"}));
    ExpectConsistent(t);
}

TEST(RelationTable, ChangeEntryIdCarriesTheDuplicatesAlong) {
    RelationTable t;
    AddSimple(t, 1, "X");
    AddSimple(t, 2, "[0]X");
    AddSimple(t, 3, "[1]X");
    // One call re-keys X, [0]X and [1]X and gives all three the new store and folder, even though
    // only X was named.
    t.ChangeEntryId("X", "Y", "S9", "F9");
    EXPECT_EQ(Keys(t), (std::vector<std::string>{"1=Y", "2=[0]Y", "3=[1]Y"}));
    for (DWORD id : {1u, 2u, 3u}) {
        EXPECT_EQ(t.GetStoreId(id), "S9");
        EXPECT_EQ(t.GetFolderId(id), "F9");
    }
    // A duplicate key renames that key only.
    t.ChangeEntryId("[0]Y", "Z", "S1", "F1");
    // Unlike a removal, renaming a duplicate away does not close the gap: [1]Y keeps its number
    // although [0]Y is free. Record 2 loses its duplicate flag because Z has no prefix.
    EXPECT_EQ(Keys(t), (std::vector<std::string>{"1=Y", "2=Z", "3=[1]Y"}));
    EXPECT_FALSE(t.IsDuplicate(2));
    // An unknown key changes nothing.
    t.ChangeEntryId("NONE", "W", "", "");
    EXPECT_EQ(t.GetRecordId("W"), 0u);
    ExpectConsistent(t);
}

TEST(RelationTable, RenumberDuplicatesFillsFreeNumbers) {
    RelationTable t;
    AddSimple(t, 1, "X");
    AddSimple(t, 2, "[2]X");
    AddSimple(t, 3, "[5]X");
    t.RenumberDuplicates();
    // Records are taken in order, so [2]X moves to 0 first and [5]X then finds 1 as the lowest
    // free number.
    EXPECT_EQ(Keys(t), (std::vector<std::string>{"1=X", "2=[0]X", "3=[1]X"}));
    ExpectConsistent(t);
}

TEST(RelationTable, RenumberingAHugeDuplicateNumberCostsWhatTheTableHolds) {
    RelationTable t;
    AddSimple(t, 1, "[100000000]X");
    AddSimple(t, 2, "[99999999]X");
    AddSimple(t, 3, "[7]Y");
    AddSimple(t, 4, "[0]Y");
    AddSimple(t, 5, "[3]Y");
    const auto start = std::chrono::steady_clock::now();
    t.RenumberDuplicates();
    // Probing the table for every number below 99999999 would take about a hundred million
    // lookups, far beyond this limit. The cost has to depend on the relations present, not on the
    // size of the number.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    // In record order: [100000000]X has a key just below it and stays, [99999999]X finds 0
    // free; [7]Y stops above [3]Y, which then moves down to 1.
    EXPECT_EQ(Keys(t), (std::vector<std::string>{"1=[100000000]X", "2=[0]X", "3=[4]Y", "4=[0]Y", "5=[1]Y"}));
    ExpectConsistent(t);
}

TEST(RelationTable, UnlinkKeepsTheRecordWithoutItsItem) {
    RelationTable t;
    ASSERT_EQ(t.Add(1, "", "S", "F", 0, 0, kdRelPrivate, -1), 0);
    // Record 1 has no entry id, so the call succeeds and changes nothing; in particular
    // kdRelDetached is not added.
    EXPECT_EQ(t.Unlink(1, TRUE), 0);
    EXPECT_EQ(t.GetFlags(1), kdRelPrivate);  // nothing to unlink: flags as they were

    ASSERT_EQ(t.Add(2, "[0]AB", "S", "F", 0, 0, 0, -1), 0);
    EXPECT_EQ(t.Unlink(2, TRUE), 0);
    EXPECT_EQ(t.GetEntryId(2), "");
    EXPECT_EQ(t.GetStoreId(2), "");
    EXPECT_EQ(t.GetFolderId(2), "F");
    // The flags word is exactly kdRelDetached: the duplicate flag that came with the [0] prefix
    // goes together with the entry id. The folder is kept, the store is not.
    EXPECT_EQ(t.GetFlags(2), kdRelDetached);
    EXPECT_EQ(t.GetRecordId("[0]AB"), 0u);
    EXPECT_EQ(t.Unlink(3, FALSE), 1);
}

// Without a relation, calls that change something return 1, numeric getters return -1 in their own
// type and text getters return an empty string. The 0xFFFFFFFF from GetFlags has every flag bit
// set, so a caller must compare it before testing bits; IsPrivate does not fall for it and reports
// false.
TEST(RelationTable, AccessorsOnAMissingRelation) {
    RelationTable t;
    Blob blob({9});
    EXPECT_EQ(t.SetCrc(5, 1), 1);
    EXPECT_EQ(t.SetCategoryIdByEntryId("A", 3), 1);
    EXPECT_EQ(t.GetCrc(5), 0xFFFFFFFFu);
    EXPECT_EQ(t.GetModTimeByEntryId("A"), -1);
    EXPECT_EQ(t.GetDataValue(5), 0xFFFFFFFFu);
    EXPECT_EQ(t.GetCategoryId(5), -1);
    EXPECT_EQ(t.GetFlags(5), 0xFFFFFFFFu);
    EXPECT_FALSE(t.IsPrivate(5));
    EXPECT_EQ(t.GetPalmBlob(5, blob), -1);
    // The array came in with one byte, so a miss empties it rather than leaving old data behind.
    EXPECT_EQ(blob.GetSize(), 0);
    EXPECT_EQ(t.GetStoreIdByEntryId("A"), "");
    EXPECT_EQ(t.MarkSeen(5, TRUE), 1);
    EXPECT_EQ(t.Remove(5), 1);
}

TEST(RelationTable, CategoryIdSharesTheFlagsWord) {
    RelationTable t;
    // The category id starts at bit 16, above the flags proper: 0x00070003 holds category 7.
    // Setting 200 (0xC8) gives 0x00C80003 with the low bits intact, and clearing the private flag
    // takes away only bit 0.
    ASSERT_EQ(t.Add(1, "A", "", "", 0, 0, 0x00070003, -1), 0);
    EXPECT_EQ(t.GetCategoryId(1), 7);
    EXPECT_EQ(t.SetCategoryIdByEntryId("A", 200), 0);
    EXPECT_EQ(t.GetFlags(1), 0x00C80003u);
    EXPECT_EQ(t.SetPrivate(1, FALSE), 0);
    EXPECT_EQ(t.GetFlags(1), 0x00C80002u);
}

TEST(RelationTable, UnseenWalkVisitsFlaggedRelationsInRecordIdOrder) {
    RelationTable t;
    // With 17 marked as seen, the walk has 2, 3, 33 and 40 ahead of it. At 2 it removes its own
    // relation and must still reach 3; at 3 it removes 33 and must go on to 40.
    for (DWORD id : {40u, 3u, 17u, 2u, 33u}) AddSimple(t, id, "");
    t.MarkAllUnseen();
    EXPECT_EQ(t.MarkSeen(17, FALSE), 0);
    std::vector<DWORD> seen;
    for (DWORD id = t.GetFirstUnseen(); id != static_cast<DWORD>(-1); id = t.GetNextUnseen()) {
        seen.push_back(id);
        if (id == 3) t.Remove(33);  // removed ahead of the walk: passed over
        if (id == 2) t.Remove(2);   // the current one removed
    }
    EXPECT_EQ(seen, (std::vector<DWORD>{2, 3, 40}));
}

TEST(RelationTable, MarkSeenWithDuplicatesClearsTheWholeGroup) {
    RelationTable t;
    AddSimple(t, 1, "X");
    AddSimple(t, 2, "[0]X");
    AddSimple(t, 3, "[1]X");
    AddSimple(t, 4, "Y");
    t.MarkAllUnseen();
    EXPECT_EQ(t.MarkSeenByEntryId("X", TRUE), 0);
    EXPECT_FALSE(t.IsUnseen(1));
    EXPECT_FALSE(t.IsUnseen(2));
    EXPECT_FALSE(t.IsUnseen(3));
    EXPECT_TRUE(t.IsUnseen(4));
    t.MarkAllUnseen();
    // With FALSE only the named relation is marked, so the duplicates of record 1 stay unseen.
    EXPECT_EQ(t.MarkSeen(1, FALSE), 0);
    EXPECT_TRUE(t.IsUnseen(2));
}

// Archive form.

Bytes StoreTable(RelationTable& t) {
    return archive_bytes::Store([&](CArchive& ar) { ASSERT_EQ(t.Store(ar), 0u); });
}

DWORD LoadTable(RelationTable& t, const Bytes& bytes, DWORD version) {
    // Neither zero nor one of the error codes expected below, so it shows up if Load never
    // returned a result.
    DWORD result = 0xDEAD;
    archive_bytes::Load(bytes, [&](CArchive& ar) { result = t.Load(ar, version); });
    return result;
}

TEST(RelationTableArchive, EmptyTableIsThreeZeroDwords) {
    RelationTable t;
    // The three are the counts of stores, folders and relations.
    EXPECT_EQ(StoreTable(t), Bytes(12, 0));
}

TEST(RelationTableArchive, BytesOfASmallTable) {
    RelationTable t;
    ASSERT_EQ(t.Add(9, "0AFF", "5100", "F0", 0x11223344, 7, 0x00030001, 0x5F000000), 0);
    // The flags are passed as 0, but the bytes expected below contain kdRelDuplicate: Add derives
    // that flag from the prefix.
    ASSERT_EQ(t.Add(4, "[0]0AFF", "5200", "F0", 1, 0, 0, -1), 0);
    ASSERT_EQ(t.Add(6, "", "", "", 2, 0, kdRelDetached, -1), 0);
    t.SetPalmBlob(9, Blob({0xAB, 0xCD}));

    Writer w;
    // Store ids in order of first appearance by record id: 5200 (record 4), then 5100.
    w.d(2).d(0).s("5200").d(1).s("5100");
    w.d(1).d(0).s("F0");
    w.d(3);
    // Record 4: the prefix apart, the rest as bytes.
    w.s("[0]").w(2).b(0x0A).b(0xFF).d(4).d(1).d(kdRelDuplicate).d(0).d(0xFFFFFFFF).d(0).d(0).w(0);
    // Record 6: no entry id, no store, no folder.
    w.s("").w(0).d(6).d(2).d(kdRelDetached).d(0).d(0xFFFFFFFF).d(0xFFFFFFFF).d(0xFFFFFFFF).w(0);
    // Record 9 with its blob.
    w.s("").w(2).b(0x0A).b(0xFF).d(9).d(0x11223344).d(0x00030001).d(7).d(0x5F000000).d(1).d(0).w(2).b(0xAB).b(0xCD);
    EXPECT_EQ(StoreTable(t), w.out);

    RelationTable back;
    ASSERT_EQ(LoadTable(back, w.out, 351), 0u);
    EXPECT_EQ(Keys(back), (std::vector<std::string>{"4=[0]0AFF", "6=", "9=0AFF"}));
    // Loading sets kdRelUnseen on the relations it adds, so an unseen walk started afterwards
    // finds those that nobody has marked since.
    EXPECT_EQ(back.GetFlags(9), 0x00030001u | kdRelUnseen);
    EXPECT_EQ(back.GetFlags(4), kdRelDuplicate | kdRelUnseen);
    EXPECT_EQ(back.GetStoreId(9), "5100");
    EXPECT_EQ(back.GetModTime(9), 0x5F000000);
    CByteArray blob;
    back.GetPalmBlob(9, blob);
    ASSERT_EQ(blob.GetSize(), 2);
    EXPECT_EQ(blob[1], 0xCD);
}

TEST(RelationTableArchive, IdTablesAreReadByTheirIndexNotTheirPosition) {
    Writer w;
    // The rows are in reverse order: index 1 is SB although it comes first. The relation below
    // refers to store 1 and must get SB, not the second row.
    w.d(2).d(1).s("SB").d(0).s("SA");
    w.d(0);
    w.d(1).s("").w(1).b(0x01).d(5).d(0).d(0).d(0).d(0).d(1).d(0xFFFFFFFF).w(0);
    RelationTable t;
    ASSERT_EQ(LoadTable(t, w.out, 350), 0u);
    EXPECT_EQ(t.GetStoreId(5), "SB");
    EXPECT_EQ(t.GetFolderId(5), "");
}

TEST(RelationTableArchive, RoundTripAndIndexSizes) {
    struct Case {
        int relations;
        UINT hashSize;
    } cases[] = {{14, 17}, {49, 59}, {100, 509}, {10000, 7919}};
    for (const Case& c : cases) {
        RelationTable t;
        for (int i = 0; i < c.relations; ++i) {
            CString entry;
            entry.Format("%08X", 0xE0000000u + static_cast<DWORD>(i));
            CString store;
            store.Format("%02X", i % 3);
            ASSERT_EQ(t.Add(static_cast<DWORD>(1000 + i), entry, store, i % 2 ? "F1" : "", static_cast<DWORD>(i * 7),
                            static_cast<DWORD>(i), static_cast<DWORD>(i % 16) << 16, i),
                      0);
            if (i % 5 == 0) t.SetPalmBlob(static_cast<DWORD>(1000 + i), Blob({static_cast<BYTE>(i), 1, 2}));
        }
        Bytes bytes = StoreTable(t);
        RelationTable back;
        ASSERT_EQ(LoadTable(back, bytes, 351), 0u) << c.relations;
        EXPECT_EQ(back.GetHashTableSize(), c.hashSize) << c.relations;
        ASSERT_EQ(back.GetCount(), c.relations);
        // Steps of 7 meet relations with and without a folder, and those at multiples of 35 have a
        // blob as well, since a blob is set at every fifth.
        for (int i = 0; i < c.relations; i += 7) {
            DWORD id = static_cast<DWORD>(1000 + i);
            EXPECT_EQ(back.GetEntryId(id), t.GetEntryId(id));
            EXPECT_EQ(back.GetStoreId(id), t.GetStoreId(id));
            EXPECT_EQ(back.GetFolderId(id), t.GetFolderId(id));
            EXPECT_EQ(back.GetCrc(id), t.GetCrc(id));
            EXPECT_EQ(back.GetDataValue(id), t.GetDataValue(id));
            EXPECT_EQ(back.GetModTime(id), t.GetModTime(id));
            EXPECT_EQ(back.GetFlags(id), t.GetFlags(id) | kdRelUnseen);
            CByteArray a, b;
            t.GetPalmBlob(id, a);
            back.GetPalmBlob(id, b);
            EXPECT_EQ(std::vector<BYTE>(a.GetData(), a.GetData() + a.GetSize()),
                      std::vector<BYTE>(b.GetData(), b.GetData() + b.GetSize()));
        }
        // Sizes are compared rather than bytes, because the flags in the reloaded table differ by
        // kdRelUnseen.
        EXPECT_EQ(StoreTable(back).size(), bytes.size());
    }
}

// An archive that names a record id or an entry id twice loads as the adds of its relations
// in their order would make the table: the later relation takes the key over.
TEST(RelationTableArchive, RepeatedKeysLoadAsTheAddsInFileOrder) {
    struct Rel {
        const char* prefix;
        std::vector<BYTE> id;
        DWORD record, flags;
        std::vector<BYTE> blob;
    };
    // Nine relations shrink to five. Record 1 goes from 0A to 0C, 0B passes from record 2 to 3,
    // record 4 is given twice without an entry id, and [0]0C passes from record 5 to 6. Record 7
    // claims to be a duplicate but has no prefix, and both ways of filling the table must treat
    // that alike.
    const std::vector<Rel> rels = {
        {"", {0x0A}, 1, 0, {1}},      {"", {0x0B}, 2, 0, {}},        {"", {0x0C}, 1, 0x10000, {2, 3}},
        {"", {0x0B}, 3, 0, {4}},      {"", {}, 4, 0, {}},            {"[0]", {0x0C}, 5, 0, {5}},
        {"", {}, 4, kdRelPrivate, {6}}, {"[0]", {0x0C}, 6, 0, {}},   {"", {0x0D}, 7, kdRelDuplicate, {}},
    };
    Writer w;
    w.d(1).d(0).s("5100");
    w.d(1).d(0).s("F0");
    w.d(static_cast<DWORD>(rels.size()));
    for (const Rel& r : rels) {
        w.s(r.prefix).w(static_cast<WORD>(r.id.size())).raw(r.id);
        w.d(r.record).d(r.record * 10).d(r.flags).d(r.record + 100).d(0x5F000000 + r.record).d(0).d(0);
        w.w(static_cast<WORD>(r.blob.size())).raw(r.blob);
    }
    RelationTable loaded;
    ASSERT_EQ(LoadTable(loaded, w.out, 351), 0u);

    RelationTable added;
    for (const Rel& r : rels) {
        CString entry(r.prefix);
        for (BYTE b : r.id) {
            CString digits;
            digits.Format("%02X", b);
            entry += digits;
        }
        // Load sets kdRelUnseen by itself, so the adds have to pass it for the flags to agree.
        ASSERT_EQ(added.Add(r.record, entry, "5100", "F0", r.record * 10, r.record + 100, r.flags | kdRelUnseen,
                            static_cast<RelationTime>(0x5F000000 + r.record)),
                  0);
        CByteArray blob;
        for (BYTE b : r.blob) blob.Add(b);
        // The blob is set even when empty. Record 6 takes over the key of record 5, whose blob is
        // {5}, and the file gives record 6 none, so the old one must not survive.
        added.SetPalmBlob(r.record, blob);
    }
    EXPECT_EQ(Keys(loaded), Keys(added));
    EXPECT_EQ(loaded.CountDuplicates(), added.CountDuplicates());
    EXPECT_EQ(loaded.HasDuplicate("0C"), added.HasDuplicate("0C"));
    for (DWORD id = added.GetFirst(); id != static_cast<DWORD>(-1); id = added.GetNext()) {
        SCOPED_TRACE("record " + std::to_string(id));
        EXPECT_EQ(loaded.GetFlags(id), added.GetFlags(id));
        EXPECT_EQ(loaded.GetCrc(id), added.GetCrc(id));
        CByteArray a, b;
        added.GetPalmBlob(id, a);
        loaded.GetPalmBlob(id, b);
        EXPECT_EQ(std::vector<BYTE>(a.GetData(), a.GetData() + a.GetSize()),
                  std::vector<BYTE>(b.GetData(), b.GetData() + b.GetSize()));
    }
    EXPECT_EQ(StoreTable(loaded), StoreTable(added));
}

TEST(RelationTableArchive, OlderLayouts) {
    RelationTable t;
    // The two oldest layouts hold neither store nor folder, so relations read from them get these
    // defaults.
    t.m_strDefaultStoreId = "DS";
    t.m_strDefaultFolderId = "DF";
    // Below 202: entry id bytes, record id, CRC, flags.
    Writer old;
    old.d(1).w(1).b(0xAB).d(3).d(30).d(0x10000);
    ASSERT_EQ(LoadTable(t, old.out, 201), 0u);
    EXPECT_EQ(t.GetEntryId(3), "AB");
    EXPECT_EQ(t.GetStoreId(3), "DS");
    EXPECT_EQ(t.GetFolderId(3), "DF");
    EXPECT_EQ(t.GetModTime(3), -1);
    EXPECT_EQ(t.GetFlags(3), 0x10000u | kdRelUnseen);

    // 202: the prefix and the data value as well.
    Writer v202;
    // The flags word in these bytes is 0, so the duplicate flag seen below comes from the prefix
    // alone.
    v202.d(1).s("[0]").w(1).b(0xAB).d(4).d(40).d(0).d(77);
    ASSERT_EQ(LoadTable(t, v202.out, 202), 0u);
    EXPECT_EQ(t.GetEntryId(4), "[0]AB");
    EXPECT_EQ(t.GetDataValue(4), 77u);
    EXPECT_TRUE(t.IsDuplicate(4));

    // 203 to 349: the 350 layout without the blob.
    Writer v300;
    v300.d(1).d(0).s("S").d(0).d(1).s("").w(0).d(5).d(50).d(0).d(0).d(123).d(0).d(0xFFFFFFFF);
    ASSERT_EQ(LoadTable(t, v300.out, 300), 0u);
    EXPECT_EQ(t.GetStoreId(5), "S");
    EXPECT_EQ(t.GetModTime(5), 123);
    EXPECT_EQ(t.GetCount(), 3);  // loading adds to what the table holds
}

TEST(RelationTableArchive, DamagedArchivesAreRefusedAndAddNothing) {
    Writer good;
    good.d(1).d(0).s("S").d(0).d(2);
    good.s("").w(1).b(0x01).d(1).d(0).d(0).d(0).d(0).d(0).d(0xFFFFFFFF).w(0);
    good.s("").w(1).b(0x02).d(2).d(0).d(0).d(0).d(0).d(0).d(0xFFFFFFFF).w(0);

    // The last three bytes are the blob's length word and the final byte of the folder index, so
    // the data ends in the middle of the second relation.
    Bytes truncated(good.out.begin(), good.out.end() - 3);
    Bytes badStore = good.out;
    // Counting back from the end, the length word takes 2 bytes, the folder index 4 and the store
    // index 4, so this is the low byte of the store index.
    badStore[badStore.size() - 10] = 7;  // second relation's store index 7 of 1
    Writer badTable;
    badTable.d(1).d(4).s("S").d(0).d(0);  // index 4 in a table of 1
    Writer hugeCount;
    hugeCount.d(0).d(0).d(0x7FFFFFFF);

    struct Case {
        const char* name;
        Bytes bytes;
        DWORD code;
    } cases[] = {
        {"truncated", truncated, CArchiveException::endOfFile},
        {"store index outside its table", badStore, CArchiveException::badIndex},
        {"table index outside its count", badTable.out, CArchiveException::badIndex},
        {"count larger than the data", hugeCount.out, CArchiveException::endOfFile},
    };
    for (const Case& c : cases) {
        RelationTable t;
        // In the first two cases a valid relation precedes the damage. It must not show up either,
        // so nothing may be added until the whole archive has been read and checked. The failure
        // arrives as a result code, not as an exception.
        AddSimple(t, 99, "KEEP");
        EXPECT_EQ(LoadTable(t, c.bytes, 351), c.code) << c.name;
        EXPECT_EQ(Keys(t), (std::vector<std::string>{"99=KEEP"})) << c.name;
    }
}

}  // namespace
