#include "outlook/mapi/CSPropValueList.h"

#include <cstring>

namespace {

SPropValue Value(ULONG tag) {
    SPropValue v;
    std::memset(&v, 0, sizeof v);
    v.ulPropTag = tag;
    return v;
}

}  // namespace

CSPropValueList::~CSPropValueList() { RemoveAll(); }

int CSPropValueList::AddString(ULONG tag, const CString& text) {
    SPropValue v = Value(tag);
    v.Value.lpszA = new char[static_cast<size_t>(text.GetLength()) + 1];
    std::memcpy(v.Value.lpszA, text.GetString(), static_cast<size_t>(text.GetLength()) + 1);
    return Add(v);
}

int CSPropValueList::AddLong(ULONG tag, LONG value) {
    SPropValue v = Value(tag);
    v.Value.l = value;
    return Add(v);
}

int CSPropValueList::AddBinary(ULONG tag, const BYTE* bytes, ULONG count) {
    SPropValue v = Value(tag);
    v.Value.bin.cb = count;
    v.Value.bin.lpb = new BYTE[count ? count : 1];
    if (count) std::memcpy(v.Value.bin.lpb, bytes, count);
    return Add(v);
}

int CSPropValueList::AddStringArray(ULONG tag, const CStringArray& strings) {
    const ULONG n = static_cast<ULONG>(strings.GetSize());
    void* buf = nullptr;
    // One pointer a string (the pointers of this platform are wider than 4 bytes).
    if (FAILED(MAPIAllocateBuffer((n ? n : 1) * static_cast<ULONG>(sizeof(LPSTR)), &buf))) return -1;
    auto* list = static_cast<LPSTR*>(buf);
    for (ULONG i = 0; i < n; ++i) {
        const CString& s = strings[static_cast<int>(i)];
        void* copy = nullptr;
        if (FAILED(MAPIAllocateMore(static_cast<ULONG>(s.GetLength()) + 1, buf, &copy))) {
            MAPIFreeBuffer(buf);
            return -1;
        }
        std::memcpy(copy, s.GetString(), static_cast<size_t>(s.GetLength()) + 1);
        list[i] = static_cast<LPSTR>(copy);
    }
    SPropValue v = Value(tag);
    v.Value.MVszA.cValues = n;
    v.Value.MVszA.lppszA = list;
    return Add(v);
}

int CSPropValueList::AddBoolean(ULONG tag, LONG value) {
    SPropValue v = Value(tag);
    v.Value.b = static_cast<unsigned short>(value & 0xFFFF);
    return Add(v);
}

int CSPropValueList::AddFileTime(ULONG tag, const FILETIME* value) {
    SPropValue v = Value(tag);
    if (value) v.Value.ft = *value;
    return Add(v);
}

int CSPropValueList::AddFileTime(ULONG tag, DWORD low, DWORD high) {
    SPropValue v = Value(tag);
    v.Value.ft.dwLowDateTime = low;
    v.Value.ft.dwHighDateTime = high;
    return Add(v);
}

void CSPropValueList::RemoveAll() {
    for (int i = 0; i < GetSize(); ++i) {
        SPropValue& v = ElementAt(i);
        switch (PROP_TYPE(v.ulPropTag)) {
        case PT_STRING8: delete[] v.Value.lpszA; break;
        case PT_BINARY: delete[] v.Value.bin.lpb; break;
        case PT_MV_LONG: delete[] v.Value.MVl.lpl; break;
        case PT_MV_STRING8: MAPIFreeBuffer(v.Value.MVszA.lppszA); break;
        default: break;
        }
    }
    CArray<SPropValue, const SPropValue&>::RemoveAll();
}
