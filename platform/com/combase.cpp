/*
 * Keeps an in-process registry of class factories and counts COM initialisation per thread.
 * Servers are registered with a CLSID and an optional ProgID; CLSIDFromProgID turns the name into
 * the CLSID, and CoCreateInstance finds the factory for it and calls it. One mutex guards the
 * registry, while the counters are thread-local and need none.
 */
#include "platform/com/combase.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/win/codepage.h"

namespace {
struct Server {
    std::string progId;  // upper case for lookup
    CLSID clsid;
    ComFactory factory;
    DWORD contexts;
};

std::mutex g_lock;
std::vector<Server>& Servers() {
    static std::vector<Server> servers;
    return servers;
}

thread_local int t_initCount = 0;
thread_local DWORD t_model = 0;
thread_local int t_oleCount = 0;

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

size_t WideLength(LPCOLESTR s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}
}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD model) {
    model &= COINIT_APARTMENTTHREADED;
    // A thread keeps the model of its first call until its count is back to 0. A refused call is
    // not counted, so it must not be paired with CoUninitialize.
    if (t_initCount > 0 && model != t_model) return RPC_E_CHANGED_MODE;
    if (t_initCount == 0) t_model = model;
    return ++t_initCount == 1 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    if (t_initCount > 0) --t_initCount;
}

HRESULT OleInitialize(LPVOID reserved) {
    HRESULT hr = CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) return hr;
    ++t_oleCount;
    return hr;
}

void OleUninitialize() {
    // Without a matching OleInitialize this does nothing, so it cannot use up a count taken by a
    // plain CoInitialize.
    if (t_oleCount == 0) return;
    --t_oleCount;
    CoUninitialize();
}

int ComThreadInitCount() { return t_initCount; }

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    std::string key = Upper(WideToAnsi(progId, WideLength(progId)));
    std::lock_guard<std::mutex> guard(g_lock);
    for (const Server& s : Servers()) {
        // Servers registered without a ProgID have an empty one, which must not match an empty
        // name.
        if (!s.progId.empty() && s.progId == key) {
            *clsid = s.clsid;
            return S_OK;
        }
    }
    *clsid = CLSID_NULL;
    return CO_E_CLASSSTRING;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD contexts, REFIID iid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    ComFactory factory;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        for (const Server& s : Servers()) {
            if (IsEqualCLSID(s.clsid, clsid) && (s.contexts & contexts)) {
                factory = s.factory;
                break;
            }
        }
    }
    // The factory was copied under the lock and runs after its release. The mutex is not
    // recursive, so a factory that creates another object would otherwise deadlock.
    if (!factory) return REGDB_E_CLASSNOTREG;
    return factory(outer, iid, object);
}

HRESULT ComRegisterServer(const char* progId, REFCLSID clsid, ComFactory factory, DWORD contexts) {
    if (!factory) return E_INVALIDARG;
    std::string key = Upper(progId ? progId : "");
    std::lock_guard<std::mutex> guard(g_lock);
    auto& servers = Servers();
    for (auto it = servers.begin(); it != servers.end();) {
        // A new registration replaces those with the same CLSID or the same ProgID, so either
        // finds at most one server. An empty ProgID replaces nothing by name.
        if (IsEqualCLSID(it->clsid, clsid) || (!key.empty() && it->progId == key)) it = servers.erase(it);
        else ++it;
    }
    servers.push_back(Server{key, clsid, std::move(factory), contexts});
    return S_OK;
}

HRESULT ComUnregisterServer(REFCLSID clsid) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto& servers = Servers();
    for (auto it = servers.begin(); it != servers.end(); ++it) {
        if (IsEqualCLSID(it->clsid, clsid)) {
            servers.erase(it);
            return S_OK;
        }
    }
    return REGDB_E_CLASSNOTREG;
}

void ComUnregisterAllServers() {
    std::lock_guard<std::mutex> guard(g_lock);
    Servers().clear();
}
