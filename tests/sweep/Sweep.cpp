// The reliability sweep: a reference HotSync on a small world with adds, changes and deletes
// on both sides, then, for every platform call k of that run, the same HotSync again with
// call k failing (its own failure code; a Sync Manager call also with a lost connection),
// and with the process ending abruptly at call k, each followed by a clean HotSync and one
// more that must change nothing.
//
// Each case runs in processes forked from this driver (which never loads the conduit), over a
// world folder copied from the scenario's: the world is loaded and the conduit loaded with
// dlopen. A failing call and the clean HotSyncs after it share one process, as the HotSync
// Manager keeps its conduits loaded; a run that ends abruptly has a process of its own, and
// the clean HotSyncs run in a new one.
//
// After each case: no crash and no sanitizer report (the processes end normally); a failed
// run (result not 0, or its sync-error file written) is never logged completed; each state
// file holds its old content or one a write of the run completed; after the clean HotSync both
// sides hold the scenario's outcome (a contact the Conflicts folder keeps is not lost) and a
// further HotSync changes no record and no item.
//
// What the world outside the conduit keeps at an abrupt end: the handheld, Outlook and the
// registry live outside the conduit's process in reality and keep what was done to them up
// to that call. The simulation is in-process, so at the entry of call k the simulation itself
// (Faults::endAt, no conduit code) writes the world's files into the world folder and the
// process _exits; the clean HotSync loads them. The conduit's own files ("QLRels.dat",
// "QLRecs.dat", "QLCats.dat", "QLSettings.dat", backups, logs) are real files in the
// HotSync folder and stay exactly as the end left them.
//
//   sweep [--mode fail|kill|both] [--every N] [--from K] [--to K] [--shard I/N] [--work DIR]
//         [--verbose] [--logs] [--list]
// --every N tries every Nth call, --shard I/N the calls k with k % N == I (the ctest label
// "sweep" runs four shards side by side), --logs shows each HotSync's log, --list the calls.
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/mapi/mapicode.h"
#include "platform/palm/HotSyncLog.h"
#include "platform/palm/SyncMgr.h"
#include "platform/palm/adaptor/ContactData.h"
#include "platform/sim/Outlook.h"
#include "platform/sim/OutlookSchema.h"
#include "platform/sim/World.h"
#include "scenarios/ConduitLibrary.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUser = "Ann Lee";
constexpr const char* kStateFiles[] = {"QLRels.dat", "QLRecs.dat", "QLCats.dat", "QLSettings.dat"};

struct Options {
    std::string mode = "both";
    long every = 1;
    long from = 1;
    long to = 0;  // 0: the last call
    fs::path work;
    bool verbose = false;
    bool list = false;  // --list: the calls only
    long shard = 0, shards = 1;  // --shard I/N: the calls k with k % N == I
};
bool g_showLogs = false;  // --logs: the HotSync logs of each case go to the report

// ---- the world ----

fs::path WorldDir(const fs::path& caseDir) { return caseDir / "world"; }
fs::path HotSyncDir(const fs::path& caseDir) { return caseDir / "HotSync"; }

CSyncProperties Properties(const fs::path& caseDir, DWORD type) {
    CSyncProperties props;
    std::memset(&props, 0, sizeof props);
    props.m_SyncType = type;
    const std::string path = HotSyncDir(caseDir).string() + "/";
    std::strncpy(props.m_PathName, path.c_str(), sizeof props.m_PathName - 1);
    std::strncpy(props.m_UserName, kUser, sizeof props.m_UserName - 1);
    std::strncpy(props.m_LocalName, "address", sizeof props.m_LocalName - 1);
    static char remoteName[32] = "ContactsDB-PAdd";
    props.m_RemoteName[0] = remoteName;
    props.m_nRemoteCount = 1;
    props.m_Creator = sim::kContactsCreator;
    props.m_DbType = sim::kContactsType;
    props.m_CardNo = 0;
    props.m_FirstDevice = eFirstDeviceNo;
    return props;
}

