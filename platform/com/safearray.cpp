/*
 * Implements typed, multi-dimensional arrays that own their elements. Each descriptor sits behind
 * a hidden header holding a magic number and the element type; the public calls check the magic
 * and use the type to decide how an element is copied or released. Element storage is a separate
 * zeroed block, so an unset slot is already a valid empty value. Bounds are stored in reverse of
 * the caller's order, which lets the rightmost dimension grow or shrink without moving elements. A
 * lock count makes destroying and resizing fail while it is above zero.
 */
#include "platform/com/safearray.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/com/dispatch.h"

namespace {
std::atomic<long> g_liveArrays{0};

constexpr DWORD kMagic = 0x53414652;  // marks a descriptor made here
// Larger than Header needs, so that the descriptor starts 16 bytes into the block and its pointer
// member stays aligned.
constexpr size_t kHeader = 16;        // element type and magic, before the descriptor
constexpr UINT kMaxDims = 64;
constexpr uint64_t kMaxBytes = 0x7FFFFFFF;

struct Header {
    DWORD magic;
    VARTYPE vt;
};

Header* HeaderOf(SAFEARRAY* a) { return reinterpret_cast<Header*>(reinterpret_cast<unsigned char*>(a) - kHeader); }

bool Valid(SAFEARRAY* a) { return a && HeaderOf(a)->magic == kMagic; }

// A size of 0 marks an element type that arrays cannot hold; Allocate then refuses it.
ULONG ElementSize(VARTYPE vt, USHORT* features) {
    *features = FADF_HAVEVARTYPE;
    switch (vt) {
        case VT_I1: case VT_UI1: return 1;
        case VT_I2: case VT_UI2: case VT_BOOL: return 2;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
        case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY: return 8;
        case VT_BSTR: *features |= FADF_BSTR; return sizeof(BSTR);
        case VT_UNKNOWN: *features |= FADF_UNKNOWN; return sizeof(IUnknown*);
        case VT_DISPATCH: *features |= FADF_DISPATCH; return sizeof(IDispatch*);
        case VT_VARIANT: *features |= FADF_VARIANT; return sizeof(VARIANT);
        default: return 0;
    }
}

// One dimension without elements makes the whole count 0.
uint64_t ElementCount(const SAFEARRAY* a) {
    uint64_t n = 1;
    for (USHORT i = 0; i < a->cDims; ++i) n *= a->rgsabound[i].cElements;
    return n;
}

unsigned char* ElementAt(SAFEARRAY* a, uint64_t i) { return static_cast<unsigned char*>(a->pvData) + i * a->cbElements; }

// Frees what elements [from, to) own.
void ReleaseElements(SAFEARRAY* a, uint64_t from, uint64_t to) {
    VARTYPE vt = HeaderOf(a)->vt;
    // The slots keep their old pointers afterwards, so the caller must discard or overwrite this
    // range and not release it again.
    for (uint64_t i = from; i < to; ++i) {
        unsigned char* e = ElementAt(a, i);
        switch (vt) {
            case VT_BSTR: SysFreeString(*reinterpret_cast<BSTR*>(e)); break;
            case VT_VARIANT: VariantClear(reinterpret_cast<VARIANT*>(e)); break;
            case VT_UNKNOWN: {
                IUnknown* p = *reinterpret_cast<IUnknown**>(e);
                if (p) p->Release();
                break;
            }
            case VT_DISPATCH: {
                IDispatch* p = *reinterpret_cast<IDispatch**>(e);
                if (p) p->Release();
                break;
            }
            // Plain values own nothing, so the first one ends the whole loop.
            default: return;
        }
    }
}

// A null BSTR copies to null without being a failure, hence the separate flag. Copying by byte
// length keeps embedded NULs and an odd last byte.
BSTR CopyBstr(BSTR s, bool* failed) {
    *failed = false;
    if (!s) return nullptr;
    BSTR c = SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s));
    *failed = c == nullptr;
    return c;
}

