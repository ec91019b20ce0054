// Whole HotSyncs through the loaded conduit on one simulated world: a new user's first run,
// fast and slow syncs with changes on either side and on both, deletes, archives, the two
// overwrites, and, after each scenario, a further sync that changes nothing.
#include <algorithm>

#include "scenarios/SyncWorld.h"

namespace {

class TwoWaySync : public SyncWorld {};

TEST_F(TwoWaySync, ANewUsersFirstRunPairsEqualContactsAndCopiesTheOthers) {
    AddHandheld("Lovelace", "Ada", "111");
    AddHandheld("Turing", "Alan", "222");
    AddOutlook("Lovelace", "Ada", "111");
    AddOutlook("Hopper", "Grace", "333");
    Sync(eSyncFast);
    EXPECT_NE(Dump().find("Recovery"), std::string::npos) << Dump();
    const std::multiset<std::string> all{"Hopper, Grace", "Lovelace, Ada", "Turing, Alan"};
    EXPECT_EQ(HandheldNames(), all);
    EXPECT_EQ(OutlookNames(), all) << "equal contacts are paired, not doubled";
    EXPECT_TRUE(FileExists("QLRels.dat"));
    ExpectSettled();
}

TEST_F(TwoWaySync, ChangesAndDeletesOnEitherSideReachTheOther) {
    const DWORD ada = AddHandheld("Lovelace", "Ada", "111");
    const DWORD alan = AddHandheld("Turing", "Alan", "222");
    AddHandheld("Noether", "Emmy", "444");
    Sync(eSyncFast);
    ASSERT_EQ(OutlookNames().size(), 3u);

    // The handheld changes one and deletes one; Outlook changes the third and adds one.
    pim::ContactData changed;
    changed.lastName = "Lovelace";
    changed.firstName = "Augusta Ada";
    sim::world().handheld.editContact(Db(), ada, changed);
    sim::world().handheld.remove(Db(), alan);
    EditOutlook(*FindOutlook("Noether"), "FirstName", "Amalie Emmy");
    AddOutlook("Hopper", "Grace");
    Sync(eSyncFast);
    const std::multiset<std::string> expected{"Hopper, Grace", "Lovelace, Augusta Ada", "Noether, Amalie Emmy"};
    EXPECT_EQ(HandheldNames(), expected);
    EXPECT_EQ(OutlookNames(), expected);
    ExpectSettled();
}

TEST_F(TwoWaySync, AContactChangedOnBothSidesFollowsTheConflictSetting) {
    struct Case {
        int setting;
        std::multiset<std::string> handheld;
        std::multiset<std::string> outlook;
        size_t conflicts;  // items in the Conflicts folder
    };
    const Case cases[] = {
        {0, {"Roe, Hand", "Roe, Out"}, {"Roe, Hand", "Roe, Out"}, 0},  // both kept, on each side
        {1, {"Roe, Out"}, {"Roe, Out"}, 1},                          // Outlook wins, handheld copy kept
        {2, {"Roe, Hand"}, {"Roe, Hand"}, 1},                        // handheld wins, Outlook copy kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("ConflictResolution " + std::to_string(c.setting));
        TearDown();
        SetUp();
        const DWORD id = AddHandheld("Roe", "Bo");
        Sync(eSyncFast);
        ASSERT_EQ(OutlookNames().size(), 1u);
        // The setting lives in the settings file written by the first run.
        SetSetting("ConflictResolution", std::to_string(c.setting));

        pim::ContactData hand;
        hand.lastName = "Roe";
        hand.firstName = "Hand";
        sim::world().handheld.editContact(Db(), id, hand);
        EditOutlook(*contacts->items.front(), "FirstName", "Out");
        Sync(eSyncFast);
        EXPECT_EQ(HandheldNames(), c.handheld);
        EXPECT_EQ(OutlookNames(), c.outlook);
        const sim::Folder* conflicts = ProductFolder("Conflicts");
        EXPECT_EQ(conflicts ? conflicts->items.size() : 0u, c.conflicts);
        ExpectSettled();
    }
}

TEST_F(TwoWaySync, AnArchivedHandheldRecordMovesItsItemToArchives) {
    const DWORD id = AddHandheld("Roe", "Bo");
    AddHandheld("Doe", "Jo");
    Sync(eSyncFast);
    sim::world().handheld.archive(Db(), id);
    Sync(eSyncFast);
    EXPECT_EQ(OutlookNames(), std::multiset<std::string>{"Doe, Jo"});
    const sim::Folder* archives = ProductFolder("Archives");
    ASSERT_NE(archives, nullptr);
    EXPECT_EQ(OutlookNames(archives), std::multiset<std::string>{"Roe, Bo"});
    ExpectSettled();
}

TEST_F(TwoWaySync, TheOverwritesReplaceOneSideWithTheOtherAndKeepABackup) {
    AddHandheld("Roe", "Bo");
    AddHandheld("Doe", "Jo");
    Sync(eSyncFast);
    AddOutlook("Hopper", "Grace");  // only in Outlook

    Sync(eSyncHHOverwritesPC);
    EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Doe, Jo", "Roe, Bo"}));
    EXPECT_EQ(HandheldNames(), (std::multiset<std::string>{"Doe, Jo", "Roe, Bo"}));

    AddOutlook("Hopper", "Grace");
    Sync(eSyncPCOverwritesHH);
    const std::multiset<std::string> all{"Doe, Jo", "Hopper, Grace", "Roe, Bo"};
    EXPECT_EQ(HandheldNames(), all);
    EXPECT_EQ(OutlookNames(), all);
    bool backup = false;
    for (const auto& f : std::filesystem::directory_iterator(folder))
        backup = backup || f.path().extension() == ".aba";
    EXPECT_TRUE(backup) << "the removed handheld records are kept in a backup file";
    ExpectSettled();
}

TEST_F(TwoWaySync, AFastSyncWithNothingChangedOpensNoOutlookItem) {
    AddHandheld("Roe", "Bo");
    AddOutlook("Doe", "Jo");
    Sync(eSyncFast);
    Sync(eSyncFast);
    sim::world().calls.clear();
    Sync(eSyncFast);
    EXPECT_EQ(sim::world().calls.count("NameSpace.GetItemFromID"), 0u);
    ExpectSettled();
}

TEST_F(TwoWaySync, TheOneShotBackupAndRestoreOfThePrivateRecords) {
    AddHandheld("Roe", "Bo");
    pim::ContactData secret;
    secret.lastName = "Hidden";
    secret.firstName = "Kay";
    const DWORD id = sim::world().handheld.addContact(Db(), secret, 0, true);
    Sync(eSyncFast);
    const std::string key = std::string(kProductKey) + "\\" + kUser + "\\PAdd";

    // Code 4: the private records go to "<local name>.pr2", readable by the user only.
    sim::world().registry.setDword(sim::Hive::CurrentUser, key, "OneShotSync", 4);
    sim::world().hotsyncLog.clear();
    EXPECT_EQ(Run(), 0);
    EXPECT_NE(Dump().find("20|Outlook Contacts ZR Backup of Private Records"), std::string::npos) << Dump();
    ASSERT_TRUE(FileExists("address.pr2"));
    EXPECT_EQ(std::filesystem::status(folder / "address.pr2").permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    EXPECT_EQ(CreatorValue("OneShotSync").value_or(0), 0u);

    // Code 5 after the record was lost on the handheld: it comes back as a new record.
    auto& records = Db().records;
    records.erase(std::remove_if(records.begin(), records.end(), [&](const auto& r) { return r.id == id; }),
                  records.end());
    sim::world().registry.setDword(sim::Hive::CurrentUser, key, "OneShotSync", 5);
    sim::world().hotsyncLog.clear();
    EXPECT_EQ(Run(), 0);
    EXPECT_NE(Dump().find("20|Outlook Contacts ZR Restore of Private Records"), std::string::npos) << Dump();
    EXPECT_EQ(HandheldNames().count("Hidden, Kay"), 1u);
}

TEST_F(TwoWaySync, ALostConnectionMidPassEndsAbortedAndTheNextRunCompletesIt) {
    AddHandheld("Roe", "Bo");
    AddHandheld("Doe", "Jo");
    AddOutlook("Hopper", "Grace");
    Sync(eSyncFast);
    AddOutlook("Turing", "Alan");
    pim::ContactData changed;
    changed.lastName = "Roe";
    changed.firstName = "Bob";
    sim::world().handheld.editContact(Db(), Db().records.front().id, changed);

    // The first record write of the Outlook phase loses the handheld.
    sim::world().faults.failSticky("SyncWriteRec", sim::world().faults.calls("SyncWriteRec") + 1, SYNCERR_COMM_LOST,
                                   "Sync");
    FailedSync(eSyncFast);

    Sync(eSyncSlow);
    const std::multiset<std::string> all{"Doe, Jo", "Hopper, Grace", "Roe, Bob", "Turing, Alan"};
    EXPECT_EQ(HandheldNames(), all);
    EXPECT_EQ(OutlookNames(), all);
    ExpectSettled();
}

TEST_F(TwoWaySync, InMultiPcModeTheStateLivesInTheSettingsNote) {
    sim::world().registry.setDword(sim::Hive::CurrentUser, std::string(kProductKey) + "\\" + kUser, "IsMutliPcSyncer",
                                   1);
    AddHandheld("Roe", "Bo");
    AddOutlook("Doe", "Jo");
    Sync(eSyncFast);
    const sim::Guid product = sim::Guid::parse("{2A3F0961-88FE-11D1-80F1-0000C042D8FB}").value();
    const sim::Item* note = nullptr;
    for (const auto& item : store->root->items)
        if (item->messageClass() == "IPM.QuillZR.Settings") note = item.get();
    ASSERT_NE(note, nullptr);
    for (LONG id : {0xA001, 0xA014, 0xA017, 0xA019, 0xA01E}) {
        SCOPED_TRACE(id);
        EXPECT_NE(note->get(sim::PropKey::Named(product, id)), nullptr) << "the note holds the stream";
    }

    // Another PC of the same user: no state files, only the note.
    for (const char* name : {"QLRels.dat", "QLRecs.dat", "QLSettings.dat", "QLCats.dat"})
        std::filesystem::remove(folder / name);
    Sync(eSyncFast);
    EXPECT_EQ(Dump().find("Recovery"), std::string::npos) << "the relationships came from the note: " << Dump();
    EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Doe, Jo", "Roe, Bo"}));
    ExpectSettled();
}

TEST_F(TwoWaySync, TheSubfolderSchemeHoldsOverTwoRuns) {
    // The subfolder scheme comes from the registry value before any settings file exists.
    sim::world().registry.setDword(sim::Hive::CurrentUser, kProductKey, "CategoryScheme", 2);
    pim::AppInfoData info;
    info.categories = {{0, 0, 0, false, "Unfiled"}, {1, 1, 1, false, "Business"}};
    sim::world().handheld.setAppInfo(Db(), info);
    pim::ContactData ada;
    ada.lastName = "Lovelace";
    ada.firstName = "Ada";
    sim::world().handheld.addContact(Db(), ada, 1);
    AddHandheld("Turing", "Alan");
    Sync(eSyncFast);
    sim::Folder* business = contacts->child("Business");
    ASSERT_NE(business, nullptr) << "the category has a subfolder";
    EXPECT_EQ(OutlookNames(business), std::multiset<std::string>{"Lovelace, Ada"});

    Sync(eSyncSlow);
    Sync(eSyncFast);
    business = contacts->child("Business");
    ASSERT_NE(business, nullptr);
    EXPECT_EQ(OutlookNames(business), std::multiset<std::string>{"Lovelace, Ada"});
    EXPECT_EQ(OutlookNames(), std::multiset<std::string>{"Turing, Alan"});
    EXPECT_EQ(HandheldNames(), (std::multiset<std::string>{"Lovelace, Ada", "Turing, Alan"}));
    size_t inBusiness = 0;
    for (const auto& r : Db().records)
        if (!(r.attributes & 0x80) && r.category == 1) ++inBusiness;
    EXPECT_EQ(inBusiness, 1u) << "Ada stays in Business";
}

}  // namespace