void Progress(char*) {}

sim::HandheldDatabase& Db() { return sim::world().handheld.contacts(); }

sim::Store& DefaultStore() {
    sim::Outlook& ol = sim::world().outlook;
    sim::Profile* profile = ol.profile("Outlook");
    sim::Store* store = profile ? ol.defaultStore(*profile) : nullptr;
    if (!store) throw std::runtime_error("the world has no Outlook store");
    return *store;
}
sim::Folder& Contacts() { return *DefaultStore().defaultFolder(10); }

std::string Field(const sim::Item& item, const char* name) {
    const sim::FieldDef* f = sim::FindField(sim::ItemKind::Contact, name, sim::world().outlook.version);
    if (!f) return {};
    const sim::Value* v = item.get(f->key);
    return v ? sim::TextOfValue(*v, f->kind) : std::string();
}

// "Last, First" of every live handheld record and of every contact of Outlook's contact folder.
std::multiset<std::string> HandheldNames() {
    std::multiset<std::string> names;
    for (const auto& r : Db().records) {
        if (r.attributes & eRecDeleted) continue;
        pim::ContactData c;
        if (pim::DecodeContact(r.data.data(), r.data.size(), c)) names.insert(c.lastName + ", " + c.firstName);
    }
    return names;
}
std::multiset<std::string> OutlookNames() {
    std::multiset<std::string> names;
    for (const auto& item : Contacts().items) names.insert(Field(*item, "LastName") + ", " + Field(*item, "FirstName"));
    return names;
}

DWORD AddHandheld(const std::string& last, const std::string& first) {
    pim::ContactData c;
    c.lastName = last;
    c.firstName = first;
    return sim::world().handheld.addContact(Db(), c);
}
void AddOutlook(const std::string& last, const std::string& first) {
    sim::world().outlook.addContact(DefaultStore(), Contacts(),
                                    {{"LastName", last}, {"FirstName", first}, {"FileAs", last + ", " + first}});
}

// The contacts both sides must hold after the scenario's HotSync.
const std::multiset<std::string> kExpected{"Lovelace, Augusta Ada", "Noether, Amalie Emmy", "Hopper, Grace",
                                           "Curie, Marie",          "Franklin, Rosalind",   "Meitner, Lise"};

// The world before the reference HotSync: four contacts from the handheld and one from
// Outlook, paired by a first HotSync; then the handheld changes one, deletes one and adds
// one, and Outlook changes one, deletes one and adds one.
void BuildScenario() {
    sim::World& w = sim::world();
    w.reset();
    w.registry.create(sim::Hive::CurrentUser, "Software");
    w.handheld.contacts();
    sim::Store& store = w.outlook.addStore("Mailbox - Ann Lee");
    w.outlook.addProfile("Outlook", {&store}, &store);
    w.outlook.currentProfile = "Outlook";
    w.outlook.running = true;
    w.outlook.addFolder(store, *store.defaultFolder(6)->parent, "Quillon", std::string("IPF.Note"));
    AddHandheld("Lovelace", "Ada");
    AddHandheld("Turing", "Alan");
    AddHandheld("Noether", "Emmy");
    AddHandheld("Hopper", "Grace");
    AddOutlook("Curie", "Marie");
    AddOutlook("Babbage", "Charles");
}

