// The questions the run asks through the library's own dialogs.
#include "engine/BaseConduit.h"
#include "engine/dialogs/OverwriteWarningDlg.h"
#include "framework/message/LoadMessage.h"
#include "platform/win/winuser.h"
#include "resources/ConduitStrings.h"

BOOL BaseConduit::AskOverwriteWarning() {
    COverwriteWarningDlg dialog(g_szContacts, nullptr);
    dialog.m_strUserName = m_syncProps.m_UserName;
    if (dialog.DoModal() != IDOK) return FALSE;
    if (dialog.m_nChoice == 0) {
        // Synchronise instead: a recovery sync rebuilds the relationships.
        m_syncProps.m_SyncType = eSyncFast;
        m_relations.RemoveAll();
        m_bRecoveryNeeded = TRUE;
        if (!m_strRecoveryReasons.IsEmpty()) m_strRecoveryReasons += "\n";
        m_strRecoveryReasons += LoadMessage(IDS_NEW_INSTALL);
    }
    return TRUE;
}
