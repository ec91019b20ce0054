/*
 * Decides how each prompt is answered and keeps a record of the prompt, the answer and where it
 * came from. ask tries the answers scripted by string id, then by dialog id, then the ordered
 * queue, then the terminal, and last the default button. Keyed answers stay for later prompts,
 * while ordered ones are used up. One non-recursive mutex guards the scripts, the record and the
 * terminal pointers, so a method holding it must not call another that locks. The scripts are
 * loaded from and saved to the "answers" list of the world's JSON.
 */
#include "platform/sim/User.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <istream>
#include <nlohmann/json.hpp>
#include <climits>
#include <ostream>

#include "platform/sim/JsonField.h"
#include "platform/win/codepage.h"
#include "platform/win/winuser.h"

namespace sim {
namespace {

// Used in both directions, by ButtonFromName and ButtonName, so a button added here can be both
// read and written by name.
const struct {
    int id;
    const char* name;
} kButtons[] = {{IDOK, "OK"},        {IDCANCEL, "Cancel"},     {IDABORT, "Abort"},      {IDRETRY, "Retry"},
                {IDIGNORE, "Ignore"}, {IDYES, "Yes"},           {IDNO, "No"},            {IDCLOSE, "Close"},
                {IDHELP, "Help"},     {IDTRYAGAIN, "TryAgain"}, {IDCONTINUE, "Continue"}};

// The casts to unsigned char matter: tolower is undefined for the negative values a plain char can
// have.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

Json AnswerToJson(const Answer& a) {
    Json j = Json::object();
    std::string name = ButtonName(a.button);
    // A button missing from the table is written as its number, which AnswerFromJson also takes.
    j["button"] = name.empty() ? Json(a.button) : Json(name);
    if (!a.controls.empty()) {
        Json c = Json::object();
        for (const auto& [id, v] : a.controls) c[std::to_string(id)] = v;
        j["controls"] = c;
    }
    return j;
}

Answer AnswerFromJson(const JsonField& j) {
    Answer a;
    JsonField b = j.at("button");
    if (b.json().is_string()) {
        a.button = ButtonFromName(b.text());
        if (a.button == 0)
            b.fail("not a button: \"" + b.text() + "\" (OK, Cancel, Abort, Retry, Ignore, Yes, No, Close, Help, TryAgain, Continue)");
    } else {
        a.button = static_cast<int>(b.integer(1, 0xFFFF));
    }
    if (j.has("controls")) {
        j.at("controls").members([&](const std::string& id, const JsonField& v) {
            // The order of the tests matters: stoi runs only on one to five digits, so it can
            // neither throw nor overflow. "70000" passes the length test and is caught by the
            // range test.
            if (id.empty() || id.size() > 5 || id.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(id) > 0xFFFF)
                v.fail("a control id is a number from 0 to 65535");
            // -1 is allowed because it stands for a radio group with nothing checked.
            a.controls[std::stoi(id)] = static_cast<int>(v.integer(-1, INT32_MAX));
        });
    }
    return a;
}

}  // namespace

// Lets an answer name just the controls it changes. A control known to neither the answer nor the
// prompt gives -1.
int Answer::control(const Prompt& p, int id) const {
    if (auto it = controls.find(id); it != controls.end()) return it->second;
    for (const auto& c : p.controls)
        if (c.id == id) return c.value;
    return -1;
}

std::vector<int> ButtonsOf(UINT type) {
    std::vector<int> b;
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: b = {IDOK, IDCANCEL}; break;
        case MB_ABORTRETRYIGNORE: b = {IDABORT, IDRETRY, IDIGNORE}; break;
        case MB_YESNOCANCEL: b = {IDYES, IDNO, IDCANCEL}; break;
        case MB_YESNO: b = {IDYES, IDNO}; break;
        case MB_RETRYCANCEL: b = {IDRETRY, IDCANCEL}; break;
        case MB_CANCELTRYCONTINUE: b = {IDCANCEL, IDTRYAGAIN, IDCONTINUE}; break;
        // Covers MB_OK as well as types not listed, so the result is never empty and DefaultButton
        // can rely on b[0].
        default: b = {IDOK}; break;
    }
    if (type & MB_HELP) b.push_back(IDHELP);
    return b;
}

