/*
 * Tests saving the simulated world to a folder of JSON files and loading it back. The round trips
 * fill the world, save, reset and load it, check what came back, then save once more and expect
 * the same bytes. The remaining tests write faulty files by hand and check the error message and
 * the state the world is left in. Everything goes through the one global world, so a reset has to
 * come between saving and loading, or old state could pass for loaded state.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/sim/World.h"
#include "platform/win/registry.h"
#include "unit/platform/SimTestFolder.h"

namespace {

class SimWorldFiles : public ::testing::Test {
protected:
    void SetUp() override { sim::world().reset(); }
    // Made anew for each test and deleted with the fixture, so files saved by one test are not
    // there for another to load.
    SimTestFolder folder;
};

TEST_F(SimWorldFiles, RegistryRoundTripKeepsEveryValueAndIsReadable) {
    // This reference is used again after the reset and the load, so both must refill the same
    // registry object and not put a new one in its place.
    auto& reg = sim::world().registry;
    const char* key = "Software\\Tessaly\\Quillon ZR\\PalmPilot\\Outlook";
    reg.setString(sim::Hive::CurrentUser, key, "Path", "C:/Program Files/Quillon");
    reg.setDword(sim::Hive::CurrentUser, key, "CategoryScheme", 2);
    reg.setBinary(sim::Hive::CurrentUser, key, "Blob", {0x00, 0xAB, 0x10});
    // An empty name stands for the key's default value, as in the Windows registry.
    reg.setString(sim::Hive::CurrentUser, key, "", "default value");
    reg.setString(sim::Hive::CurrentUser, std::string(key) + "\\Users", "Caf\xE9", "");  // ANSI e-acute
    // Stores raw bytes under any type, which the typed setters above cannot do, so data that does
    // not fit its type can be tested.
    auto odd = [&](const char* name, DWORD type, std::vector<BYTE> data) {
        sim::Registry::setValue(*reg.create(sim::Hive::CurrentUser, "Odd"), name, type, std::move(data));
    };
    // A string without its closing NUL and, next, a DWORD of three bytes instead of four: neither
    // may be repaired or dropped on the way through the file.
    odd("unterminated", REG_SZ, {'a', 'b'});
    odd("short dword", REG_DWORD, {1, 2, 3});
    odd("expand", REG_EXPAND_SZ, {'%', 'X', '%', 0});
    // Two strings, "a" and "bc", each ended by a NUL, with one more NUL to end the list.
    odd("multi", REG_MULTI_SZ, {'a', 0, 'b', 'c', 0, 0});
    odd("qword", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0});
    // A key with neither values nor subkeys must still be written, or it would be lost on loading.
    reg.create(sim::Hive::LocalMachine, "Software\\Empty");

    sim::world().save(folder.path());
    // Kept in memory for the byte comparison at the end, which catches any change the individual
    // checks miss.
    std::string first = ReadFile(folder.path() / "registry.json");

    // Readable: text as text, DWORDs as numbers, binary as hex, UTF-8 in the file.
    auto doc = nlohmann::json::parse(first);
    // Each part of the backslash path becomes an entry under its parent's "keys", so five parts
    // mean five steps down.
    const auto& outlook = doc["HKEY_CURRENT_USER"]["keys"]["Software"]["keys"]["Tessaly"]["keys"]["Quillon ZR"]
                              ["keys"]["PalmPilot"]["keys"]["Outlook"];
    EXPECT_EQ(outlook["values"]["Path"], "C:/Program Files/Quillon");
    EXPECT_EQ(outlook["values"]["CategoryScheme"], 2);
    // Bytes are written in order as two lower-case digits each: 0x00, 0xAB, 0x10 give "00ab10".
    EXPECT_EQ(outlook["values"]["Blob"]["binary"], "00ab10");
    // The single ANSI byte E9 becomes the UTF-8 pair C3 A9 in the file, as JSON text has to be
    // valid Unicode.
    EXPECT_TRUE(outlook["keys"]["Users"]["values"].contains("Caf\xC3\xA9"));

    sim::world().reset();
    sim::world().load(folder.path());
    auto v = reg.value(sim::Hive::CurrentUser, "Odd", "unterminated");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, static_cast<DWORD>(REG_SZ));
    // Still two bytes: a loader that added the missing NUL would return three.
    EXPECT_EQ(v->data, (std::vector<BYTE>{'a', 'b'}));
    EXPECT_EQ(reg.getString(sim::Hive::CurrentUser, std::string(key) + "\\Users", "caf\xC9"), "")
        << "the ANSI name came back";
    EXPECT_TRUE(reg.find(sim::Hive::LocalMachine, "Software\\Empty"));

    SimTestFolder again;
    sim::world().save(again.path());
    // Equal text means that loading lost nothing the file holds and that keys and values are
    // written in a stable order.
    EXPECT_EQ(ReadFile(again.path() / "registry.json"), first);
}

TEST_F(SimWorldFiles, WorldFileKeepsClockDesktopAndAnswers) {
    auto& w = sim::world();
    // Whole days since 1970 times 86400 seconds, plus 23 hours: 12417 * 86400 + 82800 =
    // 1072911600, which the file must show as 2003-12-31T23:00:00Z.
    w.clock.set(sim::DaysFromCivil(2003, 12, 31) * 86400 + 23 * 3600);
    w.clock.setAutoAdvance(2);
    w.desktop.pcId = 0x12345678;
    w.desktop.listSeparator = ";";
    w.desktop.windows.platformId = 1;
    w.desktop.windowsFolder = "/win";
    // An absolute path inside the world folder. It is saved as "HotSync/" and joined to the folder
    // again on loading, so a world folder can be moved as a whole.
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
    // The time must match to the second even with an auto-advance of 2, so neither saving nor
    // loading may leave the clock moved on.
    EXPECT_EQ(w.clock.peek(), sim::DaysFromCivil(2003, 12, 31) * 86400 + 23 * 3600);
    EXPECT_EQ(w.clock.autoAdvance(), 2);
    EXPECT_EQ(w.desktop.pcId, 0x12345678u);
    EXPECT_EQ(w.desktop.listSeparator, ";");
    EXPECT_EQ(w.desktop.windows.platformId, 1u);
    EXPECT_EQ(w.desktop.windowsFolder, "/win");
    EXPECT_EQ(w.desktop.hotsyncRoot, folder.str() + "/HotSync/");
    // One prompt is used for all three kinds of answer. Each id is set back to 0 before the next
    // question, so that an earlier key cannot match again.
    sim::Prompt p;
    p.stringId = 3390;
    p.type = 4;  // Yes/No
    EXPECT_EQ(w.user.ask(p).button, 6);
    p.stringId = 0;
    p.dialogId = 131;
    // at() throws when the control is absent, so a lost entry is not mistaken for the saved value
    // 0.
    EXPECT_EQ(w.user.ask(p).controls.at(1004), 0);
    p.dialogId = 0;
    // 7 is No, while the default of a Yes/No box is Yes (6), so this result can only come from the
    // saved ordered answer.
    EXPECT_EQ(w.user.ask(p).button, 7);
    ASSERT_EQ(w.faults.faults().size(), 1u);
    EXPECT_EQ(w.faults.faults()[0].stickyPrefix, "Sync");

    // Read before the save below overwrites the same file. The questions above used up the ordered
    // answer, so the world has to be loaded afresh before it can match this text.
    std::string first = ReadFile(folder.path() / "world.json");
    w.reset();
    w.load(folder.path());
    w.save(folder.path());
    EXPECT_EQ(ReadFile(folder.path() / "world.json"), first);
}

// A world file that cannot be used: the error names the file and the field, and the world
// is left reset. Nothing else escapes the loader.
TEST_F(SimWorldFiles, BadFilesGiveAClearErrorNamingFileAndFieldAndAResetWorld) {
    // A smallest store with placeholders: ITEM takes the text under test, and UID takes the
    // store's required fields, filled in later by the loop over the cases.
    const std::string item = R"({"stores": [{UID, "root": {"name": "S", "items": [ITEM]}}]})";
    auto outlookItem = [&](const std::string& itemText) {
        std::string t = item;
        t.replace(t.find("UID"), 3, R"(UID_TEXT)");
        // The text may hold several items separated by commas, as the case with a repeated object
        // number does.
        t.replace(t.find("ITEM"), 4, itemText);
        return t;
    };
    // Adds nested arrays to an opened object and closes one brace. The object counts as a level
    // itself, so 64 arrays make 65, one too many. The registry case opens three objects, so it
    // asks for 62 arrays and adds the two missing braces.
    auto deep = [](const std::string& head, int levels) {
        return head + std::string(static_cast<size_t>(levels), '[') + std::string(static_cast<size_t>(levels), ']') + "}";
    };
    // Each case holds one fault. Many sit just past a limit: 4294967296 is one more than 32 bits
    // hold. 18446744073709551615 is still a whole number and thus "out of range", but one more no
    // longer fits 64 bits and is "expected a whole number". Likewise a date such as 30 February is
    // not a time at all, while a proper time before 1970 is out of range.
    struct Case {
        const char* file;
        // Not const, because the loop below replaces UID_TEXT in place.
        std::string text;
        // Only a part of the message. Places are given as dotted paths with indexes, such as
        // answers[0].button, while registry places use the key path with backslashes.
        const char* says;  // after "file: "
    } cases[] = {
        // world.json
        {"world.json", "[1, 2]", "expected an object"},
        {"world.json", R"({"weather": {}})", "unknown field \"weather\""},
        {"world.json", R"({"clock": {}, "clock": {}})", "field \"clock\" given twice"},
        {"world.json", R"({"clock": {"utc": "yesterday"}})", "clock.utc: expected a time"},
        {"world.json", R"({"clock": {"utc": "2004-02-30T10:00:00Z"}})", "clock.utc: expected a time"},
        {"world.json", R"({"clock": {"utc": "2004-03-15T24:00:00Z"}})", "clock.utc: expected a time"},
        {"world.json", R"({"clock": {"utc": "2038-01-01T00:00:00Z"}})", "clock.utc: out of range"},
        {"world.json", R"({"clock": {"utc": "1969-12-31T23:59:59Z"}})", "clock.utc: out of range"},
        {"world.json", R"({"clock": {"utc": 9223372036854775807}})", "clock.utc: out of range"},
        {"world.json", R"({"clock": {"utc": -1}})", "clock.utc: out of range"},
        {"world.json", R"({"clock": {"autoAdvance": -5}})", "clock.autoAdvance: out of range"},
        {"world.json", R"({"clock": {"when": 1}})", "clock: unknown field \"when\""},
        {"world.json", R"({"desktop": {"pcId": "twelve"}})", "desktop.pcId: expected a whole number"},
        {"world.json", R"({"desktop": {"pcId": 4294967296}})", "desktop.pcId: out of range"},
        {"world.json", R"({"desktop": {"pcId": -1}})", "desktop.pcId: out of range"},
        {"world.json", R"({"desktop": {"windows": {"major": 18446744073709551616}}})",
         "desktop.windows.major: expected a whole number"},
        {"world.json", R"({"desktop": {"windows": {"build": 18446744073709551615}}})", "desktop.windows.build: out of range"},
        {"world.json", R"({"desktop": {"hotsyncFolder": "../elsewhere"}})", "desktop.hotsyncFolder: \"../elsewhere\" is not a folder inside"},
        {"world.json", R"({"desktop": {"hotsyncFolder": "/tmp/"}})", "desktop.hotsyncFolder: \"/tmp/\" is not a folder inside"},
        {"world.json", R"({"desktop": {"hotsyncFolder": "./"}})", "desktop.hotsyncFolder: \"./\" is not a folder inside"},
        {"world.json", R"({"answers": [{"string": 5, "button": "Maybe"}]})", "answers[0].button: not a button"},
        {"world.json", R"({"answers": [{"string": 4610}]})", "answers[0]: missing \"button\""},
        {"world.json", R"({"answers": [{"string": 70000, "button": "OK"}]})", "answers[0].string: out of range"},
        {"world.json", R"({"answers": [{"dialog": "x", "button": "OK"}]})", "answers[0].dialog: expected a whole number"},
        {"world.json", R"({"answers": [{"button": "OK", "controls": {"a": 1}}]})", "answers[0].controls.a: a control id"},
        {"world.json", R"({"faults": [{"op": "SyncOpenDB", "code": "0x1FFFFFFFF"}]})", "faults[0].code: expected a code"},
        {"world.json", R"({"faults": [{"op": "SyncOpenDB", "code": 1, "nth": 0}]})", "faults[0].nth: out of range"},
        {"world.json", R"({"companion": {"toldUnsupported": 1}})", "companion.toldUnsupported: expected true or false"},
        {"world.json", R"({"outlook": {"version": "2010"}})", "outlook.version: unknown version \"2010\""},
        {"world.json", R"({"outlook": {"running": "yes"}})", "outlook.running: expected true or false"},
        {"world.json", deep(R"({"answers": )", 64), "nested deeper than 64 levels"},
        // registry.json
        {"registry.json", R"({"HKEY_CURRENT_USER": {"values": {"n": -1}}})", "HKEY_CURRENT_USER\\n: out of range"},
        {"registry.json", R"({"HKEY_CURRENT_USER": {"values": {"n": 4294967296}}})", "HKEY_CURRENT_USER\\n: out of range"},
        {"registry.json", R"({"HKEY_CURRENT_USER": {"values": {"b": {"binary": "0g"}}}})", "HKEY_CURRENT_USER\\b.binary: expected hex"},
        {"registry.json", R"({"HKEY_CURRENT_USER": {"values": {"b": {"binary": "00", "x": 1}}}})",
         "HKEY_CURRENT_USER\\b: unknown field \"x\""},
        {"registry.json", R"({"HKEY_CURRENT_USER": {"values": {"t": {"type": 4294967296, "hex": ""}}}})",
         "HKEY_CURRENT_USER\\t.type: out of range"},
        {"registry.json", R"({"HKEY_CURRENT_USER": {"keys": {"Soft": {"values": {"x": 1.5}}}}})",
         "HKEY_CURRENT_USER\\Soft\\x: expected a whole number"},
        {"registry.json", R"({"HKEY_CURRENT_USER": {"keys": {"a": {}, "A": {}}}})", "HKEY_CURRENT_USER\\A: key given twice"},
        {"registry.json", R"({"HKEY_NOWHERE": {}})", "unknown field \"HKEY_NOWHERE\""},
        {"registry.json", R"({"HKEY_CURRENT_USER": {"keys": {"Soft)", "parse error"},
        {"registry.json", deep(R"({"HKEY_CURRENT_USER": {"values": {"x": )", 62) + "}}", "nested deeper than 64 levels"},
        // handheld.json
        {"handheld.json", R"({"databases": [{"name": 5}]})", "databases[0].name: expected a string"},
        {"handheld.json", R"({"databases": [{"name": "D", "creator": "PAdd", "type": "DATA", "records": [{"id": 18446744073709551615}]}]})",
         "databases[0].records[0].id: out of range"},
        {"handheld.json", R"({"databases": [{"name": "D", "creator": "PAdd", "type": "DATA", "modificationDate": "1903-12-31T00:00:00Z"}]})",
         "databases[0].modificationDate: expected a time"},
        {"handheld.json", R"({"databases": [{"name": "D", "creator": "PAdd", "type": "DATA", "records": [{"contact": {"lastName": "A", "birthday": "2004-02-30"}}]}]})",
         "databases[0].records[0].contact.birthday: no such date"},
        {"handheld.json", deep(R"({"databases": )", 64), "nested deeper than 64 levels"},
        // outlook.json
        {"outlook.json", R"({"profiles": [{"name": 5}]})", "profiles[0].name: expected a string"},
        {"outlook.json", R"({"stores": [{"uid": "0011", "name": "S", "root": {"name": "S"}}]})", "stores[0].uid: a store uid has 16 bytes"},
        {"outlook.json", outlookItem(R"({"number": -1})"), "stores[0].root.items[0].number: out of range"},
        {"outlook.json", outlookItem(R"({"fields": {"NoSuchField": "x"}})"), "stores[0].root.items[0].fields.NoSuchField: unknown field"},
        {"outlook.json", outlookItem(R"({"fields": {"MessageClass": "IPM.Contact", "Birthday": "2004-13-01"}})"),
         "stores[0].root.items[0].fields.Birthday: not a value of this field"},
        {"outlook.json", outlookItem(R"({"fields": {"MessageClass": "IPM.Contact", "Birthday": "2004-03-15 25:00:00"}})"),
         "stores[0].root.items[0].fields.Birthday: not a value of this field"},
        {"outlook.json", outlookItem(R"({"props": {"0x1000": {"type": "PT_LONG", "value": 4294967296}}})"),
         "stores[0].root.items[0].props.0x1000.value: out of range"},
        {"outlook.json", outlookItem(R"({"props": {"0x1000": {"type": "PT_WHAT", "value": 1}}})"),
         "stores[0].root.items[0].props.0x1000.type: unknown property type"},
        {"outlook.json", outlookItem(R"({"props": {"0x1000": {"type": "PT_SYSTIME", "value": "2004-03-15T10:30:99Z"}}})"),
         "stores[0].root.items[0].props.0x1000.value: expected a time"},
        {"outlook.json", outlookItem(R"({"number": 1}, {"number": 1})"), "stores[0].root: object number used twice"},
        {"outlook.json", outlookItem(R"({"locked": "no"})"), "stores[0].root.items[0].locked: expected true or false"},
        {"outlook.json", R"({"stores": [{UID_TEXT, "defaults": {"x": 1}, "root": {"name": "S"}}]})", "stores[0].defaults.x: a default folder"},
        {"outlook.json", R"({"namedProperties": {"g": [{"key": "x", "id": 5}]}})", "namedProperties.g[0].key: not a named property"},
        {"outlook.json", deep(R"({"stores": )", 64), "nested deeper than 64 levels"},
    };
    for (auto& c : cases) {
        // Repeats until no marker is left. It ends because the inserted text does not contain the
        // marker, and 8 is the marker's length.
        for (size_t at; (at = c.text.find("UID_TEXT")) != std::string::npos;)
            c.text.replace(at, 8, R"("uid": "00112233445566778899AABBCCDDEEFF", "name": "S")");
        SCOPED_TRACE(std::string(c.file) + " " + c.text.substr(0, 160));
        // The folder holds just the file under test, so a complaint about an absent one would fail
        // the file name check below.
        SimTestFolder dir;
        WriteFile(dir.path() / c.file, c.text);
        // A mark the failed load has to clear. Without it, the kNoPcId left by the previous case
        // would satisfy the last check even if no reset took place.
        sim::world().desktop.pcId = 7;
        try {
            sim::world().load(dir.path());
            // Reached only if load() returns normally. The failure is recorded without leaving the
            // loop, so the other cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const sim::WorldFileError& e) {
            const std::string what = e.what();
            // rfind with position 0 can match only at the start, so the message has to begin with
            // the file name and not merely mention it.
            EXPECT_EQ(what.rfind(std::string(c.file) + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
        } catch (const std::exception& e) {
            // Another kind of exception, such as one from the JSON library, counts as a failure
            // even if its text would be helpful, because callers are promised a WorldFileError.
            ADD_FAILURE() << "escaped: " << e.what();
        }
        // Stands after the try block, so the state of the world is checked whichever way the load
        // ended.
        EXPECT_EQ(sim::world().desktop.pcId, sim::Desktop::kNoPcId);
    }
}

// The deepest nesting a world file may have is read.
TEST_F(SimWorldFiles, SixtyFourLevelsAreRead) {
    // One object and 63 arrays make exactly 64 levels, one fewer than the rejected files above.
    WriteFile(folder.path() / "world.json", R"({"faults": )" + std::string(63, '[') + std::string(63, ']') + "}");
    try {
        sim::world().load(folder.path());
        ADD_FAILURE() << "a list of lists is not a fault";
    } catch (const sim::WorldFileError& e) {
        // The load still fails, but over content: the first entry of the faults list is itself a
        // list. Getting this message shows that the depth check let the text through.
        EXPECT_NE(std::string(e.what()).find("faults[0]: expected an object"), std::string::npos) << e.what();
    }
}

}  // namespace
