/*
 * Tests the category set CkdCategoryMgr: adding, finding, walking, renaming, storing and loading
 * categories, and handing out new ids. Results appear mostly as plain numbers: 0 is success, 1 a
 * name with no usable character, 4 nothing found, 5 a slot out of range or taken, and 6 an id that
 * is refused. A new set already holds Unfiled in slot 0, so counts and walks include it unless
 * RemoveAll(TRUE) came first. Categories are made with Category and passed to AddTo, which settles
 * who frees them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "framework/category/CkdCategoryMgr.h"
#include "platform/sim/World.h"
#include "unit/framework/RecordTestSupport.h"

using namespace record_test;

namespace {

CkdCategory* Category(int slot, int id, const char* name, int originalIndex = -2) {
    auto* c = new CkdCategory();
    c->m_nIndex = slot;
    c->m_nId = id;
    c->m_szName = name;
    // The default of -2 stands for "same as the slot": Category(3, 5, "Work") gets original index
    // 3, while a fifth argument such as 5 is stored as given.
    c->m_nOriginalIndex = originalIndex == -2 ? slot : originalIndex;
    return c;
}

// Adds and hands back the result; a refused category is deleted.
int AddTo(CkdCategoryMgr& set, CkdCategory* c) {
    int result = set.Add(c);
    // An accepted category belongs to the set from here on, so the caller must not delete it.
    if (result != CkdCategoryMgr::kOk) delete c;
    return result;
}

std::vector<int> SlotsInOrder(CkdCategoryMgr& set) {
    std::vector<int> slots;
    CkdCategory* c = nullptr;
    // GetFirst starts the walk and any result other than kOk ends it, so an empty set gives an
    // empty list.
    for (int r = set.GetFirst(c); r == CkdCategoryMgr::kOk; r = set.GetNext(c)) slots.push_back(c->m_nIndex);
    return slots;
}

TEST(Category, NewSetHoldsUnfiled) {
    CkdCategoryMgr set;
    EXPECT_EQ(set.GetCount(), 1);
    CkdCategory* c = nullptr;
    ASSERT_EQ(set.FindByIndex(0, c), 0);
    EXPECT_EQ(c->m_nId, 0);
    EXPECT_EQ(c->m_szName, "Unfiled");
    EXPECT_EQ(c->m_szShortName, "Unfiled");
    EXPECT_EQ(c->m_nOriginalIndex, 0);
    EXPECT_EQ(set.GetFreeIndex(), 1);
    EXPECT_EQ(set.FindByName("unfiled", c), 4);  // names are case-sensitive
    EXPECT_EQ(set.GetVersion(), 256);
}

TEST(Category, AddRefusals) {
    CkdCategoryMgr set;
    ASSERT_EQ(AddTo(set, Category(3, 5, "Work")), 0);
    // Each row breaks one rule and keeps the rest valid: slot 4 and id 7 stay free throughout, as
    // no refused category may leave anything behind.
    struct Case {
        const char* what;
        int slot, id;
        const char* name;
        int result;
    } cases[] = {
        {"id 255", 4, 255, "A", 6},
        {"id -1", 4, -1, "A", 6},
        {"id in use", 4, 5, "A", 6},
        {"slot 16", 16, 7, "A", 5},
        {"slot in use, id free", 3, 7, "A", 5},
        {"only dots", 4, 7, "...", 1},
        {"only dropped characters", 4, 7, "\"*,./:;<>?\\", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(AddTo(set, Category(c.slot, c.id, c.name)), c.result) << c.what;
    EXPECT_EQ(set.GetCount(), 2);

    // Slots 4 to 15 take ids 14 to 25. With 1 and 2 added below, and 0 and 3 in use already, all
    // 16 slots are full.
    for (int slot = 4; slot < 16; ++slot) ASSERT_EQ(AddTo(set, Category(slot, slot + 10, "C")), 0);
    ASSERT_EQ(AddTo(set, Category(1, 100, "One")), 0);
    ASSERT_EQ(AddTo(set, Category(2, 101, "Two")), 0);
    EXPECT_EQ(set.GetFreeIndex(), -1);
    // A full set: slot and id checks come first.
    EXPECT_EQ(AddTo(set, Category(2, 102, "X")), 5);
    CkdCategory* last = Category(17, 103, "X");
    // Slot 0 belongs to Unfiled and id 103 is free, so the refusal can only be about the slot.
    last->m_nIndex = 0;
    EXPECT_EQ(AddTo(set, last), 5);
}

TEST(Category, ShortNames) {
    struct Case {
        const char* name;
        const char* shortName;
        BOOL empty;
    } cases[] = {
        {"Work/Home: *Team*", "WorkHome", FALSE},
        {"a b.c", "a bc", FALSE},
        {"Business", "Business", FALSE},
        {"Businesses", "Business", FALSE},
        {"\xC9t\xE9", "\xC9t\xE9", FALSE},  // bytes above 127 are kept
        {"..", "", TRUE},
        {"", "", TRUE},
    };
    for (const Case& c : cases) {
        // Starting with text shows that the output is overwritten even when the result is empty.
        CString shortName = "junk";
        EXPECT_EQ(CkdCategoryMgr::MakeShortName(shortName, c.name), c.empty) << c.name;
        EXPECT_EQ(shortName, c.shortName) << c.name;
    }
}

TEST(Category, WalksInSlotOrderAndFinds) {
    CkdCategoryMgr set;
    AddTo(set, Category(9, 20, "Nine"));
    AddTo(set, Category(4, 21, "Four"));
    EXPECT_EQ(SlotsInOrder(set), (std::vector<int>{0, 4, 9}));
    CkdCategory* c = nullptr;
    EXPECT_EQ(set.GetNext(c), 4);  // the walk has ended
    EXPECT_EQ(set.FindById(21, c), 0);
    EXPECT_EQ(c->m_nIndex, 4);
    EXPECT_EQ(set.FindById(300, c), 6);
    EXPECT_EQ(set.FindByIndex(-1, c), 5);
    EXPECT_EQ(set.FindByName("Nine", c), 0);
    EXPECT_EQ(c->m_nId, 20);
    EXPECT_EQ(set.Remove(4), 0);
    // Remove takes a slot. An empty slot gives 4, while 20 is no slot at all and gives 5, although
    // a category with id 20 exists.
    EXPECT_EQ(set.Remove(4), 4);
    EXPECT_EQ(set.Remove(20), 5);
    EXPECT_EQ(set.Rename(9, "Neuf et demi, tr\xE8s long"), 0);
    set.FindByIndex(9, c);
    EXPECT_EQ(c->m_szName, "Neuf et demi, tr");  // cut to 16
    // The comma would be dropped, but the cut to 8 comes before it and leaves a trailing space.
    EXPECT_EQ(c->m_szShortName, "Neuf et ");
    EXPECT_TRUE(c->m_bChanged);
    EXPECT_EQ(set.Rename(9, "::"), 1);
    // FALSE keeps Unfiled, TRUE removes it as well.
    set.RemoveAll(FALSE);
    EXPECT_EQ(SlotsInOrder(set), (std::vector<int>{0}));
    set.RemoveAll(TRUE);
    EXPECT_EQ(set.GetCount(), 0);
}

std::vector<BYTE> StoredSet(CkdCategoryMgr& set) {
    return Store([&](CArchive& ar) { set.Serialize(ar); });
}

TEST(Category, ArchiveLayoutAndLoading) {
    CkdCategoryMgr set;
    AddTo(set, Category(1, 7, "Home"));
    std::vector<BYTE> want;
    AppendDword(want, 256);
    // After the version and the count, each category is stored as slot, id, changed flag and
    // original index, then name and short name, each with a length byte in front.
    AppendDword(want, 1);  // Unfiled is not written
    AppendDword(want, 1);
    AppendDword(want, 7);
    AppendDword(want, 0);
    AppendDword(want, 1);
    Append(want, {4, 'H', 'o', 'm', 'e', 4, 'H', 'o', 'm', 'e'});
    EXPECT_EQ(StoredSet(set), want);

    AddTo(set, Category(2, 130, "Golf"));
    std::vector<BYTE> bytes = StoredSet(set);
    CkdCategoryMgr loaded;
    AddTo(loaded, Category(5, 40, "Old"));
    Load(bytes, [&](CArchive& ar) { loaded.Serialize(ar); });
    // Loading replaces the old contents, so slot 5 is gone, and Unfiled is there although the
    // stored bytes do not contain it.
    EXPECT_EQ(SlotsInOrder(loaded), (std::vector<int>{0, 1, 2}));
    CkdCategory* c = nullptr;
    ASSERT_EQ(loaded.FindById(130, c), 0);
    EXPECT_EQ(c->m_szName, "Golf");
    EXPECT_EQ(c->m_nOriginalIndex, 2);
}

TEST(Category, OldArchiveLayoutHasNoOriginalIndex) {
    std::vector<BYTE> old;
    // Version 128 stores three numbers per category instead of four. The original index then loads
    // as 0, not as slot 3, and the set reports the version it was loaded from.
    AppendDword(old, 128);
    AppendDword(old, 1);
    AppendDword(old, 3);  // slot
    AppendDword(old, 9);  // id
    AppendDword(old, 1);  // changed
    Append(old, {3, 'F', 'u', 'n', 3, 'F', 'u', 'n'});
    CkdCategoryMgr loaded;
    Load(old, [&](CArchive& ar) { loaded.Serialize(ar); });
    CkdCategory* c = nullptr;
    ASSERT_EQ(loaded.FindByIndex(3, c), 0);
    EXPECT_EQ(c->m_nOriginalIndex, 0);
    EXPECT_TRUE(c->m_bChanged);
    EXPECT_EQ(loaded.GetVersion(), 128);
}

TEST(Category, LoadDropsRefusedCategoriesAndRefusesDamage) {
    std::vector<BYTE> twice;
    AppendDword(twice, 256);
    AppendDword(twice, 2);
    for (int n = 0; n < 2; ++n) {  // the same slot twice: the second is dropped
        AppendDword(twice, 1);
        AppendDword(twice, 10 + n);
        AppendDword(twice, 0);
        AppendDword(twice, 1);
        Append(twice, {1, 'A', 1, 'A'});
    }
    CkdCategoryMgr set;
    Load(twice, [&](CArchive& ar) { set.Serialize(ar); });
    // Unfiled and the first category remain; a refused duplicate does not end the load.
    EXPECT_EQ(set.GetCount(), 2);

    std::vector<BYTE> huge;
    AppendDword(huge, 256);
    AppendDword(huge, 0x7FFFFFFF);
    std::vector<BYTE> negative;
    AppendDword(negative, 256);
    AppendDword(negative, 0xFFFFFFFF);
    // The three damaged inputs are a huge count with no data behind it, a count of -1, and a list
    // cut 3 bytes short, which ends after the length byte of the last name.
    for (const auto& bytes : {huge, negative, std::vector<BYTE>(twice.begin(), twice.end() - 3)}) {
        CkdCategoryMgr damaged;
        bool refused = false;
        try {
            Load(bytes, [&](CArchive& ar) { damaged.Serialize(ar); });
        } catch (CArchiveException* e) {
            refused = true;
            // MFC throws its exceptions by pointer, and the handler has to free them with Delete.
            e->Delete();
        }
        EXPECT_TRUE(refused);
    }
}

TEST(Category, CopiesAndSnapshotsKeepOriginalIndexes) {
    CkdCategoryMgr stored;
    AddTo(stored, Category(1, 7, "Home", 1));
    AddTo(stored, Category(2, 8, "Work", 5));
    CkdCategoryMgr copy(stored);
    EXPECT_EQ(SlotsInOrder(copy), (std::vector<int>{0, 1, 2}));

    CkdCategoryMgr current;
    // The snapshot comes before the adds, which look up names in it. Work arrives with original
    // index 3, equal to its slot, and takes the stored 5; Golf is not in the snapshot and keeps 4.
    current.TakeSnapshot(stored);
    // Rebuilt in other slots: a category whose original index is its slot takes the
    // original index of the stored category of the same name.
    AddTo(current, Category(3, 8, "Work"));
    AddTo(current, Category(4, 9, "Golf"));
    CkdCategory* c = nullptr;
    current.FindByName("Work", c);
    EXPECT_EQ(c->m_nOriginalIndex, 5);
    current.FindByName("Golf", c);
    EXPECT_EQ(c->m_nOriginalIndex, 4);

    CkdCategoryMgr assigned;
    assigned = current;
    EXPECT_EQ(SlotsInOrder(assigned), (std::vector<int>{0, 3, 4}));
}

TEST(Category, NewIdsAreAcceptedByAddAndRepeatWithinASecond) {
    // The first candidate depends on the simulated clock, so the world is reset to give the test a
    // known time.
    sim::world().reset();
    CkdCategoryMgr set;
    const int first = set.GetNewId();
    EXPECT_GE(first, 128);
    EXPECT_LE(first, 254);
    EXPECT_EQ(set.GetNewId(), first);  // the same second: the same first candidate
    ASSERT_EQ(AddTo(set, Category(1, first, "New")), 0);
    const int second = set.GetNewId();
    EXPECT_NE(second, first);
    EXPECT_EQ(AddTo(set, Category(2, second, "Newer")), 0);

    // Over many seconds, with the highest desktop ids taken, every id handed out is one
    // that Add accepts.
    CkdCategoryMgr full;
    // Unfiled has to go as well, or slot 0 would refuse the first of the 16 categories.
    full.RemoveAll(TRUE);
    for (int slot = 0; slot < 16; ++slot) AddTo(full, Category(slot, 239 + slot, "X"));  // 239..254
    // The range from 128 to 254 has 127 ids, so 300 seconds give the clock ample room to lead to
    // the taken ones.
    for (int second = 0; second < 300; ++second) {
        sim::world().clock.set(sim::Clock::kDefaultTime + second);
        const int id = full.GetNewId();
        CkdCategory* c = nullptr;
        ASSERT_GE(id, 128);
        // Ids 239 to 254 are in use, which leaves 238 as the highest one that can be handed out.
        ASSERT_LE(id, 238);
        EXPECT_EQ(full.FindById(id, c), CkdCategoryMgr::kNotFound);
    }
}

}  // namespace
