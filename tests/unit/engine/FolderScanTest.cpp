/*
 * Runs the folder scan against a simulated store and checks which items reach the per-item
 * operation, in which way they are opened and what ends the scan. A conduit with a recording
 * operation replaces the fixture's own, and a hook collects the progress positions. The tests
 * switch off columns of the store's tables or make an open fail, then compare the number of opens
 * before and after to see which path was taken. The folder has to be opened before a scan. The
 * last tests cover the category filter and the Expression Service check with its quoting.
 */
#include "unit/engine/OutlookConduitFixture.h"

namespace {

// Global because the progress hook is a plain function pointer and carries no object. It outlives
// a test, so SetUp clears it.
std::vector<int> g_progress;
BOOL RecordProgress(int position) {
    g_progress.push_back(position);
    return TRUE;
}

// A conduit whose per-item operation records what it is given and may delete the item or
// stop the scan.
class ScanConduit : public AbConduit {
public:
    using AbConduit::AbConduit;
    int Collect(const CString& entryId, const CTime&) {
        seen.push_back(entryId.str());
        if (deleteItems) {
            // Entry ids travel as hex text, and the simulated world looks items up by their bytes.
            auto bytes = sim::ParseHexText(entryId.str());
            sim::Outlook::Found f = sim::world().outlook.find(*bytes);
            if (f.item) sim::world().outlook.deleteItem(*f.store, *f.item);
        }
        // The size already includes the current item, so stopAt 3 makes the third call return 77;
        // otherwise the scan is told to go on.
        return static_cast<int>(seen.size()) == stopAt ? 77 : 0;
    }
    std::vector<std::string> seen;
    bool deleteItems = false;
    // A size is never -1, so by default the scan is not stopped.
    int stopAt = -1;
};

// Scans with the recording conduit in place of the one the base fixture makes. The link is a
// member because the conduit keeps a pointer to it, and because tests change its filter after the
// folder is open.
struct FolderScan : OutlookConduitTest {
    CategoryLink link;
    ScanConduit* scan = nullptr;
    void SetUp() override {
        OutlookConduitTest::SetUp();
        // The base fixture's conduit is destroyed here, so what was set on it, such as the debug
        // log's place and the name space, has to be set again on the new one.
        conduit = std::make_unique<ScanConduit>(&Progress, &props, kdResourceModule());
        // A second, non-owning view of the same object, which gives access to the recording
        // members.
        scan = static_cast<ScanConduit*>(conduit.get());
        conduit->m_debugLog.m_strFolder = props.m_PathName;
        conduit->m_debugLog.m_strFileName = "ZuruVed.txt";
        AttachNameSpace();
        g_progress.clear();
        // Any non-null value will do to make the companion look loaded. It is an address and not a
        // module, so TearDown sets it back to null before the base fixture takes the conduit down.
        scan->m_hCompanion = reinterpret_cast<HMODULE>(&g_progress);
        scan->m_pfnSetProgress = &RecordProgress;
    }
    void TearDown() override {
        scan->m_hCompanion = nullptr;
        OutlookConduitTest::TearDown();
    }
    void OpenContacts() {
        Logon();
        // Replaces the whole link, including its filter, so a test that filters must set the
        // categories after this call.
        link = LinkTo(0, "Unfiled", *store, *contacts, kdLinkRoot);
        conduit->m_pCurrentLink = &link;
        ASSERT_EQ(conduit->OpenLinkFolder(), 0) << conduit->m_errors.GetText(FALSE).str();
    }
    int Scan() {
        // Each scan starts with an empty list, so seen never mixes the items of two scans.
        scan->seen.clear();
        // The callback type is a member of the base class, so the derived member pointer needs the
        // cast. It is valid because the object behind conduit is a ScanConduit.
        return conduit->ScanFolderItems(static_cast<BaseConduit::FolderItemCallback>(&ScanConduit::Collect));
    }
    CString ItemHex(const sim::Item& item) const { return CString(sim::HexText(o().itemEntryId(*store, item))); }
    size_t Opens() const { return sim::world().calls.count("IMAPIFolder::OpenEntry"); }
};

// Deleting shrinks the folder under the scan, which must neither skip the items that move up nor
// meet one twice. Each round starts with an empty folder because the one before deleted all its
// items; 501 is one item more than the round before.
TEST_F(FolderScan, EveryItemReachesTheCallbackOnceAcrossBatchesWhileItIsDeleting) {
    OpenContacts();
    scan->deleteItems = true;
    for (int count : {0, 500, 501}) {
        SCOPED_TRACE(count);
        for (int i = 0; i < count; ++i) Contact(*contacts, "Lee " + std::to_string(i));
        g_progress.clear();
        EXPECT_EQ(Scan(), 0);
        EXPECT_EQ(scan->seen.size(), static_cast<size_t>(count));
        std::vector<std::string> unique = scan->seen;
        std::sort(unique.begin(), unique.end());
        // On a sorted list std::unique returns the end exactly when no two neighbours are equal,
        // so this shows that no item came twice.
        EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end());
        EXPECT_TRUE(contacts->items.empty());
        EXPECT_EQ(g_progress.size(), static_cast<size_t>(count));
    }
}

