/*
 * Checks a map that ties a pair of record key and store id to an entry id and can be searched from
 * either side. A pair and an entry id each occur in one link at most, so an add may displace an
 * older link. Ids are hex text in memory and raw bytes in the archive, and the later tests compare
 * or feed such bytes directly.
 */
#include <gtest/gtest.h>

#include "platform/mfc/CException.h"
#include "state/RecordLinkMap.h"
#include "unit/state/ArchiveBytes.h"

namespace {

using archive_bytes::Bytes;
using archive_bytes::Writer;

TEST(RecordLinkMap, AddRefusesEmptyOrNonHexPartsAndInternsNoEmptyStore) {
    RecordLinkMap map;
    struct Case {
        const char* name;
        const char* key;
        const char* store;
        const char* entry;
    } cases[] = {
        {"empty store", "AA", "", "E1"},
        {"empty key", "", "5101", "E1"},
        {"empty entry id", "AA", "5101", ""},
        {"odd-length key", "AAB", "5101", "E1"},
        {"entry id not hex", "AA", "5101", "ZZ"},
    };
    // The store id is interned before the other parts are checked, so the refused adds still leave
    // "5101" in the store list, once for all four of them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(map.Add(c.key, c.store, c.entry, 0), -1);
        EXPECT_EQ(map.GetCount(), 0);
    }
    // Only the non-empty store id was interned by the failed adds.
    ASSERT_EQ(map.GetStoreIds().GetSize(), 1);
    EXPECT_EQ(map.GetStoreIds()[0], CString("5101"));
}

TEST(RecordLinkMap, AddReplacesByKeyAndStoreAndByEntryId) {
    RecordLinkMap map;
    ASSERT_EQ(map.Add("AA", "5101", "E1", 0), 0);
    ASSERT_EQ(map.Add("AA", "5101", "E2", 0), 0);
    EXPECT_EQ(map.GetCount(), 1);
    CString entry;
    EXPECT_EQ(map.GetEntryId("AA", "5101", entry), 0);
    EXPECT_EQ(entry, CString("E2"));
    EXPECT_FALSE(map.FindByEntryId("E1"));

    ASSERT_EQ(map.Add("BB", "5101", "E2", 0), 0);
    EXPECT_EQ(map.GetCount(), 1) << "the link of E2 moved to the new key";
    EXPECT_FALSE(map.Find("AA", "5101"));
    CString key, store;
    EXPECT_EQ(map.GetRecordKey("E2", key, store), 0);
    EXPECT_EQ(key, CString("BB"));
    EXPECT_EQ(store, CString("5101"));

    // The same key in another store is another link.
    ASSERT_EQ(map.Add("BB", "5102", "E3", 0), 0);
    EXPECT_EQ(map.GetCount(), 2);
}

TEST(RecordLinkMap, FindsMakeCurrentAndRemovesTakeOnlyWhatTheyFind) {
    RecordLinkMap map;
    map.Add("AA", "5101", "E1", 0);
    map.Add("BB", "5101", "E2", 0);
    ASSERT_TRUE(map.Find("AA", "5101"));
    EXPECT_EQ(map.GetCurrent()->m_strEntryId, CString("E1"));
    EXPECT_FALSE(map.Find("CC", "5101"));
    EXPECT_EQ(map.GetCurrent()->m_strEntryId, CString("E1")) << "a miss keeps the current link";

    CString untouched("keep");
    EXPECT_EQ(map.GetEntryId("CC", "5101", untouched), -1);
    EXPECT_EQ(untouched, CString("keep"));

    // Neither call finds a link: E9 was never added, and with one store interned there is no store
    // index 7.
    map.RemoveByEntryId("E9");
    map.RemoveByStoreIndex("AA", 7);
    EXPECT_EQ(map.GetCount(), 2);
    map.RemoveByEntryId("E1");
    EXPECT_EQ(map.GetCount(), 1);
    // E1 was the current link, so removing it leaves none rather than moving on to E2.
    EXPECT_EQ(map.GetCurrent(), nullptr);
    map.Remove("BB", "5101");
    EXPECT_EQ(map.GetCount(), 0);
}

