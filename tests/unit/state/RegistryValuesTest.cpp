/*
 * Checks per-user settings against a simulated registry. Under the product key each user has a
 * key, and below it one key per creator or address holds the force flags and one-shot codes; the
 * multi-PC values sit in the user key itself, and a Users key lists the known users. Tests write
 * through BaseSettings or the free functions and read the registry directly, or the other way
 * round. Writers need the "Software" key, which the fixture creates after each reset.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/World.h"
#include "state/BaseSettings.h"

namespace {

constexpr const char* kProduct = "Software\\Tessaly\\Quillon ZR\\PalmPilot\\Outlook";

std::string UserPath(const std::string& user) { return std::string(kProduct) + "\\" + user; }

class RegistryValues : public ::testing::Test {
protected:
    void SetUp() override {
        sim::world().reset();
        reg().create(sim::Hive::CurrentUser, "Software");
    }
    static sim::Registry& reg() { return sim::world().registry; }
    // An optional keeps a missing value apart from a stored zero, which matters because setting
    // zero deletes the value.
    static std::optional<DWORD> Dword(const std::string& path, const char* name) {
        return reg().getDword(sim::Hive::CurrentUser, path, name);
    }
};

TEST_F(RegistryValues, ForceSlowSyncCreatesTheUserAndCreatorKeysAndZeroDeletesIt) {
    BaseSettings settings("Ann Lee", "/hs/");
    settings.SetForceSlowSync("ABCD", 1);
    EXPECT_EQ(Dword(UserPath("Ann Lee") + "\\ABCD", "ForceSlowSync"), 1u);
    int value = -5;
    settings.GetForceSlowSync("ABCD", &value);
    EXPECT_EQ(value, 1);

    // Zero is also what the getter reports for an absent value, so deleting it loses nothing.
    settings.SetForceSlowSync("ABCD", 0);
    EXPECT_FALSE(reg().value(sim::Hive::CurrentUser, UserPath("Ann Lee") + "\\ABCD", "ForceSlowSync"));
    settings.GetForceSlowSync("ABCD", &value);
    EXPECT_EQ(value, 0);
}

TEST_F(RegistryValues, AbsentValuesGiveTheirDefaults) {
    BaseSettings settings("Ann", "/hs/");
    struct Case {
        const char* name;
        void (BaseSettings::*get)(CString, int*);
        int expected;
    } cases[] = {{"ForceSlowSync", &BaseSettings::GetForceSlowSync, 0},
                 {"ForceRecoverySync", &BaseSettings::GetForceRecoverySync, 0},
                 {"UseRawTable", &BaseSettings::GetUseRawTable, 1},
                 {"MaxLogSize", &BaseSettings::GetMaxLogSize, 100000}};
    for (const Case& c : cases) {
        // None of the defaults is -7, so a getter that left its output untouched would be noticed.
        int value = -7;
        (settings.*c.get)("addr", &value);
        EXPECT_EQ(value, c.expected) << c.name;
    }
    // A value of the wrong type counts as absent.
    reg().setString(sim::Hive::CurrentUser, UserPath("Ann") + "\\addr", "MaxLogSize", "500");
    int size = 0;
    settings.GetMaxLogSize("addr", &size);
    EXPECT_EQ(size, 100000);
}

TEST_F(RegistryValues, NothingIsCreatedWithoutTheSoftwareKey) {
    // The second reset takes away the "Software" key that SetUp made. The setter has no result to
    // report this, so the final check looks for the key instead.
    sim::world().reset();
    CString path;
    EXPECT_FALSE(BaseSettings::OpenUserKey("Ann", "addr", path));
    BaseSettings settings("Ann", "/hs/");
    settings.SetForceRecoverySync("addr", 1);
    EXPECT_FALSE(RegisterProductUser("Ann"));
    EXPECT_FALSE(reg().find(sim::Hive::CurrentUser, "Software"));
}

// With the setting stored, the reason is added for all four sync types, but the flag is raised
// only for types 0 and 1. A reason that is already there is kept and a newline is put between the
// two. With nothing stored, both outputs stay as they were.
TEST_F(RegistryValues, ApplyForceRecoverySync) {
    struct Case {
        DWORD stored;  // 0: absent
        int syncType;
        const char* reasonsBefore;
        int flagAfter;
        const char* reasonsAfter;
    } cases[] = {
        {1, 0, "", 1, "\tForce Recovery Sync Setting Set"},
        {1, 1, "\tNew User", 1, "\tNew User\n\tForce Recovery Sync Setting Set"},
        {1, 2, "", 0, "\tForce Recovery Sync Setting Set"},
        {1, 3, "", 0, "\tForce Recovery Sync Setting Set"},
        {0, 0, "", 0, ""},
    };
    for (const Case& c : cases) {
        sim::world().reset();
        reg().create(sim::Hive::CurrentUser, "Software");
        if (c.stored) reg().setDword(sim::Hive::CurrentUser, UserPath("Ann") + "\\addr", "ForceRecoverySync", c.stored);
        BaseSettings settings("Ann", "/hs/");
        int flag = 0;
        CString reasons(c.reasonsBefore);
        settings.ApplyForceRecoverySync(c.syncType, "Ann", "addr", &flag, reasons);
        EXPECT_EQ(flag, c.flagAfter) << c.syncType;
        EXPECT_STREQ(reasons, c.reasonsAfter) << c.syncType;
    }
}

TEST_F(RegistryValues, OneShotCode) {
    // Without a user name the getter still overwrites the 9 with 0, and the setter writes nothing,
    // not even the product key.
    DWORD code = 9;
    GetOneShotSync("addr", "", &code);
    EXPECT_EQ(code, 0u);
    SetOneShotSync("addr", "", 4);
    EXPECT_FALSE(reg().find(sim::Hive::CurrentUser, kProduct));

    SetOneShotSync("addr", "Ann", 4);
    EXPECT_EQ(Dword(UserPath("Ann") + "\\addr", "OneShotSync"), 4u);
    GetOneShotSync("addr", "Ann", &code);
    EXPECT_EQ(code, 4u);
    SetOneShotSync("addr", "Ann", 0);
    GetOneShotSync("addr", "Ann", &code);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(reg().value(sim::Hive::CurrentUser, UserPath("Ann") + "\\addr", "OneShotSync"));

    // Another product name moves the one-shot key, and only it.
    SetOneShotSyncProductName("Quillon");
    SetOneShotSync("addr", "Ann", 5);
    // The product name belongs to no settings object and outlasts the call, so it is put back
    // before the reads below, which expect the usual path. They find 0 because the code under that
    // path was deleted above.
    SetOneShotSyncProductName("Quillon ZR");
    EXPECT_EQ(Dword("Software\\Tessaly\\Quillon\\PalmPilot\\Outlook\\Ann\\addr", "OneShotSync"), 5u);
    GetOneShotSync("addr", "Ann", &code);
    EXPECT_EQ(code, 0u);
}

TEST_F(RegistryValues, MultiPcValuesAreReadOnlyFromAnExistingUserKey) {
    BaseSettings absent("Nobody", "/hs/");
    // Loading for a user without a key fills in no values, not even defaults, and saving does not
    // create the key.
    absent.LoadMultiPcValues();
    absent.SaveMultiPcValues();
    int syncer = -1;
    EXPECT_FALSE(absent.m_multiPc.GetInt("IsMutliPcSyncer", &syncer));
    EXPECT_FALSE(reg().find(sim::Hive::CurrentUser, UserPath("Nobody")));

    // The spelling of this value name is part of the stored data and must be the same in the
    // registry and in m_multiPc. LastSyncedPcID is absent here and loads as 0.
    reg().setDword(sim::Hive::CurrentUser, UserPath("Ann"), "IsMutliPcSyncer", 1);
    BaseSettings settings("Ann", "/hs/");
    settings.LoadMultiPcValues();
    int pcId = -1;
    ASSERT_TRUE(settings.m_multiPc.GetInt("IsMutliPcSyncer", &syncer));
    ASSERT_TRUE(settings.m_multiPc.GetInt("LastSyncedPcID", &pcId));
    EXPECT_EQ(syncer, 1);
    EXPECT_EQ(pcId, 0);
    settings.m_multiPc.SetInt("LastSyncedPcID", 0x1234);
    settings.SaveMultiPcValues();
    EXPECT_EQ(Dword(UserPath("Ann"), "LastSyncedPcID"), 0x1234u);
}

TEST_F(RegistryValues, UsersLists) {
    EXPECT_TRUE(RegisterProductUser("Ann Lee"));
    // A user is listed as an empty string value whose name is the user name; the two lists lie
    // under different product keys and do not see each other's users.
    EXPECT_EQ(reg().getString(sim::Hive::CurrentUser, std::string(kProduct) + "\\Users", "Ann Lee"), "");
    EXPECT_TRUE(IsProductUser("Ann Lee"));
    EXPECT_FALSE(IsBaseProductUser("Ann Lee"));
    reg().setString(sim::Hive::CurrentUser, "Software\\Tessaly\\Quillon\\PalmPilot\\Outlook\\Users", "Bob", "");
    EXPECT_TRUE(IsBaseProductUser("Bob"));
    EXPECT_FALSE(IsProductUser("Bob"));
}

TEST_F(RegistryValues, AUserNameWithABackslashStaysOneKeyLevel) {
    // Backslashes separate key levels, so taken literally this name would land in the key "addr"
    // of the user "Ann". Both setters must turn it into the same single level, or the two values
    // would end up in different keys.
    BaseSettings settings("Ann\\addr", "/hs/");
    settings.SetForceSlowSync("ABCD", 1);
    SetOneShotSync("ABCD", "Ann\\addr", 4);
    // Nothing lands in a key of the user "Ann".
    EXPECT_FALSE(reg().find(sim::Hive::CurrentUser, UserPath("Ann")));
    auto outlook = reg().find(sim::Hive::CurrentUser, kProduct);
    ASSERT_TRUE(outlook);
    ASSERT_EQ(outlook->keys.size(), 1u);
    const std::string level = outlook->keys[0]->name;
    EXPECT_EQ(level.find('\\'), std::string::npos);
    EXPECT_EQ(Dword(std::string(kProduct) + "\\" + level + "\\ABCD", "ForceSlowSync"), 1u);
    EXPECT_EQ(Dword(std::string(kProduct) + "\\" + level + "\\ABCD", "OneShotSync"), 4u);
    DWORD code = 0;
    GetOneShotSync("ABCD", "Ann\\addr", &code);
    EXPECT_EQ(code, 4u);
}

}  // namespace
