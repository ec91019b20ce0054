// The conduit's reports: the HotSync log, the debug log "ZuruVed.txt" and the sync-error
// file "SyncErrQLZR.txt", all written through LogEntry; the message operations that the
// other parts of the engine call; the flush of the collected errors.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "engine/BaseConduit.h"
#include "engine/LoggingState.h"
#include "framework/error/CaughtException.h"
#include "framework/version/CkdFileVersionInfo.h"
#include "framework/message/LoadMessage.h"
#include "platform/mfc/AfxFormatString.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/palm/HotSyncLog.h"
#include "platform/win/files.h"
#include "platform/win/library.h"
#include "platform/win/path.h"
#include "resources/ConduitStrings.h"

namespace {

constexpr const char* kSyncErrorFileName = "SyncErrQLZR.txt";

// Process-wide, once per load of the library.
struct LoggingState {
    // Banner flags, each set after its banner went through LogEntry without an exception.
    bool hotSyncBannerWritten = false;
    bool debugBannerWritten = false;
    // Guards against recursion: banners are themselves written through LogEntry, which calls
    // EnsureStartBanners again.
    bool writingBanner = false;
    // Names already reported, so that a category met on many records gives one warning and not one
    // per record.
    std::set<std::string> truncatedCategories;
    std::set<std::string> tooLongCategories;
    bool tooLongExplained = false;
};

// Built on first use and shared by every BaseConduit object in the process. There is no lock
// around it.
LoggingState& State() {
    static LoggingState state;
    return state;
}

// These activities mark the start or end of a run. LogEntry does not put a HotSync banner before
// them and does not write their text to the debug log.
bool IsRunActivity(int activity) {
    return activity == hsaSyncStarted || activity == hsaSyncCompleted || activity == hsaSyncAborted;
}

// A message loaded into a 128-character buffer, as the short messages of the log are.
CString ShortMessage(UINT id) { return LoadMessage(id).Left(127); }

// For message texts with the %1 placeholder of AfxFormatString1. The inserted text is not read as
// a printf format, so a percent sign in a category name stays as it is.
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

// The text with a tab before it and after each of its line breaks, made in one block of its
// length (a record dump runs to megabytes).
CString Indented(LPCSTR text) {
    // Line breaks are counted first because each adds one tab, and one more tab stands at the
    // start. "a\nb" has length 3 and one break, so 5 characters are reserved for "\ta\n\tb".
    const size_t length = std::strlen(text);
    const size_t breaks = static_cast<size_t>(std::count(text, text + length, '\n'));
    CString out;
    out.Preallocate(static_cast<int>(length + breaks + 1));
    out += '\t';
    for (LPCSTR at = text; *at;) {
        LPCSTR end = std::strchr(at, '\n');
        if (!end) {
            out += at;
            break;
        }
        // Copies up to and including the line break, then starts the next line with a tab. Text
        // that ends in a line break therefore ends in a lone tab, and empty text becomes a single
        // tab.
        out += CString(at, static_cast<int>(end - at + 1));
        out += '\t';
        at = end + 1;
    }
    return out;
}

}  // namespace

// After this call the banners are written again, and category names reported before can be
// reported once more.
void kdResetLoggingState() { State() = LoggingState(); }

// ---- the writer

