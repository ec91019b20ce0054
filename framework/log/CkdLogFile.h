// CkdLogFile: the append-only text log writer (every line flushed at once), with a
// trimming step that cuts an oversized file back to its newest lines; and the lines of
// a classic hexadecimal dump.
#pragma once
#include "platform/mfc/CFile.h"
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"

class CkdLogFile {
public:
    CkdLogFile();
    CkdLogFile(LPCSTR folder, LPCSTR fileName, DWORD maxSize);
    virtual ~CkdLogFile();
    CkdLogFile(const CkdLogFile&) = delete;
    CkdLogFile& operator=(const CkdLogFile&) = delete;

    // 0 and the full path (built once, then kept); -3 without a file name, -4 without a folder.
    int GetPath(CString& out);
    // Opens for appending, creating the file when missing. With measure, keeps the length
    // at open in m_nSizeAtOpen. 0 when open; a GetPath error; -1 on a file error.
    int Open(BOOL measure);
    // Trims (keeping at least what was written since opening) when trim is set, then closes.
    int Close(BOOL trim);
    // Cuts a file longer than m_nMaxSize back to its newest part, from a line start.
    // 0; -2 when the buffer cannot be allocated; -1 on a file error.
    int Trim(BOOL keepNewLines);
    // Appends text and a "\n" (unless text ends with one), flushed at once.
    int WriteLine(const CString& text);

    CString m_strFolder;
    CString m_strFileName;
    DWORD m_nMaxSize;
    DWORD m_nSizeAtOpen;
    BOOL m_bOpen;
    CStdioFile m_file;
    CString m_strPath;
};

// One line of a dump of size bytes at data: index 0 starts the dump (and gives the size
// line "%08X" when there are more than 16 bytes); later indexes give the data lines in
// order. FALSE when no line is left. Keeps its position process-wide: one dump at a time.
BOOL HexDumpLine(DWORD size, const BYTE* data, CString& line, UINT lineIndex);
// Appends every line of the dump to out, each followed by "\n".
BOOL HexDump(DWORD size, const BYTE* data, CString& out);
