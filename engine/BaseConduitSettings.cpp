// The base conduit's settings hooks: whether a pending change of the category scheme or of
// the private filter needs an update sync, taking the pending values into the run, and
// committing the run's settings after a successful run.
#include "engine/BaseConduit.h"
#include "resources/ConduitStrings.h"

BOOL BaseConduit::IsUpdateSyncNeeded() {
    const DWORD type = m_syncProps.m_SyncType;
    if (type == eSyncHHOverwritesPC || type == eSyncPCOverwritesHH) return FALSE;
    BOOL needed = FALSE;
    if (m_settings.IsCategorySchemeChangePending()) {
        AddReason(m_strUpdateReasons, IDS_CATEGORY_SCHEME_CHANGED);
        needed = TRUE;
    }
    if (m_settings.IsFilterPrivateChangePending()) {
        AddReason(m_strUpdateReasons, IDS_FILTER_PRIVATE_CHANGED);
        needed = TRUE;
    }
    return needed;
}

void BaseConduit::AdoptNewSettings() {
    if (m_settings.IsCategorySchemeChangePending()) {
        int updateFromOutlook = 0;
        m_settings.GetPendingCategoryScheme(&m_nCategoryScheme, &updateFromOutlook);
        m_bCatUpdateFromOL = updateFromOutlook != 0;
        m_bCategorySchemeChanged = TRUE;
    }
    if (m_settings.IsFilterPrivateChangePending()) {
        int filterPrivate = 0;
        m_settings.GetPendingFilter(&filterPrivate, &m_nFilterPeriod);
        m_bFilterPrivate = filterPrivate != 0;
    }
}

void BaseConduit::SaveSyncSettings(CString creator) {
    m_settings.SetLastSyncTime();
    m_settings.SetForceSlowSync(creator, m_bForceSlowSync ? 1 : 0);
    m_settings.CommitCategoryScheme(m_nCategoryScheme);
    m_settings.CommitFilter(m_bFilterPrivate ? 1 : 0, m_nFilterPeriod);
}
