// The person at the desktop: every message box and dialog is put to the user, who answers
// from a script (by string-table id, by dialog template id, or in order), else with the
// box's default button, or, in interactive mode, on a terminal. Everything shown is recorded.
#pragma once
#include <deque>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/Json.h"
#include "platform/win/wintypes.h"

namespace sim {

// A control of a dialog that the answer can set: a radio group (options, value = index of
// the checked one, -1 none) or a check box (no options, value 0 or 1).
struct DialogControl {
    int id = 0;
    std::string label;
    std::vector<std::string> options;
    int value = -1;
};

struct Prompt {
    std::string kind = "MessageBox";  // or "Dialog", or the name of a particular dialog
    std::string caption;
    std::string text;                 // ANSI
    UINT type = 0;                    // MB_ flags (a dialog's buttons are given the same way)
    DWORD helpContext = 0;
    std::string helpTopic;
    int stringId = 0;                 // string-table id of the text, when known
    int dialogId = 0;                 // dialog template id
    int defaultButton = 0;            // 0: the default button of type
    std::vector<DialogControl> controls;
};

struct Answer {
    int button = 0;
    std::map<int, int> controls;  // control id -> value
    // The value for a control: the answer's, else the control's initial one.
    int control(const Prompt& p, int id) const;
};

struct Shown {
    Prompt prompt;
    Answer answer;
    std::string source;  // "string", "dialog", "order", "default" or "terminal"
};

// The buttons of an MB_ type, in the order a box shows them (Help last when MB_HELP).
std::vector<int> ButtonsOf(UINT type);
// The default button of an MB_ type (MB_DEFBUTTONn; the first button when n is out of range).
int DefaultButton(UINT type);
// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No", "Close", "Help", "TryAgain",
// "Continue" and back (any case; a number is taken as it is); 0 when not a button.
int ButtonFromName(const std::string& name);
std::string ButtonName(int button);

class User {
public:
    // Scripted answers by key are used every time their key comes up; ordered ones once each.
    void answerString(int stringId, Answer a);
    void answerDialog(int dialogId, Answer a);
    void answerNext(Answer a);
    void answerString(int stringId, int button) { answerString(stringId, Answer{button, {}}); }
    void answerDialog(int dialogId, int button) { answerDialog(dialogId, Answer{button, {}}); }
    void answerNext(int button) { answerNext(Answer{button, {}}); }

    // Interactive mode: prompts without a scripted answer are asked on in/out.
    void setTerminal(std::istream* in, std::ostream* out);

    Answer ask(const Prompt& p);
    std::vector<Shown> shown() const;
    void clearShown();

    void reset();
    // world.json "answers": [{"string": id | "dialog": id, "button": name or number,
    // "controls": {"id": value}}, ...]; entries with neither key are answered in order.
    void load(const std::filesystem::path& dir, const Json& world);
    void save(const std::filesystem::path& dir, Json& world) const;

private:
    Answer askTerminal(const Prompt& p, const Answer& fallback);

    mutable std::mutex m_lock;
    std::map<int, Answer> m_byString;
    std::map<int, Answer> m_byDialog;
    std::deque<Answer> m_inOrder;
    std::vector<Shown> m_shown;
    std::istream* m_in = nullptr;
    std::ostream* m_out = nullptr;
};

}  // namespace sim
