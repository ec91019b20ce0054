// Hash maps with MFC semantics: CMap and the typed maps built on it.
//
// Iteration order is deterministic. Maps with text or integer keys walk their hash
// table bucket by bucket (17 buckets unless InitHashTable says otherwise), and each
// bucket from its newest entry to its oldest; integers hash as key >> 4, so keys
// 0..15 share the first bucket. Maps keyed by pointers walk in insertion order, since
// addresses differ from run to run.
//
// A lookup goes through an index of the keys (open addressing over the keys' hashes; whole
// integer and pointer keys), so that it costs the same however many buckets the map has;
// the buckets decide only the order of a walk.
//
// GetNextAssoc computes the next position before it returns, so removing the entry it
// just returned (the usual walk-and-remove loop) is safe. Maps do not own the objects
// their pointers point to.
#pragma once
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/mfc/CException.h"
#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"
#include "platform/mfc/TextHash.h"

// hash * 33 + c over the text's characters, four at a time.
inline UINT HashKey(const char* key) {
    if (!key) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(key);
    const size_t n = std::strlen(key);
    constexpr UINT k1 = 33, k2 = k1 * 33, k3 = k2 * 33, k4 = k3 * 33;
    UINT hash = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) hash = hash * k4 + p[i] * k3 + p[i + 1] * k2 + p[i + 2] * k1 + p[i + 3];
    for (; i < n; ++i) hash = hash * k1 + p[i];
    return hash;
}
inline UINT HashKey(const CString& key) { return HashKey(key.GetString()); }
template <class KEY>
    requires(std::is_integral_v<KEY> || std::is_enum_v<KEY> || std::is_pointer_v<KEY>)
