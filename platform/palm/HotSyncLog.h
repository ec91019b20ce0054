// The conduit kit's HotSync log: the lines a conduit adds to what the user reads after a
// HotSync. Entries go to the world's HotSync log in the order they are added.
#pragma once
#include "platform/win/wintypes.h"

// Activity codes of a log line.
enum HSActivity : int {
    hsaText = -1,                 // plain text line
    hsaDoubleModify = 0,          // record modified on both sides
    hsaDoubleModifyArchive = 1,   // the same, archived on the handheld
    hsaError = 2,
    hsaWarning = 3,
    hsaCategoryDeleted = 4,
    hsaDateAdjusted = 5,
    hsaRecordCountMismatch = 14,
    hsaSyncStarted = 19,
    hsaSyncCompleted = 20,
    hsaSyncAborted = 21,
    hsaProblemItems = 22,
};

// Adds one line; timestamp asks the HotSync Manager to show the time with it.
// Returns 0 (or the code of an injected fault).
LONG LogAddEntry(LPCSTR text, int activity, BOOL timestamp);
