// A message box with a Help button that opens a topic of the product's HTML help file.
#pragma once
#include "platform/mfc/CDialog.h"

constexpr UINT IDD_HELP_MESSAGE_BOX = 132;
// A control id has to be unique only within its own dialog; the overwrite warning uses 1005 too.
constexpr int IDC_HELP_MESSAGE = 1005;

extern const DialogTemplate kHelpMessageBoxTemplate;

// Construction only stores the texts, type and help data. OnInitDialog turns them into window text
// and visible buttons, so a change to the public fields takes effect only if it is made before
// DoModal.
class CHelpMessageBox : public CDialog {
public:
    // Leaves the texts empty and the type 0, for which no button is shown, so the fields have to
    // be filled before DoModal.
    explicit CHelpMessageBox(CWnd* parent = nullptr);
    // The help context is derived from messageId here. A captionId of 0 gives an empty caption.
    CHelpMessageBox(UINT messageId, UINT captionId, UINT type, CString helpFile, CWnd* parent = nullptr);
    CHelpMessageBox(UINT messageId, CString caption, UINT type, CString helpFile, CWnd* parent = nullptr);
    CHelpMessageBox(UINT messageId, UINT captionId, UINT type, DWORD helpContext, CString helpFile,
                    CWnd* parent = nullptr);
    CHelpMessageBox(UINT messageId, CString caption, UINT type, DWORD helpContext, CString helpFile,
                    CWnd* parent = nullptr);
    CHelpMessageBox(CString message, CString caption, UINT type, DWORD helpContext, CString helpFile,
                    CWnd* parent = nullptr);
    // helpTopic may be null, which counts as no topic. A literal 0 in its place is ambiguous with
    // the DWORD form and needs a cast.
    CHelpMessageBox(UINT messageId, UINT captionId, UINT type, LPCSTR helpTopic, CString helpFile,
                    CWnd* parent = nullptr);
    CHelpMessageBox(UINT messageId, CString caption, UINT type, LPCSTR helpTopic, CString helpFile,
                    CWnd* parent = nullptr);
    CHelpMessageBox(CString message, CString caption, UINT type, LPCSTR helpTopic, CString helpFile,
                    CWnd* parent = nullptr);
    ~CHelpMessageBox() override;

    // Starts the HTML help viewer on the topic; FALSE when that failed.
    BOOL ShowHelpTopic(LPCSTR topic);

    // The button pointers are null until OnInitDialog looks them up, and this class does not
    // delete them.
    CButton* m_btnYes;
    CButton* m_btnRetry;
    CButton* m_btnOK;
    CButton* m_btnNo;
    CButton* m_btnIgnore;
    CButton* m_btnHelp;
    CButton* m_btnCancel;
    CButton* m_btnAbort;
    CString m_strMessage;
    CString m_strCaption;
    // MB_HELP combined with one button set such as MB_YESNO.
    UINT m_nType;
    // 0 means no context; the Help button then depends on m_strHelpTopic alone.
    DWORD m_dwHelpContext;
    // Tried before the context when it is not empty.
    CString m_strHelpTopic;
    // Empty leaves the application's own help file in place.
    CString m_strHelpFile;
    LPCSTR m_pszSavedHelpPath;  // the application's help-file path while the box shows

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnCommand(int id) override;
    // Has to stay harmless when called twice, as the destructor calls it too.
    void OnDestroy() override;
    void DescribePrompt(CDialogPrompt& p) override;
    void OnHelp();

private:
    UINT m_nMessageId;  // string id of the message, 0 when given as text
};

// The box built, run modally and its result returned, for each form of message and caption.
int ShowHelpMessageBox(UINT messageId, UINT captionId, UINT type, CString helpFile, CWnd* parent = nullptr);
int ShowHelpMessageBox(UINT messageId, CString caption, UINT type, CString helpFile, CWnd* parent = nullptr);
int ShowHelpMessageBox(UINT messageId, UINT captionId, UINT type, DWORD helpContext, CString helpFile,
                       CWnd* parent = nullptr);
int ShowHelpMessageBox(UINT messageId, CString caption, UINT type, DWORD helpContext, CString helpFile,
                       CWnd* parent = nullptr);
int ShowHelpMessageBox(CString message, CString caption, UINT type, DWORD helpContext, CString helpFile,
                       CWnd* parent = nullptr);
int ShowHelpMessageBox(UINT messageId, UINT captionId, UINT type, LPCSTR helpTopic, CString helpFile,
                       CWnd* parent = nullptr);
int ShowHelpMessageBox(UINT messageId, CString caption, UINT type, LPCSTR helpTopic, CString helpFile,
                       CWnd* parent = nullptr);
int ShowHelpMessageBox(CString message, CString caption, UINT type, LPCSTR helpTopic, CString helpFile,
                       CWnd* parent = nullptr);
