/*
 * Runs the overwrite warning and the help message box against a simulated user and checks the
 * result, the prompt that was shown and the help that was started. Answers are queued before the
 * dialog opens, since it takes them while it runs, and the looped tests clear the shown prompts so
 * that each case finds exactly one. The help box tests also need an initialised application object
 * and a current module state, which their fixture sets up.
 */
#include "engine/dialogs/HelpMessageBox.h"
#include "engine/dialogs/OverwriteWarningDlg.h"
#include "platform/mfc/CWinApp.h"
#include "platform/win/winuser.h"
#include "unit/engine/ConduitFixture.h"

namespace {

using Dialogs = ConduitTest;

// OK gives TRUE both with no choice and with the overwrite option; Cancel gives FALSE even when
// Synchronize was checked. In all four cases the kind of sync stays as it was and no recovery is
// requested.
TEST_F(Dialogs, OverwriteWarningOpensWithNoChoiceAndKeepsTheOverwriteUnlessAskedToSynchronize) {
    struct Case {
        int button;
        int choice;  // -1: the user checks nothing
        BOOL result;
    } cases[] = {{IDOK, -1, TRUE}, {IDOK, 1, TRUE}, {IDCANCEL, 0, FALSE}, {IDCANCEL, -1, FALSE}};
    for (const Case& c : cases) {
        sim::world().user.clearShown();
        conduit->m_syncProps.m_SyncType = eSyncHHOverwritesPC;
        sim::Answer answer{c.button, {}};
        // The value is the position of the option, 0 for synchronizing and 1 for overwriting. With
        // -1 the control gets no answer and stays as the dialog opened it.
        if (c.choice >= 0) answer.controls[IDC_OVERWRITE_SYNCHRONIZE] = c.choice;
        sim::world().user.answerDialog(IDD_OVERWRITE_WARNING, answer);
        EXPECT_EQ(conduit->AskOverwriteWarning(), c.result);
        EXPECT_EQ(conduit->m_syncProps.m_SyncType, static_cast<DWORD>(eSyncHHOverwritesPC));
        EXPECT_FALSE(conduit->m_bRecoveryNeeded);
        EXPECT_TRUE(conduit->m_strRecoveryReasons.IsEmpty());

        auto shown = sim::world().user.shown();
        ASSERT_EQ(shown.size(), 1u);
        const sim::Prompt& p = shown[0].prompt;
        EXPECT_EQ(p.dialogId, 131);
        EXPECT_EQ(p.caption, "Overwrite Warning for Contacts");
        EXPECT_EQ(p.text,
                  "The current Handheld (\"Ann Lee\") does not have a user profile on this PC.  This causes the sync "
                  "setting to be \"Handheld Overwrites Outlook\" which will delete all Outlook data and then add your "
                  "Handheld data to Outlook.\nMost users will want to synchronize instead.  Would you like to:");
        ASSERT_EQ(p.controls.size(), 1u);
        // -1 means that neither option is checked when the dialog opens, so the user has to pick
        // one deliberately.
        EXPECT_EQ(p.controls[0].value, -1);
        EXPECT_EQ(p.controls[0].options,
                  (std::vector<std::string>{"Synchronize Outlook with Handheld (Recommended)",
                                            "Overwrite Outlook with Handheld data"}));
        EXPECT_EQ(p.type, static_cast<UINT>(MB_OKCANCEL));
        EXPECT_EQ(p.defaultButton, IDOK);
    }
}

// The application object whose help-file path the box replaces while it shows.
class HelpBox : public ConduitTest {
protected:
    // The module state becomes current only after AfxWinInit has tied the application to it. The
    // help path is an AfxDupString copy, so the old string is freed with AfxFreeString before it
    // is replaced.
    void SetUp() override {
        ConduitTest::SetUp();
        AfxWinInit(&app, kdResourceModule(), &state);
        AfxFreeString(app.m_pszHelpFilePath);
        app.m_pszHelpFilePath = AfxDupString("/help/ABQUILLZR.hlp");
        managed = std::make_unique<AFX_MAINTAIN_STATE>(&state);
        sim::world().desktop.windowsFolder = "/windows";
    }
    void TearDown() override {
        // Gives up the current module state first, so the former one is back before the conduit
        // and the world are taken down.
        managed.reset();
        ConduitTest::TearDown();
    }
    AFX_MODULE_STATE state;
    CWinApp app;
    std::unique_ptr<AFX_MAINTAIN_STATE> managed;
};

// Help starts the viewer and brings the box up again, and Yes then ends it. That is why two equal
// prompts are shown but only one program is run.
TEST_F(HelpBox, YesNoHelpOpensTheTopicAndStaysOpen) {
    sim::world().user.answerNext(IDHELP);
    sim::world().user.answerNext(IDYES);
    int result = ShowHelpMessageBox(3412u, CString("Multiple PCs"), MB_HELP | MB_YESNO, "multiple.html",
                                    CString("/product/QuillZR.chm"), nullptr);
    EXPECT_EQ(result, IDYES);
    auto shown = sim::world().user.shown();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& s : shown) {
        EXPECT_EQ(s.prompt.dialogId, 132);
        EXPECT_EQ(s.prompt.caption, "Multiple PCs");
        EXPECT_EQ(s.prompt.text, "Sync cancelled by user.");
        EXPECT_EQ(s.prompt.type, static_cast<UINT>(MB_HELP | MB_YESNO));
        EXPECT_EQ(s.prompt.helpTopic, "multiple.html");
    }
    auto runs = sim::world().desktop.shellRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].verb, "open");
    EXPECT_EQ(runs[0].file, "/windows/hh.exe");
    // The topic is joined to the help file with "::/", the form in which hh.exe takes a page
    // inside a .chm file.
    EXPECT_EQ(runs[0].parameters, "/product/QuillZR.chm::/multiple.html");
    EXPECT_EQ(runs[0].show, SW_SHOWNORMAL);
    // The application's help file is its own again.
    EXPECT_STREQ(app.m_pszHelpFilePath, "/help/ABQUILLZR.hlp");
}

