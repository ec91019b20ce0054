// The custom field map file of the HotSync folder ("customZR.txt", else "custom.txt"): the
// user's choice of the Outlook property each of the nine handheld custom fields follows.
//
//   ; a comment
//   X overwrite handheld with outlook data      (or: X overwrite outlook with handheld data)
//   "Spouse"                                    field 1, a built-in property
//   "Favourite Colour" UDF                      field 2, a user-defined field
//   ...                                         up to field 9; a file of four to eight
//                                               fields is completed from the current map
#include <vector>

#include "abconduit/conduit/AbConduit.h"
#include "framework/error/CaughtException.h"
#include "framework/message/LoadMessage.h"
#include "platform/mfc/AfxFormatString.h"
#include "platform/mfc/CFile.h"
#include "platform/win/files.h"
#include "platform/win/path.h"
#include "resources/ConduitStrings.h"

namespace {

constexpr int kFields = 9;
constexpr int kFewestFields = 4;
constexpr int kWarning = 3;

struct MapFileLine {
    CString text;       // as read, without its "\n"
    bool field = false;
};

// The lines of the file; FALSE when reading failed.
BOOL ReadLines(const CString& path, std::vector<MapFileLine>& lines, bool& endsWithNewline) {
    try {
        CStdioFile file;
        if (!file.Open(path, CFile::modeReadWrite | CFile::typeText, nullptr)) return FALSE;
        ULONGLONG consumed = 0;
        CString text;
        while (file.ReadString(text)) {
            consumed += static_cast<ULONGLONG>(text.GetLength()) + 1;
            lines.push_back({text, false});
        }
        endsWithNewline = consumed == file.GetLength();
        file.Close();
        return TRUE;
    } catch (...) {
        kdClassifyCaught();
        return FALSE;
    }
}

// Writes the lines to a new file beside path and moves it over path.
void RewriteFile(const CString& path, const CString& content) {
    const CString fresh = path + ".new";
    try {
        CFile file(fresh, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::typeText);
        file.Write(content.GetString(), static_cast<UINT>(content.GetLength()));
        file.Close();
    } catch (...) {
        kdClassifyCaught();
        DeleteFileA(fresh);
        return;
    }
    if (!MoveFileExA(fresh, path, MOVEFILE_REPLACE_EXISTING)) DeleteFileA(fresh);
}

}  // namespace

void AbConduit::ReadCustomMapFile() {
    const CString folder(m_syncProps.m_PathName);
    CString path = PathJoin(folder, "customZR.txt");
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        path = PathJoin(folder, "custom.txt");
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return;
    }
    std::vector<MapFileLine> lines;
    bool endsWithNewline = true;
    if (!ReadLines(path, lines, endsWithNewline)) return;

    // Only a complete, valid file replaces the new map and can start an update sync.
    m_bNewCustomMapValid = FALSE;
    m_bCustomMapChanged = FALSE;
    auto warn = [this](const CString& text) { LogEntry(text, kWarning, FALSE, TRUE, TRUE, TRUE); };

    const CString optionMark = LoadMessage(IDS_X);
    const CString toHandheld = LoadMessage(IDS_OVERWRITE_HANDHELD_OUTLOOK_DATA);
    const CString toOutlook = LoadMessage(IDS_OVERWRITE_OUTLOOK_HANDHELD_DATA);
    const CString udfMark = LoadMessage(IDS_UDF);
    bool haveOption = false;
    BOOL optionToHandheld = FALSE;
    CString property[kFields];
    BOOL udf[kFields] = {};
    int fields = 0;
    int lastField = -1;
    for (size_t i = 0; i < lines.size() && fields < kFields; ++i) {
        CString line = lines[i].text;
        line.TrimRight();
        if (line.IsEmpty() || line[0] == ';') continue;
        if (line.Left(1).CompareNoCase(optionMark) == 0) {
            CString phrase = line.Mid(1);
            phrase.MakeLower();
            bool recognised = true;
            BOOL choice = FALSE;
            if (phrase.Find(toHandheld) >= 0)
                choice = TRUE;
            else if (phrase.Find(toOutlook) < 0)
                recognised = false;
            if (!recognised) continue;
            if (haveOption) {
                warn(LoadMessage(IDS_YOU_HAVE_SPECIFIED_MORE_THAN));
                return;
            }
            haveOption = true;
            optionToHandheld = choice;
        } else if (line[0] == '"') {
            const int close = line.ReverseFind('"');
            if (close <= 1) {
                CString text;
                AfxFormatString1(text, IDS_FOLLOWING_CUSTOMZR_TXT_LINE_ERROR, line);
                warn(text);
                return;
            }
            property[fields] = line.Mid(1, close - 1);
            udf[fields] = line.Mid(close + 1).Find(udfMark) >= 0;
            ++fields;
            lastField = static_cast<int>(i);
            lines[i].field = true;
        }
    }
    if (!haveOption) {
        warn(LoadMessage(IDS_NO_UPDATE_OPTION_SPECIFIED_CUSTOMZR));
        return;
    }
    if (fields < kFewestFields) {
        warn(LoadMessage(IDS_YOU_MUST_SPECIFY_MAPPING_ALL));
        return;
    }

    m_bCustomMapToHandheld = optionToHandheld;
    for (int k = 0; k < fields; ++k) {
        m_newCustomProperty[k] = property[k];
        m_newCustomUDF[k] = udf[k];
    }
    if (fields < kFields) {
        // The missing fields keep the current map, and the file is completed with them
        // after its last field line.
        CString inserted, entry;
        for (int k = fields; k < kFields; ++k) {
            m_newCustomProperty[k] = m_customProperty[k];
            m_newCustomUDF[k] = m_customUDF[k];
            m_newCustomOneWay[k] = m_customOneWay[k];
            if (m_customUDF[k])
                entry.Format("\"%s\" %s\n", m_customProperty[k], udfMark);
            else
                entry.Format("\"%s\"\n", m_customProperty[k]);
            inserted += entry;
        }
        CString content;
        for (size_t i = 0; i < lines.size(); ++i) {
            content += lines[i].text;
            if (i + 1 < lines.size() || endsWithNewline) content += "\n";
            if (static_cast<int>(i) == lastField) {
                if (i + 1 == lines.size() && !endsWithNewline) content += "\n";
                content += inserted;
            }
        }
        RewriteFile(path, content);
    }
    m_bNewCustomMapValid = TRUE;
    for (int k = 0; k < kFields; ++k)
        if (m_newCustomProperty[k] != m_customProperty[k] || !m_newCustomUDF[k] != !m_customUDF[k])
            m_bCustomMapChanged = TRUE;
}
