/*
 * Keeps one user's settings in memory between a load and a save, with a file and an archive as the
 * two sources for the settings map and the category links. Each part has a loaded flag that is set
 * before the read is tried, so the source asked first wins and a later load does nothing. The
 * settings and links saves write nothing for a part that was never loaded. Setters change the maps
 * alone, so a change lasts only if a save follows. Scheme and private filter changes can wait
 * under separate pending keys, which a commit removes.
 */
#include "state/BaseSettings.h"

#include "framework/error/CaughtException.h"
#include "framework/error/ResultCodes.h"
#include "framework/message/LoadMessage.h"
#include "framework/registry/CkdRegKey.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/mfc/CWinApp.h"
#include "platform/win/winuser.h"
#include "resources/ConduitStrings.h"

namespace {

constexpr const char* kSettingsFile = "QLSettings.dat";
constexpr const char* kCategoryLinksFile = "QLCats.dat";

constexpr const char* kCategoryScheme = "CategoryScheme";
constexpr const char* kNewCategoryScheme = "NewCategoryScheme";
constexpr const char* kNewCatUpdateFromOL = "NewCatUpdateFromOL";
constexpr const char* kFilterPrivate = "FilterPrivate";
constexpr const char* kNewFilterPrivate = "NewFilterPrivate";
constexpr const char* kFilterPeriod = "FilterPeriod";
constexpr const char* kSyncPeriod = "SyncPeriod";
constexpr const char* kLastSyncTime = "LastSyncTime";
constexpr const char* kLastBackupDate = "LastBackupDate";
constexpr const char* kUpdateSync = "UpdateSync";
constexpr const char* kConflictResolution = "ConflictResolution";
constexpr const char* kEnableMonitor = "EnableMonitor";
constexpr const char* kFormClass = "FormClass";
constexpr const char* kUIPageIndex = "UIPageIndex";
// The spelling is part of the stored data: under another one, values already saved would read as
// absent.
constexpr const char* kMultiPcSyncer = "IsMutliPcSyncer";
constexpr const char* kLastSyncedPcId = "LastSyncedPcID";

// The map keeps the schemes 0, 1 and 2 (subfolders); anything else reads as 0. (Reading a
// stored 2 as 0 would make the run after a switch to subfolders drop the records of every
// subfolder category from the handheld.)
int StoredScheme(int scheme) { return scheme >= 0 && scheme <= 2 ? scheme : 0; }

int IntOr(const SettingsMap& map, LPCSTR key, int fallback) {
    int value = fallback;
    map.GetInt(key, &value);
    return value;
}

}  // namespace

// The folder gets its closing slash here because the file names are later appended to it directly:
// "data" leads to "data/QLSettings.dat". An empty folder stays empty, which leaves the bare file
// name.
BaseSettings::BaseSettings(CString userName, CString dataFolder)
    : m_strUserName(userName),
      m_bSettingsFileMissing(FALSE),
      m_bCategoryLinksFileMissing(FALSE),
      m_bSettingsLoaded(FALSE),
      m_bCategoryLinksLoaded(FALSE),
      m_bMultiPcValuesLoaded(FALSE),
      m_nKind(0),
      m_strDataFolder(dataFolder),
      m_bSettingsReadFailed(FALSE),
      m_bCategoryLinksReadFailed(FALSE) {
    // The folder is a host path; state files are joined to it with "/".
    if (!m_strDataFolder.IsEmpty() && m_strDataFolder.Right(1) != "/") m_strDataFolder += "/";
}

BaseSettings::~BaseSettings() = default;

// ---- loading and saving

DWORD BaseSettings::LoadSettingsFile() {
    if (m_bSettingsLoaded) return 0;
    // Set before the read, so a failed load is not tried again and cannot replace the map later.
    m_bSettingsLoaded = TRUE;
    m_settings.m_strPath = m_strDataFolder + kSettingsFile;
    const BOOL loaded = m_settings.Load();
    m_bSettingsFileMissing = !loaded;
    // A missing file and an unreadable one both set the missing flag; only a file that was found
    // but did not load counts as a failure, and that blocks SaveSettingsFile and WriteSettings.
    m_bSettingsReadFailed = !loaded && m_settings.m_bFileFound;
    return m_bSettingsReadFailed ? kdResultLoadFailed : 0;
}

