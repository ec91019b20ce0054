// BaseSettings: the conduit's settings store for one HotSync user: the settings map, the
// category links, the multi-PC values, and the per-user registry values below the
// product's key under HKEY_CURRENT_USER.
#pragma once
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"
#include "state/CategoryLinks.h"
#include "state/SettingsMap.h"

class CArchive;
class COleDateTime;

class BaseSettings {
public:
    BaseSettings(CString userName, CString dataFolder);
    virtual ~BaseSettings();
    BaseSettings(const BaseSettings&) = delete;
    BaseSettings& operator=(const BaseSettings&) = delete;

    // ---- loading and saving; each part is loaded at most once, and saved only when loaded

    // "QLSettings.dat" of the data folder. 0 when it was read or does not exist (then every
    // key reads its default and the settings-file-missing flag is set); kdResultLoadFailed
    // when a file is there but cannot be opened or read whole: the run must not go on with
    // the defaults, and the map is not saved back over that file.
    DWORD LoadSettingsFile();
    // The map from an archive (the settings note): 0, or kdResultLoadFailed when it cannot
    // be read whole (the map is then not written back).
    DWORD ReadSettings(CArchive& ar);
    // 0 when written (or never loaded); kdResultStateWrite when the file was not replaced,
    // which leaves the old file as it was, or when the map was not read whole.
    DWORD SaveSettingsFile();
    DWORD WriteSettings(CArchive& ar);
    // "QLCats.dat": a missing file sets the links-file-missing flag; any other failure shows
    // "Error: %ld Loading CategoryLinks" (load) or "Error saving Category Links" (save). A
    // list that was not read whole (file or note) sets m_bCategoryLinksReadFailed and is
    // not saved over that file. The save's result: 0 when written (or never loaded), else
    // kdResultStateWrite, the old file left as it was.
    void LoadCategoryLinksFile();
    void ReadCategoryLinks(CArchive& ar);
    DWORD SaveCategoryLinksFile();
    void WriteCategoryLinks(CArchive& ar);
    // 0, or kdResultLoadFailed when the map could not be read whole.
    DWORD ReadMultiPcValues(CArchive& ar);
    void WriteMultiPcValues(CArchive& ar);
    // The settings file, the category links when asked, the multi-PC values: the result
    // of the settings file's save (the links file's in *linksResult when given).
    DWORD SaveAll(bool withCategoryLinks, DWORD* linksResult = nullptr);

    // ---- registry (per user and creator)

    // Registry: the path of the key subKey below the user's key below the product key,
    // each missing level created; FALSE when a level cannot be created.
    static BOOL OpenUserKey(const CString& userName, const CString& subKey, CString& path);

    // Per-user and creator DWORD values; a value that cannot be read leaves the default.
    void GetForceSlowSync(CString creator, int* out);
    void SetForceSlowSync(CString creator, int value);  // 0 deletes the value
    void GetForceRecoverySync(CString creator, int* out);
    void SetForceRecoverySync(CString creator, int value);  // 0 deletes the value
    void GetUseRawTable(CString creator, int* out);
    void SetUseRawTable(CString creator, int value);
    void GetMaxLogSize(CString creator, int* out);
    // A set "ForceRecoverySync" asks for a recovery and adds its reason; never for the
    // overwrite kinds 2 and 3.
    void ApplyForceRecoverySync(int syncType, const CString& userName, const CString& creator, int* recoveryFlag,
                                CString& reasons);
    // "IsMutliPcSyncer" and "LastSyncedPcID" of the user's key, in file mode.
    void LoadMultiPcValues();
    void SaveMultiPcValues();

    // ---- typed access to the settings map

    // 0 handheld categories to Outlook categories, 1 to folders, 2 to the subfolders of the
    // contact folder (only from the registry value "CategoryScheme", read when the settings
    // file is missing and then committed, stored as 0).
    virtual void GetCategoryScheme(int* scheme);
    // Drops the pending scheme; a scheme of 2 or more is stored as 0.
    void CommitCategoryScheme(int scheme);
    BOOL IsCategorySchemeChangePending();
    void GetPendingCategoryScheme(int* scheme, int* updateFromOutlook);
    // Equal to the current scheme: committed; else left pending.
    void SetCategoryScheme(int scheme, int updateFromOutlook);

    void GetFilter(int* filterPrivate, int* period);
    void CommitFilter(int filterPrivate, int period);
    BOOL IsFilterPrivateChangePending();
    void GetPendingFilter(int* filterPrivate, int* period);
    // A private flag equal to the current one is committed; else left pending. The period
    // is stored at once.
    void SetFilter(int filterPrivate, int period);

    void GetSyncPeriod(int* out);
    void SetSyncPeriod(int days);
    void GetEnableMonitor(int* out);
    void SetEnableMonitor(int on);
    // The end of the last successful synchronisation; 1970-01-01 12:30:00 when not set.
    void GetLastSyncTime(COleDateTime& out);
    // Now plus 5 seconds.
    void SetLastSyncTime();
    // The day of the last private-records backup; 1970-01-01 when not set.
    void GetLastBackupDate(COleDateTime& out);
    void SetLastBackupDate();  // today
    void GetFormClass(CString& out);
    void SetFormClass(const CString& formClass);
    // 1 when "UpdateSync" exists, whatever its value; always 0 for sync kinds 2 and 3.
    void GetUpdateSync(int syncType, int* out);
    void SetUpdateSync(int on);
    void GetConflictResolution(int* out);  // 0 keep both, 1 Outlook wins, 2 handheld wins
    void SetConflictResolution(int value);
    void GetUIPageIndex(int* out);
    void SetUIPageIndex(int index);
    void GetMultiPcSyncer(int* out);
    void SetMultiPcSyncer(int on);
    void GetLastSyncedPcId(int* out);
    void SetLastSyncedPcId(int pcId);

    CString m_strUserName;
    BOOL m_bSettingsFileMissing;
    BOOL m_bCategoryLinksFileMissing;
    BOOL m_bSettingsLoaded;
    BOOL m_bCategoryLinksLoaded;
    BOOL m_bMultiPcValuesLoaded;
    int m_nKind;
    CategoryLinks m_categoryLinks;
    SettingsMap m_settings;
    CString m_strDataFolder;
    SettingsMap m_multiPc;
    // The last load of the settings map found data it could not read whole.
    BOOL m_bSettingsReadFailed;
    // The last load of the category links found data it could not read whole: the list is
    // not saved over it in the same run.
    BOOL m_bCategoryLinksReadFailed;
};

// The users that have synchronised with this conduit, and with the older product.
BOOL RegisterProductUser(const CString& userName);
BOOL IsBaseProductUser(const CString& userName);
BOOL IsProductUser(const CString& userName);

// The one-shot operation code of a user and creator: 0 none, 1 synchronise once despite
// "Do Nothing", 2 and 3 desktop backup and restore (refused), 4 and 5 backup and restore of
// the private records.
void GetOneShotSync(const CString& creator, const CString& userName, DWORD* out);
void SetOneShotSync(const CString& creator, const CString& userName, DWORD value);
void SetOneShotSyncProductName(const CString& name);

// The product key below HKEY_CURRENT_USER.
CString ProductKeyPath();

// A HotSync user name as one registry key level (a backslash in it would reach another key).
CString UserKeyLevel(const CString& userName);
