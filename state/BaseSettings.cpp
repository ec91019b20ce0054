#include "state/BaseSettings.h"

#include "state/PendingOperation.h"

BaseSettings::BaseSettings(CString userName, CString dataFolder)
    : m_strUserName(userName),
      m_bSettingsFileMissing(FALSE),
      m_bCategoryLinksFileMissing(FALSE),
      m_bSettingsLoaded(FALSE),
      m_bCategoryLinksLoaded(FALSE),
      m_bMultiPcValuesLoaded(FALSE),
      m_nKind(0),
      m_strDataFolder(dataFolder) {
    // The folder is a host path; state files are joined to it with "/".
    if (!m_strDataFolder.IsEmpty() && m_strDataFolder.Right(1) != "/") m_strDataFolder += "/";
}

BaseSettings::~BaseSettings() = default;

void BaseSettings::GetSyncPeriod(int*) { kdThrowPending("BaseSettings::GetSyncPeriod", "BaseConduit", __LINE__); }

void BaseSettings::GetLastSyncTime(COleDateTime&) {
    kdThrowPending("BaseSettings::GetLastSyncTime", "BaseConduit", __LINE__);
}

void BaseSettings::CommitCategoryScheme(int) {
    kdThrowPending("BaseSettings::CommitCategoryScheme", "BaseConduit", __LINE__);
}

void BaseSettings::GetPendingCategoryScheme(int*, int*) {
    kdThrowPending("BaseSettings::GetPendingCategoryScheme", "BaseConduit", __LINE__);
}

void BaseSettings::SetUpdateSync(int) { kdThrowPending("BaseSettings::SetUpdateSync", "BaseConduit", __LINE__); }
