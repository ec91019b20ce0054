// BaseSettings: the conduit's settings store for one HotSync user: the settings map, the
// category links, the multi-PC values, and the per-user registry values below the
// product's key under HKEY_CURRENT_USER.
#pragma once
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"
#include "state/CategoryLinks.h"
#include "state/SettingsMap.h"

class COleDateTime;

class BaseSettings {
public:
    BaseSettings(CString userName, CString dataFolder);
    ~BaseSettings();
    BaseSettings(const BaseSettings&) = delete;
    BaseSettings& operator=(const BaseSettings&) = delete;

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

    // Settings map.
    void GetSyncPeriod(int* out);
    void GetLastSyncTime(COleDateTime& out);
    void CommitCategoryScheme(int scheme);
    BOOL IsCategorySchemeChangePending();
    void GetPendingCategoryScheme(int* scheme, int* updateFromOutlook);
    void SetUpdateSync(int on);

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

// A HotSync user name as one registry key level (a backslash in it would reach another key).
CString UserKeyLevel(const CString& userName);
