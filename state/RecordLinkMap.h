// RecordLinkMap: from an Outlook item's record key and store to its long-term entry id,
// kept between runs ("QLRecs.dat", or a stream of the settings note).
#pragma once
#include <utility>

#include "platform/mfc/CArray.h"
#include "platform/mfc/CMap.h"
#include "platform/mfc/CString.h"
#include "platform/win/wintypes.h"
#include "state/TextIndex.h"

class CArchive;

class RecordLink {
public:
    RecordLink() = default;
    RecordLink(DWORD value, const CString& recordKey, DWORD storeIndex, const CString& entryId)
        : m_nValue(value), m_strRecordKey(recordKey), m_nStoreIndex(storeIndex), m_strEntryId(entryId) {}
    RecordLink(DWORD value, CString&& recordKey, DWORD storeIndex, CString&& entryId)
        : m_nValue(value), m_strRecordKey(std::move(recordKey)), m_nStoreIndex(storeIndex), m_strEntryId(std::move(entryId)) {}
    virtual ~RecordLink() = default;

    DWORD m_nValue = 0;  // stored and read back; always 0 here
    CString m_strRecordKey;  // upper-case hex
    DWORD m_nStoreIndex = 0;  // position of the store id in the map's store list
    CString m_strEntryId;  // long-term entry id, upper-case hex
};

// Every link is in both indexes; the map owns its links. Ids are hex texts; record keys
// and entry ids that are not hex of an even length are refused like empty ones.
class RecordLinkMap {
public:
    RecordLinkMap();
    virtual ~RecordLinkMap();
    RecordLinkMap(const RecordLinkMap&) = delete;
    RecordLinkMap& operator=(const RecordLinkMap&) = delete;

    // 0, or -1 when the store id, the record key or the entry id is empty (nothing is
    // added; an empty store id is not interned). A link of the same key and store, and a
    // link of the same entry id, are replaced.
    int Add(const CString& recordKey, const CString& storeId, const CString& entryId, DWORD value);
    int AddByStoreIndex(const CString& recordKey, DWORD storeIndex, const CString& entryId, DWORD value);

    // Each makes the link found current; a miss leaves the current link as it was.
    BOOL Find(const CString& recordKey, const CString& storeId);
    BOOL FindByStoreIndex(const CString& recordKey, DWORD storeIndex);
    BOOL FindByEntryId(const CString& entryId);

    // 0 when a link was found and its entry id is not empty, else -1 (entryId is left
    // untouched when nothing was found).
    int GetEntryId(const CString& recordKey, const CString& storeId, CString& entryId);
    int GetRecordKey(const CString& entryId, CString& recordKey, CString& storeId);

    void Remove(const CString& recordKey, const CString& storeId);
    void RemoveByStoreIndex(const CString& recordKey, DWORD storeIndex);
    void RemoveByEntryId(const CString& entryId);
    void RemoveCurrent();
    void RemoveAll();

    // The position of the store id in the store list, appended when new. 0.
    int InternStoreId(const CString& storeId, DWORD& index);

    // The store list, then the links. 0, or 0x8007000E when no work buffer can be had.
    int Store(CArchive& ar);
    // The version is not looked at; ReadLinks does the work. 0 or 0x8007000E.
    int Load(CArchive& ar, DWORD version);
    void ReadLinks(CArchive& ar);

    int GetCount() const { return m_keyIndex.GetCount(); }
    UINT GetHashTableSize() const { return m_keyIndex.GetHashTableSize(); }
    const CStringArray& GetStoreIds() const { return m_storeIds; }
    const RecordLink* GetCurrent() const { return m_pCurrent; }

private:
    // The room of the links, made in blocks; a freed link's room is reused, and the blocks go
    // with RemoveAll.
    class LinkPool {
    public:
        LinkPool() = default;
        LinkPool(const LinkPool&) = delete;
        LinkPool& operator=(const LinkPool&) = delete;
        ~LinkPool() { Clear(); }
        void* Take();  // null when no memory can be had
        void Give(RecordLink* link);  // destroys the link
        void Clear();  // every link is destroyed already

    private:
        union Room {
            Room* next;
            alignas(RecordLink) unsigned char bytes[sizeof(RecordLink)];
        };
        struct Block {
            Block* next;
            Room rooms[256];
        };
        Block* m_pBlocks = nullptr;
        Room* m_pFree = nullptr;
    };

    LinkPool m_pool;  // before the indexes, so that it goes after them
    RecordLink* m_pCurrent = nullptr;
    CMapStringToPtr m_keyIndex;  // Format("%s%d", record key, store index) -> RecordLink*
    TextIndex<RecordLink, &RecordLink::m_strEntryId> m_entryIdIndex;
    CStringArray m_storeIds;

    CString m_lookupKey;  // the key of the last lookup, its room kept for the next

    static CString KeyOf(const CString& recordKey, DWORD storeIndex);
    const CString& LookupKey(const CString& recordKey, DWORD storeIndex);
    // Adds a link of ids already known to be storable hex.
    int Insert(CString&& recordKey, DWORD storeIndex, CString&& entryId, DWORD value);
    void Unlink(RecordLink* link);
};

// The file of the map in the HotSync folder, its version and the settings note's property.
constexpr const char* kdRecordLinksFileName = "QLRecs.dat";
constexpr DWORD kdRecordLinksVersion = 301;
constexpr LONG kdRecordLinksNoteProperty = 0xA01E;
