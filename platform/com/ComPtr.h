// ComPtr<T>: an owning interface reference. Calling through an empty one raises
// _com_error(E_POINTER); taking its address (&ptr) releases what it held first, so it
// can receive an out-parameter. T names its interface id as T::kIid.
#pragma once
#include <cstddef>

#include "platform/com/combase.h"
#include "platform/com/comerror.h"
#include "platform/com/unknown.h"

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Holds p with a reference of its own (addRef) or takes over the caller's.
    explicit ComPtr(T* p, bool addRef = true) : m_p(p) {
        if (m_p && addRef) m_p->AddRef();
    }
    ComPtr(const ComPtr& other) : m_p(other.m_p) {
        if (m_p) m_p->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ~ComPtr() { Release(); }

    ComPtr& operator=(const ComPtr& other) {
        if (other.m_p) other.m_p->AddRef();
        Release();
        m_p = other.m_p;
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            Release();
            m_p = other.m_p;
            other.m_p = nullptr;
        }
        return *this;
    }
    // Holds p with a reference of its own.
    ComPtr& operator=(T* p) {
        if (p) p->AddRef();
        Release();
        m_p = p;
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) {
        Release();
        return *this;
    }

    T* operator->() const {
        if (!m_p) _com_issue_error(E_POINTER);
        return m_p;
    }
    T& operator*() const {
        if (!m_p) _com_issue_error(E_POINTER);
        return *m_p;
    }
    T** operator&() {
        Release();
        return &m_p;
    }
    operator T*() const { return m_p; }
    T* GetInterfacePtr() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // Takes over a reference without AddRef / gives it up without Release.
    void Attach(T* p) {
        Release();
        m_p = p;
    }
    T* Detach() {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    void Release() {
        if (m_p) {
            T* p = m_p;
            m_p = nullptr;
            p->Release();
        }
    }

    // Holds object's T interface (empty and E_NOINTERFACE when it has none).
    HRESULT QueryFrom(IUnknown* object) {
        Release();
        if (!object) return E_POINTER;
        return object->QueryInterface(T::kIid, reinterpret_cast<void**>(&m_p));
    }
    HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD contexts = CLSCTX_ALL) {
        Release();
        return CoCreateInstance(clsid, outer, contexts, T::kIid, reinterpret_cast<void**>(&m_p));
    }
    // The class looked up from its program id, then created.
    HRESULT CreateInstance(LPCOLESTR progId, IUnknown* outer = nullptr, DWORD contexts = CLSCTX_ALL) {
        Release();
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(progId, &clsid);
        if (FAILED(hr)) return hr;
        return CreateInstance(clsid, outer, contexts);
    }

private:
    T* m_p = nullptr;
};
