/*
 * Runs the conduit's OpenLinkFolder against a simulated Outlook and checks which folder becomes
 * current, what is fetched again and what is written back to the link. Tests build a link to a
 * simulated folder, spoil its id, path or state where needed, and pass it through Open. Open makes
 * the fixture's own copy the current link, so a repaired entry id shows up in that copy and not in
 * the argument. SetUp logs on first, so a MAPI session exists before a link is opened.
 */
#include "unit/engine/OutlookConduitFixture.h"

namespace {

struct LinkFolder : OutlookConduitTest {
    CategoryLink link;
    void SetUp() override {
        OutlookConduitTest::SetUp();
        Logon();
    }
    // The conduit keeps a raw pointer to the current link, so the argument, often a temporary, is
    // copied into the fixture, where it outlives the call. The result is 0 on success, or a code
    // such as 0x1013.
    int Open(const CategoryLink& l) {
        link = l;
        conduit->m_pCurrentLink = &link;
        return conduit->OpenLinkFolder();
    }
    // An entry id that no longer resolves: the folder was deleted (or moved and restored).
    CString StaleFolderId() {
        sim::Folder& gone = o().addFolder(*store, *contacts, "Gone", std::string("IPF.Contact"));
        // The id has to be taken before the deletion, while the reference still names a folder. It
        // is therefore well formed but resolves to nothing.
        CString id = FolderHex(*store, gone);
        o().deleteFolder(*store, gone);
        return id;
    }
    std::string DebugLog() const { return FileText("ZuruVed.txt"); }
};

TEST_F(LinkFolder, OpensByIdsAndReusesTheOpenFolder) {
    // This one contact makes the Items count of 1 below show that the Items belong to this folder.
    Contact(*contacts, "Lee");
    ASSERT_EQ(Open(LinkTo(0, "Unfiled", *store, *contacts, kdLinkRoot)), 0) << conduit->m_errors.GetText(FALSE).str();
    EXPECT_EQ(conduit->m_szFolderEntryID, FolderHex(*store, *contacts));
    EXPECT_EQ(conduit->m_szStoreID, StoreHex(*store));
    EXPECT_EQ(conduit->m_szFolderName, CString("Contacts"));
    EXPECT_NE(conduit->m_pFolder, nullptr);
    // FALSE lets the wrapper borrow the dispatch, so the conduit's own reference is not released
    // when the temporary goes.
    EXPECT_EQ(_Items(conduit->m_olItems.m_lpDispatch, FALSE).GetCount(), 1);
    // Taken after the first open, so that the second one has to leave both this count and the
    // folder pointer unchanged.
    const size_t byId = sim::world().calls.count("NameSpace.GetFolderFromID");
    IMAPIFolder* folder = conduit->m_pFolder;
    EXPECT_EQ(Open(link), 0);
    EXPECT_EQ(sim::world().calls.count("NameSpace.GetFolderFromID"), byId) << "only the Items are fetched again";
    EXPECT_EQ(conduit->m_pFolder, folder);
}

TEST_F(LinkFolder, ALinkWithoutFolderReleasesTheCurrentOne) {
    ASSERT_EQ(Open(LinkTo(0, "Unfiled", *store, *contacts, kdLinkRoot)), 0);
    struct Case {
        const char* name;
        int action;
        int state;
    } cases[] = {{"no folder", kdActionNoFolder, kdLinkMade}, {"deleted", kdActionFollowHotSync, kdLinkDeleted}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an open folder again. Without this the second case would find the
        // pointers already null from the first, and its checks would prove nothing.
        ASSERT_EQ(Open(LinkTo(0, "Unfiled", *store, *contacts, kdLinkRoot)), 0);
        CategoryLink none = LinkTo(5, "Travel", *store, *contacts);
        // The path and store id stay filled in. The open still returns 0 with no folder, so
        // neither case falls back to looking up the path.
        none.m_strEntryID.Empty();
        none.m_nAction = c.action;
        none.m_nState = c.state;
        EXPECT_EQ(Open(none), 0);
        EXPECT_EQ(conduit->m_pFolder, nullptr);
        EXPECT_EQ(conduit->m_olFolder.m_lpDispatch, nullptr);
        EXPECT_TRUE(conduit->m_szFolderEntryID.IsEmpty());
    }
}

TEST_F(LinkFolder, AFolderWhoseIdNoLongerResolvesIsFoundByItsPathAndTheLinkRepaired) {
    sim::Folder& business = o().addFolder(*store, *contacts, "Business", std::string("IPF.Contact"));
    CategoryLink l = LinkTo(3, "Business", *store, business);
    // LinkTo has already stored the path of Business, so with the id stale the path is what still
    // leads to the folder.
    l.m_strEntryID = StaleFolderId();
    ASSERT_EQ(Open(l), 0) << conduit->m_errors.GetText(FALSE).str();
    // The repair lands in the current link, which is the fixture's copy; l keeps the stale id.
    EXPECT_EQ(link.m_strEntryID, FolderHex(*store, business));
    EXPECT_EQ(conduit->m_szFolderEntryID, FolderHex(*store, business));
    EXPECT_EQ(conduit->m_errors.GetCount(), 0);
    EXPECT_NE(DebugLog().find("WARNING: Had to connect to folder \"\\Personal Folders\\Contacts\\Business\" by name."),
              std::string::npos);
    // The fallback is noted in the debug log alone: the user's HotSync log gets no warning and the
    // error list stays empty.
    for (const auto& e : sim::world().hotsyncLog.entries()) EXPECT_EQ(e.text.find("WARNING"), std::string::npos);
}

TEST_F(LinkFolder, AFolderGoneByIdAndByPathGives0x1013Naming3410) {
    sim::Folder& family = o().addFolder(*store, *contacts, "Family", std::string("IPF.Contact"));
    o().addFolder(*store, family, "Kids", std::string("IPF.Contact"));
    // The tree really holds Family\Kids, so the second path has a correct last name under a wrong
    // parent, which must not match. With the empty path the message ends right after "folder: ".
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {
        {"deleted folder", "\\Personal Folders\\Contacts\\Gone"},
        {"middle folder renamed", "\\Personal Folders\\Contacts\\Relatives\\Kids"},
        {"no path", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The check below looks at the first entry of the list, so errors of the previous case
        // have to go.
        conduit->m_errors.Clear();
        CategoryLink l = LinkTo(3, "Kids", *store, family);
        l.m_strEntryID = StaleFolderId();
        l.m_strPath = c.path;
        EXPECT_EQ(Open(l), 0x1013);
        ASSERT_GE(conduit->m_errors.GetCount(), 1);
        EXPECT_EQ(ErrorCodesAndMessages().front(), std::string("00001013 Open failed on folder: ") + c.path);
        EXPECT_EQ(conduit->m_pFolder, nullptr);
    }
}

TEST_F(LinkFolder, ThePathBindsOnlyTheOneFolderOfTheLinksStoreItNames) {
    // Paths are joined with backslashes and no escaping, so this folder's path ends in
    // "Contacts\A\B", the same text as a folder B inside a folder A.
    sim::Folder& slashed = o().addFolder(*store, *contacts, "A\\B", std::string("IPF.Contact"));
    // Another store with a folder of the same path: never bound.
    sim::Store& other = o().addStore("Personal Folders");
    // The second store has to belong to the profile, or its folder of the same path would put
    // nothing to the test.
    o().profiles[0].stores.push_back(other.uid);
    sim::Folder& otherSlashed = o().addFolder(other, *other.defaultFolder(sim::kFolderContacts), "A\\B",
                                              std::string("IPF.Contact"));
    (void)otherSlashed;
    CategoryLink l = LinkTo(3, "AB", *store, slashed);
    l.m_strEntryID = StaleFolderId();
    ASSERT_EQ(Open(l), 0) << "a name holding a backslash is matched whole";
    EXPECT_EQ(link.m_strEntryID, FolderHex(*store, slashed));

    // With A and its B beside "A\B", the path names two folders: neither is bound.
    sim::Folder& a = o().addFolder(*store, *contacts, "A", std::string("IPF.Contact"));
    sim::Folder& b = o().addFolder(*store, a, "B", std::string("IPF.Contact"));
    // Both targets give the same path text, so each link is ambiguous whichever folder it was made
    // from. The open fails with 0x1013 and the link takes the id of neither.
    for (sim::Folder* target : {&slashed, &b}) {
        SCOPED_TRACE(target->name);
        CategoryLink stale = LinkTo(3, "AB", *store, *target);
        stale.m_strEntryID = StaleFolderId();
        EXPECT_EQ(Open(stale), 0x1013);
        EXPECT_NE(link.m_strEntryID, FolderHex(*store, slashed));
        EXPECT_NE(link.m_strEntryID, FolderHex(*store, b));
    }
}

TEST_F(LinkFolder, ALinkOfAnotherStoreSwitchesTheCurrentStoreOnce) {
    sim::Store& other = o().addStore("Archive");
    o().profiles[0].stores.push_back(other.uid);
    sim::Folder* archived = other.defaultFolder(sim::kFolderContacts);
    sim::Folder& older = o().addFolder(other, *archived, "Older", std::string("IPF.Contact"));
    ASSERT_EQ(Open(LinkTo(0, "Unfiled", *store, *contacts, kdLinkRoot)), 0);
    // The default store is already in use here, so the count rises by one for the Archive store
    // and then stays, even after going back to the default store and on to a different Archive
    // folder.
    const size_t opens = sim::world().calls.count("IMAPISession::OpenMsgStore");
    ASSERT_EQ(Open(LinkTo(3, "Archive", other, *archived)), 0) << conduit->m_errors.GetText(FALSE).str();
    EXPECT_EQ(conduit->m_szStoreID, StoreHex(other));
    EXPECT_NE(conduit->m_pStore, nullptr);
    EXPECT_EQ(sim::world().calls.count("IMAPISession::OpenMsgStore"), opens + 1);
    ASSERT_EQ(Open(LinkTo(0, "Unfiled", *store, *contacts, kdLinkRoot)), 0);
    ASSERT_EQ(Open(LinkTo(4, "Older", other, older)), 0);
    EXPECT_EQ(sim::world().calls.count("IMAPISession::OpenMsgStore"), opens + 1) << "the store stays cached";
    EXPECT_EQ(conduit->m_szFolderName, CString("Older"));
}

TEST_F(LinkFolder, AFolderNotAvailableOfflineIsRefusedAndTheStateIsReadEachRun) {
    sim::Folder& business = o().addFolder(*store, *contacts, "Business", std::string("IPF.Contact"));
    // While the store is online the cleared flags do not matter, and the first open succeeds.
    business.offlineFlags = 0;
    ASSERT_EQ(Open(LinkTo(3, "Business", *store, business)), 0) << "online";
    conduit->MapiLogoff();

    store->offline = true;
    // A new conduit plays the next run. It starts without a NameSpace, so one is attached before
    // the logon. Had the online state of the first run been kept, the folder would open here
    // instead of giving 0x1038.
    conduit = std::make_unique<AbConduit>(&Progress, &props, kdResourceModule());
    AttachNameSpace();
    Logon();
    EXPECT_EQ(Open(LinkTo(3, "Business", *store, business)), 0x1038);
    EXPECT_EQ(conduit->m_pFolder, nullptr);
    ASSERT_FALSE(ErrorCodesAndMessages().empty());
    // The 32 characters are the eight-digit code, a space and the message up to the first letter
    // after the folder's name.
    EXPECT_EQ(ErrorCodesAndMessages().front().substr(0, 32), "00001038 The folder \"Business\" i");
}

}  // namespace
