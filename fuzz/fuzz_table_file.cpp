// A table file (the private-records backup of the HotSync folder, the same layout as every
// saved table): read by RestorePrivateRecords, whose records then go to the handheld; then
// the table is saved and loaded again.
#include "fuzz/FuzzConduit.h"
#include "abconduit/model/GContactsTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Conduit c;
    AbConduit& conduit = *c.conduit;
    g_pConduit = &conduit;
    sim::world().handheld.contacts();
    if (conduit.OpenHandheldDatabase() != 0 || conduit.CreateHandheldTables() != 0 ||
        conduit.m_pLink->m_adaptor.Initialize(c.props.m_Creator, "Ann Lee", 1, 0, c.remoteName) != 0)
        std::abort();
    CString path;
    conduit.GetPrivateBackupPath(path);
    std::ofstream(path.GetString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (conduit.RestorePrivateRecords(FALSE) == 0) {
        GContactsSchema schema;
        GContactsTable table(&schema, "Privates", 9);
        if (table.LoadFromFile(path).GetStatus() == 0 && table.SaveToFile(path).GetStatus() == 0)
            table.LoadFromFile(path);
    }
    g_pConduit = nullptr;
    return 0;
}
