// Whole runs through OpenConduit: the set-up, the early stops, Outlook's availability and
// version, the handheld database and the PIM adaptor, and what each leaves in the logs, the registry and the companion's monitor.
#include <algorithm>

#include "platform/mapi/mapix.h"
#include "platform/sim/Outlook.h"
#include "platform/win/winuser.h"
#include "scenarios/ScenarioFixture.h"

namespace {

// Adds to Scenario the helpers these tests share. The simulated world is global, so tests that run
// more than once clear the parts they look at between runs.
class SyncRun : public Scenario {
protected:
    // Outlook running with one profile and its store.
    void AddOutlook() {
        auto& outlook = sim::world().outlook;
        sim::Store& store = outlook.addStore("Mailbox - Ann Lee");
        outlook.addProfile("Outlook", {&store}, &store);
        outlook.currentProfile = "Outlook";
        outlook.running = true;
    }
    static std::vector<sim::MonitorCall> MonitorCalls(const char* name) {
        return sim::world().companion.calls(name);
    }
    // Matches anywhere inside a line, so a test can pass just a prefix such as "20|" or a message
    // cut off before its varying part.
    static bool Contains(const std::vector<std::string>& lines, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

// The first-device setting decides which request is left for the next run: eFirstDeviceNo sets
// ForceSlowSync to 1, eFirstDeviceHere sets ForceRecoverySync to 1. In both cases the other value
// must be absent, which std::nullopt stands for.
TEST_F(SyncRun, DoNothingLogsItsLineAndAsksTheNextRunToRepair) {
    struct Case {
        DWORD firstDevice;
        std::optional<DWORD> forceSlow;
        std::optional<DWORD> forceRecovery;
    } cases[] = {{eFirstDeviceNo, 1u, std::nullopt}, {eFirstDeviceHere, std::nullopt, 1u}};
    for (const Case& c : cases) {
        sim::world().hotsyncLog.clear();
        sim::world().calls.clear();
        sim::world().companion.clearCalls();
        // Needed for the std::nullopt checks: a ForceSlowSync left by the first case would
        // otherwise still be there in the second.
        sim::world().registry.removeTree(sim::Hive::CurrentUser, "Software\\Tessaly");
        props.m_SyncType = eSyncDoNothing;
        props.m_FirstDevice = c.firstDevice;

        EXPECT_EQ(Run(), 0);
        auto lines = HotSyncLines();
        EXPECT_EQ(lines.back(), "-1|\tOutlook Contacts ZR - conduit configured to Do Nothing");
        EXPECT_FALSE(Contains(lines, "20|")) << "no final line";
        EXPECT_EQ(CreatorValue("ForceSlowSync"), c.forceSlow);
        EXPECT_EQ(CreatorValue("ForceRecoverySync"), c.forceRecovery);
        EXPECT_TRUE(sim::world().registry.getString(sim::Hive::CurrentUser, std::string(kProductKey) + "\\Users", kUser));
        // Neither Outlook nor the database was opened; the monitor only stopped, as skipped.
        EXPECT_EQ(sim::world().calls.count("SyncOpenDB"), 0u);
        // This stop comes before the conduit registers, while the other early stops in these tests
        // come after it and so have a registration to deal with.
        EXPECT_EQ(sim::world().calls.count("SyncRegisterConduit"), 0u);
        EXPECT_TRUE(MonitorCalls("SyncStart").empty());
        auto stops = MonitorCalls("SyncStop");
        ASSERT_EQ(stops.size(), 1u);
        // The sum is 0x20202. An aborted run gives 0x10202 instead, so only the upper word tells
        // the two endings apart.
        EXPECT_EQ(stops[0].numbers, (std::vector<int64_t>{0x20000 | 0x200 | 2}));
    }
    EXPECT_NE(FileText("ZuruVed.txt").find("\tOutlook Contacts ZR - conduit configured to Do Nothing\n"),
              std::string::npos);
}

TEST_F(SyncRun, OutlookNotRunningEndsAbortedAndReportsSuccess) {
    sim::world().outlook.running = false;
    EXPECT_EQ(Run(), 0);
    auto lines = HotSyncLines();
    // Stops the test on an empty log, since front() and back() need at least one line.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "19|");
    EXPECT_EQ(lines.back(), "21|Outlook Contacts ZR");
    // The same request as a Do Nothing run with eFirstDeviceNo leaves: a slow sync, no recovery.
    EXPECT_EQ(CreatorValue("ForceSlowSync"), 1u);
    EXPECT_EQ(CreatorValue("ForceRecoverySync"), std::nullopt);
    // The database was opened and closed again, the conduit registered and unregistered.
    EXPECT_EQ(sim::world().calls.count("SyncOpenDB"), 1u);
    // The exact counts also give the lock check below its meaning, because a call that was never
    // made would have no unlocked calls either.
    EXPECT_EQ(sim::world().calls.count("SyncCloseDB"), 1u);
    EXPECT_EQ(sim::world().calls.count("SyncUnRegisterConduit"), 1u);
    EXPECT_TRUE(sim::world().handheld.open.empty());
    // The Sync Manager calls that take the lock were made under it.
    for (const char* call : {"SyncRegisterConduit", "SyncOpenDB", "SyncCloseDB"})
        EXPECT_EQ(sim::world().calls.countUnlocked(call), 0u) << call;
    // at(0) throws when no such call was recorded, so a missing start or stop fails the test
    // instead of reading past the end.
    EXPECT_EQ(MonitorCalls("SyncStart").at(0).numbers, (std::vector<int64_t>{0x102}));
    EXPECT_EQ(MonitorCalls("SyncStop").at(0).numbers, (std::vector<int64_t>{0x10202}));
    std::string debug = FileText("ZuruVed.txt");
    // The time is part of the expected text, so this holds only while the run sees the clock stand
    // at exactly that second.
    EXPECT_NE(debug.find("Outlook Contacts ZR Synchronization Aborted - 03/15/04 10:30:00\n"), std::string::npos)
        << debug;
}

// The first operation still to come stops the run, which ends aborted and logged.
TEST_F(SyncRun, AnUnsupportedOutlookIsToldOnce) {
    AddOutlook();
    sim::world().outlook.version = sim::OutlookVersion::TooNew;
    // The log is cleared before each run but the list of shown message boxes is not. So the error
    // must be logged both times, while the single box counted after the loop covers the two runs
    // together.
    for (int run = 0; run < 2; ++run) {
        sim::world().hotsyncLog.clear();
        // Removing a file that does not exist is no error, so the first pass needs no check.
        std::filesystem::remove(folder / "SyncErrQLZR.txt");
        EXPECT_EQ(Run(), 0);
        auto lines = HotSyncLines();
        EXPECT_TRUE(Contains(lines, "Error: 0x0000802c\r\n\t\tThis version of Quillon ZR does not support the "
                                    "installed version of Microsoft Outlook."))
            << run;
        EXPECT_EQ(lines.back(), "21|Outlook Contacts ZR");
    }
    auto shown = sim::world().user.shown();
    // Asserted, not just expected, because the lines below read shown[0].
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].prompt.caption, "Incompatible Outlook Version");
    EXPECT_EQ(shown[0].prompt.text,
              "This version of Quillon ZR does not support the installed version of Microsoft Outlook.  Please visit "
              "the Tessaly web site at http://www.tessaly.example for more information.\n");
    EXPECT_EQ(shown[0].prompt.type, static_cast<UINT>(MB_OK));
}

TEST_F(SyncRun, AMissingHandheldDatabaseIsCreated) {
    sim::world().handheld.databases.clear();
    // With Outlook stopped the run ends aborted, yet the database it created beforehand must
    // remain.
    sim::world().outlook.running = false;
    EXPECT_EQ(Run(), 0);
    sim::HandheldDatabase* db = sim::world().handheld.find("ContactsDB-PAdd");
    // The checks below dereference db, so the test has to end here if none was found.
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->creator, sim::kContactsCreator);
    EXPECT_EQ(db->type, sim::kContactsType);
    EXPECT_EQ(db->card, 0);
    EXPECT_EQ(sim::world().calls.count("SyncCreateDB"), 1u);
    EXPECT_EQ(HotSyncLines().back(), "21|Outlook Contacts ZR");
}

