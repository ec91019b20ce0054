// Hash maps with MFC semantics: CMap and the typed maps built on it.
//
// Iteration order is deterministic. Maps with text or integer keys walk their hash
// table bucket by bucket (17 buckets unless InitHashTable says otherwise), and each
// bucket from its newest entry to its oldest; integers hash as key >> 4, so keys
// 0..15 share the first bucket. Maps keyed by pointers walk in insertion order, since
// addresses differ from run to run.
//
// A lookup goes through an index of the keys, so that it costs the same however many
// buckets the map has; the buckets decide only the order of a walk.
//
// GetNextAssoc computes the next position before it returns, so removing the entry it
// just returned (the usual walk-and-remove loop) is safe. Maps do not own the objects
// their pointers point to.
#pragma once
#include <new>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/mfc/CException.h"
#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"

inline UINT HashKey(const char* key) {
    UINT hash = 0;
    if (key)
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p) hash = (hash << 5) + hash + *p;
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
    struct CAssoc {
        CAssoc* pNext;      // next in the same bucket
        CAssoc* pIterPrev;  // insertion order
        CAssoc* pIterNext;
        UINT nHashValue;
        KEY key;
        VALUE value;
    };
    static constexpr bool kInsertionOrder = std::is_pointer_v<KEY>;
    // The index hashes and compares a key as the map does, given as KEY or as ARG_KEY.
    struct IndexHash {
        using is_transparent = void;
        template <class K>
        size_t operator()(const K& key) const {
            return HashKey(key);
        }
    };
    struct IndexEqual {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            if constexpr (std::is_same_v<A, KEY>)
                return a == b;
            else
                return b == a;
        }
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
        UINT hash;
        const CAssoc* a = Find(key, hash);
        if (!a) return FALSE;
        value = a->value;
        return TRUE;
    }
    // The value of key, added (value-initialised) when missing.
    VALUE& operator[](ARG_KEY key) {
        UINT hash;
        if (CAssoc* a = Find(key, hash)) return a->value;
        return Insert(key, hash)->value;
    }
    void SetAt(ARG_KEY key, ARG_VALUE value) { (*this)[key] = value; }
    BOOL RemoveKey(ARG_KEY key) {
        if (m_table.empty() || m_index.find(key) == m_index.end()) return FALSE;
        UINT hash = HashKey(key);
        CAssoc** link = &m_table[hash % m_nHashTableSize];
        for (CAssoc* a = *link; a; link = &a->pNext, a = a->pNext) {
            if (a->key == key) {
                *link = a->pNext;
                Free(a);
                return TRUE;
            }
        }
        return FALSE;
    }
    void RemoveAll() {
        for (CAssoc* a = m_pIterHead; a;) {
            CAssoc* next = a->pIterNext;
            delete a;
            a = next;
        }
        m_pIterHead = m_pIterTail = nullptr;
        m_nCount = 0;
        m_index.clear();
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
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            CAssoc*& head = m_table[(*it)->nHashValue % m_nHashTableSize];
            (*it)->pNext = head;
            head = *it;
        }
    }

protected:
    void AllocTable() {
        try {
            m_table.assign(m_nHashTableSize, nullptr);
        } catch (const std::bad_alloc&) {
            AfxThrowMemoryException();
        }
    }
    CAssoc* Find(ARG_KEY key, UINT& hash) const {
        hash = HashKey(key);
        if (m_table.empty()) return nullptr;
        auto found = m_index.find(key);
        return found == m_index.end() ? nullptr : found->second;
    }
    CAssoc* Insert(ARG_KEY key, UINT hash) {
        if (m_table.empty()) AllocTable();
        CAssoc* a;
        try {
            a = new CAssoc{nullptr, m_pIterTail, nullptr, hash, KEY(key), VALUE()};
        } catch (const std::bad_alloc&) {
            AfxThrowMemoryException();
        }
        try {
            m_index.emplace(a->key, a);
        } catch (const std::bad_alloc&) {
            delete a;
            AfxThrowMemoryException();
        }
        CAssoc*& head = m_table[hash % m_nHashTableSize];
        a->pNext = head;
        head = a;
        (m_pIterTail ? m_pIterTail->pIterNext : m_pIterHead) = a;
        m_pIterTail = a;
        ++m_nCount;
        return a;
    }
    void Free(CAssoc* a) {
        m_index.erase(a->key);
        (a->pIterPrev ? a->pIterPrev->pIterNext : m_pIterHead) = a->pIterNext;
        (a->pIterNext ? a->pIterNext->pIterPrev : m_pIterTail) = a->pIterPrev;
        delete a;
        --m_nCount;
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
    std::unordered_map<KEY, CAssoc*, IndexHash, IndexEqual> m_index;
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
