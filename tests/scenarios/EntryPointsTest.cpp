/*
 * Calls the conduit library's entry points directly and checks return codes, filled buffers and
 * the dialogs shown. The functions are reached through the pointers ConduitLibrary binds with
 * dlsym, while the simulated world supplies the registry, queues the user's answers and records
 * the prompts. An answer has to be queued before the call that opens its dialog. Most tests walk a
 * table of cases whose rows differ in few arguments, so a row that breaks two rules shows which
 * check comes first.
 */
#include <cstring>

#include "platform/win/winuser.h"
#include "scenarios/ScenarioFixture.h"

namespace {

class EntryPoints : public Scenario {};

// The defaults form a request that is accepted: version 1, size 80. A case changes one of them to
// provoke one refusal, as NameRequest(1, 81) does for the size.
ConduitInfoRequest NameRequest(DWORD version = 1, DWORD size = 80, const char* user = "Ann Lee") {
    // Zeroing the request matters for the copy below: strncpy is given one byte less than the
    // array, so the last byte stays NUL even for a user name that fills it.
    ConduitInfoRequest r{};
    r.m_dwVersion = version;
    r.m_dwSize = size;
    std::strncpy(r.m_szUser, user, sizeof r.m_szUser - 1);
    return r;
}

TEST_F(EntryPoints, OnlyTheSevenEntryPointsAreExported) {
    for (const char* name : {"ConfigureConduit", "GetConduitName", "GetConduitVersion", "OpenConduit", "SetProperties",
                             "CfgConduit", "GetConduitInfo"})
        EXPECT_TRUE(Conduit().Exports(name)) << name;
    // Internal names must stay hidden, the mangled BaseConduit::Synchronize() among them. dlsym on
    // a handle also searches the libraries that one depends on, so a dependency exporting such a
    // name would fail this check too.
    for (const char* name : {"theApp", "g_pConduit", "g_hInstance", "AfxGetStaticModuleState", "kdResourceModule",
                             "_ZN11BaseConduit11SynchronizeEv", "GetOlApplication"})
        EXPECT_FALSE(Conduit().Exports(name)) << name;
}

TEST_F(EntryPoints, NameAndVersion) {
    EXPECT_EQ(Conduit().GetConduitVersion(), 0x101u);
    char name[80];
    EXPECT_EQ(Conduit().GetConduitName(name, sizeof name), 0);
    EXPECT_STREQ(name, "Outlook Contacts ZR");
    // Eight bytes hold seven characters and the NUL, so the name is cut to exactly "Outlook".
    // Cutting still counts as success.
    char shortName[8];
    EXPECT_EQ(Conduit().GetConduitName(shortName, sizeof shortName), 0);
    EXPECT_STREQ(shortName, "Outlook");
}

// The argument checks of the information and configuration entry points, in their order.
TEST_F(EntryPoints, ArgumentChecksAndResults) {
    // This key makes "Old User" a user of the older product. Query type 4 for that user must then
    // write 1, while type 6 for "Ann Lee", who has no such entry, writes 0.
    sim::world().registry.setString(sim::Hive::CurrentUser, "Software\\Tessaly\\Quillon\\PalmPilot\\Outlook\\Users",
                                    "Old User", "");
    ConduitInfoRequest request = NameRequest();
    ConduitInfoRequest tooLong = NameRequest(1, 81);
    ConduitInfoRequest version2 = NameRequest(2, 80);
    ConduitInfoRequest oldUser = NameRequest(1, 80, "Old User");
    BYTE out[256];
    // The two flags say whether the pointer is passed at all; sizeValue is what the size holds
    // when it is. The first row lacks both pointers and expects 4209 rather than 4215, which fixes
    // the order of those two checks.
    struct Case {
        const char* what;
        LONG type;
        void* input;
        bool output;
        bool size;
        DWORD sizeValue;
        LONG expected;
    } cases[] = {
        {"no output and no size: output first", 0, &request, false, false, 0, 4209},
        {"no size", 0, &request, true, false, 0, 4215},
        {"unknown type", 3, &request, true, true, 4, 4208},
        {"unknown type 7", 7, &request, true, true, 4, 4208},
        {"name without request", 0, nullptr, true, true, 256, 4212},
        {"name request of 81 bytes", 0, &tooLong, true, true, 256, 4213},
        {"name request of version 2", 0, &version2, true, true, 256, 4213},
        {"name", 0, &request, true, true, 256, 0},
        {"MFC version of 3 bytes", 1, nullptr, true, true, 3, 4211},
        {"MFC version", 1, nullptr, true, true, 4, 0},
        {"default action of 8 bytes", 2, nullptr, true, true, 8, 4211},
        {"default action", 2, nullptr, true, true, 4, 0},
        {"older product without request", 4, nullptr, true, true, 1, 4212},
        {"older product of 4 bytes", 4, &oldUser, true, true, 4, 4211},
        {"older product user", 4, &oldUser, true, true, 1, 0},
        {"older product, type 6", 6, &request, true, true, 1, 0},
    };
    for (const Case& c : cases) {
        std::memset(out, 0xEE, sizeof out);
        // A fresh copy for each case, so the comparison after the call shows that the function
        // only reads the size, on success as well as on refusal.
        DWORD size = c.sizeValue;
        LONG rc = Conduit().GetConduitInfo(c.type, c.input, c.output ? out : nullptr, c.size ? &size : nullptr);
        EXPECT_EQ(rc, c.expected) << c.what;
        if (c.size) {
            EXPECT_EQ(size, c.sizeValue) << c.what << ": the size is never changed";
        }
    }
    DWORD size = sizeof out;
    ASSERT_EQ(Conduit().GetConduitInfo(0, &request, out, &size), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "Outlook Contacts ZR");
    size = 4;
    ASSERT_EQ(Conduit().GetConduitInfo(1, nullptr, out, &size), 0);
    // The value is put together byte by byte, lowest first, so 0x600 means the bytes 00 06 00 00.
    EXPECT_EQ(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24, 0x600);
    ASSERT_EQ(Conduit().GetConduitInfo(2, nullptr, out, &size), 0);
    EXPECT_EQ(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24, 0);
    // The older-product queries answer with a single byte; the table above has 4 bytes refused
    // with 4211.
    size = 1;
    ASSERT_EQ(Conduit().GetConduitInfo(4, &oldUser, out, &size), 0);
    EXPECT_EQ(out[0], 1);
    ASSERT_EQ(Conduit().GetConduitInfo(6, &request, out, &size), 0);
    EXPECT_EQ(out[0], 0);

    ConduitConfigBlock block{};
    block.m_dwVersion = 1;
    ConduitConfigBlock version3 = block;
    version3.m_dwVersion = 3;
    // Type 1 appears with 351 and with 352 bytes: the first gives 4218 and the second 4217, so the
    // size is checked before the type.
    struct CfgCase {
        const char* what;
        LONG type;
        void* block;
        bool size;
        DWORD sizeValue;
        LONG expected;
    } cfgCases[] = {
        {"no block", 0, nullptr, true, 352, 4212},
        {"no size", 0, &block, false, 0, 4216},
        {"351 bytes", 0, &block, true, 351, 4218},
        {"type 1, the size first", 1, &block, true, 351, 4218},
        {"type 1", 1, &block, true, 352, 4217},
        {"version 3", 0, &version3, true, 352, 4219},
    };
    for (const CfgCase& c : cfgCases) {
        DWORD size = c.sizeValue;
        EXPECT_EQ(Conduit().CfgConduit(c.type, c.block, c.size ? &size : nullptr), c.expected) << c.what;
    }
    // None of the refused calls asked the user anything.
    EXPECT_TRUE(sim::world().user.shown().empty());
}

// The HotSync action dialog: the action preselected from the sync type, and the choice
// written back.
TEST_F(EntryPoints, ConfigureConduitPreselectsAndWritesBack) {
    // The dialog's choices are not the sync types themselves: choice 1 is written back as type 3
    // and choice 3 as type 6. The other way round, type 1 preselects choice 0 and type 3 choice 1.
    // Ticking the default box gives preference 1, leaving it clear gives 2.
    struct Case {
        DWORD current;
        int preselected;
        int button;
        int chosen;
        int makeDefault;
        LONG result;
        DWORD syncType;
        DWORD preference;
    } cases[] = {
        {0, 0, IDOK, 1, 1, 0, 3, 1},          {1, 0, IDOK, 2, 0, 0, 2, 2},
        {2, 2, IDOK, 0, 0, 0, 0, 2},          {3, 1, IDOK, 3, 1, 0, 6, 1},
        {6, 3, IDOK, 3, 0, 0, 6, 2},          {5, 3, IDCANCEL, 0, 1, -1, 5, 0},
    };
    for (const Case& c : cases) {
        sim::world().user.clearShown();
        sim::world().user.answerNext(sim::Answer{c.button, {{1, c.chosen}, {2, c.makeDefault}}});
        CSyncPreference pref{};
        // A value no case expects back, so the write is visible. Cancelling changes the preference
        // too, to 0, but keeps the sync type.
        pref.m_Preference = 7;
        pref.m_SyncType = c.current;
        EXPECT_EQ(Conduit().ConfigureConduit(pref), c.result) << c.current;
        auto shown = sim::world().user.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].prompt.text, "Outlook Contacts ZR");
        ASSERT_FALSE(shown[0].prompt.controls.empty());
        EXPECT_EQ(shown[0].prompt.controls[0].value, c.preselected) << c.current;
        EXPECT_EQ(pref.m_SyncType, c.syncType) << c.current;
        EXPECT_EQ(pref.m_Preference, c.preference) << c.current;
    }
}

