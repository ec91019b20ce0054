// The simulated world behind the platform: one process-wide object made of one member per
// area. Each area has reset(), load(dir, world) and save(dir, world): world is the document
// of world.json, where an area keeps its section; an area with a file of its own reads and
// writes it in dir. Adding an area is one member here and one line in each of World's
// reset, load and save.
#pragma once
#include <cstdint>
#include <filesystem>

#include "platform/sim/CallLog.h"
#include "platform/sim/Clock.h"
#include "platform/sim/Companion.h"
#include "platform/sim/Desktop.h"
#include "platform/sim/Faults.h"
#include "platform/sim/Handheld.h"
#include "platform/sim/HotSyncLog.h"
#include "platform/sim/Outlook.h"
#include "platform/sim/Registry.h"
#include "platform/sim/User.h"

namespace sim {

struct World {
    Clock clock;
    Desktop desktop;
    Registry registry;
    User user;
    Faults faults;
    CallLog calls;
    Handheld handheld;
    HotSyncLog hotsyncLog;
    Outlook outlook;
    Companion companion;

    // Back to the defaults of every area.
    void reset();
    // Replaces the world with the one stored in the folder (missing files and sections keep
    // their defaults). A file that cannot be read throws WorldFileError, leaving the world reset.
    void load(const std::filesystem::path& dir);
    // Writes world.json and each area's own files into the folder (created when missing).
    void save(const std::filesystem::path& dir) const;
};

World& world();

// What every simulated platform operation does first: records the call in the call log and
// returns the code an injected fault makes it fail with (0: go on).
int32_t PlatformCall(const char* name);

}  // namespace sim
