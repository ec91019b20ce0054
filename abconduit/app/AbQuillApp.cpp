/*
 * Swaps the application's help-file path for the product's own when the library loads and swaps it
 * back when it unloads, with m_pszPreviousHelpPath carrying the old pointer from one step to the
 * other.
 */
#include "abconduit/app/AbQuillApp.h"

#include "framework/registry/CkdRegKey.h"
#include "platform/palm/PalmDesktop.h"
#include "platform/win/path.h"
#include "resources/ConduitStrings.h"

HINSTANCE g_hInstance = nullptr;

CAbQuillApp::CAbQuillApp() : CWinApp(nullptr), m_pszPreviousHelpPath(nullptr) {}

BOOL CAbQuillApp::InitInstance() {
    g_hInstance = AfxGetInstanceHandle();
    CkdRegKey key(HKEY_CURRENT_USER);
    CString folder;
    if (key.Open(IDS_REGISTRY_KEY_PALMPILOT_OUTLOOK, KEY_ALL_ACCESS) == ERROR_SUCCESS &&
        key.GetString("Path", folder) == ERROR_SUCCESS) {
        m_pszPreviousHelpPath = m_pszHelpFilePath;
        m_pszHelpFilePath = AfxDupString(PathJoin(folder, "QuillZR.chm"));
    }
    key.Close();
    InitPdcmn5DLL();
    return CWinApp::InitInstance();
}

int CAbQuillApp::ExitInstance() {
    // A saved pointer means the current path is the AfxDupString copy, so that copy is freed
    // before the old pointer goes back.
    if (m_pszPreviousHelpPath) {
        AfxFreeString(m_pszHelpFilePath);
        m_pszHelpFilePath = m_pszPreviousHelpPath;
        m_pszPreviousHelpPath = nullptr;
    }
    return CWinApp::ExitInstance();
}
