// hotsync: the command line.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>

#include <nlohmann/json.hpp>

#include "platform/sim/JsonField.h"
#include "platform/sim/User.h"
#include "tools/hotsync/Harness.h"

namespace hotsync {

namespace {

// Sets the order of the full help. Each name needs a text in HelpOf, because Usage appends the
// returned pointer to a std::string, which must not be given a null pointer.
const char* const kCommands[] = {"init", "sync", "show", "configure", "info"};

// Doubles as the list of known commands: Run refuses a name for which this returns nullptr, and
// Usage answers it with the full help.
const char* HelpOf(const std::string& command) {
    if (command == "init")
        return "usage: hotsync init DIR\n"
               "  A new world in DIR (a new or empty folder): a handheld and an Outlook profile\n"
               "  holding a few contacts each, some on both, one category besides Unfiled.\n";
    if (command == "sync")
        return "usage: hotsync sync DIR [--type fast|slow|hh|pc|nothing|N] [--user NAME]\n"
               "                        [--first-device 0|1|2] [--answer ID=BUTTON]...\n"
               "  One HotSync of the Contacts conduit on the world in DIR; prints the message\n"
               "  boxes and dialogs that appeared (without a terminal), the HotSync log, and\n"
               "  how the run ended.\n"
               "  --type T         fast, slow, hh (handheld overwrites Outlook), pc (Outlook\n"
               "                   overwrites handheld), nothing (Do Nothing), or a sync type as\n"
               "                   a decimal number: the conduit handles 0-3 and 6, does nothing\n"
               "                   for 4 (install), 5 (backup) and 7 (profile install), and\n"
               "                   refuses the others. Default: the action chosen with\n"
               "                   configure, else fast.\n"
               "  --user NAME      the HotSync user (default: the world's, in hotsync.json).\n"
               "  --first-device N 0: the user has synchronised at this PC; 1: a new handheld;\n"
               "                   2: never synchronised at this PC. Default: 2 until a HotSync\n"
               "                   of the user that the conduit handled, 0 after it.\n"
               "  --answer ID=BUTTON\n"
               "                   answers the message box whose text has string id ID, or the\n"
               "                   dialog whose template id is ID, with BUTTON: OK, Cancel,\n"
               "                   Abort, Retry, Ignore, Yes, No, Close, Help, TryAgain or\n"
               "                   Continue; for this run only. A run prints the id of each\n"
               "                   message box and dialog it met. Other questions are asked on\n"
               "                   a terminal, else answered with the default button.\n"
               "  Exit status: 0 when the run ended completed, or was a Do Nothing run or one\n"
               "  the conduit did nothing for; 1 when it ended aborted (even though OpenConduit\n"
               "  returns 0 after it reported the errors) or OpenConduit failed; 2 when the\n"
               "  command line or the world cannot be used. The world's clock moves on an\n"
               "  hour after each HotSync that the conduit handled.\n";
    if (command == "show")
        return "usage: hotsync show DIR handheld|outlook|registry|files\n"
               "  What the handheld, Outlook, the registry or the HotSync folder holds.\n";
    if (command == "configure")
        return "usage: hotsync configure DIR\n"
               "  The conduit's HotSync action dialog; the choice is kept for the next HotSync\n"
               "  or as the default. Exit status 1 when the dialog was cancelled.\n";
    if (command == "info")
        return "usage: hotsync info DIR\n"
               "  The conduit's name, version and information.\n";
    return nullptr;
}

// A whole decimal number in lo..hi ("010" is ten); what says what is expected.
uint64_t ParseDecimal(const std::string& text, uint64_t lo, uint64_t hi, const std::string& what) {
    // strtoull alone would skip leading blanks, accept a sign and stop quietly at the first other
    // character, so only digits get past here. The largest 64-bit value, 18446744073709551615, has
    // twenty.
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError(what + ", not \"" + text + "\"");
    // Twenty digits can still overflow, as 99999999999999999999 does. strtoull reports that
    // through errno but does not reset it on success, so it is cleared first.
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno || v < lo || v > hi) throw UsageError(what + ", not " + text);
    return v;
}

// Reads the options from args[from] on without touching the world. A repeated --type, --user or
// --first-device replaces the earlier value, while each --answer is appended.
SyncOptions ParseSyncOptions(const std::vector<std::string>& args, size_t from) {
    SyncOptions o;
    for (size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i onto the value, so the loop's own ++i goes on to the next option. The value is
        // taken even if it starts with dashes.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value (see hotsync sync --help)");
            return args[++i];
        };
        if (a == "--type") {
            o.type = value();
        } else if (a == "--user") {
            o.user = value();
            if (o.user.empty()) throw UsageError("--user needs a name");
        } else if (a == "--first-device") {
            o.firstDevice = static_cast<int>(ParseDecimal(value(), 0, 2, "--first-device: expected 0, 1 or 2"));
        } else if (a == "--answer") {
            const std::string& v = value();
            const std::string expected =
                "--answer: expected ID=BUTTON, ID the string id of a message or the template id of a dialog "
                "(1 to 65535)";
            // Splits at the first '=': "1034=Yes" gives id 1034 and button "Yes". With nothing
            // before the '=', ParseDecimal refuses the empty text with the same message.
            size_t eq = v.find('=');
            if (eq == std::string::npos) throw UsageError(expected + ", not \"" + v + "\"");
            const int id = static_cast<int>(ParseDecimal(v.substr(0, eq), 1, 0xFFFF, expected));
            std::string button = v.substr(eq + 1);
            if (sim::ButtonFromName(button) == 0 || sim::ButtonName(sim::ButtonFromName(button)).empty())
                throw UsageError("--answer: expected a button after \"=\" (OK, Cancel, Abort, Retry, Ignore, Yes, No, "
                                 "Close, Help, TryAgain or Continue), not \"" + button + "\"");
            o.answers.emplace_back(id, button);
        } else {
            throw UsageError("sync: unknown option " + a + " (see hotsync sync --help)");
        }
    }
    return o;
}