// Copies one element from src into the zeroed or previously filled dest.
HRESULT CopyElement(VARTYPE vt, void* dest, const void* src, ULONG size) {
    switch (vt) {
        case VT_BSTR: {
            bool failed;
            // The copy is made before the old string is freed, so running out of memory leaves
            // dest unchanged.
            BSTR c = CopyBstr(*static_cast<const BSTR*>(src), &failed);
            if (failed) return E_OUTOFMEMORY;
            SysFreeString(*static_cast<BSTR*>(dest));
            *static_cast<BSTR*>(dest) = c;
            return S_OK;
        }
        case VT_VARIANT: return VariantCopy(static_cast<VARIANT*>(dest), static_cast<const VARIANT*>(src));
        case VT_UNKNOWN: {
            IUnknown* p = *static_cast<IUnknown* const*>(src);
            // AddRef comes before the old pointer's Release: if both are the same object,
            // releasing first could destroy it.
            if (p) p->AddRef();
            IUnknown* old = *static_cast<IUnknown**>(dest);
            *static_cast<IUnknown**>(dest) = p;
            if (old) old->Release();
            return S_OK;
        }
        case VT_DISPATCH: {
            IDispatch* p = *static_cast<IDispatch* const*>(src);
            if (p) p->AddRef();
            IDispatch* old = *static_cast<IDispatch**>(dest);
            *static_cast<IDispatch**>(dest) = p;
            if (old) old->Release();
            return S_OK;
        }
        default: std::memcpy(dest, src, size); return S_OK;
    }
}

// Turns one index per dimension into an element number, with the first index varying fastest. For
// dimensions of 3 elements from 1 and 4 elements from 0, indexes {2, 3} give 1 + 3 * 3 = 10.
HRESULT Offset(SAFEARRAY* a, const LONG* indexes, uint64_t* out) {
    if (!indexes) return E_INVALIDARG;
    uint64_t offset = 0, stride = 1;
    for (USHORT i = 0; i < a->cDims; ++i) {
        const SAFEARRAYBOUND& b = a->rgsabound[a->cDims - 1 - i];
        // Subtracting in 64 bits keeps a large index with a negative lower bound from overflowing.
        int64_t rel = static_cast<int64_t>(indexes[i]) - b.lLbound;
        if (rel < 0 || rel >= static_cast<int64_t>(b.cElements)) return DISP_E_BADINDEX;
        offset += static_cast<uint64_t>(rel) * stride;
        stride *= b.cElements;
    }
    *out = offset;
    return S_OK;
}

// Gives a descriptor with zeroed bounds, no locks and no storage; the caller sets the bounds and
// then calls AllocateData. Each success raises the live count, which FreeDescriptor lowers again.
SAFEARRAY* Allocate(VARTYPE vt, UINT dims) {
    if (dims == 0 || dims > kMaxDims) return nullptr;
    USHORT features;
    ULONG size = ElementSize(vt, &features);
    if (size == 0) return nullptr;
    // SAFEARRAY already contains the first bound, so only dims - 1 more are added.
    size_t bytes = kHeader + sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
    auto* block = static_cast<unsigned char*>(std::calloc(1, bytes));
    if (!block) return nullptr;
    auto* h = reinterpret_cast<Header*>(block);
    h->magic = kMagic;
    h->vt = vt;
    auto* a = reinterpret_cast<SAFEARRAY*>(block + kHeader);
    a->cDims = static_cast<USHORT>(dims);
    a->fFeatures = features;
    a->cbElements = size;
    ++g_liveArrays;
    return a;
}

// Frees the descriptor alone; storage in pvData must have been freed before, as its address is
// lost here.
void FreeDescriptor(SAFEARRAY* a) {
    HeaderOf(a)->magic = 0;
    std::free(HeaderOf(a));
    --g_liveArrays;
}

