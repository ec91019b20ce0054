/*
 * Runs a modal message box whose buttons follow the MB_ flags and whose Help button opens a help
 * topic or a help context. The ShowHelpMessageBox functions go through RunBox, which builds the
 * box, runs it and returns the id that ended it. The constructors funnel their arguments into one
 * constructor that takes plain text, and OnInitDialog then reveals the buttons and may lend the
 * application the box's own help file path. ShowHelpTopic reads that path from the application
 * object, so the swap has to come first, and OnDestroy puts the saved path back.
 */
#include "engine/dialogs/HelpMessageBox.h"

#include <string>

#include "framework/message/LoadMessage.h"
#include "platform/mfc/CWinApp.h"
#include "platform/win/library.h"
#include "platform/win/path.h"
#include "platform/win/system.h"
#include "platform/win/winuser.h"

namespace {

// The buttons start hidden and share four columns: Yes and Abort at x 15, OK, No and Retry at 79,
// Cancel and Ignore at 143, Help at 207. This works because no button set handled in OnInitDialog
// shows two buttons of one column. A new set has to keep to that or its buttons overlap.
const DialogControlTemplate kControls[] = {
    {IDC_HELP_MESSAGE, DialogControlTemplate::Static, "Message", 7, 7, 258, 85, false, true},
    {IDYES, DialogControlTemplate::PushButton, "Yes", 15, 101, 50, 14, false, false},
    {IDABORT, DialogControlTemplate::PushButton, "Abort", 15, 101, 50, 14, false, false},
    {IDOK, DialogControlTemplate::PushButton, "OK", 79, 101, 50, 14, false, false},
    {IDNO, DialogControlTemplate::PushButton, "No", 79, 101, 50, 14, false, false},
    {IDRETRY, DialogControlTemplate::PushButton, "Retry", 79, 101, 50, 14, false, false},
    {IDCANCEL, DialogControlTemplate::PushButton, "Cancel", 143, 101, 50, 14, false, false},
    {IDIGNORE, DialogControlTemplate::PushButton, "Ignore", 143, 101, 50, 14, false, false},
    {IDHELP, DialogControlTemplate::PushButton, "Help", 207, 101, 50, 14, false, false},
};

// Id 0 stands for no text and gives an empty string without a lookup.
CString LoadText(UINT id) { return id ? LoadMessage(id) : CString(); }

// Added to the message id when the caller gives neither context nor topic: message 0x64 gets help
// context 0x30064.
constexpr DWORD kContextBase = 0x30000;

}  // namespace

const DialogTemplate kHelpMessageBoxTemplate = {IDD_HELP_MESSAGE_BOX, "Caption", 272, 122, kControls,
                                                static_cast<int>(sizeof kControls / sizeof kControls[0])};

CHelpMessageBox::CHelpMessageBox(CWnd* parent)
    : CDialog(&kHelpMessageBoxTemplate, parent),
      m_btnYes(nullptr),
      m_btnRetry(nullptr),
      m_btnOK(nullptr),
      m_btnNo(nullptr),
      m_btnIgnore(nullptr),
      m_btnHelp(nullptr),
      m_btnCancel(nullptr),
      m_btnAbort(nullptr),
      m_nType(0),
      m_dwHelpContext(0),
      m_pszSavedHelpPath(nullptr),
      m_nMessageId(0) {}

CHelpMessageBox::CHelpMessageBox(UINT messageId, UINT captionId, UINT type, CString helpFile, CWnd* parent)
    : CHelpMessageBox(messageId, LoadText(captionId), type, messageId + kContextBase, helpFile, parent) {}

CHelpMessageBox::CHelpMessageBox(UINT messageId, CString caption, UINT type, CString helpFile, CWnd* parent)
    : CHelpMessageBox(messageId, caption, type, messageId + kContextBase, helpFile, parent) {}

CHelpMessageBox::CHelpMessageBox(UINT messageId, UINT captionId, UINT type, DWORD helpContext, CString helpFile,
                                 CWnd* parent)
    : CHelpMessageBox(messageId, LoadText(captionId), type, helpContext, helpFile, parent) {}

CHelpMessageBox::CHelpMessageBox(UINT messageId, CString caption, UINT type, DWORD helpContext, CString helpFile,
                                 CWnd* parent)
    : CHelpMessageBox(LoadText(messageId), caption, type, helpContext, helpFile, parent) {
    // The text constructor leaves the id at 0, and a delegating constructor cannot have member
    // initialisers, so the id is set once the delegation is done.
    m_nMessageId = messageId;
}

CHelpMessageBox::CHelpMessageBox(CString message, CString caption, UINT type, DWORD helpContext, CString helpFile,
                                 CWnd* parent)
    : CHelpMessageBox(parent) {
    m_strMessage = message;
    m_strCaption = caption;
    m_nType = type;
    m_dwHelpContext = helpContext;
    m_strHelpFile = helpFile;
}