// The distribution list is left out, while the custom class passes although it is in lower case
// and has a suffix: the class is matched by its beginning and without regard to case.
TEST_F(FolderScan, ItemsOfAnotherClassArePassedOver) {
    sim::Item& lee = Contact(*contacts, "Lee");
    sim::Item& list = Contact(*contacts, "Team");
    list.props[sim::PropKey::Tag(0x001A)] = sim::Value::Str("IPM.DistList");
    sim::Item& custom = Contact(*contacts, "Custom");
    custom.props[sim::PropKey::Tag(0x001A)] = sim::Value::Str("ipm.contact.Supplier");
    OpenContacts();
    EXPECT_EQ(Scan(), 0);
    EXPECT_EQ(scan->seen, (std::vector<std::string>{ItemHex(lee).str(), ItemHex(custom).str()}));
}

TEST_F(FolderScan, WithoutTheLongTermColumnTheRecordLinkMapSparesTheSecondOpen) {
    store->longTermIdsInTables = false;
    sim::Item& a = Contact(*contacts, "Lee");
    sim::Item& b = Contact(*contacts, "Kim");
    OpenContacts();
    // Taken after the folder is open, so that the difference counts the opens of the scans alone.
    const size_t before = Opens();
    EXPECT_EQ(Scan(), 0);
    EXPECT_EQ(Opens(), before + 2) << "the first scan opens each item";
    EXPECT_EQ(conduit->m_recordLinks.GetCount(), 2);
    EXPECT_EQ(Scan(), 0);
    EXPECT_EQ(Opens(), before + 2) << "the second finds them in the map";
    EXPECT_EQ(scan->seen, (std::vector<std::string>{ItemHex(a).str(), ItemHex(b).str()}));
    EXPECT_EQ(FileText("ZuruVed.txt").find("did not support"), std::string::npos);

    store->longTermIdsInTables = true;
    // With the map empty, the unchanged count can come only from the long-term column.
    conduit->m_recordLinks.RemoveAll();
    EXPECT_EQ(Scan(), 0);
    EXPECT_EQ(Opens(), before + 2) << "the long-term column needs no open";
}

// Without record keys the scan has nothing to look up in the map, so each of the three items costs
// an open, and the log gives their number.
TEST_F(FolderScan, AStoreWithoutRecordKeysIsScannedItemByItemAndSaysSo) {
    store->recordKeysInTables = false;
    for (const char* name : {"Lee", "Kim", "Ray"}) Contact(*contacts, name);
    OpenContacts();
    const size_t before = Opens();
    EXPECT_EQ(Scan(), 0);
    EXPECT_EQ(scan->seen.size(), 3u);
    EXPECT_EQ(Opens(), before + 3);
    EXPECT_NE(FileText("ZuruVed.txt").find("The store did not support the required properties for 3 of the items.  "
                                           "Therefore they had to be processed using a slower method."),
              std::string::npos);
}

