/*
 * Binds an application object to a module's state and lets the rest of the program find it.
 * AfxWinInit fills a state and the object's names; the Afx getters then read whichever state is
 * current on the calling thread. AFX_MAINTAIN_STATE switches that state, and the resource handle
 * with it, for one scope. Message boxes and help requests end in sim::world(), unless
 * sim::PlatformCall returns true first.
 */
#include "platform/mfc/CWinApp.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/sim/World.h"
#include "platform/win/library.h"
#include "platform/win/resource.h"

namespace {

// Built on first use, so code running in static constructors can already call it.
AFX_MODULE_STATE& ProcessState() {
    static AFX_MODULE_STATE state;
    return state;
}

// Null means the process's state. Being per thread, a switch here leaves other threads on their
// own state.
thread_local AFX_MODULE_STATE* t_current = nullptr;

}  // namespace

AFX_MODULE_STATE* AfxGetModuleState() { return t_current ? t_current : &ProcessState(); }

// The initialisers save the old state and resource handle before the body changes them. A null
// state selects the process's state and leaves the resource handle alone.
AFX_MAINTAIN_STATE::AFX_MAINTAIN_STATE(AFX_MODULE_STATE* state)
    : m_pPrevious(t_current), m_hPreviousResources(AfxGetResourceHandle()) {
    t_current = state;
    if (state && state->m_hCurrentResourceHandle) AfxSetResourceHandle(state->m_hCurrentResourceHandle);
}

// Nested switches must end in reverse order, as scoped objects do; otherwise an outdated state
// would be put back.
AFX_MAINTAIN_STATE::~AFX_MAINTAIN_STATE() {
    t_current = m_pPrevious;
    AfxSetResourceHandle(m_hPreviousResources);
}

LPSTR AfxDupString(LPCSTR text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// Takes only memory from AfxDupString, since new[] needs delete[]. Null does nothing, so the
// destructor can pass names that were never set.
void AfxFreeString(LPCSTR text) { delete[] text; }

CWinApp::CWinApp(LPCSTR appName)
    : m_pszAppName(AfxDupString(appName)), m_pszExeName(nullptr), m_pszHelpFilePath(nullptr), m_hInstance(nullptr) {}

CWinApp::~CWinApp() {
    AfxFreeString(m_pszAppName);
    AfxFreeString(m_pszExeName);
    AfxFreeString(m_pszHelpFilePath);
    AFX_MODULE_STATE* state = AfxGetModuleState();
    // The comparison keeps another application registered in the same state from being cleared.
    if (state->m_pCurrentWinApp == this) state->m_pCurrentWinApp = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

void CWinApp::WinHelp(DWORD data, UINT command) {
    if (sim::PlatformCall("WinHelp")) return;
    char parameters[32];
    std::snprintf(parameters, sizeof parameters, "0x%X 0x%X", command, data);
    sim::world().desktop.recordShellRun(sim::ShellRun{"winhelp", m_pszHelpFilePath ? m_pszHelpFilePath : "",
                                                      parameters, "", 0});
}

void AfxWinInit(CWinApp* app, HINSTANCE instance, AFX_MODULE_STATE* state) {
    if (!state) state = &ProcessState();
    state->m_pCurrentWinApp = app;
    state->m_hCurrentInstanceHandle = instance;
    // A resource handle set beforehand is kept, so a module can take its resources from elsewhere.
    if (!state->m_hCurrentResourceHandle) state->m_hCurrentResourceHandle = instance;
    if (!app) return;
    app->m_hInstance = instance;

    char file[MAX_PATH] = {};
    GetModuleFileNameA(instance, file, MAX_PATH);
    std::string path(file);
    size_t slash = path.find_last_of("/\\");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
    // Names already set are kept. For "C:\app\tool.v2.dll" the stem is "tool.v2", as only the last
    // extension goes.
    if (!app->m_pszExeName) app->m_pszExeName = AfxDupString(stem.c_str());
    if (!app->m_pszAppName) app->m_pszAppName = AfxDupString(stem.c_str());
    if (!app->m_pszHelpFilePath) {
        size_t pathDot = path.find_last_of('.');
        // A dot before the last slash belongs to a directory: "/opt/app.d/tool" stays whole and
        // gives "/opt/app.d/tool.hlp".
        std::string help = (pathDot == std::string::npos || (slash != std::string::npos && pathDot < slash))
                               ? path
                               : path.substr(0, pathDot);
        app->m_pszHelpFilePath = AfxDupString((help + ".hlp").c_str());
    }
    // Borrowed from the application object, not copied.
    state->m_lpszCurrentAppName = app->m_pszAppName;
}

CWinApp* AfxGetApp() { return AfxGetModuleState()->m_pCurrentWinApp; }

HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }

LPCSTR AfxGetAppName() {
    LPCSTR name = AfxGetModuleState()->m_lpszCurrentAppName;
    return name ? name : "";
}

namespace {

int AskUser(LPCSTR text, UINT type, DWORD helpContext, int stringId) {
    if (sim::PlatformCall("AfxMessageBox")) return 0;
    sim::Prompt p;
    p.kind = "MessageBox";
    p.caption = AfxGetAppName();
    p.text = text ? text : "";
    p.type = type;
    p.helpContext = helpContext;
    p.stringId = stringId;
    return sim::world().user.ask(p).button;
}

}  // namespace

int AfxMessageBox(LPCSTR text, UINT type, UINT helpId) { return AskUser(text, type, helpId, 0); }

int AfxMessageBox(UINT stringId, UINT type, UINT helpId) {
    std::string text;
    LoadStringFromModule(AfxGetResourceHandle(), stringId, text);
    return AskUser(text.c_str(), type, helpId == static_cast<UINT>(-1) ? stringId : helpId, static_cast<int>(stringId));
}
