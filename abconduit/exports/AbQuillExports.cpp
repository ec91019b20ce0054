// The library's boundary: its application object with the load and unload work, and the
// seven entry points that the HotSync Manager calls. Nothing else is exported.
#include <cstring>
#include <new>

#include "abconduit/app/AbQuillApp.h"
#include "abconduit/conduit/AbConduit.h"
#include "abconduit/exports/ConduitExports.h"
#include "framework/message/LoadMessage.h"
#include "platform/mfc/CDialog.h"
#include "platform/mfc/CException.h"
#include "platform/palm/PalmDesktop.h"
#include "platform/win/resource.h"
#include "platform/win/winuser.h"
#include "resources/ConduitResources.h"
#include "resources/ConduitStrings.h"
#include "state/BaseSettings.h"

#define KD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

AFX_MODULE_STATE g_moduleState;

}  // namespace

// Objects of one file are constructed in the order they stand in and destroyed in reverse.
// g_moduleState, theApp and g_moduleLifetime must keep this order, because the last one uses the
// other two.
CAbQuillApp theApp;

AFX_MODULE_STATE* AfxGetStaticModuleState() { return &g_moduleState; }

namespace {

// Runs the application object's start-up when the library is loaded and its clean-up
// when it is unloaded (after theApp is constructed, before it is destroyed).
struct ModuleLifetime {
    ModuleLifetime() {
        HMODULE module = kdResourceModule();
        g_moduleState.m_hCurrentResourceHandle = module;
        AfxWinInit(&theApp, module, &g_moduleState);
        AFX_MANAGE_STATE(&g_moduleState);
        theApp.InitInstance();
    }
    ~ModuleLifetime() {
        AFX_MANAGE_STATE(&g_moduleState);
        theApp.ExitInstance();
    }
} g_moduleLifetime;

// The dialog's action from a sync type, and back.
int ActionOfSyncType(DWORD syncType) {
    switch (syncType) {
        case eSyncFast:
        case eSyncSlow: return CHotSyncActionDlg::eSynchronize;
        case eSyncHHOverwritesPC: return CHotSyncActionDlg::eHHOverwritesPC;
        case eSyncPCOverwritesHH: return CHotSyncActionDlg::ePCOverwritesHH;
        default: return CHotSyncActionDlg::eDoNothing;
    }
}

// Not an exact inverse of ActionOfSyncType: eSyncSlow is shown as eSynchronize and comes back as
// eSyncFast, and an unknown value ends as eSyncDoNothing.
DWORD SyncTypeOfAction(int action) {
    switch (action) {
        case CHotSyncActionDlg::eSynchronize: return eSyncFast;
        case CHotSyncActionDlg::ePCOverwritesHH: return eSyncPCOverwritesHH;
        case CHotSyncActionDlg::eHHOverwritesPC: return eSyncHHOverwritesPC;
        default: return eSyncDoNothing;
    }
}

void ShowUnexpectedException(CException* e, int step) {
    CString text;
    if (e) {
        char message[256] = {};
        e->GetErrorMessage(message, sizeof message);
        text = LoadMessage(IDS_UNEXPECTED_EXCEPTION_STEP_MESSAGE, "AbQuill", step, message);
    } else {
        text = LoadMessage(IDS_UNEXPECTED_EXCEPTION_STEP, "AbQuill", step);
    }
    AfxMessageBox(text, MB_OK, 0);
}

}  // namespace

// Copies the name, cut to fit length, and returns 0. The result is -1 without a buffer or when
// LoadStringA finds no text and returns 0.
KD_EXPORT LONG GetConduitName(char* buffer, WORD length) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!buffer || length == 0) return -1;
    return LoadStringA(g_hInstance, IDS_OUTLOOK_CONTACTS_ZR, buffer, length) > 0 ? 0 : -1;
}

KD_EXPORT DWORD GetConduitVersion() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return 0x101;
}

KD_EXPORT LONG SetProperties(void*) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    AfxMessageBox(IDS_INCORRECT_VERSION_TESSALY_SETTINGS_PLEASE, MB_OK);
    return 0;
}

// Shows the dialog with the current choice and stores the answer in preference. On cancel the sync
// type keeps its value and m_Preference stays at the 0 set before the dialog opened.
KD_EXPORT LONG ConfigureConduit(CSyncPreference& preference) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    char name[80] = {};
    GetConduitName(name, sizeof name);
    CHotSyncActionDlg dialog(nullptr);
    dialog.m_csConduitName = name;
    preference.m_Preference = 0;
    dialog.m_nActionIndex = ActionOfSyncType(preference.m_SyncType);
    if (dialog.DoModal() != IDOK) return -1;
    preference.m_SyncType = SyncTypeOfAction(dialog.m_nActionIndex);
    preference.m_Preference = dialog.m_bMakeDefault > 0 ? 1 : 2;
    return 0;
}

