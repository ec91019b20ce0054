// The conduit's own resources: its string table and version block, compiled from
// resources/strings.txt and resources/version.txt into a generated source.
#pragma once
#include "platform/win/wintypes.h"

// The module that holds them, registered on the first call; it also becomes the resource
// handle of MFC-style string loading when none is set yet.
HMODULE kdResourceModule();