TEST_F(FolderScan, AnInvalidEntryIdFallsBackToTheObjectModel) {
    sim::Item& lee = Contact(*contacts, "Lee");
    OpenContacts();
    // Makes the very next open fail: the number is the calls so far plus one.
    sim::world().faults.fail("IMAPIFolder::OpenEntry", sim::world().faults.calls("IMAPIFolder::OpenEntry") + 1,
                             static_cast<int32_t>(MAPI_E_INVALID_ENTRYID));
    const size_t byObjectModel = sim::world().calls.count("NameSpace.GetItemFromID");
    EXPECT_EQ(Scan(), 0) << conduit->m_errors.GetText(FALSE).str();
    EXPECT_EQ(scan->seen, (std::vector<std::string>{ItemHex(lee).str()}));
    EXPECT_EQ(sim::world().calls.count("NameSpace.GetItemFromID"), byObjectModel + 1);
    CString entry;
    // The item found by the other route is entered in the map too, under its record key and store,
    // so a later scan can find it there.
    EXPECT_EQ(conduit->m_recordLinks.GetEntryId(CString(sim::HexText(o().recordKey(*store, lee.num))), StoreHex(*store),
                                                entry),
              0);
    EXPECT_EQ(entry, ItemHex(lee));
}

// The fallback is for an invalid entry id. Another error gives the scan's own code, and the item
// does not reach the callback.
TEST_F(FolderScan, AnotherOpenFailureEndsTheScanWith0x101D) {
    Contact(*contacts, "Lee");
    OpenContacts();
    sim::world().faults.fail("IMAPIFolder::OpenEntry", sim::world().faults.calls("IMAPIFolder::OpenEntry") + 1,
                             static_cast<int32_t>(E_FAIL));
    EXPECT_EQ(Scan(), 0x101D);
    EXPECT_TRUE(scan->seen.empty());
}

TEST_F(FolderScan, ACallbackResultStopsTheScan) {
    for (int i = 0; i < 5; ++i) Contact(*contacts, "Lee " + std::to_string(i));
    OpenContacts();
    scan->stopAt = 3;
    EXPECT_EQ(Scan(), 77);
    EXPECT_EQ(scan->seen.size(), 3u);
    // Progress follows a successful callback: items 1 and 2 are reported, and the third, which
    // stopped the scan, is not.
    EXPECT_EQ(g_progress, (std::vector<int>{1, 2}));
}

TEST_F(FolderScan, RowsWithoutAUsableIdOrClassAreSkippedAndCounted) {
    sim::Item& lee = Contact(*contacts, "Lee");
    sim::Item& classless = Contact(*contacts, "Kim");
    classless.props.erase(sim::PropKey::Tag(0x001A));
    OpenContacts();
    EXPECT_EQ(Scan(), 0);
    EXPECT_EQ(scan->seen, (std::vector<std::string>{ItemHex(lee).str()}));
    // The count belongs to one scan and starts afresh with the next, as the sequence 1, 2, 1 in
    // this test shows.
    EXPECT_EQ(conduit->m_nScanSkippedItems, 1u) << "an item whose class cannot be read is not an empty slot";

    // With neither kind of id in the table no row can be opened, so Lee is skipped as well as Kim.
    store->entryIdsInTables = false;
    store->longTermIdsInTables = false;
    EXPECT_EQ(Scan(), 0);
    EXPECT_TRUE(scan->seen.empty());
    EXPECT_EQ(conduit->m_nScanSkippedItems, 2u);
    EXPECT_NE(FileText("ZuruVed.txt").find("WARNING: An item of folder \"Contacts\" could not be read and was skipped."),
              std::string::npos);

    store->longTermIdsInTables = true;
    EXPECT_EQ(Scan(), 0);
    EXPECT_EQ(scan->seen, (std::vector<std::string>{ItemHex(lee).str()})) << "the long-term id opens the item";
    EXPECT_EQ(conduit->m_nScanSkippedItems, 1u);
}

}  // namespace