void ChangeScenario() {
    sim::World& w = sim::world();
    DWORD ada = 0, alan = 0;
    for (const auto& r : Db().records) {
        pim::ContactData c;
        if ((r.attributes & eRecDeleted) || !pim::DecodeContact(r.data.data(), r.data.size(), c)) continue;
        if (c.lastName == "Lovelace") ada = r.id;
        if (c.lastName == "Turing") alan = r.id;
    }
    pim::ContactData changed;
    changed.lastName = "Lovelace";
    changed.firstName = "Augusta Ada";
    w.handheld.editContact(Db(), ada, changed);
    w.handheld.remove(Db(), alan);
    AddHandheld("Franklin", "Rosalind");
    sim::Folder& contacts = Contacts();
    const sim::FieldDef* first = sim::FindField(sim::ItemKind::Contact, "FirstName", w.outlook.version);
    for (size_t i = 0; i < contacts.items.size(); ++i) {
        sim::Item& item = *contacts.items[i];
        if (Field(item, "LastName") == "Noether") {
            item.props[first->key] = sim::Value::Str("Amalie Emmy");
            w.outlook.touch(item);
        }
    }
    for (auto it = contacts.items.begin(); it != contacts.items.end(); ++it)
        if (Field(**it, "LastName") == "Babbage") {
            contacts.items.erase(it);
            break;
        }
    AddOutlook("Meitner", "Lise");
}

// ---- one HotSync ----

struct RunResult {
    LONG result = 0;
    bool completed = false;  // the HotSync log's last line is "completed"
    bool errorFile = false;  // the run wrote its sync-error file
    bool reported = false;   // the HotSync log tells of an item or a problem
    std::string log;
};

// The handheld's session of a HotSync ends with it: the next one starts with nothing open.
void NewSession() {
    sim::World& w = sim::world();
    w.faults.reset();
    w.handheld.lostConnection = 0;
    w.handheld.open.clear();
    w.handheld.conduits.clear();
    w.clock.advance(3600);
}

RunResult HotSync(const fs::path& caseDir, DWORD type) {
    sim::World& w = sim::world();
    w.hotsyncLog.clear();
    fs::remove(HotSyncDir(caseDir) / "SyncErrQLZR.txt");
    RunResult r;
    CSyncProperties props = Properties(caseDir, type);
    r.result = ConduitLibrary::Get().OpenConduit(&Progress, props);
    const auto entries = w.hotsyncLog.entries();
    for (const auto& e : entries) r.log += std::to_string(e.activity) + "|" + e.text + "\n";
    for (const auto& e : entries) {
        if (e.activity == hsaSyncCompleted || e.activity == hsaSyncAborted) r.completed = e.activity == hsaSyncCompleted;
        else if (e.activity != hsaSyncStarted) r.reported = true;
    }
    r.errorFile = fs::exists(HotSyncDir(caseDir) / "SyncErrQLZR.txt");
    if (g_showLogs) {
        std::istringstream lines(r.log);
        for (std::string line; std::getline(lines, line);) std::cout << "  log: " << line << "\n";
        std::cout << "  log: -- returned " << r.result << "\n";
    }
    return r;
}

// ---- the state files ----

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::string("\x01missing", 8);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<fs::path> StateFiles(const fs::path& caseDir) {
    std::vector<fs::path> files;
    for (const char* name : kStateFiles) files.push_back(HotSyncDir(caseDir) / name);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(HotSyncDir(caseDir), ec)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".aba" || ext == ".pr2") files.push_back(e.path());
    }
    return files;
}

using Contents = std::map<std::string, std::set<std::string>>;  // file name: contents allowed

