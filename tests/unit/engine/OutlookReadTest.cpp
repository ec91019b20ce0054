// Reading the Outlook side on a simulated world: each item as the folder scan hands it to
// CollectOutlookItem, then the relations no folder met turned into deleted records.
#include "unit/engine/OutlookPassesFixture.h"

namespace {

// Items go one by one through Collect with a time chosen by the test, and ReadTheRest then runs
// the step that looks for relations still flagged kdRelUnseen. What the read produced is taken
// from m_pOLModified.
class OutlookRead : public OutlookPassesTest {
protected:
    // The records of "OLModified" by entry id.
    std::map<std::string, GRecord*> Collected() {
        // The pointers are those the iterator hands out, so the map is good only while the table
        // keeps its records. Records that share an entry id fall into one slot, so size() counts
        // distinct entry ids.
        std::map<std::string, GRecord*> out;
        GIterator* it = conduit->CreateIterator(conduit->m_pOLModified);
        GRecord* r = nullptr;
        for (CkdError e = it->GetFirst(&r); e.GetStatus() == 0 && r; e = it->GetNext(&r)) {
            CString entryId;
            r->GetEntryID(&entryId);
            out[entryId.str()] = r;
        }
        conduit->m_pOLModified->DeleteIterator(it);
        return out;
    }
    // The mask drops the other bits of the status, so the result can be compared directly with
    // kNew, kModified or kDeleted.
    static DWORD State(GRecord* r) {
        LONG s = 0;
        r->GetStatus(&s);
        return static_cast<DWORD>(s) & GRecord::kStateMask;
    }
    static DWORD Id(GRecord* r) {
        LONG id = 0;
        r->GetRecID(&id);
        return static_cast<DWORD>(id);
    }
    // An item related to a new handheld record, as the last run left them: the relation
    // knows the item's time and the CRC of what the item holds.
    DWORD Related(sim::Item& item, const char* last, int64_t time) {
        // The CRC comes from a contact built from last in m_pConversion, not from the item. If
        // last equals the item's name, the relation matches the item. Any other text, such as
        // "Before edit" for the item "Edited", makes the item look changed since the last run.
        const DWORD id = AddHandheld(last);
        GContactsRecord* r = Record(conduit->m_pConversion, id, last);
        DWORD crc = 0;
        r->ComputeCRC(&crc);
        // The contact was needed only for its CRC, and the table is emptied so that nothing of it
        // is left for the read. r is not used after this.
        conduit->m_pConversion->DeleteAllRecords();
        // The relation starts as kdRelUnseen, the state in which ReadOutlookChanges would take the
        // item as gone unless Collect meets it first.
        EXPECT_EQ(conduit->m_relations.Add(id, ItemId(item), StoreId(), FolderId(*contacts), crc, 0, kdRelUnseen,
                                           static_cast<RelationTime>(time)),
                  0);
        return id;
    }
    int Collect(sim::Item& item, int64_t time) { return conduit->CollectOutlookItem(ItemId(item), CTime(time)); }
    // The gone-item step of the read: the links have no folder to scan any more.
    DWORD ReadTheRest() {
        CategoryLink* link = nullptr;
        // GetAt ends the loop by failing at the first index past the last link. With every entry
        // id empty, ReadOutlookChanges is left with the relations alone.
        for (int i = 0; conduit->m_settings.m_categoryLinks.GetAt(i, &link); ++i) link->m_strEntryID.Empty();
        return conduit->ReadOutlookChanges();
    }
};

// Time and CRC tell the four apart. "Same" keeps time 100, "Touched" moves from 100 to 200 with an
// equal CRC, "Edited" moves to 200 with a different CRC, and "Fresh" has no relation.
TEST_F(OutlookRead, NewChangedUnchangedAndTouchedItemsAreToldApartAndAnUnchangedOneIsNotOpened) {
    Open();
    sim::Item& fresh = Item(*contacts, "Fresh");
    sim::Item& same = Item(*contacts, "Same");
    sim::Item& touched = Item(*contacts, "Touched");
    sim::Item& edited = Item(*contacts, "Edited");
    const DWORD sameId = Related(same, "Same", 100);
    const DWORD touchedId = Related(touched, "Touched", 100);
    const DWORD editedId = Related(edited, "Before edit", 100);

    // The count is taken after the setup, so that only the opens made by the reads are compared.
    const size_t before = Opens();
    ASSERT_EQ(Collect(same, 100), 0);
    EXPECT_EQ(Opens(), before) << "an item whose time and category are as stored is not opened";
    ASSERT_EQ(Collect(touched, 200), 0);
    ASSERT_EQ(Collect(edited, 200), 0);
    ASSERT_EQ(Collect(fresh, 300), 0) << conduit->m_errors.GetText(TRUE).GetString();
    // One open each for touched, edited and fresh. Touched has to be opened too, because its newer
    // time alone does not tell whether the content changed.
    EXPECT_EQ(Opens(), before + 3);

    auto got = Collected();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got.count(ItemId(touched).str())) << "a time-only change brings nothing to apply";
    ASSERT_TRUE(got.count(ItemId(edited).str()));
    EXPECT_EQ(State(got[ItemId(edited).str()]), GRecord::kModified);
    EXPECT_EQ(Id(got[ItemId(edited).str()]), editedId);
    ASSERT_TRUE(got.count(ItemId(fresh).str()));
    EXPECT_EQ(State(got[ItemId(fresh).str()]), GRecord::kNew);
    // A new item has no handheld record yet, so its record id is 0, while the edited one carries
    // the id from its relation.
    EXPECT_EQ(Id(got[ItemId(fresh).str()]), 0u);
    // All three relations lose the unseen flag, including those that gave no record. One left
    // unseen would come back as deleted in the later step.
    for (DWORD id : {sameId, touchedId, editedId}) EXPECT_FALSE(conduit->m_relations.IsUnseen(id)) << id;

