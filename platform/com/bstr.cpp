/*
 * Allocates, measures and frees BSTRs. All allocation goes through AllocBytes, which puts the byte
 * length in front of the text and returns a pointer past it; the length and free functions step
 * back over that prefix, so they accept only pointers made here. A shared atomic counter follows
 * the live strings.
 */
#include "platform/com/bstr.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/win/codepage.h"

namespace {
std::atomic<long> g_live{0};

BSTR AllocBytes(const void* data, UINT bytes) {
    // For two characters this is 4 + 4 + 2 + 1 = 11 bytes. The extra byte lets an odd byte length
    // still end in a whole zero character when read as UTF-16.
    auto* block = static_cast<unsigned char*>(std::malloc(sizeof(DWORD) + bytes + sizeof(OLECHAR) + 1));
    if (!block) return nullptr;
    DWORD len = bytes;
    std::memcpy(block, &len, sizeof len);
    if (data) std::memcpy(block + sizeof(DWORD), data, bytes);
    else std::memset(block + sizeof(DWORD), 0, bytes);
    std::memset(block + sizeof(DWORD) + bytes, 0, sizeof(OLECHAR) + 1);
    ++g_live;
    return reinterpret_cast<BSTR>(block + sizeof(DWORD));
}

UINT WideLen(const OLECHAR* w) {
    UINT n = 0;
    while (w[n]) ++n;
    return n;
}
}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    return SysAllocStringLen(text, WideLen(text));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    return AllocBytes(text, length * static_cast<UINT>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) { return AllocBytes(bytes, length); }

BSTR AnsiToBstr(const char* text, size_t length) {
    BSTR b = AllocBytes(nullptr, static_cast<UINT>(length * sizeof(OLECHAR)));
    if (b) AnsiToWideInto(text, length, b);
    return b;
}

void SysFreeString(BSTR text) {
    if (!text) return;
    --g_live;
    std::free(reinterpret_cast<unsigned char*>(text) - sizeof(DWORD));
}

UINT SysStringByteLen(BSTR text) {
    if (!text) return 0;
    DWORD len;
    std::memcpy(&len, reinterpret_cast<unsigned char*>(text) - sizeof(DWORD), sizeof len);
    return len;
}

// Rounds down: a BSTR of 3 bytes has length 1.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

BOOL SysReAllocString(BSTR* target, const OLECHAR* text) {
    return SysReAllocStringLen(target, text, text ? WideLen(text) : 0);
}

BOOL SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
    if (!target) return FALSE;
    // Allocated before the old string is freed, because text may point into it and a failure must
    // leave *target unchanged.
    BSTR fresh = SysAllocStringLen(text, length);
    if (!fresh) return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

long SysLiveStringCount() { return g_live.load(); }