// Gives a (its bounds already set) zeroed storage for its elements.
bool AllocateData(SAFEARRAY* a) {
    uint64_t bytes = ElementCount(a) * a->cbElements;
    if (bytes > kMaxBytes) return false;
    a->pvData = nullptr;
    // An empty array is valid and has a null pvData.
    if (bytes == 0) return true;
    a->pvData = std::calloc(1, static_cast<size_t>(bytes));
    return a->pvData != nullptr;
}
}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
    if (!bounds) return nullptr;
    // Testing after each factor keeps the 64-bit product from wrapping. The loop stops at kMaxDims
    // because dims is not checked until Allocate, which rejects a larger count.
    uint64_t total = 1;
    for (UINT i = 0; i < dims && i < kMaxDims; ++i) {
        total *= bounds[i].cElements;
        if (total > kMaxBytes) return nullptr;
    }
    SAFEARRAY* a = Allocate(vt, dims);
    if (!a) return nullptr;
    // The caller's first dimension goes last, which leaves the rightmost one in rgsabound[0],
    // where SafeArrayRedim changes it.
    for (UINT i = 0; i < dims; ++i) a->rgsabound[dims - 1 - i] = bounds[i];
    if (!AllocateData(a)) {
        FreeDescriptor(a);
        return nullptr;
    }
    return a;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
    SAFEARRAYBOUND b = {elements, lowerBound};
    return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (!array) return S_OK;
    if (!Valid(array)) return E_INVALIDARG;
    // Tested before anything is released, so a locked array stays whole.
    if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    if (array->pvData) {
        ReleaseElements(array, 0, ElementCount(array));
        std::free(array->pvData);
    }
    FreeDescriptor(array);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!array) return S_OK;
    if (!Valid(array)) return E_INVALIDARG;
    VARTYPE vt = HeaderOf(array)->vt;
    // The copy starts unlocked, and its feature flags come from the element type alone, so
    // FADF_FIXEDSIZE is not carried over.
    SAFEARRAY* copy = Allocate(vt, array->cDims);
    if (!copy) return E_OUTOFMEMORY;
    for (USHORT i = 0; i < array->cDims; ++i) copy->rgsabound[i] = array->rgsabound[i];
    if (!AllocateData(copy)) {
        FreeDescriptor(copy);
        return E_OUTOFMEMORY;
    }
    uint64_t n = ElementCount(array);
    for (uint64_t i = 0; i < n; ++i) {
        HRESULT hr = CopyElement(vt, ElementAt(copy, i), ElementAt(array, i), array->cbElements);
        if (FAILED(hr)) {
            // Slots not yet reached are still zero, so destroying the partial copy releases just
            // what was copied.
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *out = copy;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return Valid(array) ? array->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* array) { return Valid(array) ? array->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
    if (!Valid(array) || !vt) return E_INVALIDARG;
    *vt = HeaderOf(array)->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!Valid(array) || !bound) return E_INVALIDARG;
    // Dimensions count from 1 in the caller's order: of three, dim 1 is rgsabound[2] and dim 3 is
    // rgsabound[0].
    if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
    *bound = array->rgsabound[array->cDims - dim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!Valid(array) || !bound) return E_INVALIDARG;
    if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
    // Five elements from 1 give an upper bound of 5; an empty dimension from 0 gives -1, one below
    // its lower bound.
    const SAFEARRAYBOUND& b = array->rgsabound[array->cDims - dim];
    *bound = static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

// Only counts holders so that destroy and redim are refused; it does not keep other threads out.
HRESULT SafeArrayLock(SAFEARRAY* array) {
    if (!Valid(array)) return E_INVALIDARG;
    if (array->cLocks >= 0xFFFF) return E_UNEXPECTED;
    ++array->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
    if (!Valid(array)) return E_INVALIDARG;
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (!data) return E_INVALIDARG;
    *data = nullptr;
    // The lock call also validates the array. After success the caller owes one
    // SafeArrayUnaccessData, even if the array is empty and the data pointer null.
    HRESULT hr = SafeArrayLock(array);
    if (FAILED(hr)) return hr;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

// Gives the address of the slot itself, not a copy, and takes no lock, so a later redim or destroy
// can leave the pointer dangling.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, const LONG* indexes, void** element) {
    if (!Valid(array) || !element) return E_INVALIDARG;
    uint64_t offset;
    HRESULT hr = Offset(array, indexes, &offset);
    if (FAILED(hr)) return hr;
    *element = ElementAt(array, offset);
    return S_OK;
}

// The caller owns what it receives: a BSTR to free, a reference to release or a VARIANT to clear.
// Whatever value held before is overwritten without being released.
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indexes, void* value) {
    if (!Valid(array) || !value) return E_INVALIDARG;
    uint64_t offset;
    HRESULT hr = Offset(array, indexes, &offset);
    if (FAILED(hr)) return hr;
    VARTYPE vt = HeaderOf(array)->vt;
    const unsigned char* e = ElementAt(array, offset);
    switch (vt) {
        case VT_BSTR: {
            bool failed;
            BSTR c = CopyBstr(*reinterpret_cast<const BSTR*>(e), &failed);
            if (failed) return E_OUTOFMEMORY;
            *static_cast<BSTR*>(value) = c;
            return S_OK;
        }
        case VT_VARIANT:
            // VariantCopy clears its destination first, so the caller's possibly uninitialised
            // VARIANT must be made empty.
            VariantInit(static_cast<VARIANT*>(value));
            return VariantCopy(static_cast<VARIANT*>(value), reinterpret_cast<const VARIANT*>(e));
        case VT_UNKNOWN: {
            IUnknown* p = *reinterpret_cast<IUnknown* const*>(e);
            if (p) p->AddRef();
            *static_cast<IUnknown**>(value) = p;
            return S_OK;
        }
        case VT_DISPATCH: {
            IDispatch* p = *reinterpret_cast<IDispatch* const*>(e);
            if (p) p->AddRef();
            *static_cast<IDispatch**>(value) = p;
            return S_OK;
        }
        default: std::memcpy(value, e, array->cbElements); return S_OK;
    }
}

