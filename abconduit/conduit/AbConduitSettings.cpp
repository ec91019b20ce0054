// The contacts conduit's settings in the run: the contacts keys loaded after the base
// settings, the address mode and the custom field map among the reasons for an update
// sync, their adoption, and their commit after a successful run.
#include "abconduit/conduit/AbConduit.h"
#include "abconduit/convert/AbConvert.h"
#include "resources/ConduitStrings.h"

DWORD AbConduit::LoadSettings() {
    const DWORD rc = BaseConduit::LoadSettings();
    if (rc != 0) {
        m_errors.AddContext(kdModuleAbConduit, __LINE__);
        return rc;
    }
    if (!m_settings.m_bSettingsLoaded) return 0;
    int value = 0;
    m_settings.GetFileAs(&value);
    static_cast<AbConvert*>(m_pConverter)->m_nFileAs = value;
    m_settings.GetPhonePriority(g_phonePriority, FALSE);
    m_settings.GetEnableJournal(&value);
    m_bEnableJournal = value != 0;
    m_settings.GetUseEmailAddress(&value);
    m_bUseEmailAddress = value != 0;
    m_settings.GetCustomMap(m_customProperty, m_customUDF, m_customOneWay);
    m_settings.GetAddressMode(&m_nAddressMode);
    return 0;
}

BOOL AbConduit::IsUpdateSyncNeeded() {
    const DWORD type = m_syncProps.m_SyncType;
    if (type == eSyncHHOverwritesPC || type == eSyncPCOverwritesHH) return FALSE;
    BOOL needed = BaseConduit::IsUpdateSyncNeeded();
    if (m_settings.IsAddressModeChanged()) {
        AddReason(m_strUpdateReasons, IDS_ADDRESS_MODE_CHANGED);
        needed = TRUE;
    }
    ReadCustomMapFile();
    if (m_bCustomMapChanged) {
        AddReason(m_strUpdateReasons, IDS_CUSTOM_FIELD_MAP_CHANGED);
        needed = TRUE;
    }
    return needed;
}

void AbConduit::AdoptNewSettings() {
    BaseConduit::AdoptNewSettings();
    if (m_settings.IsAddressModeChanged()) m_settings.GetNewAddressMode(&m_nAddressMode);
    ReadCustomMapFile();
}

void AbConduit::SaveSyncSettings(CString creator) {
    BaseConduit::SaveSyncSettings(creator);
    m_settings.SetCustomMap(m_customProperty, m_customUDF, m_customOneWay);
    m_settings.CommitAddressMode(m_nAddressMode);
}