int DefaultButton(UINT type) {
    std::vector<int> b = ButtonsOf(type);
    // The MB_DEFBUTTON flags step by 0x100, so the shift gives an index: MB_YESNO with
    // MB_DEFBUTTON2 gives 1, the No button. With MB_DEFBUTTON3 the index 2 is out of range and
    // gives Yes, unless MB_HELP adds a third button.
    size_t n = (type & MB_DEFMASK) >> 8;
    return n < b.size() ? b[n] : b[0];
}

// "yes", " YES " and "IDYES" all give IDYES. A number need not be in the table; at most five
// digits are accepted, which keeps atoi within range, and anything above 65535 gives 0.
int ButtonFromName(const std::string& name) {
    std::string s = Trim(name);
    for (const auto& b : kButtons)
        if (SameText(s, b.name) || SameText(s, std::string("ID") + b.name)) return b.id;
    if (!s.empty() && s.size() <= 5 &&
        std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        int n = std::atoi(s.c_str());
        return n <= 0xFFFF ? n : 0;
    }
    return 0;
}

std::string ButtonName(int button) {
    for (const auto& b : kButtons)
        if (b.id == button) return b.name;
    return {};
}

void User::answerString(int stringId, Answer a) {
    std::lock_guard<std::mutex> g(m_lock);
    m_byString[stringId] = std::move(a);
}

void User::answerDialog(int dialogId, Answer a) {
    std::lock_guard<std::mutex> g(m_lock);
    m_byDialog[dialogId] = std::move(a);
}

void User::answerNext(Answer a) {
    std::lock_guard<std::mutex> g(m_lock);
    m_inOrder.push_back(std::move(a));
}

// The streams are borrowed, not owned, and must outlive their use here. ask goes to the terminal
// only when both are set, so passing null for either turns it off.
void User::setTerminal(std::istream* in, std::ostream* out) {
    std::lock_guard<std::mutex> g(m_lock);
    m_in = in;
    m_out = out;
}

// The lock is held for the whole call, so while a person is typing an answer, other calls that
// need it wait, shown included. A scripted answer is used as given, without checking that the
// prompt offers its button.
Answer User::ask(const Prompt& p) {
    std::lock_guard<std::mutex> g(m_lock);
    Shown s{p, {}, {}};
    Answer fallback{p.defaultButton ? p.defaultButton : DefaultButton(p.type), {}};
    // An id of 0 means the prompt has none, so it is never matched against the scripts.
    if (auto it = m_byString.find(p.stringId); p.stringId && it != m_byString.end()) {
        s.answer = it->second;
        s.source = "string";
    } else if (auto jt = m_byDialog.find(p.dialogId); p.dialogId && jt != m_byDialog.end()) {
        s.answer = jt->second;
        s.source = "dialog";
    } else if (!m_inOrder.empty()) {
        s.answer = m_inOrder.front();
        m_inOrder.pop_front();
        s.source = "order";
    } else if (m_in && m_out) {
        s.answer = askTerminal(p, fallback);
        s.source = "terminal";
    } else {
        s.answer = fallback;
        s.source = "default";
    }
    m_shown.push_back(s);
    return s.answer;
}

