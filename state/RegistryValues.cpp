// The per-user registry values of the conduit, the users lists and the one-shot code.
// Everything lives under HKEY_CURRENT_USER below
//   Software\Tessaly\<product>\PalmPilot\Outlook
// with the key "Users" (one value per HotSync user), the user's key (named after the
// HotSync user) and, below it, one key per database creator.
#include <vector>

#include "framework/message/LoadMessage.h"
#include "framework/registry/CkdRegKey.h"
#include "resources/ConduitStrings.h"
#include "state/BaseSettings.h"

namespace {

constexpr const char* kProductName = "Quillon ZR";
constexpr const char* kUsersKey = "Users";
constexpr const char* kOldUsersKey = "Software\\Tessaly\\Quillon\\PalmPilot\\Outlook\\Users";

// The product key name used by the one-shot functions.
CString& OneShotProductName() {
    // A function-local static is built on first use and shared by GetOneShotSync and
    // SetOneShotSync. SetOneShotSyncProductName assigns to it, while the other functions keep
    // using kProductName.
    static CString name(kProductName);
    return name;
}

std::vector<CString> ProductLevels(const CString& product) {
    return {"Software", "Tessaly", product, "PalmPilot", "Outlook"};
}

CString JoinLevels(const std::vector<CString>& levels) {
    CString path;
    // The separator goes in only between levels, so {"Software", "Tessaly"} gives
    // "Software\Tessaly" with no backslash at either end.
    for (const CString& level : levels) {
        if (!path.IsEmpty()) path += "\\";
        path += level;
    }
    return path;
}

// Opens the key of the levels, creating the missing ones level by level; "Software" is
// never created. path receives the full key path.
BOOL OpenOrCreateLevels(const std::vector<CString>& levels, CString& path) {
    path = JoinLevels(levels);
    {
        // When the whole path opens, the walk below is not needed and path already holds the
        // result.
        CkdRegKey key(HKEY_CURRENT_USER);
        if (key.Open(path, KEY_ALL_ACCESS) == ERROR_SUCCESS) return TRUE;
    }
    CString sofar = levels.front();
    {
        CkdRegKey key(HKEY_CURRENT_USER);
        // The first level has to exist already. If it cannot be opened the function gives up,
        // since the loop below starts at the second level.
        if (key.Open(sofar, KEY_ALL_ACCESS) != ERROR_SUCCESS) return FALSE;
    }
    for (size_t i = 1; i < levels.size(); ++i) {
        CString next = sofar + "\\" + levels[i];
        CkdRegKey probe(HKEY_CURRENT_USER);
        // Each level is probed first and created only when it does not open. A failure part way
        // leaves the levels made so far in the registry.
        if (probe.Open(next, KEY_ALL_ACCESS) != ERROR_SUCCESS) {
            CkdRegKey parent(HKEY_CURRENT_USER);
            if (parent.Open(sofar, KEY_ALL_ACCESS) != ERROR_SUCCESS) return FALSE;
            HKEY created = parent.CreateKey(levels[i]);
            if (!created) return FALSE;
            // The handle from CreateKey is closed at once, because the next round opens its parent
            // again by path.
            RegCloseKey(created);
        }
        sofar = next;
    }
    path = sofar;
    return TRUE;
}

std::vector<CString> UserLevels(const CString& product, const CString& userName, const CString& subKey) {
    std::vector<CString> levels = ProductLevels(product);
    // UserKeyLevel keeps a backslash in the user name from splitting it into two levels. An empty
    // subKey adds no level, so the path then ends at the user's own key.
    levels.push_back(UserKeyLevel(userName));
    if (!subKey.IsEmpty()) levels.push_back(subKey);
    return levels;
}

// Reads a DWORD of the creator key of the user; the default stays when it cannot be read.
void GetCreatorDword(const CString& userName, const CString& creator, LPCSTR name, int defaultValue, int* out) {
    if (!out) return;
    *out = defaultValue;
    CString path;
    // OpenUserKey creates missing levels, so even reading a value can leave an empty creator key
    // behind. The default is already in place for each early return.
    if (!BaseSettings::OpenUserKey(userName, creator, path)) return;
    CkdRegKey key(HKEY_CURRENT_USER);
    if (key.Open(path, KEY_ALL_ACCESS) != ERROR_SUCCESS) return;
    DWORD value = 0;
    if (key.GetDWORD(name, &value) == ERROR_SUCCESS) *out = static_cast<int>(value);
}

// Writes a DWORD of the creator key; with deleteWhenZero a value of 0 removes it.
void SetCreatorDword(const CString& userName, const CString& creator, LPCSTR name, int value, bool deleteWhenZero) {
    CString path;
    if (!BaseSettings::OpenUserKey(userName, creator, path)) return;
    CkdRegKey key(HKEY_CURRENT_USER);
    if (key.Open(path, KEY_ALL_ACCESS) != ERROR_SUCCESS) return;
    // Deleting on zero suits values whose default is 0, as an absent value then reads back the
    // same. UseRawTable defaults to 1, so its 0 must be stored.
    if (value == 0 && deleteWhenZero)
        key.DeleteValue(name);
    else
        key.SetDWORD(name, static_cast<DWORD>(value));
}

}  // namespace

