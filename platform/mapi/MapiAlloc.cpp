// The MAPI allocator (buffers with chained "more" blocks freed together; a buffer made with
// room carves its chained blocks from its own memory while they fit) and the property and
// row utilities.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/mapi/MapiImpl.h"
#include "platform/mapi/mapix.h"
#include "platform/sim/World.h"
#include "platform/win/HexCodec.h"

namespace {

// Each block starts with a header, and its magic decides what may be done with it: only a parent
// can have blocks chained to it or be released by MAPIFreeBuffer, while a chained block merely
// leads to its parent. FreeBlock overwrites the mark.
constexpr uint32_t kMagicParent = 0x4D415049;  // a buffer of its own
constexpr uint32_t kMagicMore = 0x4D4F5245;    // chained to a parent
constexpr uint32_t kMagicFreed = 0xDEADBEEF;

// The header lies directly in front of the pointer that callers get. Its alignment makes its size
// a multiple of 16 (48 bytes with 8-byte pointers), so the data behind it is aligned as well as
// the header is. The parent starts a singly linked list through which the free reaches each
// chained block.
struct alignas(16) Header {
    uint32_t magic;
    uint32_t size;
    Header* nextMore;  // parent: first chained block; chained block: the next one
    Header* parent;    // chained block: its parent
    char* room;        // parent: where the room for chained blocks left in its memory starts
    uint32_t roomLeft; // parent: bytes of that room still free
    bool inParent;     // chained block: carved from its parent's room (freed with it)
};

// Init raises this and FreeBlock lowers it, so carved blocks count just like those with memory of
// their own.
std::atomic<long> g_live{0};

// Works only on a pointer that Init returned: it steps back one header without a check, so a
// pointer into the middle of the data would have other bytes read as a header.
Header* HeaderOf(LPVOID p) { return reinterpret_cast<Header*>(static_cast<char*>(p) - sizeof(Header)); }

// Rounds up to a multiple of 16: 1 and 16 give 16, 17 gives 32. The mask works because an
// alignment is a power of two.
size_t Rounded(size_t size) { return (size + alignof(Header) - 1) & ~(alignof(Header) - 1); }

// Sets up a block in memory that the caller has already reserved, whether from malloc or from a
// parent's room, and returns the address behind the header.
void* Init(void* raw, ULONG size, uint32_t magic) {
    auto* h = static_cast<Header*>(raw);
    h->magic = magic;
    h->size = size;
    h->nextMore = nullptr;
    h->parent = nullptr;
    h->room = nullptr;
    h->roomLeft = 0;
    h->inParent = false;
    ++g_live;
    void* user = static_cast<char*>(raw) + sizeof(Header);
    // An empty request still clears one byte. That byte exists because both NewBlock and MoreRoom
    // count a size of 0 as 1.
    std::memset(user, 0, size ? size : 1);
    return user;
}

// One malloc holds the header, the rounded data and then the room. With a 48-byte header, size 20
// and room 64 make 48 + 32 + 64 = 144 bytes, and the room starts at offset 80.
void* NewBlock(ULONG size, uint32_t magic, size_t room = 0) {
    const size_t own = sizeof(Header) + Rounded(size ? size : 1);
    void* raw = std::malloc(own + room);
    if (!raw) return nullptr;
    void* user = Init(raw, size, magic);
    // Without room, Init's null pointer and zero count stay, and CarveBlock then refuses each
    // request, since even an empty block needs a header.
    if (room) {
        Header* h = static_cast<Header*>(raw);
        h->room = static_cast<char*>(raw) + own;
        h->roomLeft = static_cast<uint32_t>(room);
    }
    return user;
}

// A chained block from the parent's own room, or null when it has too little left.
void* CarveBlock(Header* parent, ULONG size) {
    const size_t need = mapi_impl::MoreRoom(size);
    // Tested before anything changes, so after a refusal a smaller block may still fit. With 64
    // bytes left and a 48-byte header, a request for 5 bytes takes all 64 and the next one gets
    // null.
    if (need > parent->roomLeft) return nullptr;
    void* raw = parent->room;
    // The amount taken is a multiple of 16, which keeps the next carved header aligned.
    parent->room += need;
    parent->roomLeft -= static_cast<uint32_t>(need);
    void* user = Init(raw, size, kMagicMore);
    // Must follow Init, which clears the flag. Without it FreeBlock would pass std::free an
    // address that malloc never returned.
    HeaderOf(user)->inParent = true;
    return user;
}

// The magic and the flag are handled while the header can still be read. A carved block is only
// marked and counted off, because its memory belongs to the parent's malloc.
void FreeBlock(Header* h) {
    h->magic = kMagicFreed;
    if (!h->inParent) std::free(h);
    --g_live;
}

}  // namespace

