// The conduit's MAPI session: the library's registration as a MAPI application of Outlook,
// the close-down of MAPI, and the report of a failed MAPI call.
#include "engine/BaseConduit.h"
#include "framework/message/LoadMessage.h"
#include "framework/registry/CkdRegKey.h"
#include "outlook/mapi/CMsgStoreCache.h"
#include "outlook/mapi/MapiUtils.h"
#include "platform/mapi/mapix.h"
#include "platform/mfc/CWinApp.h"
#include "platform/win/library.h"
#include "resources/ConduitResources.h"

namespace {

template <class T>
void ReleaseRef(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The library's file name without its extension, as the application object holds it.
CString ModuleStem() {
    if (CWinApp* app = AfxGetApp(); app && app->m_pszExeName) return CString(app->m_pszExeName);
    char file[MAX_PATH] = {};
    GetModuleFileNameA(kdResourceModule(), file, MAX_PATH);
    CString path(file);
    int slash = path.ReverseFind('/');
    CString name = slash >= 0 ? path.Mid(slash + 1) : path;
    int dot = name.ReverseFind('.');
    return dot > 0 ? name.Left(dot) : name;
}

}  // namespace

void BaseConduit::RegisterMapiApp() {
    CkdRegKey key(HKEY_LOCAL_MACHINE);
    if (key.Open("SOFTWARE\\Microsoft\\Windows Messaging Subsystem\\MSMapiApps", KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return;
    key.SetString(ModuleStem() + ".dll", "Microsoft Outlook");
}

void BaseConduit::MapiLogoff() {
    ReleaseRef(m_pFolder);
    ReleaseRef(m_pStore);
    if (m_pDefaultStoreIdBin) MAPIFreeBuffer(m_pDefaultStoreIdBin);
    m_pDefaultStoreIdBin = nullptr;
    m_cbDefaultStoreIdBin = 0;
    ReleaseRef(m_pOfflineStore);
    CMsgStoreCache::Instance().RemoveAll();
    if (m_pSession) {
        m_pSession->Logoff(0, 0, 0);
        ReleaseRef(m_pSession);
        SetMapiSession(nullptr);
    }
    if (m_bMapiInitialized) {
        MAPIUninitialize();
        m_bMapiInitialized = FALSE;
    }
}

void BaseConduit::ReportMapiErrorText(HRESULT hr, MAPIERROR* error, DWORD context) {
    CString message;
    if (error && error->lpszError)
        message = LoadMessage(3366u, context, hr, error->lpszError);
    else
        message = LoadMessage(3362u, hr, context);
    if (error) MAPIFreeBuffer(error);
    m_errors.Add(static_cast<DWORD>(hr), message, CString(), kdStatusError, kdModuleBaseConduitLog, __LINE__);
}
