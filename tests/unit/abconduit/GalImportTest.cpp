// The Global Address List import through the contacts conduit on a simulated address book.
#include <map>
#include <string>
#include <vector>

#include "abconduit/model/GContactsRecord.h"
#include "abconduit/model/GContactsTable.h"
#include "framework/error/ResultCodes.h"
#include "framework/table/GIterator.h"
#include "unit/engine/OutlookConduitFixture.h"

namespace {

// The import returns an unsigned DWORD, so its -1 is compared as the same bit pattern, 0xFFFFFFFF.
constexpr DWORD kFailed = static_cast<DWORD>(-1);
// Id and index differ on purpose of the checks: relations carry the id, 7, and imported records
// carry the index, 3, so a mix-up of the two shows.
constexpr BYTE kGalCategoryId = 7;
constexpr BYTE kGalCategoryIndex = 3;

using Phones = std::vector<std::pair<LONG, std::string>>;

// The readable fields of an imported record.
struct Imported {
    // The display slot starts at -1, which no case expects, so a value that was not read cannot
    // pass for slot 0.
    LONG status = 0, recId = 0, category = 0, display = -1;
    std::string entryId, first, last, title, company, body;
    Phones phones;  // the filled slots, in order
    std::string address, city, state, zip, country;
    std::vector<LONG> addressLabels;
    // True when slot 6, the last of the seven, has neither a number nor a label; the six phone
    // options can fill slots 0 to 5 at most.
    bool seventhEmpty = false;
};

std::string S(const CString& s) { return s.GetString(); }

// Sets up one simulated address list and one link to it. Tests fill the list with Entry, describe
// earlier runs with Relate, run the import and read its result back with Records and Seen.
class GalImportTest : public OutlookConduitTest {
protected:
    void SetUp() override {
        OutlookConduitTest::SetUp();
        profile = o().profile("Outlook");
        gal = &o().addAbContainer(*profile, "Global Address List", sim::kExchangeAbProviderId, 0);
        Logon();
        link.m_nCategoryId = kGalCategoryId;
        link.m_nCategoryIndex = kGalCategoryIndex;
        link.m_nKind = kdLinkExtended;
        link.m_nFlags = kdLinkFlagGal;
        link.m_nState = 5;
        link.m_nFirstSyncAction = 1;
        link.m_nAction = 1;
        link.m_strName = "Global Address";
        link.m_strPath = "Global Address List";
        // The conduit gets a pointer to the fixture's own link, so a test that changes
        // link.m_nState between two imports changes what the next import sees.
        conduit->m_pCurrentLink = &link;
    }

    // An entry of the list from readable names of its properties; its hex entry id.
    CString Entry(const std::map<std::string, std::string>& fields, std::vector<std::string> proxies = {},
                        sim::AbContainer* in = nullptr) {
        // Tests name properties by the words on the left. A word that is not in this table makes
        // ids.at throw, so a typing error ends the test instead of dropping the field.
        static const std::map<std::string, uint16_t> ids = {
            {"DisplayName", 0x3001}, {"GivenName", 0x3A06}, {"Surname", 0x3A11}, {"Email", 0x3003},
            {"Comment", 0x3004},     {"Business", 0x3A08},  {"Home", 0x3A09},    {"Company", 0x3A16},
            {"Title", 0x3A17},       {"Mobile", 0x3A1C},    {"Pager", 0x3A21},   {"Fax", 0x3A23},
            {"Country", 0x3A26},     {"City", 0x3A27},      {"State", 0x3A28},   {"Street", 0x3A29},
            {"Zip", 0x3A2A}};
        sim::PropMap props;
        for (const auto& [name, value] : fields) props[sim::PropKey::Tag(ids.at(name))] = sim::Value::Str(value);
        // An entry without proxies gets no such property at all, which is not the same as having
        // an empty list.
        if (!proxies.empty()) props[sim::PropKey::Tag(0x800F)] = sim::Value::MvStr(std::move(proxies));
        sim::AbContainer& c = in ? *in : *gal;
        // The entry is added first and its id is then taken from the stored entry, so the returned
        // key can be compared with a record's entry id.
        return CString(sim::HexText(o().abEntryId(c, &o().addAbEntry(c, props))));
    }
    // A directory entry with every detail.
    CString Bob() {
        // Two fields differ from what the import delivers: the SMTP proxy is taken instead of the
        // e-mail value, and the fax number loses the blanks around it.
        return Entry({{"GivenName", "Bob"}, {"Surname", "Smith"}, {"DisplayName", "Bob Smith"},
                      {"Email", "/o=org/cn=bob"}, {"Comment", "Team lead"}, {"Business", "555-0100"},
                      {"Home", "555-0101"}, {"Company", "Acme"}, {"Title", "Engineer"}, {"Mobile", "555-0102"},
                      {"Pager", "555-0103"}, {"Fax", " 555-0104 "}, {"Country", "USA"}, {"City", "Springfield"},
                      {"State", "IL"}, {"Street", "1 Main St"}, {"Zip", "62701"}},
                     {"SMTP:bob@example.com"});
    }
    // Turns a key back into bytes, two hex digits each, so "00AA" gives 0x00 and 0xAA. The key
    // must belong to an entry in the profile. The reference leads to the stored entry, so a change
    // through it shows at the next import.
    sim::AbEntry& EntryOf(const CString& key) {
        sim::Bytes id;
        for (int i = 0; i + 1 < key.GetLength(); i += 2)
            id.push_back(static_cast<uint8_t>(std::stoi(std::string(key.Mid(i, 2).GetString()), nullptr, 16)));
        return *o().findAb(*profile, id).entry;
    }

