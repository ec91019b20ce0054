// COM start-up and object creation over a process-wide table of registered servers
// (program id, class id, factory), which stands in for the class registrations.
#pragma once
#include <functional>

#include "platform/com/unknown.h"

enum CLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
};
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

enum COINIT : DWORD {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
};

// Per-thread start-up: the first call gives S_OK, later ones S_FALSE (each needs its
// uninitialise); another threading model than the first gives RPC_E_CHANGED_MODE.
// Object creation does not depend on it: the host process has COM running.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD model);
void CoUninitialize();
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();
// Outstanding initialisations of the calling thread (tests check they balance).
int ComThreadInitCount();

// CO_E_CLASSSTRING for an unknown program id (compared without case).
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// REGDB_E_CLASSNOTREG when the class is not registered (or not for any of the
// contexts asked for); CLASS_E_NOAGGREGATION and the rest come from the factory.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD contexts, REFIID iid, LPVOID* object);

// Makes a new object and gives its iid interface with one reference.
using ComFactory = std::function<HRESULT(IUnknown* outer, REFIID iid, void** object)>;
// Registers a server for the given contexts; a registration with the same class id or
// program id replaces the earlier one. A null or empty program id registers the class
// id alone. E_INVALIDARG without a factory.
HRESULT ComRegisterServer(const char* progId, REFCLSID clsid, ComFactory factory,
                          DWORD contexts = CLSCTX_INPROC_SERVER);
// REGDB_E_CLASSNOTREG when the class was not registered.
HRESULT ComUnregisterServer(REFCLSID clsid);
void ComUnregisterAllServers();

// A factory for a class T (default-constructible ComObject): no aggregation.
template <class T>
HRESULT ComCreateObject(IUnknown* outer, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    T* created = new T();
    HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
}
