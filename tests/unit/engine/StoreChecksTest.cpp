/*
 * Exercises two checks on the conduit's stores: whether a folder can be used while its store is
 * offline, and whether the stores named by the category links are still in the profile. The
 * StoreChecks tests hand CheckFolderOffline dispatch drivers for simulated folders, and the
 * conduit keeps the store it judged last in m_pOfflineStore. The LinkStores tests fill the
 * settings with links and call CheckLinkStores, which may ask the user before it drops any.
 * Results are read from return codes, the error list, the prompts shown and the simulated world's
 * call counts.
 */
#include "unit/engine/OutlookConduitFixture.h"

namespace {

using StoreChecks = OutlookConduitTest;

TEST_F(StoreChecks, OneStoreIsEvaluatedOnceAndAnotherSwitchesTheOfflineStore) {
    sim::Store& other = o().addStore("Archive");
    // addStore alone does not put a store in the profile; its uid has to be listed here before
    // Logon.
    o().profiles[0].stores.push_back(other.uid);
    Logon();
    sim::Folder& business = o().addFolder(*store, *contacts, "Business", std::string("IPF.Contact"));
    // The baseline is taken after Logon, so reads made while logging on do not count.
    const size_t reads = sim::world().calls.count("IMsgStore::GetProps");
    COleDispatchDriver a = FolderDriver(*store, *contacts);
    COleDispatchDriver b = FolderDriver(*store, business);
    EXPECT_EQ(conduit->CheckFolderOffline(a), 0u);
    IMsgStore* first = conduit->m_pOfflineStore;
    EXPECT_EQ(conduit->CheckFolderOffline(b), 0u);
    EXPECT_EQ(sim::world().calls.count("IMsgStore::GetProps"), reads + 1) << "PR_STORE_OFFLINE read once";
    EXPECT_EQ(conduit->m_pOfflineStore, first);
    // A folder of another store replaces the remembered one, which costs two more reads: 1 for the
    // first store plus 2 here gives reads + 3.
    COleDispatchDriver c = FolderDriver(other, *other.defaultFolder(sim::kFolderContacts));
    EXPECT_EQ(conduit->CheckFolderOffline(c), 0u);
    EXPECT_NE(conduit->m_pOfflineStore, first);
    EXPECT_EQ(sim::world().calls.count("IMsgStore::GetProps"), reads + 3) << "its PR_STORE_ENTRYID and its state";
    EXPECT_EQ(sim::world().calls.count("IMAPIFolder::GetProps"), 0u) << "online: no folder is opened";
}

TEST_F(StoreChecks, InOfflineModeOnlyFoldersAvailableOfflinePass) {
    store->offline = true;
    Logon();
    sim::Folder& cached = o().addFolder(*store, *contacts, "Cached", std::string("IPF.Contact"));
    sim::Folder& uncached = o().addFolder(*store, *contacts, "Uncached", std::string("IPF.Contact"));
    cached.offlineFlags = 1;
    uncached.offlineFlags = 0;
    struct Case {
        const char* name;
        // With the store offline, a flag value of 0 is refused with 0x1038, while a folder whose
        // flags this test leaves unset passes.
        sim::Folder* folder;
        DWORD result;
    } cases[] = {{"available offline", &cached, 0}, {"no offline flags", contacts, 0}, {"not available", &uncached, 0x1038}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing at the start of a case, not at its end, leaves the errors of the last case,
        // "Uncached", for the comparison after the loop.
        conduit->m_errors.Clear();
        COleDispatchDriver d = FolderDriver(*store, *c.folder);
        EXPECT_EQ(conduit->CheckFolderOffline(d), c.result);
    }
    EXPECT_EQ(ErrorCodesAndMessages(),
              (std::vector<std::string>{
                  "00001038 The folder \"Uncached\" is not configured for offline use and you are currently in "
                  "offline mode.  The synchronization cannot continue until all folders necessary are enabled for "
                  "offline use.  View the \"Offline Use\" Help topic for information on how to enable folders for "
                  "offline use."}));
}

TEST_F(StoreChecks, AStoreRefusingItsOfflineStateIsOnline) {
    store->offline = true;
    store->offlineDenied = true;
    Logon();
    // Flags of 0 would give 0x1038 if the store counted as offline, so a result of 0 shows that
    // the refused read is taken as online.
    contacts->offlineFlags = 0;
    COleDispatchDriver d = FolderDriver(*store, *contacts);
    EXPECT_EQ(conduit->CheckFolderOffline(d), 0u);
    EXPECT_EQ(conduit->m_errors.GetCount(), 0);
}

TEST_F(StoreChecks, TheOfflineStateIsReadAgainInTheNextRun) {
    contacts->offlineFlags = 0;
    Logon();
    {
        // The inner block releases the driver before MapiLogoff ends the session it belongs to.
        COleDispatchDriver d = FolderDriver(*store, *contacts);
        EXPECT_EQ(conduit->CheckFolderOffline(d), 0u);
    }
    conduit->MapiLogoff();
    store->offline = true;  // the store went offline between two HotSyncs
    // A new conduit stands for the next run and needs its name space attached before Logon. An
    // offline state carried over from the first run would let the folder pass, as its flags were 0
    // all along.
    conduit = std::make_unique<AbConduit>(&Progress, &props, kdResourceModule());
    AttachNameSpace();
    Logon();
    COleDispatchDriver d = FolderDriver(*store, *contacts);
    EXPECT_EQ(conduit->CheckFolderOffline(d), 0x1038u) << "its folder is not read as an empty one";
}

// Sets up three links in list order: the root link (id 0) and Family (id 4) in the profile's
// store, and Business (id 3) in a store that is missing from it. Tests then move store ids about
// to choose which links are lost.
struct LinkStores : OutlookConduitTest {
    sim::Store* lost = nullptr;
    void SetUp() override {
        OutlookConduitTest::SetUp();
        lost = &o().addStore("Gone");  // a store that left the profile
        CategoryLinks& links = conduit->m_settings.m_categoryLinks;
        CategoryLink root = LinkTo(0, "Unfiled", *store, *contacts, kdLinkRoot);
        links.Add(root);
        // The lost store still has a contacts folder, so the link carries complete ids and a path;
        // just the store's absence from the profile makes it lost.
        links.Add(LinkTo(3, "Business", *lost, *lost->defaultFolder(sim::kFolderContacts)));
        sim::Folder& family = o().addFolder(*store, *contacts, "Family", std::string("IPF.Contact"));
        links.Add(LinkTo(4, "Family", *store, family));
        Logon();
    }
    std::vector<std::string> LinkNames() {
        std::vector<std::string> names;
        CategoryLinks& links = conduit->m_settings.m_categoryLinks;
        for (int i = 0; i < links.m_links.GetSize(); ++i) names.push_back(links.m_links[i].m_strName.str());
        return names;
    }
};

TEST_F(LinkStores, AStoreNamedByAnotherIdTextIsInTheProfile) {
    // The tail bytes 01 02 are the "0102" appended to Family's store id below, while the root link
    // keeps the id text without a tail. Both forms have to match the same store.
    store->objectModelIdTail = {0x01, 0x02};
    CategoryLinks& links = conduit->m_settings.m_categoryLinks;
    CategoryLink* family = nullptr;
    ASSERT_TRUE(links.FindById(4, &family));
    family->m_strStoreID += "0102";
    CategoryLink* business = nullptr;
    ASSERT_TRUE(links.FindById(3, &business));
    // Business would be reported as lost, so it goes first and leaves Family's longer id as the
    // one thing under test.
    links.Delete(business);
    links.RemoveDeletedLinks();
    EXPECT_EQ(conduit->CheckLinkStores(&links), 0u);
    EXPECT_TRUE(sim::world().user.shown().empty());
}

TEST_F(LinkStores, YesDeletesTheLostLinksAndNoCancels) {
    CategoryLinks& links = conduit->m_settings.m_categoryLinks;
    sim::world().user.answerNext(IDNO);
    EXPECT_EQ(conduit->CheckLinkStores(&links), 0x1024u);
    EXPECT_EQ(LinkNames(), (std::vector<std::string>{"Unfiled", "Business", "Family"}));
    ASSERT_EQ(sim::world().user.shown().size(), 1u);
    const sim::Prompt asked = sim::world().user.shown()[0].prompt;
    EXPECT_EQ(asked.caption, "Store Not Found");
    // The first row under the heading is the lost link. Heading and category name are both padded
    // on the left to 25 characters.
    EXPECT_NE(asked.text.find("\n        HANDHELD CATEGORY\tOUTLOOK FOLDER\n                 Business\t\\Gone\\Contacts"),
              std::string::npos)
        << asked.text;
    ASSERT_EQ(conduit->m_errors.GetCount(), 1);
    EXPECT_EQ(std::string(conduit->m_errors.GetData()->GetEntry(0)->m_strMessage).substr(0, 38),
              "The synchronization has been cancelled");

    // Answering No changed no link, so the same question comes up again and this time gets Yes.
    conduit->m_errors.Clear();
    sim::world().user.answerNext(IDYES);
    EXPECT_EQ(conduit->CheckLinkStores(&links), 0u);
    links.RemoveDeletedLinks();
    EXPECT_EQ(LinkNames(), (std::vector<std::string>{"Unfiled", "Family"}));
    bool logged = false;
    for (const auto& e : sim::world().hotsyncLog.entries())
        logged |= e.text.find("The following category links have been deleted.") != std::string::npos;
    EXPECT_TRUE(logged);
}

// A row of the stores table whose entry id could not be given (no memory for it) may be the
// store of any link: no link is taken for lost, nothing is asked.
TEST_F(LinkStores, AStoreRowWithoutItsEntryIdLosesNoLink) {
    CategoryLinks& links = conduit->m_settings.m_categoryLinks;
    // Adding 1 to the calls made so far starts the failures at the next allocation, inside
    // CheckLinkStores and not in the set-up.
    sim::world().faults.failFrom("MAPIAllocateMore", sim::world().faults.calls("MAPIAllocateMore") + 1,
                                 MAPI_E_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(conduit->CheckLinkStores(&links), 0u);
    sim::world().faults.reset();
    EXPECT_TRUE(sim::world().user.shown().empty());
    EXPECT_EQ(LinkNames(), (std::vector<std::string>{"Unfiled", "Business", "Family"}));
}

TEST_F(LinkStores, ALostRootLinkDeletesEveryLink) {
    CategoryLinks& links = conduit->m_settings.m_categoryLinks;
    CategoryLink* root = nullptr;
    ASSERT_TRUE(links.FindById(0, &root));
    // The store ids are swapped so that the root link is the only lost one. Business and Family
    // now name a store that is in the profile, yet they are removed along with the root.
    root->m_strStoreID = StoreHex(*lost);
    CategoryLink* business = nullptr;
    ASSERT_TRUE(links.FindById(3, &business));
    business->m_strStoreID = StoreHex(*store);
    sim::world().user.answerNext(IDYES);
    EXPECT_EQ(conduit->CheckLinkStores(&links), 0u);
    links.RemoveDeletedLinks();
    EXPECT_EQ(LinkNames(), std::vector<std::string>{}) << "the links of the Outlook store went too";
}

TEST_F(StoreChecks, TheContainerClassOfAFolderIsRemoved) {
    Logon();
    sim::Folder& conflicts = o().addFolder(*store, *store->root, "Conflicts", std::string("IPF.Contact"));
    EXPECT_EQ(conduit->ClearFolderContainerClass(StoreHex(*store), FolderHex(*store, conflicts)), S_OK);
    // has_value tells a removed property from one that is merely set to an empty text.
    EXPECT_FALSE(conflicts.containerClass.has_value());
}

}  // namespace