// The contents a state file may hold after a run: what it held before, and what any complete
// write of the run left in it or in its new file beside it (recorded at each close and each
// replace, when what was written is whole).
class Versions {
public:
    void Before(const fs::path& caseDir) {
        for (const auto& f : StateFiles(caseDir)) m_allowed[f.filename().string()].insert(ReadFile(f));
        m_dir = HotSyncDir(caseDir);
    }
    void Watch() {
        sim::world().calls.setObserver([this](const std::string& op) {
            if (op == "CFile::Close" || op == "MoveFileExA" || op == "CFile::Rename") Record();
        });
    }
    void Record() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(m_dir, ec)) m_whole.insert(ReadFile(e.path()));
    }
    // The files whose content is neither the old one nor a whole new one.
    std::vector<std::string> Torn(const fs::path& caseDir) const {
        std::vector<std::string> torn;
        for (const auto& f : StateFiles(caseDir)) {
            const std::string name = f.filename().string();
            const std::string now = ReadFile(f);
            auto it = m_allowed.find(name);
            if (it != m_allowed.end() && it->second.count(now)) continue;
            if (m_whole.count(now)) continue;
            torn.push_back(name);
        }
        return torn;
    }
    void Save(const fs::path& file) const {
        std::ofstream out(file, std::ios::binary);
        for (const auto& v : m_whole) {
            const uint64_t n = v.size();
            out.write(reinterpret_cast<const char*>(&n), sizeof n);
            out.write(v.data(), static_cast<std::streamsize>(n));
        }
    }
    void Load(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        uint64_t n = 0;
        while (in.read(reinterpret_cast<char*>(&n), sizeof n)) {
            std::string v(n, '\0');
            in.read(v.data(), static_cast<std::streamsize>(n));
            m_whole.insert(v);
        }
    }

private:
    fs::path m_dir;
    std::map<std::string, std::set<std::string>> m_allowed;
    std::set<std::string> m_whole;
};

// ---- the checks ----

struct Outcome {
    std::vector<std::string> problems;
    long lost = 0;
    bool runFailed = false;
    bool deferred = false;  // logged completed with nothing reported, and a change left for the next run
};

// The contacts of the product's Conflicts folder: where the conduit puts an Outlook item it
// could not read (its handheld record, where there is one, wins on both sides).
std::multiset<std::string> ConflictNames() {
    std::multiset<std::string> names;
    sim::Folder* top = DefaultStore().root.get();
    sim::Folder* product = top ? top->child("Quillon") : nullptr;
    sim::Folder* conflicts = product ? product->child("Conflicts") : nullptr;
    if (!conflicts) return names;
    for (const auto& f : conflicts->folders)
        for (const auto& item : f->items) names.insert(Field(*item, "LastName") + ", " + Field(*item, "FirstName"));
    return names;
}

// Each side's contacts against the scenario's outcome. Both sides must hold the same
// contacts; a contact of the outcome that neither holds is lost unless the Conflicts folder
// keeps it; a contact that neither the outcome nor such a replacement explains is a duplicate.
void CheckContacts(Outcome& o, const char* when) {
    const auto handheld = HandheldNames();
    const auto outlook = OutlookNames();
    const auto conflicts = ConflictNames();
    if (handheld != outlook) {
        std::string text;
        for (const auto& n : handheld) text += " " + n + ";";
        text += " and Outlook";
        for (const auto& n : outlook) text += " " + n + ";";
        o.problems.push_back(std::string(when) + ": the sides differ: handheld" + text);
    }
    for (const auto& [side, names] : {std::pair{"handheld", handheld}, std::pair{"Outlook", outlook}}) {
        std::vector<std::string> missing, extra;
        std::set_difference(kExpected.begin(), kExpected.end(), names.begin(), names.end(), std::back_inserter(missing));
        std::set_difference(names.begin(), names.end(), kExpected.begin(), kExpected.end(), std::back_inserter(extra));
        long kept = 0;
        std::string text;
        for (const auto& m : missing) {
            if (conflicts.count(m)) {
                ++kept;
                continue;
            }
            ++o.lost;
            text += " lost " + m + ";";
        }
        if (static_cast<long>(extra.size()) > kept)
            for (const auto& e : extra) text += " more " + e + ";";
        if (!text.empty()) o.problems.push_back(std::string(when) + ", " + side + ":" + text);
    }
}

// What a HotSync that must change nothing may not change: each side's records and items.
std::string Snapshot() {
    std::ostringstream s;
    for (const auto& r : Db().records) {
        s << r.id << ':' << int(r.attributes) << ':' << int(r.category) << ':';
        s.write(reinterpret_cast<const char*>(r.data.data()), static_cast<std::streamsize>(r.data.size()));
        s << '\n';
    }
    for (const auto& item : Contacts().items) s << Field(*item, "LastName") << ',' << Field(*item, "FirstName") << ','
                                                << Field(*item, "LastModificationTime") << '\n';
    return s.str();
}

