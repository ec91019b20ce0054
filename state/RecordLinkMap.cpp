/*
 * Maps a record key plus store index to an entry id and back, and reads and writes these links in
 * an archive. Each RecordLink lives in a room of m_pool, and m_keyIndex and m_entryIdIndex both
 * point at it, so Insert and Unlink must change the two together. Links refer to their store by
 * its position in m_storeIds. A successful search sets m_pCurrent, from which GetEntryId,
 * GetRecordKey and RemoveCurrent then work.
 */
#include "state/RecordLinkMap.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "framework/message/AppendNumber.h"
#include "platform/mfc/CArchive.h"
#include "platform/win/HexCodec.h"
#include "state/ArchiveHex.h"

namespace {

constexpr UINT kHashSize = 17;
// Must stay in ascending order, because ReadLinks takes the first size that is large enough.
constexpr UINT kHashSizes[] = {59, 103, 509, 1009, 2003, 3001, 5003, 7919};
constexpr UINT kWorkBufferSize = 512;
// The bytes of a link in the file at least: two lengths and two DWORDs.
constexpr ULONGLONG kMinLinkBytes = 12;

// The value of each character as a hex digit, or -1.
struct HexDigits {
    signed char value[256];
    constexpr HexDigits() : value() {
        for (int c = 0; c < 256; ++c) value[c] = static_cast<signed char>(hex::DigitValue(static_cast<char>(c)));
    }
};
constexpr HexDigits kHexDigits;

int DigitOf(char c) { return kHexDigits.value[static_cast<unsigned char>(c)]; }

// Hex text of an even length whose bytes fit a WORD length.
bool IsStorableHex(const CString& text) {
    const int n = text.GetLength();
    if (n % 2 || n / 2 > 0xFFFF) return false;
    const char* digits = text.GetString();
    // A bad digit is -1, which has all bits set, so once it is ORed in the result stays negative
    // and one test after the loop is enough.
    int bad = 0;
    for (int i = 0; i < n; ++i) bad |= DigitOf(digits[i]);
    return bad >= 0;
}

// The count bytes of 2 * count hex digits; false (out partly written) at a character that
// is not a hex digit.
bool BytesOfHex(const char* digits, size_t count, BYTE* out) {
    int bad = 0;
    for (size_t i = 0; i < count; ++i) {
        const int high = DigitOf(digits[2 * i]), low = DigitOf(digits[2 * i + 1]);
        bad |= high | low;
        // The masks keep a bad digit from spilling into other bits; the byte is then meaningless,
        // but the return value reports it. For "A7" the digits 10 and 7 give 160 + 7 = 167.
        out[i] = static_cast<BYTE>((high & 15) << 4 | (low & 15));
    }
    return bad >= 0;
}

// A WORD length and that many bytes, as upper-case hex.
CString ReadHex(CArchive& ar) {
    WORD length = 0;
    ar >> length;
    // The length comes from the file, so it is checked before any text is built from it.
    ar.CheckAvailable(length);
    CString text;
    kdAppendHexRead(ar, length, text);
    return text;
}

// The work buffer that converts hex texts to bytes for writing; a text that is not storable
// hex is written as no bytes.
class HexWriter {
public:
    bool Write(CArchive& ar, const CString& hex) {
        const size_t n = static_cast<size_t>(hex.GetLength());
        UINT count = n % 2 || n / 2 > 0xFFFF ? 0 : static_cast<UINT>(n / 2);
        if (count > m_buffer.size()) {
            // The text is checked before the buffer grows, so no memory is taken for a long text
            // that would be written as empty anyway.
            if (!IsStorableHex(hex)) {
                count = 0;
            } else {
                try {
                    m_buffer.resize(count);
                } catch (const std::bad_alloc&) {
                    return false;
                }
            }
        }
        if (count && !BytesOfHex(hex.GetString(), count, m_buffer.data())) count = 0;
        // The length is written even when it is 0, which keeps the following fields in place for
        // the reader. "0A1F" becomes the WORD 2 and the bytes 0A and 1F.
        ar << static_cast<WORD>(count);
        if (count) ar.Write(m_buffer.data(), count);
        return true;
    }
    bool Ready() {
        try {
            // Texts of up to 1024 digits fit this size, so Write has to grow the buffer for longer
            // ones only.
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

// Returns raw memory without a link in it, or null when no block can be allocated; the caller
// constructs the link there.
void* RecordLinkMap::LinkPool::Take() {
    if (!m_pFree) {
        auto* block = static_cast<Block*>(::operator new(sizeof(Block), std::nothrow));
        if (!block) return nullptr;
        block->next = m_pBlocks;
        m_pBlocks = block;
        // Rooms are pushed from last to first, so that they are handed out in address order: of
        // three rooms, 2, 1 and 0 are pushed and 0 is taken first.
        for (size_t i = std::size(block->rooms); i-- > 0;) {
            block->rooms[i].next = m_pFree;
            m_pFree = &block->rooms[i];
        }
    }
    Room* room = m_pFree;
    m_pFree = room->next;
    return room->bytes;
}

void RecordLinkMap::LinkPool::Give(RecordLink* link) {
    // The destructor has to run first, because the free-list pointer is then written into the room
    // the link occupied.
    link->~RecordLink();
    Room* room = reinterpret_cast<Room*>(link);
    room->next = m_pFree;
    m_pFree = room;
}

// Frees the blocks without destroying links still in them, so every link must have been passed to
// Give before.
void RecordLinkMap::LinkPool::Clear() {
    while (m_pBlocks) {
        Block* next = m_pBlocks->next;
        ::operator delete(m_pBlocks);
        m_pBlocks = next;
    }
    m_pFree = nullptr;
}

RecordLinkMap::RecordLinkMap() { m_keyIndex.InitHashTable(kHashSize); }

RecordLinkMap::~RecordLinkMap() { RemoveAll(); }

// The record key followed by the store index in decimal ("%s%d").
CString RecordLinkMap::KeyOf(const CString& recordKey, DWORD storeIndex) {
    CString key;
    // Eleven characters are enough for the longest signed 32-bit number, -2147483648.
    key.Preallocate(recordKey.GetLength() + 11);
    key += recordKey;
    KdAppendDecimal(key, static_cast<int>(storeIndex));
    return key;
}

// The same key, made in the room of the last one.
const CString& RecordLinkMap::LookupKey(const CString& recordKey, DWORD storeIndex) {
    // The result refers to m_lookupKey, which the next call overwrites, so it must be used at once
    // and not kept.
    m_lookupKey.Preallocate(recordKey.GetLength() + 11);
    m_lookupKey = recordKey;
    KdAppendDecimal(m_lookupKey, static_cast<int>(storeIndex));
    return m_lookupKey;
}

int RecordLinkMap::InternStoreId(const CString& storeId, DWORD& index) {
    for (int i = 0; i < m_storeIds.GetSize(); ++i) {
        if (m_storeIds[i] == storeId) {
            index = static_cast<DWORD>(i);
            return 0;
        }
    }
    // Links hold these positions, so ids are only appended and must not be moved or removed
    // singly.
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
    // Store would write such a text as no bytes, so it is refused here instead of being lost on
    // saving.
    if (!IsStorableHex(entryId) || !IsStorableHex(recordKey)) return -1;
    return Insert(CString(recordKey), storeIndex, CString(entryId), value);
}

// A link of the same key, then one of the same entry id, gives way; the new link's key goes
// to the head of its bucket as an added key does.
int RecordLinkMap::Insert(CString&& recordKey, DWORD storeIndex, CString&& entryId, DWORD value) {
    CString key = KeyOf(recordKey, storeIndex);
    void** slot = &m_keyIndex[std::move(key)];
    if (*slot) {
        Unlink(static_cast<RecordLink*>(*slot));
        // Unlink has removed the key together with its slot, so the old pointer is no longer valid
        // and the slot is created anew.
        slot = &m_keyIndex[LookupKey(recordKey, storeIndex)];
    }
    const size_t entryHash = decltype(m_entryIdIndex)::HashOf(entryId);
    // With links 0A to 1C and 0B to 2C in one store, inserting 0A to 2C removes the first through
    // its key and the second here, leaving a single link. The hash is computed once and serves
    // both this search and the Add below.
    if (RecordLink* holder = m_entryIdIndex.Find(entryId, entryHash)) Unlink(holder);
    void* room = m_pool.Take();
    auto* link = room ? ::new (room) RecordLink(value, std::move(recordKey), storeIndex, std::move(entryId)) : nullptr;
    if (!link) {
        // The slot was created before the link, so it is taken out again; RemoveAll and Store
        // expect a link behind every key. Links displaced above are not restored.
        m_keyIndex.RemoveKey(LookupKey(recordKey, storeIndex));
        return -1;
    }
    *slot = link;
    m_entryIdIndex.Add(link, entryHash);
    m_pCurrent = link;
    return 0;
}

BOOL RecordLinkMap::Find(const CString& recordKey, const CString& storeId) {
    if (storeId.IsEmpty()) return FALSE;
    DWORD index = 0;
    // An unknown store id is appended even by this search, so it will also be written by Store.
    InternStoreId(storeId, index);
    return FindByStoreIndex(recordKey, index);
}

BOOL RecordLinkMap::FindByStoreIndex(const CString& recordKey, DWORD storeIndex) {
    void* found = nullptr;
    // A miss leaves m_pCurrent on the link found earlier, so the result must be checked before the
    // current link is used.
    if (!m_keyIndex.Lookup(LookupKey(recordKey, storeIndex), found)) return FALSE;
    m_pCurrent = static_cast<RecordLink*>(found);
    return TRUE;
}

BOOL RecordLinkMap::FindByEntryId(const CString& entryId) {
    RecordLink* found = m_entryIdIndex.Find(entryId);
    if (!found) return FALSE;
    m_pCurrent = found;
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
    // The index may lie outside the list, since AddByStoreIndex and ReadLinks accept any value;
    // the store id is then empty and the call still succeeds.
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
    // Both removals read their keys from the link itself, so the link can go back to the pool only
    // after them.
    m_keyIndex.RemoveKey(LookupKey(link->m_strRecordKey, link->m_nStoreIndex));
    m_entryIdIndex.Remove(link->m_strEntryId);
    if (m_pCurrent == link) m_pCurrent = nullptr;
    m_pool.Give(link);
}

void RecordLinkMap::RemoveAll() {
    // Destroys the links while m_keyIndex can still reach them; afterwards the indexes are emptied
    // and the blocks freed.
    for (const auto* pair = m_keyIndex.PGetFirstAssoc(); pair; pair = m_keyIndex.PGetNextAssoc(pair))
        m_pool.Give(static_cast<RecordLink*>(pair->value));
    m_keyIndex.RemoveAll();
    m_entryIdIndex.Clear();
    m_pool.Clear();
    m_keyIndex.InitHashTable(kHashSize);
    m_storeIds.RemoveAll();
    m_pCurrent = nullptr;
}

int RecordLinkMap::Store(CArchive& ar) {
    HexWriter writer;
    if (!writer.Ready()) return static_cast<int>(E_OUTOFMEMORY);
    // ReadLinks depends on this order: the store count and ids, the link count, then for each link
    // its record key, entry id, store index and value.
    ar << static_cast<DWORD>(m_storeIds.GetSize());
    for (int i = 0; i < m_storeIds.GetSize(); ++i)
        if (!writer.Write(ar, m_storeIds[i])) {
            ar.Abort();
            return static_cast<int>(E_OUTOFMEMORY);
        }
    ar << static_cast<DWORD>(m_keyIndex.GetCount());
    for (const auto* pair = m_keyIndex.PGetFirstAssoc(); pair; pair = m_keyIndex.PGetNextAssoc(pair)) {
        const auto* link = static_cast<const RecordLink*>(pair->value);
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
        // Archive exceptions are not caught here and reach the caller. In either case, what was
        // read up to then stays in the map.
        return static_cast<int>(E_OUTOFMEMORY);
    }
    return 0;
}

void RecordLinkMap::ReadLinks(CArchive& ar) {
    DWORD stores = 0;
    ar >> stores;
    // Each id takes at least the two bytes of its length. The product is formed in 64 bits,
    // because 0x80000000 * 2 would wrap to 0 in a DWORD.
    ar.CheckAvailable(static_cast<ULONGLONG>(stores) * 2);
    // Replaces the store ids but removes no links, so the map should be empty before loading;
    // older links would point into the new list.
    m_storeIds.SetSize(static_cast<int>(stores));
    for (DWORD i = 0; i < stores; ++i) m_storeIds[static_cast<int>(i)] = ReadHex(ar);

    DWORD count = 0;
    ar >> count;
    ar.CheckAvailable(static_cast<ULONGLONG>(count) * kMinLinkBytes);
    // Allows a fifth more buckets than links: 100 links want 120 and get 509, 14 want 16 and keep
    // the initial 17, and 8000 want 9600 and get the largest size, 7919.
    const ULONGLONG wanted = static_cast<ULONGLONG>(count) * 12 / 10;
    if (wanted > kHashSize) {
        UINT size = kHashSizes[std::size(kHashSizes) - 1];
        for (UINT candidate : kHashSizes)
            if (candidate >= wanted) {
                size = candidate;
                break;
            }
        m_keyIndex.InitHashTable(size);
    }
    for (DWORD i = 0; i < count; ++i) {
        CString recordKey = ReadHex(ar);
        CString entryId = ReadHex(ar);
        DWORD storeIndex = 0;
        DWORD value = 0;
        // All four fields are read even for a link that is then skipped, so the next one starts at
        // the right byte. Where two links share a key or an entry id, Insert lets the later one
        // replace the earlier.
        ar >> storeIndex >> value;
        // Read ids are storable hex; an empty one is refused as AddByStoreIndex refuses it.
        if (!recordKey.IsEmpty() && !entryId.IsEmpty()) Insert(std::move(recordKey), storeIndex, std::move(entryId), value);
    }
}