// Stores a copy or a new reference and releases the slot's old content; the caller keeps its own
// value.
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indexes, const void* value) {
    if (!Valid(array)) return E_INVALIDARG;
    uint64_t offset;
    HRESULT hr = Offset(array, indexes, &offset);
    if (FAILED(hr)) return hr;
    VARTYPE vt = HeaderOf(array)->vt;
    unsigned char* e = ElementAt(array, offset);
    // BSTRs and interfaces come as the pointer itself; the rest as a pointer to the value.
    if (vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH) return CopyElement(vt, e, &value, array->cbElements);
    // Null is accepted above, where it stores a null pointer, but the other types need something
    // to read.
    if (!value) return E_INVALIDARG;
    return CopyElement(vt, e, value, array->cbElements);
}

HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* bound) {
    if (!Valid(array) || !bound) return E_INVALIDARG;
    if (array->cLocks > 0 || (array->fFeatures & FADF_FIXEDSIZE)) return DISP_E_ARRAYISLOCKED;
    // A slice is the element count for one index of the rightmost dimension. Shrinking 3 x 4 to 3
    // x 2 gives a slice of 3, an old count of 12 and a new one of 6, so elements 6 to 11 are
    // released.
    uint64_t slice = 1;
    for (USHORT i = 1; i < array->cDims; ++i) slice *= array->rgsabound[i].cElements;
    uint64_t oldCount = slice * array->rgsabound[0].cElements;
    uint64_t newCount = slice * bound->cElements;
    if (newCount * array->cbElements > kMaxBytes) return E_OUTOFMEMORY;
    if (newCount < oldCount) {
        // Must run before realloc, which may cut off the slots that hold these pointers.
        ReleaseElements(array, newCount, oldCount);
        if (newCount == 0) {
            // Freed explicitly because realloc with size 0 is not portable.
            std::free(array->pvData);
            array->pvData = nullptr;
        } else if (void* data = std::realloc(array->pvData, static_cast<size_t>(newCount * array->cbElements))) {
            array->pvData = data;  // on failure the larger block stays in use
        }
    } else if (newCount > oldCount) {
        // An empty array has a null pvData, which realloc treats as a fresh allocation. On failure
        // the old block and bounds still stand.
        void* data = std::realloc(array->pvData, static_cast<size_t>(newCount * array->cbElements));
        if (!data) return E_OUTOFMEMORY;
        // realloc leaves the added bytes undefined, and later calls would take them for owned
        // pointers.
        std::memset(static_cast<unsigned char*>(data) + oldCount * array->cbElements, 0,
                    static_cast<size_t>((newCount - oldCount) * array->cbElements));
        array->pvData = data;
    }
    // Also reached with an unchanged count, where just the lower bound may move: 0..4 becomes 1..5
    // over the same data.
    array->rgsabound[0] = *bound;
    return S_OK;
}

// Counts descriptors, including empty arrays; a failed create or copy leaves the number as it was.
long SafeArrayLiveCount() { return g_liveArrays.load(); }