// The clean HotSync after the faulted one, and one more that must change nothing.
void CleanAndSettle(const fs::path& caseDir, Outcome& o) {
    NewSession();
    RunResult clean = HotSync(caseDir, eSyncFast);
    if (!clean.completed || clean.result != 0) {
        // A run that ended the faulted one for good may ask for a second one to repair.
        NewSession();
        RunResult again = HotSync(caseDir, eSyncFast);
        if (!again.completed || again.result != 0)
            o.problems.push_back("the clean HotSyncs after it do not complete: " + again.log);
    }
    CheckContacts(o, "after the clean HotSync");
    NewSession();
    const std::string before = Snapshot();
    RunResult settle = HotSync(caseDir, eSyncFast);
    if (!settle.completed || settle.result != 0) o.problems.push_back("the HotSync after it does not complete");
    if (Snapshot() != before) o.problems.push_back("the HotSync after the clean one changes the contacts");
}

void CheckFaultedRun(const RunResult& r, Outcome& o, const fs::path& caseDir, const Versions& versions) {
    o.runFailed = r.result != 0 || r.errorFile || !r.completed;
    if ((r.result != 0 || r.errorFile) && r.completed)
        o.problems.push_back("a failed run is logged completed (result " + std::to_string(r.result) + ")");
    if (r.completed && !r.errorFile && r.result == 0 && !r.reported) {
        // Completed and nothing reported, yet the sides are not the outcome: an item it could
        // not read waits for the next HotSync (which the checks below hold to the outcome).
        Outcome done;
        CheckContacts(done, "after a run logged completed");
        o.deferred = !done.problems.empty();
    }
    for (const auto& f : versions.Torn(caseDir)) o.problems.push_back("torn state file " + f);
}

// ---- processes ----

void CopyTree(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

// Runs fn in a child process; its report comes back through a pipe. A child that dies by
// a signal (a crash, a sanitizer's abort) or exits otherwise than with 0 is a problem.
struct ChildReport {
    int status = 0;
    std::string text;
};
// A crash of a child prints where it happened (the sanitizer build reports its own).
void OnCrash(int sig) {
    void* frames[64];
    const int n = backtrace(frames, 64);
    backtrace_symbols_fd(frames, n, 2);
    signal(sig, SIG_DFL);
    raise(sig);
}

ChildReport InChild(const std::function<std::string()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    std::cout.flush();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        close(fds[0]);
        if (g_showLogs) signal(SIGSEGV, OnCrash);
        std::string text;
        int code = 0;
        try {
            text = fn();
        } catch (const std::exception& e) {
            text = std::string("problem: exception: ") + e.what() + "\n";
            code = 3;
        }
        for (size_t done = 0; done < text.size();) {
            ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fds[1]);
        std::cout.flush();
        std::exit(code);  // an ordinary exit: the leak check runs
    }
    close(fds[1]);
    ChildReport report;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) report.text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, &report.status, 0);
    return report;
}

