// The hotsync program, run as a user runs it, on a fresh world folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "unit/platform/SimTestFolder.h"

namespace {

namespace fs = std::filesystem;

// Makes one shell word of any text. Inside single quotes the shell leaves everything but the quote
// itself alone, so a quote closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The hotsync program is expected in the folder of the running test binary, whatever the current
// directory is. readlink adds no terminating zero, so the length it returns bounds the string; on
// failure the path shrinks to a bare "hotsync".
fs::path Tool() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return fs::path(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0)).parent_path() / "hotsync";
}

struct Outcome {
    // Stays -1 when the command could not be started or did not exit normally, so it matches none
    // of the expected exit statuses.
    int status = -1;
    std::string output;  // stdout and stderr
};

// Runs hotsync with the arguments, in UTC, with no terminal.
Outcome Hotsync(const std::string& args, const std::string& prefix = "") {
    // The prefix stands before the TZ assignment, so it must end in something that an assignment
    // may follow, such as "cd DIR && " or a command run through env. Standard error joins the same
    // pipe, so the tests can search messages and normal output in one string.
    std::string cmd = prefix + "TZ=UTC " + Quote(Tool().string()) + " " + args + " </dev/null 2>&1";
    Outcome r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    // The pipe has been read to its end by now, so the program cannot block on a full pipe. pclose
    // returns a wait status, which has to be unpacked before it can be compared with an exit code.
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// A file that cannot be opened reads as empty text. Checks that some text is absent therefore pass
// for such a file too, and tests that need the file look for text in it or check that it exists.
std::string Slurp(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(HotSyncTool, InitMakesAWorldThatShowPrintsSideBySide) {
    SimTestFolder tmp;
    // The world folder does not exist yet; init has to create it.
    const std::string dir = Quote((tmp.path() / "world").string());
    Outcome init = Hotsync("init " + dir);
    ASSERT_EQ(init.status, 0) << init.output;
    for (const char* file : {"world.json", "registry.json", "handheld.json", "outlook.json", "hotsync.json"})
        EXPECT_TRUE(fs::exists(tmp.path() / "world" / file)) << file;

    Outcome hh = Hotsync("show " + dir + " handheld");
    ASSERT_EQ(hh.status, 0) << hh.output;
    Outcome ol = Hotsync("show " + dir + " outlook");
    ASSERT_EQ(ol.status, 0) << ol.output;
    // Some contacts on both sides, some on one only; one category besides Unfiled.
    for (const char* both : {"Lovelace, Ada", "Babbage, Charles"}) {
        EXPECT_NE(hh.output.find(both), std::string::npos) << both;
        EXPECT_NE(ol.output.find(both), std::string::npos) << both;
    }
    // One contact is on the handheld alone and another in Outlook alone. Each is looked for on
    // both sides, so a show command that printed the wrong side, or both sides together, would
    // fail.
    EXPECT_NE(hh.output.find("Turing, Alan"), std::string::npos);
    EXPECT_EQ(ol.output.find("Turing, Alan"), std::string::npos);
    EXPECT_NE(ol.output.find("Hopper, Grace"), std::string::npos);
    EXPECT_EQ(hh.output.find("Hopper, Grace"), std::string::npos);
    EXPECT_NE(hh.output.find("Categories: 0 Unfiled, 1 Business"), std::string::npos) << hh.output;
    EXPECT_NE(ol.output.find("Outlook 2003, running, profile \"Outlook\""), std::string::npos) << ol.output;
    EXPECT_NE(ol.output.find("Personal Folders/Quillon"), std::string::npos) << "the product's folder must exist";

    Outcome reg = Hotsync("show " + dir + " registry");
    ASSERT_EQ(reg.status, 0) << reg.output;
    EXPECT_NE(reg.output.find("Windows Messaging Subsystem\\Profiles\\Outlook"), std::string::npos) << reg.output;

    // init leaves no HotSync folder behind; the first run that the conduit handles makes it, as
    // the sync tests below show.
    Outcome files = Hotsync("show " + dir + " files");
    ASSERT_EQ(files.status, 0) << files.output;
    EXPECT_NE(files.output.find("No HotSync folder yet"), std::string::npos) << files.output;

    EXPECT_NE(Slurp(tmp.path() / "world" / "hotsync.json").find("\"user\": \"Pat Doe\""), std::string::npos);
}

TEST(HotSyncTool, TheDemoWorldIsWhatInitWrites) {
    SimTestFolder tmp;
    const fs::path made = tmp.path() / "world";
    // The temporary folder is part of the world file; the demo holds the default one.
    Outcome init = Hotsync("init " + Quote(made.string()), "env -u TMPDIR ");
    ASSERT_EQ(init.status, 0) << init.output;
    // The demo is kept beside the tests folder and compared byte for byte, so a change in what
    // init writes also needs the demo regenerated with the command in the failure message.
    const fs::path demo = fs::path(TEST_SOURCE_DIR).parent_path() / "demo";
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(made)) {
        ++files;
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(Slurp(demo / name), Slurp(entry.path()))
            << name << ": regenerate with: rm -rf demo && env -u TMPDIR TZ=UTC build/release/hotsync init demo";
    }
    // The loop starts from the files init made, so it would not notice an extra file in the demo.
    // It would also take an absent demo file for an equal one if the new file is empty. Comparing
    // the counts covers both.
    EXPECT_EQ(files, static_cast<size_t>(std::distance(fs::directory_iterator(demo), fs::directory_iterator())));
}

// A copy of the demo world in a fresh folder.
fs::path CopyDemo(const SimTestFolder& tmp) {
    // Commands that write, such as sync and configure, work on this copy, so the demo in the
    // source tree stays as it was for the other tests.
    const fs::path world = tmp.path() / "demo";
    fs::copy(fs::path(TEST_SOURCE_DIR).parent_path() / "demo", world, fs::copy_options::recursive);
    return world;
}

// The exit status follows the final line of the HotSync log, whatever OpenConduit returned.
void ExpectStatusOfTheFinalLine(const Outcome& r) {
    // The leading line break ties the marker to the start of a log line, so the same word inside a
    // message does not count.
    const bool aborted = r.output.find("\n[aborted] ") != std::string::npos;
    const bool completed = r.output.find("\n[completed] ") != std::string::npos;
    // Two unequal flags mean that exactly one kind of final line was printed; neither or both
    // fails here. A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_NE(aborted, completed) << "one final line\n" << r.output;
    if (completed) {
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("; the run ended completed.\n"), std::string::npos) << r.output;
    } else {
        // An aborted run must also give its reason on the line right after the summary.
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("; the run ended aborted.\nWhy: "), std::string::npos) << r.output;
    }
}

