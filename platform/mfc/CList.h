// Doubly linked lists with MFC semantics: CList and the typed lists built on it.
// A POSITION names one element; it stays valid until that element is removed.
// Operations that need an element (GetHead on an empty list, a null POSITION)
// throw CInvalidArgException*. Lists do not own the objects their pointers point to.
#pragma once
#include <utility>

#include "platform/mfc/CException.h"
#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
    struct CNode {
        CNode* pNext;
        CNode* pPrev;
        TYPE data;
    };

public:
    explicit CList(int blockSize = 10) : m_nBlockSize(blockSize) {}
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;
    ~CList() override { RemoveAll(); }

    int GetCount() const { return m_nCount; }
    int GetSize() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }

    TYPE& GetHead() { return Need(m_pHead)->data; }
    const TYPE& GetHead() const { return Need(m_pHead)->data; }
    TYPE& GetTail() { return Need(m_pTail)->data; }
    const TYPE& GetTail() const { return Need(m_pTail)->data; }

    TYPE RemoveHead() {
        CNode* node = Need(m_pHead);
        TYPE value(std::move(node->data));
        Unlink(node);
        return value;
    }
    TYPE RemoveTail() {
        CNode* node = Need(m_pTail);
        TYPE value(std::move(node->data));
        Unlink(node);
        return value;
    }

    POSITION AddHead(ARG_TYPE value) { return Pos(Link(New(value), nullptr, m_pHead)); }
    POSITION AddTail(ARG_TYPE value) { return Pos(Link(New(value), m_pTail, nullptr)); }
    // Adds copies of every element of other (which may be this list) in their order.
    void AddHead(const CList* other) {
        if (!other) AfxThrowInvalidArgException();
        int n = other->m_nCount;
        CNode* node = other->m_pTail;
        for (int k = 0; k < n; ++k, node = node->pPrev) AddHead(node->data);
    }
    void AddTail(const CList* other) {
        if (!other) AfxThrowInvalidArgException();
        int n = other->m_nCount;
        CNode* node = other->m_pHead;
        for (int k = 0; k < n; ++k, node = node->pNext) AddTail(node->data);
    }
    void RemoveAll() {
        CNode* node = m_pHead;
        while (node) {
            CNode* next = node->pNext;
            delete node;
            node = next;
        }
        m_pHead = m_pTail = nullptr;
        m_nCount = 0;
    }

    POSITION GetHeadPosition() const { return Pos(m_pHead); }
    POSITION GetTailPosition() const { return Pos(m_pTail); }
    // The element at pos; pos moves to the next (null after the tail).
    TYPE& GetNext(POSITION& pos) {
        CNode* node = Need(Node(pos));
        pos = Pos(node->pNext);
        return node->data;
    }
    const TYPE& GetNext(POSITION& pos) const {
        CNode* node = Need(Node(pos));
        pos = Pos(node->pNext);
        return node->data;
    }
    TYPE& GetPrev(POSITION& pos) {
        CNode* node = Need(Node(pos));
        pos = Pos(node->pPrev);
        return node->data;
    }
    const TYPE& GetPrev(POSITION& pos) const {
        CNode* node = Need(Node(pos));
        pos = Pos(node->pPrev);
        return node->data;
    }
    TYPE& GetAt(POSITION pos) { return Need(Node(pos))->data; }
    const TYPE& GetAt(POSITION pos) const { return Need(Node(pos))->data; }
    void SetAt(POSITION pos, ARG_TYPE value) { Need(Node(pos))->data = value; }
    void RemoveAt(POSITION pos) { Unlink(Need(Node(pos))); }

    // A null position inserts at the head (InsertBefore) or the tail (InsertAfter).
    POSITION InsertBefore(POSITION pos, ARG_TYPE value) {
        if (!pos) return AddHead(value);
        CNode* at = Node(pos);
        return Pos(Link(New(value), at->pPrev, at));
    }
    POSITION InsertAfter(POSITION pos, ARG_TYPE value) {
        if (!pos) return AddTail(value);
        CNode* at = Node(pos);
        return Pos(Link(New(value), at, at->pNext));
    }

    // The first element equal to value after startAfter (from the head when null).
    POSITION Find(ARG_TYPE value, POSITION startAfter = nullptr) const {
        CNode* node = startAfter ? Node(startAfter)->pNext : m_pHead;
        for (; node; node = node->pNext)
            if (node->data == value) return Pos(node);
        return nullptr;
    }
    // The element at a zero-based index; null when out of range.
    POSITION FindIndex(int index) const {
        if (index < 0 || index >= m_nCount) return nullptr;
        CNode* node = m_pHead;
        while (index-- > 0) node = node->pNext;
        return Pos(node);
    }

protected:
    static POSITION Pos(CNode* node) { return reinterpret_cast<POSITION>(node); }
    static CNode* Node(POSITION pos) { return reinterpret_cast<CNode*>(pos); }
    static CNode* Need(CNode* node) {
        if (!node) AfxThrowInvalidArgException();
        return node;
    }
    static CNode* New(ARG_TYPE value) {
        try {
            return new CNode{nullptr, nullptr, TYPE(value)};
        } catch (const std::bad_alloc&) {
            AfxThrowMemoryException();
        }
    }
    CNode* Link(CNode* node, CNode* prev, CNode* next) {
        node->pPrev = prev;
        node->pNext = next;
        (prev ? prev->pNext : m_pHead) = node;
        (next ? next->pPrev : m_pTail) = node;
        ++m_nCount;
        return node;
    }
    void Unlink(CNode* node) {
        (node->pPrev ? node->pPrev->pNext : m_pHead) = node->pNext;
        (node->pNext ? node->pNext->pPrev : m_pTail) = node->pPrev;
        --m_nCount;
        delete node;
    }

    CNode* m_pHead = nullptr;
    CNode* m_pTail = nullptr;
    int m_nCount = 0;
    int m_nBlockSize;
};

class CPtrList : public CList<void*, void*> {
    DECLARE_DYNAMIC(CPtrList)
public:
    explicit CPtrList(int blockSize = 10) : CList(blockSize) {}
};

class CObList : public CList<CObject*, CObject*> {
    DECLARE_DYNAMIC(CObList)
public:
    explicit CObList(int blockSize = 10) : CList(blockSize) {}
};

class CStringList : public CList<CString, const CString&> {
    DECLARE_SERIAL(CStringList)
public:
    explicit CStringList(int blockSize = 10) : CList(blockSize) {}
    void Serialize(CArchive& ar) override;  // count, then the strings from the head
};
