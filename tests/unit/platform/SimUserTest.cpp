/*
 * Tests how the simulated user answers message boxes and dialogs. A prompt takes a scripted answer
 * for its string or dialog id, then the next answer in order, then a reply from the terminal if
 * one is set, and otherwise its default button. Each prompt is recorded with the source of its
 * answer, which the tests read back. Scripts and records live in the global world.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "platform/sim/World.h"
#include "platform/win/winuser.h"

namespace {

class SimUser : public ::testing::Test {
protected:
    // The world outlives each test, so without this reset, scripted answers, the terminal and the
    // list of shown prompts would carry over into the next one.
    void SetUp() override { sim::world().reset(); }
};

TEST_F(SimUser, UnscriptedBoxesTakeTheirDefaultButton) {
    struct Case {
        UINT type;
        int want;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL | MB_DEFBUTTON4, IDRETRY},  // no fourth button: the first
        {MB_YESNO | MB_HELP | MB_DEFBUTTON3, IDHELP},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.want) << std::hex << c.type;
    auto shown = sim::world().user.shown();
    ASSERT_EQ(shown.size(), std::size(cases));
    EXPECT_EQ(shown[0].prompt.kind, "MessageBox");
    EXPECT_EQ(shown[0].prompt.caption, "caption");
    EXPECT_EQ(shown[0].prompt.text, "text");
    // The record keeps the whole type with its default-button flag, not just the button set.
    EXPECT_EQ(shown[2].prompt.type, MB_OKCANCEL | MB_DEFBUTTON2);
    EXPECT_EQ(shown[2].source, "default");
}

TEST_F(SimUser, ScriptedAnswersByStringIdByDialogAndInOrder) {
    auto& user = sim::world().user;
    user.answerString(3390, IDCANCEL);
    user.answerDialog(131, sim::Answer{IDOK, {{1004, 1}}});
    user.answerNext(IDNO);
    user.answerNext(IDRETRY);

    sim::Prompt byString;
    byString.stringId = 3390;
    byString.type = MB_OKCANCEL;
    sim::Prompt dialog;
    dialog.kind = "Dialog";
    dialog.dialogId = 131;
    // The last number is the control's starting value: the script moves 1004 from -1 to 1 and
    // leaves 1007 at 0.
    dialog.controls = {{1004, "choice", {"Synchronize", "Overwrite"}, -1}, {1007, "remember", {}, 0}};
    sim::Prompt plain;
    plain.type = MB_YESNO;

    EXPECT_EQ(user.ask(byString).button, IDCANCEL);
    // Keyed answers do not use up the ordered ones: this prompt takes IDNO, the dialog and string
    // prompts pass the queue by, and the later MessageBoxA gets IDRETRY.
    EXPECT_EQ(user.ask(plain).button, IDNO) << "the first answer in order";
    sim::Answer d = user.ask(dialog);
    EXPECT_EQ(d.button, IDOK);
    EXPECT_EQ(d.control(dialog, 1004), 1);
    EXPECT_EQ(d.control(dialog, 1007), 0) << "a control the script leaves alone keeps its value";
    EXPECT_EQ(user.ask(byString).button, IDCANCEL) << "a keyed answer serves every time";
    EXPECT_EQ(MessageBoxA(nullptr, "Retry?", "Q", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(user.ask(plain).button, IDYES) << "the ordered answers are used up";

    std::vector<std::string> sources;
    for (const auto& s : user.shown()) sources.push_back(s.source);
    EXPECT_EQ(sources, (std::vector<std::string>{"string", "order", "dialog", "string", "order", "default"}));
}

TEST_F(SimUser, TerminalModeAsksForWhatTheScriptLeavesOpen) {
    // Read line by line: "2" picks the second choice (index 1), "y" ticks the second control,
    // "bogus" is refused, "c" means Cancel, and the empty line answers the message box further
    // down.
    std::istringstream in("2\ny\nbogus\nc\n\n");
    std::ostringstream out;
    auto& user = sim::world().user;
    user.setTerminal(&in, &out);
    sim::Prompt p;
    p.kind = "Dialog";
    p.caption = "HotSync";
    p.text = "Choose";
    p.type = MB_OKCANCEL;
    p.controls = {{10, "Action", {"Synchronize", "Do nothing"}, 0}, {11, "Set as default", {}, 0}};
    sim::Answer a = user.ask(p);
    EXPECT_EQ(a.control(p, 10), 1);
    EXPECT_EQ(a.control(p, 11), 1);
    EXPECT_EQ(a.button, IDCANCEL) << "an unknown reply is asked again; a letter picks a button";
    EXPECT_NE(out.str().find("Do nothing"), std::string::npos);
    EXPECT_EQ(MessageBoxA(nullptr, "Again", "Q", MB_YESNO), IDYES) << "an empty reply takes the default";
    EXPECT_EQ(user.shown().back().source, "terminal");
}

// Needs no fixture, since no world state is touched. An unknown name gives 0, which is not the id
// of any standard button.
TEST(SimUserButtons, NamesAndNumbers) {
    EXPECT_EQ(sim::ButtonFromName("yes"), IDYES);
    EXPECT_EQ(sim::ButtonFromName("IDCANCEL"), IDCANCEL);
    EXPECT_EQ(sim::ButtonFromName("7"), 7);
    EXPECT_EQ(sim::ButtonFromName("maybe"), 0);
    EXPECT_EQ(sim::ButtonName(IDHELP), "Help");
}

}  // namespace
