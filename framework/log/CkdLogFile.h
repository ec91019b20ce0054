// CkdLogFile: the append-only text log writer (every line flushed at once), with a
// trimming step that cuts an oversized file back to its newest lines; and the lines of
// a classic hexadecimal dump.
#pragma once
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"

// One line of a dump of size bytes at data: index 0 starts the dump (and gives the size
// line "%08X" when there are more than 16 bytes); later indexes give the data lines in
// order. FALSE when no line is left. Keeps its position process-wide: one dump at a time.
BOOL HexDumpLine(DWORD size, const BYTE* data, CString& line, UINT lineIndex);
// Appends every line of the dump to out, each followed by "\n".
BOOL HexDump(DWORD size, const BYTE* data, CString& out);
