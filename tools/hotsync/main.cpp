// hotsync: the command line.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "platform/sim/Json.h"
#include "platform/sim/User.h"
#include "tools/hotsync/Harness.h"

namespace hotsync {

const char* Usage() {
    return "usage:\n"
           "  hotsync init DIR\n"
           "      a new world in DIR: a handheld and an Outlook profile with a few contacts\n"
           "  hotsync sync DIR [--type fast|slow|hh|pc|nothing|N] [--user NAME]\n"
           "               [--first-device N] [--answer ID=BUTTON]...\n"
           "      one HotSync of the Contacts conduit; exits 0 when the conduit reports success\n"
           "      (hh: handheld overwrites Outlook, pc: Outlook overwrites handheld, N: a sync\n"
           "      type by number; without --type the action chosen with configure, else fast;\n"
           "      --first-device: 0 known here, 1 a new handheld, 2 never\n"
           "      synchronised at this PC, by default 2 for a user without a HotSync folder;\n"
           "      --answer: the button for a message (string id) or dialog (dialog id), this\n"
           "      run only; other questions are asked on a terminal, else answered with the\n"
           "      default button). The world's clock moves on an hour after each HotSync.\n"
           "  hotsync show DIR handheld|outlook|registry|files\n"
           "  hotsync configure DIR     the conduit's HotSync action dialog; the choice is kept\n"
           "                            for the next HotSync or as the default\n"
           "  hotsync info DIR          the conduit's name, version and information\n";
}

ManagerSettings LoadManagerSettings(const fs::path& dir) {
    ManagerSettings s;
    sim::Json doc;
    if (!sim::ReadJsonFile(dir / "hotsync.json", doc)) return s;
    auto bad = [](const std::string& what) { return sim::WorldFileError("hotsync.json", what); };
    if (!doc.is_object()) throw bad("an object expected");
    if (doc.contains("user")) {
        if (!doc.at("user").is_string()) throw bad("\"user\" must be a text");
        s.user = doc.at("user").get<std::string>();
    }
    for (auto [key, field] : {std::pair{"syncType", &s.syncType}, std::pair{"nextSyncType", &s.nextSyncType}}) {
        if (!doc.contains(key)) continue;
        const sim::Json& v = doc.at(key);
        if (!v.is_number_unsigned() || v.get<uint64_t>() > 0xFFFFFFFFu)
            throw bad(std::string("\"") + key + "\" must be a sync type number");
        *field = static_cast<DWORD>(v.get<uint64_t>());
    }
    return s;
}

void SaveManagerSettings(const fs::path& dir, const ManagerSettings& s) {
    sim::Json doc = sim::Json{{"user", s.user}};
    if (s.syncType) doc["syncType"] = *s.syncType;
    if (s.nextSyncType) doc["nextSyncType"] = *s.nextSyncType;
    sim::WriteJsonFile(dir / "hotsync.json", doc);
}

std::string UserFolderName(const std::string& user) {
    if (user.empty()) return "_";
    std::string name = user;
    const bool onlyDots = name.find_first_not_of('.') == std::string::npos;
    for (char& ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool keep = (c < 0x80 && std::isalnum(c)) || c == ' ' || c == '-' || c == '_' || (c == '.' && !onlyDots);
        if (!keep) ch = '_';
    }
    return name;
}

fs::path ProgramFolder() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return fs::current_path();
    return fs::path(std::string(buf, static_cast<size_t>(n))).parent_path();
}

namespace {

int ParseInt(const std::string& text, const std::string& what) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end || errno || v < INT_MIN || v > INT_MAX) throw UsageError(what + ": not a number: " + text);
    return static_cast<int>(v);
}

SyncOptions ParseSyncOptions(const std::vector<std::string>& args, size_t from) {
    SyncOptions o;
    for (size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--type") {
            o.type = value();
        } else if (a == "--user") {
            o.user = value();
            if (o.user.empty()) throw UsageError("--user needs a name");
        } else if (a == "--first-device") {
            o.firstDevice = ParseInt(value(), "--first-device");
            if (o.firstDevice < 0) throw UsageError("--first-device must be 0 or more");
        } else if (a == "--answer") {
            const std::string& v = value();
            size_t eq = v.find('=');
            if (eq == std::string::npos) throw UsageError("--answer takes ID=BUTTON, not " + v);
            std::string button = v.substr(eq + 1);
            if (sim::ButtonFromName(button) == 0) throw UsageError("--answer: not a button: " + button);
            o.answers.emplace_back(ParseInt(v.substr(0, eq), "--answer"), button);
        } else {
            throw UsageError("sync: unknown option " + a);
        }
    }
    return o;
}

int Run(const std::vector<std::string>& args) {
    if (args.size() < 2) throw UsageError("a command and a world folder are needed");
    const std::string& cmd = args[0];
    const fs::path dir = fs::absolute(args[1]).lexically_normal();
    if (cmd == "init" && args.size() == 2) return Init(dir, std::cout);
    if (cmd == "sync") return Sync(dir, ParseSyncOptions(args, 2), std::cout);
    if (cmd == "show" && args.size() == 3) return Show(dir, args[2], std::cout);
    if (cmd == "configure" && args.size() == 2) return Configure(dir, std::cout);
    if (cmd == "info" && args.size() == 2) return Info(dir, std::cout);
    throw UsageError("unknown command or wrong arguments: " + cmd);
}

}  // namespace

}  // namespace hotsync

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "-h" || args[0] == "--help" || args[0] == "help")) {
        std::cout << hotsync::Usage();
        return 0;
    }
    try {
        return hotsync::Run(args);
    } catch (const hotsync::UsageError& e) {
        std::cerr << "hotsync: " << e.what() << "\n" << hotsync::Usage();
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "hotsync: " << e.what() << "\n";
        return 2;
    }
}
