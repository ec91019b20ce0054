// The Palm Desktop common library: its start-up call and the HotSync action dialog that
// a conduit shows to let the user choose what the next HotSync does with its data.
// The dialog goes to the world's user, who answers it (see sim::User).
#pragma once
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"

class CWnd;

// Called once when a library that uses the dialogs is loaded. Returns TRUE.
BOOL InitPdcmn5DLL();

class CHotSyncActionDlg {
public:
    // The four actions, in the order of the dialog's radio group.
    enum Action { eSynchronize = 0, ePCOverwritesHH = 1, eHHOverwritesPC = 2, eDoNothing = 3 };
    // The dialog's id for scripted answers.
    static constexpr UINT IDD = 0x5001;

    explicit CHotSyncActionDlg(CWnd* parent = nullptr);
    virtual ~CHotSyncActionDlg() = default;

    // Shows the dialog modally; IDOK, IDCANCEL, or -1 when it cannot be shown. After OK
    // m_nActionIndex and m_bMakeDefault hold the user's choice; otherwise they are left
    // as they were.
    virtual int DoModal();

    CString m_csConduitName;   // the conduit's name shown in the dialog
    int m_nActionIndex = 0;    // Action, preselected by the caller
    BOOL m_bMakeDefault = FALSE;
    CWnd* m_pParent;
};
