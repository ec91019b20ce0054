#include "framework/log/CkdLogFile.h"

namespace {
// Position of the dump in progress.
DWORD g_dumpOffset = 0;
const BYTE* g_dumpCursor = nullptr;

constexpr int kFieldWidth = 65;  // hex columns 3i, 3i+1; characters from column 49
constexpr int kCharColumn = 49;
const char kHexDigits[] = "0123456789ABCDEF";
}  // namespace

BOOL HexDumpLine(DWORD size, const BYTE* data, CString& line, UINT lineIndex) {
    line.Empty();
    if (lineIndex == 0) {
        g_dumpOffset = 0;
        g_dumpCursor = data;
        if (size > 16) {
            line.Format("%08X", size);
            return TRUE;
        }
    }
    if (!g_dumpCursor || g_dumpOffset >= size) return FALSE;

    const DWORD count = size - g_dumpOffset < 16 ? size - g_dumpOffset : 16;
    CString field(' ', kFieldWidth);
    for (DWORD i = 0; i < count; ++i) {
        const BYTE b = g_dumpCursor[i];
        field.SetAt(static_cast<int>(3 * i), kHexDigits[b >> 4]);
        field.SetAt(static_cast<int>(3 * i + 1), kHexDigits[b & 0x0F]);
        field.SetAt(static_cast<int>(kCharColumn + i), b >= 32 && b <= 127 ? static_cast<char>(b) : '.');
    }
    line.Format("  %08X  ", g_dumpOffset);
    line += field;
    g_dumpCursor += count;
    g_dumpOffset += 16;
    return TRUE;
}

BOOL HexDump(DWORD size, const BYTE* data, CString& out) {
    CString line;
    for (UINT index = 0; HexDumpLine(size, data, line, index); ++index) {
        out += line;
        out += "\n";
    }
    return TRUE;
}