// Each information type has its own rule for the output size: the name is cut to fit, the two
// DWORD answers need exactly 4 and the user test exactly 1. The size is read but not written back.
KD_EXPORT LONG GetConduitInfo(LONG infoType, void* input, void* output, DWORD* outputSize) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!output) return CONDERR_NO_OUTPUT;
    if (!outputSize) return CONDERR_NO_SIZE;
    switch (infoType) {
        case eConduitName: {
            if (!input) return CONDERR_NO_INPUT;
            const auto* request = static_cast<const ConduitInfoRequest*>(input);
            if (request->m_dwVersion != 1 || request->m_dwSize != sizeof(ConduitInfoRequest)) return CONDERR_BAD_REQUEST;
            // LoadStringA takes a signed length, so a size above 0x7FFFFFFF is held at that limit
            // and does not turn negative.
            int length = static_cast<int>(*outputSize > 0x7FFFFFFFu ? 0x7FFFFFFFu : *outputSize);
            if (LoadStringA(g_hInstance, IDS_OUTLOOK_CONTACTS_ZR, static_cast<char*>(output), length) <= 0)
                return CONDERR_NO_NAME;
            return 0;
        }
        case eMfcVersion:
            if (*outputSize != 4) return CONDERR_BAD_OUTPUT_SIZE;
            *static_cast<DWORD*>(output) = 0x600;
            return 0;
        case eDefaultAction:
            if (*outputSize != 4) return CONDERR_BAD_OUTPUT_SIZE;
            *static_cast<DWORD*>(output) = 0;
            return 0;
        case eIsBaseProductUser:
        case eIsBaseProductUser2: {
            if (!input) return CONDERR_NO_INPUT;
            if (*outputSize != 1) return CONDERR_BAD_OUTPUT_SIZE;
            const auto* request = static_cast<const ConduitInfoRequest*>(input);
            // strnlen stops at the 64 bytes of the field, so a user name without a closing zero is
            // not read past its end.
            CString user(request->m_szUser, static_cast<int>(strnlen(request->m_szUser, sizeof request->m_szUser)));
            *static_cast<BYTE*>(output) = IsBaseProductUser(user) ? 1 : 0;
            return 0;
        }
        default: return CONDERR_BAD_INFO_TYPE;
    }
}

// Checks the block, gets the name through GetConduitInfo and shows the dialog. The two result
// fields are written only after OK; cancel returns -1, and a failed check its own error number.
KD_EXPORT LONG CfgConduit(LONG configType, void* block, DWORD* blockSize) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CWnd active;
    active.m_hWnd = GetActiveWindow();
    CHotSyncActionDlg dialog(&active);

    if (!block) return CONDERR_NO_INPUT;
    if (!blockSize) return CONDERR_NO_BLOCK_SIZE;
    // The exact size is checked before m_dwVersion is read, so no field beyond the size the caller
    // gave is touched.
    if (*blockSize != sizeof(ConduitConfigBlock)) return CONDERR_BAD_BLOCK_SIZE;
    if (configType != 0) return CONDERR_BAD_CONFIG_TYPE;
    auto* config = static_cast<ConduitConfigBlock*>(block);
    if (config->m_dwVersion != 1) return CONDERR_BAD_BLOCK_VERSION;

    ConduitInfoRequest request{};
    request.m_dwVersion = 1;
    request.m_dwSize = sizeof request;
    request.m_dwValue8 = config->m_dwValue8;
    request.m_dwValue12 = config->m_dwValue12;
    // The block's user field has 324 bytes and the request's 64, so 63 are copied and the closing
    // zero is set by hand.
    std::memcpy(request.m_szUser, config->m_szUser, sizeof request.m_szUser - 1);
    request.m_szUser[sizeof request.m_szUser - 1] = '\0';
    char name[256] = {};
    DWORD nameSize = sizeof name;
    LONG rc = GetConduitInfo(eConduitName, &request, name, &nameSize);
    if (rc != 0) return rc;

    dialog.m_csConduitName = name;
    dialog.m_nActionIndex = ActionOfSyncType(config->m_dwSyncType);
    if (dialog.DoModal() != IDOK) return -1;
    config->m_dwNewSyncType = SyncTypeOfAction(dialog.m_nActionIndex);
    config->m_dwSyncPreference = dialog.m_bMakeDefault > 0 ? 1 : 2;
    return 0;
}

// Sync types 0 to 3 and 6 run the conduit, 4, 5 and 7 return 0 without any work, and a type above
// 7 gives -1. A failed allocation, or an exception before Synchronize returns, also gives -1.
KD_EXPORT LONG OpenConduit(PROGRESSFN progress, CSyncProperties& properties) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    LONG result = -1;
    if (!progress) return -1;
    const DWORD syncType = properties.m_SyncType;
    if (syncType > 7) return -1;
    if (syncType == 4 || syncType == 5 || syncType == 7) return 0;

    AbConduit* conduit = nullptr;
    int step = 190;
    try {
        conduit = new (std::nothrow) AbConduit(progress, &properties, g_hInstance);
        // The conversion and link code reach the conduit through g_pConduit, so it must be set
        // before Synchronize runs.
        g_pConduit = conduit;
        if (conduit) {
            step = 194;
            result = conduit->Synchronize();
            step = 197;
            AbConduit* done = conduit;
            // Cleared before the delete, so that the clean-up after the handlers finds null and
            // cannot delete the same object twice.
            conduit = nullptr;
            g_pConduit = nullptr;
            delete done;
        }
    } catch (CException* e) {
        ShowUnexpectedException(e, step);
        e->Delete();
    } catch (...) {
        ShowUnexpectedException(nullptr, step);
    }
    // A conduit that an exception left behind is still deleted.
    if (conduit) {
        g_pConduit = nullptr;
        // These handlers keep an exception of the delete from reaching the caller. The result is
        // still -1 here, because Synchronize did not return.
        try {
            delete conduit;
        } catch (CException* e) {
            e->Delete();
        } catch (...) {
        }
    }
    return result;
}
