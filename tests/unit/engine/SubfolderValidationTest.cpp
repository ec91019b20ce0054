// Subfolder validation outside the subfolder scheme: deleted extended links settled and
// removed after the walk, extended links checked by opening their folders, links without a
// folder cleared, and the subfolder links made new again for a recovery.
#include "unit/engine/CategoryFixture.h"

namespace {

class SubfolderValidation : public CategoryTest {};

TEST_F(SubfolderValidation, DeletedNoFolderLinksAreAllRemovedWithTheirRelations) {
    conduit->m_nCategoryScheme = 0;
    // Work and Home stand next to each other, so a walk that stepped on after removing Work would
    // miss Home.
    AddLink(5, 3, "Work", kdLinkExtended, kdLinkDeleted, kdActionNoFolder);
    AddLink(6, 4, "Home", kdLinkExtended, kdLinkDeleted, kdActionNoFolder);
    AddLink(7, 5, "Trips", kdLinkExtended, kdLinkDeleted, kdActionSynchronize);
    // The second number given to Relate is the first one given to AddLink, so records 1, 2 and 3
    // belong to Work, Home and Trips.
    Relate(1, 5);
    Relate(2, 6);
    Relate(3, 7);
    EXPECT_TRUE(conduit->ValidateSubfolders()) << Errors();
    EXPECT_EQ(LinkNamed("Work"), nullptr);
    EXPECT_EQ(LinkNamed("Home"), nullptr) << "the link after a removed one is not skipped";
    ASSERT_NE(LinkNamed("Trips"), nullptr) << "kept outside \"Handheld overwrites Outlook\"";
    EXPECT_FALSE(Related(1));
    EXPECT_FALSE(Related(2));
    EXPECT_TRUE(Related(3));

    // The second pass runs on the same links with just the sync type changed, which is enough for
    // the deleted Trips link to go as well.
    conduit->m_syncProps.m_SyncType = 2;
    EXPECT_TRUE(conduit->ValidateSubfolders()) << Errors();
    EXPECT_EQ(LinkNamed("Trips"), nullptr);
}

TEST_F(SubfolderValidation, ExtendedLinksAreCheckedByOpeningTheirFolders) {
    conduit->m_nCategoryScheme = 1;
    sim::Folder& other = o().addFolder(*store, *store->root, "Clients", std::string("IPF.Contact"));
    CategoryLink& live = AddLink(5, 3, "Clients", kdLinkExtended, kdLinkSynchronised, kdActionSynchronize);
    live.m_strEntryID = FolderHex(other);
    live.m_strStoreID = storeHex;
    live.m_strPath = "\\Personal Folders\\Clients";
    // Passing with the folder in place first proves that the failure below comes from deleting it.
    EXPECT_TRUE(conduit->ValidateSubfolders()) << Errors();

    ASSERT_EQ(o().deleteFolder(*store, other), S_OK);
    EXPECT_FALSE(conduit->ValidateSubfolders());
    // The message takes the folder's name from m_strPath, as a folder that cannot be opened has
    // none to give.
    EXPECT_NE(Errors().find("Unable to open extended CategoryLink Folder: \\Personal Folders\\Clients"),
              std::string::npos)
        << Errors();
    EXPECT_EQ(conduit->m_errors.GetStatus(), kdStatusError);
}

TEST_F(SubfolderValidation, ANoFolderLinkLosesItsFolderAndItsRelationsTheirOutlookSide) {
    conduit->m_nCategoryScheme = 0;
    sim::Folder& old = o().addFolder(*store, *store->root, "Old", std::string("IPF.Contact"));
    // The link is live and has a folder, but its action says it should have none. Validation keeps
    // the link and empties its entry id, store id and path.
    CategoryLink& link = AddLink(5, 3, "Work", kdLinkExtended, kdLinkSynchronised, kdActionNoFolder);
    link.m_strEntryID = FolderHex(old);
    link.m_strStoreID = storeHex;
    link.m_strPath = "\\Personal Folders\\Old";
    Relate(1, 5);
    EXPECT_TRUE(conduit->ValidateSubfolders()) << Errors();
    CategoryLink* after = LinkNamed("Work");
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->m_strEntryID.IsEmpty());
    EXPECT_TRUE(after->m_strStoreID.IsEmpty());
    EXPECT_TRUE(after->m_strPath.IsEmpty());
    EXPECT_TRUE(Related(1)) << "the handheld side stays";
    // The relation of record 1 survives without an entry id and is flagged as detached, so the
    // record is still known but points to no item.
    EXPECT_TRUE(conduit->m_relations.GetEntryId(1).IsEmpty());
    EXPECT_TRUE(conduit->m_relations.IsDetached(1));
}

TEST_F(SubfolderValidation, ARecoveryMakesSubfolderLinksNewAndDropsDeletedOnes) {
    conduit->m_nCategoryScheme = 0;
    AddSubfolder(5, 3, "Work");  // outside the subfolder scheme: not matched, so deleted
    // This link has no folder to open, so it survives validation, and the recovery turns its state
    // from synchronised to new.
    CategoryLink& ext = AddLink(6, 4, "Clients", kdLinkExtended, kdLinkSynchronised, kdActionNoFolder);
    (void)ext;
    conduit->m_bRecoveryNeeded = TRUE;
    conduit->m_syncProps.m_FirstDevice = 2;
    EXPECT_TRUE(conduit->ValidateSubfolders()) << Errors();
    EXPECT_EQ(LinkNamed("Work"), nullptr);
    ASSERT_NE(LinkNamed("Clients"), nullptr);
    EXPECT_EQ(LinkNamed("Clients")->m_nState, kdLinkNew) << "a first sync at this PC";
    // The list has to be flagged as changed, since one link was dropped and the state of another
    // was reset.
    EXPECT_TRUE(links().m_bChanged);
}

}  // namespace
