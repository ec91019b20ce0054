// The record-link archive ("QLRecs.dat"): read by LoadRecordLinks from the HotSync folder,
// then written back by SaveRecordLinks and read again.
#include "fuzz/FuzzConduit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Conduit c(true);
    fuzz::WriteFile(kdRecordLinksFileName, data, size);
    if (c.conduit->LoadRecordLinks() == 0) {
        c.conduit->m_nApplyPhase = 1;
        if (c.conduit->SaveRecordLinks() == 0) c.conduit->LoadRecordLinks();
    }
    return 0;
}
