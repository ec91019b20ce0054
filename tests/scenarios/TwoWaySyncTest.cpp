// Whole HotSyncs through the loaded conduit on one simulated world: a new user's first run,
// fast and slow syncs with changes on either side and on both, deletes, archives, the two
// overwrites, and, after each scenario, a further sync that changes nothing.
#include <algorithm>
#include <map>
#include <set>

#include "platform/palm/adaptor/ContactData.h"
#include "platform/sim/Outlook.h"
#include "platform/sim/OutlookSchema.h"
#include "scenarios/ScenarioFixture.h"

namespace {

class TwoWaySync : public Scenario {
protected:
    void SetUp() override {
        Scenario::SetUp();
        auto& outlook = sim::world().outlook;
        store = &outlook.addStore("Mailbox - Ann Lee");
        outlook.addProfile("Outlook", {store}, store);
        outlook.currentProfile = "Outlook";
        outlook.running = true;
        contacts = store->defaultFolder(10);
        ASSERT_NE(contacts, nullptr);
        // The product's folder beside the Inbox, where Conflicts and Archives are made.
        outlook.addFolder(*store, *store->defaultFolder(6)->parent, "Quillon", std::string("IPF.Note"));
    }

    sim::HandheldDatabase& Db() { return sim::world().handheld.contacts(); }

    // A key of the user's "QLSettings.dat" (a WORD count, then key and value of each entry
    // as archive strings) set to value.
    void SetSetting(const std::string& key, const std::string& value) {
        const std::filesystem::path path = folder / "QLSettings.dat";
        std::ifstream in(path, std::ios::binary);
        std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t pos = 0;
        auto word = [&]() {
            const unsigned v = b[pos] | (b[pos + 1] << 8);
            pos += 2;
            return v;
        };
        auto text = [&]() {
            unsigned n = b[pos++];
            if (n == 0xFF) n = word();
            std::string t(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + n));
            pos += n;
            return t;
        };
        std::map<std::string, std::string> map;
        if (b.size() >= 2)
            for (unsigned count = word(); count > 0; --count) {
                std::string k = text();
                map[k] = text();
            }
        map[key] = value;
        std::string out;
        out += static_cast<char>(map.size() & 0xFF);
        out += static_cast<char>(map.size() >> 8);
        for (const auto& [k, v] : map)
            for (const std::string* t : {&k, &v}) {
                out += static_cast<char>(t->size());
                out += *t;
            }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
    }

    DWORD AddHandheld(const std::string& last, const std::string& first, const std::string& phone = "") {
        pim::ContactData c;
        c.lastName = last;
        c.firstName = first;
        c.phones[0].number = phone;
        return sim::world().handheld.addContact(Db(), c);
    }
    sim::Item& AddOutlook(const std::string& last, const std::string& first, const std::string& phone = "") {
        std::map<std::string, std::string> fields{{"LastName", last}, {"FirstName", first},
                                                  {"FileAs", last + ", " + first}};
        if (!phone.empty()) fields["BusinessTelephoneNumber"] = phone;
        return sim::world().outlook.addContact(*store, *contacts, fields);
    }

    // "Last, First" of every live handheld record.
    std::multiset<std::string> HandheldNames() {
        std::multiset<std::string> names;
        for (const auto& r : Db().records) {
            if (r.attributes & 0x80) continue;
            pim::ContactData c;
            if (pim::DecodeContact(r.data.data(), r.data.size(), c)) names.insert(c.lastName + ", " + c.firstName);
        }
        return names;
    }
    std::string Field(const sim::Item& item, const char* name) {
        const sim::FieldDef* f = sim::FindField(sim::ItemKind::Contact, name, sim::world().outlook.version);
        if (!f) return {};
        const sim::Value* v = item.get(f->key);
        return v ? sim::TextOfValue(*v, f->kind) : std::string();
    }
    std::multiset<std::string> OutlookNames(const sim::Folder* folder = nullptr) {
        std::multiset<std::string> names;
        for (const auto& item : (folder ? folder : contacts)->items)
            names.insert(Field(*item, "LastName") + ", " + Field(*item, "FirstName"));
        return names;
    }
    const sim::Folder* ProductFolder(const char* name) {
        sim::Folder* top = store->root.get();
        sim::Folder* product = top ? top->child("Quillon") : nullptr;
        sim::Folder* folder = product ? product->child(name) : nullptr;
        return folder && !folder->folders.empty() ? folder->folders.front().get() : nullptr;
    }
    bool Completed() {
        const auto lines = HotSyncLines();
        return !lines.empty() && lines.back().rfind("20|", 0) == 0;
    }
    // A HotSync of the given kind that must end completed.
    void Sync(DWORD type) {
        sim::world().hotsyncLog.clear();
        props.m_SyncType = type;
        props.m_FirstDevice = eFirstDeviceNo;
        EXPECT_EQ(Run(), 0);
        EXPECT_TRUE(Completed()) << Dump();
        sim::world().clock.advance(3600);
    }
    std::string Dump() {
        std::string out;
        for (const auto& l : HotSyncLines()) out += l + "\n";
        return out;
    }
    // After a scenario: both sides hold the same contacts, and a slow sync changes neither.
    void ExpectSettled() {
        EXPECT_EQ(HandheldNames(), OutlookNames());
        const auto handheld = HandheldNames();
        const auto outlook = OutlookNames();
        const size_t records = Db().records.size();
        Sync(eSyncSlow);
        EXPECT_EQ(HandheldNames(), handheld);
        EXPECT_EQ(OutlookNames(), outlook);
        EXPECT_EQ(Db().records.size(), records);
    }