TEST_F(EntryPoints, CfgConduitFillsTheBlock) {
    ConduitConfigBlock block{};
    block.m_dwVersion = 1;
    std::strcpy(block.m_szUser, kUser);
    block.m_dwSyncType = 2;
    // Marker values that the dialog never produces: they must survive the cancelled call and be
    // replaced by the confirmed one.
    block.m_dwNewSyncType = 0xAAAA;
    block.m_dwSyncPreference = 0xBBBB;
    DWORD size = sizeof block;

    sim::world().user.answerNext(sim::Answer{IDCANCEL, {}});
    EXPECT_EQ(Conduit().CfgConduit(0, &block, &size), -1);
    EXPECT_EQ(block.m_dwNewSyncType, 0xAAAAu);
    EXPECT_EQ(block.m_dwSyncPreference, 0xBBBBu);

    sim::world().user.answerNext(sim::Answer{IDOK, {{1, 1}, {2, 1}}});
    EXPECT_EQ(Conduit().CfgConduit(0, &block, &size), 0);
    EXPECT_EQ(block.m_dwNewSyncType, 3u);
    EXPECT_EQ(block.m_dwSyncPreference, 1u);
    EXPECT_EQ(block.m_dwSyncType, 2u);
    auto shown = sim::world().user.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].prompt.text, "Outlook Contacts ZR");
    // The list of prompts was not cleared between the calls, so index 1 is the second dialog. Its
    // preselection 2 comes from m_dwSyncType, which the call leaves as it was.
    EXPECT_EQ(shown[1].prompt.controls[0].value, 2);
}