TEST(HotSyncTool, SyncOfTheDemoWorldPrintsTheHotSyncLogAndExitsAsTheRunEnded) {
    SimTestFolder tmp;
    const fs::path world = CopyDemo(tmp);
    // No --user is given, so the name comes from the world's hotsync.json. This test does not fix
    // whether the run completes or aborts; it requires the exit status and the log to agree.
    Outcome first = Hotsync("sync " + Quote(world.string()));
    EXPECT_NE(first.output.find("HotSync started 2004-03-15 10:30:00 UTC for \"Pat Doe\": Outlook Contacts ZR, fast sync, "
                                "first-device 2\n"),
              std::string::npos)
        << first.output;
    EXPECT_NE(first.output.find("OpenConduit returned 0; the run ended"), std::string::npos) << first.output;
    ExpectStatusOfTheFinalLine(first);

    const fs::path userFolder = world / "HotSync" / "Pat Doe";
    EXPECT_TRUE(fs::exists(userFolder / "ZuruVed.txt"));
    Outcome files = Hotsync("show " + Quote(world.string()) + " files");
    EXPECT_NE(files.output.find("Pat Doe/ZuruVed.txt"), std::string::npos) << files.output;

    // The next HotSync comes an hour later, for a user who has synchronised here.
    Outcome second = Hotsync("sync " + Quote(world.string()) + " --type slow");
    // The line must end right after "slow sync". The first run had ", first-device 2" there, so
    // this also shows that the user was recorded. The start time has moved from 10:30 to 11:30,
    // which means the first run stored the new clock in the world.
    EXPECT_NE(second.output.find("HotSync started 2004-03-15 11:30:00 UTC for \"Pat Doe\": Outlook Contacts ZR, slow sync\n"),
              std::string::npos)
        << second.output;
    ExpectStatusOfTheFinalLine(second);
    EXPECT_EQ(Slurp(fs::path(TEST_SOURCE_DIR).parent_path() / "demo" / "world.json").find("11:30"), std::string::npos)
        << "the demo world itself is never written";
}

