/*
 * Connects the conduit to a simulated Outlook and checks what that does to the category links, the
 * kind of sync and the collected errors. ConnectOutlook compares the store named by the links with
 * the default store, asks the user when they differ, and works with the folder of the link at
 * index 0, the root link. The links live in the conduit's settings and outlast a call, so the
 * looped tests rebuild them for each case. An answer to a question has to be queued before the
 * call that asks it.
 */
#include "unit/engine/OutlookConduitFixture.h"

namespace {

// Logs on before each test and starts from eSyncFast, so that a test which expects another kind of
// sync can see the change.
struct ConnectOutlook : OutlookConduitTest {
    void SetUp() override {
        OutlookConduitTest::SetUp();
        Logon();
        conduit->m_syncProps.m_SyncType = eSyncFast;
    }
    // Returns the conduit's own links by reference, so what a test sets here is what
    // ConnectOutlook works on.
    CategoryLinks& Links() { return conduit->m_settings.m_categoryLinks; }
    // Lists the names in array order, which lets a test tell a kept link from one that was removed
    // and added again at the end.
    std::vector<std::string> LinkNames() {
        std::vector<std::string> names;
        for (int i = 0; i < Links().m_links.GetSize(); ++i) names.push_back(Links().m_links[i].m_strName.str());
        return names;
    }
};

TEST_F(ConnectOutlook, AFirstRunTakesTheDefaultStoreAndLinksUnfiledToTheContactsFolder) {
    EXPECT_EQ(conduit->ConnectOutlook(), 0u) << conduit->m_errors.GetText(FALSE).str();
    // The links name no store yet, so there is nothing to differ from the default store and no
    // reason to ask.
    EXPECT_TRUE(sim::world().user.shown().empty()) << "no question";
    EXPECT_EQ(Links().m_strStoreID, StoreHex(*store));
    CategoryLink* root = nullptr;
    ASSERT_TRUE(Links().FindByIndex(0, &root));
    EXPECT_EQ(root->m_strName, CString("Unfiled"));
    EXPECT_EQ(root->m_strEntryID, FolderHex(*store, *contacts));
    EXPECT_EQ(root->m_strPath, CString("\\Personal Folders\\Contacts"));
    EXPECT_EQ(conduit->m_pCurrentLink, root);
    EXPECT_EQ(conduit->m_szFolderEntryID, FolderHex(*store, *contacts));
    // Both members hold the same dispatch pointer: after connecting, the current folder is the
    // root folder's own object, not a second one opened for the same folder.
    EXPECT_EQ(conduit->m_olRootFolder.m_lpDispatch, conduit->m_olFolder.m_lpDispatch);
    // The new root link's first synchronisation: "Synchronize" on a new base folder.
    EXPECT_EQ(conduit->m_syncProps.m_SyncType, static_cast<DWORD>(eSyncFast));
    EXPECT_TRUE(conduit->m_bNewBaseFolder);
}

// Answering No ends the connection with 0x1032 and keeps the links as they were. Answering Yes
// drops the links into the old store, takes over the default store's id and makes a new root link.
TEST_F(ConnectOutlook, AChangedDefaultStoreIsAskedAbout) {
    sim::Store& old = o().addStore("Old Folders");
    // The old store stays in the profile, so it still exists and merely is not the default one.
    o().profiles[0].stores.push_back(old.uid);
    struct Case {
        const char* name;
        int answer;
        DWORD result;
    } cases[] = {{"No", IDNO, 0x1032}, {"Yes", IDYES, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before leaves its links behind, so the set is built anew for each answer.
        Links().Reset(TRUE);
        Links().m_strStoreID = StoreHex(old);
        Links().Add(LinkTo(0, "Unfiled", old, *old.defaultFolder(sim::kFolderContacts), kdLinkRoot));
        Links().Add(LinkTo(3, "Business", old, *old.defaultFolder(sim::kFolderContacts)));
        CategoryLink gal = LinkTo(4, "GAL", old, *old.defaultFolder(sim::kFolderContacts));
        // This link carries the GAL flag and names no store of its own. It has to outlive the
        // change of store.
        gal.m_nFlags = kdLinkFlagGal;
        gal.m_strStoreID.Empty();
        Links().Add(gal);
        sim::world().user.clearShown();
        sim::world().user.answerNext(c.answer);
        conduit->m_errors.Clear();
        EXPECT_EQ(conduit->ConnectOutlook(), c.result);
        ASSERT_EQ(sim::world().user.shown().size(), 1u);
        const sim::Prompt asked = sim::world().user.shown()[0].prompt;
        EXPECT_EQ(asked.caption, "Contacts");
        EXPECT_EQ(asked.text.substr(0, 40), "The default Outlook profile has changed.");
        if (c.result) {
            EXPECT_EQ(ErrorCodesAndMessages(),
                      (std::vector<std::string>{"00001032 Wrong Profile or default store changed."}));
            EXPECT_EQ(LinkNames(), (std::vector<std::string>{"Unfiled", "Business", "GAL"}));
            EXPECT_EQ(Links().m_strStoreID, StoreHex(old));
        } else {
            // "GAL" now comes first because it was kept, while "Unfiled" was removed and added
            // again behind it.
            EXPECT_EQ(LinkNames(), (std::vector<std::string>{"GAL", "Unfiled"}));
            EXPECT_EQ(Links().m_strStoreID, StoreHex(*store));
            CategoryLink* root = nullptr;
            // FindByIndex goes by category index and not by array position: the root link is
            // second in the array here and is still found under 0.
            ASSERT_TRUE(Links().FindByIndex(0, &root));
            EXPECT_EQ(root->m_strEntryID, FolderHex(*store, *contacts));
        }
    }
}

// The links' store compared with the default store: a comparison that cannot get its buffer
// fails the connection and leaves the links as they are (no question, no new base folder); a
// store id that is not hex names another store and is asked about.
TEST_F(ConnectOutlook, AStoreComparisonThatFailsLeavesTheLinks) {
    struct Case {
        const char* name;
        bool failAllocation;
        const char* storeId;  // null: the default store's id
        DWORD result;
    } cases[] = {{"allocation fails", true, nullptr, 0x4012}, {"not hex", false, "XYZ1", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Links().Reset(TRUE);
        const CString storeId = c.storeId ? CString(c.storeId) : StoreHex(*store);
        Links().m_strStoreID = storeId;
        CategoryLink root = LinkTo(0, "Unfiled", *store, *contacts, kdLinkRoot);
        // Marked as synchronised so that a root link made anew, or put back to new, would show in
        // the state check below.
        root.m_nState = kdLinkSynchronised;
        Links().Add(root);
        Links().Add(LinkTo(3, "Business", *store, *contacts));
        conduit->m_bNewBaseFolder = FALSE;
        conduit->m_errors.Clear();
        sim::world().user.clearShown();
        sim::world().user.answerNext(IDNO);
        // Counts from the allocations made so far, so that the next one, inside ConnectOutlook, is
        // the one that fails and those made during logon do not matter.
        if (c.failAllocation)
            sim::world().faults.fail("MAPIAllocateBuffer", sim::world().faults.calls("MAPIAllocateBuffer") + 1,
                                     static_cast<int32_t>(MAPI_E_NOT_ENOUGH_MEMORY));
        const DWORD rc = conduit->ConnectOutlook();
        // The fault is lifted before anything is checked, so it cannot reach the next case.
        sim::world().faults.reset();
        if (c.failAllocation) {
            EXPECT_EQ(rc, c.result);
            EXPECT_TRUE(sim::world().user.shown().empty()) << "no question";
            const std::vector<std::string> errors = ErrorCodesAndMessages();
            ASSERT_FALSE(errors.empty());
            // 8007000E is the value of MAPI_E_NOT_ENOUGH_MEMORY: the allocation's own error comes
            // first in the list, while the call returns 0x4012.
            EXPECT_EQ(errors.front().substr(0, 8), "8007000E") << errors.front();
            EXPECT_EQ(LinkNames(), (std::vector<std::string>{"Unfiled", "Business"}));
            EXPECT_EQ(Links().m_strStoreID, storeId);
            CategoryLink* kept = nullptr;
            ASSERT_TRUE(Links().FindByIndex(0, &kept));
            EXPECT_EQ(kept->m_nState, kdLinkSynchronised);
            EXPECT_FALSE(conduit->m_bNewBaseFolder);
        } else {
            // The unreadable id counts as another store, so the question is asked and the queued
            // No gives 0x1032.
            EXPECT_EQ(rc, 0x1032u) << "declined";
            EXPECT_EQ(sim::world().user.shown().size(), 1u) << "asked as a changed profile";
        }
    }
}

// A new or changed root link replaces the kind of sync with the one its first action names, and an
// action that names none leaves it alone. A synchronised root, or a run that is already an
// overwrite, ignores the action. Where a change is expected, syncType starts with another value:
// the first row goes from eSyncSlow to eSyncFast.
TEST_F(ConnectOutlook, TheRootLinksFirstSyncActionSetsTheKindOfSync) {
    struct Case {
        const char* name;
        int kind;
        int state;
        int action;
        DWORD syncType;
        DWORD expected;
        const char* logged;  // the action's name in the log line, or null for none
    } cases[] = {
        {"new root, Synchronize", kdLinkRoot, kdLinkNew, kdActionSynchronize, eSyncSlow, eSyncFast, nullptr},
        {"new root, Handheld overwrites", kdLinkRoot, kdLinkNew, kdActionHandheldOverwrites, eSyncFast,
         eSyncHHOverwritesPC, nullptr},
        {"changed root, Outlook overwrites", kdLinkRoot, kdLinkChanged, kdActionOutlookOverwrites, eSyncFast,
         eSyncPCOverwritesHH, "Outlook overwrites Handheld"},
        {"changed root, other action", kdLinkRoot, kdLinkChanged, kdActionFollowHotSync, eSyncSlow, eSyncSlow,
         "Synchronize"},
        {"new extended root, other action", kdLinkExtended, kdLinkNew, kdActionFollowHotSync, eSyncFast, eSyncFast,
         "Unknown"},
        {"synchronised root", kdLinkRoot, kdLinkSynchronised, kdActionHandheldOverwrites, eSyncFast, eSyncFast,
         nullptr},
        {"overwrite run", kdLinkRoot, kdLinkNew, kdActionHandheldOverwrites, eSyncPCOverwritesHH,
         eSyncPCOverwritesHH, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Links().Reset(TRUE);
        // Naming the default store keeps the question about a changed profile out of these cases.
        Links().m_strStoreID = StoreHex(*store);
        CategoryLink root = LinkTo(0, "Unfiled", *store, *contacts, c.kind);
        root.m_nState = c.state;
        root.m_nFirstSyncAction = c.action;
        Links().Add(root);
        conduit->m_syncProps.m_SyncType = c.syncType;
        conduit->m_bNewBaseFolder = FALSE;
        sim::world().hotsyncLog.clear();
        ASSERT_EQ(conduit->ConnectOutlook(), 0u) << conduit->m_errors.GetText(FALSE).str();
        EXPECT_EQ(conduit->m_syncProps.m_SyncType, c.expected);
        // Only the first row has both a new link and the Synchronize action, so it alone expects
        // TRUE.
        EXPECT_EQ(conduit->m_bNewBaseFolder, c.action == kdActionSynchronize && c.state == kdLinkNew ? TRUE : FALSE);
        // The texts are joined so that the search does not depend on which entry holds the
        // sentence, or on a banner before it.
        std::string log;
        for (const auto& e : sim::world().hotsyncLog.entries()) log += e.text;
        if (c.logged)
            EXPECT_NE(log.find(std::string("\tYou have chosen to synchronize the handheld category, \"Unfiled\" with "
                                           "Outlook folder \"\\Personal Folders\\Contacts\".  The first "
                                           "synchronization is set to \"") +
                               c.logged + "\"."),
                      std::string::npos)
                << log;
        else
            EXPECT_EQ(log.find("You have chosen"), std::string::npos) << log;
    }
}

TEST_F(ConnectOutlook, ARootFolderThatCannotBeOpenedGives3409) {
    Links().m_strStoreID = StoreHex(*store);
    CategoryLink root = LinkTo(0, "Unfiled", *store, *contacts, kdLinkRoot);
    root.m_strPath = "\\Personal Folders\\Nowhere";
    // The folder is made only to get a well-formed entry id and is then deleted. As the path names
    // no existing folder either, neither of the two leads to one.
    sim::Folder& gone = o().addFolder(*store, *contacts, "Gone", std::string("IPF.Contact"));
    root.m_strEntryID = FolderHex(*store, gone);
    o().deleteFolder(*store, gone);
    Links().Add(root);
    EXPECT_EQ(conduit->ConnectOutlook(), 0x1013u);
    // The last entry is the one that sums up the failure; entries from the steps below it may come
    // first.
    EXPECT_EQ(ErrorCodesAndMessages().back(), "00001013 Root folder open failed.");
}

TEST_F(ConnectOutlook, ACategoryWithoutLinkUsesUnfiledOutsideTheSubfolderScheme) {
    ASSERT_EQ(conduit->ConnectOutlook(), 0u);
    CategoryLink* root = nullptr;
    Links().FindByIndex(0, &root);
    CategoryLink* out = nullptr;
    // Category 5 has no link. Scheme 0 falls back to the root link and reports success, while
    // scheme 2 fails with 0x1029 and records the missing id.
    conduit->m_nCategoryScheme = 0;
    EXPECT_EQ(conduit->FindCategoryLink(5, &out), 0u);
    EXPECT_EQ(out, root);
    conduit->m_nCategoryScheme = 2;
    EXPECT_EQ(conduit->FindCategoryLink(5, &out), 0x1029u);
    EXPECT_EQ(ErrorCodesAndMessages(), (std::vector<std::string>{"00001029 No CategoryLink for ID: 5"}));
    conduit->m_errors.Clear();
    // Still under scheme 2, but category 0 has a link of its own, so no fallback is needed and the
    // root link becomes the current one.
    EXPECT_EQ(conduit->OpenCategoryFolder(0), 0);
    EXPECT_EQ(conduit->m_pCurrentLink, root);
}

}  // namespace
