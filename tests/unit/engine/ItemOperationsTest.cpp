// The Outlook item operations on a simulated world: each with its relation and record-link
// bookkeeping, the private filter, and the access-denied rule that sends the record to
// the Conflicts folder.
#include "unit/engine/OutlookPassesFixture.h"

namespace {

using ItemOperations = OutlookPassesTest;

// Follows a new record all the way: the item is made in the current folder, and the relation takes
// its entry id, store, folder, checksum, blob and category.
TEST_F(ItemOperations, ARecordAddedToOutlookGetsItsItemAndRelation) {
    Open();
    const DWORD id = AddHandheld("Able");
    // The record exists twice under one id: in the simulated handheld database, and in the
    // conduit's table of changed handheld records, from which the operation works.
    GContactsRecord* r = Record(conduit->m_pHHModified, id, "Able");
    CByteArray blob;
    blob.Add(7);
    r->SetPalmBlob(blob);
    ASSERT_EQ(conduit->AddRecordToOutlook(r), 0u) << conduit->m_errors.GetText(TRUE).GetString();
    ASSERT_EQ(Names(*contacts), std::vector<std::string>{"Able"});
    const CString entryId = ItemId(*contacts->items[0]);
    EXPECT_EQ(conduit->m_relations.GetRecordId(entryId), id);
    EXPECT_EQ(conduit->m_relations.GetStoreId(id), StoreId());
    EXPECT_EQ(conduit->m_relations.GetFolderId(id), FolderId(*contacts));
    LONG crc = 0;
    r->GetCRC(&crc);
    // The record gives its checksum as a signed LONG and the relation keeps a DWORD; the cast
    // compares the same 32 bits.
    EXPECT_EQ(conduit->m_relations.GetCrc(id), static_cast<DWORD>(crc));
    CByteArray kept;
    conduit->m_relations.GetPalmBlob(id, kept);
    EXPECT_EQ(kept.GetSize(), 1);
    EXPECT_EQ(conduit->m_relations.GetCategoryId(id), 0);
    EXPECT_FALSE(conduit->m_relations.IsPrivate(id));
}

// A filtered record still gets a relation, with the private flag and no entry id, so that it is
// known on the next run. The second half uses that relation when the record stops being private.
TEST_F(ItemOperations, APrivateRecordUnderTheFilterGetsAPrivateRelationWithoutItemUntilItStopsBeingPrivate) {
    Open();
    conduit->m_bFilterPrivate = TRUE;
    const DWORD id = AddHandheld("Secret", 0, true);
    GContactsRecord* r = Record(conduit->m_pHHModified, id, "Secret", true);
    ASSERT_EQ(conduit->AddRecordToOutlook(r), 0u);
    EXPECT_TRUE(contacts->items.empty());
    EXPECT_TRUE(conduit->m_relations.FindByRecordId(id));
    EXPECT_TRUE(conduit->m_relations.IsPrivate(id));
    EXPECT_TRUE(conduit->m_relations.GetEntryId(id).IsEmpty());
    EXPECT_EQ(conduit->m_nHandheldPrivatesFiltered, 1u);

    // The relation has no item to update, so UpdateOutlookItem has to create one, enter its id in
    // the relation, clear the private flag and take the record off the filtered count.
    r->SetPrivate(0);
    ASSERT_EQ(conduit->UpdateOutlookItem(r), 0u) << conduit->m_errors.GetText(TRUE).GetString();
    ASSERT_EQ(Names(*contacts), std::vector<std::string>{"Secret"});
    EXPECT_EQ(conduit->m_relations.GetEntryId(id), ItemId(*contacts->items[0]));
    EXPECT_FALSE(conduit->m_relations.IsPrivate(id));
    EXPECT_EQ(conduit->m_nHandheldPrivatesFiltered, 0u);
}

// The handheld holds "Old" and the record says "Rewrite", so the new name can reach the handheld
// only if adding the item also writes the record back.
TEST_F(ItemOperations, AConversionThatChangedTheRecordWritesItBackToTheHandheld) {
    Open();
    const DWORD id = AddHandheld("Old");
    GContactsRecord* r = Record(conduit->m_pHHModified, id, "Rewrite");
    ASSERT_EQ(conduit->AddRecordToOutlook(r), 0u) << conduit->m_errors.GetText(TRUE).GetString();
    EXPECT_EQ(HandheldName(id), "Rewrite");
}

TEST_F(ItemOperations, AFolderThatRefusesANewItemSendsTheRecordToConflictsAndTheRunGoesOn) {
    Open();
    sim::Folder& conflicts = ProductFolder("Conflicts", conduit->m_olConflictsFolder, conduit->m_olConflictsItems);
    // Makes the folder refuse new items. The operation must still return 0, because an error here
    // would end the run for one record.
    contacts->readOnly = true;
    const DWORD id = AddHandheld("Able");
    GContactsRecord* r = Record(conduit->m_pHHModified, id, "Able");
    ASSERT_EQ(conduit->AddRecordToOutlook(r), 0u) << conduit->m_errors.GetText(TRUE).GetString();
    EXPECT_TRUE(contacts->items.empty());
    EXPECT_EQ(Names(conflicts), std::vector<std::string>{"Able"});
    // The record now lives in Conflicts. Left on the handheld without an item, it would be one
    // more unrelated record.
    EXPECT_TRUE(HandheldDeleted(id));
    EXPECT_EQ(conduit->m_errors.GetCount(), 0) << "the warning is flushed at once";
    const auto texts = HotSyncTexts();
    EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                           [](const std::string& t) {
                               return t.find("The handheld record has been added to your conflicts folder, and "
                                             "deleted from the handheld.") != std::string::npos;
                           }),
              texts.end());
}

