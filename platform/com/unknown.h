// IUnknown, the reference-counted base for the platform's COM objects, and the
// process-wide count of live COM objects (for "nothing left alive" checks).
#pragma once
#include <atomic>

#include "platform/com/guid.h"

class IUnknown {
public:
    static constexpr const IID& kIid = IID_IUnknown;
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;  // objects go away through Release
};
using LPUNKNOWN = IUnknown*;

// Number of platform COM objects currently alive (every ComObject counts itself).
long ComLiveObjectCount();

// Counts one live object from construction to destruction.
class ComLiveCounter {
public:
    ComLiveCounter();
    ComLiveCounter(const ComLiveCounter&);
    ~ComLiveCounter();
    ComLiveCounter& operator=(const ComLiveCounter&) { return *this; }
};

// Reference counting and QueryInterface for a class implementing interface I (which
// derives from IUnknown). A new object holds one reference, owned by its creator; the
// last Release deletes it. Derived classes answer for further interfaces through
// FindInterface.
template <class I>
class ComObject : public I {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        void* found = FindInterface(riid);
        if (!found) return E_NOINTERFACE;
        AddRef();
        *object = found;
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    ULONG RefCount() const { return m_refs.load(); }

protected:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() = default;

    // The pointer to hand out for riid, or null; answers IUnknown and I itself.
    virtual void* FindInterface(REFIID riid) {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, I::kIid)) return static_cast<I*>(this);
        return nullptr;
    }

private:
    std::atomic<ULONG> m_refs{1};
    ComLiveCounter m_live;
};