TEST(RecordLinkMap, StoresTheLayoutOfTheFile) {
    RecordLinkMap map;
    map.Add("0A0B", "51FF", "E1E2E3", 0);
    map.Find("AA", "5202");  // a store first seen in a lookup is written too
    Bytes bytes = archive_bytes::Store([&](CArchive& ar) { ASSERT_EQ(map.Store(ar), 0); });
    // Stores come first: their count, then a length word and the bytes of each. The link count
    // follows, then per link the key and the entry id in the same form and two closing dwords. The
    // stores number 2 but the links only 1, because the failed Find interned 5202.
    Bytes expected = Writer()
                         .d(2)
                         .w(2).b(0x51).b(0xFF)
                         .w(2).b(0x52).b(0x02)
                         .d(1)
                         .w(2).b(0x0A).b(0x0B)
                         .w(3).b(0xE1).b(0xE2).b(0xE3)
                         .d(0)
                         .d(0)
                         .out;
    EXPECT_EQ(bytes, expected);
}

TEST(RecordLinkMap, HundredLinksRoundTripAndSizeTheIndexes) {
    RecordLinkMap map;
    for (int i = 0; i < 100; ++i) {
        CString key, entry;
        // Four digits keep the hex text at an even length, which Add insists on: i = 10 gives key
        // 000A and entry id EE000A. Odd numbers go to store 5101, even ones to 5102.
        key.Format("%04X", i);
        entry.Format("EE%04X", i);
        ASSERT_EQ(map.Add(key, i % 2 ? "5101" : "5102", entry, 0), 0);
    }
    Bytes bytes = archive_bytes::Store([&](CArchive& ar) { map.Store(ar); });
    RecordLinkMap read;
    archive_bytes::Load(bytes, [&](CArchive& ar) { EXPECT_EQ(read.Load(ar, kdRecordLinksVersion), 0); });
    EXPECT_EQ(read.GetCount(), 100);
    EXPECT_EQ(read.GetHashTableSize(), 509u);
    for (int i = 0; i < 100; ++i) {
        CString key, entry, want;
        key.Format("%04X", i);
        want.Format("EE%04X", i);
        ASSERT_EQ(read.GetEntryId(key, i % 2 ? "5101" : "5102", entry), 0);
        EXPECT_EQ(entry, want);
    }
}

TEST(RecordLinkMap, ReadingDropsEmptyPartsAndLetsALaterLinkReplaceAnEarlierOne) {
    // The second link is dropped for its empty key, but its remaining fields are still consumed,
    // otherwise the third would be read from the wrong place. The third then replaces E1 with E3
    // for the same key and store.
    Bytes file = Writer()
                     .d(1).w(1).b(0x51)
                     .d(3)
                     .w(1).b(0xAA).w(1).b(0xE1).d(0).d(0)
                     .w(0).w(1).b(0xE2).d(0).d(0)      // no record key
                     .w(1).b(0xAA).w(1).b(0xE3).d(0).d(0)  // same key: replaces the first
                     .out;
    RecordLinkMap map;
    archive_bytes::Load(file, [&](CArchive& ar) { map.ReadLinks(ar); });
    EXPECT_EQ(map.GetCount(), 1);
    CString entry;
    EXPECT_EQ(map.GetEntryId("AA", "51", entry), 0);
    EXPECT_EQ(entry, CString("E3"));
}

TEST(RecordLinkMap, ATruncatedFileThrowsBeforeSizingAnything) {
    // No stores, then a count of 16,777,215 links with no link data behind it.
    Bytes file = Writer().d(0).d(0x00FFFFFF).out;
    RecordLinkMap map;
    bool thrown = false;
    try {
        archive_bytes::Load(file, [&](CArchive& ar) { map.ReadLinks(ar); });
    } catch (CException* e) {
        // MFC throws exceptions by pointer, and whoever catches one without rethrowing it has to
        // release it with Delete.
        e->Delete();
        thrown = true;
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(map.GetCount(), 0);
}

}  // namespace
