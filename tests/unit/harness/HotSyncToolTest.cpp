// The hotsync program, run as a user runs it, on a fresh world folder.
#include <gtest/gtest.h>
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

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

fs::path Tool() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return fs::path(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0)).parent_path() / "hotsync";
}

struct Outcome {
    int status = -1;
    std::string output;  // stdout and stderr
};

// Runs hotsync with the arguments, in UTC, with no terminal.
Outcome Hotsync(const std::string& args, const std::string& prefix = "") {
    std::string cmd = prefix + "TZ=UTC " + Quote(Tool().string()) + " " + args + " </dev/null 2>&1";
    Outcome r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string Slurp(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(HotSyncTool, InitMakesAWorldThatShowPrintsSideBySide) {
    SimTestFolder tmp;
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
    const fs::path demo = fs::path(TEST_SOURCE_DIR).parent_path() / "demo";
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(made)) {
        ++files;
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(Slurp(demo / name), Slurp(entry.path()))
            << name << ": regenerate with: rm -rf demo && env -u TMPDIR TZ=UTC build/hotsync init demo";
    }
    EXPECT_EQ(files, static_cast<size_t>(std::distance(fs::directory_iterator(demo), fs::directory_iterator())));
}

// A copy of the demo world in a fresh folder.
fs::path CopyDemo(const SimTestFolder& tmp) {
    const fs::path world = tmp.path() / "demo";
    fs::copy(fs::path(TEST_SOURCE_DIR).parent_path() / "demo", world, fs::copy_options::recursive);
    return world;
}

TEST(HotSyncTool, SyncOfTheDemoWorldPrintsTheHotSyncLogAndEndsAbortedForNow) {
    SimTestFolder tmp;
    const fs::path world = CopyDemo(tmp);
    Outcome first = Hotsync("sync " + Quote(world.string()));
    // The conduit wrote its sync-error file, so it reports success to the HotSync Manager.
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("HotSync started 2004-03-15 10:30:00 UTC for \"Pat Doe\": Outlook Contacts ZR, fast sync, "
                                "first-device 2\n"),
              std::string::npos)
        << first.output;
    const size_t banner = first.output.find("-- Outlook Contacts ZR\n");
    const size_t failure = first.output.find("An unexpected exception occurred.\n");
    const size_t final = first.output.find("\n[aborted] Outlook Contacts ZR\n");
    ASSERT_NE(banner, std::string::npos) << first.output;
    ASSERT_NE(failure, std::string::npos) << first.output;
    ASSERT_NE(final, std::string::npos) << first.output;
    EXPECT_LT(banner, failure);
    EXPECT_LT(failure, final);
    // The operation still to come is named on the line after the message.
    EXPECT_NE(first.output.substr(failure, final - failure).find("::"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("OpenConduit returned 0"), std::string::npos);

    const fs::path userFolder = world / "HotSync" / "Pat Doe";
    EXPECT_TRUE(fs::exists(userFolder / "ZuruVed.txt"));
    EXPECT_TRUE(fs::exists(userFolder / "SyncErrQLZR.txt"));
    Outcome files = Hotsync("show " + Quote(world.string()) + " files");
    EXPECT_NE(files.output.find("Pat Doe/SyncErrQLZR.txt"), std::string::npos) << files.output;

    // The next HotSync comes an hour later, for a user this PC knows now.
    Outcome second = Hotsync("sync " + Quote(world.string()) + " --type slow");
    EXPECT_NE(second.output.find("HotSync started 2004-03-15 11:30:00 UTC for \"Pat Doe\": Outlook Contacts ZR, slow sync\n"),
              std::string::npos)
        << second.output;
    EXPECT_EQ(Slurp(fs::path(TEST_SOURCE_DIR).parent_path() / "demo" / "world.json").find("11:30"), std::string::npos)
        << "the demo world itself is never written";
}

TEST(HotSyncTool, SyncOptionsReachTheConduitAndStayWithinTheRun) {
    SimTestFolder tmp;
    const fs::path world = CopyDemo(tmp);
    const std::string before = Slurp(world / "world.json");
    struct Case {
        std::string options;
        int status;
        const char* says;
    } cases[] = {
        {"--type nothing --answer 4610=No", 0, "Outlook Contacts ZR - conduit configured to Do Nothing"},
        {"--type 5", 0, "OpenConduit returned 0"},
        {"--type 8", 1, "OpenConduit returned -1"},
    };
    for (const Case& c : cases) {
        Outcome r = Hotsync("sync " + Quote(world.string()) + " " + c.options);
        EXPECT_EQ(r.status, c.status) << c.options << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.options << "\n" << r.output;
    }
    EXPECT_EQ(Slurp(world / "world.json").find("4610"), std::string::npos) << "an answer of the command line is not kept";

    // A user name is one folder below the HotSync folder, whatever it holds.
    const std::pair<const char*, const char*> users[] = {
        {"../../Elsewhere/x", ".._.._Elsewhere_x"}, {"..", "__"}, {"a\\b", "a_b"}, {"Ren\xC3\xA9" "e", "Ren__e"}};
    for (const auto& [user, folder] : users) {
        Outcome r = Hotsync("sync " + Quote(world.string()) + " --type nothing --user " + Quote(user));
        EXPECT_EQ(r.status, 0) << user << "\n" << r.output;
        EXPECT_TRUE(fs::is_directory(world / "HotSync" / folder)) << user << "\n" << r.output;
    }
    EXPECT_FALSE(fs::exists(tmp.path() / "Elsewhere"));
    EXPECT_FALSE(fs::exists(world / "Elsewhere"));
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
    EXPECT_NE(Slurp(world / "hotsync.json").find("\"nextSyncType\": 0"), std::string::npos);
    Outcome sync = Hotsync("sync " + Quote(world.string()));
    EXPECT_NE(sync.output.find(", fast sync"), std::string::npos) << sync.output;
    EXPECT_EQ(Slurp(world / "hotsync.json").find("nextSyncType"), std::string::npos) << "used once";
}

TEST(HotSyncTool, RefusesWhatItCannotDoWithoutTouchingTheWorld) {
    SimTestFolder tmp;
    const fs::path world = tmp.path() / "world";
    ASSERT_EQ(Hotsync("init " + Quote(world.string())).status, 0);
    const std::string before = Slurp(world / "world.json");
    const std::string dir = Quote(world.string());
    const std::string empty = Quote((tmp.path() / "nothing").string());

    struct Case {
        std::string args;
        const char* says;
    } cases[] = {
        {"init " + dir, "is not empty"},
        {"show " + dir + " everything", "show what?"},
        {"show " + empty + " handheld", "no world in"},
        {"sync " + dir + " --type sideways", "--type"},
        {"sync " + dir + " --answer 4610", "ID=BUTTON"},
        {"sync " + dir + " --answer 4610=Perhaps", "not a button"},
        {"sync " + dir + " --first-device x", "not a number"},
        {"frobnicate " + dir, "unknown command"},
        {"", "a command and a world folder"},
    };
    for (const Case& c : cases) {
        Outcome r = Hotsync(c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    }
    EXPECT_EQ(Slurp(world / "world.json"), before);
}

TEST(HotSyncTool, ABrokenWorldFileIsNamedNotCrashedOn) {
    SimTestFolder tmp;
    const fs::path world = tmp.path() / "world";
    ASSERT_EQ(Hotsync("init " + Quote(world.string())).status, 0);
    struct Case {
        const char* file;
        const char* content;
        const char* command;
    } cases[] = {
        {"handheld.json", "{\"databases\": [ {\"name\": 5} ]}", "show"},
        {"world.json", "{ not json", "show"},
        {"hotsync.json", "{\"user\": 7}", "sync"},
    };
    for (const Case& c : cases) {
        const std::string keep = Slurp(world / c.file);
        { std::ofstream(world / c.file) << c.content; }
        Outcome r = Hotsync(std::string(c.command) + " " + Quote(world.string()) + (c.command[1] == 'h' ? " handheld" : ""));
        EXPECT_EQ(r.status, 2) << c.file << "\n" << r.output;
        EXPECT_NE(r.output.find(c.file), std::string::npos) << r.output;
        { std::ofstream(world / c.file) << keep; }
    }
}

}  // namespace