std::string StatusText(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

void LoadWorld(const fs::path& caseDir) {
    ConduitLibrary::Get();  // loaded before the world, so that its load makes no counted call
    sim::world().load(WorldDir(caseDir));
}

std::string Report(const Outcome& o) {
    std::ostringstream s;
    s << "failed " << (o.runFailed ? 1 : 0) << "\nlost " << o.lost << "\ndeferred " << (o.deferred ? 1 : 0) << "\n";
    for (const auto& p : o.problems) s << "problem: " << p << "\n";
    return s.str();
}

// ---- the failure code of each call ----

int32_t FailureCode(const std::string& op) {
    auto starts = [&](const char* p) { return op.rfind(p, 0) == 0; };
    if (starts("Sync")) return SYNCERR_UNKNOWN;
    if (starts("Reg")) return ERROR_ACCESS_DENIED;
    if (op == "CFile::Write") return ERROR_DISK_FULL;
    if (op == "CFile::Read") return ERROR_READ_FAULT;
    if (starts("CFile::") || op.find("File") != std::string::npos || op.find("Directory") != std::string::npos)
        return ERROR_ACCESS_DENIED;
    if (op == "GetTempPathA") return ERROR_ACCESS_DENIED;
    if (op == "LoadLibraryA") return ERROR_MOD_NOT_FOUND;
    if (op == "GetProcAddress") return ERROR_PROC_NOT_FOUND;
    if (starts("Cm")) return -1;
    if (starts("Log")) return -1;
    if (starts("MAPIAlloc")) return static_cast<int32_t>(MAPI_E_NOT_ENOUGH_MEMORY);
    return static_cast<int32_t>(0x80004005);  // E_FAIL, MAPI_E_CALL_FAILED: COM, MAPI, object model, adaptor
}

struct Call {
    std::string op;
    int nth = 0;
};

std::vector<Call> ReferenceCalls(const fs::path& root, const fs::path& caseDir) {
    CopyTree(root / "template", caseDir);
    ChildReport r = InChild([&]() {
        LoadWorld(caseDir);
        sim::world().calls.clear();
        RunResult run = HotSync(caseDir, eSyncFast);
        std::ostringstream s;
        if (!run.completed || run.result != 0) s << "problem: the reference run does not complete\n" << run.log;
        Outcome o;
        CheckContacts(o, "after the reference run");
        for (const auto& p : o.problems) s << "problem: " << p << "\n";
        for (const auto& c : sim::world().calls.calls()) s << "call " << c.name << "\n";
        return s.str();
    });
    if (r.status != 0 || r.text.find("problem:") != std::string::npos)
        throw std::runtime_error("the reference run fails (" + StatusText(r.status) + "):\n" + r.text);
    std::vector<Call> calls;
    std::map<std::string, int> seen;
    std::istringstream in(r.text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("call ", 0) == 0) {
            const std::string op = line.substr(5);
            calls.push_back(Call{op, ++seen[op]});
        }
    return calls;
}

void MakeTemplate(const fs::path& root) {
    const fs::path dir = root / "template";
    fs::remove_all(dir);
    fs::create_directories(HotSyncDir(dir));
    ChildReport r = InChild([&]() {
        ConduitLibrary::Get();
        BuildScenario();
        RunResult first = HotSync(dir, eSyncFast);
        if (!first.completed || first.result != 0) return "problem: the first HotSync fails\n" + first.log;
        NewSession();
        ChangeScenario();
        sim::world().save(WorldDir(dir));
        return std::string();
    });
    if (r.status != 0 || !r.text.empty())
        throw std::runtime_error("the scenario cannot be built (" + StatusText(r.status) + "):\n" + r.text);
}

// Cases whose outcome the conduit's own rules make fall short of the checks, each with why.
// They are tried and reported like every other case, counted apart ("known"), and do not fail
// the sweep; every other problem does.
struct Known {
    const char* op;
    int nth;
    const char* mode;  // "fails", "loses the connection" or "ends the process"
    const char* why;
};
const Known kKnown[] = {
    {"SyncDeleteRec", 1, "fails",
     "a refused delete of a handheld record is ignored and its relation removed in every case, as the "
     "Sync Manager access prescribes: the record stays, and the next run copies it back to Outlook (the "
     "delete is undone, nothing is lost)"},
    {"PimAdaptor.ContactFromDevice", 1, "fails",
     "a handheld record the adaptor cannot convert is deleted from the handheld and replaced with the "
     "Outlook information, as the record reading prescribes: the handheld's change of that record is lost"},
};

const Known* FindKnown(const std::string& label) {
    for (const Known& k : kKnown) {
        const std::string mark = std::string(" ") + k.op + " #" + std::to_string(k.nth) + " " + k.mode;
        if (label.size() >= mark.size() && label.find(mark) != std::string::npos &&
            label.compare(label.size() - std::strlen(k.mode), std::string::npos, k.mode) == 0)
            return &k;
    }
    return nullptr;
}

struct Totals {
    long tried = 0;
    long runsFailed = 0;
    long lost = 0;
    long problems = 0;
    long deferred = 0;
    long known = 0;
    long knownLost = 0;
};

void Account(Totals& t, const std::string& label, const ChildReport& r, bool verbose) {
    ++t.tried;
    std::istringstream in(r.text);
    std::vector<std::string> problems;
    long lost = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("failed ", 0) == 0) t.runsFailed += std::stol(line.substr(7));
        else if (line.rfind("lost ", 0) == 0) lost += std::stol(line.substr(5));
        else if (line.rfind("deferred ", 0) == 0) {
            if (line != "deferred 0") {
                ++t.deferred;
                if (verbose) std::cout << label << ": logged completed, a change left for the next HotSync\n";
            }
        }
        else if (line.rfind("problem: ", 0) == 0) problems.push_back(line.substr(9));
    }
    if (r.status != 0) problems.push_back("the process ended with " + StatusText(r.status));
    const Known* known = FindKnown(label);
    if (known && r.status == 0 && !problems.empty()) {
        ++t.known;
        t.knownLost += lost;
        std::cout << label << ": known: " << known->why << "\n";
        for (const auto& p : problems) std::cout << label << ":   " << p << "\n";
        return;
    }
    t.lost += lost;
    if (!problems.empty()) ++t.problems;
    for (const auto& p : problems) std::cout << label << ": " << p << "\n";
    if (verbose && problems.empty()) std::cout << label << ": ok\n";
}