    sim::Store* store = nullptr;
    sim::Folder* contacts = nullptr;
};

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
    for (auto& item : contacts->items)
        if (Field(*item, "LastName") == "Noether") {
            item->props[sim::FindField(sim::ItemKind::Contact, "FirstName", sim::world().outlook.version)->key] =
                sim::Value::Str("Amalie Emmy");
            sim::world().outlook.touch(*item);
        }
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
        sim::Item& item = *contacts->items.front();
        item.props[sim::FindField(sim::ItemKind::Contact, "FirstName", sim::world().outlook.version)->key] =
            sim::Value::Str("Out");
        sim::world().outlook.touch(item);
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
    sim::world().hotsyncLog.clear();
    props.m_SyncType = eSyncFast;
    Run();
    EXPECT_FALSE(Completed()) << Dump();
    // The next HotSync is a new session with the handheld.
    sim::world().faults.reset();
    sim::world().handheld.lostConnection = 0;
    sim::world().handheld.open.clear();
    sim::world().handheld.conduits.clear();
    sim::world().clock.advance(3600);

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

namespace {

// A run marks "ForceSlowSync" before it changes either side and clears it once it has saved
// what it did: a run whose process ends on the way leaves the state files behind the sides,
// and the next run compares every record instead of copying the new ones a second time.
TEST_F(TwoWaySync, WhileARunChangesTheSidesTheNextRunIsMarkedSlow) {
    AddHandheld("Roe", "Bo");
    Sync(eSyncFast);
    AddHandheld("Doe", "Jo");
    AddOutlook("Hopper", "Grace");
    std::map<std::string, DWORD> seen;  // the flag at the first write to each side
    sim::world().calls.setObserver([&](const std::string& op) {
        if ((op == "SyncWriteRec" || op == "ContactItem.Save") && !seen.count(op))
            seen[op] = CreatorValue("ForceSlowSync").value_or(0);
    });
    Sync(eSyncFast);
    sim::world().calls.setObserver(nullptr);
    EXPECT_EQ(seen, (std::map<std::string, DWORD>{{"ContactItem.Save", 1}, {"SyncWriteRec", 1}}));
    EXPECT_EQ(CreatorValue("ForceSlowSync").value_or(0), 0u) << "cleared by the run's end";
    EXPECT_EQ(Dump().find("Slow"), std::string::npos) << Dump();
    ExpectSettled();
}

}  // namespace

namespace {

// An Outlook contact whose item cannot be read in a run keeps its stored time: the next run
// reads it and takes its change to the handheld.
TEST_F(TwoWaySync, AChangedItemThatCannotBeReadIsTakenByTheNextRun) {
    for (const char* op : {"NameSpace.GetItemFromID", "ContactItem.EntryID"}) {
        SCOPED_TRACE(op);
        TearDown();
        SetUp();
        AddHandheld("Noether", "Emmy");
        AddHandheld("Roe", "Bo");
        Sync(eSyncFast);
        for (auto& item : contacts->items)
            if (Field(*item, "LastName") == "Noether") {
                item->props[sim::FindField(sim::ItemKind::Contact, "FirstName", sim::world().outlook.version)->key] =
                    sim::Value::Str("Amalie Emmy");
                sim::world().outlook.touch(*item);
            }
        sim::world().faults.fail(op, sim::world().faults.calls(op) + 1, static_cast<int32_t>(0x80004005));
        Sync(eSyncFast);
        EXPECT_EQ(HandheldNames().count("Noether, Emmy"), 1u) << "not read in this run";
        sim::world().faults.reset();
        Sync(eSyncFast);
        EXPECT_EQ(HandheldNames(), (std::multiset<std::string>{"Noether, Amalie Emmy", "Roe, Bo"}));
        ExpectSettled();
    }
}

}  // namespace