// Neither version may be lost: the item stays as it was, a copy with the handheld's version goes
// to Conflicts, and the handheld record is overwritten with Outlook's.
TEST_F(ItemOperations, AFolderThatRefusesAChangeKeepsTheHandheldVersionInConflictsAndTheOutlookOneOnTheHandheld) {
    Open();
    sim::Folder& conflicts = ProductFolder("Conflicts", conduit->m_olConflictsFolder, conduit->m_olConflictsItems);
    const DWORD id = AddHandheld("Handheld");
    sim::Item& item = Item(*contacts, "Outlook");
    Relate(id, ItemId(item));
    // Set after the item and its relation are in place, so that the refusal concerns the change
    // and not the setup.
    contacts->readOnly = true;
    GContactsRecord* r = Record(conduit->m_pHHModified, id, "Handheld", false, ItemId(item));
    ASSERT_EQ(conduit->UpdateOutlookItem(r), 0u) << conduit->m_errors.GetText(TRUE).GetString();
    EXPECT_EQ(Names(*contacts), std::vector<std::string>{"Outlook"});
    EXPECT_EQ(Names(conflicts), std::vector<std::string>{"Handheld"});
    EXPECT_EQ(HandheldName(id), "Outlook");
    const auto texts = HotSyncTexts();
    EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                           [](const std::string& t) { return t.find("overwritten by the Outlook record.") != std::string::npos; }),
              texts.end());
}

// The item starts in a folder other than the current one. With a relation of its own it is changed
// and moved to the current folder; with a duplicate relation it is changed where it is, since it
// belongs to another record.
TEST_F(ItemOperations, AnUpdatedItemInAnotherFolderFollowsItsRecordUnlessItsRelationIsADuplicate) {
    Open();
    for (bool duplicate : {false, true}) {
        SCOPED_TRACE(duplicate ? "duplicate relation" : "relation");
        sim::Item& item = Item(*other, "Moved");
        const CString entryId = ItemId(item);
        const DWORD id = AddHandheld("Moved");
        if (duplicate) {
            // The item's own relation goes to a made-up record id, 1000 higher so that it does not
            // meet the real one, and the handheld record gets the duplicate key.
            Relate(id + 1000, entryId);
            Relate(id, RelationTable::DuplicateKey(0, entryId));
        } else {
            Relate(id, entryId);
        }
        GContactsRecord* r = Record(conduit->m_pHHModified, id, "Moved again", false, entryId);
        ASSERT_EQ(conduit->UpdateOutlookItem(r), 0u) << conduit->m_errors.GetText(TRUE).GetString();
        if (duplicate) {
            EXPECT_EQ(Names(*other), std::vector<std::string>{"Moved again"});
            EXPECT_EQ(conduit->m_relations.GetEntryId(id), RelationTable::DuplicateKey(0, entryId));
        } else {
            ASSERT_EQ(Names(*contacts), std::vector<std::string>{"Moved again"});
            EXPECT_TRUE(other->items.empty());
            const CString moved = ItemId(*contacts->items[0]);
            EXPECT_EQ(conduit->m_relations.GetEntryId(id), moved);
            EXPECT_EQ(conduit->m_relations.GetFolderId(id), FolderId(*contacts));
            // A move gives the item a new entry id. The record in memory must follow, just as the
            // relation does, or a later step would look for the item under the old id.
            CString recordId;
            r->GetEntryID(&recordId);
            EXPECT_EQ(recordId, moved);
            contacts->items.clear();
        }
        // Both folders are emptied, since the next round expects to find its own item alone.
        other->items.clear();
    }
}