inline UINT HashKey(KEY key) {
    if constexpr (std::is_pointer_v<KEY>)
        return static_cast<UINT>(reinterpret_cast<uintptr_t>(key) >> 4);
    else
        return static_cast<UINT>(key) >> 4;
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
public:
    // An entry as a walk by PGetFirstAssoc / PGetNextAssoc sees it.
    struct CPair {
        KEY key;
        VALUE value;
    };

private:
    struct CAssoc : CPair {
        template <class K>
        CAssoc(K&& k, CAssoc* iterPrev, UINT hash) : CPair{KEY(std::forward<K>(k)), VALUE()}, pIterPrev(iterPrev), nHashValue(hash) {}
        CAssoc* pNext = nullptr;  // next in the same bucket
        CAssoc* pPrev = nullptr;  // previous in the same bucket (null: the bucket's head)
        CAssoc* pIterPrev;        // insertion order
        CAssoc* pIterNext = nullptr;
        UINT nHashValue;
    };
    // Entries are made in blocks (at least the block size given to the constructor, more as
    // the map grows); a removed entry's room is reused, and the blocks go with RemoveAll.
    struct Block {
        Block* next;
        size_t count;
    };
    struct FreeSlot {
        FreeSlot* next;
    };
    static constexpr size_t kBlockHeader = (sizeof(Block) + alignof(CAssoc) - 1) / alignof(CAssoc) * alignof(CAssoc);
    static constexpr size_t kMaxBlockEntries = 1024;
    static constexpr bool kInsertionOrder = std::is_pointer_v<KEY>;
    // One slot of the index: the entry and its key's hash (null entry: a free slot).
    struct Slot {
        UINT hash;
        CAssoc* assoc;
    };

public:
    explicit CMap(int blockSize = 10) : m_nBlockSize(blockSize) {}
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;
    ~CMap() override { RemoveAll(); }

    int GetCount() const { return m_nCount; }
    int GetSize() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }
    UINT GetHashTableSize() const { return m_nHashTableSize; }

    BOOL Lookup(ARG_KEY key, VALUE& value) const {
        const CAssoc* a = Find(key, IndexHashOf(key));
        if (!a) return FALSE;
        value = a->value;
        return TRUE;
    }
    // The value of key, added (value-initialised) when missing.
    VALUE& operator[](ARG_KEY key) {
        const UINT indexHash = IndexHashOf(key);
        if (CAssoc* a = Find(key, indexHash)) return a->value;
        return Insert(key, indexHash)->value;
    }
    void SetAt(ARG_KEY key, ARG_VALUE value) { (*this)[key] = value; }
    // The same two, with a key made by the caller moved into the map when it is added (and
    // left as it was when the map has it).
    VALUE& operator[](KEY&& key)
        requires(!std::is_same_v<KEY, ARG_KEY>)
    {
        const UINT indexHash = IndexHashOf(key);
        if (CAssoc* a = Find(key, indexHash)) return a->value;
        return Insert(std::move(key), indexHash)->value;
    }
    void SetAt(KEY&& key, ARG_VALUE value)
        requires(!std::is_same_v<KEY, ARG_KEY>)
    {
        (*this)[std::move(key)] = value;
    }
    BOOL RemoveKey(ARG_KEY key) {
        CAssoc* a = Find(key, IndexHashOf(key));
        if (!a) return FALSE;
        (a->pPrev ? a->pPrev->pNext : m_table[a->nHashValue % m_nHashTableSize]) = a->pNext;
        if (a->pNext) a->pNext->pPrev = a->pPrev;
        Free(a);
        return TRUE;
    }
    void RemoveAll() {
        if constexpr (!std::is_trivially_destructible_v<CAssoc>)
            for (CAssoc* a = m_pIterHead; a;) {
                CAssoc* next = a->pIterNext;
                a->~CAssoc();
                a = next;
            }
        while (m_pBlocks) {
            Block* next = m_pBlocks->next;
            ::operator delete(m_pBlocks);
            m_pBlocks = next;
        }
        m_pFree = nullptr;
        m_nAllocated = 0;
        m_pIterHead = m_pIterTail = nullptr;
        m_nCount = 0;
        m_slots.clear();
        m_slots.shrink_to_fit();
        m_table.clear();
        m_table.shrink_to_fit();
    }

    POSITION GetStartPosition() const { return m_nCount == 0 ? nullptr : BEFORE_START_POSITION; }
    // The entry at pos; pos moves to the next entry (null after the last).
    void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const {
        const CAssoc* a = pos == BEFORE_START_POSITION ? First() : reinterpret_cast<const CAssoc*>(pos);
        if (!a) AfxThrowInvalidArgException();
        pos = reinterpret_cast<POSITION>(const_cast<CAssoc*>(After(a)));
        key = a->key;
        value = a->value;
    }
    // The same walk without copies: the first entry, then the one after pair (null at the
    // end). The pair must still be in the map when its successor is asked for.
    const CPair* PGetFirstAssoc() const { return First(); }
    CPair* PGetFirstAssoc() { return const_cast<CAssoc*>(First()); }
    const CPair* PGetNextAssoc(const CPair* pair) const { return After(static_cast<const CAssoc*>(pair)); }
    CPair* PGetNextAssoc(const CPair* pair) { return const_cast<CAssoc*>(After(static_cast<const CAssoc*>(pair))); }

    // Sets the number of buckets; entries already in the map are kept (re-hashed).
    void InitHashTable(UINT hashSize, BOOL allocNow = TRUE) {
        if (hashSize == 0) AfxThrowInvalidArgException();
        if (m_nCount == 0) {
            m_nHashTableSize = hashSize;
            m_table.clear();
            if (allocNow) AllocTable();
            return;
        }
        std::vector<CAssoc*> entries;
        for (POSITION pos = GetStartPosition(); pos;) {
            const CAssoc* a = pos == BEFORE_START_POSITION ? First() : reinterpret_cast<const CAssoc*>(pos);
            entries.push_back(const_cast<CAssoc*>(a));
            pos = reinterpret_cast<POSITION>(const_cast<CAssoc*>(After(a)));
        }
        m_nHashTableSize = hashSize;
        AllocTable();
        // Re-insert oldest-first per bucket so that each bucket keeps newest-first order.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) LinkIntoBucket(*it);
    }

