/*
 * Checks the working tables that an AbConduit holds after construction, and how Synchronize ends
 * when one of them is absent. The first test builds a conduit per case, takes one table away and
 * follows the early stop through the traces it leaves in the log file, the recorded calls, the
 * registry and the companion. The second test reads the fixture's untouched conduit and then has
 * it make the handheld tables.
 */
#include "abconduit/model/GContactsTable.h"
#include "framework/category/CkdCategoryMgr.h"
#include "unit/engine/ConduitFixture.h"

namespace {

using RunSetUp = ConduitTest;

// A table the constructor could not make stops the run early, through the close-down of the
// other early stops: the reason is logged, the next run is asked to repair, the monitor stops.
TEST_F(RunSetUp, AMissingConstructorTableEndsTheRunLikeTheOtherEarlyStops) {
    struct Case {
        const char* what;
        // A lambda without captures converts to this plain function pointer. Each one also nulls
        // the member it deletes, so no dangling pointer is left for the run or the destructor.
        void (*remove)(AbConduit&);
    } cases[] = {
        {"OLModified", [](AbConduit& c) { delete c.m_pOLModified; c.m_pOLModified = nullptr; }},
        {"Conversion", [](AbConduit& c) { delete c.m_pConversion; c.m_pConversion = nullptr; }},
        {"categories", [](AbConduit& c) { delete c.m_pCategories; c.m_pCategories = nullptr; }},
    };
    for (const Case& c : cases) {
        // The simulated world outlives a loop pass, so these traces are emptied first. Otherwise
        // the ForceSlowSync value or the SyncStop call of one case could satisfy the checks of the
        // next.
        sim::world().hotsyncLog.clear();
        sim::world().calls.clear();
        sim::world().companion.clearCalls();
        sim::world().registry.removeTree(sim::Hive::CurrentUser, "Software\\Tessaly");
        AbConduit conduit(&Progress, &props, kdResourceModule());
        c.remove(conduit);
        conduit.Synchronize();
        const std::string log = FileText("ZuruVed.txt");
        EXPECT_NE(log.find("A working table could not be made."), std::string::npos) << c.what;
        EXPECT_EQ(sim::world().calls.count("SyncRegisterConduit"), 0u) << c.what;
        EXPECT_EQ(sim::world().registry.getDword(sim::Hive::CurrentUser,
                                                 "Software\\Tessaly\\Quillon ZR\\PalmPilot\\Outlook\\Ann Lee\\PAdd",
                                                 "ForceSlowSync"),
                  1u)
            << c.what;
        auto stops = sim::world().companion.calls("SyncStop");
        ASSERT_EQ(stops.size(), 1u) << c.what;
        EXPECT_NE(stops[0].numbers[0] & 0x10000, 0) << c.what;
    }
}

TEST_F(RunSetUp, TheConstructorMakesTheOutlookTablesAndOneSchema) {
    ASSERT_NE(conduit->m_pOLModified, nullptr);
    ASSERT_NE(conduit->m_pConversion, nullptr);
    ASSERT_NE(conduit->m_pCategories, nullptr);
    // The handheld tables do not come from the constructor: this pointer stays null until
    // CreateHandheldTables below.
    EXPECT_EQ(conduit->m_pHHModified, nullptr);
    EXPECT_EQ(conduit->m_pOLModified->Name(), "OLModified");
    EXPECT_EQ(conduit->m_pOLModified->GetSchema(), conduit->m_pConversion->GetSchema());
    EXPECT_EQ(conduit->m_cbRecordBuffer, 65505u);
    EXPECT_EQ(conduit->m_nConduitKind, 2);
    EXPECT_EQ(g_szContacts, "Contacts");
    EXPECT_EQ(conduit->CreateHandheldTables(), 0u);
    EXPECT_EQ(conduit->m_pHHModified->Name(), "HHModified");
    EXPECT_EQ(conduit->m_pDeleted->Name(), "Deleted");
    char name[41];
    conduit->GetDisplayName(name, 40);
    EXPECT_STREQ(name, "Outlook Contacts ZR");
}

}  // namespace