CString ProductKeyPath() { return JoinLevels(ProductLevels(kProductName)); }

CString UserKeyLevel(const CString& userName) {
    CString level(userName);
    // The user name must stay one key level: "A\B" becomes "A%5CB", where a raw backslash would
    // make B a key below A.
    level.Replace("\\", "%5C");
    return level;
}

BOOL BaseSettings::OpenUserKey(const CString& userName, const CString& subKey, CString& path) {
    return OpenOrCreateLevels(UserLevels(kProductName, userName, subKey), path);
}

void BaseSettings::GetForceSlowSync(CString creator, int* out) {
    GetCreatorDword(m_strUserName, creator, "ForceSlowSync", 0, out);
}

void BaseSettings::SetForceSlowSync(CString creator, int value) {
    SetCreatorDword(m_strUserName, creator, "ForceSlowSync", value, true);
}

void BaseSettings::GetForceRecoverySync(CString creator, int* out) {
    GetCreatorDword(m_strUserName, creator, "ForceRecoverySync", 0, out);
}

void BaseSettings::SetForceRecoverySync(CString creator, int value) {
    SetCreatorDword(m_strUserName, creator, "ForceRecoverySync", value, true);
}

void BaseSettings::GetUseRawTable(CString creator, int* out) {
    GetCreatorDword(m_strUserName, creator, "UseRawTable", 1, out);
}

void BaseSettings::SetUseRawTable(CString creator, int value) {
    SetCreatorDword(m_strUserName, creator, "UseRawTable", value, false);
}

void BaseSettings::GetMaxLogSize(CString creator, int* out) {
    GetCreatorDword(m_strUserName, creator, "MaxLogSize", 100000, out);
}

void BaseSettings::ApplyForceRecoverySync(int syncType, const CString& /*userName*/, const CString& creator,
                                          int* recoveryFlag, CString& reasons) {
    int force = 0;
    GetForceRecoverySync(creator, &force);
    // The setting raises the flag and adds its message on a new line when reasons already holds
    // text.
    if (force != 0) {
        if (recoveryFlag) *recoveryFlag = force;
        if (!reasons.IsEmpty()) reasons += "\n";
        reasons += LoadMessage(IDS_FORCE_RECOVERY_SYNC_SETTING_SET);
    }
    // This comes last so that sync types 2 and 3 override the setting: the flag ends as 0, while
    // the message added above stays in reasons.
    if ((syncType == 2 || syncType == 3) && recoveryFlag) *recoveryFlag = 0;
}

