/*
 * Runs a CAbQuillApp from module attachment through InitInstance to ExitInstance, once with a
 * product folder in the simulated registry and once without. The help path is followed through the
 * whole cycle: replaced on load if a folder is stored, and back at its default on exit.
 */
#include <gtest/gtest.h>

#include <string>

#include "abconduit/app/AbQuillApp.h"
#include "platform/sim/World.h"
#include "resources/ConduitResources.h"

namespace {

class AbQuillApp : public ::testing::Test {
protected:
    void SetUp() override { sim::world().reset(); }
};

TEST_F(AbQuillApp, LoadPointsTheHelpFileToTheProductFolderAndUnloadPutsItBack) {
    struct Case {
        bool withPath;
        const char* folder;
    } cases[] = {{true, "/opt/Quillon ZR"}, {false, nullptr}};
    for (const Case& c : cases) {
        // Each case needs a fresh world: the first case's Path must not reach the second, and the
        // InitPdcmn5DLL count must be 1 both times.
        sim::world().reset();
        if (c.withPath)
            sim::world().registry.setString(sim::Hive::CurrentUser, "Software\\Tessaly\\Quillon ZR\\PalmPilot\\Outlook",
                                            "Path", c.folder);
        AFX_MODULE_STATE state;
        CAbQuillApp app;
        AfxWinInit(&app, kdResourceModule(), &state);
        AFX_MANAGE_STATE(&state);
        // Copied into a string because InitInstance may change the pointer, and the old text is
        // compared again after ExitInstance.
        const std::string defaultPath = app.m_pszHelpFilePath;
        EXPECT_EQ(defaultPath.substr(defaultPath.size() - 4), ".hlp");

        EXPECT_TRUE(app.InitInstance());
        EXPECT_EQ(g_hInstance, kdResourceModule());
        if (c.withPath) {
            EXPECT_STREQ(app.m_pszHelpFilePath, (std::string(c.folder) + "/QuillZR.chm").c_str());
            EXPECT_EQ(app.m_pszPreviousHelpPath, std::string(defaultPath));
        } else {
            EXPECT_EQ(app.m_pszHelpFilePath, defaultPath);
            EXPECT_EQ(app.m_pszPreviousHelpPath, nullptr);
        }
        EXPECT_EQ(sim::world().calls.count("InitPdcmn5DLL"), 1u);
        EXPECT_EQ(app.ExitInstance(), 0);
        EXPECT_EQ(app.m_pszHelpFilePath, defaultPath);
    }
}

}  // namespace