// This has to stay the exact amount CarveBlock takes, because callers add it up per block to size
// the room. With a 48-byte header, sizes 0 and 5 both need 64 bytes.
size_t mapi_impl::MoreRoom(size_t size) { return sizeof(Header) + Rounded(size ? size : 1); }

SCODE mapi_impl::AllocateBufferWithRoom(ULONG size, size_t room, LPVOID* buffer) {
    if (!buffer) return MAPI_E_INVALID_PARAMETER;
    *buffer = nullptr;
    // The simulated fault is asked for before any memory is taken, so a failure leaves nothing to
    // undo and *buffer null.
    if (sim::PlatformCall("MAPIAllocateBuffer")) return MAPI_E_NOT_ENOUGH_MEMORY;
    constexpr size_t kMostRoom = 1 << 20;  // larger data gets blocks of its own
    // A room over the limit is dropped whole, not cut down: 1048576 bytes are still reserved,
    // 1048577 give none, and each chained block then has its own malloc.
    void* p = NewBlock(size, kMagicParent, room <= kMostRoom ? room : 0);
    if (!p) return MAPI_E_NOT_ENOUGH_MEMORY;
    *buffer = p;
    return S_OK;
}

SCODE MAPIAllocateBuffer(ULONG size, LPVOID* buffer) { return mapi_impl::AllocateBufferWithRoom(size, 0, buffer); }

// The new block lives until its top parent is freed. Passing a chained block as parent is allowed
// and gives the same lifetime, as the list is flat and not a tree.
SCODE MAPIAllocateMore(ULONG size, LPVOID parent, LPVOID* buffer) {
    if (!buffer) return MAPI_E_INVALID_PARAMETER;
    *buffer = nullptr;
    if (!parent) return MAPI_E_INVALID_PARAMETER;
    Header* ph = HeaderOf(parent);
    if (ph->magic == kMagicMore) ph = ph->parent;  // a chained block's chain is its parent's
    if (!ph || ph->magic != kMagicParent) return MAPI_E_INVALID_PARAMETER;
    if (sim::PlatformCall("MAPIAllocateMore")) return MAPI_E_NOT_ENOUGH_MEMORY;
    void* p = CarveBlock(ph, size);
    // Running out of room is no error; the block then gets memory of its own and joins the same
    // chain.
    if (!p) p = NewBlock(size, kMagicMore);
    if (!p) return MAPI_E_NOT_ENOUGH_MEMORY;
    Header* h = HeaderOf(p);
    // The block is pushed at the front, so the chain runs from newest to oldest and no walk to its
    // end is needed.
    h->nextMore = ph->nextMore;
    h->parent = ph;
    ph->nextMore = h;
    *buffer = p;
    return S_OK;
}

// Returns 0 in every case, for null and for a chained block too, so callers can pass a pointer
// that may be null without testing it.
ULONG MAPIFreeBuffer(LPVOID buffer) {
    if (!buffer) return 0;
    Header* h = HeaderOf(buffer);
    if (h->magic != kMagicParent) return 0;  // a chained block goes with its parent
    for (Header* m = h->nextMore; m;) {
        // Read before FreeBlock, because a block with its own memory can't be read afterwards.
        Header* next = m->nextMore;
        FreeBlock(m);
        m = next;
    }
    // The parent goes last: the headers of carved blocks, which the loop reads, lie inside its
    // memory.
    FreeBlock(h);
    return 0;
}

long MapiLiveBufferCount() { return g_live.load(); }