// An item that is not private in Outlook is deleted once its record is filtered; with sensitivity
// 2 it stays. In both cases the relation becomes private and loses its entry id, so an item that
// stays is no longer tied to the record.
TEST_F(ItemOperations, ARecordThatBecomesPrivateUnderTheFilterLosesItsItemUnlessOutlookKeepsItPrivate) {
    Open();
    conduit->m_bFilterPrivate = TRUE;
    for (int sensitivity : {0, 2}) {
        SCOPED_TRACE(sensitivity);
        sim::Item& item = Item(*contacts, "Soon private");
        item.props[sim::keys::Sensitivity()] = sim::Value::Long(sensitivity);
        const DWORD id = AddHandheld("Soon private");
        Relate(id, ItemId(item));
        GContactsRecord* r = Record(conduit->m_pHHModified, id, "Soon private", true, ItemId(item));
        ASSERT_EQ(conduit->UpdateOutlookItem(r), 0u) << conduit->m_errors.GetText(TRUE).GetString();
        EXPECT_EQ(contacts->items.size(), sensitivity == 2 ? 1u : 0u);
        EXPECT_TRUE(conduit->m_relations.IsPrivate(id));
        EXPECT_TRUE(conduit->m_relations.GetEntryId(id).IsEmpty());
        EXPECT_EQ(conduit->m_relations.GetFolderId(id), FolderId(*contacts));
        // Private and detached are separate states: both leave the relation without an entry id,
        // but this one must not be counted as detached.
        EXPECT_FALSE(conduit->m_relations.IsDetached(id));
        contacts->items.clear();
    }
    // One for each round, whether the item was deleted or kept.
    EXPECT_EQ(conduit->m_nHandheldPrivatesFiltered, 2u);
}

// The relation's private flag tells the two cases apart. Without it the item has just become
// private and the handheld record is deleted; with it that step is over, and a record that is
// there now stays.
TEST_F(ItemOperations, AnItemThatBecomesPrivateUnderTheFilterDeletesItsHandheldRecordOnlyTheFirstTime) {
    Open();
    conduit->m_bFilterPrivate = TRUE;
    const DWORD id = AddHandheld("Hidden");
    Relate(id, "00AA");
    GContactsRecord* r = Record(conduit->m_pOLModified, id, "Hidden", true);
    ASSERT_EQ(conduit->UpdateHandheldRecord(r), 0u);
    EXPECT_TRUE(HandheldDeleted(id));
    EXPECT_EQ(conduit->m_nOutlookPrivatesFiltered, 1u);

    const DWORD again = AddHandheld("Hidden again");
    Relate(again, "00AB", kdRelPrivate);
    GContactsRecord* later = Record(conduit->m_pOLModified, again, "Hidden again", true);
    ASSERT_EQ(conduit->UpdateHandheldRecord(later), 0u);
    EXPECT_FALSE(HandheldDeleted(again));
    // Both records are counted, including the one that was not deleted.
    EXPECT_EQ(conduit->m_nOutlookPrivatesFiltered, 2u);
}

// A write-back means that the merged content is new to Outlook too, so one call updates both
// sides.
TEST_F(ItemOperations, AnOutlookRecordWrittenToTheHandheldWithAWriteBackGoesToOutlookToo) {
    Open();
    sim::Item& item = Item(*contacts, "Before");
    const DWORD id = AddHandheld("Before");
    Relate(id, ItemId(item));
    GContactsRecord* r = Record(conduit->m_pOLModified, id, "Merged", false, ItemId(item));
    r->SetWriteBack(true);
    ASSERT_EQ(conduit->UpdateHandheldRecord(r), 0u) << conduit->m_errors.GetText(TRUE).GetString();
    EXPECT_EQ(HandheldName(id), "Merged");
    EXPECT_EQ(Names(*contacts), std::vector<std::string>{"Merged"});
    // The flag is cleared once Outlook has the content, so the record is not written there again.
    EXPECT_FALSE(r->IsWriteBack());
}

