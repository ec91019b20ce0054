/*
 * Pins down how the array, list and map collections behave, including the order of their elements
 * and what they do with bad arguments. The Items and Keys helpers copy a collection into a
 * standard vector by walking it through its own interface, so whole contents can be compared at
 * once. ExpectInvalidArg runs one call that must be refused. The larger map tests apply the same
 * changes to a std::map and then compare lookups, counts and a full walk with it. Several tests
 * depend on exact walk order, so a change in hashing or chaining shows up here.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/mfc/Collections.h"

namespace {

// Elements are converted to int, which lets byte and DWORD arrays share one expected type. String
// lists use the overload below, since they are walked by position and not by index.
template <class ARRAY>
std::vector<int> Items(const ARRAY& a) {
    std::vector<int> out;
    for (int i = 0; i < a.GetSize(); ++i) out.push_back(static_cast<int>(a[i]));
    return out;
}

std::vector<std::string> Items(const CStringList& list) {
    std::vector<std::string> out;
    // GetNext returns the element at pos and moves pos on, giving null after the tail, so an empty
    // list never enters the loop.
    for (POSITION pos = list.GetHeadPosition(); pos;) out.push_back(list.GetNext(pos).GetString());
    return out;
}

// A call that returns normally is recorded as a failure under the name in what, and the test goes
// on. Only CInvalidArgException is accepted; it arrives as a pointer and is released with Delete.
void ExpectInvalidArg(const std::function<void()>& f, const char* what) {
    try {
        f();
        ADD_FAILURE() << what << ": no exception";
    } catch (CInvalidArgException* e) {
        e->Delete();
    }
}

TEST(MfcArray, SizeGrowInsertRemove) {
    CDWordArray a;
    a.SetSize(3, 2);
    EXPECT_EQ(Items(a), (std::vector<int>{0, 0, 0}));
    a.SetAtGrow(5, 7);  // grows with zeros
    EXPECT_EQ(Items(a), (std::vector<int>{0, 0, 0, 0, 0, 7}));
    EXPECT_EQ(a.GetUpperBound(), 5);
    // Two copies of 9 go in before index 1, taking the size from 6 to 8. The RemoveAt that follows
    // drops the first three elements, which leaves five.
    a.InsertAt(1, 9, 2);
    EXPECT_EQ(Items(a), (std::vector<int>{0, 9, 9, 0, 0, 0, 0, 7}));
    a.RemoveAt(0, 3);
    EXPECT_EQ(Items(a), (std::vector<int>{0, 0, 0, 0, 7}));
    // With size 5 and index 7, the gap at 5 and 6 is filled with zeros and the new element becomes
    // the last of eight.
    a.InsertAt(7, 4);  // past the end: grows to reach it
    EXPECT_EQ(Items(a), (std::vector<int>{0, 0, 0, 0, 7, 0, 0, 4}));
    a.SetSize(2);
    a.FreeExtra();
    EXPECT_EQ(Items(a), (std::vector<int>{0, 0}));

    CDWordArray b;
    b.Add(1);
    b.Add(2);
    // Append returns the index of the first element it added, which is the old size of 2.
    EXPECT_EQ(b.Append(a), 2);
    EXPECT_EQ(Items(b), (std::vector<int>{1, 2, 0, 0}));
    a.Copy(b);
    // Inserts the whole of b before index 1. Since a was just made a copy of b, the result is 1,
    // then 1 2 0 0, then the remaining 2 0 0.
    a.InsertAt(1, &b);
    EXPECT_EQ(Items(a), (std::vector<int>{1, 1, 2, 0, 0, 2, 0, 0}));
    a.RemoveAll();
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.GetData(), nullptr);
}

TEST(MfcArray, BadIndexesThrow) {
    CByteArray a;
    a.SetSize(2);
    ExpectInvalidArg([&] { a.GetAt(-1); }, "GetAt(-1)");
    ExpectInvalidArg([&] { a.GetAt(2); }, "GetAt(size)");
    ExpectInvalidArg([&] { a.SetAt(2, 1); }, "SetAt(size)");
    ExpectInvalidArg([&] { a[5] = 1; }, "operator[] past the end");
    // The start index is valid, but 1 + 2 reaches past the size of 2, so the range as a whole is
    // refused.
    ExpectInvalidArg([&] { a.RemoveAt(1, 2); }, "RemoveAt beyond");
    ExpectInvalidArg([&] { a.InsertAt(-1, 5); }, "InsertAt(-1)");
    ExpectInvalidArg([&] { a.SetSize(-1); }, "SetSize(-1)");
    ExpectInvalidArg([&] { a.SetAtGrow(-1, 0); }, "SetAtGrow(-1)");
    // None of the refused calls may have changed the size, not even the ones that can grow the
    // array.
    EXPECT_EQ(a.GetSize(), 2);
}

TEST(MfcArray, StringArrayAddsOwnElementsSafely) {
    CStringArray a;
    a.Add("first element, long enough to live on the heap");
    for (int i = 0; i < 40; ++i) a.Add(a[0]);  // reallocates while the argument is an element
    // There are 41 elements at this point, so indexes 41 to 59 become empty strings and the size
    // becomes 61. The argument lies in the array's own storage, so its text must be copied before
    // that storage is given up.
    a.SetAtGrow(60, a[0]);
    // Appending the array to itself doubles 61 to 122. Index 121 is thus the copy of index 60,
    // which SetAtGrow set.
    a.Append(a);
    ASSERT_EQ(a.GetSize(), 122);
    EXPECT_STREQ(a[121], "first element, long enough to live on the heap");
    EXPECT_STREQ(a[59], "");
}

TEST(MfcList, OrderAndPositions) {
    CStringList list(10);
    list.AddTail("b");
    list.AddHead("a");
    POSITION c = list.AddTail("c");
    list.InsertBefore(c, "b2");
    list.InsertAfter(c, "d");
    // A null position means the matching end of the list: InsertBefore then adds at the head and
    // InsertAfter at the tail.
    list.InsertBefore(nullptr, "head");
    list.InsertAfter(nullptr, "tail");
    EXPECT_EQ(Items(list), (std::vector<std::string>{"head", "a", "b", "b2", "c", "d", "tail"}));
    EXPECT_EQ(list.GetCount(), 7);

    // Backward walk.
    std::vector<std::string> back;
    for (POSITION pos = list.GetTailPosition(); pos;) back.push_back(list.GetPrev(pos).GetString());
    EXPECT_EQ(back.front(), "tail");
    EXPECT_EQ(back.back(), "head");

    // Find, FindIndex, SetAt.
    EXPECT_EQ(list.Find("c"), c);
    // A search with a start position begins after that position, so the element at c does not find
    // itself. The next line shows that the comparison is case-sensitive.
    EXPECT_EQ(list.Find("c", c), nullptr);
    EXPECT_EQ(list.Find("C"), nullptr);
    EXPECT_STREQ(list.GetAt(list.FindIndex(2)), "b");
    EXPECT_EQ(list.FindIndex(7), nullptr);
    EXPECT_EQ(list.FindIndex(-1), nullptr);
    // SetAt changes the text in place, so c still names the same element.
    list.SetAt(c, "C");

    // Remove while walking: keep the position of the current element before GetNext.
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        POSITION cur = pos;
        // GetNext moves pos on before the element at cur is removed, so pos never refers to a
        // deleted node. The one-letter texts a, b, C and d go, while "b2" stays.
        if (list.GetNext(pos).GetLength() == 1) list.RemoveAt(cur);
    }
    EXPECT_EQ(Items(list), (std::vector<std::string>{"head", "b2", "tail"}));

    EXPECT_STREQ(list.RemoveHead(), "head");
    EXPECT_STREQ(list.RemoveTail(), "tail");
    EXPECT_STREQ(list.GetHead(), "b2");
    EXPECT_STREQ(list.GetTail(), "b2");
}

TEST(MfcList, AppendsListsIncludingItself) {
    CStringList a, b;
    a.AddTail("1");
    a.AddTail("2");
    b.AddTail("x");
    a.AddTail(&b);
    a.AddHead(&b);
    EXPECT_EQ(Items(a), (std::vector<std::string>{"x", "1", "2", "x"}));
    // Adding a list to itself must stop after the elements it had at the start, or the walk would
    // chase its own additions forever. The four elements become eight here and sixteen after
    // AddHead below.
    a.AddTail(&a);
    EXPECT_EQ(Items(a), (std::vector<std::string>{"x", "1", "2", "x", "x", "1", "2", "x"}));
    a.AddHead(&a);
    EXPECT_EQ(a.GetCount(), 16);
    EXPECT_STREQ(a.GetHead(), "x");
    // AddHead puts the eight copies in front in their original order, so index 9 is the second
    // element of the old list.
    EXPECT_STREQ(a.GetAt(a.FindIndex(9)), "1");

    CPtrList p;
    int values[3] = {};
    for (int& v : values) p.AddTail(&v);
    CPtrList q;
    // A CPtrList pointer also converts to void*, so it could be stored as a single element. The
    // count of 3 proves that the elements were copied instead.
    q.AddTail(&p);  // the list overload, not the element overload
    EXPECT_EQ(q.GetCount(), 3);
    EXPECT_EQ(q.GetTail(), &values[2]);
    EXPECT_EQ(q.Find(&values[1]), q.FindIndex(1));
}

TEST(MfcList, EmptyListAndNullPositionThrow) {
    CPtrList list;
    // GetNext takes its position by reference in order to advance it, so it needs a variable and
    // cannot be given nullptr directly.
    POSITION none = nullptr;
    ExpectInvalidArg([&] { list.GetHead(); }, "GetHead");
    ExpectInvalidArg([&] { list.GetTail(); }, "GetTail");
    ExpectInvalidArg([&] { list.RemoveHead(); }, "RemoveHead");
    ExpectInvalidArg([&] { list.RemoveTail(); }, "RemoveTail");
    ExpectInvalidArg([&] { list.GetNext(none); }, "GetNext(null)");
    ExpectInvalidArg([&] { list.RemoveAt(nullptr); }, "RemoveAt(null)");
    EXPECT_TRUE(list.IsEmpty());
}

// KEY and VALUE appear only inside the function or its result, so callers have to name them. Their
// calls are wrapped in extra parentheses because the commas would otherwise split the macro
// arguments.
template <class MAP, class KEY, class VALUE>
std::vector<KEY> Keys(const MAP& map) {
    std::vector<KEY> keys;
    KEY key;
    VALUE value;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        map.GetNextAssoc(pos, key, value);
        keys.push_back(key);
    }
    return keys;
}

TEST(MfcMap, WordKeysWalkBucketsNewestFirst) {
    CMapWordToOb map(10);
    // 0..15 share the first bucket; 17 lies in the second, 40 in the third.
    for (WORD k : {40, 0, 17, 4, 9, 2}) map.SetAt(k, nullptr);
    // Buckets are walked in rising order. Key >> 4 puts 2, 9, 4 and 0 in bucket 0, 17 in bucket 1
    // and 40 in bucket 2, and within a bucket the last key added comes first.
    EXPECT_EQ((Keys<CMapWordToOb, WORD, CObject*>(map)), (std::vector<WORD>{2, 9, 4, 0, 17, 40}));
    map.RemoveKey(4);
    map.SetAt(4, nullptr);  // re-added: newest again
    EXPECT_EQ((Keys<CMapWordToOb, WORD, CObject*>(map)), (std::vector<WORD>{4, 2, 9, 0, 17, 40}));

    // Re-hashing keeps every entry and the newest-first order within a bucket.
    map.InitHashTable(2);
    EXPECT_EQ(map.GetHashTableSize(), 2u);
    // With two buckets, 40 moves to 2 % 2 = 0 and joins the small keys. It was added before them,
    // so it comes last in that bucket, and 17 follows from bucket 1.
    EXPECT_EQ((Keys<CMapWordToOb, WORD, CObject*>(map)), (std::vector<WORD>{4, 2, 9, 0, 40, 17}));
}

TEST(MfcMap, StringKeysLookupAndDeterministicOrder) {
    // One map is filled with SetAt and the other with operator[], in the same sequence. The
    // comparison at the end requires equal key order, so neither the way of adding, nor replacing
    // a value, nor adding and removing "new" may disturb it.
    CMapStringToString a, b;
    for (const char* k : {"Alpha", "beta", "Gamma", "delta", "alpha"}) {
        a.SetAt(k, CString(k) + "!");
        b[k] = CString(k) + "!";
    }
    a.SetAt("beta", "replaced");
    EXPECT_EQ(a.GetCount(), 5);
    CString value;
    EXPECT_TRUE(a.Lookup("beta", value));
    EXPECT_STREQ(value, "replaced");
    EXPECT_TRUE(a.Lookup("alpha", value));
    EXPECT_STREQ(value, "alpha!");
    EXPECT_FALSE(a.Lookup("ALPHA", value));
    EXPECT_STREQ(value, "alpha!");  // unchanged by a miss
    EXPECT_STREQ(a["new"], "");      // operator[] adds
    EXPECT_EQ(a.GetCount(), 6);
    EXPECT_TRUE(a.RemoveKey("new"));
    EXPECT_FALSE(a.RemoveKey("new"));

    auto keysA = Keys<CMapStringToString, CString, CString>(a);
    auto keysB = Keys<CMapStringToString, CString, CString>(b);
    EXPECT_EQ(keysA, keysB);
    EXPECT_EQ(keysA.size(), 5u);
}

TEST(MfcMap, RemovingTheReturnedKeyWhileWalking) {
    CMapStringToPtr map;
    map.InitHashTable(7);
    for (int i = 0; i < 200; ++i) map.SetAt(CString(std::to_string(i)), reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    int visited = 0;
    CString key;
    void* value;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        map.GetNextAssoc(pos, key, value);
        ++visited;
        // Removing the key just returned is allowed because pos already points to the next entry.
        // The multiples of 3 from 0 to 198 stay, which gives the 67 expected below.
        if (reinterpret_cast<intptr_t>(value) % 3 != 0) map.RemoveKey(key);
    }
    EXPECT_EQ(visited, 200);
    EXPECT_EQ(map.GetCount(), 67);
    EXPECT_TRUE(map.Lookup("198", value));
    EXPECT_FALSE(map.Lookup("199", value));
    map.RemoveAll();
    EXPECT_EQ(map.GetStartPosition(), nullptr);
    // RemoveAll drops the entries but keeps the table size chosen by InitHashTable.
    EXPECT_EQ(map.GetHashTableSize(), 7u);
}

// Keys that share a hash (integers hash as key >> 4) crowd one probe run of the index;
// removals from the middle of runs and of bucket chains keep every other key reachable.
TEST(MfcMap, LookupsAndWalksSurviveRemovalsAmongCollidingKeys) {
    CMap<DWORD, DWORD, int, int> map;
    map.InitHashTable(5);
    std::map<DWORD, int> expected;
    for (DWORD k = 0; k < 600; ++k) {
        map.SetAt(k, static_cast<int>(k) * 7);
        expected[k] = static_cast<int>(k) * 7;
    }
    unsigned step = 0;
    // The step cycles through 1 to 5, so keys 0, 1, 3, 6, 10, then 15, 16, 18 and so on are
    // removed. This takes five of every fifteen keys, 200 in total, and leaves gaps at varying
    // places within each group of sixteen keys that share a hash.
    for (DWORD k = 0; k < 600; k += 1 + (step++ % 5)) {
        EXPECT_TRUE(map.RemoveKey(k));
        expected.erase(k);
    }
    for (DWORD k = 1000; k < 1040; ++k) {  // added after the removals: they reuse the slots
        map[k] = 1;
        expected[k] = 1;
    }
    ASSERT_EQ(static_cast<size_t>(map.GetCount()), expected.size());
    // The range also covers 600 to 999 and 1040 to 1099, which were never added and must be
    // reported as missing.
    for (DWORD k = 0; k < 1100; ++k) {
        int value = -1;
        const auto it = expected.find(k);
        EXPECT_EQ(it != expected.end(), map.Lookup(k, value) != FALSE) << k;
        if (it != expected.end()) {
            EXPECT_EQ(it->second, value) << k;
        }
    }
    std::map<DWORD, int> walked;
    DWORD key = 0;
    int value = 0;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        map.GetNextAssoc(pos, key, value);
        // emplace reports false for a key already seen, so an entry visited twice fails here. The
        // final comparison catches entries the walk left out.
        EXPECT_TRUE(walked.emplace(key, value).second) << key;
    }
    EXPECT_EQ(expected, walked);
}

TEST(MfcMap, LongTextKeysWithOneLongPrefixSurviveRemovalsAndGrowth) {
    // Entry ids of one store share a long prefix and differ in their last bytes.
    const std::string prefix(120, 'A');
    auto key = [&](int k) {
        char tail[16];
        std::snprintf(tail, sizeof tail, "%04X", k);
        return CString((prefix + tail).c_str());
    };
    CMapStringToPtr map;
    std::map<std::string, int> expected;
    for (int k = 0; k < 700; ++k) {
        // Storing k + 1 keeps every stored pointer non-null, so a found entry cannot be confused
        // with the null that value starts with.
        map.SetAt(key(k), reinterpret_cast<void*>(static_cast<intptr_t>(k + 1)));
        expected[key(k).GetString()] = k + 1;
    }
    for (int k = 0; k < 700; k += 3) {
        EXPECT_TRUE(map.RemoveKey(key(k)));
        expected.erase(key(k).GetString());
    }
    ASSERT_EQ(static_cast<size_t>(map.GetCount()), expected.size());
    // Keys 700 to 799 were never added. They differ from stored keys only in the last characters,
    // so a comparison that stopped early would report them as found.
    for (int k = 0; k < 800; ++k) {
        void* value = nullptr;
        const auto it = expected.find(key(k).GetString());
        ASSERT_EQ(it != expected.end(), map.Lookup(key(k), value) != FALSE) << k;
        if (it != expected.end()) {
            EXPECT_EQ(reinterpret_cast<intptr_t>(value), it->second) << k;
        }
    }
    void* value = nullptr;
    EXPECT_FALSE(map.Lookup(CString(prefix.c_str()), value)) << "a key's prefix is not the key";
}

// In contrast to the word keys, the expected order here is the order of adding, whatever addresses
// the cells have. The key removed and added again moves to the end.
TEST(MfcMap, PointerKeysWalkInInsertionOrder) {
    int cells[5] = {};
    CMapPtrToPtr map;
    for (int i = 4; i >= 0; --i) map.SetAt(&cells[i], &cells[4 - i]);
    map.RemoveKey(&cells[2]);
    map.SetAt(&cells[2], nullptr);
    std::vector<void*> expected = {&cells[4], &cells[3], &cells[1], &cells[0], &cells[2]};
    EXPECT_EQ((Keys<CMapPtrToPtr, void*, void*>(map)), expected);
    void* value = nullptr;
    EXPECT_TRUE(map.Lookup(&cells[4], value));
    EXPECT_EQ(value, &cells[0]);
}

}  // namespace