namespace {

// Categories match without regard to case ("business" against "Business"), and one match out of
// several is enough ("Family, Friends"). An item without categories passes under both senses, and
// recovery matching switches the filter off.
TEST_F(FolderScan, ALinksFilterCategoriesRestrictTheScan) {
    sim::Item& work = o().addContact(*store, *contacts, {{"LastName", "Work"}, {"Categories", "business"}});
    sim::Item& home = o().addContact(*store, *contacts, {{"LastName", "Home"}, {"Categories", "Family, Friends"}});
    sim::Item& none = Contact(*contacts, "None");
    sim::Item& other = o().addContact(*store, *contacts, {{"LastName", "Other"}, {"Categories", "Holiday"}});
    OpenContacts();
    link.m_filterCategories.Add("Business");
    link.m_filterCategories.Add("Family");
    struct Case {
        const char* name;
        int sense;
        BOOL recovery;
        std::vector<const sim::Item*> items;
    } cases[] = {
        {"in one of them or without categories", 0, FALSE, {&work, &home, &none}},
        {"in none of them", 1, FALSE, {&none, &other}},
        {"no restriction while the recovery matches", 0, TRUE, {&work, &home, &none, &other}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.m_nFilterSense = c.sense;
        conduit->m_bRecoveryMatching = c.recovery;
        EXPECT_EQ(Scan(), 0) << conduit->m_errors.GetText(FALSE).str();
        std::vector<std::string> want;
        for (const sim::Item* i : c.items) want.push_back(ItemHex(*i).str());
        std::vector<std::string> got = scan->seen;
        // Both lists are sorted because this test is about which items come, not about their
        // order.
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
    }
}

// A working check leaves nothing in the log, so the first part looks for the absence of its
// message, with subjects that hold no quotes, double quotes, and both kinds.
TEST_F(FolderScan, TheExpressionServiceTestFindsAnItemByItsQuotedSubject) {
    sim::Item& quoted = o().addContact(*store, *contacts, {{"LastName", "O'Neil \"Bud\""}});
    OpenContacts();
    for (const char* subject : {"Plain", "Say \"hi\"", "O'Neil \"Bud\""}) {
        SCOPED_TRACE(subject);
        quoted.props[sim::PropKey::Tag(0x0037)] = sim::Value::Str(subject);
        sim::world().hotsyncLog.clear();
        // FALSE keeps the wrapper from releasing the conduit's own pointer when it goes out of
        // scope, which would leave later rounds with a released object.
        _NameSpace ns(conduit->m_olNameSpace.m_lpDispatch, FALSE);
        COleVariant id(StoreHex(*store));
        COleDispatchDriver item(ns.GetItemFromID(ItemHex(quoted), id));
        conduit->TestExpressionService(item);
        for (const auto& e : sim::world().hotsyncLog.entries())
            EXPECT_EQ(e.text.find("Expression Service"), std::string::npos) << e.text;
    }
    // An item the link folder does not hold is not found: the failure is logged.
    sim::Folder& elsewhere = o().addFolder(*store, *store->root, "Elsewhere", std::string("IPF.Contact"));
    // This item lies in a folder beside the linked one, so a search of the link folder cannot find
    // it and the message must appear.
    sim::Item& away = o().addContact(*store, elsewhere, {{"LastName", "Away"}});
    sim::world().hotsyncLog.clear();
    _NameSpace ns(conduit->m_olNameSpace.m_lpDispatch, FALSE);
    COleVariant id(StoreHex(*store));
    COleDispatchDriver item(ns.GetItemFromID(ItemHex(away), id));
    conduit->TestExpressionService(item);
    std::string log;
    for (const auto& e : sim::world().hotsyncLog.entries()) log += e.text;
    EXPECT_NE(log.find("The Expression Service does not appear to be functioning properly."), std::string::npos);
    // The three lines fix the quoting rule. A value with double quotes is put in single quotes and
    // its apostrophes are doubled; one with apostrophes alone is put in double quotes and left as
    // it is.
    EXPECT_EQ(BaseConduit::QuoteFilterValue("O'Neil \"Bud\""), CString("'O''Neil \"Bud\"'"));
    EXPECT_EQ(BaseConduit::QuoteFilterValue("Say \"hi\""), CString("'Say \"hi\"'"));
    EXPECT_EQ(BaseConduit::QuoteFilterValue("O'Neil"), CString("\"O'Neil\""));
}

}  // namespace