TEST_F(SyncRun, PimAdaptorFailures) {
    // An initialiseFault of 0 means that no fault is set. The casts are needed because a hex
    // constant such as 0x80004005 does not fit int32_t, and brace initialisation refuses to narrow
    // it. The first text ends at "<0x" and so leaves the error code open, while the other two
    // include theirs.
    struct Case {
        const char* what;
        bool installed;
        int32_t initialiseFault;
        const char* text;
    } cases[] = {
        {"not registered", false, 0,
         "Failed to create the conduit adaptor application.  Please look for a solution on the Tessaly support web "
         "page, http://www.tessaly.example/support, under the FAQ entry \"ZR001\". <0x"},
        {"device type refused", true, static_cast<int32_t>(0x8000601D), "Invalid device type. <0x8000601d>"},
        {"initialisation failed", true, static_cast<int32_t>(0x80004005), "Failed to initialize adaptor. <0x80004005>"},
    };
    for (const Case& c : cases) {
        sim::world().hotsyncLog.clear();
        sim::world().calls.clear();
        // Drops the fault set by the case before, so that each case meets only its own.
        sim::world().faults.reset();
        std::filesystem::remove(folder / "SyncErrQLZR.txt");
        // Set in every case, since the first one takes the adaptor away and the later ones need it
        // back.
        sim::world().handheld.setAdaptorInstalled(c.installed);
        if (c.initialiseFault) sim::world().faults.fail("PimApplication.Initialize", 1, c.initialiseFault);

        EXPECT_EQ(Run(), 0) << c.what;
        auto lines = HotSyncLines();
        EXPECT_TRUE(Contains(lines, c.text)) << c.what;
        EXPECT_EQ(lines.back(), "21|Outlook Contacts ZR") << c.what;
        // The run stopped before the database: nothing was opened, the conduit was unregistered.
        EXPECT_EQ(sim::world().calls.count("SyncOpenDB"), 0u) << c.what;
        EXPECT_EQ(sim::world().calls.count("SyncUnRegisterConduit"), 1u) << c.what;
        EXPECT_EQ(CreatorValue("ForceSlowSync"), 1u) << c.what;
    }
}

