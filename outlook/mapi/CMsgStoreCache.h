// The process-wide cache of open message stores, keyed by the hex of each store's own
// PR_STORE_ENTRYID; a store is also found by any id that names it.
#pragma once
#include "platform/mapi/mapix.h"
#include "platform/mfc/CMap.h"
#include "platform/mfc/CString.h"

class CMsgStoreCacheEntry {
public:
    // A copy of the id and one reference on the store.
    CMsgStoreCacheEntry(ULONG count, LPBYTE entryId, IMsgStore* store);
    ~CMsgStoreCacheEntry();
    CMsgStoreCacheEntry(const CMsgStoreCacheEntry&) = delete;
    CMsgStoreCacheEntry& operator=(const CMsgStoreCacheEntry&) = delete;

    ULONG m_cbEntryId = 0;
    LPBYTE m_pEntryId = nullptr;
    IMsgStore* m_pStore = nullptr;
};

class CMsgStoreCache {
public:
    CMsgStoreCache();
    ~CMsgStoreCache();
    CMsgStoreCache(const CMsgStoreCache&) = delete;
    CMsgStoreCache& operator=(const CMsgStoreCache&) = delete;

    // The one cache of the library.
    static CMsgStoreCache& Instance();

    // Caches the store under the hex of the id given (pass the store's PR_STORE_ENTRYID);
    // nothing when a store with that id is cached already. 0, or -1 when the entry cannot
    // be made.
    int Add(ULONG count, LPBYTE storeEntryId, IMsgStore* store);
    int AddByHex(const CString& hex, IMsgStore* store);
    // The cached store with that id (one more reference for the caller), by the exact key,
    // else by comparing every entry with the id. Throws as HexToBinary does on bad hex.
    BOOL Lookup(const CString& hex, IMsgStore** store);
    BOOL LookupBinary(ULONG count, LPBYTE entryId, IMsgStore** store);
    // Releases every store and empties the cache.
    void RemoveAll();

    int GetCount() const { return m_map.GetCount(); }

private:
    CMapStringToPtr m_map;
};
