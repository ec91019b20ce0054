// Whole HotSyncs with a handheld category bound to the Exchange Global Address List: the
// first fill of the category with each "Gal" option, directory changes reaching the
// handheld, the import's failure exits, both overwrites, and handheld edits of the
// directory's records. After each scenario a further slow sync changes nothing.
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/mapi/mapicode.h"
#include "scenarios/LinksFile.h"
#include "scenarios/SyncWorld.h"

namespace {

// The handheld category's name. The link's path holds the name of the address list instead, so the
// two can differ.
constexpr const char* kGalName = "Directory";
// Link states as stored in QLCats.dat. The tests write the new and deleted states themselves and
// expect the conduit to move a link to the synchronised one once its category is filled.
constexpr int kLinkDeleted = 1, kLinkNew = 2, kLinkSynchronised = 5;
constexpr int kOutlookOverwrites = 1;
// Equal numbers for different fields: kGalFlag is a bit tested in the link's flags, kExtended is a
// value of its kind.
constexpr int kGalFlag = 2, kExtended = 2;

// The readable fields of a handheld contact.
struct Contact {
    // Only what the tests compare: the first address and the filled phone slots, in slot order.
    // The defaulted equality covers every member, so a field filled by mistake fails a comparison
    // just as a missing one does.
    std::string first, last, company, title, note;
    std::vector<std::pair<int, std::string>> phones;  // the filled slots: label, number
    int displayPhone = 0;
    pim::ContactData::Address address;
    bool operator==(const Contact&) const = default;
};

// Lets a failed EXPECT_EQ on two contacts print their fields instead of raw bytes. It stands in
// the same namespace as Contact so that the test framework finds it by argument lookup.
std::ostream& operator<<(std::ostream& os, const Contact& c) {
    os << c.last << ", " << c.first << " [" << c.company << "|" << c.title << "|" << c.note << "] phones";
    for (const auto& [label, number] : c.phones) os << " " << label << ":" << number;
    return os << " display " << c.displayPhone << " address " << c.address.label << ":" << c.address.street << "/"
              << c.address.city << "/" << c.address.state << "/" << c.address.postalCode << "/" << c.address.country;
}

// Fixture for a profile with one directory list. A test adds entries to the list, writes a link
// into QLCats.dat, runs syncs and then reads the handheld database, the link file, the logs and
// Outlook's folders. The helpers look their data up at each call, so a result always shows the
// state after the latest sync.
class GalSync : public SyncWorld {
protected:
    // Table tests also call TearDown and SetUp themselves before each case to start from a fresh
    // world. The profile pointer therefore has to be fetched here again, and nothing that points
    // into the old world may be used after it.
    void SetUp() override {
        SyncWorld::SetUp();
        profile = sim::world().outlook.profile("Outlook");
        sim::world().outlook.addAbContainer(*profile, "Global Address List", sim::kExchangeAbProviderId, 0);
    }

    // The profile's containers move when one is added: look the list up at each use.
    sim::AbContainer& Gal() { return profile->addressBook.front(); }