void BaseConduit::LogEntry(LPCSTR text, int activity, BOOL timestamp, BOOL indent, BOOL toHotSyncLog,
                           BOOL toDebugLog) {
    // The banners must come before the entry itself. A run activity asks for no HotSync banner,
    // because the banner is itself an hsaSyncStarted entry.
    EnsureStartBanners(IsRunActivity(activity) ? FALSE : toHotSyncLog, toDebugLog);

    // A null text is logged as an empty line. Both logs receive the same indented or plain line.
    CString line = indent ? Indented(text ? text : "") : CString(text ? text : "");
    if (toHotSyncLog) LogAddEntry(line, activity, timestamp);
    if (!toDebugLog || !m_bDebugLogEnabled) return;
    if (!IsRunActivity(activity)) {
        // One failed write turns the debug log off for this object, so later entries do not try
        // again. The HotSync log is not affected.
        if (m_debugLog.WriteLine(line) != 0) m_bDebugLogEnabled = FALSE;
    } else if (activity != 19) {
        // For a run's end the debug log gets a standard closing line with the conduit's name and
        // the time in place of the caller's text. The nested call passes hsaText, so it takes the
        // ordinary branch above, and it leaves the HotSync log out.
        CString end = LoadMessage(
            activity == hsaSyncCompleted ? IDS_SYNCHRONIZATION_COMPLETED_SUCCESSFULLY : IDS_SYNCHRONIZATION_ABORTED,
            DisplayName(), Now("%c"));
        LogEntry(end, hsaText, FALSE, FALSE, FALSE, TRUE);
    }
}

void BaseConduit::EnsureStartBanners(BOOL toHotSyncLog, BOOL toDebugLog) {
    LoggingState& s = State();
    // Returns at once inside a banner's own LogEntry call, which would otherwise recurse without
    // end, and also once both banners are done.
    if (s.writingBanner || (s.hotSyncBannerWritten && s.debugBannerWritten)) return;
    s.writingBanner = true;
    try {
        CString name = DisplayName();
        // Each banner waits for the first entry meant for its log, so a debug-only entry does not
        // start the HotSync log. The flag is set after the write, so an exception leaves the
        // banner to be tried at the next entry.
        if (!s.hotSyncBannerWritten && toHotSyncLog) {
            LogEntry(LoadMessage(IDS_LOG_HEADER_LINE, name), hsaSyncStarted, FALSE, FALSE, TRUE, FALSE);
            s.hotSyncBannerWritten = true;
        }
        if (!s.debugBannerWritten && toDebugLog) {
            LogEntry(LoadMessage(IDS_SYNCHRONIZATION_BEGINNING, name, Now("%c")), hsaText, FALSE, FALSE, FALSE, TRUE);
            s.debugBannerWritten = true;
        }
    } catch (...) {
        // Without this reset an exception would leave the guard on, and no banner could be written
        // until kdResetLoggingState.
        s.writingBanner = false;
        throw;
    }
    s.writingBanner = false;
}

// ---- the collected errors and the sync-error file

void BaseConduit::FlushErrors() {
    // The collected errors come in two forms. The short form goes to the HotSync log and the
    // sync-error file, the long form to the debug log only. Both must be read before Clear empties
    // the list.
    CString shortText = m_errors.GetText(FALSE);
    if (!shortText.IsEmpty()) {
        LogEntry(shortText, hsaText, FALSE, TRUE, TRUE, FALSE);
        WriteSyncErrorFile(shortText);
    }
    CString longText = m_errors.GetText(TRUE);
    if (!longText.IsEmpty()) LogEntry(longText, hsaError, FALSE, TRUE, FALSE, TRUE);
    m_errors.Clear();
}

// Without a HotSync folder there is no sync-error file (a bare name would be the working folder's).
void BaseConduit::DeleteSyncErrorFile() {
    if (m_syncProps.m_PathName[0] == '\0') return;
    // WriteSyncErrorFile does not replace an existing file, so an old one has to be removed before
    // a new report can be stored. The result is ignored, as the file may not exist.
    DeleteFileA(PathJoin(m_syncProps.m_PathName, kSyncErrorFileName));
}

