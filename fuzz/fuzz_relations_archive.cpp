// The relationships archive ("QLRels.dat"): read by LoadRelationships from the HotSync folder
// (the sync kind, taken from the input's first byte, decides which table gets it), then
// written back by SaveRelationships and read again.
#include "fuzz/FuzzConduit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t kind = size ? data[0] % 4 : 0;
    if (size) ++data, --size;
    fuzz::Conduit c(true);
    c.conduit->m_syncProps.m_SyncType = kind == 1 ? eSyncHHOverwritesPC : eSyncFast;
    c.conduit->m_bRecoveryNeeded = kind == 2;
    fuzz::WriteFile("QLRels.dat", data, size);
    if (c.conduit->LoadRelationships() == 0) {
        c.conduit->m_nApplyPhase = 1;
        if (c.conduit->SaveRelationships() == 0) c.conduit->LoadRelationships();
    }
    return 0;
}
