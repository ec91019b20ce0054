// The companion library: bound by name from the conduit's own folder, every function or
// none; a run without it stops before anything else.
#include "scenarios/ScenarioFixture.h"

namespace {

class Companion : public Scenario {
protected:
    // The banner line comes with the first message of the library's life only.
    void ExpectEarlyStop(bool firstRun = true) {
        auto lines = HotSyncLines();
        std::vector<std::string> expected = {"19|", "19|-- Outlook Contacts ZR",
                                             "-1|\tError: 0x0000101a\r\n\t\tQuillon improperly installed or registry corrupt."};
        if (!firstRun) expected.erase(expected.begin() + 1);
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(FileText("SyncErrQLZR.txt"),
                  "--Outlook Contacts ZR (3.0.0.1 Build:301)\nError: 0x0000101a\r\n\tQuillon improperly installed or "
                  "registry corrupt.\n");
        // Stopped before the Sync Manager and the handheld; the next run is a slow one.
        EXPECT_EQ(sim::world().calls.count("SyncRegisterConduit"), 0u);
        EXPECT_EQ(CreatorValue("ForceSlowSync"), 1u);
    }
};

TEST_F(Companion, AMissingFunctionStopsTheRun) {
    struct Case {
        const char* missing;
        bool stopCalled;
    } cases[] = {{"SetLogFile", true}, {"SyncStop", false}, {"GetOlApplication", false}};
    bool firstRun = true;
    for (const Case& c : cases) {
        sim::world().hotsyncLog.clear();
        sim::world().calls.clear();
        sim::world().companion.clearCalls();
        sim::world().faults.reset();
        sim::world().registry.removeTree(sim::Hive::CurrentUser, "Software\\Tessaly");
        std::filesystem::remove(folder / "SyncErrQLZR.txt");
        sim::world().faults.fail(std::string("GetProcAddress:") + c.missing, 1, 127);

        // The sync-error file was written: the failure is left to the monitor to report.
        EXPECT_EQ(Run(), 0) << c.missing;
        ExpectEarlyStop(firstRun);
        firstRun = false;
        EXPECT_TRUE(sim::world().companion.calls("SyncStart").empty()) << c.missing;
        auto stops = sim::world().companion.calls("SyncStop");
        if (c.stopCalled) {
            ASSERT_EQ(stops.size(), 1u) << c.missing;
            EXPECT_EQ(stops[0].numbers, (std::vector<int64_t>{0x10000 | 0x200 | 2}));
        } else {
            EXPECT_TRUE(sim::world().companion.calls().empty()) << c.missing;
        }
        // Nothing is handed to a monitor whose library is gone.
        EXPECT_TRUE(sim::world().companion.calls("SetLogFile").empty()) << c.missing;
    }
}

TEST_F(Companion, ALibraryThatCannotBeLoadedStopsTheRun) {
    sim::world().faults.fail("LoadLibraryA", 1, 126);
    EXPECT_EQ(Run(), 0);
    ExpectEarlyStop();
    EXPECT_TRUE(sim::world().companion.calls().empty());
}

// A companion library anywhere but beside the conduit is not used.
TEST_F(Companion, OnlyTheConduitsOwnFolderIsSearched) {
    std::filesystem::path alone = folder / "conduit";
    std::filesystem::create_directories(alone);
    std::filesystem::copy_file(ABQUILLZR_PATH, alone / "ABQUILLZR.so");
    ConduitLibrary& conduit = ConduitLibrary::Load((alone / "ABQUILLZR.so").string());
    if (conduit.path != (alone / "ABQUILLZR.so").string()) GTEST_SKIP() << "the conduit was loaded before in this process";
    EXPECT_EQ(conduit.OpenConduit(&Progress, props), 0);
    ExpectEarlyStop();
}

}  // namespace