// Keeps the first error only: once a text has been stored in m_strSyncErrorText, or a file is
// already there, later calls return FALSE and change nothing. TRUE means that this call wrote the
// file.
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
    // A build text that starts with '$' counts as no build, and the heading then shows the version
    // alone.
    if (!build.IsEmpty() && build[0] == '$') build.Empty();

    CString content;
    if (build.IsEmpty())
        content.Format("--%s (%s)\n%s", DisplayName(), fileVersion, text);
    else
        content.Format("--%s (%s Build:%s)\n%s", DisplayName(), fileVersion, build, text);
    // Stored before the write, so a failed write is not tried again with a later error.
    m_strSyncErrorText = content;

    CkdLogFile file;
    file.m_strFolder = m_syncProps.m_PathName;
    file.m_strFileName = kSyncErrorFileName;
    if (file.WriteLine(content) != 0) return FALSE;
    // Closed before the companion library is given the path.
    file.Close(FALSE);
    // Both the library handle and its function pointer are needed. Without them the file is still
    // written and the call still succeeds.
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
    // DescribeRecord gets no buffer size. The last byte is set to zero afterwards so that the copy
    // into the CString ends within the 128 characters.
    char text[128] = {};
    DescribeRecord(record, text);
    text[127] = '\0';
    out = text;
}