TEST(HotSyncTool, AnAbortedRunSaysWhyEvenWhenTheConduitLogsNoReason) {
    SimTestFolder tmp;
    const fs::path world = CopyDemo(tmp);
    std::string text = Slurp(world / "world.json");
    const std::string running = "\"running\": true";
    // Without this check a changed spelling in the world file would make replace throw, since find
    // would return npos, instead of giving a plain test failure.
    ASSERT_NE(text.find(running), std::string::npos);
    text.replace(text.find(running), running.size(), "\"running\": false");
    // The temporary stream closes at the end of this statement, so the new text is in the file
    // before hotsync reads it.
    std::ofstream(world / "world.json") << text;
    Outcome r = Hotsync("sync " + Quote(world.string()));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("\n[aborted] Outlook Contacts ZR\n"), std::string::npos) << r.output;
    // The conduit returns 0 even here, so the exit status of 1 must come from the aborted final
    // line and not from the return value.
    EXPECT_NE(r.output.find("OpenConduit returned 0; the run ended aborted.\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Why: the conduit logged no reason; in the world: Outlook is not running"), std::string::npos)
        << r.output;
}

TEST(HotSyncTool, SyncTypesAndUsersReachTheConduitAndWhatItNeverHandledChangesNothing) {
    SimTestFolder tmp;
    const fs::path world = CopyDemo(tmp);
    const std::string dir = Quote(world.string());
    struct Case {
        // Types 4, 5 and 7 are passed over with status 0, while 8 and 10 are refused with status
        // 1. Neither outcome counts as a handled run.
        std::string options;
        int status;
        const char* says;
    } cases[] = {
        {"--type 4", 0, "the conduit does not handle a HotSync of sync type 4 (install) and did nothing"},
        {"--type 5", 0, "sync type 5 (backup) and did nothing"},
        {"--type 7", 0, "sync type 7 (profile install) and did nothing"},
        {"--type 8", 1, "OpenConduit returned -1: the conduit refused sync type 8."},
        {"--type 010", 1, "the conduit refused sync type 10."},  // decimal, not octal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // Both files are taken before each run and compared afterwards, so neither a moved clock
        // nor a newly recorded user may be saved. This is also why the same new user still gets
        // "first-device 2" in each case.
        const std::string world0 = Slurp(world / "world.json"), settings0 = Slurp(world / "hotsync.json");
        Outcome r = Hotsync("sync " + dir + " --user Newcomer " + c.options);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("first-device 2"), std::string::npos) << r.output;
        EXPECT_EQ(Slurp(world / "world.json"), world0);
        EXPECT_EQ(Slurp(world / "hotsync.json"), settings0);
        EXPECT_FALSE(fs::exists(world / "HotSync")) << "no user folder for a run the conduit never handled";
    }

    // A Do Nothing run is handled: the user has synchronised here from then on.
    Outcome nothing = Hotsync("sync " + dir + " --type nothing --answer 4610=No");
    EXPECT_EQ(nothing.status, 0) << nothing.output;
    EXPECT_NE(nothing.output.find("Outlook Contacts ZR - conduit configured to Do Nothing"), std::string::npos);
    EXPECT_NE(nothing.output.find("OpenConduit returned 0; a Do Nothing run."), std::string::npos) << nothing.output;
    EXPECT_NE(nothing.output.find("first-device 2"), std::string::npos) << nothing.output;
    EXPECT_EQ(Slurp(world / "world.json").find("4610"), std::string::npos) << "an answer of the command line is not kept";
    EXPECT_NE(Slurp(world / "hotsync.json").find("\"usersSynchronisedHere\": [\n    \"Pat Doe\"\n  ]"), std::string::npos);
    // With the user recorded, the start line no longer mentions first-device; the run after this
    // one shows that the option brings it back for a known user.
    Outcome again = Hotsync("sync " + dir + " --type nothing");
    EXPECT_EQ(again.output.find("first-device"), std::string::npos) << again.output;
    Outcome forced = Hotsync("sync " + dir + " --type nothing --first-device 1");
    EXPECT_NE(forced.output.find("first-device 1"), std::string::npos) << forced.output;

    // Each user has a folder of its own, one level below the HotSync folder.
    const std::pair<const char*, const char*> users[] = {
        {"../../Elsewhere/x", "..%2F..%2FElsewhere%2Fx"}, {"..", "%2E%2E"}, {"A\\B", "A%5CB"}, {"A/B", "A%2FB"},
        {"A_B", "A_B"},  {"Zo\xC3\xAB", "Zo%C3%AB"}, {"50%", "50%25"}};
    // Folder names are percent-encoded byte by byte, so the two UTF-8 bytes of one accented letter
    // become %C3%AB. Encoding the percent sign itself keeps a user called "A%2FB" apart from
    // "A/B". Dots stay when other characters remain in the name, but the name ".." is encoded
    // whole, as it would otherwise mean the parent folder.
    for (const auto& [user, folder] : users) {
        SCOPED_TRACE(user);
        Outcome r = Hotsync("sync " + dir + " --type nothing --user " + Quote(user));
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(fs::is_directory(world / "HotSync" / folder)) << r.output;
    }
    // Seven users from the table plus the world's own user from the Do Nothing runs make eight;
    // the user of the unhandled runs has no folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(world / "HotSync"), fs::directory_iterator()), 8);
    // Unencoded, the first name would climb from HotSync through the world folder to the temporary
    // folder and create Elsewhere there.
    EXPECT_FALSE(fs::exists(tmp.path() / "Elsewhere"));
    EXPECT_FALSE(fs::exists(world / "Elsewhere"));
}

