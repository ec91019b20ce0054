// Windows and modal dialogs. A dialog is built from its template (the controls, their
// texts and which are visible) and shown by putting it to the desktop's user
// (platform/sim/User.h): the visible texts, the radio groups and the visible push buttons
// make the prompt; the user's answer sets the controls and presses one button, which the
// dialog handles as a click. A button that does not end the dialog shows it again.
#pragma once
#include <vector>

#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"

class CDataExchange;

// What a derived dialog tells about itself when it is shown: its help context and topic,
// and the string-table id of its text (0 when it has none).
struct CDialogPrompt {
    DWORD helpContext = 0;
    CString helpTopic;
    UINT stringId = 0;
};

class CWnd : public CObject {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    void SetWindowText(LPCSTR text) { m_strText = text ? text : ""; }
    void GetWindowText(CString& text) const { text = m_strText; }
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const { return m_bVisible; }
    // Order and place are not kept; always succeeds.
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const { return m_nID; }

    HWND m_hWnd;

protected:
    friend class CDialog;
    friend void DDX_Radio(CDataExchange*, int, int&);
    CString m_strText;
    BOOL m_bVisible;
    int m_nID;
    int m_nKind;       // DialogControlTemplate::Kind
    BOOL m_bGroup;     // starts a group
    BOOL m_bChecked;   // radio buttons
    std::vector<CWnd*> m_children;
};

class CButton : public CWnd {};

struct DialogControlTemplate {
    enum Kind { Static, RadioButton, PushButton, DefPushButton };
    int id;  // -1 for a static without id
    Kind kind;
    const char* text;
    int x, y, cx, cy;
    bool group;
    bool visible;
};

struct DialogTemplate {
    UINT id;
    const char* caption;
    int cx, cy;
    const DialogControlTemplate* controls;
    int count;
};

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SW_HIDE_WINDOW 0
#define SW_SHOW_WINDOW 5

class CDialog;

class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    BOOL m_bSaveAndValidate;
    CDialog* m_pDlgWnd;
};

// The index of the checked radio button in the group that starts with the control id
// (-1 none), to and from value.
void DDX_Radio(CDataExchange* dx, int firstId, int& value);
void DDX_Text(CDataExchange* dx, int id, CString& value);

class CDialog : public CWnd {
public:
    CDialog(const DialogTemplate* dialogTemplate, CWnd* parent);
    ~CDialog() override;

    // IDOK, IDCANCEL or the id the dialog ended with; -1 when it cannot be shown.
    virtual int DoModal();
    void EndDialog(int result);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    const DialogTemplate* m_pTemplate;
    CWnd* m_pParentWnd;

protected:
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange*) {}
    virtual void OnOK();
    virtual void OnCancel();
    // A push button other than OK and Cancel; the base does nothing.
    virtual void OnCommand(int id);
    virtual void OnDestroy() {}
    // Adds what the derived dialog knows (help context, string id) to the prompt.
    virtual void DescribePrompt(CDialogPrompt&) {}

    friend void DDX_Radio(CDataExchange*, int, int&);
    std::vector<CWnd*> RadioGroup(int firstId) const;

private:
    void CreateControls();
    void DestroyControls();

    BOOL m_bEnded;
    int m_nResult;
};