TEST_F(EntryPoints, SetPropertiesShowsTheSettingsVersionMessage) {
    EXPECT_EQ(Conduit().SetProperties(nullptr), 0);
    auto shown = sim::world().user.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].prompt.text,
              "Incorrect version of Tessaly Settings. Please re-install Quillon so the latest Settings program is "
              "installed.");
    EXPECT_EQ(shown[0].prompt.type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(shown[0].prompt.helpContext, 3390u);
}

// Runs that end before any conduit object is made.
TEST_F(EntryPoints, OpenConduitEarlyReturns) {
    EXPECT_EQ(Conduit().OpenConduit(nullptr, props), -1);
    struct Case {
        // Types 4, 5 and 7 end at once with success, while 8 and the largest value are refused
        // with -1. Both kinds must leave no trace, which the checks after the loop verify for all
        // the runs together.
        DWORD type;
        LONG expected;
    } cases[] = {{4, 0}, {5, 0}, {7, 0}, {8, -1}, {0xFFFFFFFF, -1}};
    for (const Case& c : cases) {
        props.m_SyncType = c.type;
        EXPECT_EQ(Run(), c.expected) << c.type;
    }
    // Nothing was done: no log line, no registry key, no file.
    EXPECT_TRUE(sim::world().hotsyncLog.entries().empty());
    EXPECT_FALSE(sim::world().registry.find(sim::Hive::CurrentUser, "Software\\Tessaly"));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(sim::world().calls.count("SyncRegisterConduit"), 0u);
}

}  // namespace
