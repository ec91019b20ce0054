/*
 * Checks the simulated handheld in two ways: what its device-side actions do to a record's
 * attributes and data, and how it is saved to and loaded from handheld.json. Each test starts from
 * a reset world and an empty temporary folder. Populate fills the device with contacts and one
 * database of other records for the file tests. Those save the world, look at or alter the JSON,
 * load it again and compare the result with what was there before.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sim/World.h"
#include "unit/platform/SimTestFolder.h"

namespace fs = std::filesystem;

namespace {

class SimHandheld : public ::testing::Test {
protected:
    void SetUp() override {
        sim::world().reset();
        // The process id keeps test processes that run at the same time out of each other's
        // folder. What an earlier run with the same id may have left is removed first.
        dir = fs::temp_directory_path() / ("simhandheld-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static sim::Handheld& hh() { return sim::world().handheld; }

    // A handheld with categories, three contacts (one private, one archived) and a
    // database whose records are not contacts.
    void Populate() {
        sim::HandheldDatabase& db = hh().contacts();
        pim::AppInfoData info = pim::DefaultAppInfo();
        info.categories.push_back({1, 7, 1, true, "Business"});
        info.customLabels[0] = "Spouse";
        hh().setAppInfo(db, info);
        pim::ContactData a;
        a.lastName = "Doe";
        // Neither "r" nor "m" is a hex digit, so each escape ends after its two digits.
        a.firstName = "J\xE9r\xF4me";  // Windows-1252 text, UTF-8 in the file
        a.phones[0].number = "555-0100";
        a.birthday = pim::MakeDeviceDate(1970, 5, 1);
        a.birthdayAlarm = true;
        a.birthdayAlarmMinutes = 60;
        a.picture = {1, 2, 3};
        ids.push_back(hh().addContact(db, a, 1));
        pim::ContactData b;
        b.company = "Acme";
        ids.push_back(hh().addContact(db, b, 0, true));
        pim::ContactData c;
        c.lastName = "Old";
        ids.push_back(hh().addContact(db, c));
        hh().archive(db, ids[2]);
        // This database has the same type as the contacts but another creator. Its record is still
        // expected in the file as hex, so the type alone must not make a record a contact.
        sim::HandheldDatabase& other = hh().addDatabase("MemoDB", sim::FourCC("memo"), sim::kContactsType);
        hh().add(other, {0x00, 0xFF, 0x10});
    }

    fs::path dir;
    std::vector<DWORD> ids;
};

TEST_F(SimHandheld, DeviceActionsSetTheDeviceAttributes) {
    sim::HandheldDatabase& db = hh().contacts();
    struct Case {
        const char* what;
        // Plain function pointers, so each action gets the handheld, database and id handed in and
        // captures nothing.
        bool (*act)(sim::Handheld&, sim::HandheldDatabase&, DWORD);
        BYTE want;
        bool dataKept;
    } cases[] = {
        {"edit", [](sim::Handheld& h, sim::HandheldDatabase& d, DWORD id) { return h.edit(d, id, {9}); }, 0x40, true},
        {"delete", [](sim::Handheld& h, sim::HandheldDatabase& d, DWORD id) { return h.remove(d, id); }, 0xC0, false},
        {"archive", [](sim::Handheld& h, sim::HandheldDatabase& d, DWORD id) { return h.archive(d, id); }, 0x48, true},
        {"mark private", [](sim::Handheld& h, sim::HandheldDatabase& d, DWORD id) { return h.markPrivate(d, id); },
         0x50, true},
        {"move to a category",
         [](sim::Handheld& h, sim::HandheldDatabase& d, DWORD id) { return h.moveToCategory(d, id, 3); }, 0x40, true},
    };
    for (const auto& k : cases) {
        // Each case works on a record of its own, so no attributes carry over from the action
        // before.
        DWORD id = hh().add(db, {1, 2});
        EXPECT_EQ(db.findRecord(id)->attributes, 0x40) << "a new record is dirty";
        // Without this, the 0x40 expected below could be left over from adding the record and
        // would say nothing about the action.
        db.findRecord(id)->attributes = 0;  // as after a HotSync
        DWORD mod = db.modNumber;
        ASSERT_TRUE(k.act(hh(), db, id)) << k.what;
        EXPECT_EQ(db.findRecord(id)->attributes, k.want) << k.what;
        // Only deleting drops the data; the record itself stays, with 0xC0.
        EXPECT_EQ(!db.findRecord(id)->data.empty(), k.dataKept) << k.what;
        EXPECT_GT(db.modNumber, mod) << k.what;
    }
    DWORD gone = hh().add(db, {1});
    hh().remove(db, gone);
    EXPECT_FALSE(hh().edit(db, gone, {2})) << "a deleted record cannot be edited";
    // An id that was never given out is reported by the return value and not by an exception.
    EXPECT_FALSE(hh().archive(db, 0x999999));
}

TEST_F(SimHandheld, SavedAndLoadedAgainUnchanged) {
    Populate();
    sim::world().desktop.pcId = 0x1234;
    hh().freeBytes = 120;
    sim::world().save(dir);
    std::string first = ReadFile(dir / "handheld.json");

    // The file is readable: the contact's fields appear as text.
    auto doc = nlohmann::json::parse(first);
    const auto& rec = doc["databases"][0]["records"][0];
    EXPECT_EQ(rec["contact"]["lastName"], "Doe");
    // The Windows-1252 bytes E9 and F4 become the UTF-8 pairs C3 A9 and C3 B4.
    EXPECT_EQ(rec["contact"]["firstName"], "J\xC3\xA9r\xC3\xB4me");
    EXPECT_EQ(rec["contact"]["birthday"], "1970-05-01");
    EXPECT_EQ(doc["databases"][0]["appInfo"]["categories"][1]["name"], "Business");
    // The databases are saved in the order they were added, so index 1 is MemoDB.
    EXPECT_EQ(doc["databases"][1]["records"][0]["hex"], "00ff10");

    // A real copy, because the load below replaces the databases it is compared with.
    std::vector<sim::HandheldDatabase> before = hh().databases;
    // Changed so that the 120 checked below has to come from the file.
    hh().freeBytes = -1;
    sim::world().load(dir);
    EXPECT_EQ(hh().freeBytes, 120);
    ASSERT_EQ(hh().databases.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        const auto& a = before[i];
        const auto& b = hh().databases[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.creator, b.creator);
        EXPECT_EQ(a.type, b.type);
        // Loading must not itself count as a change to the database.
        EXPECT_EQ(a.modNumber, b.modNumber);
        EXPECT_EQ(a.modDate, b.modDate);
        EXPECT_EQ(a.nextId, b.nextId);
        EXPECT_EQ(a.appInfo, b.appInfo);
        ASSERT_EQ(a.records.size(), b.records.size());
        for (size_t k = 0; k < a.records.size(); ++k) {
            EXPECT_EQ(a.records[k].id, b.records[k].id);
            EXPECT_EQ(a.records[k].attributes, b.records[k].attributes);
            EXPECT_EQ(a.records[k].category, b.records[k].category);
            EXPECT_EQ(a.records[k].data, b.records[k].data);
        }
    }
    sim::world().save(dir);
    // Saving again must give the same text to the last byte, which also covers values not compared
    // one by one above.
    EXPECT_EQ(ReadFile(dir / "handheld.json"), first);
}

TEST_F(SimHandheld, HandEditedRecordIsDirtyOnLoad) {
    Populate();
    // Clears the dirty bit alone and keeps private (0x10) and archived (0x08). Any 0x40 found
    // after the load then shows that the load noticed an edit.
    for (auto& db : hh().databases)
        for (auto& r : db.records) r.attributes &= ~0x40;  // synchronised
    sim::world().save(dir);

    auto doc = nlohmann::json::parse(ReadFile(dir / "handheld.json"));
    auto& recs = doc["databases"][0]["records"];
    recs[0]["contact"]["firstName"] = "Jane";
    // A change outside the contact's fields has to be noticed too. This record is private, so it
    // comes back as 0x10 | 0x40 = 0x50.
    recs[1]["category"] = 1;
    // It has neither an id nor attributes, so the load must supply both.
    recs.push_back({{"contact", {{"lastName", "Typed in"}}}});  // a record added by hand
    WriteFile(dir / "handheld.json", doc.dump(2));

    sim::world().load(dir);
    sim::HandheldDatabase* db = hh().find(sim::kContactsDbName);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->records.size(), 4u);
    EXPECT_EQ(db->records[0].attributes, 0x40);
    EXPECT_EQ(db->records[1].attributes, 0x50);
    EXPECT_EQ(db->records[2].attributes, 0x08) << "untouched";
    EXPECT_EQ(db->records[3].attributes, 0x40);
    // ids[2] was the last id given out in this database, so the next one is free.
    EXPECT_EQ(db->records[3].id, ids[2] + 1) << "a new id";
    pim::ContactData c;
    ASSERT_TRUE(pim::DecodeContact(db->records[0].data.data(), db->records[0].data.size(), c));
    EXPECT_EQ(c.firstName, "Jane");
    // The fields that were not edited survive when the record is encoded again.
    EXPECT_EQ(c.lastName, "Doe");
    // Its record was not edited, so it stays clean although another database in the same file
    // changed.
    EXPECT_EQ(hh().find("MemoDB")->records[0].attributes, 0);
}

TEST_F(SimHandheld, MalformedFileIsRefusedWithAClearError) {
    Populate();
    sim::world().save(dir);
    std::string good = ReadFile(dir / "handheld.json");
    auto doc = nlohmann::json::parse(good);
    // Each case changes one thing in its own copy of the good document, and "mentions" is a word
    // that the error text must contain, so that a user can find the place. Half of a file is not
    // valid JSON, so there only the file name can be asked for.
    struct Case {
        const char* what;
        std::string text;
        const char* mentions;
    } cases[] = {
        {"not JSON", good.substr(0, good.size() / 2), "handheld.json"},
        {"a label the device lacks", [&] {
             auto d = doc;
             d["databases"][0]["records"][0]["contact"]["phones"][0]["label"] = 9;
             return d.dump();
         }(), "label"},
        {"a misspelt field", [&] {
             auto d = doc;
             // Only the capital N is missing. If unknown names were passed over, the typing error
             // would silently lose the value.
             d["databases"][0]["records"][0]["contact"]["lastname"] = "x";
             return d.dump();
         }(), "lastname"},
        {"an id used twice", [&] {
             auto d = doc;
             d["databases"][0]["records"][1]["id"] = d["databases"][0]["records"][0]["id"];
             return d.dump();
         }(), "twice"},
        {"a birthday past 2031", [&] {
             auto d = doc;
             d["databases"][0]["records"][0]["contact"]["birthday"] = "2032-01-01";
             return d.dump();
         }(), "birthday"},
        {"bad hex", [&] {
             auto d = doc;
             d["databases"][1]["records"][0]["hex"] = "0g";
             return d.dump();
         }(), "hex"},
        {"a record too big", [&] {
             auto d = doc;
             // Two digits make a byte, so this is 65506 bytes, one more than the limit of 65505
             // that the error has to name.
             d["databases"][1]["records"][0]["hex"] = std::string(2 * 65506, '0');
             return d.dump();
         }(), "65505"},
    };
    for (const auto& k : cases) {
        WriteFile(dir / "handheld.json", k.text);
        try {
            // A load that succeeds is noted as a failure without ending the loop, so the remaining
            // cases still run. An exception of another type is not caught here and fails the test.
            sim::world().load(dir);
            ADD_FAILURE() << k.what << ": loaded";
        } catch (const sim::WorldFileError& e) {
            EXPECT_NE(std::string(e.what()).find(k.mentions), std::string::npos) << k.what << ": " << e.what();
        }
    }
}

}  // namespace
