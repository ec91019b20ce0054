// The category links file ("QLCats.dat"): read by the settings store, used as a run uses it
// (the root link, look-ups, sorting), written back and read again.
#include "fuzz/FuzzConduit.h"
#include "state/CategoryLinks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Conduit c;
    fuzz::WriteFile("QLCats.dat", data, size);
    BaseSettings& settings = c.conduit->m_settings;
    settings.LoadCategoryLinksFile();
    CategoryLinks& links = settings.m_categoryLinks;
    CategoryLink* link = nullptr;
    links.EnsureUnfiledLink(&link);
    for (BOOL more = links.GetFirst(&link); more && link; more = links.GetNext(&link)) {
        CategoryLink* found = nullptr;
        links.FindByName(link->m_strName, &found);
        links.FindByFolder(link->m_strEntryID, &found);
        links.IsSubfolderOfRoot(link);
        CategoryLinks::StripDeletedSuffix(link->m_strName);
    }
    links.SortByName();
    links.SortByState();
    links.Resort();
    links.HasExtendedLink(TRUE, TRUE);
    links.GetCount(TRUE);
    settings.SaveCategoryLinksFile();
    BaseSettings again(settings.m_strUserName, settings.m_strDataFolder);
    again.LoadCategoryLinksFile();
    return 0;
}
