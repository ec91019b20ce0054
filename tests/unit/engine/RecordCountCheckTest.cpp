#include "unit/engine/ConduitFixture.h"

namespace {

// Runs the steps after the driver on a conduit whose handheld database holds three records.
class RecordCountConduit : public AbConduit {
public:
    using AbConduit::AbConduit;
    DWORD AfterDriver(BOOL driverRan) {
        RunState s;
        s.driverRan = driverRan;
        DWORD result = 0;
        try {
            RunAftermath(s, result);
        } catch (...) {
            // Later steps still to come end the pass; the check has run by then.
        }
        return result;
    }
};

class RecordCountCheck : public ConduitTest {};

TEST_F(RecordCountCheck, ComparesTheCountsOnlyAfterADriver) {
    struct Case {
        BOOL driverRan;
        DWORD outlookItems;
        bool mismatch;
    } cases[] = {{TRUE, 3, false}, {TRUE, 2, true}, {FALSE, 0, false}};
    for (const Case& c : cases) {
        sim::world().handheld.databases.clear();
        sim::world().handheld.open.clear();
        sim::world().hotsyncLog.clear();
        sim::HandheldDatabase& db = sim::world().handheld.addDatabase(remoteName, 0x50416464, 0x44415441);
        for (DWORD id = 1; id <= 3; ++id) db.records.push_back(sim::HandheldRecord{id, 0, 0, {}});
        RecordCountConduit run(&Progress, &props, kdResourceModule());
        ASSERT_EQ(run.OpenHandheldDatabase(), 0);
        run.m_nOutlookItems = c.outlookItems;

        run.AfterDriver(c.driverRan);
        EXPECT_EQ(run.m_bRecoveryNeeded != 0, c.mismatch) << c.driverRan << "/" << c.outlookItems;
        EXPECT_EQ(HotSyncLines().empty(), !c.mismatch) << c.driverRan << "/" << c.outlookItems;
    }
}

}  // namespace
