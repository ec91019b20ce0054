// Whole HotSyncs that carry a pending settings change through an update sync: the category
// scheme with the categories taken from Outlook or kept from the handheld, the private
// filter switched on and off, the address mode and the custom field map; a failure in the
// middle of each, after which nothing is committed and the next run completes the change;
// the change inside a recovery sync; and pending changes that the run must refuse or put
// right. After each scenario, a further slow sync changes nothing.
#include "scenarios/SyncWorld.h"

namespace {

class UpdateSync : public SyncWorld {
protected:
    void SetCategories(const std::vector<std::string>& names) {
        pim::AppInfoData info;
        for (size_t i = 0; i < names.size(); ++i)
            info.categories.push_back({static_cast<int>(i), static_cast<int>(i), static_cast<int>(i), false, names[i]});
        sim::world().handheld.setAppInfo(Db(), info);
    }
    // The handheld's category names by index.
    std::map<int, std::string> HandheldCategories() {
        pim::AppInfoData info;
        pim::DecodeAppInfo(Db().appInfo.data(), Db().appInfo.size(), info);
        std::map<int, std::string> out;
        for (const auto& c : info.categories) out[c.index] = c.name;
        return out;
    }
    // The name of the handheld category of the record of that last name.
    std::string CategoryOf(const std::string& last) {
        const sim::HandheldRecord* r = HandheldRecordOf(last);
        if (!r) return "(none)";
        const auto names = HandheldCategories();
        const auto it = names.find(r->category);
        return it == names.end() ? "(index " + std::to_string(r->category) + ")" : it->second;
    }
    // The last HotSync log line: the final line with the kind of sync.
    std::string FinalLine() {
        const auto lines = HotSyncLines();
        return lines.empty() ? std::string() : lines.back();
    }
    // A Global Address List link of the handheld category index appended to "QLCats.dat": the
    // settings program's archive of the links (a DWORD version, the store id, a DWORD count,
    // then each link).
    void AddGalLink(int index, const std::string& name) {
        std::ifstream in(folder / "QLCats.dat", std::ios::binary);
        std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        ASSERT_GE(b.size(), 9u);
        const size_t countAt = 4 + 1 + static_cast<unsigned char>(b[4]);
        auto text = [](const std::string& t) { return std::string(1, static_cast<char>(t.size())) + t; };
        auto dword = [](uint32_t v) {
            std::string d(4, '\0');
            for (int i = 0; i < 4; ++i) d[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
            return d;
        };
        b[countAt] = static_cast<char>(b[countAt] + 1);
        std::string link;
        link += static_cast<char>(index);  // the category id, equal to the index here
        link += static_cast<char>(index);
        link += dword(2);  // new
        link += text(name) + text("") + text("") + text("") + text("Global Address List") + text("") + text("");
        link += dword(1) + dword(1) + dword(0) + dword(0) + dword(0);  // actions: Outlook overwrites
        link += text("") + text("") + text("") + text("") + dword(0);
        link += std::string(2, '\0');  // no filter categories
        link += dword(0) + dword(2) + dword(2) + text("");  // flags: the list; kind: extended
        std::ofstream(folder / "QLCats.dat", std::ios::binary | std::ios::trunc) << b << link;
    }
    // A fault on the nth next call of op, counted from now.
    void FailNext(const char* op, int nth, int32_t code) {
        sim::world().faults.fail(op, sim::world().faults.calls(op) + nth, code);
    }
};

}  // namespace

// Both directions of a category-scheme change, each first with a failure in the middle of
// the rewrite: nothing is committed, no contact is lost, and the next run completes it.
TEST_F(UpdateSync, ACategorySchemeChangeTakesTheCategoriesFromOutlookOrKeepsTheHandhelds) {
    struct Case {
        const char* name;
        const char* fromOutlook;
        const char* failingOp;  // the second call fails, in the middle of the rewrite
        int32_t code;
        std::map<std::string, std::string> handheld;  // last name: handheld category
        std::map<std::string, std::string> outlook;   // last name: Outlook categories
    };
    const Case cases[] = {
        {"taken from Outlook", "1", "SyncWriteRec", SYNCERR_TOO_BIG,
         {{"Lovelace", "Personal"}, {"Turing", "Business"}, {"Hopper", "Unfiled"}},
         {{"Lovelace", "Personal"}, {"Turing", "Business"}, {"Hopper", ""}}},
        {"kept from the handheld", "0", "ContactItem.Save", static_cast<int32_t>(0x80004005),
         {{"Lovelace", "Business"}, {"Turing", "Unfiled"}, {"Hopper", "Personal"}},
         {{"Lovelace", "Business"}, {"Turing", ""}, {"Hopper", "Personal"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        SetCategories({"Unfiled", "Business", "Personal"});
        AddHandheld("Lovelace", "Ada", "111", 1);
        AddHandheld("Turing", "Alan", "222", 0);
        AddHandheld("Hopper", "Grace", "333", 2);
        Sync(eSyncFast);
        // Under scheme 0 the items carry no Outlook categories; the user files two of them.
        EditOutlook(*FindOutlook("Lovelace"), "Categories", "Personal");
        EditOutlook(*FindOutlook("Turing"), "Categories", "Business");
        if (std::string(c.fromOutlook) == "0") {
            EditOutlook(*FindOutlook("Lovelace"), "Categories", "");
            EditOutlook(*FindOutlook("Turing"), "Categories", "");
        }
        SetSetting("NewCategoryScheme", "1");
        SetSetting("NewCatUpdateFromOL", std::string(c.fromOutlook));
        const auto names = HandheldNames();

        FailNext(c.failingOp, 2, c.code);
        FailedSync(eSyncFast);
        EXPECT_EQ(Setting("NewCategoryScheme"), "1") << "the pending change is kept";
        EXPECT_EQ(Setting("CategoryScheme"), "0");
        EXPECT_EQ(HandheldNames(), names);
        EXPECT_EQ(OutlookNames(), names);

        Sync(eSyncFast);
        EXPECT_NE(FinalLine().find(" - Update Sync\n\tCategory Scheme Changed"), std::string::npos) << Dump();
        for (const auto& [last, category] : c.handheld) EXPECT_EQ(CategoryOf(last), category) << last;
        for (const auto& [last, categories] : c.outlook)
            EXPECT_EQ(Field(*FindOutlook(last), "Categories"), categories) << last;
        EXPECT_EQ(Setting("CategoryScheme"), "1");
        EXPECT_EQ(Setting("NewCategoryScheme"), std::nullopt);
        EXPECT_EQ(Setting("NewCatUpdateFromOL"), std::nullopt);
        EXPECT_EQ(HandheldNames(), names);
        EXPECT_EQ(OutlookNames(), names);
        ExpectSettled();
    }
}

// The private filter switched on unlinks the private pair and deletes nothing; switched off
// again, the handheld record finds its own item: no contact is lost or doubled.
TEST_F(UpdateSync, ThePrivateFilterSwitchedOnAndOffAgainKeepsEveryPair) {
    AddHandheld("Lovelace", "Ada", "111");
    AddHandheld("Turing", "Alan", "222", 0, true);
    AddHandheld("Hopper", "Grace", "333");
    AddOutlook("Noether", "Emmy", "444");
    Sync(eSyncFast);
    const auto all = HandheldNames();
    ASSERT_EQ(OutlookNames(), all);
    const uint64_t alansItem = FindOutlook("Turing")->num;
    ASSERT_EQ(Field(*FindOutlook("Turing"), "Sensitivity"), "2") << "the private record's item is private";

    // On, with a failure while a handheld change goes to Outlook.
    SetSetting("NewFilterPrivate", "1");
    pim::ContactData grace = *HandheldContact("Hopper");
    grace.phones[0].number = "3333";
    sim::world().handheld.editContact(Db(), HandheldRecordOf("Hopper")->id, grace);
    FailNext("ContactItem.Save", 1, static_cast<int32_t>(0x80004005));
    FailedSync(eSyncFast);
    EXPECT_EQ(Setting("NewFilterPrivate"), "1");
    EXPECT_EQ(Setting("FilterPrivate"), "0");
    EXPECT_EQ(HandheldNames(), all);
    EXPECT_EQ(OutlookNames(), all);
    Sync(eSyncFast);
    EXPECT_NE(FinalLine().find(" - Update Sync\n\tFilter Private Changed"), std::string::npos) << Dump();
    EXPECT_EQ(Setting("FilterPrivate"), "1");
    EXPECT_EQ(Setting("NewFilterPrivate"), std::nullopt);
    EXPECT_EQ(HandheldNames(), all);
    EXPECT_EQ(OutlookNames(), all) << "nothing is deleted";
    EXPECT_EQ(Field(*FindOutlook("Hopper"), "BusinessTelephoneNumber"), "3333");
    Sync(eSyncFast);
    Sync(eSyncSlow);
    EXPECT_EQ(HandheldNames(), all);
    EXPECT_EQ(OutlookNames(), all);

    // Off, with a failure in the middle of the rewrite of the re-paired records.
    SetSetting("NewFilterPrivate", "0");
    FailNext("SyncWriteRec", 1, SYNCERR_TOO_BIG);
    FailedSync(eSyncFast);
    EXPECT_EQ(Setting("NewFilterPrivate"), "0");
    EXPECT_EQ(Setting("FilterPrivate"), "1");
    EXPECT_EQ(HandheldNames(), all);
    EXPECT_EQ(OutlookNames(), all);
    Sync(eSyncFast);
    EXPECT_NE(FinalLine().find(" - Update Sync\n\tFilter Private Changed"), std::string::npos) << Dump();
    EXPECT_EQ(Setting("FilterPrivate"), "0");
    EXPECT_EQ(Setting("NewFilterPrivate"), std::nullopt);
    EXPECT_EQ(HandheldNames(), all);
    EXPECT_EQ(OutlookNames(), all) << "the private record is paired with its item, not sent again";
    ASSERT_NE(FindOutlook("Turing"), nullptr);
    EXPECT_EQ(FindOutlook("Turing")->num, alansItem);
    ExpectSettled();

    // The pair holds: a change of the private record reaches its item.
    pim::ContactData alan = *HandheldContact("Turing");
    alan.phones[0].number = "2222";
    sim::world().handheld.editContact(Db(), HandheldRecordOf("Turing")->id, alan);
    Sync(eSyncFast);
    EXPECT_EQ(Field(*FindOutlook("Turing"), "BusinessTelephoneNumber"), "2222");
    EXPECT_EQ(OutlookNames(), all);
}

// A new address mode takes each related record's first address from Outlook again: a
// handheld record changed since is copied to Conflicts first; an archived one is left alone.
TEST_F(UpdateSync, ANewAddressModeTakesTheAddressesFromOutlookAgain) {
    const std::map<std::string, std::string> addresses{
        {"BusinessAddressStreet", "1 Main St"}, {"BusinessAddressCity", "Springfield"},
        {"HomeAddressStreet", "2 Elm Rd"},      {"HomeAddressCity", "Shelbyville"},
    };
    AddOutlook("Roe", "Bo", "111", addresses);
    AddOutlook("Moe", "Jo", "222", addresses);
    AddOutlook("Archer", "Al", "333", addresses);
    Sync(eSyncFast);
    ASSERT_EQ(HandheldContact("Roe")->addresses[0].street, "1 Main St");

    pim::ContactData moe = *HandheldContact("Moe");
    moe.firstName = "Joe";
    sim::world().handheld.editContact(Db(), HandheldRecordOf("Moe")->id, moe);
    // Changed, then archived: the record is modified and archived.
    pim::ContactData archer = *HandheldContact("Archer");
    archer.firstName = "Alfred";
    sim::world().handheld.editContact(Db(), HandheldRecordOf("Archer")->id, archer);
    sim::world().handheld.archive(Db(), HandheldRecordOf("Archer")->id);
    SetSetting("NewAddressMode", "2");

    // The first rewrite of a handheld record fails.
    FailNext("SyncWriteRec", 1, SYNCERR_TOO_BIG);
    FailedSync(eSyncFast);
    EXPECT_EQ(Setting("NewAddressMode"), "2");
    EXPECT_EQ(Setting("AddressMode"), "0");
    EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Archer, Al", "Moe, Jo", "Roe, Bo"}));

    Sync(eSyncFast);
    EXPECT_NE(FinalLine().find(" - Update Sync\n\tAddress Mode Changed"), std::string::npos) << Dump();
    EXPECT_EQ(Setting("AddressMode"), "2");
    EXPECT_EQ(Setting("NewAddressMode"), std::nullopt);
    for (const char* last : {"Roe", "Moe"}) {
        SCOPED_TRACE(last);
        const auto contact = HandheldContact(last);
        ASSERT_TRUE(contact);
        EXPECT_EQ(contact->addresses[0].label, 1) << "the home address";
        EXPECT_EQ(contact->addresses[0].street, "2 Elm Rd");
        EXPECT_EQ(contact->addresses[0].city, "Shelbyville");
    }
    // Only the changed handheld record is copied to Conflicts, once by each attempt: the
    // copy of the failed run stays.
    EXPECT_EQ(OutlookNames(ProductFolder("Conflicts")), (std::multiset<std::string>{"Moe, Joe", "Moe, Joe"}));
    EXPECT_EQ(OutlookNames(ProductFolder("Archives")), std::multiset<std::string>{"Archer, Alfred"});
    EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Moe, Joe", "Roe, Bo"}));
    ExpectSettled();
}

// A new custom field map in "customZR.txt" copies the custom fields in the direction that
// the file names; a receiving record changed since is copied to Conflicts first.
TEST_F(UpdateSync, ANewCustomFieldMapCopiesTheFieldsWithTheConflictsCopies) {
    struct Case {
        const char* option;
        bool toHandheld;
    };
    const Case cases[] = {{"overwrite handheld with outlook data", true},
                          {"overwrite outlook with handheld data", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        TearDown();
        SetUp();
        pim::ContactData bo;
        bo.lastName = "Roe";
        bo.firstName = "Bo";
        bo.custom[0] = "Blue";
        bo.custom[1] = "Chess";
        sim::world().handheld.addContact(Db(), bo);
        AddHandheld("Doe", "Jo", "222");
        Sync(eSyncFast);
        sim::Item& item = *FindOutlook("Roe");
        ASSERT_EQ(Field(item, "User1"), "Blue");
        EditOutlook(item, "Spouse", "Jane");
        EditOutlook(item, "Hobby", "Golf");
        // The receiving side changes the contact before the map changes.
        if (c.toHandheld) {
            bo = *HandheldContact("Roe");
            bo.firstName = "Bob";
            sim::world().handheld.editContact(Db(), HandheldRecordOf("Roe")->id, bo);
        } else {
            EditOutlook(item, "JobTitle", "Pilot");
        }
        std::ofstream(folder / "customZR.txt")
            << "; the first two fields follow the contact's spouse and hobby\nX" << c.option
            << "\n\"Spouse\"\n\"Hobby\"\n\"User3\"\n\"User4\"\n";

        // The rewrite of the receiving record fails (in Outlook after its Conflicts copy).
        if (c.toHandheld)
            FailNext("SyncWriteRec", 1, SYNCERR_TOO_BIG);
        else
            FailNext("ContactItem.Save", 2, static_cast<int32_t>(0x80004005));
        FailedSync(eSyncFast);
        EXPECT_EQ(HandheldNames().size(), 2u);
        EXPECT_EQ(OutlookNames().size(), 2u);
        EXPECT_EQ(Setting("CustomMap")->rfind("User1\x03", 0), 0u) << "the old map is kept";

        Sync(eSyncFast);
        EXPECT_NE(FinalLine().find(" - Update Sync\n\tCustom Field Map Changed"), std::string::npos) << Dump();
        EXPECT_EQ(Setting("CustomMap")->rfind("Spouse\x03" "F\x03" "F\x03Hobby\x03", 0), 0u);
        const auto onHandheld = HandheldContact("Roe");
        ASSERT_TRUE(onHandheld);
        const sim::Item* now = FindOutlook("Roe");
        ASSERT_NE(now, nullptr);
        const std::string custom1 = c.toHandheld ? "Jane" : "Blue";
        const std::string custom2 = c.toHandheld ? "Golf" : "Chess";
        EXPECT_EQ(onHandheld->custom[0], custom1);
        EXPECT_EQ(onHandheld->custom[1], custom2);
        EXPECT_EQ(Field(*now, "Spouse"), custom1);
        EXPECT_EQ(Field(*now, "Hobby"), custom2);
        // The receiving side's own change is not stranded there: it reaches the other side.
        if (c.toHandheld) {
            EXPECT_EQ(Field(*now, "FirstName"), "Bob");
        } else {
            EXPECT_EQ(onHandheld->title, "Pilot");
        }
        // The changed receiving record is kept in Conflicts, once by each attempt.
        const sim::Folder* conflicts = ProductFolder("Conflicts");
        ASSERT_NE(conflicts, nullptr);
        EXPECT_EQ(conflicts->items.size(), 2u);
        for (const auto& copy : conflicts->items) {
            if (c.toHandheld) {
                EXPECT_EQ(Field(*copy, "FirstName"), "Bob");
            } else {
                EXPECT_EQ(Field(*copy, "JobTitle"), "Pilot");
                EXPECT_EQ(Field(*copy, "Spouse"), "Jane");
            }
        }
        ExpectSettled();
    }
}


// Every pending change at once: the final HotSync line gives the reasons one a line, in the
// order of the decision, and the run commits every value.
TEST_F(UpdateSync, TheReasonsStandOneALineAfterTheKindOfSync) {
    AddOutlook("Roe", "Bo", "111", {{"HomeAddressStreet", "2 Elm Rd"}});
    AddHandheld("Doe", "Jo", "222");
    Sync(eSyncFast);
    SetSetting("NewCategoryScheme", "1");
    SetSetting("NewFilterPrivate", "1");
    SetSetting("NewAddressMode", "2");
    std::ofstream(folder / "customZR.txt")
        << "Xoverwrite handheld with outlook data\n\"Spouse\"\n\"User2\"\n\"User3\"\n\"User4\"\n";
    Sync(eSyncFast);
    const std::string reasons =
        " - Update Sync\n\tCategory Scheme Changed\n\tFilter Private Changed\n\tAddress Mode Changed\n\tCustom Field Map "
        "Changed";
    EXPECT_NE(FinalLine().find(reasons), std::string::npos) << Dump();
    EXPECT_EQ(Setting("CategoryScheme"), "1");
    EXPECT_EQ(Setting("FilterPrivate"), "1");
    EXPECT_EQ(Setting("AddressMode"), "2");
    EXPECT_EQ(Setting("CustomMap")->rfind("Spouse\x03", 0), 0u);
    for (const char* key : {"NewCategoryScheme", "NewCatUpdateFromOL", "NewFilterPrivate", "NewAddressMode"})
        EXPECT_EQ(Setting(key), std::nullopt) << key;
    EXPECT_EQ(HandheldContact("Roe")->addresses[0].street, "2 Elm Rd");
    ExpectSettled();
    EXPECT_EQ(FinalLine().find("Update"), std::string::npos) << "nothing is pending any more";
}

// A recovery sync that is due while a change is pending carries the change inside itself.
TEST_F(UpdateSync, ARecoveryWithAPendingChangeAppliesItInsideTheRecovery) {
    struct Case {
        const char* key;
        const char* reason;
    };
    const Case cases[] = {{"NewAddressMode", "\tAddress Mode Changed"}, {"NewFilterPrivate", "\tFilter Private Changed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        TearDown();
        SetUp();
        AddOutlook("Roe", "Bo", "111",
                   {{"BusinessAddressStreet", "1 Main St"}, {"HomeAddressStreet", "2 Elm Rd"}});
        AddHandheld("Doe", "Jo", "222");
        AddHandheld("Turing", "Alan", "333", 0, true);
        Sync(eSyncFast);
        const auto all = HandheldNames();
        ASSERT_EQ(OutlookNames(), all);
        SetSetting(c.key, std::string(c.key) == "NewAddressMode" ? "2" : "1");
        sim::world().registry.setDword(sim::Hive::CurrentUser, std::string(kProductKey) + "\\" + kUser + "\\PAdd",
                                       "ForceRecoverySync", 1);
        Sync(eSyncFast);
        const std::string line = FinalLine();
        EXPECT_NE(line.find(" - Recovery Sync\n"), std::string::npos) << Dump();
        EXPECT_NE(line.find(std::string("\n") + c.reason), std::string::npos) << Dump();
        EXPECT_EQ(line.find("Update Sync"), std::string::npos);
        EXPECT_EQ(Setting(c.key), std::nullopt);
        EXPECT_EQ(HandheldNames(), all);
        EXPECT_EQ(OutlookNames(), all) << "the recovery pairs every record again, nothing is doubled";
        if (std::string(c.key) == "NewAddressMode") {
            EXPECT_EQ(Setting("AddressMode"), "2");
            EXPECT_EQ(HandheldContact("Roe")->addresses[0].street, "2 Elm Rd");
        } else {
            EXPECT_EQ(Setting("FilterPrivate"), "1");
        }
        ExpectSettled();
    }
}

// Pending values the run must put right or refuse; none of them loses a contact.
TEST_F(UpdateSync, BadPendingValuesAndRunsThatMustNotUpdate) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> pending;
        DWORD syncType;
        const char* finalLine;  // the start of the final line
        std::map<std::string, std::string> committed;
    };
    const Case cases[] = {
        {"a negative scheme is no change", {{"NewCategoryScheme", "-1"}}, eSyncFast, "20|Outlook Contacts ZR",
         {{"CategoryScheme", "0"}}},
        {"a scheme above 1 is no change", {{"NewCategoryScheme", "7"}}, eSyncFast, "20|Outlook Contacts ZR",
         {{"CategoryScheme", "0"}}},
        {"a scheme that is no number is no change", {{"NewCategoryScheme", "one"}}, eSyncFast, "20|Outlook Contacts ZR",
         {{"CategoryScheme", "0"}}},
        {"a filter of 2 switches it on", {{"NewFilterPrivate", "2"}}, eSyncFast,
         "20|Outlook Contacts ZR - Update Sync\n\tFilter Private Changed", {{"FilterPrivate", "1"}}},
        {"an unknown address mode takes the mailing address", {{"NewAddressMode", "9"}}, eSyncFast,
         "20|Outlook Contacts ZR - Update Sync\n\tAddress Mode Changed", {{"AddressMode", "9"}}},
        {"handheld overwrites Outlook adopts the pending values",
         {{"NewCategoryScheme", "1"}, {"NewAddressMode", "2"}}, eSyncHHOverwritesPC,
         "20|Outlook Contacts ZR - Handheld overwrites Outlook", {{"CategoryScheme", "1"}, {"AddressMode", "2"}}},
        {"Outlook overwrites handheld adopts the pending values",
         {{"NewCategoryScheme", "1"}, {"NewAddressMode", "2"}}, eSyncPCOverwritesHH,
         "20|Outlook Contacts ZR - Outlook overwrites Handheld", {{"CategoryScheme", "1"}, {"AddressMode", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        AddOutlook("Roe", "Bo", "111", {{"MailingAddressStreet", "3 Oak Ave"}, {"HomeAddressStreet", "2 Elm Rd"}});
        AddHandheld("Doe", "Jo", "222");
        Sync(eSyncFast);
        const auto all = HandheldNames();
        for (const auto& [key, value] : c.pending) SetSetting(key, value);
        Sync(c.syncType);
        const std::string line = FinalLine();
        EXPECT_EQ(line.rfind(c.finalLine, 0), 0u) << Dump();
        if (std::string(c.finalLine).find("Update") == std::string::npos) {
            EXPECT_EQ(line.find("Update"), std::string::npos) << Dump();
        }
        for (const auto& [key, value] : c.pending) EXPECT_EQ(Setting(key), std::nullopt) << key;
        for (const auto& [key, value] : c.committed) EXPECT_EQ(Setting(key), value) << key;
        EXPECT_EQ(HandheldNames(), all);
        EXPECT_EQ(OutlookNames(), all);
        if (c.pending.count("NewAddressMode") && c.syncType == eSyncFast) {
            EXPECT_EQ(HandheldContact("Roe")->addresses[0].street, "3 Oak Ave");
        }
        ExpectSettled();
        EXPECT_EQ(FinalLine().find("Update"), std::string::npos) << "nothing is pending any more";
    }
}

// An item that cannot be opened while the addresses are taken again fails the update sync
// with the item operation's code; the next run completes it.
TEST_F(UpdateSync, AnItemThatCannotBeOpenedDuringARemapFailsTheRunWithoutLoss) {
    AddOutlook("Roe", "Bo", "111", {{"HomeAddressStreet", "2 Elm Rd"}});
    AddOutlook("Moe", "Jo", "222", {{"HomeAddressStreet", "4 Ash Ln"}});
    AddHandheld("Doe", "Jo", "333");
    Sync(eSyncFast);
    const auto all = HandheldNames();
    SetSetting("NewAddressMode", "2");
    // The update sync opens each of the three items once to read it, then again to remap:
    // the second item of the remap cannot be opened.
    FailNext("NameSpace.GetItemFromID", 5, static_cast<int32_t>(0x8004010F));
    FailedSync(eSyncFast);
    const std::string log = FileText("ZuruVed.txt");
    EXPECT_NE(log.find("Failed to open Outlook item."), std::string::npos) << log;
    EXPECT_NE(Dump().find("Error: 0x00001014"), std::string::npos) << Dump();
    EXPECT_NE(Dump().find("Failed to open Outlook item."), std::string::npos) << Dump();
    EXPECT_EQ(Setting("NewAddressMode"), "2");
    EXPECT_EQ(Setting("AddressMode"), "0");
    EXPECT_EQ(HandheldNames(), all);
    EXPECT_EQ(OutlookNames(), all);
    Sync(eSyncFast);
    EXPECT_EQ(Setting("AddressMode"), "2");
    EXPECT_EQ(HandheldContact("Moe")->addresses[0].street, "4 Ash Ln");
    ExpectSettled();
}

// The records of a Global Address List link have no Outlook item: an address-mode and a
// custom-map change pass over them instead of failing every update sync of such a user.
TEST_F(UpdateSync, TheRemapsPassOverTheRecordsOfAGlobalAddressListLink) {
    sim::Profile& profile = *sim::world().outlook.profile("Outlook");
    sim::AbContainer& gal =
        sim::world().outlook.addAbContainer(profile, "Global Address List", sim::kExchangeAbProviderId, 0);
    sim::PropMap entry;
    entry[sim::PropKey::Tag(0x3001)] = sim::Value::Str("Bob Smith");
    entry[sim::PropKey::Tag(0x3A06)] = sim::Value::Str("Bob");
    entry[sim::PropKey::Tag(0x3A11)] = sim::Value::Str("Smith");
    entry[sim::PropKey::Tag(0x3003)] = sim::Value::Str("/o=org/cn=bob");
    entry[sim::PropKey::Tag(0x800F)] = sim::Value::MvStr({"SMTP:bob@example.com"});
    sim::world().outlook.addAbEntry(gal, entry);
    SetCategories({"Unfiled", "Business", "Personal"});
    AddOutlook("Roe", "Bo", "111", {{"HomeAddressStreet", "2 Elm Rd"}});
    Sync(eSyncFast);
    // The settings program adds the category and its link together.
    SetCategories({"Unfiled", "Business", "Personal", "Directory"});
    AddGalLink(3, "Directory");
    Sync(eSyncFast);
    ASSERT_TRUE(HandheldContact("Smith")) << "the directory entry is on the handheld";
    ASSERT_EQ(CategoryOf("Smith"), "Directory");

    SetSetting("NewAddressMode", "2");
    std::ofstream(folder / "customZR.txt")
        << "Xoverwrite handheld with outlook data\n\"Spouse\"\n\"User2\"\n\"User3\"\n\"User4\"\n";
    Sync(eSyncFast);
    EXPECT_NE(FinalLine().find(" - Update Sync\n\tAddress Mode Changed\n\tCustom Field Map Changed"),
              std::string::npos)
        << Dump();
    EXPECT_EQ(Setting("AddressMode"), "2");
    EXPECT_EQ(HandheldContact("Roe")->addresses[0].street, "2 Elm Rd");
    EXPECT_TRUE(HandheldContact("Smith"));
    EXPECT_EQ(OutlookNames(), std::multiset<std::string>{"Roe, Bo"}) << "the directory entry stays off Outlook";
    ExpectSlowSyncChangesNothing();
}