// Ends with the same last line and slow-sync request as a run without Outlook, but differs in the
// clean-up: that run closes the database and unregisters, this one must do neither.
TEST_F(SyncRun, ALostConnectionLeavesTheDatabaseAndTheRegistration) {
    sim::world().faults.fail("SyncOpenDB", 1, SYNCERR_COMM_LOST);
    EXPECT_EQ(Run(), 0) << "the sync-error file was written: the monitor reports the failure";
    auto lines = HotSyncLines();
    EXPECT_TRUE(Contains(lines, "Due to communications failure, the handheld database has not been closed."));
    EXPECT_EQ(lines.back(), "21|Outlook Contacts ZR");
    // Nothing more is asked of the handheld once the connection is gone.
    EXPECT_EQ(sim::world().calls.count("SyncCloseDB"), 0u);
    EXPECT_EQ(sim::world().calls.count("SyncUnRegisterConduit"), 0u);
    // The registry is on the desktop, so the request for the next run can still be stored without
    // the connection.
    EXPECT_EQ(CreatorValue("ForceSlowSync"), 1u);
    auto stops = MonitorCalls("SyncStop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].numbers, (std::vector<int64_t>{0x10000 | 0x200 | 2}));
}

// A OneShotSync code in the user's registry key takes precedence over the configured sync type:
// even eSyncDoNothing does not log its Do Nothing line. Codes 2 and 5 run an operation of their
// own in place of the synchronisation, while code 1 goes on to a normal one.
TEST_F(SyncRun, TheOneShotCode) {
    struct Case {
        DWORD syncType;
        DWORD code;
        bool synchronises;  // goes on to Outlook and ends with the final line
        const char* oneShotLine;  // the line of the operation that ran instead
    } cases[] = {{eSyncFast, 2, false, "21|Outlook Contacts ZR Backup to Palm Desktop"},
                 {eSyncDoNothing, 5, false, "21|Outlook Contacts ZR Restore of Private Records"},
                 {eSyncDoNothing, 1, true, nullptr}};
    // Added once before the loop, because all cases use the same Outlook and nothing in the loop
    // removes it.
    AddOutlook();
    for (const Case& c : cases) {
        sim::world().hotsyncLog.clear();
        sim::world().calls.clear();
        sim::world().companion.clearCalls();
        // Clearing comes before the write below, so values left by the earlier case do not mix
        // with this case's code.
        sim::world().registry.removeTree(sim::Hive::CurrentUser, "Software\\Tessaly");
        sim::world().registry.setDword(sim::Hive::CurrentUser, std::string(kProductKey) + "\\" + kUser + "\\PAdd",
                                       "OneShotSync", c.code);
        props.m_SyncType = c.syncType;
        // Two cases share eSyncDoNothing, so the code is needed as well to tell which one failed.
        const std::string what = std::to_string(c.syncType) + "/" + std::to_string(c.code);

        Run();
        auto lines = HotSyncLines();
        EXPECT_FALSE(Contains(lines, "conduit configured to Do Nothing")) << what;
        // Compares the whole line, because the final line is also the beginning of the one-shot
        // lines: a search with Contains would find it in "21|Outlook Contacts ZR Backup to Palm
        // Desktop" too.
        EXPECT_EQ(lines.back() == "21|Outlook Contacts ZR", c.synchronises) << what;
        // The synchronising case has a null oneShotLine, which must not reach Contains, as a
        // std::string cannot be built from a null pointer.
        if (c.oneShotLine) {
            EXPECT_TRUE(Contains(lines, c.oneShotLine)) << what;
            // Refused (2) or without its backup file (5): it would fail at every HotSync, so
            // it is no longer requested.
            const auto code = sim::world().registry.getDword(
                sim::Hive::CurrentUser, std::string(kProductKey) + "\\" + kUser + "\\PAdd", "OneShotSync");
            // A deleted value and a stored 0 both count as no longer requested. The test for a
            // missing value comes first, so *code is read only when there is one.
            EXPECT_TRUE(!code || *code == 0) << what;
        }
        // Only the run that synchronises reports a start to the monitor; the one-shot operations
        // report none.
        EXPECT_EQ(MonitorCalls("SyncStart").size(), c.synchronises ? 1u : 0u) << what;
        // The handheld database was opened for both and closed again.
        EXPECT_EQ(sim::world().calls.count("SyncOpenDB"), 1u) << what;
        EXPECT_EQ(sim::world().calls.count("SyncCloseDB"), 1u) << what;
        EXPECT_EQ(sim::world().calls.count("SyncUnRegisterConduit"), 1u) << what;
    }
}

}  // namespace