bool IsWorld(const fs::path& dir) { return fs::exists(dir / "world.json"); }

// Called before WorldLock is made, whose open would otherwise create a lock file in a folder that
// holds no world.
void RequireWorld(const fs::path& dir) {
    if (!IsWorld(dir)) throw UsageError("no world in " + dir.string() + " (hotsync init makes one)");
}

// The lock is a local of each branch, so it is held until the command has returned. Failures leave
// as exceptions, which main turns into exit status 2; a returned number is the exit status itself.
int Run(const std::vector<std::string>& args) {
    if (args.empty()) throw UsageError("a command and a world folder are needed");
    const std::string& cmd = args[0];
    if (!HelpOf(cmd)) throw UsageError("unknown command: " + cmd);
    if (args.size() < 2) throw UsageError(cmd + ": a world folder is needed (see hotsync " + cmd + " --help)");
    // With the folder forgotten, as in "hotsync sync --type slow", "--type" would otherwise be
    // taken for it.
    if (!args[1].empty() && args[1][0] == '-')
        throw UsageError(cmd + ": expected a world folder, not the option " + args[1] + " (write ./" + args[1] +
                         " for a folder of that name)");
    const fs::path dir = fs::absolute(args[1]).lexically_normal();
    // count includes the command's own name, so args[count] is the first surplus argument.
    auto noMore = [&](size_t count) {
        if (args.size() > count) throw UsageError(cmd + ": unexpected " + args[count] + " (see hotsync " + cmd + " --help)");
    };
    if (cmd == "init") {
        noMore(2);
        // The folder is examined before anything is created in it, and it must exist before
        // WorldLock can open its file there.
        RequireNewWorldFolder(dir);
        fs::create_directories(dir);
        WorldLock lock(dir, true);
        return Init(dir, std::cout);
    }
    if (cmd == "sync") {
        SyncOptions options = ParseSyncOptions(args, 2);
        RequireWorld(dir);
        WorldLock lock(dir, true);
        return Sync(dir, options, std::cout);
    }
    if (cmd == "show") {
        if (args.size() < 3) throw UsageError("show: what? handheld, outlook, registry or files");
        noMore(3);
        RequireWorld(dir);
        // false lets show go on unlocked where the lock file cannot be opened, for example in a
        // folder without write permission. Once opened, the lock is as exclusive as the one for
        // sync.
        WorldLock lock(dir, false);
        return Show(dir, args[2], std::cout);
    }
    // Only configure and info get this far. A new command with a text in HelpOf but no branch
    // above would run as info.
    noMore(2);
    RequireWorld(dir);
    WorldLock lock(dir, cmd == "configure");
    return cmd == "configure" ? Configure(dir, std::cout) : Info(dir, std::cout);
}

}  // namespace

