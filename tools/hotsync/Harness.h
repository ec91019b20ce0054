// hotsync: plays the HotSync Manager on a world folder (see Usage()).
#pragma once
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/wintypes.h"

namespace hotsync {

namespace fs = std::filesystem;

// A command line that cannot be carried out as given; the message says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The help of every command, or of one ("init", "sync", ...; empty or unknown: all).
std::string Usage(const std::string& command = {});

// The file of the world's lock, in the world folder.
constexpr const char* kLockFile = "hotsync.lock";

// The lock of a world folder, held for the life of the object: two commands on one world
// never interleave. A command that finds the world busy says so and waits.
class WorldLock {
public:
    // required: a lock file that cannot be made is an error (else the command goes on
    // without the lock, as on a world it may only read).
    WorldLock(const fs::path& dir, bool required);
    ~WorldLock();
    WorldLock(const WorldLock&) = delete;
    WorldLock& operator=(const WorldLock&) = delete;

private:
    int m_fd = -1;
};

// What the HotSync Manager itself keeps for a world: "hotsync.json" in the folder.
struct ManagerSettings {
    std::string user;                 // the handheld's HotSync user (UTF-8)
    std::optional<DWORD> syncType;      // the conduit's configured action, as a sync type
    std::optional<DWORD> nextSyncType;  // the action chosen for the next HotSync only
    // The users who have synchronised at this PC (UTF-8): the first-device default.
    std::vector<std::string> usersSynchronisedHere;
};
ManagerSettings LoadManagerSettings(const fs::path& dir);
void SaveManagerSettings(const fs::path& dir, const ManagerSettings& settings);

// The name of a user's folder below the HotSync folder: the user name with every byte but
// ASCII letters, digits, blanks, '-', '_' and '.' written "%XX" (and the dots of a name of
// dots alone): each name has a folder of its own, one level deep, in ASCII, and the name
// can be read back from it.
std::string UserFolderName(const std::string& userUtf8);

struct SyncOptions {
    std::string type;           // fast|slow|hh|pc|nothing|N; empty: as configured, else fast
    std::string user;           // empty: the world's user
    int firstDevice = -1;       // -1: 0 for a user who has synchronised here, else 2
    std::vector<std::pair<int, std::string>> answers;  // id, button
};

// Throws UsageError unless dir is missing or empty (but for the lock file).
void RequireNewWorldFolder(const fs::path& dir);

// The commands; each returns the process's exit code.
int Init(const fs::path& dir, std::ostream& out);
int Show(const fs::path& dir, const std::string& what, std::ostream& out);
int Sync(const fs::path& dir, const SyncOptions& options, std::ostream& out);
int Configure(const fs::path& dir, std::ostream& out);
int Info(const fs::path& dir, std::ostream& out);

// The folder of the running program (where the conduit and companion libraries lie).
fs::path ProgramFolder();

}  // namespace hotsync