protected:
    void AllocTable() {
        try {
            m_table.assign(m_nHashTableSize, nullptr);
        } catch (const std::bad_alloc&) {
            AfxThrowMemoryException();
        }
    }
    CAssoc* Find(ARG_KEY key, UINT indexHash) const {
        if (m_slots.empty()) return nullptr;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = SlotOf(indexHash); m_slots[i].assoc; i = (i + 1) & mask)
            if (m_slots[i].hash == indexHash && m_slots[i].assoc->key == key) return m_slots[i].assoc;
        return nullptr;
    }
    // The index's hash of a key, apart from the bucket hash that orders a walk. Integers and
    // pointers use the whole key (their bucket hash drops the low four bits, which would give
    // sixteen neighbouring keys one probe run); texts are hashed eight bytes at a time (long
    // hex ids are the usual keys).
    static UINT IndexHashOf(ARG_KEY key) {
        if constexpr (std::is_integral_v<KEY> || std::is_enum_v<KEY> || std::is_pointer_v<KEY>) {
            uint64_t k;
            if constexpr (std::is_pointer_v<KEY>)
                k = reinterpret_cast<uintptr_t>(key);
            else
                k = static_cast<uint64_t>(key);
            return static_cast<UINT>(k ^ (k >> 32));
        } else {
            return static_cast<UINT>(TextHash64(static_cast<const char*>(key)));
        }
    }
    // Adds key, whose index hash is given; the caller knows it is not in the map.
    template <class K>
    CAssoc* Insert(K&& key, UINT indexHash) {
        const UINT hash = HashKey(key);
        if (m_table.empty()) AllocTable();
        // The index grows before anything changes, so that a failure leaves the map whole.
        if ((static_cast<size_t>(m_nCount) + 1) * 4 > m_slots.size() * 3) GrowIndex();
        if (!m_pFree) AllocBlock();
        FreeSlot* slot = m_pFree;
        m_pFree = slot->next;
        CAssoc* a;
        try {
            a = ::new (static_cast<void*>(slot)) CAssoc(std::forward<K>(key), m_pIterTail, hash);
        } catch (const std::bad_alloc&) {
            slot->next = m_pFree;
            m_pFree = slot;
            AfxThrowMemoryException();
        }
        PlaceInIndex(a, indexHash);
        LinkIntoBucket(a);
        (m_pIterTail ? m_pIterTail->pIterNext : m_pIterHead) = a;
        m_pIterTail = a;
        ++m_nCount;
        return a;
    }
    void LinkIntoBucket(CAssoc* a) {
        CAssoc*& head = m_table[a->nHashValue % m_nHashTableSize];
        a->pPrev = nullptr;
        a->pNext = head;
        if (head) head->pPrev = a;
        head = a;
    }
    // The slot where a hash's probe starts (the hash spread over the index's size).
    size_t SlotOf(UINT hash) const {
        return static_cast<size_t>((static_cast<uint64_t>(hash) * 0x9E3779B97F4A7C15ULL) >> m_nSlotShift);
    }
    void PlaceInIndex(CAssoc* a, UINT indexHash) {
        const size_t mask = m_slots.size() - 1;
        size_t i = SlotOf(indexHash);
        while (m_slots[i].assoc) i = (i + 1) & mask;
        m_slots[i] = Slot{indexHash, a};
    }
    void GrowIndex() {
        const size_t size = m_slots.empty() ? 16 : m_slots.size() * 2;
        std::vector<Slot> old;
        try {
            old.assign(size, Slot{0, nullptr});
        } catch (const std::bad_alloc&) {
            AfxThrowMemoryException();
        }
        old.swap(m_slots);
        m_nSlotShift = 64;
        for (size_t n = size; n > 1; n >>= 1) --m_nSlotShift;
        for (const Slot& s : old)
            if (s.assoc) PlaceInIndex(s.assoc, s.hash);
    }
    // Takes a out of the index; the entries after it in its probe run move back.
    void RemoveFromIndex(const CAssoc* a) {
        const size_t mask = m_slots.size() - 1;
        size_t i = SlotOf(IndexHashOf(a->key));
        while (m_slots[i].assoc != a) i = (i + 1) & mask;
        for (size_t j = (i + 1) & mask; m_slots[j].assoc; j = (j + 1) & mask) {
            const size_t home = SlotOf(m_slots[j].hash);
            // The entry at j may fill the hole at i unless its probe starts after i.
            const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (stays) continue;
            m_slots[i] = m_slots[j];
            i = j;
        }
        m_slots[i] = Slot{0, nullptr};
    }
    void Free(CAssoc* a) {
        RemoveFromIndex(a);
        (a->pIterPrev ? a->pIterPrev->pIterNext : m_pIterHead) = a->pIterNext;
        (a->pIterNext ? a->pIterNext->pIterPrev : m_pIterTail) = a->pIterPrev;
        a->~CAssoc();
        FreeSlot* slot = ::new (static_cast<void*>(a)) FreeSlot{m_pFree};
        m_pFree = slot;
        --m_nCount;
    }
    // A block of room for entries, as big as the entries made so far (within limits).
    void AllocBlock() {
        size_t count = m_nAllocated < kMaxBlockEntries ? m_nAllocated : kMaxBlockEntries;
        const size_t least = m_nBlockSize > 0 ? static_cast<size_t>(m_nBlockSize) : 1;
        if (count < least) count = least;
        void* raw = ::operator new(kBlockHeader + count * sizeof(CAssoc), std::nothrow);
        if (!raw) AfxThrowMemoryException();
        m_pBlocks = ::new (raw) Block{m_pBlocks, count};
        unsigned char* room = static_cast<unsigned char*>(raw) + kBlockHeader;
        for (size_t i = count; i-- > 0;) m_pFree = ::new (static_cast<void*>(room + i * sizeof(CAssoc))) FreeSlot{m_pFree};
        m_nAllocated += count;
    }
    const CAssoc* First() const {
        if constexpr (kInsertionOrder) {
            return m_pIterHead;
        } else {
            for (CAssoc* head : m_table)
                if (head) return head;
            return nullptr;
        }
    }
    const CAssoc* After(const CAssoc* a) const {
        if constexpr (kInsertionOrder) {
            return a->pIterNext;
        } else {
            if (a->pNext) return a->pNext;
            for (UINT b = a->nHashValue % m_nHashTableSize + 1; b < m_nHashTableSize; ++b)
                if (m_table[b]) return m_table[b];
            return nullptr;
        }
    }

    std::vector<CAssoc*> m_table;
    UINT m_nHashTableSize = 17;
    int m_nCount = 0;
    int m_nBlockSize;
    CAssoc* m_pIterHead = nullptr;
    CAssoc* m_pIterTail = nullptr;
    std::vector<Slot> m_slots;  // a power of two in size, at most three quarters full
    int m_nSlotShift = 64;
    Block* m_pBlocks = nullptr;
    FreeSlot* m_pFree = nullptr;
    size_t m_nAllocated = 0;  // entries the blocks have room for
};