// The fast round runs first: Archives is never emptied, so its count must be 0 after that round
// and 1 after the slow one.
TEST_F(ItemOperations, DeletingARelatedItemKeepsACopyInArchivesOnlyInASlowSync) {
    Open();
    sim::Folder& archives = ProductFolder("Archives", conduit->m_olArchivesFolder, conduit->m_olArchivesItems);
    for (bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "slow" : "fast");
        conduit->m_bSlowSync = slow;
        sim::Item& item = Item(*contacts, "Gone");
        const DWORD id = AddHandheld("Gone");
        Relate(id, ItemId(item));
        GContactsRecord* r = Record(conduit->m_pHHModified, id, "Gone", false, ItemId(item));
        ASSERT_EQ(conduit->DeleteRelatedOutlookItem(r), 0u) << conduit->m_errors.GetText(TRUE).GetString();
        EXPECT_TRUE(contacts->items.empty());
        EXPECT_EQ(archives.items.size(), slow ? 1u : 0u);
        EXPECT_FALSE(conduit->m_relations.FindByRecordId(id));
        CString entryId;
        // The record drops its entry id along with the relation, so nothing still refers to the
        // deleted item.
        r->GetEntryID(&entryId);
        EXPECT_TRUE(entryId.IsEmpty());
    }
}

