// The desktop machine the conduit runs on: the Conduit Manager's PC id, the HotSync
// folder, the Windows version, folders, the user's locale and what was given to the shell.
#pragma once
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/Json.h"
#include "platform/win/wintypes.h"

namespace sim {

struct WindowsVersion {
    DWORD major = 5;
    DWORD minor = 1;
    DWORD build = 2600;
    DWORD platformId = 2;  // 2 NT, 1 Windows 9x
    std::string servicePack = "Service Pack 2";
};

// One ShellExecuteA call; nothing is ever started.
struct ShellRun {
    std::string verb, file, parameters, directory;
    int show = 0;
};

struct Desktop {
    static constexpr DWORD kNoPcId = 0xFFFFFFFF;

    Desktop() { reset(); }

    DWORD pcId = kNoPcId;
    std::string hotsyncRoot;    // host folder ending in "/"; empty when not set
    WindowsVersion windows;
    std::string tempFolder;     // ends in "/"
    std::string windowsFolder;  // the "WinDir" environment value
    std::string listSeparator = ",";
    std::string decimalSeparator = ".";
    std::string thousandSeparator = ",";

    void recordShellRun(ShellRun run);
    std::vector<ShellRun> shellRuns() const;

    // Defaults: no PC id, no HotSync folder, Windows XP, the host's temporary folder, "/windows".
    void reset();
    // world.json "desktop"; relative folders are taken below dir. A world folder's HotSync
    // folder defaults to its "HotSync/".
    void load(const std::filesystem::path& dir, const Json& world);
    void save(const std::filesystem::path& dir, Json& world) const;

private:
    mutable std::mutex m_lock;
    std::vector<ShellRun> m_shellRuns;
};

}  // namespace sim