void BaseSettings::LoadMultiPcValues() {
    if (m_bMultiPcValuesLoaded) return;
    // Set before the key is opened, so a failed open is not tried again and SaveMultiPcValues is
    // still allowed to write.
    m_bMultiPcValuesLoaded = TRUE;
    CkdRegKey key(HKEY_CURRENT_USER);
    if (key.Open(JoinLevels(UserLevels(kProductName, m_strUserName, CString())), KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return;
    DWORD syncer = 0, pcId = 0;
    key.GetDWORD("IsMutliPcSyncer", &syncer);
    key.GetDWORD("LastSyncedPcID", &pcId);
    // The value names must be spelled the same here, in SaveMultiPcValues and in the registry, or
    // stored values would no longer be found.
    m_multiPc.SetInt("IsMutliPcSyncer", static_cast<int>(syncer));
    m_multiPc.SetInt("LastSyncedPcID", static_cast<int>(pcId));
}

void BaseSettings::SaveMultiPcValues() {
    // Without a load first, m_multiPc does not hold the registry's values, and saving would
    // overwrite them.
    if (!m_bMultiPcValuesLoaded) return;
    CkdRegKey key(HKEY_CURRENT_USER);
    if (key.Open(JoinLevels(UserLevels(kProductName, m_strUserName, CString())), KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return;
    int syncer = 0, pcId = 0;
    m_multiPc.GetInt("IsMutliPcSyncer", &syncer);
    m_multiPc.GetInt("LastSyncedPcID", &pcId);
    key.SetDWORD("IsMutliPcSyncer", static_cast<DWORD>(syncer));
    key.SetDWORD("LastSyncedPcID", static_cast<DWORD>(pcId));
}

BOOL RegisterProductUser(const CString& userName) {
    std::vector<CString> levels = ProductLevels(kProductName);
    levels.push_back(kUsersKey);
    CString path;
    if (!OpenOrCreateLevels(levels, path)) return FALSE;
    CkdRegKey key(HKEY_CURRENT_USER);
    if (key.Open(path, KEY_ALL_ACCESS) != ERROR_SUCCESS) return FALSE;
    // The user name is the value's name and its data is empty, as HasUserValue tests only whether
    // the value can be read. Value names may hold a backslash, so the name is not changed here.
    return key.SetString(userName, CString()) == ERROR_SUCCESS;
}

namespace {

BOOL HasUserValue(LPCSTR usersPath, const CString& userName) {
    CkdRegKey key(HKEY_CURRENT_USER);
    if (key.Open(usersPath, KEY_ALL_ACCESS) != ERROR_SUCCESS) return FALSE;
    CString value;
    return key.GetString(userName, value) == ERROR_SUCCESS;
}

}  // namespace

BOOL IsBaseProductUser(const CString& userName) { return HasUserValue(kOldUsersKey, userName); }

BOOL IsProductUser(const CString& userName) {
    std::vector<CString> levels = ProductLevels(kProductName);
    levels.push_back(kUsersKey);
    return HasUserValue(JoinLevels(levels), userName);
}

void GetOneShotSync(const CString& creator, const CString& userName, DWORD* out) {
    if (!out) return;
    *out = 0;
    // An empty creator would add no level, and the value would then be looked for in the user's
    // own key.
    if (creator.IsEmpty() || userName.IsEmpty()) return;
    CkdRegKey key(HKEY_CURRENT_USER);
    // The path is only opened, so unlike GetCreatorDword this read creates no keys.
    if (key.Open(JoinLevels(UserLevels(OneShotProductName(), userName, creator)), KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return;
    DWORD value = 0;
    if (key.GetDWORD("OneShotSync", &value) == ERROR_SUCCESS) *out = value;
}

void SetOneShotSync(const CString& creator, const CString& userName, DWORD value) {
    if (creator.IsEmpty() || userName.IsEmpty()) return;
    CString path;
    if (!OpenOrCreateLevels(UserLevels(OneShotProductName(), userName, creator), path)) return;
    CkdRegKey key(HKEY_CURRENT_USER);
    if (key.Open(path, KEY_ALL_ACCESS) != ERROR_SUCCESS) return;
    // A zero is stored as an absent value, which GetOneShotSync reports as 0.
    if (value != 0)
        key.SetDWORD("OneShotSync", value);
    else
        key.DeleteValue("OneShotSync");
}

void SetOneShotSyncProductName(const CString& name) { OneShotProductName() = name; }
