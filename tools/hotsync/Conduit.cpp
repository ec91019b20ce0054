// hotsync sync, configure and info: the conduit library loaded from the harness's own
// folder and driven through its entry points as the HotSync Manager drives it.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>

#include <nlohmann/json.hpp>

#include "abconduit/exports/ConduitExports.h"
#include "platform/palm/HotSyncLog.h"
#include "platform/sim/World.h"
#include "platform/win/codepage.h"
#include "tools/hotsync/Harness.h"

namespace hotsync {

namespace {

constexpr const char* kConduitFile = "ABQUILLZR.so";
constexpr const char* kLocalName = "ContactsDB-PAdd.dat";
// Not loaded here; WorldCauses only checks that it lies in the program folder.
constexpr const char* kCompanionFile = "QuillZR.so";
// Seconds the world's clock moves on after a handled run. Sync refuses to start when less than
// this is left before the clock's end.
constexpr int64_t kHourBetweenHotSyncs = 3600;

// The seven entry points.
struct Conduit {
    // The function pointers below are valid only while this library stays loaded. LoadConduit
    // insists on openConduit and getConduitName; any other may be null and has to be tested before
    // a call.
    void* handle = nullptr;
    PFN_ConfigureConduit configureConduit = nullptr;
    PFN_GetConduitName getConduitName = nullptr;
    PFN_GetConduitVersion getConduitVersion = nullptr;
    PFN_OpenConduit openConduit = nullptr;
    PFN_SetProperties setProperties = nullptr;
    PFN_CfgConduit cfgConduit = nullptr;
    PFN_GetConduitInfo getConduitInfo = nullptr;
};

// F is deduced from the member passed in, so the symbol is cast to exactly that type. Nothing
// checks the cast against the library, so the PFN types must match its exports. An absent symbol
// leaves null.
template <class F>
void Bind(void* handle, const char* name, F& out) {
    out = reinterpret_cast<F>(::dlsym(handle, name));
}

// Kept loaded to the end of the process, as the HotSync Manager keeps its conduits.
Conduit LoadConduit() {
    fs::path file = ProgramFolder() / kConduitFile;
    Conduit c;
    // RTLD_NOW resolves the library's functions at once, so a library with something undefined
    // fails here with a message and not in the middle of a sync. RTLD_LOCAL keeps its symbols out
    // of the lookup for libraries loaded later.
    c.handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!c.handle) {
        // dlerror may return null, and a std::string must not be built from null.
        const char* why = ::dlerror();
        throw std::runtime_error("cannot load the conduit " + file.string() + ": " + (why ? why : "unknown error"));
    }
    Bind(c.handle, "ConfigureConduit", c.configureConduit);
    Bind(c.handle, "GetConduitName", c.getConduitName);
    Bind(c.handle, "GetConduitVersion", c.getConduitVersion);
    Bind(c.handle, "OpenConduit", c.openConduit);
    Bind(c.handle, "SetProperties", c.setProperties);
    Bind(c.handle, "CfgConduit", c.cfgConduit);
    Bind(c.handle, "GetConduitInfo", c.getConduitInfo);
    if (!c.openConduit || !c.getConduitName)
        throw std::runtime_error(file.string() + " is not a conduit: OpenConduit or GetConduitName missing");
    return c;
}

// Both ends are needed, since answers are read from standard input and prompts and progress go to
// standard output. With either one redirected, the run counts as unattended and its prompts are
// listed afterwards.
bool OnTerminal() { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

std::string WhenText(int64_t seconds) {
    sim::CivilTime t = sim::CivilFromSeconds(seconds);
    char buf[40];
    // PrintLog cuts the time of day out of this text by position, so the width of the date part
    // must not change.
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02u:%02u:%02u UTC", static_cast<long long>(t.year), t.month,
                  t.day, t.hour, t.minute, t.second);
    return buf;
}

std::string ConduitName(const Conduit& c) {
    char name[256] = {};
    // A nonzero result means that the buffer holds no name to use. After a success the last byte
    // is still set to NUL, in case the conduit filled all 256.
    if (c.getConduitName(name, sizeof name) != 0) return "(no name)";
    name[sizeof name - 1] = '\0';
    return AnsiToUtf8(name);
}

// ---- sync ----

DWORD SyncTypeOf(const std::string& text) {
    if (text == "fast") return eSyncFast;
    if (text == "slow") return eSyncSlow;
    if (text == "hh") return eSyncHHOverwritesPC;
    if (text == "pc") return eSyncPCOverwritesHH;
    if (text == "nothing") return eSyncDoNothing;
    // The digit check also stops signs, which stoull would accept. Ten digits are the length of
    // 4294967295 and cannot overflow stoull, so a value such as 9999999999 gets as far as the
    // comparison and is refused there.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoull(text) > 0xFFFFFFFFull)
        throw UsageError("--type: expected fast, slow, hh, pc, nothing or a decimal sync type from 0 to 4294967295, not \"" +
                         text + "\"");
    return static_cast<DWORD>(std::stoull(text));
}

std::string SyncTypeName(DWORD type) {
    switch (type) {
    case eSyncFast: return "fast sync";
    case eSyncSlow: return "slow sync";
    case eSyncHHOverwritesPC: return "Handheld overwrites Outlook";
    case eSyncPCOverwritesHH: return "Outlook overwrites Handheld";
    case eSyncDoNothing: return "Do Nothing";
    case 4: return "sync type 4 (install)";
    case 5: return "sync type 5 (backup)";
    case 7: return "sync type 7 (profile install)";
    default: return "sync type " + std::to_string(type);
    }
}

void CopyText(char* to, size_t size, const std::string& text, const char* what) {
    // The NUL needs a place too, so a field of 4 bytes takes at most 3 characters. A text too long
    // is refused and not cut, because a shortened path or user name would point the conduit at
    // another folder or user.
    if (text.size() >= size) throw UsageError(std::string(what) + " is too long: at most " + std::to_string(size - 1));
    std::memcpy(to, text.c_str(), text.size() + 1);
}

// The progress monitor and the conduit's status texts, drawn on one terminal line.
struct ProgressLine {
    // Stays false without a terminal, which turns draw and clear into no-ops on the output, so
    // that redirected output gets no control sequences.
    bool enabled = false;
    std::string status;
    bool drawn = false;

