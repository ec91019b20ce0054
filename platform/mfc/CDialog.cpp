/*
 * Runs modal dialogs without real windows: a template's controls become child objects, the visible
 * ones are described in a prompt, and the answer is played back as one button click. DoModal
 * builds the controls, has OnInitDialog load them from the dialog's variables, then asks in rounds
 * until EndDialog has been called. UpdateData moves values between variables and controls through
 * DoDataExchange and the DDX functions. It therefore needs the controls, which exist only from
 * CreateControls to DestroyControls.
 */
#include "platform/mfc/CDialog.h"

#include <algorithm>

#include "platform/sim/World.h"
#include "platform/win/winuser.h"

namespace {

// The handles are plain numbers, not addresses to follow: the first is 0x00020004 and each later
// one is 4 higher.
HWND NextWindowHandle() {
    static uintptr_t next = 0x00020000u;
    next += 4;
    return reinterpret_cast<HWND>(next);
}

// The MB_ type that shows exactly these push buttons (Help aside); MB_OK when none matches.
UINT TypeOfButtons(std::vector<int> buttons) {
    // Help is a flag on top of a type, so it is taken out before the lists are compared and added
    // back at the end.
    bool help = std::find(buttons.begin(), buttons.end(), IDHELP) != buttons.end();
    buttons.erase(std::remove(buttons.begin(), buttons.end(), IDHELP), buttons.end());
    // Sorting both lists makes the order of the buttons in the template irrelevant; a repeated id
    // still prevents a match.
    std::sort(buttons.begin(), buttons.end());
    UINT type = MB_OK;
    for (UINT t = MB_OK; t <= MB_CANCELTRYCONTINUE; ++t) {
        std::vector<int> of = sim::ButtonsOf(t);
        std::sort(of.begin(), of.end());
        if (of == buttons) {
            type = t;
            break;
        }
    }
    return help ? (type | MB_HELP) : type;
}

}  // namespace

CWnd::CWnd() : m_hWnd(nullptr), m_bVisible(TRUE), m_nID(0), m_nKind(0), m_bGroup(FALSE), m_bChecked(FALSE) {}

CWnd::~CWnd() {
    // Children are owned. A CDialog has already emptied this list in its own destructor, so none
    // is deleted twice.
    for (CWnd* child : m_children) delete child;
}

BOOL CWnd::ShowWindow(int command) {
    BOOL was = m_bVisible;
    m_bVisible = command != 0;
    return was;
}

BOOL CWnd::SetWindowPos(const CWnd*, int, int, int, int, UINT) { return TRUE; }

// Looks at direct children only; when ids repeat, as -1 does for statics, the first one is
// returned.
CWnd* CWnd::GetDlgItem(int id) const {
    for (CWnd* child : m_children)
        if (child->m_nID == id) return child;
    return nullptr;
}

// Loading checks only the button whose index equals value, so -1 clears the whole group. Saving
// stores the index of the last checked button, or -1 when none is checked or the group is not
// found.
void DDX_Radio(CDataExchange* dx, int firstId, int& value) {
    std::vector<CWnd*> group = dx->m_pDlgWnd->RadioGroup(firstId);
    if (dx->m_bSaveAndValidate) {
        value = -1;
        for (size_t i = 0; i < group.size(); ++i)
            if (group[i]->m_bChecked) value = static_cast<int>(i);
    } else {
        for (size_t i = 0; i < group.size(); ++i) group[i]->m_bChecked = static_cast<int>(i) == value;
    }
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    CWnd* control = dx->m_pDlgWnd->GetDlgItem(id);
    // An unknown id leaves value as it was, unlike DDX_Radio, which stores -1.
    if (!control) return;
    if (dx->m_bSaveAndValidate)
        control->GetWindowText(value);
    else
        control->SetWindowText(value);
}

CDialog::CDialog(const DialogTemplate* dialogTemplate, CWnd* parent)
    : m_pTemplate(dialogTemplate), m_pParentWnd(parent), m_bEnded(FALSE), m_nResult(-1) {}

CDialog::~CDialog() { DestroyControls(); }

void CDialog::CreateControls() {
    DestroyControls();
    m_hWnd = NextWindowHandle();
    m_strText = m_pTemplate->caption ? m_pTemplate->caption : "";
    for (int i = 0; i < m_pTemplate->count; ++i) {
        const DialogControlTemplate& t = m_pTemplate->controls[i];
        CWnd* control = new CButton();
        control->m_hWnd = NextWindowHandle();
        control->m_nID = t.id;
        control->m_nKind = t.kind;
        control->m_strText = t.text ? t.text : "";
        control->m_bVisible = t.visible;
        control->m_bGroup = t.group;
        m_children.push_back(control);
    }
}