    // Options in the order of GetGalOptions.
    void Options(std::vector<int> v) {
        // The list needs ten values, because operator[] does not check the index. They stand for
        // email, business, home, mobile, pager, fax, address, company, title and body.
        conduit->m_settings.SetGalOptions(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
    }

    // Plays the part of an earlier run that left a relation between a handheld record and an
    // entry. The category is set in a second step, as it is not among the values given to Add.
    void Relate(DWORD recordId, const CString& entryId, BYTE categoryId, DWORD crc = 0) {
        conduit->m_relations.Add(recordId, entryId, CString(), CString(), crc, 0, 0, 0);
        conduit->m_relations.SetCategoryId(recordId, categoryId);
    }

    // Copies the records out of the "modified" table of the Outlook side, so tests can compare
    // plain values after the iterator is gone.
    std::vector<Imported> Records() const {
        std::vector<Imported> out;
        GIterator* it = conduit->CreateIterator(conduit->m_pOLModified);
        GContactsRecord* r = nullptr;
        // The walk ends either on a status other than 0 or on a null record, so r is valid in the
        // body.
        for (CkdError e = it->GetFirst(&r); e.GetStatus() == 0 && r; e = it->GetNext(&r)) {
            Imported x;
            CString text;
            r->GetStatus(&x.status);
            r->GetRecID(&x.recId);
            r->GetCategoryIdx(&x.category);
            r->GetDisplayPhone(&x.display);
            // The same text buffer serves one getter after another, so each value has to be copied
            // out before the next call overwrites it.
            r->GetEntryID(&text), x.entryId = S(text);
            r->GetFirst(&text), x.first = S(text);
            r->GetName(&text), x.last = S(text);
            r->GetTitle(&text), x.title = S(text);
            r->GetCompany(&text), x.company = S(text);
            r->GetBody(&text), x.body = S(text);
            for (int n = 0; n < 7; ++n) {
                LONG label = 0;
                r->GetPhone(n, &text);
                r->GetPhoneLabelID(n, &label);
                // Empty slots are left out, so the position in phones equals the slot number just
                // as long as the import leaves no gap between filled slots.
                if (!text.IsEmpty()) x.phones.emplace_back(label, S(text));
                if (n == 6) x.seventhEmpty = text.IsEmpty() && label == 0;
            }
            r->GetAddress(0, &text), x.address = S(text);
            r->GetCity(0, &text), x.city = S(text);
            r->GetState(0, &text), x.state = S(text);
            r->GetZipCode(0, &text), x.zip = S(text);
            r->GetCountry(0, &text), x.country = S(text);
            for (int n = 0; n < 3; ++n) {
                // Starting at -1 makes a label that the getter leaves untouched differ from the
                // expected 0, 1 and 2.
                LONG label = -1;
                r->GetAddressLabelID(n, &label);
                x.addressLabels.push_back(label);
            }
            out.push_back(x);
        }
        // The table made the iterator and takes it back; the copies in out do not depend on it.
        conduit->m_pOLModified->DeleteIterator(it);
        return out;
    }

    // Tells whether the import has marked a relation as seen. This means something only if
    // MarkAllUnseen ran after the relation was added and before the import.
    bool Seen(DWORD recordId) { return !conduit->m_relations.IsUnseen(recordId); }

    // Joins the log lines into one text, so that a message can be searched for without knowing its
    // line, and an empty text means that nothing was logged.
    static std::string Logged() {
        std::string all;
        for (const auto& line : HotSyncLines()) all += line + "\n";
        return all;
    }

    sim::Profile* profile = nullptr;
    sim::AbContainer* gal = nullptr;
    CategoryLink link;
};

// Imports the same entry under different options. Slots fill without gaps in the order e-mail,
// business, home, mobile, pager, fax, and each keeps its own label. The display phone is the first
// slot that is not the e-mail: with e-mail, mobile and fax the mobile number sits in slot 1, so
// display is 1, while business and pager give 0. With no phone beside the e-mail it stays 0.
TEST_F(GalImportTest, EachOptionTakesItsFieldsInTheTablesOrder) {
    struct Case {
        const char* name;
        std::vector<int> options;  // email business home mobile pager fax address company title body
        Phones phones;
        LONG display;
        bool address, company, title, body;
    } cases[] = {
        {"the defaults: e-mail only", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {{4, "bob@example.com"}}, 0, false, false, false,
         false},
        {"every option",
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {{4, "bob@example.com"}, {0, "555-0100"}, {1, "555-0101"}, {7, "555-0102"}, {6, "555-0103"}, {2, "555-0104"}},
         1, true, true, true, true},
        {"home only", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {{1, "555-0101"}}, 0, false, false, false, false},
        {"nothing but the names", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 0, false, false, false, false},
        {"e-mail, mobile and fax",
         {1, 0, 0, 1, 0, 1, 0, 0, 0, 0},
         {{4, "bob@example.com"}, {7, "555-0102"}, {2, "555-0104"}},
         1, false, false, false, false},
        {"business and pager", {0, 1, 0, 0, 1, 0, 0, 0, 0, 0}, {{0, "555-0100"}, {6, "555-0103"}}, 0, false, false,
         false, false},
        {"address", {1, 0, 0, 0, 0, 0, 1, 0, 0, 0}, {{4, "bob@example.com"}}, 0, true, false, false, false},
        {"company, title and note", {1, 0, 0, 0, 0, 0, 0, 1, 1, 1}, {{4, "bob@example.com"}}, 0, false, true, true,
         true},
    };
    const CString bob = Bob();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the record of the case before would still be in the table and the check for
        // exactly one record would mean nothing.
        conduit->m_pOLModified->DeleteAllRecords();
        Options(c.options);
        EXPECT_EQ(0u, conduit->ImportGlobalAddressList());
        std::vector<Imported> got = Records();
        ASSERT_EQ(1u, got.size());
        const Imported& r = got[0];
        // No relation exists in this test, so the record is new in each case and has record id 0.
        EXPECT_EQ(GRecord::kNew, r.status);
        EXPECT_EQ(0, r.recId);
        EXPECT_EQ(S(bob), r.entryId);
        EXPECT_EQ(kGalCategoryIndex, r.category);
        EXPECT_EQ("Bob", r.first);
        EXPECT_EQ("Smith", r.last);
        EXPECT_EQ(c.phones, r.phones);
        EXPECT_TRUE(r.seventhEmpty);
        EXPECT_EQ(c.display, r.display);
        EXPECT_EQ(c.title ? "Engineer" : "", r.title);
        EXPECT_EQ(c.company ? "Acme" : "", r.company);
        EXPECT_EQ(c.body ? "Team lead" : "", r.body);
        EXPECT_EQ(c.address ? "1 Main St" : "", r.address);
        EXPECT_EQ(c.address ? "Springfield" : "", r.city);
        EXPECT_EQ(c.address ? "IL" : "", r.state);
        EXPECT_EQ(c.address ? "62701" : "", r.zip);
        EXPECT_EQ(c.address ? "USA" : "", r.country);
        // The three address labels are set even when the address option is off and the address
        // fields stay empty.
        EXPECT_EQ((std::vector<LONG>{0, 1, 2}), r.addressLabels);
    }
    // Checked once after the loop, so it covers the errors of all the cases together.
    EXPECT_EQ(0, conduit->m_errors.GetCount());
}

// Shows how the address is chosen. A proxy starting with "SMTP:" in capitals wins wherever it
// stands; without one the last proxy whose prefix matches in another case wins, so c2 beats c1;
// without either the e-mail property is used. An empty "SMTP:" still counts as the choice, so that
// entry is skipped although it has an e-mail value. Names are trimmed, but a display name that
// replaces blank names goes into the last name with its blanks.
TEST_F(GalImportTest, OnlyEntriesWithAnAddressBecomeRecordsWithTheirNamesAndSmtpAddress) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> fields;
        std::vector<std::string> proxies;
        const char* email;  // null: no record
        const char* first;
        const char* last;
    } cases[] = {
        {"secondary then primary", {{"Surname", "A"}}, {"smtp:a@old.example", "SMTP:a@example.com"}, "a@example.com",
         "", "A"},
        {"primary then secondary", {{"Surname", "B"}}, {"SMTP:b@example.com", "smtp:b@old.example"}, "b@example.com",
         "", "B"},
        {"two secondaries", {{"Surname", "C"}}, {"smtp:c1@example.com", "SmTp:c2@example.com"}, "c2@example.com", "",
         "C"},
        {"no SMTP proxy: the e-mail address", {{"Surname", "D"}, {"Email", "d@example.com"}}, {"X400:c=US"},
         "d@example.com", "", "D"},
        {"an empty primary skips", {{"Surname", "E"}, {"Email", "e@example.com"}}, {"SMTP:"}, nullptr, "", ""},
        {"no address skips", {{"Surname", "F"}}, {}, nullptr, "", ""},
        {"names trimmed", {{"GivenName", "  Gil "}, {"Surname", "\tHart  "}, {"Email", "g@example.com"}}, {},
         "g@example.com", "Gil", "Hart"},
        {"blank names: the display name as it stands",
         {{"GivenName", "  "}, {"DisplayName", " Help Desk "}, {"Email", "h@example.com"}},
         {},
         "h@example.com",
         "",
         " Help Desk "},
    };
    // A record does not tell which case it came from, so the address serves as key. The addresses
    // must therefore be unique. Two of the eight cases expect no record, which leaves six keys and
    // six expected records.
    std::map<std::string, const Case*> byAddress;
    for (const Case& c : cases) {
        Entry(c.fields, c.proxies);
        if (c.email) byAddress[c.email] = &c;
    }
    Options({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // the address decides also when it is not taken
    EXPECT_EQ(0u, conduit->ImportGlobalAddressList());
    EXPECT_EQ(static_cast<int>(byAddress.size()), conduit->m_pOLModified->RecordCount());

    Options({1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The first run's records are removed, so that the second run is counted and compared by
    // itself.
    conduit->m_pOLModified->DeleteAllRecords();
    EXPECT_EQ(0u, conduit->ImportGlobalAddressList());
    std::vector<Imported> got = Records();
    ASSERT_EQ(byAddress.size(), got.size());
    for (const Imported& r : got) {
        // An assertion and not an expectation, because the lines below read phones[0].
        ASSERT_EQ(1u, r.phones.size());
        // An address that no case expects makes at throw, so an entry that should have been
        // skipped cannot go unnoticed.
        const Case* c = byAddress.at(r.phones[0].second);
        SCOPED_TRACE(c->name);
        EXPECT_EQ(4, r.phones[0].first);
        EXPECT_EQ(c->first, r.first);
        EXPECT_EQ(c->last, r.last);
    }
}

// A record counts as unchanged only if the CRC and the category of its relation both fit and
// nothing forces a rewrite. The cases break one condition at a time. Ann has no relation and is
// new in each of them.
TEST_F(GalImportTest, RelationsDecideNewModifiedOrUnchangedAndAreMarkedSeen) {
    const CString bob = Bob();
    const CString ann = Entry({{"GivenName", "Ann"}, {"Surname", "Lee"}, {"Email", "ann@example.com"}});
    const CString cy = Entry({{"Surname", "Cy"}});  // no address: no record
    // This first import runs without relations and serves to learn the CRC of Bob's record, which
    // the relations below need.
    EXPECT_EQ(0u, conduit->ImportGlobalAddressList());
    LONG bobCrc = 0;
    // The loop body runs once: the step sets the iterator to null. It serves to limit the iterator
    // to this block.
    for (GIterator* it = conduit->CreateIterator(conduit->m_pOLModified); it; it = nullptr) {
        GRecord* r = nullptr;
        it->FindByEntryID(bob, &r);
        ASSERT_NE(nullptr, r);
        r->GetCRC(&bobCrc);
        conduit->m_pOLModified->DeleteIterator(it);
    }

    struct Case {
        const char* name;
        DWORD crc;  // of bob's relation; 0: the CRC of bob's record
        BYTE category;
        bool update, recovery, reread, linkDeleted;
        LONG want;
    } cases[] = {
        {"same CRC and category", 0, kGalCategoryId, false, false, false, false, GRecord::kUnchanged},
        {"another CRC", 12345, kGalCategoryId, false, false, false, false, GRecord::kModified},
        {"another category", 0, 2, false, false, false, false, GRecord::kModified},
        {"update sync", 0, kGalCategoryId, true, false, false, false, GRecord::kModified},
        {"recovery sync", 0, kGalCategoryId, false, true, false, false, GRecord::kModified},
        {"every item reread", 0, kGalCategoryId, false, false, true, false, GRecord::kModified},
        {"deleted link", 0, kGalCategoryId, false, false, false, true, GRecord::kModified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conduit->m_pOLModified->DeleteAllRecords();
        conduit->m_relations.RemoveAll();
        // A 0 in the table stands for the CRC learned above, so "same CRC" cases need no fixed
        // number that a change of the record layout would spoil.
        Relate(11, bob, c.category, c.crc ? c.crc : static_cast<DWORD>(bobCrc));
        Relate(12, cy, kGalCategoryId);
        Relate(13, "00AA", kGalCategoryId);  // an entry that left the directory
        // Has to follow the three Relate calls, so that each relation starts unseen and the checks
        // below show what the import marked.
        conduit->m_relations.MarkAllUnseen();
        // The three flags and the link state are set in every case, including the false ones, so
        // nothing carries over from the case before.
        conduit->m_bUpdateNeeded = c.update;
        conduit->m_bRecoveryNeeded = c.recovery;
        conduit->m_bRereadAllOutlookItems = c.reread;
        link.m_nState = c.linkDeleted ? kdLinkDeleted : 5;

        EXPECT_EQ(0u, conduit->ImportGlobalAddressList());
        std::map<std::string, Imported> got;
        for (const Imported& r : Records()) got[r.entryId] = r;
        // Bob and Ann. An unchanged entry still yields a record, while Cy, who has no address,
        // yields none and is still marked seen.
        ASSERT_EQ(2u, got.size());
        EXPECT_EQ(c.want, got[S(bob)].status);
        EXPECT_EQ(11, got[S(bob)].recId);
        EXPECT_EQ(GRecord::kNew, got[S(ann)].status);
        EXPECT_TRUE(Seen(11));
        EXPECT_TRUE(Seen(12)) << "a skipped entry keeps its handheld record";
        EXPECT_FALSE(Seen(13)) << "a gone entry is left for the read to delete";
    }
}

// Two imports with the work of a sync between them played by hand: the relations are built from
// the first run's records, so the second run has real CRCs to compare.
TEST_F(GalImportTest, AnEntryChangedAddedOrRemovedShowsAtTheNextImport) {
    const CString bob = Bob();
    const CString ann = Entry({{"GivenName", "Ann"}, {"Surname", "Lee"}, {"Email", "ann@example.com"}});
    const CString cy = Entry({{"GivenName", "Cy"}, {"Surname", "Po"}, {"Email", "cy@example.com"}});
    ASSERT_EQ(0u, conduit->ImportGlobalAddressList());
    // The first run wrote each record to the handheld with its CRC in the relation.
    DWORD next = 100;
    GIterator* it = conduit->CreateIterator(conduit->m_pOLModified);
    GRecord* r = nullptr;
    // The id is raised before use, so the three relations get the record ids 101, 102 and 103.
    for (CkdError e = it->GetFirst(&r); e.GetStatus() == 0 && r; e = it->GetNext(&r)) {
        CString key;
        LONG crc = 0;
        r->GetEntryID(&key);
        r->GetCRC(&crc);
        Relate(++next, key, kGalCategoryId, static_cast<DWORD>(crc));
    }
    conduit->m_pOLModified->DeleteIterator(it);
    ASSERT_EQ(3, conduit->m_relations.GetCount());

    // Between the runs: Ann's address changes, Dee joins, Cy leaves.
    EntryOf(ann).props[sim::PropKey::Tag(0x3003)] = sim::Value::Str("ann.lee@example.com");
    const CString dee = Entry({{"Surname", "Dee"}, {"Email", "dee@example.com"}});
    // The entry leaves the directory but its relation stays, and its record id is what the last
    // check asks about.
    const DWORD cyId = conduit->m_relations.GetRecordId(cy);
    std::erase_if(gal->entries, [&](const sim::AbEntry& e) { return CString(sim::HexText(o().abEntryId(*gal, &e))) == cy; });
    // From here on only the second import can mark a relation as seen, so Cy's relation stays
    // unseen.
    conduit->m_relations.MarkAllUnseen();
    conduit->m_pOLModified->DeleteAllRecords();

    ASSERT_EQ(0u, conduit->ImportGlobalAddressList());
    std::map<std::string, Imported> got;
    for (const Imported& x : Records()) got[x.entryId] = x;
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(GRecord::kUnchanged, got[S(bob)].status);
    EXPECT_EQ(GRecord::kModified, got[S(ann)].status);
    // A changed entry keeps the record id of its relation, so the change goes to the existing
    // handheld record. Dee has no relation and gets 0.
    EXPECT_EQ(static_cast<LONG>(conduit->m_relations.GetRecordId(ann)), got[S(ann)].recId);
    EXPECT_EQ((Phones{{4, "ann.lee@example.com"}}), got[S(ann)].phones);
    EXPECT_EQ(GRecord::kNew, got[S(dee)].status);
    EXPECT_EQ(0, got[S(dee)].recId);
    EXPECT_FALSE(Seen(cyId)) << "the read of the Outlook side deletes the gone entry's handheld record";
}

// The import treats these three situations as nothing to do and not as a failure: it returns 0 and
// logs nothing. It still marks the relations of the link's category as seen, so that no handheld
// record looks as if its entry had gone.
TEST_F(GalImportTest, WithoutExactlyOneListOrWithAnEmptyOneNothingIsImportedAndTheLinksRecordsAreKept) {
    struct Case {
        const char* name;
        int lists;
        bool entries;
    } cases[] = {{"no list", 0, true}, {"two lists", 2, true}, {"an empty list", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This also takes away the list that SetUp added, so gal must not be used here and each
        // new list is passed to Entry by its address.
        profile->addressBook.clear();
        for (int i = 0; i < c.lists; ++i) {
            sim::AbContainer& l = o().addAbContainer(*profile, "Global Address List", sim::kExchangeAbProviderId, 0);
            if (c.entries) Entry({{"Surname", "X"}, {"Email", "x@example.com"}}, {}, &l);
        }
        conduit->m_relations.RemoveAll();
        Relate(21, "00AA", kGalCategoryId);
        Relate(22, "00BB", 1);
        conduit->m_relations.MarkAllUnseen();
        EXPECT_EQ(0u, conduit->ImportGlobalAddressList());
        EXPECT_EQ(0, conduit->m_pOLModified->RecordCount());
        EXPECT_EQ(0, conduit->m_errors.GetCount());
        EXPECT_TRUE(Seen(21));
        EXPECT_FALSE(Seen(22)) << "another category's relation is not the import's";
    }
    // The log is read once after the loop, so it stands for the three cases together.
    EXPECT_EQ("", Logged());
}

// Makes one call after another fail. The list is searched for before it is read, which uses up one
// QueryRows call. The second call fails on the first batch and leaves 0 records; the third fails
// after a batch with both entries and leaves their 2 records in the table.
TEST_F(GalImportTest, EveryFailureExitReportsItselfAndKeepsTheLinksRecords) {
    // nth: the call of the import that fails (after the calls of finding the list).
    struct Case {
        const char* op;
        int nth;
        const char* message;
        int records;  // made before the failure
    } cases[] = {
        {"IMAPISession::OpenAddressBook", 1, "Failed To Get AddressBook", 0},
        {"IAddrBook::OpenEntry", 2, "Failed To Open GAL", 0},
        {"IABContainer::GetContentsTable", 1, "Failed To Get Contents Table", 0},
        {"IMAPITable::SetColumns", 2, "Failed To Get Contents Table", 0},
        {"IMAPITable::QueryRows", 2, "Failed To Query Rows.", 0},
        {"IMAPITable::QueryRows", 3, "Failed To Query Rows.", 2},
    };
    const CString bob = Bob();
    Entry({{"Surname", "Lee"}, {"Email", "lee@example.com"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " #" + std::to_string(c.nth));
        // The log is emptied for each case, because "Failed To Query Rows." and the contents table
        // message are expected twice and could otherwise be found from the case before.
        sim::world().hotsyncLog.clear();
        conduit->m_pOLModified->DeleteAllRecords();
        conduit->m_relations.RemoveAll();
        Relate(31, bob, kGalCategoryId);
        Relate(32, "00AA", kGalCategoryId);
        Relate(33, "00BB", 1);
        conduit->m_relations.MarkAllUnseen();
        // The fault is set by absolute call number, so the calls already made in earlier cases are
        // added to nth.
        sim::world().faults.fail(c.op, sim::world().faults.calls(c.op) + c.nth, MAPI_E_CALL_FAILED);

        EXPECT_EQ(kFailed, conduit->ImportGlobalAddressList());
        EXPECT_EQ(c.records, conduit->m_pOLModified->RecordCount());
        EXPECT_EQ(0, conduit->m_errors.GetCount()) << "the entries are flushed";
        EXPECT_NE(std::string::npos, Logged().find(c.message)) << Logged();
        EXPECT_TRUE(Seen(31));
        EXPECT_TRUE(Seen(32)) << "no record of the link is deleted after a failure";
        // Marking after a failure is limited to the link's own category, 7; this relation belongs
        // to category 1.
        EXPECT_FALSE(Seen(33));
    }
}

// One unreadable entry does not stop the import: Ann is still imported, but the result is the
// failure code, and Bob's relation is marked seen so that his handheld record stays.
TEST_F(GalImportTest, AnEntryWhoseDetailsCannotBeReadKeepsItsHandheldRecord) {
    struct Case {
        const char* name;
        bool openFails;  // else reading its properties fails
        const char* message;
    } cases[] = {
        {"cannot be opened", true, "Failed To Open GAL Item <Smith, Bob>"},
        {"properties cannot be read", false, "Failed To Get GAL Item Props <Smith, Bob>"},
    };
    const CString bobKey = Bob();
    const CString ann =
        Entry({{"GivenName", "Ann"}, {"Surname", "Lee"}, {"Email", "ann@example.com"}, {"Business", "555-0200"}});
    // The business phone makes the import open each entry for its details. With the e-mail alone
    // the faults below would not be reached.
    Options({1, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::world().faults.reset();
        sim::world().hotsyncLog.clear();
        conduit->m_pOLModified->DeleteAllRecords();
        conduit->m_relations.RemoveAll();
        Relate(41, bobKey, kGalCategoryId);
        conduit->m_relations.MarkAllUnseen();
        // Set in both cases, since the error stays with the entry and would otherwise last from
        // the first case into the second.
        EntryOf(bobKey).openError = c.openFails ? MAPI_E_NO_ACCESS : 0;
        // Call number 1 is enough here because the counters were reset above. Bob was added first,
        // so the failing call is his.
        if (!c.openFails) sim::world().faults.fail("IMailUser::GetProps", 1, MAPI_E_CALL_FAILED);

        EXPECT_EQ(kFailed, conduit->ImportGlobalAddressList());
        std::vector<Imported> got = Records();
        ASSERT_EQ(1u, got.size()) << "only the readable entry is imported";
        EXPECT_EQ(S(ann), got[0].entryId);
        EXPECT_EQ((Phones{{4, "ann@example.com"}, {0, "555-0200"}}), got[0].phones);
        EXPECT_TRUE(Seen(41));
        EXPECT_NE(std::string::npos, Logged().find(c.message)) << Logged();
    }

    // With the e-mail address alone the entry is not opened at all.
    sim::world().faults.reset();
    conduit->m_pOLModified->DeleteAllRecords();
    // The entry still refuses to be opened, so the result 0 and the two records show that the
    // import did not try. The call count below confirms it.
    EntryOf(bobKey).openError = MAPI_E_NO_ACCESS;
    Options({1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(0u, conduit->ImportGlobalAddressList());
    EXPECT_EQ(2, conduit->m_pOLModified->RecordCount());
    EXPECT_EQ(0, sim::world().faults.calls("IABContainer::OpenEntry"));
}

// With 130 entries the second batch holds 2 rows. A short batch does not end the reading; only an
// empty one does, which costs one more call.
TEST_F(GalImportTest, RowsAreReadInBatchesOf128) {
    for (int i = 0; i < 130; ++i)
        Entry({{"Surname", "N" + std::to_string(i)}, {"Email", std::to_string(i) + "@example.com"}});
    // The count is compared as a difference, so calls made before the import do not matter.
    const int before = sim::world().faults.calls("IMAPITable::QueryRows");
    EXPECT_EQ(0u, conduit->ImportGlobalAddressList());
    EXPECT_EQ(130, conduit->m_pOLModified->RecordCount());
    // One for finding the list, then 128, 2 and none.
    EXPECT_EQ(4, sim::world().faults.calls("IMAPITable::QueryRows") - before);
}

// With no table to hold the record the import stops with its own result code and not with the
// general -1. The relations of the link are marked seen on this way out too.
TEST_F(GalImportTest, ARecordThatCannotBeMadeEndsTheImportWithTheWorkingObjectCode) {
    Bob();
    Relate(51, "00AA", kGalCategoryId);
    conduit->m_relations.MarkAllUnseen();
    delete conduit->m_pOLModified;
    // The pointer has to be null and not just freed, because the import would otherwise work on a
    // deleted table.
    conduit->m_pOLModified = nullptr;
    EXPECT_EQ(kdResultWorkingObject, conduit->ImportGlobalAddressList());
    EXPECT_TRUE(Seen(51));
}

// Applies a handheld deletion to an entry for which the context has no Outlook record. The call
// succeeds without touching anything: the relation and its CRC of 99 stay, and no Outlook record
// is made.
TEST_F(GalImportTest, AHandheldChangeOfAnEntryWithoutRecordIsLeftAsItIs) {
    // The handheld tables must exist before CreateRecord can be asked for a record in one of them.
    ASSERT_EQ(0u, conduit->CreateHandheldTables());
    GRecord* handheld = conduit->CreateRecord(conduit->m_pHHModified);
    ASSERT_NE(nullptr, handheld);
    handheld->SetRecID(61);
    Relate(61, Bob(), kGalCategoryId, 99);
    BaseConduit::ApplyContext c{handheld, 61, GRecord::kDeleted, nullptr, GRecord::kUnchanged};
    EXPECT_EQ(0u, conduit->ApplyHandheldDeleted(c));
    EXPECT_TRUE(conduit->m_relations.FindByRecordId(61));
    EXPECT_EQ(99u, conduit->m_relations.GetCrc(61));
    EXPECT_EQ(0, conduit->m_pOLModified->RecordCount());
    EXPECT_EQ(0, conduit->m_errors.GetCount());
}

}  // namespace
