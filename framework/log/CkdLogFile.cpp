/*
 * Formats bytes as hex dump lines and keeps a text log within a size limit. Writing opens the file
 * on demand at its end, and closing may first trim it, which relies on the length noted at opening
 * to tell old text from new. The dump and the log share no state; the dump keeps its position in
 * two globals between calls.
 */
#include "framework/log/CkdLogFile.h"

#include <new>

#include "platform/mfc/CException.h"
#include "platform/win/HexCodec.h"
#include "platform/win/path.h"

namespace {
// Position of the dump in progress.
DWORD g_dumpOffset = 0;
// Borrowed from the caller at index 0, so the data must stay alive until the last line is taken.
const BYTE* g_dumpCursor = nullptr;

constexpr int kFieldWidth = 65;  // hex columns 3i, 3i+1; characters from column 49
constexpr int kCharColumn = 49;
}  // namespace

BOOL HexDumpLine(DWORD size, const BYTE* data, CString& line, UINT lineIndex) {
    line.Empty();
    if (lineIndex == 0) {
        g_dumpOffset = 0;
        g_dumpCursor = data;
        // 20 bytes give "00000014" here, then a line of 16 and a line of 4; up to 16 bytes skip
        // the size line and index 0 falls through to the data.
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
        field.SetAt(static_cast<int>(3 * i), hex::Digit(b >> 4u));
        field.SetAt(static_cast<int>(3 * i + 1), hex::Digit(b));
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

// ---- CkdLogFile

namespace {
constexpr DWORD kDefaultMaxSize = 100000;

// The folder and the name with one separator between them; a folder may already end in
// either separator.
CString JoinFolder(const CString& folder, const CString& name) {
    // GetPath has made sure that the folder is not empty; otherwise the index would be -1.
    if (folder[folder.GetLength() - 1] == '\\') return folder + name;
    return PathJoin(folder, name);
}
}  // namespace

CkdLogFile::CkdLogFile() : m_nMaxSize(kDefaultMaxSize), m_nSizeAtOpen(0), m_bOpen(FALSE) {}

CkdLogFile::CkdLogFile(LPCSTR folder, LPCSTR fileName, DWORD maxSize)
    : m_strFolder(folder), m_strFileName(fileName), m_nMaxSize(maxSize), m_nSizeAtOpen(0), m_bOpen(FALSE) {}

CkdLogFile::~CkdLogFile() { Close(FALSE); }

int CkdLogFile::GetPath(CString& out) {
    // Once built, the path no longer follows changes of folder or name.
    if (m_strPath.IsEmpty()) {
        if (m_strFileName.IsEmpty()) return -3;
        if (m_strFolder.IsEmpty()) return -4;
        m_strPath = JoinFolder(m_strFolder, m_strFileName);
    }
    out = m_strPath;
    return 0;
}

int CkdLogFile::Open(BOOL measure) {
    if (m_bOpen) return 0;
    CString path;
    if (int rc = GetPath(path)) return rc;
    try {
        if (!m_file.Open(path, CFile::modeReadWrite | CFile::modeCreate | CFile::modeNoTruncate |
                                   CFile::typeText | CFile::shareDenyNone))
            return -1;
        const ULONGLONG length = m_file.SeekToEnd();
        if (measure) m_nSizeAtOpen = static_cast<DWORD>(length);
        m_bOpen = TRUE;
        return 0;
    } catch (CException* e) {
        e->Delete();
        m_file.Abort();
        return -1;
    }
}

int CkdLogFile::WriteLine(const CString& text) {
    if (int rc = Open(TRUE)) return rc;
    try {
        m_file.WriteString(text);
        if (text.IsEmpty() || text[text.GetLength() - 1] != '\n') m_file.WriteString("\n");
        m_file.Flush();
        return 0;
    } catch (CException* e) {
        e->Delete();
        return -1;
    }
}

int CkdLogFile::Close(BOOL trim) {
    if (!m_bOpen) return 0;
    int rc = 0;
    // Only a file error in the trim counts; a missing buffer (-2) does not change the result.
    if (trim) rc = Trim(TRUE) == -1 ? -1 : 0;
    // Cleared before the close, so that a failed close also counts as closed.
    m_bOpen = FALSE;
    try {
        m_file.Close();
    } catch (CException* e) {
        e->Delete();
        m_file.Abort();
        rc = -1;
    }
    return rc;
}

int CkdLogFile::Trim(BOOL keepNewLines) {
    BYTE* buffer = nullptr;
    try {
        const ULONGLONG length = m_file.GetLength();
        if (length <= m_nMaxSize) return 0;
        ULONGLONG keep = m_nMaxSize;
        // With a limit of 100, a length of 250 and 100 at opening, the 150 new bytes raise keep
        // from 100 to 150, so the cut falls at 100.
        if (keepNewLines && length > m_nSizeAtOpen && length - m_nSizeAtOpen > keep) keep = length - m_nSizeAtOpen;
        const ULONGLONG cut = length - keep;
        if (cut == 0) return 0;

        buffer = new (std::nothrow) BYTE[keep + 1];
        if (!buffer) return -2;
        // Drop the rest of the line that holds the cut, so that the kept part starts a line.
        m_file.Seek(static_cast<LONGLONG>(cut - 1), CFile::begin);
        // Reading starts one byte before the cut, so a line end just there is all that is dropped.
        // At least one byte goes, so the rest fits in keep + 1.
        CString partial;
        m_file.ReadString(partial);
        const UINT got = m_file.Read(buffer, static_cast<UINT>(keep + 1));

        m_file.SeekToBegin();
        m_file.Write(buffer, got);
        m_file.SetLength(got);
        m_file.Flush();
        delete[] buffer;
        return 0;
    } catch (CException* e) {
        e->Delete();
        delete[] buffer;
        return -1;
    }
}
