/*
 * Presents the action dialog as a prompt to the simulated user, and copies the answer back into
 * the dialog's fields only after OK.
 */
#include "platform/palm/PalmDesktop.h"

#include "platform/sim/World.h"
#include "platform/win/winuser.h"

namespace {
constexpr int kActionGroup = 1;
constexpr int kMakeDefault = 2;
}  // namespace

BOOL InitPdcmn5DLL() {
    // The result is dropped, so an error here still yields TRUE.
    sim::PlatformCall("InitPdcmn5DLL");
    return TRUE;
}

CHotSyncActionDlg::CHotSyncActionDlg(CWnd* parent) : m_pParent(parent) {}

int CHotSyncActionDlg::DoModal() {
    if (sim::PlatformCall("CHotSyncActionDlg::DoModal")) return -1;
    sim::Prompt p;
    p.kind = "HotSyncAction";
    p.caption = "Change HotSync Action";
    p.text = m_csConduitName.str();
    p.type = MB_OKCANCEL;
    p.dialogId = IDD;
    // Labels follow the order of Action because the chosen index becomes m_nActionIndex; a
    // preselection of 7 is shown as 0.
    p.controls.push_back({kActionGroup,
                          "HotSync Action",
                          {"Synchronize the files", "Desktop overwrites handheld", "Handheld overwrites Desktop",
                           "Do nothing"},
                          m_nActionIndex >= 0 && m_nActionIndex <= 3 ? m_nActionIndex : 0});
    p.controls.push_back({kMakeDefault, "Set as default", {}, m_bMakeDefault ? 1 : 0});
    sim::Answer a = sim::world().user.ask(p);
    if (a.button != IDOK) return IDCANCEL;
    int action = a.control(p, kActionGroup);
    // An index outside 0 to 3 leaves the caller's action in place, yet IDOK is still returned.
    if (action >= 0 && action <= 3) m_nActionIndex = action;
    m_bMakeDefault = a.control(p, kMakeDefault) ? TRUE : FALSE;
    return IDOK;
}
