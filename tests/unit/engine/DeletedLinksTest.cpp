#include "state/CategoryLinks.h"
#include "unit/engine/ConduitFixture.h"

namespace {

CategoryLink Link(BYTE id, int kind, int state, const char* entryId) {
    CategoryLink link;
    link.m_nCategoryId = id;
    link.m_nCategoryIndex = id;
    link.m_nKind = kind;
    link.m_nState = state;
    link.m_strName.Format("Cat%d", id);
    link.m_strEntryID = entryId;
    return link;
}

// Every deleted link with a folder is tried, though the first one already failed; the
// failure is the result and the deleted links are gone afterwards.
TEST_F(ConduitTest, EveryDeletedLinkFolderIsTriedAndAFailureIsTheResult) {
    CategoryLinks& links = conduit->m_settings.m_categoryLinks;
    links.Add(Link(1, kdLinkSubfolder, kdLinkDeleted, "00AA"));
    links.Add(Link(2, kdLinkSubfolder, kdLinkSynchronised, "00AB"));
    links.Add(Link(3, kdLinkRoot, kdLinkDeleted, "00AC"));
    links.Add(Link(4, kdLinkExtended, kdLinkDeleted, "00AD"));  // an extended link has no folder of its own
    links.Add(Link(5, kdLinkSubfolder, kdLinkDeleted, ""));     // nor has a link without an entry id
    links.Add(Link(6, kdLinkSubfolder, kdLinkDeleted, "00AE"));

    const DWORD result = conduit->DeleteFoldersOfDeletedLinks();
    // Without Outlook every folder deletion fails, each with an entry of its own.
    EXPECT_NE(result, 0u);
    int attempts = 0;
    for (int i = 0; i < conduit->m_errors.GetCount(); ++i)
        if (conduit->m_errors.GetData()->GetEntry(i)->m_dwCode == result) ++attempts;
    EXPECT_EQ(attempts, 3);  // links 1, 3 and 6
    EXPECT_EQ(links.GetCount(FALSE), 1);
    CategoryLink* kept = nullptr;
    ASSERT_TRUE(links.GetFirst(&kept));
    EXPECT_EQ(kept->m_nCategoryId, 2);
}

}  // namespace
