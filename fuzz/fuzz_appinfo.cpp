// The handheld's AppInfo block (categories and custom labels): read from the contacts
// database by ReadHandheldCategories through the PIM adaptor, then written back with the
// custom labels by WriteHandheldCategories.
#include "fuzz/FuzzConduit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Conduit c;
    AbConduit& conduit = *c.conduit;
    g_pConduit = &conduit;
    sim::world().handheld.contacts().appInfo.assign(data, data + size);
    if (conduit.OpenHandheldDatabase() != 0 || conduit.CreateHandheldTables() != 0 ||
        conduit.m_pLink->m_adaptor.Initialize(c.props.m_Creator, "Ann Lee", 1, 0, c.remoteName) != 0)
        std::abort();
    if (conduit.ReadHandheldCategories() == 0) conduit.WriteHandheldCategories();
    g_pConduit = nullptr;
    return 0;
}
