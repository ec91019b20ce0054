#include "state/RecordLinkMap.h"

#include <new>
#include <vector>

#include "framework/message/AppendNumber.h"
#include "platform/mapi/mapix.h"
#include "platform/mfc/CArchive.h"

namespace {

constexpr UINT kHashSize = 17;
constexpr UINT kHashSizes[] = {59, 103, 509, 1009, 2003, 3001, 5003, 7919};
constexpr UINT kWorkBufferSize = 512;
// The bytes of a link in the file at least: two lengths and two DWORDs.
constexpr ULONGLONG kMinLinkBytes = 12;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Hex text of an even length whose bytes fit a WORD length.
bool IsStorableHex(const CString& text) {
    const int n = text.GetLength();
    if (n % 2 || n / 2 > 0xFFFF) return false;
    const char* digits = text.GetString();
    for (int i = 0; i < n; ++i)
        if (!IsHexDigit(digits[i])) return false;
    return true;
}

CString HexOf(const std::vector<BYTE>& bytes) {
    CString text;
    if (bytes.empty()) return text;
    char* out = text.GetBuffer(static_cast<int>(bytes.size() * 2 + 1));
    HexFromBin(const_cast<LPBYTE>(bytes.data()), static_cast<int>(bytes.size()), out);
    text.ReleaseBuffer(static_cast<int>(bytes.size() * 2));
    return text;
}

// A WORD length and that many bytes, as upper-case hex.
CString ReadHex(CArchive& ar) {
    WORD length = 0;
    ar >> length;
    ar.CheckAvailable(length);
    std::vector<BYTE> bytes(length);
    if (length) ar.ReadExact(bytes.data(), length);
    return HexOf(bytes);
}

// The work buffer that converts hex texts to bytes for writing.
class HexWriter {
public:
    bool Write(CArchive& ar, const CString& hex) {
        const UINT count = IsStorableHex(hex) ? static_cast<UINT>(hex.GetLength() / 2) : 0;
        if (count > m_buffer.size()) {
            try {
                m_buffer.resize(count);
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        if (count) FBinFromHex(const_cast<LPSTR>(hex.GetString()), m_buffer.data());
        ar << static_cast<WORD>(count);
        if (count) ar.Write(m_buffer.data(), count);
        return true;
    }
    bool Ready() {
        try {
            m_buffer.resize(kWorkBufferSize);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

private:
    std::vector<BYTE> m_buffer;
};

}  // namespace

RecordLinkMap::RecordLinkMap() {
    m_keyIndex.InitHashTable(kHashSize);
    m_entryIdIndex.InitHashTable(kHashSize);
}

RecordLinkMap::~RecordLinkMap() { RemoveAll(); }

// The record key followed by the store index in decimal ("%s%d").
CString RecordLinkMap::KeyOf(const CString& recordKey, DWORD storeIndex) {
    CString key(recordKey);
    KdAppendDecimal(key, static_cast<int>(storeIndex));
    return key;
}

int RecordLinkMap::InternStoreId(const CString& storeId, DWORD& index) {
    for (int i = 0; i < m_storeIds.GetSize(); ++i) {
        if (m_storeIds[i] == storeId) {
            index = static_cast<DWORD>(i);
            return 0;
        }
    }
    index = static_cast<DWORD>(m_storeIds.Add(storeId));
    return 0;
}

int RecordLinkMap::Add(const CString& recordKey, const CString& storeId, const CString& entryId, DWORD value) {
    if (storeId.IsEmpty()) return -1;
    DWORD index = 0;
    InternStoreId(storeId, index);
    return AddByStoreIndex(recordKey, index, entryId, value);
}

int RecordLinkMap::AddByStoreIndex(const CString& recordKey, DWORD storeIndex, const CString& entryId, DWORD value) {
    if (entryId.IsEmpty() || recordKey.IsEmpty()) return -1;
    if (!IsStorableHex(entryId) || !IsStorableHex(recordKey)) return -1;
    const CString key = KeyOf(recordKey, storeIndex);
    void* found = nullptr;
    if (m_keyIndex.Lookup(key, found)) Unlink(static_cast<RecordLink*>(found));
    if (m_entryIdIndex.Lookup(entryId, found)) Unlink(static_cast<RecordLink*>(found));
    auto* link = new (std::nothrow) RecordLink(value, recordKey, storeIndex, entryId);
    if (!link) return -1;
    m_keyIndex.SetAt(key, link);
    m_entryIdIndex.SetAt(entryId, link);
    m_pCurrent = link;
    return 0;
}

BOOL RecordLinkMap::Find(const CString& recordKey, const CString& storeId) {
    if (storeId.IsEmpty()) return FALSE;
    DWORD index = 0;
    InternStoreId(storeId, index);
    return FindByStoreIndex(recordKey, index);
}

BOOL RecordLinkMap::FindByStoreIndex(const CString& recordKey, DWORD storeIndex) {
    void* found = nullptr;
    if (!m_keyIndex.Lookup(KeyOf(recordKey, storeIndex), found)) return FALSE;
    m_pCurrent = static_cast<RecordLink*>(found);
    return TRUE;
}

BOOL RecordLinkMap::FindByEntryId(const CString& entryId) {
    void* found = nullptr;
    if (!m_entryIdIndex.Lookup(entryId, found)) return FALSE;
    m_pCurrent = static_cast<RecordLink*>(found);
    return TRUE;
}

int RecordLinkMap::GetEntryId(const CString& recordKey, const CString& storeId, CString& entryId) {
    if (!Find(recordKey, storeId)) return -1;
    entryId = m_pCurrent->m_strEntryId;
    return entryId.IsEmpty() ? -1 : 0;
}

int RecordLinkMap::GetRecordKey(const CString& entryId, CString& recordKey, CString& storeId) {
    if (!FindByEntryId(entryId)) return -1;
    recordKey = m_pCurrent->m_strRecordKey;
    const DWORD index = m_pCurrent->m_nStoreIndex;
    storeId = index < static_cast<DWORD>(m_storeIds.GetSize()) ? m_storeIds[static_cast<int>(index)] : CString();
    return recordKey.IsEmpty() ? -1 : 0;
}

void RecordLinkMap::Remove(const CString& recordKey, const CString& storeId) {
    if (Find(recordKey, storeId)) RemoveCurrent();
}

void RecordLinkMap::RemoveByStoreIndex(const CString& recordKey, DWORD storeIndex) {
    if (FindByStoreIndex(recordKey, storeIndex)) RemoveCurrent();
}

void RecordLinkMap::RemoveByEntryId(const CString& entryId) {
    if (FindByEntryId(entryId)) RemoveCurrent();
}

void RecordLinkMap::RemoveCurrent() {
    if (m_pCurrent) Unlink(m_pCurrent);
    m_pCurrent = nullptr;
}

void RecordLinkMap::Unlink(RecordLink* link) {
    m_keyIndex.RemoveKey(KeyOf(link->m_strRecordKey, link->m_nStoreIndex));
    m_entryIdIndex.RemoveKey(link->m_strEntryId);
    if (m_pCurrent == link) m_pCurrent = nullptr;
    delete link;
}

void RecordLinkMap::RemoveAll() {
    for (POSITION pos = m_keyIndex.GetStartPosition(); pos;) {
        CString key;
        void* value = nullptr;
        m_keyIndex.GetNextAssoc(pos, key, value);
        delete static_cast<RecordLink*>(value);
    }
    m_keyIndex.RemoveAll();
    m_entryIdIndex.RemoveAll();
    m_keyIndex.InitHashTable(kHashSize);
    m_entryIdIndex.InitHashTable(kHashSize);
    m_storeIds.RemoveAll();
    m_pCurrent = nullptr;
}

int RecordLinkMap::Store(CArchive& ar) {
    HexWriter writer;
    if (!writer.Ready()) return static_cast<int>(E_OUTOFMEMORY);
    ar << static_cast<DWORD>(m_storeIds.GetSize());
    for (int i = 0; i < m_storeIds.GetSize(); ++i)
        if (!writer.Write(ar, m_storeIds[i])) {
            ar.Abort();
            return static_cast<int>(E_OUTOFMEMORY);
        }
    ar << static_cast<DWORD>(m_keyIndex.GetCount());
    for (POSITION pos = m_keyIndex.GetStartPosition(); pos;) {
        CString key;
        void* value = nullptr;
        m_keyIndex.GetNextAssoc(pos, key, value);
        const auto* link = static_cast<const RecordLink*>(value);
        if (!writer.Write(ar, link->m_strRecordKey) || !writer.Write(ar, link->m_strEntryId)) {
            ar.Abort();
            return static_cast<int>(E_OUTOFMEMORY);
        }
        ar << link->m_nStoreIndex << link->m_nValue;
    }
    return 0;
}

int RecordLinkMap::Load(CArchive& ar, DWORD) {
    try {
        ReadLinks(ar);
    } catch (const std::bad_alloc&) {
        return static_cast<int>(E_OUTOFMEMORY);
    }
    return 0;
}

void RecordLinkMap::ReadLinks(CArchive& ar) {
    DWORD stores = 0;
    ar >> stores;
    ar.CheckAvailable(static_cast<ULONGLONG>(stores) * 2);
    m_storeIds.SetSize(static_cast<int>(stores));
    for (DWORD i = 0; i < stores; ++i) m_storeIds[static_cast<int>(i)] = ReadHex(ar);

    DWORD count = 0;
    ar >> count;
    ar.CheckAvailable(static_cast<ULONGLONG>(count) * kMinLinkBytes);
    const ULONGLONG wanted = static_cast<ULONGLONG>(count) * 12 / 10;
    if (wanted > kHashSize) {
        UINT size = kHashSizes[std::size(kHashSizes) - 1];
        for (UINT candidate : kHashSizes)
            if (candidate >= wanted) {
                size = candidate;
                break;
            }
        m_keyIndex.InitHashTable(size);
        m_entryIdIndex.InitHashTable(size);
    }
    for (DWORD i = 0; i < count; ++i) {
        const CString recordKey = ReadHex(ar);
        const CString entryId = ReadHex(ar);
        DWORD storeIndex = 0;
        DWORD value = 0;
        ar >> storeIndex >> value;
        AddByStoreIndex(recordKey, storeIndex, entryId, value);
    }
}
