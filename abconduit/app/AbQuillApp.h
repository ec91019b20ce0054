// CAbQuillApp: the library's application object. At load it takes the module's instance
// handle and points the application's help file to "QuillZR.chm" in the folder named by the
// registry value "Path"; at unload it puts the previous help-file path back.
#pragma once
#include "platform/mfc/CWinApp.h"

class CAbQuillApp : public CWinApp {
public:
    CAbQuillApp();
    BOOL InitInstance() override;
    int ExitInstance() override;

    // The help-file path that InitInstance replaced (null when nothing was replaced).
    LPCSTR m_pszPreviousHelpPath;
};

// The library's module instance (its string table and version block).
extern HINSTANCE g_hInstance;
