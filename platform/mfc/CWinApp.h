// CWinApp: a library's application object, with the state each MFC module keeps for itself
// (its application object, instance and resource handles), the switch into that state for
// the length of an exported call, and AfxMessageBox.
#pragma once
#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"

class CWinApp;

struct AFX_MODULE_STATE {
    CWinApp* m_pCurrentWinApp = nullptr;
    HINSTANCE m_hCurrentInstanceHandle = nullptr;
    HINSTANCE m_hCurrentResourceHandle = nullptr;
    LPCSTR m_lpszCurrentAppName = nullptr;
};

// The module state in effect (the process's own when no module switched to its state).
AFX_MODULE_STATE* AfxGetModuleState();
// Each library defines its own static module state and this accessor for it.
AFX_MODULE_STATE* AfxGetStaticModuleState();

// Makes a module's state current (with its resource handle) for the life of the object.
class AFX_MAINTAIN_STATE {
public:
    explicit AFX_MAINTAIN_STATE(AFX_MODULE_STATE* state);
    ~AFX_MAINTAIN_STATE();
    AFX_MAINTAIN_STATE(const AFX_MAINTAIN_STATE&) = delete;
    AFX_MAINTAIN_STATE& operator=(const AFX_MAINTAIN_STATE&) = delete;

private:
    AFX_MODULE_STATE* m_pPrevious;
    HINSTANCE m_hPreviousResources;
};
#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE _afxManagedState(p)

class CWinApp : public CObject {
public:
    // A null name: the application's name becomes the module's file name without extension.
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // Context help of the application's help file (recorded by the desktop, nothing runs).
    virtual void WinHelp(DWORD data, UINT command = 0x0001);

    // Heap copies owned by the application object (freed by its destructor).
    LPCSTR m_pszAppName;
    LPCSTR m_pszExeName;
    LPCSTR m_pszHelpFilePath;
    HINSTANCE m_hInstance;
};

// The start-up of a library's application object: binds it to the module and its state
// (instance and resource handles, names and the default help-file path, the module's file
// with the extension ".hlp").
void AfxWinInit(CWinApp* app, HINSTANCE instance, AFX_MODULE_STATE* state);

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
LPCSTR AfxGetAppName();

// A heap copy of text, as the application object keeps its strings (free with AfxFreeString).
LPSTR AfxDupString(LPCSTR text);
void AfxFreeString(LPCSTR text);

// The message box of the application: captioned with its name, put to the desktop's user.
// helpId is the help context of the box; with a string id, -1 takes the id itself.
int AfxMessageBox(LPCSTR text, UINT type = 0, UINT helpId = 0);
int AfxMessageBox(UINT stringId, UINT type = 0, UINT helpId = static_cast<UINT>(-1));
