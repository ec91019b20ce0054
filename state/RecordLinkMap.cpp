#include "state/RecordLinkMap.h"

#include "platform/mfc/CArchive.h"

RecordLinkMap::RecordLinkMap() = default;

RecordLinkMap::~RecordLinkMap() = default;

void RecordLinkMap::RemoveAll() {}

// The map holds no links yet: an empty store list and no links.
int RecordLinkMap::Store(CArchive& ar) {
    ar << static_cast<DWORD>(0) << static_cast<DWORD>(0);
    return 0;
}

int RecordLinkMap::Load(CArchive& ar, DWORD) {
    DWORD stores = 0;
    ar >> stores;
    return 0;
}