// The Help button needs MB_HELP together with a help context or a topic; the rows take away one of
// these at a time.
TEST_F(HelpBox, ButtonsByType) {
    struct Case {
        UINT type;
        DWORD context;
        const char* topic;
        UINT shownType;  // the buttons the box shows, as a message-box type
    } cases[] = {
        {MB_HELP | MB_OK, 7, nullptr, MB_HELP | MB_OK},
        {MB_HELP | MB_OKCANCEL, 7, nullptr, MB_HELP | MB_OKCANCEL},
        {MB_HELP | MB_ABORTRETRYIGNORE, 7, nullptr, MB_HELP | MB_ABORTRETRYIGNORE},
        {MB_HELP | MB_YESNOCANCEL, 0, "t.html", MB_HELP | MB_YESNOCANCEL},
        {MB_HELP | MB_RETRYCANCEL, 7, nullptr, MB_HELP | MB_RETRYCANCEL},
        // Without a help context or topic there is no Help button.
        {MB_HELP | MB_YESNO, 0, nullptr, MB_YESNO},
        // Without MB_HELP none of the buttons shows: the box can only be closed.
        {MB_YESNO, 7, nullptr, MB_OK},
    };
    for (const Case& c : cases) {
        sim::world().user.clearShown();
        sim::world().user.answerNext(IDCANCEL);
        CHelpMessageBox box(CString("text"), CString("caption"), c.type, c.topic, CString(), nullptr);
        // A context of 0 leaves the box's own value in place, so that row depends on the topic
        // alone.
        if (c.context) box.m_dwHelpContext = c.context;
        EXPECT_EQ(box.DoModal(), IDCANCEL);
        auto shown = sim::world().user.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].prompt.type, c.shownType) << std::hex << c.type;
    }
}

// With only OK and Help, choosing Help shows the help and closes the box with IDOK, so one prompt
// is seen, unlike the Yes/No box above.
TEST_F(HelpBox, OkHelpClosesAfterTheContextHelp) {
    sim::world().user.answerNext(IDHELP);
    CHelpMessageBox box(3412u, 0u, MB_HELP | MB_OK, CString(), nullptr);
    EXPECT_EQ(box.DoModal(), IDOK);
    // The context is the message id plus 0x30000, the base MFC uses for message prompts: 3412 +
    // 196608 = 200020.
    EXPECT_EQ(box.m_dwHelpContext, 3412u + 0x30000u);
    // A caption id of 0 gives an empty caption.
    EXPECT_EQ(box.m_strCaption, "");
    auto runs = sim::world().desktop.shellRuns();
    ASSERT_EQ(runs.size(), 1u);
    // There is no topic here, so the context goes to WinHelp with the application's help file
    // instead of to hh.exe.
    EXPECT_EQ(runs[0].verb, "winhelp");
    EXPECT_EQ(runs[0].file, "/help/ABQUILLZR.hlp");
    EXPECT_EQ(sim::world().user.shown().size(), 1u);
}

}  // namespace
