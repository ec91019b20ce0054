// The conduit's reports: the HotSync log, the debug log "ZuruVed.txt" and the sync-error
// file "SyncErrQLZR.txt", all written through LogEntry; the message operations that the
// other parts of the engine call; the flush of the collected errors.
#include <set>
#include <string>

#include "engine/BaseConduit.h"
#include "engine/LoggingState.h"
#include "framework/version/CkdFileVersionInfo.h"
#include "framework/message/LoadMessage.h"
#include "platform/mfc/AfxFormatString.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/palm/HotSyncLog.h"
#include "platform/win/files.h"
#include "platform/win/library.h"
#include "platform/win/path.h"

namespace {

constexpr const char* kSyncErrorFileName = "SyncErrQLZR.txt";

// Process-wide, once per load of the library.
struct LoggingState {
    bool hotSyncBannerWritten = false;
    bool debugBannerWritten = false;
    bool writingBanner = false;
    std::set<std::string> truncatedCategories;
    std::set<std::string> tooLongCategories;
    bool tooLongExplained = false;
};

LoggingState& State() {
    static LoggingState state;
    return state;
}

bool IsRunActivity(int activity) { return activity == 19 || activity == 20 || activity == 21; }

// A message loaded into a 128-character buffer, as the short messages of the log are.
CString ShortMessage(UINT id) { return LoadMessage(id).Left(127); }

CString FormatString1(UINT id, LPCSTR s1) {
    CString out;
    AfxFormatString1(out, id, s1);
    return out;
}

CString FormatString2(UINT id, LPCSTR s1, LPCSTR s2) {
    CString out;
    AfxFormatString2(out, id, s1, s2);
    return out;
}

CString Now(LPCSTR format) { return COleDateTime::GetCurrentTime().Format(format); }

}  // namespace

void kdResetLoggingState() { State() = LoggingState(); }

// ---- the writer

void BaseConduit::LogEntry(LPCSTR text, int activity, BOOL timestamp, BOOL indent, BOOL toHotSyncLog,
                           BOOL toDebugLog) {
    EnsureStartBanners(IsRunActivity(activity) ? FALSE : toHotSyncLog, toDebugLog);

    CString line(text ? text : "");
    if (indent) {
        line.Replace("\n", "\n\t");
        line = "\t" + line;
    }
    if (toHotSyncLog) LogAddEntry(line, activity, timestamp);
    if (!toDebugLog || !m_bDebugLogEnabled) return;
    if (!IsRunActivity(activity)) {
        if (m_debugLog.WriteLine(line) != 0) m_bDebugLogEnabled = FALSE;
    } else if (activity != 19) {
        CString end = LoadMessage(activity == 20 ? 4577u : 4576u, DisplayName(), Now("%c"));
        LogEntry(end, -1, FALSE, FALSE, FALSE, TRUE);
    }
}

void BaseConduit::EnsureStartBanners(BOOL toHotSyncLog, BOOL toDebugLog) {
    LoggingState& s = State();
    if (s.writingBanner || (s.hotSyncBannerWritten && s.debugBannerWritten)) return;
    s.writingBanner = true;
    try {
        CString name = DisplayName();
        if (!s.hotSyncBannerWritten && toHotSyncLog) {
            LogEntry(LoadMessage(4574u, name), 19, FALSE, FALSE, TRUE, FALSE);
            s.hotSyncBannerWritten = true;
        }
        if (!s.debugBannerWritten && toDebugLog) {
            LogEntry(LoadMessage(4575u, name, Now("%c")), -1, FALSE, FALSE, FALSE, TRUE);
            s.debugBannerWritten = true;
        }
    } catch (...) {
        s.writingBanner = false;
        throw;
    }
    s.writingBanner = false;
}

// ---- the collected errors and the sync-error file

void BaseConduit::FlushErrors() {
    CString shortText = m_errors.GetText(FALSE);
    if (!shortText.IsEmpty()) {
        LogEntry(shortText, -1, FALSE, TRUE, TRUE, FALSE);
        WriteSyncErrorFile(shortText);
    }
    CString longText = m_errors.GetText(TRUE);
    if (!longText.IsEmpty()) LogEntry(longText, 2, FALSE, TRUE, FALSE, TRUE);
    m_errors.Clear();
}