// Shares the loaded flag with LoadSettingsFile, so an archive is not read over a map that came
// from the file. There is no harmless missing case here: a read that does not succeed is a
// failure.
DWORD BaseSettings::ReadSettings(CArchive& ar) {
    if (m_bSettingsLoaded) return 0;
    m_bSettingsLoaded = TRUE;
    const BOOL read = m_settings.ReadFromArchive(ar);
    m_bSettingsFileMissing = !read;
    m_bSettingsReadFailed = !read;
    return read ? 0 : kdResultLoadFailed;
}

DWORD BaseSettings::SaveSettingsFile() {
    if (!m_bSettingsLoaded) return 0;
    if (m_bSettingsReadFailed) return kdResultStateWrite;
    // Set again because ReadSettings fills the map without giving it a path.
    m_settings.m_strPath = m_strDataFolder + kSettingsFile;
    return m_settings.Save() ? 0 : kdResultStateWrite;
}

DWORD BaseSettings::WriteSettings(CArchive& ar) {
    if (!m_bSettingsLoaded) return 0;
    if (m_bSettingsReadFailed) return kdResultStateWrite;
    return m_settings.WriteToArchive(ar) ? 0 : kdResultStateWrite;
}

void BaseSettings::LoadCategoryLinksFile() {
    if (m_bCategoryLinksLoaded) return;
    m_bCategoryLinksLoaded = TRUE;
    const int rc = m_categoryLinks.Load(m_strDataFolder + kCategoryLinksFile);
    // Load answers 2 for a file that does not exist, which is no failure; its other non-zero codes
    // mean that the list was not obtained and must not be saved.
    m_bCategoryLinksReadFailed = rc != 0 && rc != 2;
    if (rc == 2) {
        m_bCategoryLinksFileMissing = TRUE;
    } else if (rc != 0) {
        AfxMessageBox(LoadMessage(IDS_ERROR_LOADING_CATEGORYLINKS, static_cast<LONG>(rc)), MB_OK, 0);
    }
}

void BaseSettings::ReadCategoryLinks(CArchive& ar) {
    if (m_bCategoryLinksLoaded) return;
    m_bCategoryLinksLoaded = TRUE;
    m_bCategoryLinksReadFailed = FALSE;
    try {
        m_categoryLinks.Serialize(ar);
    } catch (...) {
        kdClassifyCaught();
        m_bCategoryLinksReadFailed = TRUE;
    }
}

DWORD BaseSettings::SaveCategoryLinksFile() {
    if (!m_bCategoryLinksLoaded) return 0;
    if (m_bCategoryLinksReadFailed) return kdResultStateWrite;
    if (m_categoryLinks.Save(m_strDataFolder + kCategoryLinksFile) == 0) return 0;
    AfxMessageBox(LoadMessage(IDS_ERROR_SAVING_CATEGORY_LINKS), MB_OK, 0);
    return kdResultStateWrite;
}

void BaseSettings::WriteCategoryLinks(CArchive& ar) {
    if (!m_bCategoryLinksLoaded) return;
    try {
        m_categoryLinks.Serialize(ar);
    } catch (...) {
        kdClassifyCaught();
    }
}

DWORD BaseSettings::ReadMultiPcValues(CArchive& ar) {
    if (m_bMultiPcValuesLoaded) return 0;
    m_bMultiPcValuesLoaded = TRUE;
    return m_multiPc.ReadFromArchive(ar) ? 0 : kdResultLoadFailed;
}

void BaseSettings::WriteMultiPcValues(CArchive& ar) {
    if (!m_bMultiPcValuesLoaded) return;
    m_multiPc.WriteToArchive(ar);
}

DWORD BaseSettings::SaveAll(bool withCategoryLinks, DWORD* linksResult) {
    const DWORD rc = SaveSettingsFile();
    const DWORD links = withCategoryLinks ? SaveCategoryLinksFile() : 0;
    // The links result is kept apart, so a caller that passes no pointer learns of a failed links
    // save only through the message box. The multi-PC values are saved even when the earlier saves
    // failed.
    if (linksResult) *linksResult = links;
    SaveMultiPcValues();
    return rc;
}

// ---- category scheme

