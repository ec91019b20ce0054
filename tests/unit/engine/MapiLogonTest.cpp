/*
 * Checks how the conduit obtains a MAPI session, which errors it leaves when it cannot, and how
 * stores are cached and released afterwards. The logon first tries the session Outlook has open;
 * when that fails it goes through the profiles, listed from the registry or from the profile
 * table, until one has Outlook's default store. The tests steer this by making chosen simulated
 * calls fail and then compare call counts, error lists and live objects. Faults are addressed by
 * call number, so a test that logs on repeatedly has to work out the next number.
 */
#include "outlook/mapi/CMsgStoreCache.h"
#include "unit/engine/OutlookConduitFixture.h"

namespace {

using MapiLogon = OutlookConduitTest;

// Selects where the profiles are listed from when Outlook's session cannot be used: 1 reads the
// registry, 0 the MAPI profile table.
void SetFindProfilesInRegistry(DWORD value) {
    sim::world().registry.setDword(sim::Hive::CurrentUser, "Software\\Tessaly\\Quillon ZR\\PalmPilot\\Outlook",
                                   "FindProfilesInRegistry", value);
}

TEST_F(MapiLogon, OutlooksOwnSessionComesFirst) {
    Logon();
    EXPECT_EQ(sim::world().calls.count("MAPILogonEx"), 1u) << "no profile is enumerated";
    EXPECT_EQ(sim::world().calls.count("MAPIAdminProfiles"), 0u);
    EXPECT_EQ(conduit->m_errors.GetCount(), 0);
    EXPECT_EQ(GetMapiSession(), conduit->m_pSession);
    EXPECT_EQ(conduit->m_strDefaultStoreId, StoreHex(*store));
    EXPECT_EQ(conduit->m_pStore, nullptr) << "the cache keeps the default store";
    EXPECT_EQ(CMsgStoreCache::Instance().GetCount(), 1);
}

TEST_F(MapiLogon, LogoffLeavesNoMapiObjectAlive) {
    // The fixture already holds objects such as the NameSpace, so the checks compare with these
    // starting counts and not with zero.
    const long objects = ComLiveObjectCount();
    const long buffers = MapiLiveBufferCount();
    Logon();
    IUnknown* folder = nullptr;
    ASSERT_EQ(conduit->OpenEntryByHexIds(StoreHex(*store), FolderHex(*store, *contacts), &folder, MAPI_BEST_ACCESS,
                                         &IID_IMAPIFolder),
              S_OK);
    // The conduit takes over the reference that the open returned. There is no Release here, so
    // the logoff has to drop it for the object count to return to its start.
    conduit->m_pFolder = static_cast<IMAPIFolder*>(folder);
    conduit->MapiLogoff();
    EXPECT_EQ(ComLiveObjectCount(), objects);
    EXPECT_EQ(MapiLiveBufferCount(), buffers);
    EXPECT_EQ(GetMapiSession(), nullptr);
    EXPECT_FALSE(MapiIsInitialized());
    EXPECT_EQ(CMsgStoreCache::Instance().GetCount(), 0);
}

// Outlook runs on the second profile; the session it has open cannot be attached to.
struct TwoProfiles : OutlookConduitTest {
    void SetUp() override {
        OutlookConduitTest::SetUp();
        sim::Store& other = o().addStore("Archive");
        // Replaces the single profile of the base fixture. "Old" comes first in the list and holds
        // a different default store, so it is tried and rejected before "Outlook".
        o().profiles.clear();
        o().addProfile("Old", {&other}, &other);
        o().addProfile("Outlook", {store}, store);
        o().currentProfile = "Outlook";
        // The first MAPILogonEx call is the attempt to join Outlook's session; its failure forces
        // the search through the profiles.
        sim::world().faults.fail("MAPILogonEx", 1, static_cast<int32_t>(MAPI_E_LOGON_FAILED));
    }
};

TEST_F(TwoProfiles, TheSecondProfileWinsAndTheFirstSessionIsLoggedOff) {
    for (DWORD registry : {1u, 0u}) {
        SCOPED_TRACE(registry ? "profiles from the registry" : "profiles from the profile table");
        SetFindProfilesInRegistry(registry);
        // Call numbers run on through both passes, so the fault is set for the next call, which is
        // again the attempt to join Outlook's session.
        sim::world().faults.fail("MAPILogonEx", sim::world().faults.calls("MAPILogonEx") + 1,
                                 static_cast<int32_t>(MAPI_E_LOGON_FAILED));
        const size_t logoffs = sim::world().calls.count("IMAPISession::Logoff");
        Logon();
        EXPECT_EQ(conduit->m_errors.GetCount(), 0) << "the first profile's \"Incorrect StoreID\" is dropped";
        // The one logoff belongs to the rejected first profile. The second session stays open
        // until MapiLogoff below, which is why the count is read before that and taken afresh on
        // each pass.
        EXPECT_EQ(sim::world().calls.count("IMAPISession::Logoff"), logoffs + 1);
        conduit->MapiLogoff();
    }
}

TEST_F(TwoProfiles, NoQualifyingProfileKeepsTheRegistryTriesErrorsButNotTheTablesOnes) {
    // The store check of every profile fails: the first one's default store is not Outlook's,
    // the second one's cannot be opened.
    sim::world().faults.failFrom("IMAPISession::OpenMsgStore", 1, static_cast<int32_t>(E_FAIL));
    const std::string noProfile =
        "80004005 Failed to locate correct profile.  Please close Outlook, open Outlook, and synchronize again.";
    struct Case {
        const char* name;
        DWORD registry;
        // The complete list in order. A registry search keeps the error of each rejected profile
        // ahead of the final message, while a table search leaves the final message alone.
        std::vector<std::string> errors;
    } cases[] = {
        {"registry", 1,
         {"80040502 Incorrect StoreID", "80004005 Communication Failure (4011,80004005): IMAPISession::OpenMsgStore "
                                        "failed.", noProfile}},
        {"profile table", 0, {noProfile}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetFindProfilesInRegistry(c.registry);
        sim::world().faults.fail("MAPILogonEx", sim::world().faults.calls("MAPILogonEx") + 1,
                                 static_cast<int32_t>(MAPI_E_LOGON_FAILED));
        // The whole list is compared, so leftovers of the previous case would break it.
        conduit->m_errors.Clear();
        EXPECT_FALSE(conduit->MapiLogon());
        EXPECT_EQ(ErrorCodesAndMessages(), c.errors);
        EXPECT_EQ(conduit->m_pSession, nullptr);
        EXPECT_TRUE(conduit->m_bMapiInitialized) << "the run's logoff uninitialises";
        // Uninitialises MAPI, so that the next case starts from the same state as the first.
        conduit->MapiLogoff();
    }
}

TEST_F(MapiLogon, AFailingProfileAdministrationGives3384And3385) {
    SetFindProfilesInRegistry(0);
    sim::world().faults.fail("MAPILogonEx", 1, static_cast<int32_t>(MAPI_E_LOGON_FAILED));
    // The profile table is reached through this call. Its MAPI_E_VERSION (0x80040110) becomes the
    // code of both messages, the specific one and the general one after it.
    sim::world().faults.fail("MAPIAdminProfiles", 1, static_cast<int32_t>(MAPI_E_VERSION));
    EXPECT_FALSE(conduit->MapiLogon());
    EXPECT_EQ(ErrorCodesAndMessages(),
              (std::vector<std::string>{
                  "80040110 Incorrect version of MAPI32.DLL",
                  "80040110 Failed to locate correct profile.  Please close Outlook, open Outlook, and synchronize "
                  "again."}));
}

TEST_F(MapiLogon, StepFailuresGiveTheirCodesAndMessages) {
    struct Case {
        const char* name;
        const char* op;
        std::string first;
    } cases[] = {
        {"MAPI not initialised", "MAPIInitialize", "0000401B Failed to initialize MAPI. <0x80004005>"},
        {"no Inbox", "NameSpace.GetDefaultFolder", "00001013 Failed to get StoreID."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the fault of the previous case, which would otherwise stop the logon at the
        // earlier step again.
        sim::world().faults.reset();
        sim::world().faults.fail(c.op, 1, static_cast<int32_t>(E_FAIL));
        conduit->m_errors.Clear();
        EXPECT_FALSE(conduit->MapiLogon());
        ASSERT_FALSE(ErrorCodesAndMessages().empty());
        // Just the first message is compared, as it names the step that failed; later entries may
        // follow it.
        EXPECT_EQ(ErrorCodesAndMessages().front(), c.first);
        EXPECT_EQ(conduit->m_pSession, nullptr);
        conduit->MapiLogoff();
    }
}

TEST_F(MapiLogon, ADefaultStoreWithEqualBytesPassesWhenCompareEntryIdsFails) {
    sim::world().faults.failFrom("IMAPISession::CompareEntryIDs", 1, static_cast<int32_t>(E_FAIL));
    // Logon asserts its own success, which is the whole check: with every CompareEntryIDs call
    // failing, the default store can be recognised by its equal id bytes alone.
    Logon();
}

TEST_F(MapiLogon, OpenEntryByHexIdsOpensEachStoreOnce) {
    sim::Store& other = o().addStore("Archive");
    o().profiles[0].stores.push_back(other.uid);
    Logon();
    // Taken after the logon, which has already opened and cached the default store.
    const size_t opens = sim::world().calls.count("IMAPISession::OpenMsgStore");
    for (int i = 0; i < 2; ++i) {
        IUnknown* object = nullptr;
        ASSERT_EQ(conduit->OpenEntryByHexIds(StoreHex(*store), FolderHex(*store, *contacts), &object, MAPI_BEST_ACCESS,
                                             &IID_IMAPIFolder),
                  S_OK);
        // Each successful open hands the caller a reference of its own, which has to be released
        // here.
        object->Release();
        EXPECT_EQ(sim::world().calls.count("IMAPISession::OpenMsgStore"), opens) << "the default store is cached";
    }
    for (int i = 0; i < 2; ++i) {
        IUnknown* object = nullptr;
        sim::Folder* f = other.defaultFolder(sim::kFolderContacts);
        ASSERT_EQ(conduit->OpenEntryByHexIds(StoreHex(other), FolderHex(other, *f), &object, MAPI_BEST_ACCESS,
                                             &IID_IMAPIFolder),
                  S_OK);
        object->Release();
        // The first round opens the Archive store and the second finds it cached, so the expected
        // count is the same in both.
        EXPECT_EQ(sim::world().calls.count("IMAPISession::OpenMsgStore"), opens + 1);
    }
    // Starts as a non-null value, so that the null check afterwards proves that a failed open
    // clears the output pointer.
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(BaseConduit::OpenMessageByHexIds(StoreHex(other), "00", &object, 0), MAPI_E_INVALID_ENTRYID);
    EXPECT_EQ(object, nullptr);
}

}  // namespace