class CMapStringToPtr : public CMap<CString, const char*, void*, void*> {
    DECLARE_DYNAMIC(CMapStringToPtr)
public:
    explicit CMapStringToPtr(int blockSize = 10) : CMap(blockSize) {}
};

class CMapStringToOb : public CMap<CString, const char*, CObject*, CObject*> {
    DECLARE_DYNAMIC(CMapStringToOb)
public:
    explicit CMapStringToOb(int blockSize = 10) : CMap(blockSize) {}
};

class CMapStringToString : public CMap<CString, const char*, CString, const char*> {
    DECLARE_SERIAL(CMapStringToString)
public:
    explicit CMapStringToString(int blockSize = 10) : CMap(blockSize) {}
    // Count, then key and value of each entry in iteration order; loading adds to
    // the entries already in the map.
    void Serialize(CArchive& ar) override;
};

class CMapWordToPtr : public CMap<WORD, WORD, void*, void*> {
    DECLARE_DYNAMIC(CMapWordToPtr)
public:
    explicit CMapWordToPtr(int blockSize = 10) : CMap(blockSize) {}
};

class CMapWordToOb : public CMap<WORD, WORD, CObject*, CObject*> {
    DECLARE_DYNAMIC(CMapWordToOb)
public:
    explicit CMapWordToOb(int blockSize = 10) : CMap(blockSize) {}
};

class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {
    DECLARE_DYNAMIC(CMapPtrToPtr)
public:
    explicit CMapPtrToPtr(int blockSize = 10) : CMap(blockSize) {}
};

class CMapPtrToWord : public CMap<void*, void*, WORD, WORD> {
    DECLARE_DYNAMIC(CMapPtrToWord)
public:
    explicit CMapPtrToWord(int blockSize = 10) : CMap(blockSize) {}
};
