#include "outlook/mapi/MapiUtils.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "outlook/mapi/CMsgStoreCache.h"
#include "platform/win/HexCodec.h"

namespace {

IMAPISession* g_session = nullptr;
CString g_lastError;

// Frees a MAPI buffer or releases an object when it goes out of scope.
struct BufferGuard {
    void* p = nullptr;
    ~BufferGuard() { MAPIFreeBuffer(p); }
};
struct ReleaseGuard {
    IUnknown* p = nullptr;
    ~ReleaseGuard() {
        if (p) p->Release();
    }
};

// The store with that hex id: from the cache, else opened with the session and cached
// under its own PR_STORE_ENTRYID. The caller releases it.
HRESULT StoreOf(const CString& storeId, IMsgStore** store, DWORD* context = nullptr) {
    *store = nullptr;
    if (context) *context = 0;
    CMsgStoreCache& cache = CMsgStoreCache::Instance();
    if (cache.Lookup(storeId, store)) return S_OK;
    ULONG cb = 0;
    BufferGuard id;
    HexToBinary(storeId, &cb, reinterpret_cast<LPBYTE*>(&id.p));
    IMsgStore* opened = nullptr;
    HRESULT hr = g_session->OpenMsgStore(0, cb, static_cast<LPENTRYID>(id.p), nullptr, MAPI_BEST_ACCESS, &opened);
    if (FAILED(hr)) {
        if (context) *context = 0x4011;
        return hr;
    }
    ReleaseGuard keep{opened};
    LPSPropValue own = nullptr;
    hr = HrGetOneProp(opened, PR_STORE_ENTRYID, &own);
    if (FAILED(hr)) {
        if (context) *context = 0x4007;
        return hr;
    }
    cache.Add(own->Value.bin.cb, own->Value.bin.lpb, opened);
    MAPIFreeBuffer(own);
    keep.p = nullptr;
    *store = opened;
    return S_OK;
}

// Opens a folder by hex ids for the move utilities.
HRESULT OpenFolder(const CString& storeId, const CString& folderId, IMAPIFolder** folder) {
    IUnknown* u = nullptr;
    HRESULT hr = MapiOpenEntryByHexIds(storeId, folderId, &u, MAPI_BEST_ACCESS, &IID_IMAPIFolder);
    *folder = static_cast<IMAPIFolder*>(u);
    return hr;
}

void LastErrorOf(IMAPIFolder* folder, HRESULT hr) {
    LPMAPIERROR err = nullptr;
    if (SUCCEEDED(folder->GetLastError(hr, 0, &err)) && err && err->lpszError) g_lastError = err->lpszError;
    MAPIFreeBuffer(err);
}

HRESULT MoveList(const std::vector<CString>& ids, const CString& fromStoreId, const CString& fromFolderId,
                 const CString& toStoreId, const CString& toFolderId) {
    IMAPIFolder* from = nullptr;
    HRESULT hr = OpenFolder(fromStoreId, fromFolderId, &from);
    if (FAILED(hr)) {
        g_lastError = "Open From folder failed.";
        return hr;
    }
    ReleaseGuard keepFrom{from};
    IMAPIFolder* to = nullptr;
    hr = OpenFolder(toStoreId, toFolderId, &to);
    if (FAILED(hr)) {
        g_lastError = "Open To folder failed.";
        return hr;
    }
    ReleaseGuard keepTo{to};
    BufferGuard list;
    hr = MAPIAllocateBuffer(sizeof(ENTRYLIST), &list.p);
    if (FAILED(hr)) {
        g_lastError = "AllocateMore failed.";
        return hr;
    }
    auto* entries = static_cast<LPENTRYLIST>(list.p);
    entries->cValues = static_cast<ULONG>(ids.size());
    void* bins = nullptr;
    hr = MAPIAllocateMore(static_cast<ULONG>(std::max<size_t>(1, ids.size()) * sizeof(SBinary)), list.p, &bins);
    if (FAILED(hr)) {
        g_lastError = "AllocateMore failed.";
        return hr;
    }
    entries->lpbin = static_cast<SBinary*>(bins);
    for (size_t i = 0; i < ids.size(); ++i) {
        ULONG cb = 0;
        BufferGuard bytes;
        HexToBinary(ids[i], &cb, reinterpret_cast<LPBYTE*>(&bytes.p));
        void* copy = nullptr;
        hr = MAPIAllocateMore(cb ? cb : 1, list.p, &copy);
        if (FAILED(hr)) {
            g_lastError = "AllocateMore failed.";
            return hr;
        }
        if (cb) std::memcpy(copy, bytes.p, cb);
        entries->lpbin[i].cb = cb;
        entries->lpbin[i].lpb = static_cast<LPBYTE>(copy);
    }
    hr = from->CopyMessages(entries, nullptr, to, 0, nullptr, MESSAGE_MOVE);
    if (FAILED(hr)) LastErrorOf(from, hr);
    return hr;
}

}  // namespace

void SetMapiSession(IMAPISession* session) { g_session = session; }

IMAPISession* GetMapiSession() { return g_session; }

CString GetMapiLastError() { return g_lastError; }

HRESULT HexToBinary(const CString& hex, ULONG* count, LPBYTE* bytes) {
    *count = static_cast<ULONG>(hex.GetLength() / 2);
    *bytes = nullptr;
    void* buf = nullptr;
    HRESULT hr = MAPIAllocateBuffer(*count, &buf);
    if (FAILED(hr)) throw static_cast<LONG>(hr);
    const std::string_view text(hex.GetString(), static_cast<size_t>(hex.GetLength()));
    if (!hex::Decode(text, static_cast<LPBYTE>(buf))) {
        MAPIFreeBuffer(buf);
        throw static_cast<LONG>(MAPI_E_INVALID_PARAMETER);
    }
    *bytes = static_cast<LPBYTE>(buf);
    return hr;
}