std::string Usage(const std::string& command) {
    if (const char* one = HelpOf(command)) return one;
    std::string all = "usage: hotsync COMMAND DIR ...   (hotsync COMMAND --help: one command)\n";
    for (const char* c : kCommands) all += std::string("\n") + HelpOf(c);
    return all;
}

// Tries without blocking first, so that the notice appears on stderr before a wait for another
// process. flock is advisory: it holds back only programs that take the same lock.
WorldLock::WorldLock(const fs::path& dir, bool required) {
    const fs::path file = dir / kLockFile;
    // O_CLOEXEC keeps the descriptor out of programs started by exec, which could otherwise hold
    // the lock after this process has ended.
    m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        if (required) throw std::runtime_error("cannot lock the world: " + file.string() + ": " + std::strerror(errno));
        return;
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return;
    std::cerr << "hotsync: the world in " << dir.string() << " is busy (another hotsync command is using it); waiting"
              << std::endl;
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        ::close(m_fd);
        m_fd = -1;
        throw std::runtime_error("cannot lock the world: " + file.string() + ": " + std::strerror(errno));
    }
}

// Closing the descriptor releases the lock; the file stays in the folder. m_fd is negative when an
// optional lock could not be opened.
WorldLock::~WorldLock() {
    if (m_fd >= 0) ::close(m_fd);
}

// Percent-encodes every byte outside a small ASCII set: "A/B" becomes "A%2FB". '%' itself becomes
// "%25", so two different users cannot get the same name. An empty name stays empty.
std::string UserFolderName(const std::string& user) {
    static const char kHex[] = "0123456789ABCDEF";
    // Dots are kept in "J. Doe" but encoded in "." and "..", which would otherwise mean the folder
    // itself or its parent: ".." becomes "%2E%2E".
    const bool onlyDots = user.find_first_not_of('.') == std::string::npos;
    std::string name;
    for (char ch : user) {
        unsigned char c = static_cast<unsigned char>(ch);
        // The ASCII test keeps the locale from deciding about high bytes: a UTF-8 é becomes
        // "%C3%A9".
        bool keep = (c < 0x80 && std::isalnum(c)) || c == ' ' || c == '-' || c == '_' || (c == '.' && !onlyDots);
        if (keep) {
            name += ch;
        } else {
            name += '%';
            name += kHex[c >> 4];
            name += kHex[c & 15];
        }
    }
    return name;
}

fs::path ProgramFolder() {
    char buf[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned length. If the
    // link cannot be read, the current folder is used instead.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return fs::current_path();
    return fs::path(std::string(buf, static_cast<size_t>(n))).parent_path();
}

}  // namespace hotsync

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help wherever it stands: of the command named first, else of every command.
    const std::string command = args.empty() ? std::string() : args[0] == "help" && args.size() > 1 ? args[1] : args[0];
    bool help = !args.empty() && args[0] == "help";
    // Looked for before Run, so asking for help touches no world. "hotsync sync DIR --help" prints
    // the text for sync, while "hotsync --help sync" prints the full help, as "--help" is then the
    // name looked up.
    for (const std::string& a : args) help = help || a == "-h" || a == "--help";
    if (help) {
        std::cout << hotsync::Usage(command);
        return 0;
    }
    try {
        return hotsync::Run(args);
    } catch (const hotsync::UsageError& e) {
        // An unknown name gets the full help from Usage, so a text that differs from it marks a
        // command worth naming in the hint.
        const bool known = !args.empty() && hotsync::Usage(args[0]) != hotsync::Usage();
        std::cerr << "hotsync: " << e.what() << "\n"
                  << "(hotsync " << (known ? args[0] + " " : std::string()) << "--help for help)\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "hotsync: " << e.what() << "\n";
        return 2;
    }
}
