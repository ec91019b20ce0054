// Large arrays of the world files (a folder's items, a database's records) are read and
// written in chunks on several threads: the text stays the document's, the world read back
// is the one saved, and a fault gives the message the element-by-element reading gives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/sim/Json.h"
#include "platform/sim/World.h"
#include "unit/platform/OutlookWorld.h"
#include "unit/platform/SimTestFolder.h"

namespace {

// Enough contacts on both sides for several chunks on a machine of two threads or more.
constexpr int kContacts = 1500;

class SimWorldChunks : public ::testing::Test {
protected:
    void SetUp() override { sim::world().reset(); }

    // A world of count contacts on both sides (with notes of pad more bytes), saved in dir.
    void saveLargeWorld(const SimTestFolder& dir, int count = kContacts, size_t pad = 0) {
        outlook_test::World w;
        sim::Handheld& h = sim::world().handheld;
        sim::HandheldDatabase& db = h.contacts();
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            w.contact("Last \xE9" + n, "First " + n,
                      {{"Body", "note \"" + n + "\"\r\nline" + std::string(pad, 'x')}, {"Birthday", "1970-03-04"}});
            pim::ContactData c;
            c.lastName = "Last \xE9" + n;
            c.note = "note \\ " + n + std::string(pad, 'y');
            h.addContact(db, c, i % 16, i % 7 == 0);
        }
        // Every named property with its id, as a load gives them.
        for (const auto& f : w.store->root->folders)
            for (const auto& i : f->items) w.o.mapNames(*w.store, i->props);
        sim::world().save(dir.path());
    }

    // The message a load of dir gives ("" when it loads).
    static std::string loadMessage(const SimTestFolder& dir) {
        try {
            sim::world().load(dir.path());
        } catch (const sim::WorldFileError& e) {
            return e.what();
        }
        return {};
    }
};

// Many contacts, split among the threads; and few large ones, split but read in one chunk.
class SimWorldChunksRoundTrip : public SimWorldChunks, public ::testing::WithParamInterface<std::pair<int, size_t>> {};

TEST_P(SimWorldChunksRoundTrip, ALargeWorldIsTheDocumentsTextAndReadsBackAsSaved) {
    SimTestFolder dir;
    saveLargeWorld(dir, GetParam().first, GetParam().second);
    std::vector<uint64_t> items;
    for (const auto& i : sim::world().outlook.stores.at(0)->defaultFolder(sim::kFolderContacts)->items) items.push_back(i->num);
    const std::vector<sim::HandheldRecord> records = sim::world().handheld.contacts().records;
    for (const char* file : {"outlook.json", "handheld.json"}) {
        SCOPED_TRACE(file);
        const std::string text = ReadFile(dir.path() / file);
        EXPECT_TRUE(sim::Json::parse(text).dump(2) + "\n" == text);
    }

    sim::world().load(dir.path());
    EXPECT_TRUE(sim::world().outlook.editedOnLoad.empty());
    std::vector<uint64_t> loadedItems;
    for (const auto& i : sim::world().outlook.stores.at(0)->defaultFolder(sim::kFolderContacts)->items)
        loadedItems.push_back(i->num);
    EXPECT_EQ(items, loadedItems);
    const auto& loaded = sim::world().handheld.contacts().records;
    ASSERT_EQ(records.size(), loaded.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].id, loaded[i].id);
        EXPECT_EQ(records[i].attributes, loaded[i].attributes);
        EXPECT_EQ(records[i].category, loaded[i].category);
        EXPECT_EQ(records[i].data, loaded[i].data);
    }
    SimTestFolder again;
    sim::world().save(again.path());
    for (const char* file : {"outlook.json", "handheld.json", "world.json"})
        EXPECT_TRUE(ReadFile(dir.path() / file) == ReadFile(again.path() / file)) << file;

}

INSTANTIATE_TEST_SUITE_P(Sizes, SimWorldChunksRoundTrip,
                         ::testing::Values(std::make_pair(kContacts, size_t{0}), std::make_pair(300, size_t{1200})));