void BinaryToHex(ULONG count, LPBYTE bytes, CString& out) {
    out.Empty();
    if (!count || !bytes) return;
    out = CString(hex::Encode(bytes, count));
}

HRESULT MapiOpenEntryByHexIds(const CString& storeId, const CString& entryId, IUnknown** object, ULONG flags,
                              LPCIID iid) {
    *object = nullptr;
    if (!g_session) return MAPI_E_UNCONFIGURED;
    IMsgStore* store = nullptr;
    HRESULT hr = StoreOf(storeId, &store);
    if (FAILED(hr)) return hr;
    ReleaseGuard keep{store};
    ULONG cb = 0;
    BufferGuard id;
    HexToBinary(entryId, &cb, reinterpret_cast<LPBYTE*>(&id.p));
    ULONG type = 0;
    return store->OpenEntry(cb, static_cast<LPENTRYID>(id.p), iid, flags, &type, object);
}

HRESULT GetParentEntryIdHex(const CString& storeId, const CString& entryId, CString& out) {
    out.Empty();
    if (!g_session) return MAPI_E_UNCONFIGURED;
    IUnknown* u = nullptr;
    // An item or a folder: opened as the interface both have.
    HRESULT hr = MapiOpenEntryByHexIds(storeId, entryId, &u, MAPI_BEST_ACCESS, &IID_IMAPIProp);
    if (FAILED(hr)) return hr;
    ReleaseGuard keep{u};
    auto* prop = static_cast<IMAPIProp*>(u);
    SizedSPropTagArray(1, tags) = {1, {PR_PARENT_ENTRYID}};
    ULONG n = 0;
    LPSPropValue vals = nullptr;
    hr = prop->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &n, &vals);
    if (FAILED(hr)) return hr;
    if (vals && n == 1 && vals->ulPropTag == PR_PARENT_ENTRYID) BinaryToHex(vals->Value.bin.cb, vals->Value.bin.lpb, out);
    MAPIFreeBuffer(vals);
    return S_OK;
}

HRESULT CompareEntryIds(ULONG count1, LPBYTE* id1, ULONG count2, LPBYTE* id2, BOOL* same) {
    *same = FALSE;
    const LPBYTE a = id1 ? *id1 : nullptr;
    const LPBYTE b = id2 ? *id2 : nullptr;
    if (count1 == count2 && (count1 == 0 || (a && b && std::memcmp(a, b, count1) == 0))) {
        *same = TRUE;
        return S_OK;
    }
    if (!g_session) return MAPI_E_UNCONFIGURED;
    ULONG result = FALSE;
    HRESULT hr = g_session->CompareEntryIDs(count1, reinterpret_cast<LPENTRYID>(a), count2,
                                            reinterpret_cast<LPENTRYID>(b), 0, &result);
    if (SUCCEEDED(hr) && result) *same = TRUE;
    return hr;
}

HRESULT CompareEntryIdToHex(ULONG count, LPBYTE* id, const CString& hex, BOOL* same) {
    *same = FALSE;
    ULONG cb = 0;
    BufferGuard other;
    HexToBinary(hex, &cb, reinterpret_cast<LPBYTE*>(&other.p));
    LPBYTE bytes = static_cast<LPBYTE>(other.p);
    return CompareEntryIds(count, id, cb, &bytes, same);
}

HRESULT CompareHexEntryIds(const CString& hex1, const CString& hex2, BOOL* same) {
    *same = FALSE;
    ULONG cb = 0;
    BufferGuard first;
    HexToBinary(hex1, &cb, reinterpret_cast<LPBYTE*>(&first.p));
    LPBYTE bytes = static_cast<LPBYTE>(first.p);
    return CompareEntryIdToHex(cb, &bytes, hex2, same);
}

BOOL IsSameHexEntryId(const CString& hex1, const CString& hex2) {
    if (hex1.IsEmpty() || hex2.IsEmpty()) return FALSE;
    if (hex1 == hex2) return TRUE;
    BOOL same = FALSE;
    CompareHexEntryIds(hex1, hex2, &same);
    return same;
}

HRESULT MapiCacheStore(const CString& storeId, DWORD* context) {
    *context = 0;
    if (storeId.IsEmpty()) return S_OK;
    if (!g_session) {
        *context = 0x4011;
        return MAPI_E_UNCONFIGURED;
    }
    IMsgStore* store = nullptr;
    HRESULT hr = StoreOf(storeId, &store, context);
    if (store) store->Release();
    return hr;
}

HRESULT MapiMoveMessage(const CString& messageId, const CString& fromStoreId, const CString& fromFolderId,
                        const CString& toStoreId, const CString& toFolderId) {
    return MoveList({messageId}, fromStoreId, fromFolderId, toStoreId, toFolderId);
}

HRESULT MapiMoveMessages(const CStringArray& messageIds, const CString& fromStoreId, const CString& fromFolderId,
                         const CString& toStoreId, const CString& toFolderId) {
    std::vector<CString> ids;
    for (int i = 0; i < messageIds.GetSize(); ++i) ids.push_back(messageIds[i]);
    return MoveList(ids, fromStoreId, fromFolderId, toStoreId, toFolderId);
}

void ResetMapiUtilsForTests() {
    CMsgStoreCache::Instance().RemoveAll();
    g_session = nullptr;
    g_lastError.Empty();
}