void FreeProws(LPSRowSet rows) {
    if (!rows) return;
    // Each row's values are a separate buffer, not chained to the row set, so they must go while
    // the set that points to them still exists.
    for (ULONG i = 0; i < rows->cRows; ++i) MAPIFreeBuffer(rows->aRow[i].lpProps);
    MAPIFreeBuffer(rows);
}

void FreePadrlist(LPADRLIST list) {
    if (!list) return;
    for (ULONG i = 0; i < list->cEntries; ++i) MAPIFreeBuffer(list->aEntries[i].rgPropVals);
    MAPIFreeBuffer(list);
}

// Returns a pointer into values, not a copy, and the first match wins. A tag with a type must
// match whole, so a property present as PT_ERROR isn't found by its normal tag; with
// PT_UNSPECIFIED the id alone decides.
LPSPropValue PpropFindProp(LPSPropValue values, ULONG count, ULONG tag) {
    if (!values) return nullptr;
    for (ULONG i = 0; i < count; ++i) {
        if (values[i].ulPropTag == tag) return &values[i];
        if (PROP_TYPE(tag) == PT_UNSPECIFIED && PROP_ID(values[i].ulPropTag) == PROP_ID(tag)) return &values[i];
    }
    return nullptr;
}

namespace {

SCODE CopyBytes(const void* src, ULONG size, LPALLOCATEMORE more, LPVOID parent, void** out) {
    *out = nullptr;
    // Empty data succeeds with a null pointer, and neither the allocator nor src is touched.
    if (!size) return S_OK;
    SCODE sc = more(size, parent, out);
    if (FAILED(sc)) return sc;
    std::memcpy(*out, src, size);
    return S_OK;
}

}  // namespace

