// The conduit kit's Conduit Manager, as far as a conduit asks it: this PC's identifier.
#pragma once
#include "platform/win/wintypes.h"

constexpr DWORD CM_NO_PC_ID = 0xFFFFFFFF;

// Fills id with the identifier of this desktop (CM_NO_PC_ID when none is set).
// Returns 0, or an error code (then id is CM_NO_PC_ID); -1 for a null id.
LONG CmGetPCIdentifier(DWORD* id);