// Call k fails with code; the clean HotSync follows in the same process.
ChildReport FailAt(const fs::path& root, const fs::path& caseDir, const Call& call, int32_t code) {
    CopyTree(root / "template", caseDir);
    return InChild([&]() {
        LoadWorld(caseDir);
        Versions versions;
        versions.Before(caseDir);
        versions.Watch();
        sim::world().faults.fail(call.op, call.nth, code);
        RunResult run = HotSync(caseDir, eSyncFast);
        sim::world().calls.setObserver(nullptr);
        Outcome o;
        CheckFaultedRun(run, o, caseDir, versions);
        CleanAndSettle(caseDir, o);
        return Report(o);
    });
}

// The process ends at the entry of call k; the clean HotSync runs in a new process.
ChildReport EndAt(const fs::path& root, const fs::path& caseDir, long k) {
    CopyTree(root / "template", caseDir);
    const fs::path versionsFile = caseDir / "versions.bin";
    ChildReport ended = InChild([&]() {
        LoadWorld(caseDir);
        static Versions versions;
        versions.Before(caseDir);
        versions.Watch();
        sim::world().faults.endAt(k, [&]() {
            // The world outside the process keeps what was done to it: the simulation writes
            // it down, nothing of the conduit runs.
            sim::world().calls.setObserver(nullptr);
            sim::world().save(WorldDir(caseDir));
            versions.Save(versionsFile);
        });
        HotSync(caseDir, eSyncFast);
        return std::string("problem: the run did not reach call ") + std::to_string(k) + "\n";
    });
    if (!WIFEXITED(ended.status) || WEXITSTATUS(ended.status) != sim::Faults::kEndedExitCode) {
        ChildReport bad;
        bad.status = ended.status == 0 ? 1 << 8 : ended.status;
        bad.text = ended.text + "problem: the ended run: " + StatusText(ended.status) + "\n";
        return bad;
    }
    return InChild([&]() {
        LoadWorld(caseDir);
        Outcome o;
        o.runFailed = true;
        Versions versions;
        // The template holds the files as they were before the run.
        versions.Before(root / "template");
        versions.Load(versionsFile);
        for (const auto& f : versions.Torn(caseDir)) o.problems.push_back("torn state file " + f);
        CleanAndSettle(caseDir, o);
        return Report(o);
    });
}