// The assignment copies the value with the source's pointers; the switch then replaces these with
// copies chained to parent. Types without a case are finished by the assignment. After a failure,
// the blocks already made stay chained and go when parent is freed, so dest must not be used.
SCODE PropCopyMore(LPSPropValue dest, LPSPropValue src, LPALLOCATEMORE more, LPVOID parent) {
    if (!dest || !src || !more) return MAPI_E_INVALID_PARAMETER;
    *dest = *src;
    void* p = nullptr;
    SCODE sc = S_OK;
    switch (PROP_TYPE(src->ulPropTag)) {
    case PT_STRING8: {
        // A null string is copied as an empty one. The size includes the terminator, so "abc"
        // takes 4 bytes.
        const char* s = src->Value.lpszA ? src->Value.lpszA : "";
        sc = CopyBytes(s, static_cast<ULONG>(std::strlen(s) + 1), more, parent, &p);
        dest->Value.lpszA = static_cast<LPSTR>(p);
        break;
    }
    case PT_UNICODE: {
        const char16_t* s = src->Value.lpszW ? src->Value.lpszW : u"";
        size_t n = 0;
        while (s[n]) ++n;
        // CopyBytes counts bytes, not characters: three characters and the terminator make 8.
        sc = CopyBytes(s, static_cast<ULONG>((n + 1) * sizeof(char16_t)), more, parent, &p);
        dest->Value.lpszW = static_cast<LPWSTR>(p);
        break;
    }
    case PT_BINARY:
        // The length came over with the assignment, so only the pointer needs replacing.
        sc = CopyBytes(src->Value.bin.lpb, src->Value.bin.cb, more, parent, &p);
        dest->Value.bin.lpb = static_cast<LPBYTE>(p);
        break;
    case PT_CLSID:
        sc = CopyBytes(src->Value.lpguid, sizeof(GUID), more, parent, &p);
        dest->Value.lpguid = static_cast<LPGUID>(p);
        break;
    case PT_MV_I2:
        sc = CopyBytes(src->Value.MVi.lpi, src->Value.MVi.cValues * sizeof(short), more, parent, &p);
        dest->Value.MVi.lpi = static_cast<short*>(p);
        break;
    case PT_MV_LONG:
        sc = CopyBytes(src->Value.MVl.lpl, src->Value.MVl.cValues * sizeof(LONG), more, parent, &p);
        dest->Value.MVl.lpl = static_cast<LONG*>(p);
        break;
    case PT_MV_DOUBLE:
    case PT_MV_APPTIME:
        sc = CopyBytes(src->Value.MVdbl.lpdbl, src->Value.MVdbl.cValues * sizeof(double), more, parent, &p);
        dest->Value.MVdbl.lpdbl = static_cast<double*>(p);
        break;
    case PT_MV_SYSTIME:
        sc = CopyBytes(src->Value.MVft.lpft, src->Value.MVft.cValues * sizeof(FILETIME), more, parent, &p);
        dest->Value.MVft.lpft = static_cast<FILETIME*>(p);
        break;
    case PT_MV_I8:
    case PT_MV_CURRENCY:
        sc = CopyBytes(src->Value.MVli.lpli, src->Value.MVli.cValues * sizeof(LARGE_INTEGER), more, parent, &p);
        dest->Value.MVli.lpli = static_cast<LARGE_INTEGER*>(p);
        break;
    case PT_MV_STRING8: {
        const ULONG n = src->Value.MVszA.cValues;
        // The copied array still points at the source's strings until the loop replaces each
        // entry. With n of 0 the array is null and the loop doesn't run.
        sc = CopyBytes(src->Value.MVszA.lppszA, n * sizeof(LPSTR), more, parent, &p);
        dest->Value.MVszA.lppszA = static_cast<LPSTR*>(p);
        for (ULONG i = 0; SUCCEEDED(sc) && i < n; ++i) {
            const char* s = src->Value.MVszA.lppszA[i] ? src->Value.MVszA.lppszA[i] : "";
            void* q = nullptr;
            sc = CopyBytes(s, static_cast<ULONG>(std::strlen(s) + 1), more, parent, &q);
            dest->Value.MVszA.lppszA[i] = static_cast<LPSTR>(q);
        }
        break;
    }
    case PT_MV_UNICODE: {
        const ULONG n = src->Value.MVszW.cValues;
        sc = CopyBytes(src->Value.MVszW.lppszW, n * sizeof(LPWSTR), more, parent, &p);
        dest->Value.MVszW.lppszW = static_cast<LPWSTR*>(p);
        for (ULONG i = 0; SUCCEEDED(sc) && i < n; ++i) {
            const char16_t* s = src->Value.MVszW.lppszW[i] ? src->Value.MVszW.lppszW[i] : u"";
            size_t len = 0;
            while (s[len]) ++len;
            void* q = nullptr;
            sc = CopyBytes(s, static_cast<ULONG>((len + 1) * sizeof(char16_t)), more, parent, &q);
            dest->Value.MVszW.lppszW[i] = static_cast<LPWSTR>(q);
        }
        break;
    }
    case PT_MV_BINARY: {
        const ULONG n = src->Value.MVbin.cValues;
        // The array copy brings each element's byte count along, which leaves only the data
        // pointers to replace.
        sc = CopyBytes(src->Value.MVbin.lpbin, n * sizeof(SBinary), more, parent, &p);
        dest->Value.MVbin.lpbin = static_cast<SBinary*>(p);
        for (ULONG i = 0; SUCCEEDED(sc) && i < n; ++i) {
            void* q = nullptr;
            sc = CopyBytes(src->Value.MVbin.lpbin[i].lpb, src->Value.MVbin.lpbin[i].cb, more, parent, &q);
            dest->Value.MVbin.lpbin[i].lpb = static_cast<LPBYTE>(q);
        }
        break;
    }
    default: break;
    }
    return sc;
}

// Gives either a complete copy or null. The values form one block and their data is chained to it,
// so a single MAPIFreeBuffer releases it all. A count of 0 still yields a non-null block with
// space for one value.
SCODE ScDupPropset(int count, LPSPropValue values, LPALLOCATEBUFFER allocate, LPSPropValue* copy) {
    if (!copy) return MAPI_E_INVALID_PARAMETER;
    *copy = nullptr;
    if (count < 0 || (count && !values) || !allocate) return MAPI_E_INVALID_PARAMETER;
    void* buf = nullptr;
    SCODE sc = allocate(static_cast<ULONG>(count ? count : 1) * sizeof(SPropValue), &buf);
    if (FAILED(sc)) return sc;
    auto* out = static_cast<LPSPropValue>(buf);
    for (int i = 0; i < count; ++i) {
        // The data is chained with MAPIAllocateMore whatever allocate is, so allocate must return
        // a block with this allocator's header, as MAPIAllocateBuffer does.
        sc = PropCopyMore(&out[i], &values[i], MAPIAllocateMore, buf);
        if (FAILED(sc)) {
            MAPIFreeBuffer(buf);
            return sc;
        }
    }
    *copy = out;
    return S_OK;
}

