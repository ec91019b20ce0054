/*
 * Saves the shared simulated world to a folder, loads it back and compares. The round trip fills a
 * world through Populate, reloads it and saves once more to compare the files as text. The second
 * test edits outlook.json between save and load to see which items count as changed; the third
 * loads broken files and expects an exception and a world without stores. Loading replaces the
 * world's objects, so after it the tests look things up again from sim::world() instead of using
 * World's pointers.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "OutlookWorld.h"
#include "SimTestFolder.h"

using namespace outlook_test;

namespace {

// A world with something of every kind the file keeps.
void Populate(World& w) {
    w.o.version = sim::OutlookVersion::V2002;
    w.store->objectModelIdTail = {1, 2, 3};
    w.store->offline = false;
    w.store->longTermIdsInTables = true;
    sim::Folder& sub = w.o.addFolder(*w.store, *w.contacts, "Business", std::string("IPF.Contact"));
    sub.offlineFlags = 1;
    sub.readOnly = true;
    sim::Item& c = w.o.addContact(*w.store, sub,
                                  {{"LastName", "M\xFCller"}, {"FirstName", "Anna"}, {"Birthday", "1970-03-04"},
                                   {"Categories", "Business, VIP"}, {"Email1Address", "anna@example.com"}},
                                  {{"PalmPilot Category", "Business"}});
    c.attachments.push_back({"ContactPicture.jpg", "ContactPicture.jpg", {0xFF, 0xD8, 0x00}, 1, 5, true});
    c.props[sim::PropKey::Named(sim::kPsetidAddress, 0x8028)] = sim::Value::MvLong({0, 5});
    c.props[sim::PropKey::Named(sim::Guid::parse("{2A3F0961-88FE-11D1-80F1-0000C042D8FB}").value(), 0xA005)] =
        sim::Value::Bin({0, 0, 7, 1, 2, 3, 4});
    // Both named properties were put into c.props directly, so this call has to come after them.
    w.o.mapNames(*w.store, c.props);
    sim::Profile& p = *w.o.profile("Outlook");
    p.isNew = true;
    sim::AbContainer& gal = w.o.addAbContainer(p, "Global Address List", sim::kExchangeAbProviderId, 0);
    w.o.addAbEntry(gal, {{sim::PropKey::Tag(0x3001), sim::Value::Str("Bob Smith")},
                         {sim::PropKey::Tag(0x800F), sim::Value::MvStr({"smtp:bob@old.example", "SMTP:bob@example.com"})}});
    w.o.addAbEntry(gal, {{sim::PropKey::Tag(0x3001), sim::Value::Str("Locked Out")}}).openError = MAPI_E_NO_ACCESS;
}

TEST(OutlookWorldFile, AWorldSavedAndLoadedAgainIsUnchanged) {
    World w;
    Populate(w);
    SimTestFolder dir;
    sim::world().save(dir.path());
    const std::string first = ReadFile(dir.path() / "outlook.json");
    const std::string firstWorld = ReadFile(dir.path() / "world.json");
    // Copied by value before load, because w.store points at an object that load destroys.
    const sim::Bytes uid = w.store->uid;
    const sim::Bytes omStoreId = w.o.objectModelStoreId(*w.store);

    sim::world().load(dir.path());  // the world's old objects are gone
    sim::Outlook& o = sim::world().outlook;
    EXPECT_EQ(sim::OutlookVersion::V2002, o.version);
    EXPECT_TRUE(o.editedOnLoad.empty());
    sim::Store* st = o.storeByUid(uid);
    ASSERT_NE(nullptr, st);
    sim::Folder* sub = st->defaultFolder(sim::kFolderContacts)->child("Business");
    ASSERT_NE(nullptr, sub);
    EXPECT_TRUE(sub->readOnly);
    ASSERT_EQ(1u, sub->items.size());
    const sim::Item& c = *sub->items[0];
    EXPECT_EQ("M\xFCller", c.get(sim::keys::LastName())->s);  // ANSI through the UTF-8 file
    // Populate adds no calendar item itself. This one came from the Birthday given to addContact,
    // and it has to survive the file too.
    EXPECT_EQ("Anna M\xFCller's Birthday",
              st->defaultFolder(sim::kFolderCalendar)->items.at(0)->get(sim::keys::Subject())->s);
    EXPECT_EQ(omStoreId, o.objectModelStoreId(*st));
    const sim::AbContainer& gal = o.profile("Outlook")->addressBook.at(0);
    ASSERT_EQ(2u, gal.entries.size());
    EXPECT_EQ(0, gal.entries[0].openError);
    EXPECT_EQ(MAPI_E_NO_ACCESS, gal.entries[1].openError);

    SimTestFolder again;
    // Saving the loaded world must give the same text again, which also covers what has no check
    // of its own above, such as the attachment.
    sim::world().save(again.path());
    EXPECT_EQ(first, ReadFile(again.path() / "outlook.json"));
    EXPECT_EQ(firstWorld, ReadFile(again.path() / "world.json"));
}

TEST(OutlookWorldFile, ContactsAreReadableAndAnItemEditedInTheFileGetsANewModificationTime) {
    World w;
    const int64_t t0 = w.contact("Able", "Ann").get(sim::keys::LastModificationTime())->i;
    const int64_t t1 = w.contact("Baker", "Bea").get(sim::keys::LastModificationTime())->i;
    SimTestFolder dir;
    sim::world().save(dir.path());

    // Edited with a tool that also reorders every member: only content counts.
    nlohmann::json j = nlohmann::json::parse(ReadFile(dir.path() / "outlook.json"));
    // Points into j, so edits made through it end up in the text that j.dump writes.
    nlohmann::json* items = nullptr;
    for (auto& f : j["stores"][0]["root"]["folders"])
        if (f["name"] == "Contacts") items = &f["items"];
    ASSERT_NE(nullptr, items);
    EXPECT_EQ("Ann", (*items)[0]["fields"]["FirstName"]);
    (*items)[1]["fields"]["JobTitle"] = "Baker";
    // No number is given, so load has to assign one; the check on num below expects it to be above
    // Baker's.
    items->push_back({{"fields", {{"MessageClass", "IPM.Contact"}, {"LastName", "Cole"}}}});
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before load reads it.
    std::ofstream(dir.path() / "outlook.json") << j.dump(2);

    sim::world().load(dir.path());
    sim::Outlook& o = sim::world().outlook;
    sim::Folder* contacts = o.stores.at(0)->defaultFolder(sim::kFolderContacts);
    ASSERT_EQ(3u, contacts->items.size());
    auto modified = [&](int i) { return contacts->items[i]->get(sim::keys::LastModificationTime())->i; };
    // Able's entry was written out again but not changed, so its time stays t0. Baker's new
    // JobTitle has to push its time past t1.
    EXPECT_EQ(t0, modified(0));
    EXPECT_GT(modified(1), t1);
    EXPECT_EQ("Baker", contacts->items[1]->get(sim::PropKey::Tag(0x3A17))->s);
    EXPECT_GT(contacts->items[2]->num, contacts->items[1]->num);  // numbered after the others
    // The changed Baker and the new Cole.
    EXPECT_EQ(2u, o.editedOnLoad.size());
}

TEST(OutlookWorldFile, AFileThatCannotBeUsedIsRefusedAndLeavesTheWorldReset) {
    World w;
    w.contact("Able");
    // Each text has one mistake. "number twice" gives 1 to both the root folder and an item, so
    // numbers must be unique across the two kinds; "bad hex" has a uid of 4 digits where the other
    // stores have 32.
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"not json", "{ stores: "},
        {"unknown field", R"({"stores":[{"uid":"00112233445566778899AABBCCDDEEFF","name":"S",
            "root":{"name":"S","items":[{"fields":{"NoSuchField":"x"}}]}}]})"},
        {"bad hex", R"({"stores":[{"uid":"0011","name":"S","root":{"name":"S"}}]})"},
        {"number twice", R"({"stores":[{"uid":"00112233445566778899AABBCCDDEEFF","name":"S",
            "root":{"number":1,"name":"S","items":[{"number":1}]}}]})"},
        {"bad type", R"({"stores":[{"uid":"00112233445566778899AABBCCDDEEFF","name":"S",
            "root":{"name":"S","items":[{"props":{"0x1000":{"type":"PT_WHAT","value":1}}}]}}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimTestFolder dir;
        std::ofstream(dir.path() / "outlook.json") << c.text;
        EXPECT_THROW(sim::world().load(dir.path()), sim::WorldFileError);
        // The first case starts with the store and contact made above, so an empty list shows that
        // a refused file does not leave the old world in place.
        EXPECT_TRUE(sim::world().outlook.stores.empty());
    }
}

}  // namespace