void BaseSettings::GetCategoryScheme(int* scheme) {
    if (!scheme) return;
    // Without a loaded settings file the scheme comes from the registry and is committed to the
    // map, so that a later save can carry it over. A key that cannot be opened gives 0, and so
    // does a value above 2.
    if (m_bSettingsFileMissing) {
        DWORD value = 0;
        CkdRegKey key(HKEY_CURRENT_USER);
        if (key.Open(ProductKeyPath(), KEY_ALL_ACCESS) == ERROR_SUCCESS) key.GetDWORD(kCategoryScheme, &value);
        *scheme = value <= 2 ? static_cast<int>(value) : 0;
        CommitCategoryScheme(*scheme);
        return;
    }
    *scheme = StoredScheme(IntOr(m_settings, kCategoryScheme, 0));
}

// Ends a pending change as well: both pending keys go, so IsCategorySchemeChangePending answers
// FALSE afterwards, whatever scheme was passed.
void BaseSettings::CommitCategoryScheme(int scheme) {
    m_settings.RemoveKey(kNewCategoryScheme);
    m_settings.RemoveKey(kNewCatUpdateFromOL);
    m_settings.SetInt(kCategoryScheme, StoredScheme(scheme));
}

BOOL BaseSettings::IsCategorySchemeChangePending() {
    int pending = 0;
    if (!m_settings.GetInt(kNewCategoryScheme, &pending)) return FALSE;
    // Both sides pass through StoredScheme, so values out of range compare as 0: a pending 5
    // against a current 0 is no change.
    return StoredScheme(pending) != StoredScheme(IntOr(m_settings, kCategoryScheme, 0));
}

void BaseSettings::GetPendingCategoryScheme(int* scheme, int* updateFromOutlook) {
    int current = 0;
    GetCategoryScheme(&current);
    m_settings.GetInt(kNewCategoryScheme, &current);
    if (scheme) *scheme = StoredScheme(current);
    if (updateFromOutlook) *updateFromOutlook = IntOr(m_settings, kNewCatUpdateFromOL, 0);
}

void BaseSettings::SetCategoryScheme(int scheme, int updateFromOutlook) {
    scheme = StoredScheme(scheme);
    int current = 0;
    GetCategoryScheme(&current);
    // Choosing the current scheme again withdraws a pending change, since the commit removes the
    // pending keys.
    if (scheme == current) {
        CommitCategoryScheme(scheme);
        return;
    }
    m_settings.SetInt(kNewCategoryScheme, scheme);
    m_settings.SetInt(kNewCatUpdateFromOL, updateFromOutlook);
}

// ---- private filter

void BaseSettings::GetFilter(int* filterPrivate, int* period) {
    if (filterPrivate) *filterPrivate = IntOr(m_settings, kFilterPrivate, 0);
    if (period) *period = IntOr(m_settings, kFilterPeriod, 7);
}

void BaseSettings::CommitFilter(int filterPrivate, int period) {
    m_settings.RemoveKey(kNewFilterPrivate);
    m_settings.SetInt(kFilterPeriod, period);
    m_settings.SetInt(kFilterPrivate, filterPrivate);
}

BOOL BaseSettings::IsFilterPrivateChangePending() {
    int pending = 0;
    if (!m_settings.GetInt(kNewFilterPrivate, &pending)) return FALSE;
    return pending != IntOr(m_settings, kFilterPrivate, 0);
}

void BaseSettings::GetPendingFilter(int* filterPrivate, int* period) {
    int current = 0;
    GetFilter(&current, period);
    m_settings.GetInt(kNewFilterPrivate, &current);
    if (filterPrivate) *filterPrivate = current;
}

// Only the private flag can wait. With a current flag of 0 and a pending 1, a call with 0 commits
// 0 and removes the pending key, while a call with 1 leaves the current flag at 0 and writes the
// pending key again.
void BaseSettings::SetFilter(int filterPrivate, int period) {
    int current = 0;
    GetFilter(&current, nullptr);
    if (filterPrivate == current) {
        CommitFilter(filterPrivate, period);
        return;
    }
    m_settings.SetInt(kNewFilterPrivate, filterPrivate);
    m_settings.SetInt(kFilterPeriod, period);
}

// ---- the other keys