// Without a HotSync folder there is no sync-error file (a bare name would be the working folder's).
void BaseConduit::DeleteSyncErrorFile() {
    if (m_syncProps.m_PathName[0] == '\0') return;
    DeleteFileA(PathJoin(m_syncProps.m_PathName, kSyncErrorFileName));
}

BOOL BaseConduit::WriteSyncErrorFile(const CString& text) {
    if (!m_strSyncErrorText.IsEmpty() || m_syncProps.m_PathName[0] == '\0') return FALSE;
    CString path = PathJoin(m_syncProps.m_PathName, kSyncErrorFileName);
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return FALSE;

    char module[MAX_PATH] = {};
    GetModuleFileNameA(m_hInstance, module, MAX_PATH);
    CkdFileVersionInfo version(CString(""));
    CString fileVersion = version.GetFileVersion(module);
    fileVersion.Replace(',', '.');
    CString build = version.GetSpecialBuild(module);
    if (!build.IsEmpty() && build[0] == '$') build.Empty();

    CString content;
    if (build.IsEmpty())
        content.Format("--%s (%s)\n%s", DisplayName(), fileVersion, text);
    else
        content.Format("--%s (%s Build:%s)\n%s", DisplayName(), fileVersion, build, text);
    m_strSyncErrorText = content;

    CkdLogFile file;
    file.m_strFolder = m_syncProps.m_PathName;
    file.m_strFileName = kSyncErrorFileName;
    if (file.WriteLine(content) != 0) return FALSE;
    file.Close(FALSE);
    if (m_hCompanion && m_pfnSetLogFile) {
        CString empty;
        CString full = path;
        m_pfnSetLogFile(empty, full);
    }
    m_bSyncErrorFileWritten = TRUE;
    return TRUE;
}

// ---- message operations

void BaseConduit::GetRecordText(CString& out, GRecord* record) {
    char text[128] = {};
    DescribeRecord(record, text);
    text[127] = '\0';
    out = text;
}