TEST(HotSyncTool, HelpWorksForEveryCommandWhereverItStands) {
    SimTestFolder tmp;
    const std::string dir = Quote((tmp.path() / "w").string());
    struct Case {
        std::string args;
        const char* starts;
    } cases[] = {
        {"--help", "usage: hotsync COMMAND"},
        {"-h", "usage: hotsync COMMAND"},
        {"help", "usage: hotsync COMMAND"},
        {"help sync", "usage: hotsync sync DIR"},
        {"init --help", "usage: hotsync init DIR"},
        {"init " + dir + " -h", "usage: hotsync init DIR"},
        {"sync " + dir + " --type fast --help", "usage: hotsync sync DIR"},
        {"show --help", "usage: hotsync show DIR"},
        {"show " + dir + " -h", "usage: hotsync show DIR"},
        {"configure -h", "usage: hotsync configure DIR"},
        {"info --help", "usage: hotsync info DIR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Running inside the empty temporary folder means that a help word mistaken for a relative
        // folder name would leave a folder there, which the last check of this test would find.
        // The tool's own path does not depend on the current directory.
        Outcome r = Hotsync(c.args, "cd " + Quote(tmp.path().string()) + " && ");
        EXPECT_EQ(r.status, 0) << r.output;
        // rfind with position 0 can match at the very start alone, so the usage text must be the
        // first thing printed, with no message before it.
        EXPECT_EQ(r.output.rfind(c.starts, 0), 0u) << r.output;
    }
    Outcome sync = Hotsync("sync --help");
    for (const char* says : {"Exit status: 0 when the run ended completed", "1 when it ended aborted", "Yes, No",
                             "prints the id of each", "4 (install)", "--first-device N 0"})
        EXPECT_NE(sync.output.find(says), std::string::npos) << says << "\n" << sync.output;
    EXPECT_TRUE(fs::is_empty(tmp.path())) << "no help was taken for a folder";
}

TEST(HotSyncTool, PromptsAreShownWithTheButtonThatAnsweredThemWithoutATerminal) {
    SimTestFolder tmp;
    const fs::path world = CopyDemo(tmp);
    // Standard input is /dev/null, so nobody can answer the dialog. The output must still show its
    // title, its fields and the button that was taken.
    Outcome cfg = Hotsync("configure " + Quote(world.string()));
    ASSERT_EQ(cfg.status, 0) << cfg.output;
    EXPECT_NE(cfg.output.find("(dialog 20481) \"Change HotSync Action\""), std::string::npos) << cfg.output;
    EXPECT_NE(cfg.output.find("  HotSync Action: Synchronize the files\n"), std::string::npos) << cfg.output;
    EXPECT_NE(cfg.output.find("  answered OK, by the default button (no terminal)\n"), std::string::npos) << cfg.output;

}

TEST(HotSyncTool, TwoCommandsOnOneWorldNeverInterleave) {
    SimTestFolder tmp;
    const fs::path world = CopyDemo(tmp);
    // Opened without O_CREAT, so the lock file has to be part of the copied demo. O_CLOEXEC keeps
    // the descriptor out of the commands started below; an inherited copy would hold the lock
    // after this process closes its own.
    const int fd = ::open((world / "hotsync.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // timeout stops the command after one second and reports that with status 124. It needs env
    // after it, because it would take the TZ assignment for the name of the program. The notice
    // about the busy world must already have been written by then, and no contact may have been
    // read out.
    Outcome waiting = Hotsync("show " + Quote(world.string()) + " handheld", "timeout 1 env ");
    EXPECT_EQ(waiting.status, 124) << "still waiting when stopped\n" << waiting.output;
    EXPECT_NE(waiting.output.find("is busy (another hotsync command is using it); waiting"), std::string::npos)
        << waiting.output;
    EXPECT_EQ(waiting.output.find("Lovelace"), std::string::npos) << waiting.output;
    ::close(fd);
    // Closing the descriptor released the lock, so the same command now runs through without the
    // notice.
    Outcome free = Hotsync("show " + Quote(world.string()) + " handheld");
    EXPECT_EQ(free.status, 0) << free.output;
    EXPECT_EQ(free.output.find("busy"), std::string::npos) << free.output;
}

TEST(HotSyncTool, InfoAndConfigureTalkToTheConduit) {
    SimTestFolder tmp;
    const fs::path world = CopyDemo(tmp);
    Outcome info = Hotsync("info " + Quote(world.string()));
    ASSERT_EQ(info.status, 0) << info.output;
    for (const char* line : {"GetConduitName: \"Outlook Contacts ZR\"", "GetConduitVersion: 0x101 (1.01)",
                             "GetConduitInfo name: \"Outlook Contacts ZR\"", "GetConduitInfo MFC version: 0x600",
                             "GetConduitInfo default action: synchronize", "GetConduitInfo user of the earlier product: no"})
        EXPECT_NE(info.output.find(line), std::string::npos) << line << "\n" << info.output;

    // Without a terminal the dialog takes its default button and the preselected action.
    Outcome cfg = Hotsync("configure " + Quote(world.string()));
    ASSERT_EQ(cfg.status, 0) << cfg.output;
    EXPECT_NE(cfg.output.find("CfgConduit returned 0"), std::string::npos) << cfg.output;
    EXPECT_NE(cfg.output.find("Chosen: fast sync, for the next HotSync only"), std::string::npos) << cfg.output;
    // The choice made in the dialog passes to the next sync through this key in hotsync.json. The
    // sync below uses it without a --type option and then removes it, so a later run does not
    // repeat it.
    EXPECT_NE(Slurp(world / "hotsync.json").find("\"nextSyncType\": 0"), std::string::npos);
    Outcome sync = Hotsync("sync " + Quote(world.string()));
    EXPECT_NE(sync.output.find(", fast sync"), std::string::npos) << sync.output;
    EXPECT_EQ(Slurp(world / "hotsync.json").find("nextSyncType"), std::string::npos) << "used once";
}

TEST(HotSyncTool, RefusesWhatItCannotDoWithoutTouchingTheWorld) {
    SimTestFolder tmp;
    const fs::path world = tmp.path() / "world";
    ASSERT_EQ(Hotsync("init " + Quote(world.string())).status, 0);
    // Compared again after the whole table, so a command that changes the world before it finds
    // the bad argument is caught.
    const std::string before = Slurp(world / "world.json");
    const std::string dir = Quote(world.string());
    // This folder does not exist while the table runs, so the show case meets an absent folder. It
    // is created afterwards with one unrelated file for the init check.
    const std::string empty = Quote((tmp.path() / "nothing").string());

    // 4294967296 is 2 to the power 32 and would turn into 0, a valid type, if cut to 32 bits.
    // 70000 is above the highest dialog id, 65535. "010" is refused for --first-device, although
    // --type reads it as decimal 10.
    struct Case {
        std::string args;
        const char* says;
    } cases[] = {
        {"init " + dir, "is not empty"},
        {"show " + dir + " everything", "show what?"},
        {"show " + empty + " handheld", "no world in"},
        {"show -x handheld", "expected a world folder, not the option -x"},
        {"sync " + dir + " --type sideways", "--type: expected fast, slow, hh, pc, nothing or a decimal sync type"},
        {"sync " + dir + " --type 4294967296", "--type: expected"},
        {"sync " + dir + " --answer 4610", "--answer: expected ID=BUTTON"},
        {"sync " + dir + " --answer x=Yes", "--answer: expected ID=BUTTON"},
        {"sync " + dir + " --answer 70000=Yes", "(1 to 65535)"},
        {"sync " + dir + " --answer 4610=Perhaps", "--answer: expected a button after \"=\" (OK, Cancel"},
        {"sync " + dir + " --first-device x", "--first-device: expected 0, 1 or 2"},
        {"sync " + dir + " --first-device 3", "--first-device: expected 0, 1 or 2"},
        {"sync " + dir + " --first-device 010", "--first-device: expected 0, 1 or 2"},
        {"sync " + dir + " --first-device", "--first-device needs a value"},
        {"sync " + dir + " extra", "unknown option extra"},
        {"info " + dir + " extra", "info: unexpected extra"},
        {"frobnicate " + dir, "unknown command"},
        {"", "a command and a world folder"},
    };
    for (const Case& c : cases) {
        Outcome r = Hotsync(c.args);
        // Status 2 stands for a command that could not be carried out, apart from 1, which a sync
        // returns when the run aborted or the conduit refused it.
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    }
    EXPECT_EQ(Slurp(world / "world.json"), before);
    fs::create_directories(tmp.path() / "nothing");
    std::ofstream(tmp.path() / "nothing" / "note.txt") << "";
    // One foreign file is enough for init to refuse the folder.
    EXPECT_EQ(Hotsync("init " + empty).status, 2);
    EXPECT_FALSE(fs::exists(tmp.path() / "nothing" / "hotsync.lock")) << "a folder that is no world is not locked";
}

TEST(HotSyncTool, ABrokenWorldFileIsNamedNotCrashedOn) {
    SimTestFolder tmp;
    const fs::path world = tmp.path() / "world";
    ASSERT_EQ(Hotsync("init " + Quote(world.string())).status, 0);
    // Each message must name the file and, where the JSON could be parsed, the path of the bad
    // value, such as databases[0].name. In the clock case a sync moves the time on by an hour, and
    // 23:30 on the last day of 2037 would pass into 2038.
    struct Case {
        const char* file;
        const char* content;
        const char* command;
        const char* says;
    } cases[] = {
        {"handheld.json", R"({"databases": [ {"name": 5} ]})", "show", "handheld.json: databases[0].name"},
        {"world.json", "{ not json", "show", "world.json: "},
        {"world.json", R"({"outlook": {"version": "2010"}})", "show", "world.json: outlook.version"},
        {"world.json", R"({"desktop": {"hotsyncFolder": "../outside"}})", "sync", "world.json: desktop.hotsyncFolder"},
        {"world.json", R"({"clock": {"utc": "2037-12-31T23:30:00Z"}})", "sync", "world.json: clock.utc: 2037-12-31T23:30:00Z leaves no hour"},
        {"outlook.json", R"({"stores": 5})", "show", "outlook.json: stores: expected an array"},
        {"hotsync.json", R"({"user": 7})", "sync", "hotsync.json: user: expected a string"},
        {"hotsync.json", R"({"usersSynchronisedHere": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
         "sync", "hotsync.json: nested deeper than 64 levels"},
    };
    for (const Case& c : cases) {
        // The original text is put back after each case, so a case has one broken file and its
        // message cannot come from an earlier one.
        const std::string keep = Slurp(world / c.file);
        { std::ofstream(world / c.file) << c.content; }
        // The second letter tells "show" from "sync"; show also needs to be told what to print, or
        // it would fail on its arguments before the file is read.
        Outcome r = Hotsync(std::string(c.command) + " " + Quote(world.string()) + (c.command[1] == 'h' ? " handheld" : ""));
        EXPECT_EQ(r.status, 2) << c.file << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        { std::ofstream(world / c.file) << keep; }
    }
}

}  // namespace