void BaseSettings::GetSyncPeriod(int* out) {
    if (out) *out = IntOr(m_settings, kSyncPeriod, 0);
}

void BaseSettings::SetSyncPeriod(int days) { m_settings.SetInt(kSyncPeriod, days); }

void BaseSettings::GetEnableMonitor(int* out) {
    if (out) *out = IntOr(m_settings, kEnableMonitor, 0);
}

void BaseSettings::SetEnableMonitor(int on) { m_settings.SetInt(kEnableMonitor, on); }

void BaseSettings::GetLastSyncTime(COleDateTime& out) {
    out = COleDateTime(1970, 1, 1, 12, 30, 0);
    CString text;
    int v[6] = {};
    // The text is month first, as SetLastSyncTime writes it. "03/09/2004 14:05:30" fills v with 3,
    // 9, 2004, 14, 5 and 30, and the constructor below takes them as year 2004, month 3, day 9.
    // Fewer than six numbers keep the default set above.
    if (!m_settings.GetString(kLastSyncTime, text) || kdScanDecimals(text, "%d/%d/%d %d:%d:%d", v, 6) != 6) return;
    COleDateTime when(v[2], v[0], v[1], v[3], v[4], v[5]);
    if (when.GetStatus() == COleDateTime::valid) out = when;
}

void BaseSettings::SetLastSyncTime() {
    COleDateTime when = COleDateTime::GetCurrentTime() + COleDateTimeSpan(0, 0, 0, 5);
    // The format must stay in step with the scan in GetLastSyncTime, or the stored time would be
    // passed over for the 1970 default.
    m_settings.SetString(kLastSyncTime, when.Format("%m/%d/%Y %H:%M:%S"));
}

void BaseSettings::GetLastBackupDate(COleDateTime& out) {
    out = COleDateTime(1970, 1, 1, 0, 0, 0);
    CString text;
    int v[3] = {};
    if (!m_settings.GetString(kLastBackupDate, text) || kdScanDecimals(text, "%d/%d/%d", v, 3) != 3) return;
    COleDateTime day(v[2], v[0], v[1], 0, 0, 0);
    if (day.GetStatus() == COleDateTime::valid) out = day;
}

void BaseSettings::SetLastBackupDate() {
    m_settings.SetString(kLastBackupDate, COleDateTime::GetCurrentTime().Format("%m/%d/%Y"));
}

void BaseSettings::GetFormClass(CString& out) { m_settings.GetString(kFormClass, out); }

void BaseSettings::SetFormClass(const CString& formClass) { m_settings.SetString(kFormClass, formClass); }

// The presence of the key is the setting, which is why SetUpdateSync removes it for off: a stored
// "N" would count as on.
void BaseSettings::GetUpdateSync(int syncType, int* out) {
    if (!out) return;
    *out = (syncType != 2 && syncType != 3 && m_settings.HasKey(kUpdateSync)) ? 1 : 0;
}

void BaseSettings::SetUpdateSync(int on) {
    if (on)
        m_settings.SetString(kUpdateSync, "Y");
    else
        m_settings.RemoveKey(kUpdateSync);
}

void BaseSettings::GetConflictResolution(int* out) {
    if (out) *out = IntOr(m_settings, kConflictResolution, 0);
}

void BaseSettings::SetConflictResolution(int value) { m_settings.SetInt(kConflictResolution, value); }

void BaseSettings::GetUIPageIndex(int* out) {
    if (out) *out = IntOr(m_settings, kUIPageIndex, 0);
}

void BaseSettings::SetUIPageIndex(int index) { m_settings.SetInt(kUIPageIndex, index); }

// Kept in the multi-PC map, so saving the settings map alone does not store it.
void BaseSettings::GetMultiPcSyncer(int* out) {
    if (out) *out = IntOr(m_multiPc, kMultiPcSyncer, 0);
}

void BaseSettings::SetMultiPcSyncer(int on) { m_multiPc.SetInt(kMultiPcSyncer, on); }

void BaseSettings::GetLastSyncedPcId(int* out) {
    if (out) *out = IntOr(m_multiPc, kLastSyncedPcId, 0);
}

void BaseSettings::SetLastSyncedPcId(int pcId) { m_multiPc.SetInt(kLastSyncedPcId, pcId); }
