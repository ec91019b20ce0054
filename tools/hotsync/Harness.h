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

const char* Usage();

// What the HotSync Manager itself keeps for a world: "hotsync.json" in the folder.
struct ManagerSettings {
    std::string user;                 // the handheld's HotSync user (UTF-8)
    std::optional<DWORD> syncType;      // the conduit's configured action, as a sync type
    std::optional<DWORD> nextSyncType;  // the action chosen for the next HotSync only
};
ManagerSettings LoadManagerSettings(const fs::path& dir);
void SaveManagerSettings(const fs::path& dir, const ManagerSettings& settings);

// The name of a user's folder below the HotSync folder: the user name with every character
// but ASCII letters, digits, blanks, '-', '_' and '.' replaced by '_' (and a name of dots
// alone made of '_'), so a name is always one folder level and the same bytes in the ANSI
// code page and on the host.
std::string UserFolderName(const std::string& userUtf8);

struct SyncOptions {
    std::string type;           // fast|slow|hh|pc|nothing|N; empty: as configured, else fast
    std::string user;           // empty: the world's user
    int firstDevice = -1;       // -1: 2 when the user's folder is new, else 0
    std::vector<std::pair<int, std::string>> answers;  // id, button
};

// The commands; each returns the process's exit code.
int Init(const fs::path& dir, std::ostream& out);
int Show(const fs::path& dir, const std::string& what, std::ostream& out);
int Sync(const fs::path& dir, const SyncOptions& options, std::ostream& out);
int Configure(const fs::path& dir, std::ostream& out);
int Info(const fs::path& dir, std::ostream& out);

// The folder of the running program (where the conduit and companion libraries lie).
fs::path ProgramFolder();

}  // namespace hotsync