    ASSERT_EQ(Collect(fresh, 300), 0);
    EXPECT_EQ(Collected().size(), 2u) << "an item met twice is read once";
}

// Duplicates are further handheld records of one Outlook item. Their relations are stored under
// keys made from an index and the item's id, so a scan that meets only the item's own id has to
// reach them through it.
TEST_F(OutlookRead, AChangedItemWithDuplicatesMarksTheDuplicatesSeenSoThatNoneIsReportedDeleted) {
    Open();
    sim::Item& shared = Item(*contacts, "Shared");
    const DWORD id = Related(shared, "Shared before", 100);
    const CString key0 = RelationTable::DuplicateKey(0, ItemId(shared));
    const CString key1 = RelationTable::DuplicateKey(1, ItemId(shared));
    ASSERT_EQ(conduit->m_relations.Add(id + 1, key0, StoreId(), FolderId(*contacts), 1, 0, kdRelUnseen, 100), 0);
    ASSERT_EQ(conduit->m_relations.Add(id + 2, key1, StoreId(), FolderId(*contacts), 1, 0, kdRelUnseen, 100), 0);
    // Time 200 against the stored 100 sends the item down the changed path, where the duplicates
    // must be marked as well.
    ASSERT_EQ(Collect(shared, 200), 0);
    ASSERT_EQ(ReadTheRest(), 0u) << conduit->m_errors.GetText(TRUE).GetString();
    auto got = Collected();
    // One modified record for the item itself and none for id + 1 or id + 2.
    ASSERT_EQ(got.size(), 1u) << "as the step reads, [0] and [1] would come back as deleted records";
    EXPECT_EQ(State(got.begin()->second), GRecord::kModified);
}

// Records 1, 2 and 3 belong to one vanished item: the relation itself and duplicates 0 and 1.
// Record 4 is private under an active filter and record 5 is detached from any item, so neither
// may lead to a deletion on the handheld.
TEST_F(OutlookRead, AGoneItemAndEachOfItsDuplicatesGetOneDeletedRecordAndFilteredOrDetachedOnesAreOnlyCounted) {
    Open();
    conduit->m_bFilterPrivate = TRUE;
    const CString gone("00AA00BB");
    Relate(1, gone, kdRelUnseen);
    Relate(2, RelationTable::DuplicateKey(0, gone), kdRelUnseen);
    Relate(3, RelationTable::DuplicateKey(1, gone), kdRelUnseen);
    Relate(4, CString("00CC"), kdRelUnseen | kdRelPrivate);
    Relate(5, CString(), kdRelUnseen | kdRelDetached);
    ASSERT_EQ(ReadTheRest(), 0u) << conduit->m_errors.GetText(TRUE).GetString();
    // Counting by record id shows a second deleted record for the same id, which a map of pointers
    // such as Collected gives would hide.
    std::map<DWORD, int> deleted;
    GIterator* it = conduit->CreateIterator(conduit->m_pOLModified);
    GRecord* r = nullptr;
    for (CkdError e = it->GetFirst(&r); e.GetStatus() == 0 && r; e = it->GetNext(&r)) {
        EXPECT_EQ(State(r), GRecord::kDeleted);
        ++deleted[Id(r)];
    }
    conduit->m_pOLModified->DeleteIterator(it);
    EXPECT_EQ(deleted, (std::map<DWORD, int>{{1, 1}, {2, 1}, {3, 1}}));
    EXPECT_EQ(conduit->m_nHandheldPrivatesFiltered, 1u);
    EXPECT_EQ(conduit->m_nDetachedRelations, 1u);
}

