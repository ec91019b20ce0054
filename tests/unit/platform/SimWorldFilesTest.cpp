#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/sim/World.h"
#include "platform/win/registry.h"
#include "unit/platform/SimTestFolder.h"

namespace {

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

class SimWorldFiles : public ::testing::Test {
protected:
    void SetUp() override { sim::world().reset(); }
    SimTestFolder folder;
};

TEST_F(SimWorldFiles, RegistryRoundTripKeepsEveryValueAndIsReadable) {
    auto& reg = sim::world().registry;
    const char* key = "Software\\Tessaly\\Quillon ZR\\PalmPilot\\Outlook";
    reg.setString(sim::Hive::CurrentUser, key, "Path", "C:/Program Files/Quillon");
    reg.setDword(sim::Hive::CurrentUser, key, "CategoryScheme", 2);
    reg.setBinary(sim::Hive::CurrentUser, key, "Blob", {0x00, 0xAB, 0x10});
    reg.setString(sim::Hive::CurrentUser, key, "", "default value");
    reg.setString(sim::Hive::CurrentUser, std::string(key) + "\\Users", "Caf\xE9", "");  // ANSI e-acute
    auto odd = [&](const char* name, DWORD type, std::vector<BYTE> data) {
        sim::Registry::setValue(*reg.create(sim::Hive::CurrentUser, "Odd"), name, type, std::move(data));
    };
    odd("unterminated", REG_SZ, {'a', 'b'});
    odd("short dword", REG_DWORD, {1, 2, 3});
    odd("expand", REG_EXPAND_SZ, {'%', 'X', '%', 0});
    odd("multi", REG_MULTI_SZ, {'a', 0, 'b', 'c', 0, 0});
    odd("qword", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0});
    reg.create(sim::Hive::LocalMachine, "Software\\Empty");

    sim::world().save(folder.path());
    std::string first = ReadFile(folder.path() / "registry.json");

    // Readable: text as text, DWORDs as numbers, binary as hex, UTF-8 in the file.
    auto doc = nlohmann::json::parse(first);
    const auto& outlook = doc["HKEY_CURRENT_USER"]["keys"]["Software"]["keys"]["Tessaly"]["keys"]["Quillon ZR"]
                              ["keys"]["PalmPilot"]["keys"]["Outlook"];
    EXPECT_EQ(outlook["values"]["Path"], "C:/Program Files/Quillon");
    EXPECT_EQ(outlook["values"]["CategoryScheme"], 2);
    EXPECT_EQ(outlook["values"]["Blob"]["binary"], "00ab10");
    EXPECT_TRUE(outlook["keys"]["Users"]["values"].contains("Caf\xC3\xA9"));

    sim::world().reset();
    sim::world().load(folder.path());
    auto v = reg.value(sim::Hive::CurrentUser, "Odd", "unterminated");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(v->data, (std::vector<BYTE>{'a', 'b'}));
    EXPECT_EQ(reg.getString(sim::Hive::CurrentUser, std::string(key) + "\\Users", "caf\xC9"), "")
        << "the ANSI name came back";
    EXPECT_TRUE(reg.find(sim::Hive::LocalMachine, "Software\\Empty"));

    SimTestFolder again;
    sim::world().save(again.path());
    EXPECT_EQ(ReadFile(again.path() / "registry.json"), first);
}

TEST_F(SimWorldFiles, WorldFileKeepsClockDesktopAndAnswers) {
    auto& w = sim::world();
    w.clock.set(sim::DaysFromCivil(2003, 12, 31) * 86400 + 23 * 3600);
    w.clock.setAutoAdvance(2);
    w.desktop.pcId = 0x12345678;
    w.desktop.listSeparator = ";";
    w.desktop.windows.platformId = 1;
    w.desktop.windowsFolder = "/win";
    w.desktop.hotsyncRoot = (folder.path() / "HotSync").string() + "/";
    w.user.answerString(3390, 6);
    w.user.answerDialog(131, sim::Answer{1, {{1004, 0}}});
    w.user.answerNext(7);
    w.faults.failSticky("SyncWriteRec", 3, 0x2001, "Sync");
    w.save(folder.path());

    auto doc = nlohmann::json::parse(ReadFile(folder.path() / "world.json"));
    EXPECT_EQ(doc["clock"]["utc"], "2003-12-31T23:00:00Z");
    EXPECT_EQ(doc["desktop"]["hotsyncFolder"], "HotSync/") << "kept relative to the world folder";

    w.reset();
    w.load(folder.path());
    EXPECT_EQ(w.clock.peek(), sim::DaysFromCivil(2003, 12, 31) * 86400 + 23 * 3600);
    EXPECT_EQ(w.clock.autoAdvance(), 2);
    EXPECT_EQ(w.desktop.pcId, 0x12345678u);
    EXPECT_EQ(w.desktop.listSeparator, ";");
    EXPECT_EQ(w.desktop.windows.platformId, 1u);
    EXPECT_EQ(w.desktop.windowsFolder, "/win");
    EXPECT_EQ(w.desktop.hotsyncRoot, folder.str() + "/HotSync/");
    sim::Prompt p;
    p.stringId = 3390;
    p.type = 4;  // Yes/No
    EXPECT_EQ(w.user.ask(p).button, 6);
    p.stringId = 0;
    p.dialogId = 131;
    EXPECT_EQ(w.user.ask(p).controls.at(1004), 0);
    p.dialogId = 0;
    EXPECT_EQ(w.user.ask(p).button, 7);
    ASSERT_EQ(w.faults.faults().size(), 1u);
    EXPECT_EQ(w.faults.faults()[0].stickyPrefix, "Sync");

    std::string first = ReadFile(folder.path() / "world.json");
    w.reset();
    w.load(folder.path());
    w.save(folder.path());
    EXPECT_EQ(ReadFile(folder.path() / "world.json"), first);
}

TEST_F(SimWorldFiles, BadFilesGiveAClearErrorAndAResetWorld) {
    struct Case {
        const char* file;
        const char* text;
    } cases[] = {
        {"registry.json", "{\"HKEY_CURRENT_USER\": {\"values\": {\"n\": -1}}}"},
        {"registry.json", "{\"HKEY_CURRENT_USER\": {\"values\": {\"b\": {\"binary\": \"0g\"}}}}"},
        {"registry.json", "{\"HKEY_CURRENT_USER\": {\"keys\": {\"a\": {}, \"A\": {}}}}"},
        {"registry.json", "{\"HKEY_NOWHERE\": {}}"},
        {"registry.json", "{\"HKEY_CURRENT_USER\": {\"keys\": {\"Soft"},
        {"world.json", "{\"clock\": {\"utc\": \"yesterday\"}}"},
        {"world.json", "{\"desktop\": {\"pcId\": \"twelve\"}}"},
        {"world.json", "{\"answers\": [{\"string\": 5, \"button\": \"Maybe\"}]}"},
        {"world.json", "[1, 2]"},
    };
    for (const auto& c : cases) {
        SimTestFolder dir;
        WriteFile(dir.path() / c.file, c.text);
        sim::world().desktop.pcId = 7;
        try {
            sim::world().load(dir.path());
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const sim::WorldFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
        }
        EXPECT_EQ(sim::world().desktop.pcId, sim::Desktop::kNoPcId) << c.text;
    }
}

}  // namespace
