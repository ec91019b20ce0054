// Arrays with MFC semantics: CArray and the typed arrays built on it.
// Indexes out of range throw CInvalidArgException*; allocation failure throws
// CMemoryException*. Arrays do not own the objects their pointers point to.
#pragma once
#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/mfc/CException.h"
#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
public:
    CArray() = default;
    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;

    int GetSize() const { return static_cast<int>(m_data.size()); }
    int GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return m_data.empty(); }
    int GetUpperBound() const { return GetSize() - 1; }

    // Resizes to newSize elements (new ones value-initialised); growBy >= 0 sets the
    // number of elements added at once when the array must grow (0: half as many
    // again as it holds).
    void SetSize(int newSize, int growBy = -1) {
        if (newSize < 0) AfxThrowInvalidArgException();
        if (growBy >= 0) m_nGrowBy = growBy;
        Reserve(newSize);
        Guard([&] { m_data.resize(static_cast<size_t>(newSize)); });
    }
    void FreeExtra() { Guard([&] { m_data.shrink_to_fit(); }); }
    void RemoveAll() {
        m_data.clear();
        m_data.shrink_to_fit();
    }

    const TYPE& GetAt(int i) const { return m_data[Check(i)]; }
    TYPE& GetAt(int i) { return m_data[Check(i)]; }
    void SetAt(int i, ARG_TYPE value) { m_data[Check(i)] = value; }
    TYPE& ElementAt(int i) { return m_data[Check(i)]; }
    const TYPE& ElementAt(int i) const { return m_data[Check(i)]; }
    const TYPE& operator[](int i) const { return GetAt(i); }
    TYPE& operator[](int i) { return ElementAt(i); }
    const TYPE* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }
    TYPE* GetData() { return m_data.empty() ? nullptr : m_data.data(); }

    // Sets element i, growing the array (new elements value-initialised) when needed.
    void SetAtGrow(int i, ARG_TYPE value) {
        if (i < 0) AfxThrowInvalidArgException();
        TYPE copy(value);
        if (i >= GetSize()) SetSize(i + 1);
        m_data[static_cast<size_t>(i)] = std::move(copy);
    }
    int Add(ARG_TYPE value) {
        int index = GetSize();
        SetAtGrow(index, value);
        return index;
    }
    // Appends the elements of src; returns the index of the first appended element.
    int Append(const CArray& src) {
        int old = GetSize();
        if (&src == this) {
            std::vector<TYPE> copy(m_data);
            Reserve(old + static_cast<int>(copy.size()));
            Guard([&] { m_data.insert(m_data.end(), copy.begin(), copy.end()); });
        } else {
            Reserve(old + src.GetSize());
            Guard([&] { m_data.insert(m_data.end(), src.m_data.begin(), src.m_data.end()); });
        }
        return old;
    }
    void Copy(const CArray& src) {
        if (&src != this) Guard([&] { m_data = src.m_data; });
    }

    // Inserts count copies of value before element index (index may be past the end:
    // the array then grows to reach it).
    void InsertAt(int index, ARG_TYPE value, int count = 1) {
        if (index < 0 || count < 0) AfxThrowInvalidArgException();
        if (count == 0) return;
        TYPE copy(value);
        if (index >= GetSize()) {
            SetSize(index + count);
        } else {
            Reserve(GetSize() + count);
            Guard([&] { m_data.insert(m_data.begin() + index, static_cast<size_t>(count), TYPE()); });
        }
        for (int k = 0; k < count; ++k) m_data[static_cast<size_t>(index + k)] = copy;
    }
    void InsertAt(int startIndex, const CArray* other) {
        if (!other || startIndex < 0) AfxThrowInvalidArgException();
        if (other->IsEmpty()) return;
        std::vector<TYPE> copy(other->m_data);
        InsertAt(startIndex, copy[0], static_cast<int>(copy.size()));
        for (size_t k = 0; k < copy.size(); ++k) m_data[static_cast<size_t>(startIndex) + k] = copy[k];
    }
    void RemoveAt(int index, int count = 1) {
        if (index < 0 || count < 0 || index > GetSize() - count) AfxThrowInvalidArgException();
        m_data.erase(m_data.begin() + index, m_data.begin() + index + count);
    }

protected:
    size_t Check(int i) const {
        if (i < 0 || i >= GetSize()) AfxThrowInvalidArgException();
        return static_cast<size_t>(i);
    }
    template <class F>
    static void Guard(F&& f) {
        try {
            f();
        } catch (const std::bad_alloc&) {
            AfxThrowMemoryException();
        } catch (const std::length_error&) {
            AfxThrowMemoryException();
        }
    }
    void Reserve(int newSize) {
        size_t want = static_cast<size_t>(newSize);
        if (want <= m_data.capacity()) return;
        size_t cap = m_data.capacity();
        cap = m_nGrowBy > 0 ? cap + static_cast<size_t>(m_nGrowBy) : std::max<size_t>(4, cap + cap / 2);
        cap = std::max(want, cap);
        Guard([&] { m_data.reserve(cap); });
    }

    std::vector<TYPE> m_data;
    int m_nGrowBy = 0;
};

class CByteArray : public CArray<BYTE, BYTE> {
    DECLARE_SERIAL(CByteArray)
public:
    void Serialize(CArchive& ar) override;  // count, then the bytes
};

class CWordArray : public CArray<WORD, WORD> {
    DECLARE_SERIAL(CWordArray)
public:
    void Serialize(CArchive& ar) override;  // count, then the WORDs
};

class CDWordArray : public CArray<DWORD, DWORD> {
    DECLARE_SERIAL(CDWordArray)
public:
    void Serialize(CArchive& ar) override;  // count, then the DWORDs
};

class CUIntArray : public CArray<UINT, UINT> {
    DECLARE_DYNAMIC(CUIntArray)
};

class CStringArray : public CArray<CString, const CString&> {
    DECLARE_SERIAL(CStringArray)
public:
    void Serialize(CArchive& ar) override;  // count, then the strings
};

class CPtrArray : public CArray<void*, void*> {
    DECLARE_DYNAMIC(CPtrArray)
};

class CObArray : public CArray<CObject*, CObject*> {
    DECLARE_DYNAMIC(CObArray)
};
