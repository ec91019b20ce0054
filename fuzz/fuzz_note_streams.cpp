// The settings note's streams: the input's first byte chooses the stream (settings 0xA014,
// category links 0xA019, multi-PC values 0xA017, record links 0xA01E, relationships 0xA001)
// that gets the rest. The conduit loads its settings, relationships and record links in
// multi-PC mode, reads every setting, and saves everything back.
#include "fuzz/FuzzConduit.h"
#include "fuzz/FuzzSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const LONG kStreams[] = {kdNoteSettings, kdNoteCategoryLinks, kdNoteMultiPcValues, kdNoteRecordLinks,
                                    kdNoteRelationships};
    if (size == 0) return 0;
    const LONG stream = kStreams[data[0] % 5];
    fuzz::Conduit c(true);
    c.SetNoteStream(stream, data + 1, size - 1);
    AbConduit& conduit = *c.conduit;
    if (conduit.LoadSettings() != 0) return 0;
    fuzz::ReadEverySetting(conduit.m_settings, eSyncFast);
    conduit.m_bMultiPcSync = TRUE;
    if (conduit.LoadRelationships() != 0 || conduit.LoadRecordLinks() != 0) return 0;
    conduit.m_nApplyPhase = 1;
    conduit.SaveSettings(TRUE);
    conduit.SaveRelationships();
    conduit.SaveRecordLinks();
    return 0;
}