// The pattern of the multi-line reports here: the first entry carries the activity that classifies
// the event, and the lines after it are plain hsaText. All of them go to both logs, indented.
void BaseConduit::LogCategoryMovedToUnfiled(LPCSTR name) {
    CString first = ShortMessage(IDS_ONLY_15_CATEGORIES_ALLOWED_HANDHELD) + " '" + CString(name) + "'";
    LogEntry(first, hsaWarning, FALSE, TRUE, TRUE, TRUE);
    LogEntry(ShortMessage(IDS_WERE_CHANGED_UNFILED), hsaText, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogTooManyOutlookCategories() {
    LogEntry(LoadMessage(IDS_MORE_THAN_15_CATEGORIES_EXIST), hsaWarning, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogItemInSeveralCategories(COleDispatchDriver& item) {
    CString description;
    DescribeOutlookItem(item, description);
    LogEntry(
        LoadMessage(IDS_OUTLOOK_ITEM_EXISTS_MORE_THAN, description) + LoadMessage(IDS_HANDHELD_ONLY_ALLOWS_ITEM_EXIST),
        hsaWarning, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogCategoryDeleted(LPCSTR name) {
    // The quotes and spaces around the name are added here, so the loaded messages need none at
    // those places.
    CString first = "   - " + ShortMessage(IDS_CATEGORY) + " '" + CString(name) + "' " + ShortMessage(IDS_DELETED_ALL);
    LogEntry(first, hsaCategoryDeleted, FALSE, TRUE, TRUE, TRUE);
    LogEntry(ShortMessage(IDS_RECORDS_CATEGORY_HAVE_MOVED_UNFILED), hsaText, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogDoubleModify(GRecord* record) {
    CString text;
    // The record is described before the first entry, so an exception from DescribeRecord leaves
    // no half-written report in the logs.
    GetRecordText(text, record);
    LogEntry(ShortMessage(IDS_FOLLOWING_RECORD_MODIFIED_BOTH_HANDHELD), hsaDoubleModify, FALSE, TRUE, TRUE, TRUE);
    LogEntry(text, hsaText, FALSE, TRUE, TRUE, TRUE);
    LogEntry(ShortMessage(IDS_RECORD_WILL_DUPLICATED_EACH_PLATFORM), hsaText, FALSE, TRUE, TRUE, TRUE);
    LogEntry(ShortMessage(IDS_DELETE_UNWANTED_RECORD_OUTLOOK_HANDHELD), hsaText, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogDoubleModifyArchive(GRecord* record) {
    CString text;
    GetRecordText(text, record);
    LogEntry(ShortMessage(IDS_FOLLOWING_RECORD_MODIFIED_BOTH_ARCHIVED), hsaDoubleModifyArchive, FALSE, TRUE, TRUE,
             TRUE);
    LogEntry(text, hsaText, FALSE, TRUE, TRUE, TRUE);
    LogEntry(ShortMessage(IDS_RECORD_WILL_DUPLICATED_ARCHIVE_MARK), hsaText, FALSE, TRUE, TRUE, TRUE);
    LogEntry(ShortMessage(IDS_ARCHIVED_NOT_ARCHIVED_DELETE_UNWANTED), hsaText, FALSE, TRUE, TRUE, TRUE);
}

// The first count is printed under the Outlook label and the second under "Handheld". With 12 and
// 10 the Outlook message is chosen and the second line gives 12, 10 and the four further numbers
// in angle brackets. Equal counts would take the handheld message.
void BaseConduit::LogRecordCountMismatch(LONG expected, LONG actual, LONG a, LONG b, LONG c, LONG d) {
    LogEntry(
        LoadMessage(expected > actual ? IDS_THERE_MORE_RECORDS_OUTLOOK_THAN : IDS_THERE_MORE_RECORDS_HANDHELD_THAN),
        hsaRecordCountMismatch, FALSE, TRUE, TRUE, TRUE);
    CString values;
    values.Format("     %s = %ld, %s = %ld <%ld, %ld, %ld, %ld>", LoadMessage(IDS_OUTLOOK), expected, "Handheld",
                  actual, a, b, c, d);
    LogEntry(values, hsaText, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogDateAdjusted(GRecord* record, DWORD code) {
    CString text;
    GetRecordText(text, record);
    // Only kdResultDateTo1970 selects the HotSync message; any other code gives the handheld one.
    LogEntry(LoadMessage(code == kdResultDateTo1970 ? IDS_HOTSYNC_DOES_NOT_SUPPORT_DATES
                                                    : IDS_HANDHELD_DOES_NOT_SUPPORT_DATES),
             hsaDateAdjusted, FALSE, TRUE, TRUE, TRUE);
    LogEntry(text, hsaText, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogCategoryNameFixed(LPCSTR name, BOOL comma) {
    LogEntry(
        FormatString1(comma ? IDS_CATEGORY_NAME_HANDHELD_CONTAINS_COMMA : IDS_CATEGORY_NAME_HANDHELD_SPACE_END, name),
        hsaWarning, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogCategoryNameTruncated(LPCSTR name) {
    // insert reports whether the name is new, and a repeated name ends here. A null name is
    // remembered as an empty one.
    if (!State().truncatedCategories.insert(name ? name : "").second) return;
    LogEntry(FormatString1(IDS_CATEGORY_NAME_OUTLOOK_TOO_LONG, name), hsaWarning, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogOutlookCategoryTooLong(LPCSTR name) {
    LoggingState& s = State();
    if (!s.tooLongCategories.insert(name ? name : "").second) return;
    CString text = LoadMessage(IDS_OUTLOOK_CATEGORY_NAME_MORE_THAN, name ? name : "");
    // The explanation of the limit is added to the first report only. For the names A, B, A the
    // log gets A with the explanation, B without it, and nothing for the second A.
    if (!s.tooLongExplained) {
        text += LoadMessage(IDS_HANDHELD_ONLY_ALLOWS_CATEGORY_NAMES);
        s.tooLongExplained = true;
    }
    LogEntry(text, hsaWarning, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogTextTruncated(LPCSTR text, int limit, BOOL toHandheld) {
    CString limitText;
    // AfxFormatString2 takes strings only, so the limit is turned into text first.
    limitText.Format("%d", limit);
    // The first 70 characters are enough to recognise the item and keep a long note out of the
    // log.
    CString start = CString(text ? text : "").Left(70);
    LogEntry(
        FormatString2(toHandheld ? IDS_HANDHELD_LIMIT_CHARACTERS_NOTE_MEMO : IDS_OUTLOOK_LIMIT_CHARACTERS_BODY_FIELD,
                      start, limitText),
        hsaWarning, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogUserFieldError(LPCSTR fieldName) {
    LogEntry(FormatString1(IDS_ERROR_OCCURRED_SETTING_USER_DEFINED, fieldName), hsaWarning, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogError(UINT messageId, DWORD code) {
    LogEntry(LoadMessage(messageId), hsaError, FALSE, TRUE, TRUE, TRUE);
    // This code means that there is no code to show: the message is logged alone and the
    // sync-error file is not touched. TestExpressionService uses it that way.
    if (code == 0xFFFFFAFFu) return;
    CString line = LoadMessage(IDS_ERROR_CODE_LINE, code);
    // The sync-error file gets the line with the code, not the message logged above it.
    WriteSyncErrorFile(line);
    LogEntry(line, hsaText, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogFormatV(LPCSTR format, const FmtArgList* args) {
    // Formatted once, so the sync-error file and both logs carry the same text. The file keeps it
    // only if no earlier error was stored.
    CString text = FormatTextV(format, args, kdDefaultLanguage, 0);
    WriteSyncErrorFile(text);
    LogEntry(text, hsaText, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogMessageV(UINT messageId, const FmtArgList* args) {
    CString text = LoadMessageV(kdDefaultLanguage, messageId, args);
    WriteSyncErrorFile(text);
    LogEntry(text, hsaText, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogRecordMessage(GRecord* record, UINT messageId, int code) {
    CString first;
    // The code follows the message in brackets, so code 5 ends the line with "(5)".
    first.Format("%s (%d)", LoadMessage(messageId), code);
    LogEntry(first, hsaText, FALSE, TRUE, TRUE, TRUE);
    CString text;
    GetRecordText(text, record);
    LogEntry(text, hsaText, FALSE, TRUE, TRUE, TRUE);
}

void BaseConduit::LogDatabaseInfo(const CDbList& db) {
    // One byte longer than the name field and zero-filled, so the name is terminated even when it
    // fills all SYNC_DB_NAMELEN bytes.
    char name[SYNC_DB_NAMELEN + 1] = {};
    std::memcpy(name, db.m_Name, SYNC_DB_NAMELEN);
    COleDateTime date(static_cast<std::time_t>(db.m_ModDate));
    CString line;
    // The modification date is printed twice, as local text and as the raw number of seconds. The
    // tab in the format comes on top of the indent of LogEntry, so the line starts with two tabs.
    line.Format("\t%s\t%s(%ld)\t%ld", name, date.Format("%c"), static_cast<LONG>(db.m_ModDate),
                static_cast<LONG>(db.m_ModNumber));
    LogEntry(line, hsaText, FALSE, TRUE, TRUE, TRUE);
}

// Logs the warning first, then the item's subject, then the exception's text if there is one. The
// exception is only read here, not deleted.
void BaseConduit::LogConflictItem(COleDispatchDriver& item, CException* e) {
    LogEntry(LoadMessage(IDS_FOLLOWING_ITEM_CONFLICT_SEE_HELP), hsaWarning, FALSE, TRUE, TRUE, TRUE);
    CString subject;
    try {
        LPDISPATCH object = item.m_lpDispatch;
        if (!object) AfxThrowOleException(E_POINTER);
        // A writable array, because GetIDsOfNames takes non-const name pointers. The property is
        // looked up by name, so the code works for any item type that has a Subject.
        OLECHAR name[] = u"Subject";
        LPOLESTR names[] = {name};
        DISPID id = 0;
        HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        if (FAILED(hr)) AfxThrowOleException(hr);
        item.GetProperty(id, VT_BSTR, &subject);
    } catch (...) {
        // A conflict item may not be readable at all. A failure at any step is dropped here and a
        // substitute text is logged, so that the report is still completed.
        kdDiscardCaughtException();
        subject = LoadMessage(IDS_UNABLE_GET_ITEM_DESCRIPTION);
    }
    LogEntry(subject, hsaText, FALSE, TRUE, TRUE, TRUE);
    if (e) {
        char message[512] = {};
        e->GetErrorMessage(message, sizeof message);
        // An exception that gives no text adds no empty line.
        if (message[0]) LogEntry(message, hsaText, FALSE, TRUE, TRUE, TRUE);
    }
}