// Items edited in the file are found in every chunk, and get their new times in file order.
TEST_F(SimWorldChunks, EditsInLaterChunksAreSeenInFileOrder) {
    SimTestFolder dir;
    saveLargeWorld(dir);
    auto doc = nlohmann::ordered_json::parse(ReadFile(dir.path() / "outlook.json"));
    nlohmann::ordered_json* contacts = nullptr;
    for (auto& f : doc["stores"][0]["root"]["folders"])
        if (f["name"] == "Contacts") contacts = &f;
    ASSERT_NE(nullptr, contacts);
    const std::vector<size_t> edited = {3, 700, kContacts - 1};
    for (size_t i : edited) (*contacts)["items"][i]["fields"]["JobTitle"] = "edited";
    WriteFile(dir.path() / "outlook.json", doc.dump(2) + "\n");
    auto world = nlohmann::ordered_json::parse(ReadFile(dir.path() / "world.json"));
    world["clock"]["autoAdvance"] = 60;  // each reading of the clock a minute later
    WriteFile(dir.path() / "world.json", world.dump(2) + "\n");

    sim::world().load(dir.path());
    const sim::Outlook& o = sim::world().outlook;
    const auto& items = o.stores.at(0)->defaultFolder(sim::kFolderContacts)->items;
    std::vector<uint64_t> expected;
    for (size_t i : edited) expected.push_back(items.at(i)->num);
    EXPECT_EQ(expected, o.editedOnLoad);
    auto modified = [&](size_t i) { return items.at(i)->get(sim::keys::LastModificationTime())->i; };
    EXPECT_LT(modified(edited[0]), modified(edited[1]));
    EXPECT_LT(modified(edited[1]), modified(edited[2]));
}

// Faults in elements far into a large array, with an earlier and a later one: the message is
// the one of the first in file order, or the document reader's when the text is malformed.
TEST_F(SimWorldChunks, TheFirstFaultInFileOrderIsTheOneGiven) {
    SimTestFolder saved;
    saveLargeWorld(saved);
    const std::string outlookText = ReadFile(saved.path() / "outlook.json");
    const std::string handheldText = ReadFile(saved.path() / "handheld.json");
    // The text with the value of the marker string at element i replaced (every marker in turn).
    auto marked = [](const std::string& text, const std::string& file, const std::vector<std::pair<size_t, std::string>>& edits) {
        auto doc = nlohmann::ordered_json::parse(text);
        for (size_t k = 0; k < edits.size(); ++k) {
            const std::string marker = "MARK" + std::to_string(k);
            if (file == "outlook.json") {
                for (auto& f : doc["stores"][0]["root"]["folders"])
                    if (f["name"] == "Contacts") f["items"][edits[k].first]["fields"]["JobTitle"] = marker;
            } else {
                doc["databases"][0]["records"][edits[k].first]["contact"]["title"] = marker;
            }
        }
        std::string out = doc.dump(2) + "\n";
        for (size_t k = 0; k < edits.size(); ++k) {
            const std::string marker = "\"MARK" + std::to_string(k) + "\"";
            out.replace(out.find(marker), marker.size(), edits[k].second);
        }
        return out;
    };
    const std::string bad = R"("a", "JobTitle": "b")";  // a field given twice
    const std::string wrongType = "17";
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::pair<size_t, std::string>> edits;
        std::string expected;  // in the message; "" for the document reader's message
    } cases[] = {
        {"content faults in two chunks", "outlook.json", {{1100, wrongType}, {1400, wrongType}}, ".items[1100]"},
        {"content faults in one chunk", "outlook.json", {{1401, wrongType}, {1402, wrongType}}, ".items[1401]"},
        {"content fault before a malformed element", "outlook.json", {{200, wrongType}, {1300, "\"x"}}, ""},
        {"malformed element before a content fault", "outlook.json", {{200, bad}, {1300, wrongType}}, ""},
        {"NUL between values", "outlook.json", {{900, std::string("1\0", 2)}}, ""},
        {"nested too deep", "outlook.json", {{900, std::string(70, '[') + std::string(70, ']')}}, ""},
        {"a bracket of the wrong kind", "outlook.json", {{900, "[}"}}, ""},
        {"record content faults", "handheld.json", {{1000, wrongType}, {1200, wrongType}}, ".records[1000]"},
        {"malformed record", "handheld.json", {{1200, "\"\\q\""}}, ""},
        {"the array left open", "handheld.json", {{1200, "\"x\"}]}]}"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimTestFolder dir;
        sim::world().reset();
        const bool outlook = std::string(c.file) == "outlook.json";
        WriteFile(dir.path() / "outlook.json", outlook ? marked(outlookText, c.file, c.edits) : outlookText);
        WriteFile(dir.path() / "handheld.json", outlook ? handheldText : marked(handheldText, c.file, c.edits));
        std::string expected;
        try {
            sim::Json doc;
            sim::ReadJsonFile(dir.path() / c.file, doc);
        } catch (const sim::WorldFileError& e) {
            expected = e.what();
        }
        const std::string message = loadMessage(dir);
        if (c.expected.empty()) {
            EXPECT_FALSE(expected.empty()) << "the document reader accepts it";
            EXPECT_EQ(expected, message);
        } else {
            EXPECT_TRUE(expected.empty()) << expected;
            EXPECT_NE(std::string::npos, message.find(std::string(c.file) + ": ")) << message;
            EXPECT_NE(std::string::npos, message.find(c.expected + ".")) << message;
        }
        EXPECT_TRUE(sim::world().outlook.stores.empty());
        EXPECT_TRUE(sim::world().handheld.databases.empty());
    }
}

}  // namespace
