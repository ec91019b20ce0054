// The switch between the single-folder scheme and the subfolder scheme on a root folder
// with contacts in several categories, a switch stopped halfway by a failed move and the
// switch run again; and the scheme choice from the root folder's Outlook categories.
#include <map>

#include "unit/engine/CategoryFixture.h"

namespace {

// Adds a snapshot of where each contact keeps its category, so that the state before, between and
// after the switches can be compared as plain maps.
class FolderMode : public CategoryTest {
protected:
    // Where each contact (by last name) keeps its category: "folder:X", "property:X" or "".
    std::map<std::string, std::string> WhereCategories() {
        std::map<std::string, std::string> out;
        // A folder name takes precedence over the property, so a contact in a subfolder reports
        // the folder even if its property is still set. In the root folder a missing or empty
        // property gives an empty string.
        auto walk = [&](sim::Folder& folder, const std::string& where) {
            for (auto& item : folder.items) {
                const sim::Value* last = item->get(sim::PropKey::Tag(0x3A11));
                const sim::Value* cat = item->get(sim::PropKey::Named(sim::kPsPublicStrings, "PalmPilot Category"));
                std::string text = where;
                if (text.empty() && cat && !cat->s.empty()) text = "property:" + cat->s;
                // The last name is the key, so contacts in a test need different last names: a
                // second one with the same name would replace the first.
                out[last ? last->s : "?"] = text;
            }
        };
        walk(*contacts, "");
        // Goes one level down; contacts in deeper folders are not listed.
        for (auto& sub : contacts->folders) walk(*sub, "folder:" + sub->name);
        return out;
    }
    void Contact(const char* last, const char* category) {
        std::map<std::string, std::string> user;
        // A null category leaves the property out altogether, which is not the same as storing an
        // empty one.
        if (category) user["PalmPilot Category"] = category;
        o().addContact(*store, *contacts, {{"LastName", last}}, user);
    }
};

// Three of the four contacts have a category and must move. The first run fails at its second
// move, and the second run has to finish from that mixed state.
TEST_F(FolderMode, ASwitchToSubfoldersStoppedHalfwayLeavesEveryContactItsCategoryAndFinishesWhenRunAgain) {
    conduit->m_nCategoryScheme = 0;
    Categories({{5, 3, "Work"}, {6, 4, "Home"}}, {{5, 3, "Work"}, {6, 4, "Home"}});
    Contact("Ames", "Work");
    Contact("Bell", "Home");
    Contact("Cole", nullptr);
    Contact("Dunn", "Work");
    const std::map<std::string, std::string> before = WhereCategories();
    // The call number is counted from the start of the world, hence the offset from the calls made
    // so far: with none yet, call 2 fails, so one contact has moved and the others have not.
    sim::world().faults.fail("ContactItem.Move", sim::world().faults.calls("ContactItem.Move") + 2, E_FAIL);
    EXPECT_NE(conduit->SwitchToSubfolders(), 0);
    EXPECT_EQ(conduit->m_nCategoryScheme, 0) << "nothing is committed";
    for (const auto& [name, where] : WhereCategories()) {
        SCOPED_TRACE(name);
        const std::string want = before.at(name);
        // Each contact is either untouched or in the folder of its old category. From
        // "property:Work" the colon is at 8 and substr(9) gives "Work", so "folder:Work" is
        // accepted. Cole's text is empty: find gives npos, adding 1 wraps to 0, and the second
        // form becomes a bare "folder:", which no named folder produces.
        EXPECT_TRUE(where == want || where == "folder:" + want.substr(want.find(':') + 1)) << where;
    }

    // Without this the messages of the failed run would still show up in the second run's output.
    conduit->m_errors.Clear();
    ASSERT_EQ(conduit->SwitchToSubfolders(), 0) << Errors();
    EXPECT_EQ(conduit->m_nCategoryScheme, 2);
    const std::map<std::string, std::string> after = WhereCategories();
    EXPECT_EQ(after.at("Ames"), "folder:Work");
    EXPECT_EQ(after.at("Dunn"), "folder:Work");
    EXPECT_EQ(after.at("Bell"), "folder:Home");
    EXPECT_EQ(after.at("Cole"), "");
    ASSERT_NE(LinkNamed("Work"), nullptr);
    // The new folder's link takes over category id 5, so the handheld category and the folder stay
    // paired.
    EXPECT_EQ(LinkNamed("Work")->m_nCategoryId, 5);
    EXPECT_EQ(LinkNamed("Work")->m_nState, kdLinkSynchronised);
}

// Ames has a valid category and is added first. A switch that checked each contact just before
// moving it would already have made the Work folder by the time it met Bell's backslash.
TEST_F(FolderMode, ASwitchToSubfoldersChecksTheCategoriesBeforeChangingAnything) {
    conduit->m_nCategoryScheme = 0;
    Contact("Ames", "Work");
    Contact("Bell", "A\\B");
    EXPECT_EQ(conduit->SwitchToSubfolders(), 0x102A);
    EXPECT_NE(Errors().find("contains a backslash"), std::string::npos) << Errors();
    EXPECT_TRUE(contacts->folders.empty());
    EXPECT_EQ(WhereCategories().at("Ames"), "property:Work");
}

// Each case puts one unsuitable subfolder under the root: a name that is taken, a name of 18
// characters where 15 are allowed, and a folder that cannot be used offline.
TEST_F(FolderMode, ASwitchToSubfoldersRefusesASubfolderThatCannotBecomeALinkBeforeChangingAnything) {
    struct Case {
        const char* folder;
        bool offline;  // the store is offline and the folder not available offline
        const char* message;
    } cases[] = {
        {"Unfiled", false, "has the same name as the category name"},
        {"A much longer name", false, "Folder name too long (more than 15 characters): A much longer name"},
        {"Trips", true, "is not configured for offline use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // Each case gets a new world; otherwise the folder of the case before would still be there
        // and the folder count below would be wrong.
        TearDown();
        SetUp();
        conduit->m_nCategoryScheme = 0;
        Contact("Ames", "Work");
        sim::Folder& sub = o().addFolder(*store, *contacts, c.folder, std::string("IPF.Contact"));
        if (c.offline) {
            store->offline = true;
            sub.offlineFlags = 0;
            conduit->ForgetOfflineState();  // as at the run's logon
        }
        EXPECT_NE(conduit->SwitchToSubfolders(), 0);
        EXPECT_NE(Errors().find(c.message), std::string::npos) << Errors();
        EXPECT_EQ(conduit->m_nCategoryScheme, 0);
        // The one folder is the case's own. A second would be the Work folder, made although the
        // switch was refused.
        EXPECT_EQ(contacts->folders.size(), 1u) << "no folder is made";
        EXPECT_EQ(WhereCategories().at("Ames"), "property:Work");
    }
}

// The way back: a contact's category has to go from its folder's name into its property. After the
// failed run only the scheme is checked; that the contact already moved kept its category shows in
// the result of the second run.
TEST_F(FolderMode, ASwitchToASingleFolderStoppedHalfwayKeepsTheCategoriesAndFinishesWhenRunAgain) {
    conduit->m_nCategoryScheme = 2;
    sim::Folder& work = AddSubfolder(5, 3, "Work");
    sim::Folder& home = AddSubfolder(6, 4, "Home");
    o().addContact(*store, work, {{"LastName", "Ames"}});
    o().addContact(*store, work, {{"LastName", "Dunn"}});
    o().addContact(*store, home, {{"LastName", "Bell"}});
    Contact("Cole", nullptr);
    // Three contacts have to leave their subfolders, and the second move fails, so one is already
    // in the root folder when the switch is run again.
    sim::world().faults.fail("ContactItem.Move", sim::world().faults.calls("ContactItem.Move") + 2, E_FAIL);
    EXPECT_NE(conduit->SwitchToSingleFolder(), 0);
    EXPECT_EQ(conduit->m_nCategoryScheme, 2);

    conduit->m_errors.Clear();
    ASSERT_EQ(conduit->SwitchToSingleFolder(), 0) << Errors();
    EXPECT_EQ(conduit->m_nCategoryScheme, 0);
    const std::map<std::string, std::string> after = WhereCategories();
    EXPECT_EQ(after.at("Ames"), "property:Work");
    EXPECT_EQ(after.at("Dunn"), "property:Work");
    EXPECT_EQ(after.at("Bell"), "property:Home");
    EXPECT_EQ(after.at("Cole"), "");
    // The emptied subfolders are removed, and the link to Work goes with them.
    EXPECT_TRUE(contacts->folders.empty());
    EXPECT_EQ(LinkNamed("Work"), nullptr);
}

// Scheme 1 needs one category at most on each contact, names short enough, and room for all. With
// Unfiled, 14 handheld categories make 15; Cat1 is among them and Golf makes 16, which fits. In
// the last case 11 and Unfiled make 12, and five new ones give 17, which does not.
TEST_F(FolderMode, TheSchemeFollowsTheRootFoldersOutlookCategories) {
    struct Case {
        const char* name;
        int handheld;  // categories besides Unfiled
        std::vector<const char*> outlook;
        int scheme;
    } cases[] = {
        {"one new category each", 5, {"Golf", "Chess", "Golf"}, 1},
        {"two categories on one contact", 1, {"Golf, Chess"}, 0},
        {"a 16-character category", 1, {"Sixteen chars xx"}, 0},
        {"a handheld category is not counted", 14, {"Cat1", "Golf"}, 1},
        {"seventeen in all", 11, {"A", "B", "C", "D", "E"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::vector<Cat> cats;
        std::vector<std::string> names;
        for (int i = 1; i <= c.handheld; ++i) names.push_back("Cat" + std::to_string(i));
        // A loop of its own, because cats keeps pointers into the strings: growing names in the
        // same loop could move the strings and leave the earlier pointers dangling.
        for (int i = 1; i <= c.handheld; ++i) cats.push_back({i, i, names[i - 1].c_str()});
        Categories(cats, cats);
        int n = 0;
        for (const char* category : c.outlook)
            o().addContact(*store, *contacts, {{"LastName", "P" + std::to_string(n++)}, {"Categories", category}});
        ASSERT_EQ(conduit->ChooseCategoryScheme(), 0) << Errors();
        EXPECT_EQ(conduit->m_nCategoryScheme, c.scheme);
        bool logged = false;
        for (const std::string& line : HotSyncLines())
            if (line.find("configured category support") != std::string::npos) logged = true;
        // The log line belongs to scheme 1 alone; falling back to scheme 0 must not announce it.
        EXPECT_EQ(logged, c.scheme == 1);
    }
}

}  // namespace
