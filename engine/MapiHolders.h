// Holders that free a MAPI buffer or row set, or release a MAPI object, on every way out;
// shared by the engine's folder and store code.
#pragma once
#include "platform/mapi/mapix.h"

// Releases the object, if any, and forgets it.
template <class T>
void ReleaseRef(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

struct MapiBuffer {
    void* p = nullptr;
    ~MapiBuffer() { MAPIFreeBuffer(p); }
};
struct MapiRows {
    LPSRowSet p = nullptr;
    ~MapiRows() { FreeProws(p); }
};
template <class T>
struct MapiRef {
    T* p = nullptr;
    ~MapiRef() { ReleaseRef(p); }
};