    // Draws the whole line anew each time. The monitor has precedence: the last status text shows
    // only while the monitor is not running.
    void draw(const sim::MonitorState& s) {
        if (!enabled) return;
        std::string bar;
        if (s.running) {
            constexpr int kWidth = 24;
            // Position 50 of 200 gives 50 * 24 / 200 = 6 marks and 18 dots. The clamp to 0..24
            // keeps both string lengths from going negative when the position lies outside the
            // range, and a range of 0 must not reach the division.
            int filled = s.range > 0 ? std::min(kWidth, std::max(0, s.position * kWidth / s.range)) : 0;
            bar = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "]";
            // The step under way is one past those done. The minimum keeps a finished run of 3
            // steps at "3/3" and not "4/3".
            if (s.steps > 0) bar += " step " + std::to_string(std::min(s.stepsDone + 1, s.steps)) + "/" + std::to_string(s.steps);
            if (s.range > 0) bar += " " + std::to_string(s.position) + "/" + std::to_string(s.range);
            if (!s.item.empty()) bar += " " + AnsiToUtf8(s.item).substr(0, 40);
        } else if (!status.empty()) {
            bar = status.substr(0, 70);
        }
        // The sequence returns to the first column and erases one row only. That is why the item
        // and status texts are cut short above: a wrapped line would leave its first row behind.
        std::cout << "\r\x1b[2K" << bar << std::flush;
        drawn = !bar.empty();
    }
    void clear() {
        if (enabled && drawn) std::cout << "\r\x1b[2K" << std::flush;
        drawn = false;
    }
};

// The conduit's progress callback takes nothing but a text, so the state it draws with has to be
// reachable without an argument. Sync resets it at the start of a run.
ProgressLine g_progress;

// A null text clears the status. A text that arrives while the monitor runs is kept and shows once
// the monitor has stopped.
void OnProgress(char* text) {
    g_progress.status = text ? AnsiToUtf8(text) : std::string();
    g_progress.draw(sim::world().companion.state());
}

// A tag ends in a blank so that the text can follow directly; a start line and an unlisted
// activity get no tag.
const char* ActivityTag(int activity) {
    switch (activity) {
    case hsaDoubleModify:
    case hsaDoubleModifyArchive: return "[both changed] ";
    case hsaError: return "[error] ";
    case hsaWarning: return "[warning] ";
    case hsaCategoryDeleted: return "[category deleted] ";
    case hsaDateAdjusted: return "[date adjusted] ";
    case hsaRecordCountMismatch: return "[count mismatch] ";
    case hsaSyncStarted: return "";
    case hsaSyncCompleted: return "[completed] ";
    case hsaSyncAborted: return "[aborted] ";
    case hsaProblemItems: return "[problem items] ";
    default: return "";
    }
}

// The log of the HotSync as the HotSync Manager shows it after the run.
void PrintLog(std::ostream& out, int64_t when) {
    for (const sim::HotSyncLogEntry& e : sim::world().hotsyncLog.entries()) {
        // A start line without text only marks where the conduit's lines begin.
        if (e.activity == hsaSyncStarted && e.text.empty()) continue;
        std::string text;
        // Carriage returns are dropped and trailing newlines removed, since one newline is added
        // below. Newlines inside an entry stay.
        for (char c : AnsiToUtf8(e.text))
            if (c != '\r') text += c;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        // The entry's timestamp only decides whether a time is shown; the time itself is the one
        // passed in. From "2006-12-31 23:59:50 UTC", the 8 characters at position 11 are
        // "23:59:50".
        if (e.timestamp) text = WhenText(when).substr(11, 8) + " " + text;
        out << ActivityTag(e.activity) << text << '\n';
    }
}

// Answers given on the command line hold for this run only: the world file keeps the
// answers it had for those ids.
void RestoreAnswers(const fs::path& dir, const sim::Json& before, const std::set<int>& ids) {
    // Works on the file, so it has to run after World::save has written it and with a copy of the
    // JSON read before the run.
    sim::Json doc;
    if (ids.empty() || !sim::ReadJsonFile(dir / "world.json", doc) || !doc.contains("answers")) return;
    // Sync registers each command line answer under its id both as a string and as a dialog, so a
    // match on either one counts.
    auto keyed = [&](const sim::Json& a) {
        for (const char* k : {"string", "dialog"})
            if (a.contains(k) && a.at(k).is_number_integer() && ids.count(a.at(k).get<int>())) return true;
        return false;
    };
    // Drops the saved answers for the given ids and then puts back the earlier ones. If the file
    // had Yes for id 5 and the run was given No, Yes returns; if it had nothing for 5, nothing
    // stays. The answers put back end up after the others.
    sim::Json kept = sim::Json::array();
    for (const auto& a : doc.at("answers"))
        if (!keyed(a)) kept.push_back(a);
    if (before.contains("answers") && before.at("answers").is_array())
        for (const auto& a : before.at("answers"))
            if (keyed(a)) kept.push_back(a);
    doc["answers"] = kept;
    sim::WriteJsonFile(dir / "world.json", doc);
}

// Folds a text into one line: a newline or tab becomes a blank unless a blank is already there or
// the line has not begun. "a\r\n\tb " becomes "a b".
std::string Flat(const std::string& ansi) {
    std::string out;
    for (char c : AnsiToUtf8(ansi)) {
        if (c == '\r') continue;
        if (c == '\n' || c == '\t') {
            if (!out.empty() && out.back() != ' ') out += ' ';
            continue;
        }
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Each message box and dialog of the run with the button that answered it (shown when no
// one was at a terminal to see them).
void PrintPrompts(std::ostream& out, const std::set<int>& fromCommandLine) {
    for (const sim::Shown& s : sim::world().user.shown()) {
        const sim::Prompt& p = s.prompt;
        const bool box = p.kind == "MessageBox";
        out << (box ? "Message box" : "Dialog" + (p.kind == "Dialog" ? std::string() : " " + p.kind));
        if (p.stringId) out << " (string " << p.stringId << ")";
        if (p.dialogId) out << " (dialog " << p.dialogId << ")";
        out << " \"" << Flat(p.caption) << "\": " << Flat(p.text) << "\n";
        for (const sim::DialogControl& c : p.controls) {
            // The number has two meanings. Without options the control is a check box, and above 0
            // means checked; with options it is an index into them, where a negative or too large
            // value means that none is chosen.
            const int v = s.answer.control(p, c.id);
            out << "  " << Flat(c.label) << ": "
                << (c.options.empty() ? (v > 0 ? "checked" : "not checked")
                    : v >= 0 && static_cast<size_t>(v) < c.options.size() ? Flat(c.options[static_cast<size_t>(v)])
                                                                          : "none chosen")
                << "\n";
        }
        // The id under which the answer was found, or 0 when the source is neither a string nor a
        // dialog. The chain below handles the sources without an id first, so the id is named only
        // where there is one.
        const int key = s.source == "string" ? p.stringId : s.source == "dialog" ? p.dialogId : 0;
        std::string why = s.source == "default" ? "the default button (no terminal)"
                          : s.source == "order" ? "the next answer of world.json"
                          : s.source == "terminal" ? "at the terminal"
                          : fromCommandLine.count(key) ? "--answer " + std::to_string(key)
                                                       : "the answer of world.json for " + s.source + " " + std::to_string(key);
        // A button without a name is shown by its number.
        std::string button = sim::ButtonName(s.answer.button);
        out << "  answered " << (button.empty() ? std::to_string(s.answer.button) : button) << ", by " << why << "\n";
    }
}

// What in the world stops a run without the conduit saying why.
std::vector<std::string> WorldCauses() {
    // These are only candidates. Outcome prints them when the run failed and the conduit's own log
    // gives no reason.
    std::vector<std::string> causes;
    sim::World& w = sim::world();
    if (!w.outlook.running) causes.push_back("Outlook is not running (world.json outlook.running)");
    // The profile checks build on each other, so only the first that fails is reported: looking up
    // the open profile makes sense only when there are profiles and one is open.
    if (w.outlook.profiles.empty()) causes.push_back("Outlook has no profile (outlook.json profiles)");
    else if (w.outlook.currentProfile.empty())
        causes.push_back("Outlook has no profile open (world.json outlook.currentProfile)");
    else if (!w.outlook.profile(w.outlook.currentProfile))
        causes.push_back("the profile Outlook has open, \"" + AnsiToUtf8(w.outlook.currentProfile) +
                         "\", is not in outlook.json");
    if (w.outlook.offline) causes.push_back("Outlook is offline (world.json outlook.offline)");
    if (!w.handheld.adaptorInstalled()) causes.push_back("the PIM adaptor is not installed (handheld.json adaptorInstalled)");
    const fs::path companion = ProgramFolder() / kCompanionFile;
    if (!fs::exists(companion)) causes.push_back("the companion library " + companion.string() + " is missing");
    return causes;
}

// Null means that the type is none of these three. Outcome uses the result both as that test and
// as the word it prints.
const char* KindOfSyncType(DWORD type) {
    switch (type) {
    case 4: return "install";
    case 5: return "backup";
    case 7: return "profile install";
    default: return nullptr;
    }
}

// Says how the run ended and returns the exit status: 0 completed, Do Nothing or nothing
// to do; 1 aborted or failed.
int Outcome(std::ostream& out, LONG result, DWORD syncType, const std::vector<std::string>& causesBefore) {
    const std::vector<sim::HotSyncLogEntry> log = sim::world().hotsyncLog.entries();
    // Stays 0 when the log has neither a completed nor an aborted line. If there are several, the
    // last one counts.
    int final = 0;
    std::vector<std::string> reported;
    for (const sim::HotSyncLogEntry& e : log) {
        if (e.activity == hsaSyncCompleted || e.activity == hsaSyncAborted) {
            final = e.activity;
        } else if (e.activity == hsaError || e.activity == hsaWarning || e.activity == hsaText) {
            std::string text = Flat(e.text);
            if (!text.empty()) reported.push_back(text);
        }
    }
    const std::string returned = "OpenConduit returned " + std::to_string(result);
    // The order of the checks from here on matters. A type 4, 5 or 7 run that did nothing also has
    // no final line and a result of 0, so it must be caught before the general case of a skipped
    // run.
    if (final == hsaSyncCompleted && result == 0) {
        out << returned << "; the run ended completed.\n";
        return 0;
    }
    if (log.empty() && result == 0 && KindOfSyncType(syncType)) {
        out << returned << ": the conduit does not handle a HotSync of sync type " << syncType << " ("
            << KindOfSyncType(syncType) << ") and did nothing.\n";
        return 0;
    }
    // An empty log with an error and a type above 7 is reported as a refusal of the type itself,
    // so no causes are looked for in the world.
    if (log.empty() && result != 0 && syncType > 7) {
        out << returned << ": the conduit refused sync type " << syncType << ".\n";
        return 1;
    }
    if (final == 0 && result == 0) {
        out << returned << "; " << (syncType == eSyncDoNothing ? "a Do Nothing run." : "the conduit skipped the run.")
            << "\n";
        return 0;
    }
    // What is left is a failure: a result other than 0, or an aborted line even with a result of
    // 0. A completed line does not outweigh a nonzero result.
    out << returned << "; the run ended "
        << (final == hsaSyncAborted ? "aborted" : final == hsaSyncCompleted ? "completed" : "without a final line")
        << ".\n";
    if (!reported.empty()) {
        // Further reasons are indented by five blanks to line up behind "Why: ".
        for (size_t i = 0; i < reported.size(); ++i) out << (i ? "     " : "Why: ") << reported[i] << "\n";
    } else if (!causesBefore.empty()) {
        for (size_t i = 0; i < causesBefore.size(); ++i)
            out << (i ? "     " : "Why: the conduit logged no reason; in the world: ") << causesBefore[i] << "\n";
    } else {
        out << "Why: the conduit logged no reason, and the harness sees no cause in the world.\n";
    }
    return 1;
}

// The folders made for path, outermost first (none when it exists).
std::vector<fs::path> MakeFolders(const fs::path& path) {
    std::vector<fs::path> made;
    // Walks up to the first folder that exists and puts each missing one in front. With /a
    // present, /a/b/c gives /a/b and then /a/b/c. The list has to be taken before
    // create_directories, after which none would be missing.
    for (fs::path p = path; !p.empty() && !fs::exists(p); p = p.parent_path()) made.insert(made.begin(), p);
    fs::create_directories(path);
    return made;
}

void RemoveEmptyFolders(const std::vector<fs::path>& made) {
    std::error_code ec;
    // Goes from the innermost folder outwards, because a parent is empty only once its child is
    // gone. With an error code is_empty returns false on failure, so a folder that cannot be
    // examined stays, as does one that holds files.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        if (fs::is_empty(*it, ec)) fs::remove(*it, ec);
}

}  // namespace

// Bad options, a clock too near its end and a library that does not load all throw before the
// conduit is called and before anything is saved. After the call, the world and the manager
// settings are written only if the conduit handled the run.
int Sync(const fs::path& dir, const SyncOptions& options, std::ostream& out) {
    ManagerSettings settings = LoadManagerSettings(dir);
    const std::string userUtf8 = options.user.empty() ? settings.user : options.user;
    if (userUtf8.empty()) throw UsageError("no HotSync user: give --user NAME");
    const bool configured = options.type.empty();
    // A type on the command line wins, then the choice stored for the next HotSync only, then the
    // stored default, then a fast sync.
    const DWORD syncType = !configured             ? SyncTypeOf(options.type)
                           : settings.nextSyncType ? *settings.nextSyncType
                                                   : settings.syncType.value_or(eSyncFast);

    // Copied before the command line answers enter the world, so that RestoreAnswers can put the
    // file's own answers back after the save.
    sim::Json before;
    sim::ReadJsonFile(dir / "world.json", before);
    sim::World& w = sim::world();
    w.load(dir);
    // The advance after the run must not pass the clock's latest time. Refusing here is better
    // than failing after the conduit has already changed the world.
    if (w.clock.peek() > sim::Clock::kLatestTime - kHourBetweenHotSyncs)
        throw sim::WorldFileError("world.json", "clock.utc: " + sim::FormatUtc(w.clock.peek()) +
                                                    " leaves no hour for a HotSync before the clock's end, " +
                                                    sim::FormatUtc(sim::Clock::kLatestTime));
    Conduit conduit = LoadConduit();

    std::set<int> answered;
    for (const auto& [id, button] : options.answers) {
        // The option gives only a number, which may belong to a string or to a dialog, so the
        // button is registered for both.
        w.user.answerString(id, sim::ButtonFromName(button));
        w.user.answerDialog(id, sim::ButtonFromName(button));
        answered.insert(id);
    }
    // Clears what an earlier run in the same process may have left in the global.
    g_progress = ProgressLine{};
    const bool terminal = OnTerminal();
    if (terminal) {
        w.user.setTerminal(&std::cin, &std::cout);
        g_progress.enabled = true;
        w.companion.setObserver([](const sim::MonitorCall&, const sim::MonitorState& s) { g_progress.draw(s); });
    }

    // The sync properties of the run.
    if (w.desktop.hotsyncRoot.empty()) w.desktop.hotsyncRoot = (dir / "HotSync").string() + "/";
    // The conduit gets the user name in the ANSI code page, while the folder name and the settings
    // list use the UTF-8 form.
    const std::string user = Utf8ToAnsi(userUtf8);
    const fs::path userFolder = fs::path(w.desktop.hotsyncRoot) / UserFolderName(userUtf8);
    const auto& here = settings.usersSynchronisedHere;
    const bool knownHere = std::find(here.begin(), here.end(), userUtf8) != here.end();

    CSyncProperties props{};
    props.m_SyncType = syncType;
    CopyText(props.m_PathName, sizeof props.m_PathName, userFolder.string() + "/", "the HotSync folder path");
    CopyText(props.m_LocalName, sizeof props.m_LocalName, kLocalName, "the local name");
    CopyText(props.m_UserName, sizeof props.m_UserName, user, "the user name");
    // props will hold raw pointers into both vectors. They must be filled completely before the
    // pointers are taken, since growing would move the data, and they must live until openConduit
    // returns.
    std::vector<CDbList> remote;
    std::vector<std::string> remoteNames;
    for (const sim::HandheldDatabase& db : w.handheld.databases) {
        if (db.creator != sim::kContactsCreator || db.type != sim::kContactsType) continue;
        CDbList entry{};
        entry.m_CardNumber = db.card;
        // The entry starts zeroed and its last byte is never written, so a name that is cut still
        // ends in NUL.
        std::strncpy(entry.m_Name, db.name.c_str(), sizeof entry.m_Name - 1);
        entry.m_ModNumber = db.modNumber;
        entry.m_ModDate = static_cast<LONG>(db.modDate);
        remote.push_back(entry);
        remoteNames.push_back(db.name);
        // m_RemoteName is filled by index below, so the number of names must not exceed
        // SYNC_MAX_REMOTE.
        if (remote.size() == SYNC_MAX_REMOTE) break;
    }
    // Without a contacts database the conduit still gets the usual name in the first place,
    // together with a null list and a count of 0.
    if (remoteNames.empty()) remoteNames.push_back(sim::kContactsDbName);
    for (size_t i = 0; i < remoteNames.size(); ++i) props.m_RemoteName[i] = remoteNames[i].data();
    props.m_RemoteDbList = remote.empty() ? nullptr : remote.data();
    props.m_nRemoteCount = static_cast<INT>(remote.size());
    props.m_Creator = sim::kContactsCreator;
    props.m_CardNo = 0;
    props.m_DbType = sim::kContactsType;
    // A value of 0 or more from the options is passed on as it is. Otherwise, it depends on
    // whether this user has been synchronised with this folder before.
    props.m_FirstDevice = options.firstDevice >= 0 ? static_cast<DWORD>(options.firstDevice)
                                                   : (knownHere ? eFirstDeviceNo : eFirstDeviceHere);

    // Taken before the run, because the conduit may change the world it works on.
    const std::vector<std::string> causes = WorldCauses();
    // The list of new folders is kept so that a run the conduit did not handle can remove them
    // again.
    const std::vector<fs::path> made = MakeFolders(userFolder);
    const int64_t started = w.clock.peek();
    out << "HotSync started " << WhenText(started) << " for \"" << userUtf8 << "\": " << ConduitName(conduit) << ", "
        << SyncTypeName(syncType) << (props.m_FirstDevice ? ", first-device " + std::to_string(props.m_FirstDevice) : "")
        << "\n";
    // The progress line and terminal prompts go straight to std::cout, so the heading has to be
    // out before the conduit starts.
    out.flush();

    LONG result = conduit.openConduit(OnProgress, props);

    g_progress.clear();
    // The world outlives this run, so the observer and the terminal are detached before the report
    // is written.
    w.companion.setObserver(nullptr);
    w.user.setTerminal(nullptr, nullptr);
    if (!terminal) PrintPrompts(out, answered);
    PrintLog(out, w.clock.peek());
    const int status = Outcome(out, result, syncType, causes);

    // A run the conduit never handled (it logged and asked nothing) leaves the world as it was.
    if (w.hotsyncLog.entries().empty() && w.user.shown().empty()) {
        // Returning here skips the clock, the save and the settings, so a choice stored for the
        // next HotSync is still there for the next run.
        RemoveEmptyFolders(made);
        return status;
    }
    // Moved on before the save, so that the next run starts an hour later.
    w.clock.advance(kHourBetweenHotSyncs);
    w.save(dir);
    RestoreAnswers(dir, before, answered);
    // The one-time choice is used up only by a run that took its type from the settings; a run
    // with an explicit type leaves it in place.
    if (configured && settings.nextSyncType) settings.nextSyncType.reset();
    // The run's status is not consulted, so an aborted run also makes the user known here.
    if (!knownHere) settings.usersSynchronisedHere.push_back(userUtf8);
    SaveManagerSettings(dir, settings);
    return status;
}

// ---- configure and info ----

int Configure(const fs::path& dir, std::ostream& out) {
    ManagerSettings settings = LoadManagerSettings(dir);
    sim::World& w = sim::world();
    w.load(dir);
    const bool terminal = OnTerminal();
    if (terminal) w.user.setTerminal(&std::cin, &std::cout);
    Conduit conduit = LoadConduit();
    const DWORD current = settings.nextSyncType ? *settings.nextSyncType : settings.syncType.value_or(eSyncFast);

    // -1 is the result that counts as a cancel. ConfigureConduit is tried only when CfgConduit is
    // absent or returns something other than 0 and -1, so a user who cancels is not asked a second
    // time.
    LONG result = -1;
    DWORD chosen = 0, preference = 0;
    if (conduit.cfgConduit) {
        ConduitConfigBlock block{};
        block.m_dwVersion = 1;
        std::strncpy(block.m_szUser, Utf8ToAnsi(settings.user).c_str(), sizeof block.m_szUser - 1);
        block.m_dwSyncType = current;
        DWORD size = sizeof block;
        result = conduit.cfgConduit(0, &block, &size);
        if (!terminal) PrintPrompts(out, {});
        // Forgets the prompts already listed, so that a following ConfigureConduit call lists only
        // its own.
        w.user.clearShown();
        out << "CfgConduit returned " << result << "\n";
        chosen = block.m_dwNewSyncType;
        preference = block.m_dwSyncPreference;
    }
    if (!conduit.cfgConduit || (result != 0 && result != -1)) {
        if (!conduit.configureConduit) throw std::runtime_error("the conduit offers neither CfgConduit nor ConfigureConduit");
        CSyncPreference pref{};
        pref.m_SyncType = current;
        result = conduit.configureConduit(pref);
        if (!terminal) PrintPrompts(out, {});
        w.user.clearShown();
        out << "ConfigureConduit returned " << result << "\n";
        chosen = pref.m_SyncType;
        preference = pref.m_Preference;
    }
    w.user.setTerminal(nullptr, nullptr);
    // Returns before the settings are saved, so a cancel changes nothing.
    if (result != 0) {
        out << "Cancelled.\n";
        return 1;
    }
    // The HotSync Manager keeps the choice: as the conduit's default, or for the next HotSync.
    if (preference == 1) {
        // Sync prefers the one-time choice over the default, so an old one has to go or it would
        // hide the new default for one run.
        settings.syncType = chosen;
        settings.nextSyncType.reset();
    } else {
        // The stored default stays and applies again once this choice has been used.
        settings.nextSyncType = chosen;
    }
    SaveManagerSettings(dir, settings);
    out << "Chosen: " << SyncTypeName(chosen) << (preference == 1 ? ", as the default" : ", for the next HotSync only")
        << "\n";
    return 0;
}

int Info(const fs::path& dir, std::ostream& out) {
    ManagerSettings settings = LoadManagerSettings(dir);
    sim::world().load(dir);
    Conduit conduit = LoadConduit();

    out << "GetConduitName: \"" << ConduitName(conduit) << "\"\n";
    if (conduit.getConduitVersion) {
        DWORD v = conduit.getConduitVersion();
        char text[32];
        // The second lowest byte is the major version and the lowest the minor, printed with two
        // digits: 0x0102 gives "0x102 (1.02)".
        std::snprintf(text, sizeof text, "0x%X (%u.%02u)", v, (v >> 8) & 0xFF, v & 0xFF);
        out << "GetConduitVersion: " << text << "\n";
    }
    // The other details come from this entry point alone, so without it the listing ends here and
    // still counts as a success.
    if (!conduit.getConduitInfo) return 0;

    ConduitInfoRequest request{};
    request.m_dwVersion = 1;
    request.m_dwSize = sizeof request;
    std::strncpy(request.m_szUser, Utf8ToAnsi(settings.user).c_str(), sizeof request.m_szUser - 1);

    char name[256] = {};
    DWORD size = sizeof name;
    LONG rc = conduit.getConduitInfo(eConduitName, &request, name, &size);
    name[sizeof name - 1] = '\0';
    out << "GetConduitInfo name: " << (rc == 0 ? "\"" + AnsiToUtf8(name) + "\"" : "error " + std::to_string(rc)) << "\n";

    DWORD value = 0;
    // The size goes in by pointer and the call may change it, so it is set again before each
    // request to match the buffer passed.
    size = sizeof value;
    rc = conduit.getConduitInfo(eMfcVersion, nullptr, &value, &size);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", value);
    out << "GetConduitInfo MFC version: " << (rc == 0 ? std::string(hex) : "error " + std::to_string(rc)) << "\n";

    value = 0;
    size = sizeof value;
    rc = conduit.getConduitInfo(eDefaultAction, nullptr, &value, &size);
    static const char* const kActions[] = {"synchronize", "Outlook overwrites Handheld", "Handheld overwrites Outlook",
                                           "Do Nothing"};
    // The value is unsigned, so the one comparison keeps the index within the four names; a larger
    // value is printed as a number.
    out << "GetConduitInfo default action: "
        << (rc != 0 ? "error " + std::to_string(rc) : value < 4 ? kActions[value] : "action " + std::to_string(value))
        << "\n";

    // This answer is a single byte, so the size passed has to be that of a BYTE and not of the
    // DWORD used above.
    BYTE flag = 0;
    size = sizeof flag;
    rc = conduit.getConduitInfo(eIsBaseProductUser, &request, &flag, &size);
    out << "GetConduitInfo user of the earlier product: "
        << (rc == 0 ? (flag ? "yes" : "no") : "error " + std::to_string(rc)) << "\n";
    return 0;
}

}  // namespace hotsync
