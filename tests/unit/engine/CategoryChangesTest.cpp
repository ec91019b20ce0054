// The handheld's category changes carried over to the category links: the decision table of
// every entry state against the state of the link found by id or by name, under the three
// category schemes; the desktop's own link changes; the link-folder operations.
#include "unit/engine/CategoryFixture.h"

namespace {

// Runs the conduit's category pass on prepared categories and links and checks the links,
// relations, handheld categories and errors it leaves. A table drives the main test: a row gives
// the entry's state, how a link matches it and the expected outcome, and is repeated for each
// scheme in its mask. The other tests cover backslashes in names, changes that start from desktop
// links, the limits on new categories, two sync types that change nothing, and index lookups. In a
// case the categories and links must be in place before the pass runs.
enum Found { ById, ByName, NoLink };

// One case of the table, with the set-up fields first and the expected results after them. took,
// subfolders, handheldHasIt and reread are compared only when the pass succeeds, so they mean
// nothing in a row whose result is not 0.
struct Row {
    const char* name;
    int schemes;  // bit 1 << scheme
    int entry;    // kdCatKept, kdCatNew, kdCatRenamed, kdCatGone
    Found found;
    // Going by the row names, 1 is deleted, 2 new, 3 renamed, 4 changed and 5 synchronised; rows
    // without a link have 0.
    int linkState;
    int kind;
    // The link's m_nAction. The rows named "no-folder link" are those with 4; with 1, a
    // synchronised extended link is removed when its category is gone.
    int action;
    // A kept category with a changed link shows its effect: with 0 the entry's relations go, with
    // 1 they stay.
    int firstAction;
    // A new extended link on a kept category fails with 0 here and is accepted with 2.
    DWORD firstDevice;
    // expected
    DWORD result;
    const char* error;  // a text of the errors, when result is not 0
    int stateAfter;     // -1: the link is gone
    bool took;          // the link has the entry's id and name
    // Whether record 1, related to the entry's category 5, and record 2, related to category 9,
    // still have their relations afterwards. Both are checked after a failed pass too.
    bool entryRelations, linkRelations;
    int subfolders;     // subfolder links the pass made for the handheld category
    bool handheldHasIt; // the handheld still has the entry's category
    bool reread;
};

// Masks over schemes 0, 1 and 2: S01 is 1 + 2 = 3, and SAll is 1 + 2 + 4 = 7.
constexpr int S0 = 1, S1 = 2, S2 = 4, SAll = 7, S01 = 3;
// The failing rows share this one code, so the error text is what tells them apart.
constexpr DWORD kFail = 0x102C;
const char* kUnexpected = "An unexpected state occurred";

// Entry "Work" (id 5, index 3); renamed: now "Job". Links found by name have id 9, index 4.
const Row kRows[] = {
    // kept
    {"kept/id/deleted link", SAll, kdCatKept, ById, 1, kdLinkSubfolder, 3, 0, 0, 0, nullptr, 1, true, true, true, 0, false, false},
    {"kept/id/deleted no-folder link", S01, kdCatKept, ById, 1, kdLinkExtended, 4, 0, 0, 0, nullptr, -1, false, false, true, 0, true, false},
    {"kept/id/deleted no-folder link, subfolders", S2, kdCatKept, ById, 1, kdLinkExtended, 4, 0, 0, 0, nullptr, -1, false, false, true, 1, true, false},
    {"kept/id/new subfolder link", SAll, kdCatKept, ById, 2, kdLinkSubfolder, 3, 0, 0, 0, nullptr, 2, true, true, true, 0, true, false},
    {"kept/id/new extended link", SAll, kdCatKept, ById, 2, kdLinkExtended, 3, 0, 0, kFail, kUnexpected, 2, true, true, true, 0, true, false},
    {"kept/id/new extended link, handheld new here", S01, kdCatKept, ById, 2, kdLinkExtended, 3, 0, 2, 0, nullptr, 2, true, true, true, 0, true, false},
    {"kept/id/changed link", S01, kdCatKept, ById, 4, kdLinkExtended, 0, 0, 0, 0, nullptr, 4, true, false, true, 0, true, false},
    {"kept/id/changed link, Outlook overwrites", S01, kdCatKept, ById, 4, kdLinkExtended, 0, 1, 0, 0, nullptr, 4, true, true, true, 0, true, false},
    {"kept/id/synchronised link", SAll, kdCatKept, ById, 5, kdLinkSubfolder, 3, 0, 0, 0, nullptr, 5, true, true, true, 0, true, false},
    {"kept/name/deleted no-folder link", SAll, kdCatKept, ByName, 1, kdLinkExtended, 4, 0, 0, 0, nullptr, -1, false, true, false, 1, true, false},
    {"kept/name/new link", S01, kdCatKept, ByName, 2, kdLinkExtended, 3, 0, 0, 0, nullptr, 2, true, true, true, 0, true, true},
    {"kept/name/new link, subfolders", S2, kdCatKept, ByName, 2, kdLinkSubfolder, 3, 0, 0, 0, nullptr, 2, true, true, true, 0, true, false},
    {"kept/name/renamed link", S01, kdCatKept, ByName, 3, kdLinkExtended, 3, 0, 0, 0, nullptr, 3, true, false, true, 0, true, true},
    {"kept/name/changed link", S01, kdCatKept, ByName, 4, kdLinkExtended, 3, 0, 0, 0, nullptr, 4, true, false, false, 0, true, true},
    {"kept/name/synchronised link", SAll, kdCatKept, ByName, 5, kdLinkSubfolder, 3, 0, 0, 0, nullptr, 5, true, true, false, 0, true, false},
    {"kept/name/synchronised no-folder link", S01, kdCatKept, ByName, 5, kdLinkExtended, 4, 0, 0, 0, nullptr, 5, true, true, true, 0, true, false},
    // new
    {"new/name/deleted no-folder link", S01, kdCatNew, ByName, 1, kdLinkExtended, 4, 0, 0, 0, nullptr, -1, false, true, false, 0, true, false},
    {"new/name/deleted no-folder link, subfolders", S2, kdCatNew, ByName, 1, kdLinkExtended, 4, 0, 0, 0, nullptr, -1, false, true, false, 1, true, false},
    {"new/name/deleted link", SAll, kdCatNew, ByName, 1, kdLinkExtended, 0, 0, 0, kFail, kUnexpected, 1, false, true, true, 0, true, false},
    {"new/name/new link", SAll, kdCatNew, ByName, 2, kdLinkSubfolder, 3, 0, 0, 0, nullptr, 2, true, true, true, 0, true, false},
    {"new/name/renamed link", SAll, kdCatNew, ByName, 3, kdLinkSubfolder, 3, 0, 0, 0, nullptr, 2, true, false, false, 0, true, false},
    {"new/name/changed link", S01, kdCatNew, ByName, 4, kdLinkExtended, 3, 0, 0, 0, nullptr, 4, true, false, false, 0, true, false},
    {"new/name/synchronised extended link", S01, kdCatNew, ByName, 5, kdLinkExtended, 3, 0, 0, 0, nullptr, 5, true, true, true, 0, true, false},
    {"new/name/synchronised subfolder link", S2, kdCatNew, ByName, 5, kdLinkSubfolder, 3, 0, 0, kFail, kUnexpected, 5, false, true, true, 0, true, false},
    {"new/no link", S01, kdCatNew, NoLink, 0, 0, 0, 0, 0, 0, nullptr, -1, false, true, true, 0, true, false},
    {"new/no link, subfolders", S2, kdCatNew, NoLink, 0, 0, 0, 0, 0, 0, nullptr, -1, false, true, true, 1, true, false},
    // renamed
    {"renamed/name/deleted link", SAll, kdCatRenamed, ByName, 1, kdLinkExtended, 0, 0, 0, 0, nullptr, -1, false, true, false, 1, true, false},
    {"renamed/name/new link", S01, kdCatRenamed, ByName, 2, kdLinkExtended, 3, 0, 0, 0, nullptr, 2, true, true, true, 0, true, true},
    {"renamed/name/new link, subfolders", S2, kdCatRenamed, ByName, 2, kdLinkSubfolder, 3, 0, 0, 0, nullptr, 2, true, false, true, 0, true, false},
    {"renamed/name/renamed link", S01, kdCatRenamed, ByName, 3, kdLinkExtended, 3, 0, 0, kFail, "Renamed category not found", 3, false, true, true, 0, true, false},
    {"renamed/name/renamed link, subfolders", S2, kdCatRenamed, ByName, 3, kdLinkSubfolder, 3, 0, 0, kFail, "Cannot add duplicate handheld category: Job", 2, false, false, false, 0, true, false},
    {"renamed/name/synchronised link", SAll, kdCatRenamed, ByName, 5, kdLinkSubfolder, 3, 0, 0, 0, nullptr, 2, true, false, false, 0, true, false},
    {"renamed/id/deleted link", SAll, kdCatRenamed, ById, 1, kdLinkExtended, 0, 0, 0, 0, nullptr, -1, false, false, true, 1, true, false},
    {"renamed/id/new link", SAll, kdCatRenamed, ById, 2, kdLinkExtended, 3, 0, 0, kFail, kUnexpected, 2, false, true, true, 0, true, false},
    {"renamed/id/renamed link", S01, kdCatRenamed, ById, 3, kdLinkExtended, 3, 0, 0, 0, nullptr, 2, false, false, true, 0, true, false},
    {"renamed/id/changed link", S01, kdCatRenamed, ById, 4, kdLinkExtended, 3, 0, 0, 0, nullptr, 4, true, false, true, 0, true, false},
    {"renamed/id/synchronised subfolder link", SAll, kdCatRenamed, ById, 5, kdLinkSubfolder, 3, 0, 0, 0, nullptr, 5, true, true, true, 0, true, false},
    // deleted
    {"deleted/id/deleted link", SAll, kdCatGone, ById, 1, kdLinkExtended, 0, 0, 0, 0, nullptr, 1, false, false, true, 0, false, false},
    {"deleted/id/new link", SAll, kdCatGone, ById, 2, kdLinkExtended, 0, 0, 0, kFail, kUnexpected, 2, false, true, true, 0, false, false},
    {"deleted/id/changed link", S01, kdCatGone, ById, 4, kdLinkExtended, 0, 0, 0, 0, nullptr, 4, false, true, true, 0, true, false},
    {"deleted/id/synchronised link", SAll, kdCatGone, ById, 5, kdLinkSubfolder, 0, 0, 0, 0, nullptr, 1, false, true, true, 0, false, false},
    {"deleted/id/synchronised link, Outlook overwrites", SAll, kdCatGone, ById, 5, kdLinkExtended, 1, 0, 0, 0, nullptr, -1, false, false, true, 0, false, false},
};

class CategoryChanges : public CategoryTest {};

TEST_F(CategoryChanges, EachEntryStateMeetsEachLinkStateAsTheTableSays) {
    for (const Row& row : kRows) {
        for (int scheme = 0; scheme < 3; ++scheme) {
            // A row with S01 runs for schemes 0 and 1 but not 2, as 3 & (1 << 2) is 0.
            if (!(row.schemes & (1 << scheme))) continue;
            SCOPED_TRACE(std::string(row.name) + ", scheme " + std::to_string(scheme));
            // gtest sets the fixture up once for the whole test, so it is rebuilt by hand for each
            // round. Tearing down first keeps the calls paired with the ones gtest makes before
            // and after the body.
            TearDown();
            SetUp();
            conduit->m_nCategoryScheme = scheme;
            conduit->m_syncProps.m_FirstDevice = row.firstDevice;
            const bool renamed = row.entry == kdCatRenamed;
            const char* now = renamed ? "Job" : "Work";
            std::vector<Cat> current, stored;
            // The entry's state follows from which lists hold id 5: both with the same name is
            // kept, both with "Job" against "Work" is renamed, only the current list is new, and
            // only the stored list is gone.
            if (row.entry != kdCatGone) current.push_back({5, 3, now});
            if (row.entry != kdCatNew) stored.push_back({5, 3, "Work"});
            Categories(current, stored);
            // The root link's name is the handheld's Unfiled.
            Relate(1, 5);
            // Category 9 is the one of a link found by name. When the link is found by id, no link
            // has id 9, and those rows all expect record 2 to keep its relations.
            Relate(2, 9);
            Relate(3, 0);

            if (row.found != NoLink) {
                const bool byId = row.found == ById;
                // A link found by id has id 5 and the old name, so after a rename to "Job" only
                // the id matches. A link found by name has the present name with id 9 and index 4,
                // so only the name matches.
                const char* name = byId ? "Work" : now;
                // A subfolder link needs a real folder behind it, which AddSubfolder makes. It
                // takes no action argument, so the action is set below for both kinds.
                if (row.kind == kdLinkSubfolder) {
                    AddSubfolder(byId ? 5 : 9, byId ? 3 : 4, name, row.linkState);
                } else {
                    AddLink(byId ? 5 : 9, byId ? 3 : 4, name, row.kind, row.linkState, row.action);
                }
                // New links go to the end of the array, so the last one is the link under test.
                // The reference is used only before the pass, which can add and remove links.
                CategoryLink& link = links().m_links[links().m_links.GetSize() - 1];
                link.m_nAction = row.action;
                link.m_nFirstSyncAction = row.firstAction;
                // A marker to find the link by after the pass, when its id, name, state and place
                // in the array may all have changed.
                link.m_strOutlookCategories = "the link";
                if (row.linkState == kdLinkRenamed) link.m_strOldName = "Old";
            }

            EXPECT_EQ(static_cast<DWORD>(conduit->ResolveCategoryChanges()), row.result) << Errors();
            // A failure has to leave two texts, the row's own and the general one; a success has
            // to leave no errors at all.
            if (row.error) {
                EXPECT_NE(Errors().find(row.error), std::string::npos) << Errors();
                EXPECT_NE(Errors().find("Error resolving change to handheld category"), std::string::npos);
            } else {
                EXPECT_EQ(conduit->m_errors.GetCount(), 0) << Errors();
            }

            CategoryLink* link = nullptr;
            for (int i = 0; i < links().m_links.GetSize(); ++i)
                if (links().m_links[i].m_strOutlookCategories == "the link") link = &links().m_links[i];
            // Rows without a link have -1 as well and pass here, because then no link carries the
            // marker.
            if (row.stateAfter < 0) {
                EXPECT_EQ(link, nullptr);
            } else if (row.found != NoLink) {
                ASSERT_NE(link, nullptr);
                EXPECT_EQ(link->m_nState, row.stateAfter);
                // The id and name are compared only after a success with an entry still on the
                // handheld. A link found by name that took the entry has moved from id 9 to id 5.
                if (row.result == 0 && row.entry != kdCatGone) {
                    const bool took = link->m_nCategoryId == 5 && link->m_strName == now;
                    EXPECT_EQ(took, row.took);
                }
            }
            // In "kept/name/synchronised link" the link moves to id 5: record 1 keeps its
            // relations, while those of record 2, under the link's former id 9, are gone.
            EXPECT_EQ(Related(1), row.entryRelations);
            EXPECT_EQ(Related(2), row.linkRelations);
            EXPECT_TRUE(Related(3)) << "Unfiled keeps its relations";
            if (row.result == 0) {
                int subfolders = 0;
                for (int i = 0; i < links().m_links.GetSize(); ++i) {
                    const CategoryLink& l = links().m_links[i];
                    // Counts links named like the entry that have a folder's entry id. The marked
                    // link is left out so that only links made by the pass count.
                    if (l.m_nKind == kdLinkSubfolder && l.m_strName == now && !l.m_strEntryID.IsEmpty() &&
                        l.m_strOutlookCategories != "the link")
                        ++subfolders;
                }
                EXPECT_EQ(subfolders, row.subfolders);
                // Either name counts, so the check holds whichever of the two the category ends up
                // with.
                EXPECT_EQ(HasCategory(now) || HasCategory("Work"), row.handheldHasIt);
                EXPECT_EQ(conduit->m_bRereadAllOutlookItems != FALSE, row.reread);
            }
        }
    }
}

TEST_F(CategoryChanges, ARenamedCategoryRenamesItsSubfolderUnlessTheNewNameHoldsABackslash) {
    struct Case {
        const char* newName;
        DWORD result;
        const char* folderAfter;
    } cases[] = {{"Job", 0, "Job"}, {"Jo\\b", 0x102C, "Work"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newName);
        TearDown();
        SetUp();
        conduit->m_nCategoryScheme = 2;
        Categories({{5, 3, c.newName}}, {{5, 3, "Work"}});
        // The link has id 5 and the old name, so the renamed entry finds it by id. The second new
        // name is Jo\b; a backslash separates the parts of a folder path such as "\Personal
        // Folders\Contacts", so that rename is refused before the folder changes.
        sim::Folder& folder = AddSubfolder(5, 3, "Work");
        EXPECT_EQ(static_cast<DWORD>(conduit->ResolveCategoryChanges()), c.result) << Errors();
        EXPECT_EQ(folder.name, c.folderAfter);
        if (c.result != 0) {
            EXPECT_NE(Errors().find("contains a backslash"), std::string::npos) << Errors();
            EXPECT_EQ(std::string(LinkNamed("Work")->m_strPath), "Work") << "the link keeps its name and path";
        }
    }
}

TEST_F(CategoryChanges, ANewHandheldCategoryWithABackslashIsRefusedAsASubfolderOnly) {
    // Scheme 0 makes no folder for the category, so the name is accepted there. Scheme 2 would
    // need a subfolder called A\B and fails with 0x102C.
    for (int scheme : {0, 2}) {
        SCOPED_TRACE(scheme);
        TearDown();
        SetUp();
        conduit->m_nCategoryScheme = scheme;
        Categories({{5, 3, "A\\B"}}, {});
        const DWORD result = static_cast<DWORD>(conduit->ResolveCategoryChanges());
        EXPECT_EQ(result, scheme == 2 ? 0x102Cu : 0u) << Errors();
        EXPECT_EQ(contacts->folders.size(), 0u) << "no folder is made";
    }
}

TEST_F(CategoryChanges, DesktopLinksCreateRenameAndDeleteHandheldCategories) {
    conduit->m_nCategoryScheme = 1;
    // Both lists are the same, so the entries are all kept and the changes can come only from the
    // links below.
    Categories({{5, 3, "Work"}, {6, 4, "Home"}}, {{5, 3, "Work"}, {6, 4, "Home"}});
    AddLink(5, 3, "Work", kdLinkExtended, kdLinkDeleted);
    // The link has the id of "Home" but another name and the renamed state, so category 6 is to be
    // renamed, not a second one created.
    AddLink(6, 4, "House", kdLinkExtended, kdLinkRenamed);
    // The link starts with 0xFF as id and index; the pass has to write in those of the category it
    // creates, which the last two checks compare.
    AddLink(0xFF, 0xFF, "Travel", kdLinkExtended, kdLinkNew);
    ASSERT_EQ(conduit->ResolveCategoryChanges(), 0) << Errors();
    EXPECT_FALSE(HasCategory("Work"));
    EXPECT_TRUE(HasCategory("House"));
    ASSERT_TRUE(HasCategory("Travel"));
    EXPECT_EQ(LinkNamed("Travel")->m_nCategoryId, kdFindCategoryNoCaseForTest("Travel")->m_nId);
    EXPECT_EQ(LinkNamed("Travel")->m_nCategoryIndex, kdFindCategoryNoCaseForTest("Travel")->m_nIndex);
}

TEST_F(CategoryChanges, ANewDesktopLinkCannotDuplicateAHandheldCategoryNorMakeASeventeenth) {
    // "work" clashes with "Work" because case is ignored. In the second case 15 categories and
    // Unfiled already make 16, so "Travel" would be the seventeenth.
    struct Case {
        int extra;  // handheld categories besides Unfiled
        const char* linkName;
        const char* error;
    } cases[] = {{2, "work", "Cannot add duplicate handheld category: work"},
                 {15, "Travel", "Too many categories (more than 15)."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TearDown();
        SetUp();
        std::vector<Cat> cats;
        std::vector<std::string> names;
        for (int i = 1; i <= c.extra; ++i) names.push_back(i == 1 ? "Work" : "Cat" + std::to_string(i));
        // The names are all stored before a pointer to one is taken: a growing vector can move its
        // strings, which would leave earlier c_str() pointers dangling.
        for (int i = 1; i <= c.extra; ++i) cats.push_back({i, i, names[i - 1].c_str()});
        Categories(cats, cats);
        AddLink(1, 1, "Work", kdLinkExtended, kdLinkSynchronised);
        AddLink(0xFF, 0xFF, c.linkName, kdLinkExtended, kdLinkNew);
        EXPECT_EQ(conduit->ResolveCategoryChanges(), 0x102C);
        EXPECT_NE(Errors().find(c.error), std::string::npos) << Errors();
        EXPECT_NE(Errors().find("Error resolving change to handheld category: "), std::string::npos);
    }
}

TEST_F(CategoryChanges, TheOverwritesLeaveLinksAndCategoriesAlone) {
    for (DWORD type : {2u, 3u}) {
        conduit->m_syncProps.m_SyncType = type;
        // The category is gone from the handheld, which in the table marks a synchronised link
        // deleted or removes it. With these two sync types the link and the relation have to stay
        // as they are.
        Categories({}, {{5, 3, "Work"}});
        AddLink(5, 3, "Work", kdLinkExtended, kdLinkSynchronised);
        Relate(1, 5);
        EXPECT_EQ(conduit->ResolveCategoryChanges(), 0);
        EXPECT_EQ(LinkNamed("Work")->m_nState, kdLinkSynchronised);
        EXPECT_TRUE(Related(1));
    }
}

TEST_F(CategoryChanges, CategoryIndexLookupsGoThroughTheRelationsLink) {
    AddLink(5, 3, "Work", kdLinkExtended, kdLinkSynchronised);
    Relate(1, 5);
    Relate(2, 7);
    LONG index = -1;
    // The lookup goes from record to relation to category id to link: record 1 gives id 5, whose
    // link has index 3. "ENTRY01" is the entry id Relate makes for record 1, so it leads to the
    // same link.
    EXPECT_EQ(conduit->GetCategoryIndexOfRecord(1, &index), 0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(conduit->GetCategoryIndexOfEntry("ENTRY01", &index), 0);
    EXPECT_EQ(index, 3);
    // Record 2 has a relation, but no link has its category id 7, so the lookup fails and the
    // error names the id.
    EXPECT_EQ(conduit->GetCategoryIndexOfRecord(2, &index), 0x1029);
    EXPECT_NE(Errors().find("No CategoryLink for ID: 7"), std::string::npos) << Errors();
}

}  // namespace
