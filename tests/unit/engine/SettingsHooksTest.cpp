// The base conduit's settings hooks over the settings map: the reasons for an update sync,
// the pending values taken into the run, and the commit after a successful run.
#include "unit/engine/ConduitFixture.h"

namespace {

using SettingsHooks = ConduitTest;

TEST_F(SettingsHooks, PendingChangesGiveTheReasonsForAnUpdateSync) {
    struct Case {
        const char* name;
        // Zero is a real pending value, as in the second case, so an absent key needs a negative
        // number.
        int newScheme, newFilter;  // -1: no pending key
        DWORD syncType;
        BOOL needed;
        const char* reasons;
    } cases[] = {
        {"nothing pending", -1, -1, eSyncFast, FALSE, ""},
        {"a pending value equal to the current one", 0, 0, eSyncSlow, FALSE, ""},
        {"scheme", 1, -1, eSyncFast, TRUE, "\tCategory Scheme Changed"},
        {"filter", -1, 1, eSyncFast, TRUE, "\tFilter Private Changed"},
        {"both", 1, 1, eSyncSlow, TRUE, "\tCategory Scheme Changed\n\tFilter Private Changed"},
        {"an overwrite never updates", 1, 1, eSyncHHOverwritesPC, FALSE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new conduit for each case keeps pending keys and collected reasons from leaking into
        // the next one.
        conduit = std::make_unique<AbConduit>(&Progress, &props, kdResourceModule());
        SettingsMap& map = conduit->m_settings.m_settings;
        map.SetInt("CategoryScheme", 0);
        map.SetInt("FilterPrivate", 0);
        if (c.newScheme >= 0) map.SetInt("NewCategoryScheme", c.newScheme);
        if (c.newFilter >= 0) map.SetInt("NewFilterPrivate", c.newFilter);
        conduit->m_syncProps.m_SyncType = c.syncType;
        // The qualified name calls the base version directly, whatever AbConduit overrides.
        EXPECT_EQ(conduit->BaseConduit::IsUpdateSyncNeeded(), c.needed);
        // Each reason starts with a tab, and a line feed stands only between two of them, scheme
        // first. The overwrite case has both values pending and still expects an empty text.
        EXPECT_EQ(conduit->m_strUpdateReasons, c.reasons);
    }
}

TEST_F(SettingsHooks, PendingValuesAreAdoptedAndCommittedAfterTheRun) {
    SettingsMap& map = conduit->m_settings.m_settings;
    map.SetInt("CategoryScheme", 0);
    map.SetInt("NewCategoryScheme", 1);
    map.SetInt("NewCatUpdateFromOL", 1);
    map.SetInt("FilterPrivate", 0);
    map.SetInt("NewFilterPrivate", 1);
    // This key gets no pending partner, so its current value 3 has to reach the run unchanged.
    map.SetInt("FilterPeriod", 3);
    conduit->BaseConduit::AdoptNewSettings();
    EXPECT_EQ(conduit->m_nCategoryScheme, 1);
    EXPECT_TRUE(conduit->m_bCatUpdateFromOL);
    // The flag reflects a real difference: the scheme goes from 0 to the pending 1.
    EXPECT_TRUE(conduit->m_bCategorySchemeChanged);
    EXPECT_TRUE(conduit->m_bFilterPrivate);
    EXPECT_EQ(conduit->m_nFilterPeriod, 3);

    // Set by hand so that the save has something to store under "PAdd"; it is read back as 1 at
    // the end.
    conduit->m_bForceSlowSync = TRUE;
    conduit->BaseConduit::SaveSyncSettings("PAdd");
    int value = -1;
    EXPECT_TRUE(map.GetInt("CategoryScheme", &value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(map.GetInt("FilterPrivate", &value));
    EXPECT_EQ(value, 1);
    CString text;
    // The commit has to remove the pending keys as well as copy their values, or the next run
    // would find them pending again.
    EXPECT_FALSE(map.GetString("NewCategoryScheme", text));
    EXPECT_FALSE(map.GetString("NewCatUpdateFromOL", text));
    EXPECT_FALSE(map.GetString("NewFilterPrivate", text));
    EXPECT_TRUE(map.GetString("LastSyncTime", text));
    EXPECT_EQ(text, "03/15/2004 10:30:05");
    int slow = 0;
    conduit->m_settings.GetForceSlowSync("PAdd", &slow);
    EXPECT_EQ(slow, 1);
}

}  // namespace