int Usage() {
    std::cerr << "usage: sweep [--mode fail|kill|both] [--every N] [--from K] [--to K] [--shard I/N] [--work DIR] [--verbose] [--logs] [--list]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        try {
            if (a == "--mode") opt.mode = next();
            else if (a == "--every") opt.every = std::stol(next());
            else if (a == "--from") opt.from = std::stol(next());
            else if (a == "--to") opt.to = std::stol(next());
            else if (a == "--work") opt.work = next();
            else if (a == "--verbose") opt.verbose = true;
            else if (a == "--logs") g_showLogs = true;
            else if (a == "--list") opt.list = true;
            else if (a == "--shard") {
                const std::string v = next();
                const size_t slash = v.find('/');
                if (slash == std::string::npos) return Usage();
                opt.shard = std::stol(v.substr(0, slash));
                opt.shards = std::stol(v.substr(slash + 1));
            }
            else return Usage();
        } catch (const std::exception&) {
            return Usage();
        }
    }
    if ((opt.mode != "fail" && opt.mode != "kill" && opt.mode != "both") || opt.every < 1 || opt.from < 1 ||
        opt.shards < 1 || opt.shard < 0 || opt.shard >= opt.shards)
        return Usage();
    setenv("TZ", "UTC", 1);
    tzset();
    const bool ownWork = opt.work.empty();
    if (ownWork) opt.work = fs::temp_directory_path() / ("conduit-sweep-" + std::to_string(getpid()));
    fs::create_directories(opt.work);
    const fs::path root = fs::absolute(opt.work);
    const fs::path caseDir = root / "case";
    int exitCode = 0;
    try {
        MakeTemplate(root);
        const std::vector<Call> calls = ReferenceCalls(root, caseDir);
        const long last = opt.to > 0 ? std::min<long>(opt.to, static_cast<long>(calls.size())) : static_cast<long>(calls.size());
        std::cout << "sweep: the reference HotSync makes " << calls.size() << " platform calls\n";
        Totals fail, kill;
        for (long k = opt.from; k <= last; k += opt.every) {
            if (k % opt.shards != opt.shard) continue;
            const Call& call = calls[static_cast<size_t>(k - 1)];
            const std::string label = "call " + std::to_string(k) + " " + call.op + " #" + std::to_string(call.nth);
            if (opt.mode != "kill" && !opt.list) {
                Account(fail, label + " fails", FailAt(root, caseDir, call, FailureCode(call.op)), opt.verbose);
                if (call.op.rfind("Sync", 0) == 0)
                    Account(fail, label + " loses the connection", FailAt(root, caseDir, call, SYNCERR_COMM_LOST),
                            opt.verbose);
            }
            if (opt.list) {
                std::cout << label << "\n";
                continue;
            }
            if (opt.mode != "fail") Account(kill, label + " ends the process", EndAt(root, caseDir, k), opt.verbose);
        }
        for (const auto& [name, t] : {std::pair{"failing calls", fail}, std::pair{"abrupt ends", kill}}) {
            if (t.tried == 0) continue;
            std::cout << "sweep, " << name << ": " << t.tried << " calls tried, " << t.runsFailed << " runs failed, "
                      << t.lost << " contacts lost, " << t.problems << " cases with problems";
            if (t.deferred) std::cout << "; " << t.deferred << " runs logged completed left a change to the next HotSync";
            if (t.known) std::cout << "; " << t.known << " known cases (" << t.knownLost << " contacts lost in them)";
            std::cout << "\n";
            if (t.lost != 0 || t.problems != 0) exitCode = 1;
        }
    } catch (const std::exception& e) {
        std::cout << "sweep: " << e.what() << "\n";
        exitCode = 1;
    }
    if (ownWork) fs::remove_all(root);
    return exitCode;
}
