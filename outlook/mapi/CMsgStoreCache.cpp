#include "outlook/mapi/CMsgStoreCache.h"

#include <cstring>
#include <new>

#include "outlook/mapi/MapiUtils.h"

CMsgStoreCacheEntry::CMsgStoreCacheEntry(ULONG count, LPBYTE entryId, IMsgStore* store)
    : m_cbEntryId(count), m_pEntryId(new BYTE[count ? count : 1]), m_pStore(store) {
    if (count) std::memcpy(m_pEntryId, entryId, count);
    if (m_pStore) m_pStore->AddRef();
}

CMsgStoreCacheEntry::~CMsgStoreCacheEntry() {
    if (m_pStore) m_pStore->Release();
    delete[] m_pEntryId;
}

CMsgStoreCache::CMsgStoreCache() : m_map(10) { m_map.InitHashTable(17); }

CMsgStoreCache::~CMsgStoreCache() { RemoveAll(); }

CMsgStoreCache& CMsgStoreCache::Instance() {
    static CMsgStoreCache cache;
    return cache;
}

int CMsgStoreCache::Add(ULONG count, LPBYTE storeEntryId, IMsgStore* store) {
    CString key;
    BinaryToHex(count, storeEntryId, key);
    return AddByHex(key, store);
}

int CMsgStoreCache::AddByHex(const CString& hex, IMsgStore* store) {
    IMsgStore* cached = nullptr;
    if (Lookup(hex, &cached)) {
        cached->Release();
        return 0;
    }
    ULONG cb = 0;
    LPBYTE bytes = nullptr;
    HexToBinary(hex, &cb, &bytes);
    auto* entry = new (std::nothrow) CMsgStoreCacheEntry(cb, bytes, store);
    MAPIFreeBuffer(bytes);
    if (!entry) return -1;
    m_map.SetAt(hex, entry);
    return 0;
}

BOOL CMsgStoreCache::Lookup(const CString& hex, IMsgStore** store) {
    *store = nullptr;
    void* found = nullptr;
    if (m_map.Lookup(hex, found)) {
        auto* entry = static_cast<CMsgStoreCacheEntry*>(found);
        entry->m_pStore->AddRef();
        *store = entry->m_pStore;
        return TRUE;
    }
    ULONG cb = 0;
    LPBYTE bytes = nullptr;
    HexToBinary(hex, &cb, &bytes);
    BOOL result = LookupBinary(cb, bytes, store);
    MAPIFreeBuffer(bytes);
    return result;
}

BOOL CMsgStoreCache::LookupBinary(ULONG count, LPBYTE entryId, IMsgStore** store) {
    *store = nullptr;
    for (POSITION pos = m_map.GetStartPosition(); pos;) {
        CString key;
        void* value = nullptr;
        m_map.GetNextAssoc(pos, key, value);
        auto* entry = static_cast<CMsgStoreCacheEntry*>(value);
        BOOL same = FALSE;
        CompareEntryIds(entry->m_cbEntryId, &entry->m_pEntryId, count, &entryId, &same);
        if (same) {
            entry->m_pStore->AddRef();
            *store = entry->m_pStore;
            return TRUE;
        }
    }
    return FALSE;
}

void CMsgStoreCache::RemoveAll() {
    for (POSITION pos = m_map.GetStartPosition(); pos;) {
        CString key;
        void* value = nullptr;
        m_map.GetNextAssoc(pos, key, value);
        delete static_cast<CMsgStoreCacheEntry*>(value);
    }
    m_map.RemoveAll();
}
