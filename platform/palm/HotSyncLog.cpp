/*
 * Appends lines to the simulated world's log; a failed platform call adds nothing.
 */
#include "platform/palm/HotSyncLog.h"

#include "platform/sim/World.h"

LONG LogAddEntry(LPCSTR text, int activity, BOOL timestamp) {
    if (LONG err = sim::PlatformCall("LogAddEntry")) return err;
    sim::world().hotsyncLog.add({text ? text : "", activity, timestamp != 0});
    return 0;
}