CHelpMessageBox::CHelpMessageBox(UINT messageId, UINT captionId, UINT type, LPCSTR helpTopic, CString helpFile,
                                 CWnd* parent)
    : CHelpMessageBox(messageId, LoadText(captionId), type, helpTopic, helpFile, parent) {}

CHelpMessageBox::CHelpMessageBox(UINT messageId, CString caption, UINT type, LPCSTR helpTopic, CString helpFile,
                                 CWnd* parent)
    : CHelpMessageBox(LoadText(messageId), caption, type, helpTopic, helpFile, parent) {
    m_nMessageId = messageId;
}

// A topic box carries context 0. The cast is needed because a plain 0 converts equally well to
// DWORD and LPCSTR, which would make the call ambiguous.
CHelpMessageBox::CHelpMessageBox(CString message, CString caption, UINT type, LPCSTR helpTopic, CString helpFile,
                                 CWnd* parent)
    : CHelpMessageBox(message, caption, type, static_cast<DWORD>(0), helpFile, parent) {
    // A null topic becomes an empty one; with context 0 as well, the Help button then stays
    // hidden.
    m_strHelpTopic = helpTopic ? helpTopic : "";
}

// Covers a box whose window did not go through OnDestroy. After a normal close the saved path is
// already null and the call does nothing.
CHelpMessageBox::~CHelpMessageBox() { OnDestroy(); }

void CHelpMessageBox::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, IDC_HELP_MESSAGE, m_strMessage); }

BOOL CHelpMessageBox::OnInitDialog() {
    // The base call runs DoDataExchange, which puts m_strMessage into the static control.
    CDialog::OnInitDialog();
    m_pszSavedHelpPath = nullptr;
    SetWindowText(m_strCaption);

    m_btnYes = static_cast<CButton*>(GetDlgItem(IDYES));
    m_btnRetry = static_cast<CButton*>(GetDlgItem(IDRETRY));
    m_btnOK = static_cast<CButton*>(GetDlgItem(IDOK));
    m_btnNo = static_cast<CButton*>(GetDlgItem(IDNO));
    m_btnIgnore = static_cast<CButton*>(GetDlgItem(IDIGNORE));
    m_btnHelp = static_cast<CButton*>(GetDlgItem(IDHELP));
    m_btnCancel = static_cast<CButton*>(GetDlgItem(IDCANCEL));
    m_btnAbort = static_cast<CButton*>(GetDlgItem(IDABORT));

    auto show = [](CButton* b) {
        if (b) b->ShowWindow(SW_SHOW_WINDOW);
    };
    // The whole value is compared, so m_nType must be MB_HELP plus exactly one button set. With
    // another bit added, such as an icon flag, no case matches and no answer button appears.
    switch (m_nType) {
        case MB_HELP | MB_OK: show(m_btnOK); break;
        case MB_HELP | MB_OKCANCEL: show(m_btnCancel); show(m_btnOK); break;
        case MB_HELP | MB_ABORTRETRYIGNORE: show(m_btnAbort); show(m_btnRetry); show(m_btnIgnore); break;
        case MB_HELP | MB_YESNOCANCEL: show(m_btnCancel); show(m_btnYes); show(m_btnNo); break;
        case MB_HELP | MB_YESNO: show(m_btnYes); show(m_btnNo); break;
        case MB_HELP | MB_RETRYCANCEL: show(m_btnRetry); show(m_btnCancel); break;
        default: break;
    }
    // Help needs the flag and something to open: a context other than 0 or a topic, either one
    // being enough.
    if ((m_nType & MB_HELP) && (m_dwHelpContext != 0 || !m_strHelpTopic.IsEmpty())) {
        show(m_btnHelp);
        CWinApp* app = AfxGetApp();
        if (app && !m_strHelpFile.IsEmpty()) {
            // The old pointer is kept, not freed, so that OnDestroy can put it back. The
            // application gets a copy from AfxDupString, which OnDestroy releases with
            // AfxFreeString; a path that other code sets while the box is open would be freed
            // there instead.
            m_pszSavedHelpPath = app->m_pszHelpFilePath;
            app->m_pszHelpFilePath = AfxDupString(m_strHelpFile);
        }
    }
    // With a null insert-after window and no SWP_NOZORDER, this raises the box to the top of the Z
    // order and leaves its place and size alone.
    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return TRUE;
}

void CHelpMessageBox::DescribePrompt(CDialogPrompt& p) {
    p.helpContext = m_dwHelpContext;
    p.helpTopic = m_strHelpTopic;
    p.stringId = m_nMessageId;
}