// Pointers obtained from GetDlgItem or RadioGroup dangle after this.
void CDialog::DestroyControls() {
    for (CWnd* child : m_children) delete child;
    m_children.clear();
    m_hWnd = nullptr;
}

// Collects radio buttons in template order, from firstId up to the next control of another kind or
// the next one that starts a group. With radios 10 (group), 11 and 12 (group), firstId 10 gives 10
// and 11.
std::vector<CWnd*> CDialog::RadioGroup(int firstId) const {
    std::vector<CWnd*> group;
    bool inGroup = false;
    for (CWnd* c : m_children) {
        if (c->m_nKind != DialogControlTemplate::RadioButton) {
            if (inGroup) break;
            continue;
        }
        if (inGroup && c->m_bGroup) break;
        if (c->m_nID == firstId) inGroup = true;
        if (inGroup) group.push_back(c);
    }
    return group;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

// Only records the result. The caller's remaining code still runs with its controls in place, and
// DoModal leaves its loop afterwards; a second call replaces the first result.
void CDialog::EndDialog(int result) {
    m_nResult = result;
    m_bEnded = TRUE;
}

// OK saves the controls into the variables before ending; OnCancel leaves the variables alone.
void CDialog::OnOK() {
    if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnCommand(int) {}

int CDialog::DoModal() {
    if (!m_pTemplate) return -1;
    if (sim::PlatformCall("DialogBox")) return -1;
    CreateControls();
    // Reset before OnInitDialog, so an override may call EndDialog there and no prompt is shown.
    m_bEnded = FALSE;
    m_nResult = -1;
    OnInitDialog();

    // A dialog whose buttons never end it is closed after this many rounds.
    constexpr int kMaxRounds = 32;
    for (int round = 0; !m_bEnded && round < kMaxRounds; ++round) {
        sim::Prompt p;
        p.kind = "Dialog";
        p.dialogId = static_cast<int>(m_pTemplate->id);
        p.caption = m_strText.str();
        std::vector<int> buttons;
        int defaultButton = 0;
        for (CWnd* c : m_children) {
            if (!c->m_bVisible) continue;
            switch (c->m_nKind) {
                case DialogControlTemplate::Static:
                    if (!p.text.empty()) p.text += "\n";
                    p.text += c->m_strText.str();
                    break;
                case DialogControlTemplate::RadioButton:
                    if (c->m_bGroup || p.controls.empty()) {
                        sim::DialogControl group;
                        group.id = c->m_nID;
                        p.controls.push_back(group);
                    }
                    // The number of options so far is the index this button is about to get: the
                    // third one gets 2.
                    if (c->m_bChecked) p.controls.back().value = static_cast<int>(p.controls.back().options.size());
                    p.controls.back().options.push_back(c->m_strText.str());
                    break;
                case DialogControlTemplate::DefPushButton:
                    defaultButton = c->m_nID;
                    buttons.push_back(c->m_nID);
                    break;
                default:
                    buttons.push_back(c->m_nID);
                    break;
            }
        }
        p.type = TypeOfButtons(buttons);
        p.defaultButton = defaultButton;
        CDialogPrompt described;
        DescribePrompt(described);
        p.helpContext = described.helpContext;
        p.helpTopic = described.helpTopic.str();
        p.stringId = static_cast<int>(described.stringId);
        sim::Answer a = sim::world().user.ask(p);

        // The choices must reach the controls before the button is handled, because OnOK reads
        // them back through UpdateData.
        for (const sim::DialogControl& group : p.controls) {
            int value = a.control(p, group.id);
            std::vector<CWnd*> radios = RadioGroup(group.id);
            for (size_t i = 0; i < radios.size(); ++i) radios[i]->m_bChecked = static_cast<int>(i) == value;
        }
        // A button that was not offered counts as Cancel.
        int button = std::find(buttons.begin(), buttons.end(), a.button) != buttons.end() ? a.button : IDCANCEL;
        if (button == IDOK)
            OnOK();
        else if (button == IDCANCEL)
            OnCancel();
        else
            OnCommand(button);
    }
    if (!m_bEnded) EndDialog(IDCANCEL);
    // Runs while the controls still exist, so an override can still read them.
    OnDestroy();
    DestroyControls();
    return m_nResult;
}
