#include "outlook/om/OlHelpers.h"

#include "framework/error/CaughtException.h"
#include "platform/com/bstr.h"
#include "platform/mfc/CException.h"
#include "platform/outlookom/OlWrappers.h"

namespace {

constexpr int kFolderIdsFailed = 0x1281;
constexpr LCID kSystemLocale = 0x0800;

// The status an exception of a driver call stands for.
HRESULT StatusOf(CException* e) {
    HRESULT hr = E_FAIL;
    if (auto* d = dynamic_cast<COleDispatchException*>(e)) hr = d->m_scError ? d->m_scError : DISP_E_EXCEPTION;
    else if (auto* o = dynamic_cast<COleException*>(e)) hr = o->m_sc;
    e->Delete();
    return hr;
}

// Runs read on the folder that holds item: 0, or kFolderIdsFailed when there is
// no item or a call on it fails.
template <class Read>
int WithItemFolder(COleDispatchDriver& item, Read read) {
    if (!item.m_lpDispatch) return kFolderIdsFailed;
    try {
        OlItemDriver i;
        item.m_lpDispatch->AddRef();
        i.AttachDispatch(item.m_lpDispatch);
        MAPIFolder parent(i.GetParent());
        read(parent);
        return 0;
    } catch (...) {
        kdDiscardCaughtException();
    }
    return kFolderIdsFailed;
}

}  // namespace

int GetFolderPath(COleDispatchDriver& folder, CString& path) {
    path.Empty();
    try {
        MAPIFolder current;
        if (folder.m_lpDispatch) {
            folder.m_lpDispatch->AddRef();
            current.AttachDispatch(folder.m_lpDispatch);
        }
        while (GetDispatchTypeName(current) == "MAPIFolder") {
            path = "\\" + current.GetName() + path;
            current.AttachDispatch(current.GetParent());
        }
        return 0;
    } catch (...) {
        kdDiscardCaughtException();
    }
    return 1;
}

int GetItemFolderIds(COleDispatchDriver& item, CString& entryId, CString& storeId) {
    entryId.Empty();
    storeId.Empty();
    return WithItemFolder(item, [&](MAPIFolder& parent) {
        entryId = parent.GetEntryID();
        storeId = parent.GetStoreID();
    });
}

int GetItemFolderName(COleDispatchDriver& item, CString& name) {
    name.Empty();
    return WithItemFolder(item, [&](MAPIFolder& parent) { name = parent.GetName(); });
}

CString GetDispatchTypeName(COleDispatchDriver& object) {
    CString result = "Object";
    if (!object.m_lpDispatch) return result;
    ITypeInfo* info = nullptr;
    if (FAILED(object.m_lpDispatch->GetTypeInfo(0, kSystemLocale, &info)) || !info) return result;
    ITypeLib* lib = nullptr;
    UINT index = 0;
    if (SUCCEEDED(info->GetContainingTypeLib(&lib, &index)) && lib) {
        BSTR name = nullptr;
        if (SUCCEEDED(lib->GetDocumentation(static_cast<INT>(index), &name, nullptr, nullptr, nullptr)) && name)
            result = CString(name);
        SysFreeString(name);
        lib->Release();
    }
    info->Release();
    return result;
}

HRESULT GetDispIdOfName(COleDispatchDriver& object, LPCOLESTR name, DISPID* id) {
    if (!object.m_lpDispatch) return E_POINTER;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    return object.m_lpDispatch->GetIDsOfNames(IID_NULL, names, 1, kSystemLocale, id);
}

HRESULT GetPropertyByName(COleDispatchDriver& object, LPCOLESTR name, VARIANT* value) {
    VariantInit(value);
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = GetDispIdOfName(object, name, &id);
    if (FAILED(hr)) return hr;
    try {
        object.GetProperty(id, VT_VARIANT, value);
    } catch (CException* e) {
        return StatusOf(e);
    }
    return S_OK;
}

HRESULT PutPropertyByName(COleDispatchDriver& object, LPCOLESTR name, const VARIANT* value) {
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = GetDispIdOfName(object, name, &id);
    if (FAILED(hr)) return hr;
    try {
        object.SetProperty(id, VT_VARIANT, value);
    } catch (CException* e) {
        return StatusOf(e);
    }
    return S_OK;
}

HRESULT GetDispatchGuid(COleDispatchDriver& object, GUID* guid) {
    if (!object.m_lpDispatch) return E_POINTER;
    ITypeInfo* info = nullptr;
    HRESULT hr = object.m_lpDispatch->GetTypeInfo(0, kSystemLocale, &info);
    if (FAILED(hr)) return hr;
    if (!info) return E_FAIL;
    TYPEATTR* attr = nullptr;
    hr = info->GetTypeAttr(&attr);
    if (SUCCEEDED(hr)) {
        *guid = attr->guid;
        info->ReleaseTypeAttr(attr);
    }
    info->Release();
    return hr;
}