void BaseConduit::LogCategoryMovedToUnfiled(LPCSTR name) {
    CString first = ShortMessage(3323u) + " '" + CString(name) + "'";
    LogEntry(first, 3, FALSE, TRUE, TRUE, TRUE);
    LogEntry(ShortMessage(3324u), -1, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogTooManyOutlookCategories() { LogEntry(LoadMessage(4551u), 3, FALSE, TRUE, TRUE, TRUE); }

void BaseConduit::LogItemInSeveralCategories(COleDispatchDriver& item) {
    CString description;
    DescribeOutlookItem(item, description);
    LogEntry(LoadMessage(4552u, description) + LoadMessage(4553u), 3, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogCategoryDeleted(LPCSTR name) {
    CString first = "   - " + ShortMessage(3325u) + " '" + CString(name) + "' " + ShortMessage(3326u);
    LogEntry(first, 4, FALSE, TRUE, TRUE, TRUE);
    LogEntry(ShortMessage(3327u), -1, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogDoubleModify(GRecord* record) {
    CString text;
    GetRecordText(text, record);
    LogEntry(ShortMessage(3328u), 0, FALSE, TRUE, TRUE, TRUE);
    LogEntry(text, -1, FALSE, TRUE, TRUE, TRUE);
    LogEntry(ShortMessage(3329u), -1, FALSE, TRUE, TRUE, TRUE);
    LogEntry(ShortMessage(3330u), -1, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogDoubleModifyArchive(GRecord* record) {
    CString text;
    GetRecordText(text, record);
    LogEntry(ShortMessage(3331u), 1, FALSE, TRUE, TRUE, TRUE);
    LogEntry(text, -1, FALSE, TRUE, TRUE, TRUE);
    LogEntry(ShortMessage(3332u), -1, FALSE, TRUE, TRUE, TRUE);
    LogEntry(ShortMessage(3333u), -1, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogRecordCountMismatch(LONG expected, LONG actual, LONG a, LONG b, LONG c, LONG d) {
    LogEntry(LoadMessage(expected > actual ? 3312u : 3313u), 14, FALSE, TRUE, TRUE, TRUE);
    CString values;
    values.Format("     %s = %ld, %s = %ld <%ld, %ld, %ld, %ld>", LoadMessage(3314u), expected, "Handheld", actual, a, b,
                  c, d);
    LogEntry(values, -1, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogDateAdjusted(GRecord* record, DWORD code) {
    CString text;
    GetRecordText(text, record);
    LogEntry(LoadMessage(code == 0x1015 ? 3340u : 3341u), 5, FALSE, TRUE, TRUE, TRUE);
    LogEntry(text, -1, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogCategoryNameFixed(LPCSTR name, BOOL comma) {
    LogEntry(FormatString1(comma ? 3350u : 3363u, name), 3, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogCategoryNameTruncated(LPCSTR name) {
    if (!State().truncatedCategories.insert(name ? name : "").second) return;
    LogEntry(FormatString1(3351u, name), 3, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogOutlookCategoryTooLong(LPCSTR name) {
    LoggingState& s = State();
    if (!s.tooLongCategories.insert(name ? name : "").second) return;
    CString text = LoadMessage(4554u, name ? name : "");
    if (!s.tooLongExplained) {
        text += LoadMessage(4555u);
        s.tooLongExplained = true;
    }
    LogEntry(text, 3, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogTextTruncated(LPCSTR text, int limit, BOOL toHandheld) {
    CString limitText;
    limitText.Format("%d", limit);
    CString start = CString(text ? text : "").Left(70);
    LogEntry(FormatString2(toHandheld ? 3352u : 3368u, start, limitText), 3, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogUserFieldError(LPCSTR fieldName) {
    LogEntry(FormatString1(3354u, fieldName), 3, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogError(UINT messageId, DWORD code) {
    LogEntry(LoadMessage(messageId), 2, FALSE, TRUE, TRUE, TRUE);
    if (code == 0xFFFFFAFFu) return;
    CString line = LoadMessage(3389u, code);
    WriteSyncErrorFile(line);
    LogEntry(line, -1, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogFormatV(LPCSTR format, const FmtArgList* args) {
    CString text = FormatTextV(format, args, kdDefaultLanguage, 0);
    WriteSyncErrorFile(text);
    LogEntry(text, -1, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogMessageV(UINT messageId, const FmtArgList* args) {
    CString text = LoadMessageV(kdDefaultLanguage, messageId, args);
    WriteSyncErrorFile(text);
    LogEntry(text, -1, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogRecordMessage(GRecord* record, UINT messageId, int code) {
    CString first;
    first.Format("%s (%d)", LoadMessage(messageId), code);
    LogEntry(first, -1, FALSE, TRUE, TRUE, TRUE);
    CString text;
    GetRecordText(text, record);
    LogEntry(text, -1, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogDatabaseInfo(const CDbList& db) {
    char name[SYNC_DB_NAMELEN + 1] = {};
    std::memcpy(name, db.m_Name, SYNC_DB_NAMELEN);
    COleDateTime date(static_cast<std::time_t>(db.m_ModDate));
    CString line;
    line.Format("\t%s\t%s(%ld)\t%ld", name, date.Format("%c"), static_cast<LONG>(db.m_ModDate),
                static_cast<LONG>(db.m_ModNumber));
    LogEntry(line, -1, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogConflictItem(COleDispatchDriver& item, CException* e) {
    LogEntry(LoadMessage(3378u), 3, FALSE, TRUE, TRUE, TRUE);
    CString subject;
    try {
        LPDISPATCH object = item.m_lpDispatch;
        if (!object) AfxThrowOleException(E_POINTER);
        OLECHAR name[] = u"Subject";
        LPOLESTR names[] = {name};
        DISPID id = 0;
        HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        if (FAILED(hr)) AfxThrowOleException(hr);
        item.GetProperty(id, VT_BSTR, &subject);
    } catch (CException* thrown) {
        thrown->Delete();
        subject = LoadMessage(3367u);
    } catch (...) {
        subject = LoadMessage(3367u);
    }
    LogEntry(subject, -1, FALSE, TRUE, TRUE, TRUE);
    if (e) {
        char message[512] = {};
        e->GetErrorMessage(message, sizeof message);
        if (message[0]) LogEntry(message, -1, FALSE, TRUE, TRUE, TRUE);
    }
}