// The listed answers close the box with their own id, which DoModal then returns. IDOK and
// IDCANCEL have no case here and reach the default.
void CHelpMessageBox::OnCommand(int id) {
    switch (id) {
        case IDYES:
        case IDNO:
        case IDABORT:
        case IDRETRY:
        case IDIGNORE: EndDialog(id); break;
        case IDHELP: OnHelp(); break;
        default: break;
    }
}

// The topic goes first; WinHelp with the context is the fallback for an empty topic or a FALSE
// from ShowHelpTopic.
void CHelpMessageBox::OnHelp() {
    BOOL shown = !m_strHelpTopic.IsEmpty() && ShowHelpTopic(m_strHelpTopic);
    if (!shown) {
        if (CWinApp* app = AfxGetApp()) app->WinHelp(m_dwHelpContext);
    }
    // In a box with OK as its only answer, asking for help also closes it as OK. The other sets
    // stay open until the user picks an answer.
    if (m_nType == (MB_HELP | MB_OK)) OnOK();
}

// An exception of any type ends here as FALSE, so it does not leave the button handler and OnHelp
// can go on to WinHelp.
BOOL CHelpMessageBox::ShowHelpTopic(LPCSTR topic) {
    try {
        // Zero-filled, so a missing WinDir variable leaves an empty string and not an unset
        // buffer.
        char windows[MAX_PATH] = {};
        GetEnvironmentVariableA("WinDir", windows, MAX_PATH);
        CString program = PathJoin(windows, "hh.exe");
        CWinApp* app = AfxGetApp();
        // The viewer takes file and page as one argument: file guide.chm and topic intro.htm give
        // guide.chm::/intro.htm. The file is the application's path, which OnInitDialog may have
        // replaced with m_strHelpFile.
        CString parameters = CString(app && app->m_pszHelpFilePath ? app->m_pszHelpFilePath : "") + "::/" + topic;
        char module[MAX_PATH] = {};
        GetModuleFileNameA(AfxGetInstanceHandle(), module, MAX_PATH);
        std::string folder(module);
        size_t slash = folder.find_last_of('/');
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
        ShellExecuteA(nullptr, "open", program, parameters, folder.c_str(), SW_SHOWNORMAL);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

void CHelpMessageBox::OnDestroy() {
    if (!m_pszSavedHelpPath) return;
    if (CWinApp* app = AfxGetApp()) {
        AfxFreeString(app->m_pszHelpFilePath);
        app->m_pszHelpFilePath = m_pszSavedHelpPath;
    }
    // The destructor calls this method again. Without the reset, that second call would free the
    // path just handed back to the application.
    m_pszSavedHelpPath = nullptr;
}

namespace {

// Forwarding keeps the argument types, so overload resolution picks the constructor that matches
// the calling form. The box is a local object, so its strings and the saved path last until
// DoModal has returned.
template <class... Args>
int RunBox(Args&&... args) {
    CHelpMessageBox box(std::forward<Args>(args)...);
    return box.DoModal();
}

}  // namespace

int ShowHelpMessageBox(UINT messageId, UINT captionId, UINT type, CString helpFile, CWnd* parent) {
    return RunBox(messageId, captionId, type, helpFile, parent);
}
int ShowHelpMessageBox(UINT messageId, CString caption, UINT type, CString helpFile, CWnd* parent) {
    return RunBox(messageId, caption, type, helpFile, parent);
}
int ShowHelpMessageBox(UINT messageId, UINT captionId, UINT type, DWORD helpContext, CString helpFile, CWnd* parent) {
    return RunBox(messageId, captionId, type, helpContext, helpFile, parent);
}
int ShowHelpMessageBox(UINT messageId, CString caption, UINT type, DWORD helpContext, CString helpFile,
                       CWnd* parent) {
    return RunBox(messageId, caption, type, helpContext, helpFile, parent);
}
int ShowHelpMessageBox(CString message, CString caption, UINT type, DWORD helpContext, CString helpFile,
                       CWnd* parent) {
    return RunBox(message, caption, type, helpContext, helpFile, parent);
}
int ShowHelpMessageBox(UINT messageId, UINT captionId, UINT type, LPCSTR helpTopic, CString helpFile, CWnd* parent) {
    return RunBox(messageId, captionId, type, helpTopic, helpFile, parent);
}
int ShowHelpMessageBox(UINT messageId, CString caption, UINT type, LPCSTR helpTopic, CString helpFile,
                       CWnd* parent) {
    return RunBox(messageId, caption, type, helpTopic, helpFile, parent);
}
int ShowHelpMessageBox(CString message, CString caption, UINT type, LPCSTR helpTopic, CString helpFile,
                       CWnd* parent) {
    return RunBox(message, caption, type, helpTopic, helpFile, parent);
}
