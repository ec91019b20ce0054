/*
 * Merges a current and a stored category set through HHCategory::Build and checks the list that
 * comes out. Fill loads the sets, Build takes the current set first and the stored one second, and
 * Entries flattens the result to text, so ids, slots, names and states are compared in one go. The
 * later tests query a built list by name, former name, slot and link.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/category/CkdCategoryMgr.h"
#include "framework/error/CkdError.h"
#include "platform/sim/World.h"
#include "resources/ConduitResources.h"
#include "state/CategoryLinks.h"
#include "state/HHCategory.h"

namespace {

struct Cat {
    int index;
    int id;
    const char* name;
};

// A set with "Unfiled" and the given categories.
void Fill(CkdCategoryMgr& set, const std::vector<Cat>& cats) {
    // A failed ASSERT_EQ leaves only Fill, not the test that called it, so that test would go on
    // with a partly filled set.
    for (const Cat& c : cats) {
        auto* category = new CkdCategory;
        category->m_nIndex = c.index;
        category->m_nId = c.id;
        category->m_szName = c.name;
        category->m_nOriginalIndex = c.index;
        ASSERT_EQ(set.Add(category), 0) << c.name;
    }
}

// The form is id/slot name (former name) state: "10/1 Job (Work) 3" is id 10 in slot 1, now Job,
// once Work, in state 3.
std::string Describe(const HHCategoryEntry& e) {
    return std::to_string(e.m_nCategoryId) + "/" + std::to_string(e.m_nCategoryIndex) + " " + e.m_strName.GetString() +
           " (" + e.m_strPrevName.GetString() + ") " + std::to_string(e.m_nState);
}

std::vector<std::string> Entries(HHCategory& list) {
    std::vector<std::string> out;
    HHCategoryEntry* e = nullptr;
    for (BOOL ok = list.GetFirst(&e); ok; ok = list.GetNext(&e)) out.push_back(Describe(*e));
    return out;
}

class HHCategoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::world().reset();
        kdResourceModule();
    }
};

TEST_F(HHCategoryTest, BuildCases) {
    struct Case {
        const char* name;
        std::vector<Cat> stored, current;
        std::vector<std::string> entries;
        // A default-constructed set already holds "Unfiled" at index 0. With this flag it is taken
        // out, and the entry comes out as new (2) instead of unchanged (5).
        bool noStoredSet = false;  // not even "Unfiled"
    };
    // Ids are matched before names. Id 11 renamed from Home to Work is therefore a rename (3), and
    // the stored Work, id 10, is gone (1). Where id 11 is unknown but bears the name of a stored
    // category whose id has vanished, it takes that one over as unchanged (5), and no gone entry
    // appears.
    const Case cases[] = {
        {"first synchronisation: every category new", {}, {{1, 10, "Work"}},
         {"0/0 Unfiled (Unfiled) 2", "10/1 Work (Work) 2"}, true},
        {"renamed on the handheld", {{1, 10, "Work"}}, {{1, 10, "Job"}},
         {"0/0 Unfiled (Unfiled) 5", "10/1 Job (Work) 3"}},
        {"deleted, and another made with its name", {{1, 10, "Work"}}, {{2, 11, "Work"}},
         {"0/0 Unfiled (Unfiled) 5", "11/2 Work (Work) 5"}},
        {"gone", {{1, 10, "Work"}, {2, 11, "Home"}}, {{2, 11, "Home"}},
         {"0/0 Unfiled (Unfiled) 5", "10/1 Work (Work) 1", "11/2 Home (Home) 5"}},
        {"moved to another slot", {{1, 10, "Work"}}, {{4, 10, "Work"}},
         {"0/0 Unfiled (Unfiled) 5", "10/4 Work (Work) 5"}},
        {"one deleted and another renamed to its name", {{1, 10, "Work"}, {2, 11, "Home"}}, {{2, 11, "Work"}},
         {"0/0 Unfiled (Unfiled) 5", "10/1 Work (Work) 1", "11/2 Work (Home) 3"}},
        {"two renamed into each other's names", {{1, 10, "A"}, {2, 11, "B"}}, {{1, 10, "B"}, {2, 11, "A"}},
         {"0/0 Unfiled (Unfiled) 5", "10/1 B (A) 3", "11/2 A (B) 3"}},
    };
    for (const Case& c : cases) {
        CkdCategoryMgr stored, current;
        if (c.noStoredSet) stored.RemoveAll(TRUE);
        Fill(stored, c.stored);
        Fill(current, c.current);
        CkdError errors;
        HHCategory list(&errors);
        list.Build(current, stored);
        EXPECT_EQ(Entries(list), c.entries) << c.name;
        EXPECT_FALSE(list.m_bDuplicateNames) << c.name;
        EXPECT_EQ(errors.GetCount(), 0) << c.name;
    }
}

TEST_F(HHCategoryTest, RenamedUnfiledIsKept) {
    CkdCategoryMgr stored, current;
    CkdCategory* unfiled = nullptr;
    ASSERT_EQ(current.FindByIndex(0, unfiled), 0);
    // FindByIndex hands out the category held by the set, so Build sees the new name. For index 0
    // the former name follows the current one and the state is 5, not 3.
    unfiled->m_szName = "Nicht abgelegt";
    HHCategory list(nullptr);
    list.Build(current, stored);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"0/0 Nicht abgelegt (Nicht abgelegt) 5"}));
}

TEST_F(HHCategoryTest, NamesThatDifferOnlyInCaseAreReportedWithTheSecond) {
    CkdCategoryMgr stored, current;
    Fill(stored, {{1, 10, "Work"}});
    Fill(current, {{1, 10, "Work"}, {3, 12, "WORK"}});
    CkdError errors;
    HHCategory list(&errors);
    list.Build(current, stored);
    EXPECT_TRUE(list.m_bDuplicateNames);
    ASSERT_EQ(errors.GetCount(), 1);
    const CkdErrorEntry* e = errors.GetData()->GetEntry(0);
    EXPECT_EQ(e->m_dwCode, 4137u);
    EXPECT_EQ(e->m_nStatus, -1);
    EXPECT_EQ(e->m_strMessage, "There are two categories with the same (case-insensitive) name <WORK>. Each "
                               "category must have a unique spelling.");
    EXPECT_EQ(list.GetCount(), 3);  // the list stays as built
}

TEST_F(HHCategoryTest, Lookups) {
    CkdCategoryMgr stored, current;
    Fill(stored, {{1, 10, "Work"}, {2, 11, "Home"}});
    Fill(current, {{1, 10, "Job"}, {3, 12, "Home"}});
    HHCategory list(nullptr);
    list.Build(current, stored);
    // Entries: Unfiled, Job (Work) 3, Home (Home) 5 under id 12.
    HHCategoryEntry* e = nullptr;
    ASSERT_TRUE(list.FindByName("job", &e));
    EXPECT_EQ(e->m_nCategoryId, 10);
    ASSERT_TRUE(list.FindByPreviousName("WORK", &e));
    EXPECT_EQ(e->m_strName, "Job");
    ASSERT_TRUE(list.FindByIndex(3, &e));
    EXPECT_EQ(e->m_strName, "Home");
    EXPECT_FALSE(list.FindByIndex(7, &e));
    EXPECT_EQ(e, nullptr);
    // Id 12 took over the stored name Home from id 11, so no gone entry is left and all three
    // entries count as present.
    EXPECT_EQ(list.CountPresent(), 3);

    CategoryLink fresh;
    fresh.m_nState = kdLinkNew;
    fresh.m_strName = "JOB";
    // A new link is matched by name without regard to case, and the match rewrites the link's
    // name. The synchronised link below is matched by its id; it has no name at all.
    ASSERT_TRUE(list.FindForLink(&fresh, &e));
    EXPECT_EQ(fresh.m_strName, "Job");  // the handheld's spelling
    CategoryLink known;
    known.m_nState = kdLinkSynchronised;
    known.m_nCategoryId = 12;
    ASSERT_TRUE(list.FindForLink(&known, &e));
    EXPECT_EQ(e->m_strName, "Home");
}

TEST_F(HHCategoryTest, BestByPreviousNamePrefersAPresentEntry) {
    CkdCategoryMgr stored, current;
    Fill(stored, {{1, 10, "Work"}, {2, 11, "Old"}});
    Fill(current, {{2, 11, "Work"}, {3, 12, "Old"}});
    HHCategory list(nullptr);
    list.Build(current, stored);
    // "Work" (10) is gone; 11 was renamed from "Old" to "Work"; 12 "Old" is new.
    HHCategoryEntry* e = nullptr;
    // Both 11 and 12 have Old as their former name, since a new entry's former name equals its
    // own. The renamed one wins over the new one.
    ASSERT_TRUE(list.FindBestByPreviousName("old", &e));
    EXPECT_EQ(e->m_nCategoryId, 11);
    EXPECT_EQ(e->m_nState, kdCatRenamed);
    // Only the gone entry has Work as its former name, so it is returned for want of a present
    // one.
    ASSERT_TRUE(list.FindBestByPreviousName("Work", &e));
    EXPECT_EQ(e->m_nState, kdCatGone);
    EXPECT_FALSE(list.FindBestByPreviousName("None", &e));
}

}  // namespace