    // A directory entry from readable names of its properties.
    sim::AbEntry& Entry(const std::map<std::string, std::string>& fields, std::vector<std::string> proxies = {}) {
        // Maps readable names to 16-bit property ids. A name that is not in the table makes at()
        // throw, so a misspelt field fails the test instead of being left out quietly.
        static const std::map<std::string, uint16_t> ids = {
            {"DisplayName", 0x3001}, {"GivenName", 0x3A06}, {"Surname", 0x3A11}, {"Email", 0x3003},
            {"Comment", 0x3004},     {"Business", 0x3A08},  {"Home", 0x3A09},    {"Company", 0x3A16},
            {"Title", 0x3A17},       {"Mobile", 0x3A1C},    {"Pager", 0x3A21},   {"Fax", 0x3A23},
            {"Country", 0x3A26},     {"City", 0x3A27},      {"State", 0x3A28},   {"Street", 0x3A29},
            {"Zip", 0x3A2A}};
        sim::PropMap props;
        for (const auto& [name, value] : fields) props[sim::PropKey::Tag(ids.at(name))] = sim::Value::Str(value);
        // The proxy addresses form one property with several strings. Without any, the property is
        // left off the entry rather than stored empty.
        if (!proxies.empty()) props[sim::PropKey::Tag(0x800F)] = sim::Value::MvStr(std::move(proxies));
        return sim::world().outlook.addAbEntry(Gal(), props);
    }
    sim::AbEntry& Person(const std::string& first, const std::string& last) {
        return Entry({{"GivenName", first}, {"Surname", last}, {"Email", Lower(first) + "@example.com"}});
    }
    // Gives the entry itself, not a copy, so a test can change it or set an open error on it.
    // Entries without a surname are passed over; the first match wins, and null means there is
    // none.
    sim::AbEntry* EntryNamed(const std::string& last) {
        for (sim::AbEntry& e : Gal().entries) {
            auto it = e.props.find(sim::PropKey::Tag(0x3A11));
            if (it != e.props.end() && it->second.s == last) return &e;
        }
        return nullptr;
    }
    // Sets or adds the property: Smith has no business number until a test writes one here. When
    // the entry is not found the assertion leaves only this helper, and the test goes on with the
    // failure recorded.
    void SetEntry(const std::string& last, uint16_t tag, const std::string& value) {
        sim::AbEntry* e = EntryNamed(last);
        ASSERT_NE(e, nullptr) << last;
        e->props[sim::PropKey::Tag(tag)] = sim::Value::Str(value);
    }
    void RemoveEntry(const std::string& last) {
        std::erase_if(Gal().entries, [&](const sim::AbEntry& e) { return &e == EntryNamed(last); });
    }
    static std::string Lower(std::string s) {
        // tolower is undefined for negative values other than EOF, so a char is made unsigned
        // first.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    // The settings program binds a new handheld category to the directory.
    void AddGalLink(DWORD firstSyncAction = kOutlookOverwrites, DWORD action = kOutlookOverwrites) {
        LinksFile f = LinksFile::Read(folder / "QLCats.dat");
        LinkRecord l;
        l.kind = kExtended;
        l.state = kLinkNew;
        l.firstSyncAction = firstSyncAction;
        l.action = action;
        l.flags = kGalFlag;
        l.path = "Global Address List";
        l.name = kGalName;
        f.links.push_back(l);
        f.Write(folder / "QLCats.dat");
    }
    // Reads the file afresh and returns a copy, so a link held from before a sync can be compared
    // with the one after it. Empty means the conduit has removed the link.
    std::optional<LinkRecord> GalLink() {
        for (const LinkRecord& l : LinksFile::Read(folder / "QLCats.dat").links)
            if (l.flags & kGalFlag) return l;
        return std::nullopt;
    }

    // The ten options in the order of the settings program: email business home mobile
    // pager fax address company title body.
    void SetGalOptions(const std::vector<int>& v) {
        static const char* keys[] = {"GalEmail", "GalBusiness", "GalHome",    "GalMobile",  "GalPager",
                                     "GalFax",   "GalAddress",  "GalCompany", "GalTitle", "GalBody"};
        for (size_t i = 0; i < 10; ++i) SetSetting(keys[i], std::to_string(v[i]));
    }

    // The handheld category's index by its name, -1 when the handheld has none.
    int CategoryIndex(const std::string& name) {
        pim::AppInfoData info;
        const auto& block = Db().appInfo;
        // A block that cannot be decoded counts as having no categories.
        if (!pim::DecodeAppInfo(block.data(), block.size(), info)) return -1;
        for (const auto& c : info.categories)
            if (c.name == name) return c.index;
        return -1;
    }

    static Contact Readable(const pim::ContactData& d) {
        Contact c{d.firstName, d.lastName, d.company, d.title, d.note, {}, d.displayPhone, d.addresses[0]};
        // Empty slots are dropped, so the list is shorter than the record's phone array and a
        // position in it need not be a slot number. displayPhone is copied unchanged from the
        // record.
        for (const auto& p : d.phones)
            if (!p.number.empty()) c.phones.emplace_back(p.label, p.number);
        return c;
    }
    // Live handheld records of a category, by last name.
    std::map<std::string, Contact> CategoryRecords(int index) {
        std::map<std::string, Contact> out;
        for (const auto& r : Db().records) {
            if ((r.attributes & 0x80) || r.category != index) continue;
            pim::ContactData d;
            if (pim::DecodeContact(r.data.data(), r.data.size(), d)) out.emplace(d.lastName, Readable(d));
        }
        return out;
    }
    std::map<std::string, Contact> GalRecords() { return CategoryRecords(CategoryIndex(kGalName)); }
    std::set<std::string> GalNames() {
        std::set<std::string> names;
        for (const auto& [last, c] : GalRecords()) names.insert(last);
        return names;
    }
    // Searches every category and returns 0 when no live record has the name. Comparing ids from
    // before and after a sync tells a record updated in place from one deleted and added again.
    DWORD HandheldId(const std::string& last) {
        for (const auto& r : Db().records) {
            pim::ContactData d;
            if (!(r.attributes & 0x80) && pim::DecodeContact(r.data.data(), r.data.size(), d) && d.lastName == last)
                return r.id;
        }
        return 0;
    }

    // The live handheld records: id, category and bytes.
    std::map<DWORD, std::pair<int, std::vector<BYTE>>> HandheldState() {
        std::map<DWORD, std::pair<int, std::vector<BYTE>>> out;
        for (const auto& r : Db().records)
            if (!(r.attributes & 0x80)) out[r.id] = {r.category, r.data};
        return out;
    }
    // After a scenario: a slow sync changes neither side, and Outlook holds no directory entry.
    void ExpectSettledWithGal() {
        const auto handheld = HandheldState();
        const auto outlook = OutlookNames();
        Sync(eSyncSlow);
        EXPECT_EQ(HandheldState(), handheld) << Dump();
        EXPECT_EQ(OutlookNames(), outlook);
        // Outlook names read "Last, First"; the part before the comma is compared with the
        // category's last names, "Turing" for "Turing, Alan". A name without a comma is taken
        // whole.
        for (const auto& name : OutlookNames())
            EXPECT_EQ(GalNames().count(name.substr(0, name.find(','))), 0u) << name << " came from the directory";
    }

    std::string Logged() {
        std::string all;
        for (const auto& line : HotSyncLines()) all += line + "\n";
        return all;
    }

    // Belongs to the simulated world and is fetched again by each SetUp.
    sim::Profile* profile = nullptr;
};

// ---- the first fill of the category

TEST_F(GalSync, TheFirstHotSyncFillsTheCategoryWithTheFieldsEachOptionTakes) {
    using Phones = std::vector<std::pair<int, std::string>>;
    // An empty options vector stores nothing and so tests the defaults, while ten zeros switch
    // everything off; the first two rows expect different records. The expected phones are label
    // and number in slot order. The display value is 1 in the two rows that take the fax number
    // and 0 in the others.
    struct Case {
        const char* name;
        std::vector<int> options;  // email business home mobile pager fax address company title body
        Phones phones;
        int display;
        bool address, company, title, note;
    } cases[] = {
        {"no options stored: e-mail only", {}, {{4, "bob@example.com"}}, 0, false, false, false, false},
        {"everything off: the names", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 0, false, false, false, false},
        {"GalEmail", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {{4, "bob@example.com"}}, 0, false, false, false, false},
        {"GalBusiness", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {{0, "555-0100"}}, 0, false, false, false, false},
        {"GalHome", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {{1, "555-0101"}}, 0, false, false, false, false},
        {"GalMobile", {0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, {{7, "555-0102"}}, 0, false, false, false, false},
        {"GalPager", {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, {{6, "555-0103"}}, 0, false, false, false, false},
        {"GalFax", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0}, {{4, "bob@example.com"}, {2, "555-0104"}}, 1, false, false, false,
         false},
        {"GalAddress", {0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, {}, 0, true, false, false, false},
        {"GalCompany", {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, {}, 0, false, true, false, false},
        {"GalTitle", {0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, {}, 0, false, false, true, false},
        {"GalBody", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {}, 0, false, false, false, true},
        {"every option",
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {{4, "bob@example.com"}, {0, "555-0100"}, {1, "555-0101"}, {7, "555-0102"}, {6, "555-0103"}, {2, "555-0104"}},
         1, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        AddHandheld("Turing", "Alan");
        Sync(eSyncFast);  // the user's first HotSync, before the link
        AddGalLink();
        if (!c.options.empty()) SetGalOptions(c.options);
        Entry({{"GivenName", " Bob "}, {"Surname", "Smith"}, {"DisplayName", "Bob Smith"}, {"Email", "/o=org/cn=bob"},
               {"Comment", "Team lead"}, {"Business", "555-0100"}, {"Home", "555-0101"}, {"Company", "Acme"},
               {"Title", "Engineer"}, {"Mobile", "555-0102"}, {"Pager", "555-0103"}, {"Fax", " 555-0104 "},
               {"Country", "USA"}, {"City", "Springfield"}, {"State", "IL"}, {"Street", "1 Main St"}, {"Zip", "62701"}},
              {"X400:c=US;a= ;p=Org", "SMTP:bob@example.com"});
        // With neither first nor last name, the display name becomes the record's last name, which
        // is why "Help Desk" is expected among the names.
        Entry({{"DisplayName", "Help Desk"}, {"Email", "help@example.com"}});
        Entry({{"GivenName", "No"}, {"Surname", "Mail"}});  // without an address: not imported

        Sync(eSyncFast);
        // Index 0 is the handheld's Unfiled category, so the link's own category has to lie above
        // it.
        ASSERT_GE(CategoryIndex(kGalName), 1) << "the link's category is made on the handheld";
        const auto records = GalRecords();
        EXPECT_EQ(GalNames(), (std::set<std::string>{"Help Desk", "Smith"}));
        ASSERT_EQ(records.count("Smith"), 1u);
        // Options that are off leave their fields empty here, so the one comparison below also
        // proves that nothing was copied without its option.
        Contact want;
        want.first = "Bob";
        want.last = "Smith";
        want.phones = c.phones;
        want.displayPhone = c.display;
        want.company = c.company ? "Acme" : "";
        want.title = c.title ? "Engineer" : "";
        want.note = c.note ? "Team lead" : "";
        want.address.label = 0;
        if (c.address) {
            want.address.street = "1 Main St";
            want.address.city = "Springfield";
            want.address.state = "IL";
            want.address.postalCode = "62701";
            want.address.country = "USA";
        }
        EXPECT_EQ(records.at("Smith"), want);
        EXPECT_EQ(OutlookNames(), std::multiset<std::string>{"Turing, Alan"}) << "nothing is written to Outlook";
        const std::optional<LinkRecord> link = GalLink();
        ASSERT_TRUE(link.has_value());
        EXPECT_EQ(link->state, static_cast<DWORD>(kLinkSynchronised));
        EXPECT_EQ(link->index, static_cast<BYTE>(CategoryIndex(kGalName)));
        ExpectSettledWithGal();
    }
}

// Here a single sync has to do both jobs: pair the user's own contacts with Outlook and fill the
// new category. Turing must reach Outlook while Lee must not.
TEST_F(GalSync, ALinkMadeBeforeTheUsersFirstHotSyncFillsItsCategoryThen) {
    AddGalLink();
    Person("Ann", "Lee");
    AddHandheld("Turing", "Alan");
    Sync(eSyncFast);
    EXPECT_EQ(GalNames(), std::set<std::string>{"Lee"}) << Dump();
    EXPECT_EQ(OutlookNames(), std::multiset<std::string>{"Turing, Alan"});
    ExpectSettledWithGal();
}

TEST_F(GalSync, EntriesWithoutNamesOrWithNothingToTake) {
    // Both cases expect two records, so an entry with no names is kept even when the options leave
    // nothing to copy from it.
    struct Case {
        const char* name;
        int email;  // GalEmail
        size_t records;
    } cases[] = {
        {"the address alone", 1, 2},
        {"nothing at all to take: a record without text", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        AddHandheld("Turing", "Alan");
        Sync(eSyncFast);
        AddGalLink();
        SetGalOptions({c.email, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        Entry({{"Email", "nobody@example.com"}});
        Person("Ann", "Lee");
        Sync(eSyncFast);
        // Counted from the database itself, because the entry without names has no last name to
        // look for and its record may hold no text at all.
        size_t live = 0;
        for (const auto& r : Db().records)
            if (!(r.attributes & 0x80) && r.category == CategoryIndex(kGalName)) ++live;
        EXPECT_EQ(live, c.records) << Dump();
        EXPECT_EQ(GalNames().count("Lee"), 1u);
        ExpectSettledWithGal();
    }
}

// ---- later HotSyncs

class GalSyncFilled : public GalSync {
protected:
    // Brings the world to the state after a first fill: one contact from each side paired by the
    // first sync, then the link and three directory entries brought over by the second. Options
    // are left unset, so e-mail is the field taken besides the names. If the final assertion fails
    // when the framework calls this, the test body does not run.
    void SetUp() override {
        GalSync::SetUp();
        AddHandheld("Turing", "Alan");
        AddOutlook("Hopper", "Grace");
        Sync(eSyncFast);
        AddGalLink();
        Person("Ann", "Lee");
        Person("Bob", "Smith");
        Person("Cy", "Po");
        Sync(eSyncFast);
        ASSERT_EQ(GalNames(), (std::set<std::string>{"Lee", "Po", "Smith"})) << Dump();
    }
    // Relies on e-mail being the first filled phone slot, as it is whenever that option is on. A
    // missing record and one without phones both give an empty string.
    std::string Email(const std::string& last) {
        const auto records = GalRecords();
        auto it = records.find(last);
        return it == records.end() || it->second.phones.empty() ? std::string() : it->second.phones[0].second;
    }
};

TEST_F(GalSyncFilled, AnEntryChangedAddedAndRemovedInTheDirectoryReachesTheHandheld) {
    // Read before the sync, because a deleted and re-added record would show the same name and
    // address but another id.
    const DWORD lee = HandheldId("Lee");
    SetEntry("Lee", 0x3003, "ann.lee@example.com");
    Person("Dee", "Ray");
    RemoveEntry("Po");
    Sync(eSyncFast);
    EXPECT_EQ(GalNames(), (std::set<std::string>{"Lee", "Ray", "Smith"})) << Dump();
    EXPECT_EQ(Email("Lee"), "ann.lee@example.com");
    EXPECT_EQ(HandheldId("Lee"), lee) << "the changed entry keeps its handheld record";
    EXPECT_EQ(Email("Ray"), "dee@example.com");
    EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Hopper, Grace", "Turing, Alan"}));
    ExpectSettledWithGal();
}

TEST_F(GalSyncFilled, AFailedImportLeavesTheCategorysRecordsAsTheyAre) {
    // Taken from the first SetUp and compared in all the cases. That works because each SetUp
    // builds the same contacts, and a Contact holds no record id.
    const auto before = GalRecords();
    std::vector<sim::AbEntry> saved;
    struct Case {
        const char* name;
        // The lambdas refer to the fixture and look the list up when they run, since each case
        // replaces the world after the table is built. Most repairs undo exactly their own fault,
        // so the sync after it sees a working directory again.
        std::function<void()> fault, repair;
        const char* message;  // in the logs; null: no entry
    } cases[] = {
        {"no list", [&] { Gal().containerId = 3; }, [&] { Gal().containerId = 0; }, nullptr},
        {"two lists",
         [&] { sim::world().outlook.addAbContainer(*profile, "Second List", sim::kExchangeAbProviderId, 0); },
         [&] { profile->addressBook.pop_back(); }, nullptr},
        {"the address book cannot be opened",
         [&] {
             const char* op = "IMAPISession::OpenAddressBook";
             // Fails from the next call on: the calls made so far, plus one. SetUp's own syncs
             // have already opened the address book, so a fixed number could fall on a call that
             // is past.
             sim::world().faults.failFrom(op, sim::world().faults.calls(op) + 1, MAPI_E_CALL_FAILED);
         },
         [&] { sim::world().faults.reset(); }, "Failed To Get AddressBook"},
        {"the list cannot be read", [&] { Gal().readError = MAPI_E_CALL_FAILED; }, [&] { Gal().readError = 0; },
         "Failed To Query Rows."},
        // A list without entries is taken as one that could not be read.
        {"an empty list", [&] { std::swap(saved, Gal().entries); }, [&] { std::swap(saved, Gal().entries); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // One change and one removal wait in the directory while the import fails. Neither may
        // reach the handheld yet: applying the removal would mean treating unread entries as gone.
        SetEntry("Lee", 0x3003, "ann.lee@example.com");
        RemoveEntry("Po");
        c.fault();
        Sync(eSyncFast);
        EXPECT_EQ(GalRecords(), before) << Dump();
        // Cases without a message are quiet: the import is given up with no failure in the log.
        // The others must be reported both in the HotSync log and in the sync-error file.
        if (c.message) {
            EXPECT_NE(Logged().find(c.message), std::string::npos) << Logged();
            EXPECT_NE(FileText("SyncErrQLZR.txt").find(c.message), std::string::npos);
        } else {
            EXPECT_EQ(Logged().find("Failed To"), std::string::npos) << Logged();
        }
        // Once the directory can be read again the changes arrive.
        c.repair();
        Sync(eSyncFast);
        EXPECT_EQ(GalNames(), (std::set<std::string>{"Lee", "Smith"})) << Dump();
        EXPECT_EQ(Email("Lee"), "ann.lee@example.com");
        ExpectSettledWithGal();
    }
}

TEST_F(GalSyncFilled, TheDirectoryFailingInTheMiddleAppliesTheRowsAlreadyReadAndKeepsTheRest) {
    // Makes Z1000 to Z1129. Together with Lee, Smith and Po that is 133 entries, more than one
    // batch of 128 rows.
    for (int i = 0; i < 130; ++i) Person("N" + std::to_string(1000 + i), "Z" + std::to_string(1000 + i));
    Sync(eSyncFast);
    ASSERT_EQ(GalNames().size(), 133u);
    // The first rows read: Lee, Smith, Po, then the new entries in order.
    SetEntry("Lee", 0x3003, "ann.lee@example.com");
    SetEntry("Z1128", 0x3003, "late@example.com");  // in the second batch of 128 rows
    // The removed entry cannot be told from one that was merely not read, so its record has to
    // stay until a complete import. The count goes from 133 to 132 only after the repair.
    RemoveEntry("Z1129");
    Gal().readError = MAPI_E_CALL_FAILED;
    Gal().readErrorAt = 128;
    Sync(eSyncFast);
    EXPECT_NE(Logged().find("Failed To Query Rows."), std::string::npos) << Logged();
    EXPECT_EQ(GalNames().size(), 133u) << "no record is deleted after a failed import";
    EXPECT_EQ(Email("Lee"), "ann.lee@example.com") << "the rows read before the failure are applied";
    EXPECT_EQ(Email("Z1128"), "n1128@example.com");
    Gal().readError = 0;
    Sync(eSyncFast);
    EXPECT_EQ(GalNames().size(), 132u);
    EXPECT_EQ(Email("Z1128"), "late@example.com");
    ExpectSettledWithGal();
}

TEST_F(GalSyncFilled, AnEntryThatCannotBeOpenedKeepsItsRecordWhileTheOthersGoOn) {
    // Business is switched on besides e-mail so that Smith's record holds a second number. A
    // record rebuilt without opening the entry would lose it, which the comparison with the saved
    // contact would show.
    SetGalOptions({1, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    SetEntry("Smith", 0x3A08, "555-0100");
    Sync(eSyncFast);
    const Contact smith = GalRecords().at("Smith");
    ASSERT_EQ(smith.phones.size(), 2u);

    SetEntry("Smith", 0x3A08, "555-0199");
    SetEntry("Lee", 0x3003, "ann.lee@example.com");
    // The fault lies on one entry, not on the list. The import therefore still counts as complete:
    // Lee's change arrives and Po's record is deleted, unlike after a failed read of the rows.
    EntryNamed("Smith")->openError = MAPI_E_NO_ACCESS;
    RemoveEntry("Po");
    Sync(eSyncFast);
    EXPECT_NE(Logged().find("Failed To Open GAL Item <Smith, Bob>"), std::string::npos) << Logged();
    EXPECT_EQ(GalRecords().at("Smith"), smith) << "not stripped to the table's row";
    EXPECT_EQ(Email("Lee"), "ann.lee@example.com");
    EXPECT_EQ(GalNames(), (std::set<std::string>{"Lee", "Smith"})) << "the entry that left the directory goes";

    EntryNamed("Smith")->openError = 0;
    Sync(eSyncFast);
    // Position 1 is the business number, after the e-mail address. The change missed while the
    // entry could not be opened arrives at the next fast sync.
    EXPECT_EQ(GalRecords().at("Smith").phones.at(1).second, "555-0199");
    ExpectSettledWithGal();
}

// ---- the overwrites

TEST_F(GalSyncFilled, HandheldOverwritesOutlookWritesNoDirectoryRecordToOutlookAndKeepsThem) {
    const auto before = GalRecords();
    // The link as it was before the overwrite; its state, flags, action and index are compared one
    // by one afterwards.
    const LinkRecord link = GalLink().value();
    Sync(eSyncHHOverwritesPC);
    EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Hopper, Grace", "Turing, Alan"})) << Dump();
    EXPECT_EQ(GalRecords(), before);
    const std::optional<LinkRecord> after = GalLink();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->state, link.state);
    EXPECT_EQ(after->flags, link.flags);
    EXPECT_EQ(after->action, link.action);
    EXPECT_EQ(after->index, link.index);

    // The relations were carried over: a directory change still reaches the same record.
    const DWORD lee = HandheldId("Lee");
    // Were the relations lost, the directory entry could come in as a second record or under a new
    // id. The same id with the new address shows that the pairing still holds.
    SetEntry("Lee", 0x3003, "ann.lee@example.com");
    Sync(eSyncFast);
    EXPECT_EQ(HandheldId("Lee"), lee);
    EXPECT_EQ(Email("Lee"), "ann.lee@example.com");
    EXPECT_EQ(GalNames(), (std::set<std::string>{"Lee", "Po", "Smith"}));
    ExpectSettledWithGal();
}

TEST_F(GalSyncFilled, OutlookOverwritesHandheldRefillsTheCategoryFromTheDirectory) {
    // Changed before the overwrite, so the new address shows that the category was filled from the
    // directory as it is now and not from earlier stored data.
    SetEntry("Lee", 0x3003, "ann.lee@example.com");
    Sync(eSyncPCOverwritesHH);
    EXPECT_EQ(GalNames(), (std::set<std::string>{"Lee", "Po", "Smith"})) << Dump();
    EXPECT_EQ(GalRecords().size(), 3u);
    EXPECT_EQ(Email("Lee"), "ann.lee@example.com");
    EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Hopper, Grace", "Turing, Alan"}));
    const std::optional<LinkRecord> link = GalLink();
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->flags & kGalFlag, static_cast<DWORD>(kGalFlag));
    // The exact state after the overwrite is left open; the link just must not be marked for
    // deletion.
    EXPECT_NE(link->state, static_cast<DWORD>(kLinkDeleted));
    ExpectSettledWithGal();
}

TEST_F(GalSync, ANewLinkStaysNewThroughHandheldOverwritesAndIsFilledByOutlookOverwrites) {
    struct Case {
        const char* name;
        DWORD type;
        std::set<std::string> filled;  // the category right after the overwrite
        DWORD state;                    // the link's state after it
    } cases[] = {
        // Extended links are left as they are by "Handheld overwrites Outlook": the link is
        // still new and fills its category at the next HotSync.
        {"Handheld overwrites Outlook", eSyncHHOverwritesPC, {}, kLinkNew},
        {"Outlook overwrites Handheld", eSyncPCOverwritesHH, {"Lee", "Smith"}, kLinkSynchronised},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        AddHandheld("Turing", "Alan");
        Sync(eSyncFast);
        AddGalLink();
        Person("Ann", "Lee");
        Person("Bob", "Smith");
        Sync(c.type);
        EXPECT_EQ(OutlookNames(), std::multiset<std::string>{"Turing, Alan"}) << Dump();
        if (c.filled.empty()) {
            // The link may not have its category on the handheld yet. An index that is not above 0
            // is then read as an empty set of names instead of looking up records under it.
            EXPECT_EQ(CategoryIndex(kGalName) > 0 ? GalNames() : std::set<std::string>{}, c.filled);
        } else {
            EXPECT_EQ(GalNames(), c.filled);
        }
        const std::optional<LinkRecord> link = GalLink();
        ASSERT_TRUE(link.has_value());
        EXPECT_EQ(link->state, c.state);
        EXPECT_EQ(link->flags & kGalFlag, static_cast<DWORD>(kGalFlag));
        EXPECT_EQ(link->action, static_cast<DWORD>(kOutlookOverwrites));
        // For the handheld overwrite this sync does the first fill; after the Outlook overwrite it
        // has to leave the two records as they are. Both cases must end in the same state.
        Sync(eSyncFast);
        EXPECT_EQ(GalNames(), (std::set<std::string>{"Lee", "Smith"})) << Dump();
        EXPECT_EQ(GalLink().value().state, static_cast<DWORD>(kLinkSynchronised));
        ExpectSettledWithGal();
    }
}

TEST_F(GalSync, InTheSubfolderSchemeOutlookOverwritesHandheldGivesANewLinkItsCategory) {
    // Set before the first sync, so the contacts are paired under this scheme from the start.
    sim::world().registry.setDword(sim::Hive::CurrentUser, kProductKey, "CategoryScheme", 2);
    AddHandheld("Turing", "Alan");
    Sync(eSyncFast);
    AddGalLink();
    Person("Ann", "Lee");
    Sync(eSyncPCOverwritesHH);
    EXPECT_EQ(GalNames(), std::set<std::string>{"Lee"});
    EXPECT_EQ(GalLink().value().index, static_cast<BYTE>(CategoryIndex(kGalName)));
    EXPECT_EQ(HandheldNames(), (std::multiset<std::string>{"Lee, Ann", "Turing, Alan"}));
    EXPECT_EQ(OutlookNames(), std::multiset<std::string>{"Turing, Alan"});
    ExpectSettledWithGal();
}

// ---- handheld edits of the directory's records

// The directory is one-way whatever actions the link was given: a handheld change of its
// category never reaches Outlook's folders and no entry is opened as an Outlook item.
TEST_F(GalSync, HandheldChangesInTheCategoryAreUndoneWhateverTheLinksActions) {
    // names is the category after the sync, and conflicts is the one contact expected in the
    // Conflicts folder. A new or edited record is kept there before it is undone; a delete or an
    // archive has no changed contact to keep, so null is expected.
    struct Change {
        const char* name;
        std::function<void()> make;
        std::set<std::string> names;     // the category afterwards
        const char* conflicts;           // kept aside in Conflicts, or null
    };
    const Change changes[] = {
        {"a new record",
         [&] {
             pim::ContactData mine;
             mine.lastName = "Mine";
             mine.firstName = "Own";
             sim::world().handheld.addContact(Db(), mine, CategoryIndex(kGalName));
         },
         {"Lee", "Smith"}, "Mine, Own"},
        {"an edit",
         [&] {
             pim::ContactData edited;
             // The edited contact starts empty and gets names only, so the edit also wipes the
             // e-mail address. Undoing it has to bring back the address as well as "Ann".
             edited.lastName = "Lee";
             edited.firstName = "Annie";
             sim::world().handheld.editContact(Db(), HandheldId("Lee"), edited);
         },
         {"Lee", "Smith"}, "Lee, Annie"},
        {"a delete", [&] { sim::world().handheld.remove(Db(), HandheldId("Lee")); }, {"Lee", "Smith"},
         nullptr},
        {"an archive", [&] { sim::world().handheld.archive(Db(), HandheldId("Lee")); }, {"Lee", "Smith"},
         nullptr},
    };
    // Four link actions times four changes make sixteen runs, each in a fresh world. The outcome
    // expected does not depend on the action.
    for (DWORD action : {0u, 1u, 2u, 3u})
        for (const Change& c : changes) {
            SCOPED_TRACE("action " + std::to_string(action) + ", " + c.name);
            TearDown();
            SetUp();
            AddHandheld("Turing", "Alan");
            AddOutlook("Hopper", "Grace");
            Sync(eSyncFast);
            // The action under test is given both for the first sync and for later ones, so
            // neither can fall back on the default.
            AddGalLink(action, action);
            Person("Ann", "Lee");
            Person("Bob", "Smith");
            Sync(eSyncFast);
            const Contact lee = GalRecords().at("Lee");
            const DWORD leeId = HandheldId("Lee");
            c.make();
            Sync(eSyncFast);
            EXPECT_EQ(GalNames(), c.names) << Dump();
            EXPECT_EQ(GalRecords().at("Lee"), lee) << "restored from the directory's own record";
            // A deleted record may return under a new id; after the other changes, archiving
            // included, Lee must keep the old one. The name is wrapped in a std::string because
            // comparing the pointers would not compare the text.
            if (std::string(c.name) != "a delete") {
                EXPECT_EQ(HandheldId("Lee"), leeId);
            }
            EXPECT_EQ(FileText("ZuruVed.txt").find("Failed to open Outlook item."), std::string::npos)
                << "no directory entry is opened as an Outlook item";
            EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Hopper, Grace", "Turing, Alan"}));
            // The product's folders may not exist when nothing was put in them, so a null folder
            // is treated as an empty one.
            const sim::Folder* conflicts = ProductFolder("Conflicts");
            EXPECT_EQ(conflicts ? OutlookNames(conflicts) : std::multiset<std::string>{},
                      c.conflicts ? std::multiset<std::string>{c.conflicts} : std::multiset<std::string>{});
            const sim::Folder* archives = ProductFolder("Archives");
            EXPECT_EQ(archives ? archives->items.size() : 0u, 0u);
            ExpectSettledWithGal();
        }
}

TEST_F(GalSyncFilled, AFolderContactMovedIntoTheCategoryGoesBackToItsCategory) {
    const DWORD turing = HandheldId("Turing");
    // Turing is an ordinary contact paired with an Outlook item, not a directory record. The move
    // is undone on the handheld, and the moved version is kept once in Conflicts without a copy
    // joining the directory's names.
    sim::world().handheld.moveToCategory(Db(), turing, CategoryIndex(kGalName));
    Sync(eSyncFast);
    EXPECT_EQ(GalNames(), (std::set<std::string>{"Lee", "Po", "Smith"})) << Dump();
    EXPECT_EQ(HandheldNames(), (std::multiset<std::string>{"Hopper, Grace", "Lee, Ann", "Po, Cy", "Smith, Bob",
                                                           "Turing, Alan"}));
    EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Hopper, Grace", "Turing, Alan"}));
    const sim::Folder* conflicts = ProductFolder("Conflicts");
    ASSERT_NE(conflicts, nullptr);
    EXPECT_EQ(OutlookNames(conflicts), std::multiset<std::string>{"Turing, Alan"}) << "the handheld change kept aside";
    ExpectSettledWithGal();
    // The settling check has run another slow sync; the multiset would show a second copy if that
    // sync had set the contact aside again.
    EXPECT_EQ(OutlookNames(conflicts), std::multiset<std::string>{"Turing, Alan"}) << "once";
}

TEST_F(GalSyncFilled, AHandheldEditWhileTheImportFailsWaitsForALaterRun) {
    const DWORD lee = HandheldId("Lee");
    const Contact original = GalRecords().at("Lee");
    pim::ContactData edited;
    edited.lastName = "Lee";
    edited.firstName = "Annie";
    sim::world().handheld.editContact(Db(), lee, edited);
    // Without the directory's rows there is nothing to restore Lee from, so the edit stays on the
    // handheld and no entry is opened in its place. The edit is undone by the slow sync after the
    // repair.
    Gal().readError = MAPI_E_CALL_FAILED;
    Sync(eSyncFast);
    EXPECT_EQ(GalRecords().at("Lee").first, "Annie") << Dump();
    EXPECT_EQ(GalNames(), (std::set<std::string>{"Lee", "Po", "Smith"}));
    EXPECT_NE(Logged().find("Failed To Query Rows."), std::string::npos) << Logged();
    EXPECT_EQ(FileText("ZuruVed.txt").find("Failed to open Outlook item."), std::string::npos);
    EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Hopper, Grace", "Turing, Alan"}));

    Gal().readError = 0;
    Sync(eSyncSlow);
    EXPECT_EQ(GalRecords().at("Lee"), original) << Dump();
    ExpectSettledWithGal();
}

// ---- the state around the link

TEST_F(GalSyncFilled, LostRelationshipsPairTheCategorysRecordsAgainWithoutDoubles) {
    // Removes the stored pairs of handheld records and directory entries. The next sync has to
    // match the existing records to the entries again.
    std::filesystem::remove(folder / "QLRels.dat");
    Sync(eSyncFast);
    EXPECT_EQ(GalRecords().size(), 3u) << Dump();
    EXPECT_EQ(GalNames(), (std::set<std::string>{"Lee", "Po", "Smith"}));
    EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Hopper, Grace", "Turing, Alan"}));
    // A change and a removal test the rebuilt pairs: both can reach the right records only if Lee
    // and Po were matched with their own entries.
    SetEntry("Lee", 0x3003, "ann.lee@example.com");
    RemoveEntry("Po");
    Sync(eSyncFast);
    EXPECT_EQ(GalNames(), (std::set<std::string>{"Lee", "Smith"})) << Dump();
    EXPECT_EQ(Email("Lee"), "ann.lee@example.com");
    ExpectSettledWithGal();
}

TEST_F(GalSync, InMultiPcModeTheLinkTravelsInTheSettingsNote) {
    // The value sits under the user's own subkey and its spelling has to stay exactly as written
    // here. It is set before the first sync so that the link is already stored in the note by
    // then.
    sim::world().registry.setDword(sim::Hive::CurrentUser, std::string(kProductKey) + "\\" + kUser, "IsMutliPcSyncer",
                                   1);
    AddHandheld("Turing", "Alan");
    AddGalLink();
    Person("Ann", "Lee");
    Person("Bob", "Smith");
    Sync(eSyncFast);
    ASSERT_EQ(GalNames(), (std::set<std::string>{"Lee", "Smith"})) << Dump();

    // Another PC of the user: no state files, only the note.
    for (const char* name : {"QLRels.dat", "QLRecs.dat", "QLSettings.dat", "QLCats.dat"})
        std::filesystem::remove(folder / name);
    // With the link file gone too, this change can reach the handheld only through the link kept
    // in the note. Two records afterwards mean the existing ones were paired again.
    SetEntry("Lee", 0x3003, "ann.lee@example.com");
    Sync(eSyncFast);
    EXPECT_EQ(GalRecords().size(), 2u) << Dump();
    EXPECT_EQ(GalRecords().at("Lee").phones.at(0).second, "ann.lee@example.com");
    EXPECT_EQ(OutlookNames(), std::multiset<std::string>{"Turing, Alan"});
    ExpectSettledWithGal();
}

TEST_F(GalSyncFilled, ADeletedLinkTakesItsCategoryAndRecordsOffTheHandheld) {
    LinksFile f = LinksFile::Read(folder / "QLCats.dat");
    for (LinkRecord& l : f.links)
        if (l.flags & kGalFlag) {
            // Marks the link the way a deletion leaves it: the state changes and the name gets a
            // suffix, but the record stays in the file. The next sync removes the category, its
            // records and then the link itself.
            l.state = kLinkDeleted;
            l.name += "[DeletedDeleted]";
        }
    f.Write(folder / "QLCats.dat");
    Sync(eSyncFast);
    EXPECT_EQ(CategoryIndex(kGalName), -1) << Dump();
    EXPECT_EQ(HandheldNames(), (std::multiset<std::string>{"Hopper, Grace", "Turing, Alan"}));
    EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Hopper, Grace", "Turing, Alan"}));
    EXPECT_FALSE(GalLink().has_value()) << "the settled link is removed";
    // The general check is enough here, since no directory category is left to compare.
    ExpectSettled();
}

TEST_F(GalSyncFilled, AnUpdateSyncRewritesTheCategoryFromTheDirectory) {
    // This setting turns the requested fast sync into an update sync. The check on the dump makes
    // sure that path really ran, because the names alone would be the same after an ordinary sync.
    SetSetting("NewAddressMode", "1");
    SetEntry("Lee", 0x3003, "ann.lee@example.com");
    Sync(eSyncFast);
    EXPECT_NE(Dump().find("Update Sync"), std::string::npos) << Dump();
    EXPECT_EQ(GalNames(), (std::set<std::string>{"Lee", "Po", "Smith"})) << Dump();
    EXPECT_EQ(GalRecords().size(), 3u);
    EXPECT_EQ(Email("Lee"), "ann.lee@example.com");
    EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Hopper, Grace", "Turing, Alan"}));
    ExpectSettledWithGal();
}

}  // namespace
