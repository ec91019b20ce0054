/*
 * Exercises the simulated HotSync desktop: the log, the PC identifier and the dialog that asks for
 * a sync action. Each test calls the API as a conduit would and compares the outcome with what
 * sim::world() recorded or was set up to answer. SetUp resets that shared world, so log lines,
 * faults and dialog answers do not carry over between tests.
 */
#include <gtest/gtest.h>

#include "platform/palm/CondMgr.h"
#include "platform/palm/HotSyncLog.h"
#include "platform/palm/PalmDesktop.h"
#include "platform/sim/World.h"
#include "platform/win/winuser.h"

namespace {

class PalmDesktop : public ::testing::Test {
protected:
    void SetUp() override { sim::world().reset(); }
};

TEST_F(PalmDesktop, HotSyncLogKeepsLinesInOrder) {
    EXPECT_EQ(LogAddEntry("-- Contacts", hsaSyncStarted, FALSE), 0);
    EXPECT_EQ(LogAddEntry("\tA warning", hsaWarning, TRUE), 0);
    EXPECT_EQ(LogAddEntry(nullptr, hsaText, FALSE), 0);
    auto log = sim::world().hotsyncLog.entries();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].text, "-- Contacts");
    EXPECT_EQ(log[0].activity, 19);
    EXPECT_FALSE(log[0].timestamp);
    EXPECT_EQ(log[1].text, "\tA warning");
    EXPECT_EQ(log[1].activity, 3);
    EXPECT_TRUE(log[1].timestamp);
    EXPECT_EQ(log[2].text, "");
    EXPECT_EQ(log[2].activity, -1);
}

TEST_F(PalmDesktop, PcIdentifierOfThisDesktop) {
    DWORD id = 0;
    EXPECT_EQ(CmGetPCIdentifier(&id), 0);
    EXPECT_EQ(id, CM_NO_PC_ID) << "none set";
    sim::world().desktop.pcId = 0x2A2A2A2A;
    EXPECT_EQ(CmGetPCIdentifier(&id), 0);
    EXPECT_EQ(id, 0x2A2A2A2Au);
    // The count includes the two calls above, so the next one, the third, fails. id still holds
    // 0x2A2A2A2A at that point, and the failure must overwrite it with CM_NO_PC_ID.
    sim::world().faults.fail("CmGetPCIdentifier", 3, -5);
    EXPECT_EQ(CmGetPCIdentifier(&id), -5);
    EXPECT_EQ(id, CM_NO_PC_ID);
}

TEST_F(PalmDesktop, HotSyncActionDialogAnsweredOrCancelled) {
    EXPECT_TRUE(InitPdcmn5DLL());
    // An answer maps control numbers to values: 1 is the action, 2 the default box. The last case
    // picks action 0 and ticks the box, yet Cancel must leave the dialog's members as they were.
    struct Case {
        const char* what;
        sim::Answer answer;
        int wantResult;
        int wantAction;
        BOOL wantDefault;
    } cases[] = {
        {"OK as preselected", {IDOK, {}}, IDOK, 2, FALSE},
        {"another action made the default", {IDOK, {{1, 3}, {2, 1}}}, IDOK, 3, TRUE},
        {"cancelled after choosing", {IDCANCEL, {{1, 0}, {2, 1}}}, IDCANCEL, 2, FALSE},
    };
    for (const auto& k : cases) {
        sim::world().user.reset();
        sim::world().user.answerDialog(CHotSyncActionDlg::IDD, k.answer);
        CHotSyncActionDlg dlg;
        dlg.m_csConduitName = "Outlook Contacts ZR";
        dlg.m_nActionIndex = 2;
        EXPECT_EQ(dlg.DoModal(), k.wantResult) << k.what;
        EXPECT_EQ(dlg.m_nActionIndex, k.wantAction) << k.what;
        EXPECT_EQ(dlg.m_bMakeDefault, k.wantDefault) << k.what;
        auto shown = sim::world().user.shown();
        ASSERT_EQ(shown.size(), 1u) << k.what;
        EXPECT_EQ(shown[0].prompt.text, "Outlook Contacts ZR");
        ASSERT_EQ(shown[0].prompt.controls.size(), 2u);
        EXPECT_EQ(shown[0].prompt.controls[0].options.size(), 4u);
        // The prompt keeps the value from before the answer, so it is 2 even where the user picked
        // 3.
        EXPECT_EQ(shown[0].prompt.controls[0].value, 2) << "the preselected action";
    }
}

}  // namespace
