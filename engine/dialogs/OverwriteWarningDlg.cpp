/*
 * Asks for one of two sync choices and leaves the answer as a radio index in m_nChoice. The caller
 * sets m_strUserName before DoModal, because OnInitDialog merges it into the warning text once,
 * while the window opens.
 */
#include "engine/dialogs/OverwriteWarningDlg.h"

#include "framework/message/LoadMessage.h"
#include "platform/win/winuser.h"
#include "resources/ConduitStrings.h"

namespace {

// The first text is a format string with one %s, so an edit has to keep exactly that placeholder.
// The radio buttons stand next to each other because DDX_Radio counts from the first: 0
// synchronises, 1 overwrites.
const DialogControlTemplate kControls[] = {
    {IDC_OVERWRITE_TEXT, DialogControlTemplate::Static,
     "The current Handheld (\"%s\") does not have a user profile on this PC.  This causes the sync setting to be "
     "\"Handheld Overwrites Outlook\" which will delete all Outlook data and then add your Handheld data to Outlook.",
     5, 5, 260, 25, false, true},
    {-1, DialogControlTemplate::Static, "Most users will want to synchronize instead.  Would you like to:", 5, 38, 265,
     10, false, true},
    {IDC_OVERWRITE_SYNCHRONIZE, DialogControlTemplate::RadioButton, "Synchronize Outlook with Handheld (Recommended)", 45,
     55, 182, 10, true, true},
    {IDC_OVERWRITE_OVERWRITE, DialogControlTemplate::RadioButton, "Overwrite Outlook with Handheld data", 45, 70, 135,
     10, false, true},
    {IDOK, DialogControlTemplate::DefPushButton, "OK", 78, 88, 50, 14, true, true},
    {IDCANCEL, DialogControlTemplate::PushButton, "Cancel", 143, 88, 50, 14, false, true},
};

}  // namespace

const DialogTemplate kOverwriteWarningTemplate = {IDD_OVERWRITE_WARNING, "Overwrite Warning", 272, 111, kControls,
                                                  static_cast<int>(sizeof kControls / sizeof kControls[0])};

COverwriteWarningDlg::COverwriteWarningDlg(CString captionWord, CWnd* parent)
    : CDialog(&kOverwriteWarningTemplate, parent), m_nChoice(-1), m_strCaptionWord(captionWord) {}

// The constructor's -1 opens the dialog with neither button checked, so a caller has to expect -1
// as well as 0 and 1.
void COverwriteWarningDlg::DoDataExchange(CDataExchange* dx) { DDX_Radio(dx, IDC_OVERWRITE_SYNCHRONIZE, m_nChoice); }

BOOL COverwriteWarningDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (CWnd* text = GetDlgItem(IDC_OVERWRITE_TEXT)) {
        CString format, filled;
        text->GetWindowText(format);
        filled.Format(format, m_strUserName);
        text->SetWindowText(filled);
    }
    // An empty word keeps the title from the template.
    if (!m_strCaptionWord.IsEmpty()) SetWindowText(LoadMessage(IDS_OVERWRITE_WARNING, m_strCaptionWord));
    return TRUE;
}