// Runs with m_lock already held by ask and must not take it. When input ends, it returns what was
// entered so far with the fallback button.
Answer User::askTerminal(const Prompt& p, const Answer& fallback) {
    std::ostream& out = *m_out;
    std::istream& in = *m_in;
    Answer a = fallback;
    out << "\n== " << AnsiToUtf8(p.caption) << " ==\n" << AnsiToUtf8(p.text) << "\n";
    // An answer that is not one of those offered is asked again; an empty line keeps the value.
    for (const auto& c : p.controls) {
        if (c.options.empty()) {
            for (;;) {
                out << AnsiToUtf8(c.label) << " [y/n, now " << (c.value > 0 ? "y" : "n") << "]: " << std::flush;
                std::string line;
                if (!std::getline(in, line)) return a;
                line = Trim(line);
                // Nothing is stored for a kept value; Answer::control then falls back to the
                // prompt's initial one.
                if (line.empty()) break;
                const char yn = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
                if (line.size() == 1 && (yn == 'y' || yn == 'n')) {
                    a.controls[c.id] = yn == 'y' ? 1 : 0;
                    break;
                }
                out << "expected y or n\n";
            }
            continue;
        }
        out << AnsiToUtf8(c.label) << "\n";
        for (size_t i = 0; i < c.options.size(); ++i)
            out << "  " << i + 1 << ") " << AnsiToUtf8(c.options[i]) << (static_cast<int>(i) == c.value ? " *" : "")
                << "\n";
        for (;;) {
            out << "choice: " << std::flush;
            std::string line;
            if (!std::getline(in, line)) return a;
            line = Trim(line);
            if (line.empty()) break;
            // The limit of three digits keeps atoi within range.
            if (line.size() <= 3 && line.find_first_not_of("0123456789") == std::string::npos) {
                int n = std::atoi(line.c_str());
                if (n >= 1 && static_cast<size_t>(n) <= c.options.size()) {
                    // Options are shown from 1 but stored from 0, so typing 2 stores 1.
                    a.controls[c.id] = n - 1;
                    break;
                }
            }
            out << "expected a number from 1 to " << c.options.size() << "\n";
        }
    }
    std::vector<int> buttons = ButtonsOf(p.type);
    for (;;) {
        for (int b : buttons) out << "[" << ButtonName(b) << "] ";
        out << "(Enter: " << ButtonName(fallback.button) << ") " << std::flush;
        std::string line;
        if (!std::getline(in, line)) return a;
        line = Trim(line);
        if (line.empty()) return a;
        int b = ButtonFromName(line);
        // The first letter is tried only when the whole entry is no button name or number, so "6"
        // is already IDYES here while "y" is matched against the offered buttons.
        if (b == 0 && line.size() == 1) {
            for (int c : buttons)
                if (std::tolower(static_cast<unsigned char>(ButtonName(c)[0])) == std::tolower(static_cast<unsigned char>(line[0])))
                    b = c;
        }
        // ButtonFromName knows buttons this box does not have; "Retry" on a Yes/No box is refused
        // here and asked again.
        if (std::find(buttons.begin(), buttons.end(), b) != buttons.end()) {
            a.button = b;
            return a;
        }
        out << "expected one of the buttons (or its first letter)\n";
    }
}

// Returns a copy, so the caller can go through it while further prompts are recorded.
std::vector<Shown> User::shown() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_shown;
}

void User::clearShown() {
    std::lock_guard<std::mutex> g(m_lock);
    m_shown.clear();
}

// Forgets the terminal too, so later prompts get default buttons until new answers or streams are
// set.
void User::reset() {
    std::lock_guard<std::mutex> g(m_lock);
    m_byString.clear();
    m_byDialog.clear();
    m_inOrder.clear();
    m_shown.clear();
    m_in = nullptr;
    m_out = nullptr;
}

// Adds to the answers already held; without an "answers" member nothing changes. It takes no lock
// itself, because the answer methods it calls each take it.
void User::load(const std::filesystem::path&, const Json& world) {
    JsonField doc(world, "world.json");
    if (!doc.has("answers")) return;
    JsonField list = doc.at("answers");
    const size_t n = list.array(10000);
    for (size_t i = 0; i < n; ++i) {
        JsonField j = list[i];
        j.object({"string", "dialog", "button", "controls"});
        if (j.has("string") && j.has("dialog")) j.fail("an answer is for a string or for a dialog, not both");
        Answer a = AnswerFromJson(j);
        // Ids start at 1 because ask treats 0 as no id. A later entry for the same id replaces the
        // earlier one.
        if (j.has("string")) answerString(static_cast<int>(j.at("string").integer(1, 0xFFFF)), a);
        else if (j.has("dialog")) answerDialog(static_cast<int>(j.at("dialog").integer(1, 0xFFFF)), a);
        else answerNext(a);
    }
}

// Writes the keyed answers in ascending id order, then the ordered ones still waiting, in queue
// order, so that load rebuilds the same queue. Used ordered answers, the record of prompts and the
// terminal are not saved.
void User::save(const std::filesystem::path&, Json& world) const {
    std::lock_guard<std::mutex> g(m_lock);
    Json list = Json::array();
    for (const auto& [id, a] : m_byString) {
        Json j = Json{{"string", id}};
        j.update(AnswerToJson(a));
        list.push_back(j);
    }
    for (const auto& [id, a] : m_byDialog) {
        Json j = Json{{"dialog", id}};
        j.update(AnswerToJson(a));
        list.push_back(j);
    }
    for (const auto& a : m_inOrder) list.push_back(AnswerToJson(a));
    world["answers"] = list;
}

}  // namespace sim