// A locked item cannot be read, but it still exists. Its relation and its duplicate's relation
// must therefore count as seen, or the handheld records would be deleted.
TEST_F(OutlookRead, ALockedItemKeepsItsHandheldRecordAndTheCountCheckIsSkipped) {
    Open();
    sim::Item& locked = Item(*contacts, "Locked");
    sim::Item& lockedNew = Item(*contacts, "Locked new");
    const DWORD id = Related(locked, "Locked before", 100);
    const CString key0 = RelationTable::DuplicateKey(0, ItemId(locked));
    ASSERT_EQ(conduit->m_relations.Add(id + 1, key0, StoreId(), FolderId(*contacts), 1, 0, kdRelUnseen, 100), 0);
    locked.locked = true;
    lockedNew.locked = true;
    ASSERT_EQ(Collect(locked, 200), 0);
    ASSERT_EQ(Collect(lockedNew, 200), 0);
    EXPECT_TRUE(conduit->m_bSkipCountCheck);
    // Two locked items were handed over, one with a relation and one without, and the counter
    // stands at 1.
    EXPECT_EQ(conduit->m_nLockedItems, 1u);
    ASSERT_EQ(ReadTheRest(), 0u);
    // ReadTheRest has run by now, so an empty table also proves that neither id nor id + 1 was
    // still unseen.
    EXPECT_TRUE(Collected().empty()) << "nothing of a locked item is read, and nothing reported deleted";
    std::string log = FileText("ZuruVed.txt");
    EXPECT_NE(log.find("The following item is in conflict"), std::string::npos);
}

TEST_F(OutlookRead, APrivateItemUnderTheFilterIsSkippedAndCountedButReadDuringAnUpdateSync) {
    Open();
    conduit->m_bFilterPrivate = TRUE;
    sim::Item& secret = Item(*contacts, "Secret");
    // 2 is the private level among the MAPI sensitivity values.
    secret.props[sim::keys::Sensitivity()] = sim::Value::Long(2);
    ASSERT_EQ(Collect(secret, 100), 0);
    EXPECT_TRUE(Collected().empty());
    EXPECT_EQ(conduit->m_nOutlookPrivatesFiltered, 1u);
    // The filter stays on. The update flag alone lets the same item through with the same time,
    // and the record now appears.
    conduit->m_bUpdateNeeded = TRUE;
    ASSERT_EQ(Collect(secret, 100), 0);
    EXPECT_EQ(Collected().size(), 1u);
}

// One broken item has no relation and the other is tied to a handheld record. Both leave the
// contacts folder for the conflicts folder, and the scan goes on, as Collect still returns 0.
TEST_F(OutlookRead, AnItemThatCannotBeConvertedGoesToConflictsAndNothingOfItReachesTheHandheld) {
    Open();
    sim::Folder& conflicts = ProductFolder("Conflicts", conduit->m_olConflictsFolder, conduit->m_olConflictsItems);
    sim::Item& brokenNew = Item(*contacts, "Broken", "New");
    sim::Item& brokenOld = Item(*contacts, "Broken", "Old");
    const DWORD id = Related(brokenOld, "Kept", 100);
    GContactsRecord* handheld = Record(conduit->m_pHHModified, id, "Kept", false, ItemId(brokenOld));
    // Starting from unchanged makes sure that the new state checked below comes from the read.
    handheld->SetUnchanged();
    ASSERT_EQ(Collect(brokenNew, 200), 0) << conduit->m_errors.GetText(TRUE).GetString();
    ASSERT_EQ(Collect(brokenOld, 200), 0) << conduit->m_errors.GetText(TRUE).GetString();
    EXPECT_TRUE(Collected().empty());
    EXPECT_EQ(conflicts.items.size(), 2u);
    EXPECT_TRUE(contacts->items.empty());
    // With the relation gone and the entry id emptied, the handheld record no longer points at the
    // item that was moved away, so it can be created in Outlook afresh.
    EXPECT_FALSE(conduit->m_relations.FindByRecordId(id));
    EXPECT_TRUE(handheld->IsNew()) << "the handheld version goes to Outlook again";
    CString entryId;
    handheld->GetEntryID(&entryId);
    EXPECT_TRUE(entryId.IsEmpty());
    // Each of the two lists gets one entry, so the two items are reported separately.
    EXPECT_EQ(conduit->m_problemLists[2].GetSize(), 1);
    EXPECT_EQ(conduit->m_problemLists[3].GetSize(), 1);
}

// Here the same kind of failure is returned to the caller instead of being settled by a move to
// conflicts, and the item stays where it was.
TEST_F(OutlookRead, AConversionErrorEndsTheScanOfALinkThatOutlookOverwrites) {
    Open();
    conduit->m_pCurrentLink->m_nKind = kdLinkExtended;
    conduit->m_pCurrentLink->m_nAction = kdActionOutlookOverwrites;
    sim::Item& broken = Item(*contacts, "Broken");
    EXPECT_EQ(Collect(broken, 100), 0x1013);
    EXPECT_EQ(contacts->items.size(), 1u);
}

