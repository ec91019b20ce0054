// The final folder pass on a simulated world: the handheld records of items gone from
// Outlook deleted with one purge, unrelated items written to the handheld, and the
// records of a link without folder detached.
#include "unit/engine/OutlookPassesFixture.h"

namespace {

// Adds to the shared fixture what the final pass needs: a count of purges, a way to leave the
// links without a folder, and a helper that stores a category link of any kind. Open comes first
// in each test, because the helpers work on the conduit's own settings.
class FinalPass : public OutlookPassesTest {
protected:
    // Taken from the simulated world's log of calls by name, so a test can tell one purge for
    // several deletions from a purge for each of them.
    static size_t Purges() { return sim::world().calls.count("SyncPurgeDeletedRecs"); }
    // No link has a folder to scan: every relation stays unseen.
    void WithoutFolders() {
        // GetAt hands out a pointer to the stored link, so emptying its entry id changes the
        // settings themselves and not a copy. The loop ends at the first index GetAt refuses.
        CategoryLink* link = nullptr;
        for (int i = 0; conduit->m_settings.m_categoryLinks.GetAt(i, &link); ++i) link->m_strEntryID.Empty();
    }
    // The link is built as a local and added to the settings, then looked up by its category id.
    // The caller gets the stored link, so a later change reaches the conduit; the pointer stays
    // null if the lookup fails.
    CategoryLink* AddLink(BYTE id, BYTE index, int kind, int action, int flags = 0) {
        CategoryLink link;
        link.m_nCategoryId = id;
        link.m_nCategoryIndex = index;
        link.m_nKind = kind;
        link.m_nAction = action;
        link.m_nFlags = flags;
        link.m_nState = kdLinkSynchronised;
        conduit->m_settings.m_categoryLinks.Add(link);
        CategoryLink* added = nullptr;
        conduit->m_settings.m_categoryLinks.FindById(id, &added);
        return added;
    }
};

// Six records, each with a relation: the two plain ones are gone from Outlook and lose their
// record, while the private, detached, duplicate and address-list ones must keep both record and
// relation.
TEST_F(FinalPass, TheHandheldRecordsOfGoneItemsAreDeletedWithOnePurgeAndTheProtectedOnesKept) {
    Open();
    conduit->m_bFilterPrivate = TRUE;
    const DWORD gone1 = AddHandheld("Gone 1");
    const DWORD gone2 = AddHandheld("Gone 2");
    const DWORD secret = AddHandheld("Secret", 0, true);
    const DWORD detached = AddHandheld("Detached");
    const DWORD duplicate = AddHandheld("Duplicate");
    const DWORD gal = AddHandheld("Address list", 1);
    Relate(gone1, CString("00A1"));
    Relate(gone2, CString("00A2"));
    Relate(secret, CString(), kdRelPrivate);
    Relate(detached, CString(), kdRelDetached);
    // The duplicate is keyed on 00A1, the entry id of the first gone item, so its record must
    // outlive the deletion of the one it duplicates.
    Relate(duplicate, RelationTable::DuplicateKey(0, CString("00A1")));
    Relate(gal, CString("00A3"));
    // The relation carries category id 10, the id of the link added next, which ties the record to
    // the link with the address-list flag.
    conduit->m_relations.SetCategoryId(gal, 10);
    AddLink(10, 1, kdLinkExtended, kdActionOutlookOverwrites, kdLinkFlagGal);
    // Comes after AddLink so that the new link is covered as well as those Open made.
    WithoutFolders();

    ASSERT_EQ(conduit->FinalFolderPass(), 0u) << conduit->m_errors.GetText(TRUE).GetString();
    EXPECT_EQ(db->findRecord(gone1), nullptr);
    EXPECT_EQ(db->findRecord(gone2), nullptr);
    for (DWORD kept : {secret, detached, duplicate, gal}) {
        EXPECT_FALSE(HandheldDeleted(kept)) << kept;
        EXPECT_TRUE(conduit->m_relations.FindByRecordId(kept)) << kept;
    }
    // Two records were deleted, yet the purge ran once.
    EXPECT_EQ(Purges(), 1u);
    EXPECT_EQ(conduit->m_nOverwriteExtra, 1u) << "the address list's relation is counted and kept";
    EXPECT_FALSE(conduit->m_bInFinalPass);
}

// There are no relations here, so there is nothing to delete, and a purge would show that it does
// not depend on a deletion.
TEST_F(FinalPass, NothingGoneMeansNoPurge) {
    Open();
    WithoutFolders();
    ASSERT_EQ(conduit->FinalFolderPass(), 0u);
    EXPECT_EQ(Purges(), 0u);
}

TEST_F(FinalPass, AMetItemCountsAndAnUnrelatedOneIsWrittenToTheHandheldExceptWhenTheHandheldOverwrites) {
    Open();
    sim::Item& related = Item(*contacts, "Related");
    const DWORD id = AddHandheld("Related");
    // Stored as unseen, so the check below has a mark to clear; the time 500 it is given must end
    // up in the relation.
    Relate(id, ItemId(related), kdRelUnseen);
    ASSERT_EQ(conduit->CheckFinalPassItem(ItemId(related), CTime(500)), 0);
    EXPECT_FALSE(conduit->m_relations.IsUnseen(id));
    EXPECT_EQ(conduit->m_relations.GetModTime(id), 500);
    EXPECT_EQ(conduit->m_nOutlookItems, 1u);

    sim::Item& fresh = Item(*contacts, "Fresh");
    // The item has no relation. While the handheld overwrites, the call succeeds but writes no
    // record, so the one made for the related item stays alone.
    conduit->m_bOverwriteRunning = TRUE;
    ASSERT_EQ(conduit->CheckFinalPassItem(ItemId(fresh), CTime(500)), 0);
    EXPECT_EQ(db->records.size(), 1u);
    conduit->m_bOverwriteRunning = FALSE;
    // The same call with the flag off now writes the second record and relates it to the item.
    ASSERT_EQ(conduit->CheckFinalPassItem(ItemId(fresh), CTime(500)), 0);
    ASSERT_EQ(db->records.size(), 2u);
    const DWORD written = conduit->m_relations.GetRecordId(ItemId(fresh));
    ASSERT_NE(written, 0u);
    EXPECT_EQ(HandheldName(written), "Fresh");
    // Three calls, but a count of 2: the related item and the fresh one count once each, and one
    // of the two calls for the fresh item left the count alone.
    EXPECT_EQ(conduit->m_nOutlookItems, 2u);
}

TEST_F(FinalPass, ANoFolderLinksItemsAreDeletedAndDetachedOrOnlyDetached) {
    Open();
    CategoryLink* link = AddLink(10, 1, kdLinkExtended, kdActionNoFolder);
    MakeCurrent(link, *other);
    sim::Item& mine = Item(*other, "Mine");
    sim::Item& foreign = Item(*other, "Foreign");
    sim::Item& unrelated = Item(*other, "Unrelated");
    const DWORD mineId = AddHandheld("Mine", 1);
    const DWORD foreignId = AddHandheld("Foreign");
    Relate(mineId, ItemId(mine));
    // The category id matches the link's 10. The foreign item's relation does not get it, and that
    // difference decides which of the two items is deleted.
    conduit->m_relations.SetCategoryId(mineId, 10);
    Relate(foreignId, ItemId(foreign));
    // Starts at 2 because two detachments follow, one by each operation, and each takes one off:
    // the count must end at 0.
    conduit->m_nOutlookItems = 2;

    EXPECT_EQ(conduit->DetachItem(ItemId(mine), CTime()), 0);
    EXPECT_TRUE(conduit->m_relations.IsDetached(mineId));
    EXPECT_EQ(other->items.size(), 3u) << "detaching keeps the item";

    // The first half left the relation detached. It is related again, with its category, so that
    // the second operation starts from a live relation.
    Relate(mineId, ItemId(mine));
    conduit->m_relations.SetCategoryId(mineId, 10);
    for (sim::Item* item : {&mine, &foreign, &unrelated})
        ASSERT_EQ(conduit->DeleteAndDetachItem(ItemId(*item), CTime()), 0) << conduit->m_errors.GetText(TRUE).GetString();
    EXPECT_EQ(Names(*other), (std::vector<std::string>{"Foreign", "Unrelated"}))
        << "an item of another category, or one without a handheld record, stays";
    EXPECT_TRUE(conduit->m_relations.IsDetached(mineId));
    // The item no longer exists, so the relation gives up its entry id but keeps its category.
    EXPECT_TRUE(conduit->m_relations.GetEntryId(mineId).IsEmpty());
    EXPECT_EQ(conduit->m_relations.GetCategoryId(mineId), 10);
    EXPECT_FALSE(conduit->m_relations.IsDetached(foreignId));
    EXPECT_EQ(conduit->m_nDetachedRelations, 2u);
    EXPECT_EQ(conduit->m_nOutlookItems, 0u);
    EXPECT_FALSE(HandheldDeleted(mineId));
}

// The cases differ from the accepted one in depth, parent, existence or store. The last uses the
// right folder id with a foreign store id, so the store alone must cause the refusal.
TEST_F(FinalPass, OnlyAFolderOfTheRootsStoreDirectlyBelowTheRootFolderIsADirectSubfolder) {
    Open();
    CategoryLink* root = conduit->m_pCurrentLink;
    sim::Folder& below = sim::world().outlook.addFolder(*store, *contacts, "Below", std::string("IPF.Contact"));
    sim::Folder& deeper = sim::world().outlook.addFolder(*store, below, "Deeper", std::string("IPF.Contact"));
    struct Case {
        const char* name;
        CString entryId;
        CString storeId;
        bool expected;
    } cases[] = {{"below the root folder", FolderId(below), StoreId(), true},
                 {"two levels below", FolderId(deeper), StoreId(), false},
                 {"beside the root folder", FolderId(*other), StoreId(), false},
                 {"no such folder", CString("00FF"), StoreId(), false},
                 {"another store", FolderId(below), CString("0011"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CategoryLink link;
        link.m_strEntryID = c.entryId;
        link.m_strStoreID = c.storeId;
        // The result is a BOOL, where any non-zero value means true; the comparison turns it into
        // a bool before it is matched with the expected one.
        EXPECT_EQ(conduit->IsDirectSubfolderOfRoot(root, &link) != FALSE, c.expected);
    }
}

}  // namespace