// Records 2 and 3 are duplicates of record 1, and record 4 is filtered with no item. Deleting or
// archiving them must leave the shared item alone, because it belongs to record 1.
TEST_F(ItemOperations, DeletingOrArchivingWithoutAnItemOfItsOwnOnlyRemovesTheRelation) {
    Open();
    sim::Folder& archives = ProductFolder("Archives", conduit->m_olArchivesFolder, conduit->m_olArchivesItems);
    conduit->m_bFilterPrivate = TRUE;
    sim::Item& shared = Item(*contacts, "Shared");
    const CString entryId = ItemId(shared);
    Relate(1, entryId);
    Relate(2, RelationTable::DuplicateKey(0, entryId), kdRelDuplicate);
    Relate(3, RelationTable::DuplicateKey(1, entryId), kdRelDuplicate);
    Relate(4, CString(), kdRelPrivate);
    // Stands for record 4, which is set up directly and not through the operation that counts.
    // Removing its relation must bring the count back to 0.
    conduit->m_nHandheldPrivatesFiltered = 1;
    struct Case {
        const char* name;
        DWORD id;
        bool archive;
    } cases[] = {{"a duplicate deleted", 2, false}, {"a duplicate archived", 3, true}, {"a private-filtered one", 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GContactsRecord* r = Record(conduit->m_pHHModified, c.id, "Shared");
        EXPECT_EQ(c.archive ? conduit->ArchiveRelatedOutlookItem(r) : conduit->DeleteRelatedOutlookItem(r), 0u)
            << conduit->m_errors.GetText(TRUE).GetString();
        EXPECT_FALSE(conduit->m_relations.FindByRecordId(c.id));
        EXPECT_EQ(Names(*contacts), std::vector<std::string>{"Shared"});
        EXPECT_TRUE(archives.items.empty());
    }
    EXPECT_EQ(conduit->m_nHandheldPrivatesFiltered, 0u);
    // The item's own relation has outlived the removal of both duplicates.
    EXPECT_EQ(conduit->m_relations.GetRecordId(entryId), 1u);
}

// Archiving moves the item and does not copy it: it is gone from the contacts, is found in
// Archives, and has no relation left.
TEST_F(ItemOperations, AnArchivedRecordsItemMovesIntoArchives) {
    Open();
    sim::Folder& archives = ProductFolder("Archives", conduit->m_olArchivesFolder, conduit->m_olArchivesItems);
    sim::Item& item = Item(*contacts, "Old friend");
    const DWORD id = AddHandheld("Old friend");
    Relate(id, ItemId(item));
    GContactsRecord* r = Record(conduit->m_pHHModified, id, "Old friend", false, ItemId(item));
    ASSERT_EQ(conduit->ArchiveRelatedOutlookItem(r), 0u) << conduit->m_errors.GetText(TRUE).GetString();
    EXPECT_TRUE(contacts->items.empty());
    EXPECT_EQ(Names(archives), std::vector<std::string>{"Old friend"});
    EXPECT_FALSE(conduit->m_relations.FindByRecordId(id));
}

// Moving changes the entry id, and duplicate keys are built from that id. So the item's own
// relation and those of its duplicates have to be renamed together, or record 6 would refer to an
// id that is gone.
TEST_F(ItemOperations, AMovedItemKeepsItsRelationUnderItsNewEntryIdWithItsDuplicates) {
    Open();
    sim::Item& item = Item(*other, "Traveller");
    const CString entryId = ItemId(item);
    Relate(5, entryId);
    Relate(6, RelationTable::DuplicateKey(0, entryId), kdRelDuplicate);
    COleDispatchDriver driver;
    ASSERT_EQ(conduit->GetOutlookItem(entryId, StoreId(), driver), 0u);
    CString moved;
    ASSERT_EQ(conduit->MoveItemToFolder(driver, conduit->m_olFolder, moved), 0u)
        << conduit->m_errors.GetText(TRUE).GetString();
    ASSERT_EQ(Names(*contacts), std::vector<std::string>{"Traveller"});
    EXPECT_EQ(moved, ItemId(*contacts->items[0]));
    EXPECT_EQ(conduit->m_relations.GetRecordId(moved), 5u);
    EXPECT_EQ(conduit->m_relations.GetRecordId(RelationTable::DuplicateKey(0, moved)), 6u);
    EXPECT_EQ(conduit->m_relations.GetFolderId(6), FolderId(*contacts));
    // FALSE leaves the reference with driver, which still owns the item. The check shows that
    // driver was switched to the moved item and does not hold the old one.
    _ContactItem again(driver.m_lpDispatch, FALSE);
    EXPECT_EQ(again.GetEntryID(), moved) << "the caller holds the moved item";
}

// The move itself succeeds and only the opening afterwards fails. The relation must already have
// the new entry id by then, or the moved item would look like a new one on the next run.
TEST_F(ItemOperations, AMovedItemThatCannotBeOpenedAgainReportsTheFailureAndKeepsNoTime) {
    Open();
    sim::Item& item = Item(*other, "Traveller");
    const CString entryId = ItemId(item);
    Relate(5, entryId);
    COleDispatchDriver driver;
    ASSERT_EQ(conduit->GetOutlookItem(entryId, StoreId(), driver), 0u);
    // Set after the item was fetched above, so the next lookup, the one that follows the move, is
    // the one that fails.
    sim::world().faults.fail("NameSpace.GetItemFromID", sim::world().faults.calls("NameSpace.GetItemFromID") + 1,
                             static_cast<int32_t>(0x8004010F));
    CString moved;
    EXPECT_NE(conduit->MoveItemToFolder(driver, conduit->m_olFolder, moved), 0u);
    EXPECT_EQ(conduit->m_relations.GetRecordId(moved), 5u) << "the relation follows the move";
    // The modification time could not be read from the moved item, so -1 is stored and no old time
    // is left standing.
    EXPECT_EQ(conduit->m_relations.GetModTime(5), -1);
    // After a failure the caller holds no item and must not go on using the driver.
    EXPECT_EQ(driver.m_lpDispatch, nullptr);
}

// A stored checksum of 0 stays 0 after the rewrite, while the 5 of the second round is replaced by
// the one computed from the record.
TEST_F(ItemOperations, RewritingAFlaggedRecordRenewsItsRelationsCrcUnlessItWasZero) {
    Open();
    for (DWORD stored : {0u, 5u}) {
        SCOPED_TRACE(stored);
        sim::Item& item = Item(*contacts, "Before");
        const DWORD id = AddHandheld("After");
        Relate(id, ItemId(item), 0, stored);
        GContactsRecord* r = Record(conduit->m_pHHModified, id, "After", false, ItemId(item));
        ASSERT_EQ(conduit->RewriteOutlookItem(r), 0u) << conduit->m_errors.GetText(TRUE).GetString();
        EXPECT_EQ(Names(*contacts), std::vector<std::string>{"After"});
        DWORD crc = 0;
        r->ComputeCRC(&crc);
        EXPECT_EQ(conduit->m_relations.GetCrc(id), stored == 0 ? 0u : crc);
        // The second round expects a single name in the folder, so the first round's item has to
        // go.
        contacts->items.clear();
    }
}

TEST_F(ItemOperations, AFolderScanDeletesItsItemAndForgetsItsRecordLink) {
    Open();
    sim::Item& item = Item(*contacts, "Scanned");
    EXPECT_EQ(conduit->DeleteFolderItem(ItemId(item), CTime()), 0);
    EXPECT_TRUE(contacts->items.empty());
    // As a scan callback, a result other than 0 stops the scan, so a missing item must be reported
    // and not passed over.
    EXPECT_NE(conduit->DeleteFolderItem(CString("00FF"), CTime()), 0) << "an item that is not there";
}

}  // namespace
