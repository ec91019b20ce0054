/*
 * Reads the PC identifier from the simulated world, unless the platform call returns an error.
 */
#include "platform/palm/CondMgr.h"

#include "platform/sim/World.h"

LONG CmGetPCIdentifier(DWORD* id) {
    LONG err = sim::PlatformCall("CmGetPCIdentifier");
    if (!id) return err ? err : -1;
    *id = err ? CM_NO_PC_ID : sim::world().desktop.pcId;
    return err;
}