// On success the caller owns *value and frees it with MAPIFreeBuffer; on failure it is null.
HRESULT HrGetOneProp(LPMAPIPROP object, ULONG tag, LPSPropValue* value) {
    if (!value) return MAPI_E_INVALID_PARAMETER;
    *value = nullptr;
    if (!object) return MAPI_E_INVALID_PARAMETER;
    SizedSPropTagArray(1, tags) = {1, {tag}};
    ULONG count = 0;
    LPSPropValue vals = nullptr;
    HRESULT hr = object->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &vals);
    if (FAILED(hr)) return hr;
    if (!vals || count != 1) {
        MAPIFreeBuffer(vals);
        return MAPI_E_NOT_FOUND;
    }
    // GetProps can return a mere warning when the property is missing, with the reason inside the
    // value. That code becomes the result, read before the buffer is freed.
    if (PROP_TYPE(vals->ulPropTag) == PT_ERROR) {
        hr = vals->Value.err;
        MAPIFreeBuffer(vals);
        return hr;
    }
    *value = vals;
    return S_OK;
}

HRESULT HrSetOneProp(LPMAPIPROP object, LPSPropValue value) {
    if (!object || !value) return MAPI_E_INVALID_PARAMETER;
    LPSPropProblemArray problems = nullptr;
    HRESULT hr = object->SetProps(1, value, &problems);
    // SetProps can succeed as a whole while refusing a property, so with one value the first
    // problem is the real result.
    if (SUCCEEDED(hr) && problems && problems->cProblem) hr = problems->aProblem[0].scode;
    MAPIFreeBuffer(problems);
    return hr;
}

HRESULT HrQueryAllRows(LPMAPITABLE table, LPSPropTagArray columns, LPSRestriction restriction,
                       LPSSortOrderSet sortOrder, LONG maxRows, LPSRowSet* rows) {
    if (!rows) return MAPI_E_INVALID_PARAMETER;
    *rows = nullptr;
    if (!table) return MAPI_E_INVALID_PARAMETER;
    HRESULT hr = S_OK;
    if (columns && FAILED(hr = table->SetColumns(columns, TBL_BATCH))) return hr;
    if (restriction && FAILED(hr = table->Restrict(restriction, TBL_BATCH))) return hr;
    if (sortOrder && FAILED(hr = table->SortTable(sortOrder, TBL_BATCH))) return hr;
    // The cursor may stand anywhere after earlier reads; without this the query could miss the
    // first rows.
    if (FAILED(hr = table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr))) return hr;
    ULONG count = 0;
    if (FAILED(hr = table->GetRowCount(0, &count))) return hr;
    // A maxRows of 0 or less means no limit. With a limit of 100, 101 rows fail here before any
    // row is fetched, and *rows stays null.
    if (maxRows > 0 && count > static_cast<ULONG>(maxRows)) return MAPI_E_TABLE_TOO_BIG;
    return table->QueryRows(static_cast<LONG>(count ? count : 1), 0, rows);
}

// text must have space for 2 * count + 1 characters: 3 bytes give 6 digits and a zero at text[6].
// Null bytes or a count of 0 or less give an empty string.
void HexFromBin(LPBYTE bytes, int count, LPSTR text) {
    if (!text) return;
    const size_t n = bytes && count > 0 ? static_cast<size_t>(count) : 0;
    hex::Encode(bytes, n, text);
    text[2 * n] = 0;
}

// The size of bytes isn't passed, so the caller must make it large enough for the decoded text.
BOOL FBinFromHex(LPSTR text, LPBYTE bytes) {
    if (!text || !bytes) return FALSE;
    return hex::Decode(std::string_view(text), bytes) ? TRUE : FALSE;
}