TEST_F(OutlookRead, TheItemsOfADeletedLinkMoveToTheRootFolderUnderUnfiled) {
    Open();
    CategoryLink business;
    business.m_nCategoryId = 10;
    business.m_nCategoryIndex = 1;
    business.m_nKind = kdLinkSubfolder;
    business.m_nState = kdLinkDeleted;
    business.m_strEntryID = FolderId(*other);
    business.m_strStoreID = StoreId();
    conduit->m_settings.m_categoryLinks.Add(business);
    CategoryLink* link = nullptr;
    // The link made current is the one the settings return for id 10, not the local variable.
    conduit->m_settings.m_categoryLinks.FindById(10, &link);
    MakeCurrent(link, *other);
    sim::Item& item = Item(*other, "Wanderer");
    const DWORD id = Related(item, "Wanderer", 100);
    conduit->m_relations.SetCategoryId(id, 10);
    // The time equals the stored 100, so the item would count as unchanged. It is the deleted
    // state of the link that makes it move.
    ASSERT_EQ(Collect(item, 100), 0) << conduit->m_errors.GetText(TRUE).GetString();
    ASSERT_EQ(Names(*contacts), std::vector<std::string>{"Wanderer"});
    EXPECT_TRUE(other->items.empty());
    // The id is taken from the item now in contacts, since the record and the relation must both
    // be found under the id it has after the move.
    const CString moved = ItemId(*contacts->items[0]);
    auto got = Collected();
    ASSERT_TRUE(got.count(moved.str()));
    // -1 is no category index, so the 0 checked below must have been written by the record.
    LONG index = -1;
    got[moved.str()]->GetCategoryIdx(&index);
    EXPECT_EQ(index, 0);
    // The relation was given category 10 above and must follow the item to 0.
    EXPECT_EQ(conduit->m_relations.GetCategoryIdByEntryId(moved), 0);
}

TEST_F(OutlookRead, AMarkedRecordOfARecoveryBecomesNewWhenItsItemIsMet) {
    Open();
    GContactsRecord* r = Record(conduit->m_pOLModified, 0, "Marked", false, CString("00AB"));
    // The record is set unchanged first, so IsNew can become true only through
    // RenewFlaggedOutlookRecord. The mark must go as well, or the record would still count as
    // waiting for its item.
    r->SetUnchanged();
    r->SetMarked(true);
    ASSERT_EQ(conduit->RenewFlaggedOutlookRecord(CString("00AB"), CTime()), 0);
    EXPECT_TRUE(r->IsNew());
    EXPECT_FALSE(r->IsMarked());
}

TEST_F(OutlookRead, AHandheldRecordReadByIdWithAnUnknownCategoryIsRewrittenUnderUnfiled) {
    Open();
    // Category 7 has no entry among the conduit's categories, which makes the read fall back to 0.
    const DWORD id = AddHandheld("Lost", 7);
    Relate(id, CString("00AC"));
    GRecord* r = nullptr;
    ASSERT_EQ(conduit->ReadHandheldRecordById(id, &r), 0) << conduit->m_errors.GetText(TRUE).GetString();
    ASSERT_NE(r, nullptr);
    // The fallback is written to the handheld database as well, not only to the record in memory.
    EXPECT_EQ(db->findRecord(id)->category, 0);
    EXPECT_TRUE(r->IsModified()) << "its CRC differs from the relation's";
    CString entryId;
    r->GetEntryID(&entryId);
    EXPECT_EQ(entryId, "00AC");
}

// The third case shows that a comma is plain text when the separator is a semicolon: the whole
// text is kept, its trailing spaces are trimmed and cut stays FALSE. In the last case an empty
// separator falls back to the comma, so "Home,Work" gives "Home".
TEST_F(OutlookRead, OneListSeparatorCutsEveryCategoryText) {
    struct Case {
        const char* separator;
        const char* text;
        const char* first;
        bool cut;
    } cases[] = {{",", "Business, VIP", "Business", true},
                 {";", "Business; VIP", "Business", true},
                 {";", "Business, VIP  ", "Business, VIP", false},
                 {"", "Home,Work", "Home", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sim::world().desktop.listSeparator = c.separator;
        // The separator is remembered after its first use, so without this reset a case would run
        // with the one before it.
        kdResetListSeparatorForTests();
        BOOL cut = FALSE;
        EXPECT_EQ(kdFirstListItem(c.text, &cut), c.first);
        EXPECT_EQ(cut != FALSE, c.cut);
    }
    // Later tests must not inherit the separator of the last case.
    kdResetListSeparatorForTests();
}

}  // namespace
