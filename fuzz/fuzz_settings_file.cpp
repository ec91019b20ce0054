// The settings file ("QLSettings.dat"): read by the conduit's LoadSettings, every key read
// through its typed getter, then saved and loaded again by a new conduit.
#include "fuzz/FuzzConduit.h"
#include "fuzz/FuzzSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Conduit c(true);
    fuzz::WriteFile("QLSettings.dat", data, size);
    if (c.conduit->LoadSettings() != 0) return 0;
    fuzz::ReadEverySetting(c.conduit->m_settings, eSyncFast);
    if (c.conduit->SaveSettings(TRUE) != 0) return 0;
    fuzz::Conduit next(true);
    if (next.conduit->LoadSettings() == 0) fuzz::ReadEverySetting(next.conduit->m_settings, eSyncSlow);
    return 0;
}
