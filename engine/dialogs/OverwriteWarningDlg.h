// The Overwrite Warning: asked when a handheld this PC does not know is about to overwrite
// Outlook; the user can synchronise instead.
#pragma once
#include "platform/mfc/CDialog.h"

constexpr UINT IDD_OVERWRITE_WARNING = 131;
constexpr int IDC_OVERWRITE_TEXT = 1006;
constexpr int IDC_OVERWRITE_SYNCHRONIZE = 1004;
constexpr int IDC_OVERWRITE_OVERWRITE = 1005;

extern const DialogTemplate kOverwriteWarningTemplate;

class COverwriteWarningDlg : public CDialog {
public:
    COverwriteWarningDlg(CString captionWord, CWnd* parent);

    int m_nChoice;  // index of the checked radio button, -1 none
    CString m_strUserName;
    CString m_strCaptionWord;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
};
