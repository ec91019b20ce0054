#include "abconduit/model/GContactsTable.h"
#include "framework/category/CkdCategoryMgr.h"
#include "unit/engine/ConduitFixture.h"

namespace {

using RunSetUp = ConduitTest;

// A table the constructor could not make stops the run before anything is touched.
TEST_F(RunSetUp, AMissingConstructorTableStopsTheRunAtOnce) {
    struct Case {
        const char* what;
        void (*remove)(AbConduit&);
    } cases[] = {
        {"OLModified", [](AbConduit& c) { delete c.m_pOLModified; c.m_pOLModified = nullptr; }},
        {"Conversion", [](AbConduit& c) { delete c.m_pConversion; c.m_pConversion = nullptr; }},
        {"categories", [](AbConduit& c) { delete c.m_pCategories; c.m_pCategories = nullptr; }},
    };
    for (const Case& c : cases) {
        sim::world().hotsyncLog.clear();
        sim::world().calls.clear();
        AbConduit conduit(&Progress, &props, kdResourceModule());
        c.remove(conduit);
        EXPECT_EQ(conduit.Synchronize(), -1) << c.what;
        auto lines = HotSyncLines();
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_NE(lines.back().find("Error: 0x00001039"), std::string::npos) << c.what;
        EXPECT_FALSE(sim::world().registry.find(sim::Hive::CurrentUser, "Software\\Tessaly")) << c.what;
        EXPECT_EQ(sim::world().calls.count("LoadLibraryA"), 0u) << c.what;
        EXPECT_EQ(sim::world().calls.count("SyncRegisterConduit"), 0u) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << c.what;
    }
}

TEST_F(RunSetUp, TheConstructorMakesTheOutlookTablesAndOneSchema) {
    ASSERT_NE(conduit->m_pOLModified, nullptr);
    ASSERT_NE(conduit->m_pConversion, nullptr);
    ASSERT_NE(conduit->m_pCategories, nullptr);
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
