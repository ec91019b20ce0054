// The update sync's settings changes on a simulated world: a category-scheme change with
// the categories taken from Outlook or kept from the handheld, the private filter switched
// on and off, the address-mode remap, and the rewrite of the marked records on both sides.
#include "abconduit/convert/AbConvert.h"
#include "framework/category/CkdCategory.h"
#include "unit/engine/OutlookPassesFixture.h"

namespace {

// Each test writes pending values into the settings map or the conduit, builds pairs with Related,
// runs Apply or ApplySettingChanges, and compares the records in memory with the handheld database
// and the Outlook items. Open comes before any of this, because the helpers work on the conduit's
// lists and categories.
class UpdateSync : public OutlookPassesTest {
protected:
    SettingsMap& Map() { return conduit->m_settings.m_settings; }
    LONG Category(const GRecord* r) {
        // Starting at -1 keeps a getter that writes nothing from passing for category 0, Unfiled.
        LONG v = -1;
        r->GetCategoryIdx(&v);
        return v;
    }
    LONG RecId(const GRecord* r) {
        LONG v = -1;
        r->GetRecID(&v);
        return v;
    }
    CString EntryId(const GRecord* r) {
        CString v;
        r->GetEntryID(&v);
        return v;
    }
    // Reads the category stored in the handheld database, not the one in the record in memory. The
    // id has to exist there, as the result is used without a null check.
    int HandheldCategory(DWORD id) { return db->findRecord(id)->category; }
    // Gives the slot of a category, or -1 if the name is unknown. Slot 0 is Unfiled, so tests for
    // a category brought in from Outlook ask for a value above 0.
    LONG IndexOfCategory(const char* name) {
        CkdCategory* c = nullptr;
        return conduit->m_pCategories->FindByName(name, c) == 0 && c ? c->m_nIndex : -1;
    }
    // A change of the category scheme from 0 to 1 waiting, the categories taken from Outlook
    // or kept from the handheld.
    void PendCategorySchemeChange(int fromOutlook) {
        // Only the map is written here; the conduit's own scheme stays as it is until
        // ApplySettingChanges runs.
        Map().SetInt("CategoryScheme", 0);
        Map().SetInt("NewCategoryScheme", 1);
        Map().SetInt("NewCatUpdateFromOL", fromOutlook);
    }
    AbConduit* Ab() { return dynamic_cast<AbConduit*>(conduit.get()); }
    // A case starts again on a fresh world with a Conflicts folder and the contacts converter;
    // custom field i maps to the Outlook field named[i], the others to "User Field <i + 1>".
    sim::Folder& RestartWithContactsConverter(const std::vector<CString>& named) {
        // The test framework has already run SetUp and will run TearDown at the end, so this pair
        // in reverse order keeps the calls balanced. Records, items and folders held from an
        // earlier case must not be used afterwards.
        TearDown();
        SetUp();
        Open();
        sim::Folder& conflicts = ProductFolder("Conflicts", conduit->m_olConflictsFolder, conduit->m_olConflictsItems);
        // The conduit holds its converter by plain pointer, so the old one is freed before the
        // contacts converter takes its place.
        delete conduit->m_pConverter;
        conduit->m_pConverter = new AbConvert(conduit->m_pCategories, &conduit->m_errors, &conduit->m_settings);
        for (int i = 0; i < 9; ++i) {
            // With named = {"Spouse"}, field 0 maps to "Spouse" and is no user field, while fields
            // 1 to 8 become "User Field 2" to "User Field 9".
            const bool userField = i >= static_cast<int>(named.size());
            Ab()->m_customProperty[i] = userField ? CString(("User Field " + std::to_string(i + 1)).c_str()) : named[i];
            Ab()->m_customUDF[i] = userField;
        }
        return conflicts;
    }
    // The settings change applied and the marked records rewritten, as the update sync does.
    DWORD Apply() {
        DWORD rc = conduit->ApplySettingChanges();
        // The rewrite runs only if the settings change succeeded, so the caller gets the code of
        // the first step that failed.
        if (rc == 0) rc = conduit->RewriteFlaggedRecords();
        return rc;
    }
    // A related pair: the handheld record, its item and its Outlook record.
    struct Pair {
        DWORD id;
        GContactsRecord* hh;
        GContactsRecord* ol;
        sim::Item* item;
    };
    // Builds both sides of a synchronised contact with one record id and one entry id. The
    // category number goes to the two records and the handheld, while outlookCategories goes to
    // the item alone, so a test can make the sides disagree: Able may sit in slot 1 while its item
    // says "Holiday". Pair holds plain pointers and owns nothing.
    Pair Related(const char* last, int category, bool isPrivate = false, const char* outlookCategories = nullptr,
                 std::map<std::string, std::string> fields = {}) {
        Pair p{};
        p.id = AddHandheld(last, category, isPrivate);
        fields["LastName"] = last;
        if (outlookCategories) fields["Categories"] = outlookCategories;
        // In Outlook a sensitivity of 2 means private.
        if (isPrivate) fields["Sensitivity"] = "2";
        p.item = &sim::world().outlook.addContact(*store, *contacts, fields);
        const CString entryId = ItemId(*p.item);
        p.hh = Record(conduit->m_pHHModified, p.id, last, isPrivate, entryId);
        p.hh->SetCategoryIdx(category);
        // Set last, so that the preparation itself does not count as a change to synchronise.
        p.hh->SetUnchanged();
        p.ol = Record(conduit->m_pOLModified, p.id, last, isPrivate, entryId);
        p.ol->SetCategoryIdx(category);
        p.ol->SetUnchanged();
        // The relation carries the private flag too, because the filter tests look at it apart
        // from the records.
        Relate(p.id, entryId, isPrivate ? kdRelPrivate : 0);
        return p;
    }
};

TEST_F(UpdateSync, CategoriesTakenFromOutlookReplaceTheHandheldOnesOnBothSides) {
    Open();
    PendCategorySchemeChange(1);
    // Able has a handheld category that differs from its item's, Baker starts in Unfiled, and
    // Lonely below has no item or relation at all. The three cover replacing a category, assigning
    // one and falling back.
    Pair able = Related("Able", 1, false, "Holiday");
    Pair baker = Related("Baker", 0, false, "Business");
    const DWORD lonely = AddHandheld("Lonely", 1);
    GContactsRecord* lonelyRecord = Record(conduit->m_pHHModified, lonely, "Lonely");
    lonelyRecord->SetCategoryIdx(1);
    lonelyRecord->SetUnchanged();

    ASSERT_EQ(Apply(), 0u) << conduit->m_errors.GetText(TRUE).GetString();
    EXPECT_TRUE(conduit->m_bCategorySchemeChanged);
    EXPECT_EQ(conduit->m_nCategoryScheme, 1);
    const LONG holiday = IndexOfCategory("Holiday");
    const LONG business = IndexOfCategory("Business");
    // Checked before the comparisons, because a missing category gives -1 and a match with Unfiled
    // would prove nothing.
    ASSERT_GT(holiday, 0);
    ASSERT_GT(business, 0);
    EXPECT_EQ(Category(able.ol), holiday);
    EXPECT_EQ(Category(able.hh), holiday);
    EXPECT_EQ(HandheldCategory(able.id), holiday);
    EXPECT_EQ(Category(baker.hh), business);
    EXPECT_EQ(HandheldCategory(baker.id), business);
    EXPECT_EQ(Category(lonelyRecord), 0) << "a record without item ends in Unfiled";
    EXPECT_EQ(HandheldCategory(lonely), 0);
    EXPECT_EQ(converter->toOutlook, 2) << "both items rewritten";
    // Marks tell RewriteFlaggedRecords which records to write, and it must clear each one it has
    // dealt with.
    for (GContactsRecord* r : {able.hh, able.ol, baker.hh, baker.ol, lonelyRecord})
        EXPECT_FALSE(r->IsMarked());
    EXPECT_EQ(HandheldName(able.id), "Able");
}

TEST_F(UpdateSync, CategoriesKeptFromTheHandheldGoToTheOutlookRecords) {
    Open();
    PendCategorySchemeChange(0);
    Pair able = Related("Able", 1, false, "Holiday");
    Pair baker = Related("Baker", 0);

    ASSERT_EQ(Apply(), 0u) << conduit->m_errors.GetText(TRUE).GetString();
    // The item's "Holiday" is ignored here: Able keeps slot 1 on both sides, and no "Holiday"
    // category is created.
    EXPECT_EQ(Category(able.ol), 1);
    EXPECT_EQ(Category(baker.ol), 0);
    EXPECT_EQ(IndexOfCategory("Business"), 1) << "the handheld categories stay";
    EXPECT_EQ(IndexOfCategory("Holiday"), -1);
    // Both items are written, including Baker's, whose category stays 0.
    EXPECT_EQ(converter->toOutlook, 2);
    EXPECT_EQ(HandheldCategory(able.id), 1);
}

TEST_F(UpdateSync, TheFilterSwitchedOnUnlinksPrivatePairsWithoutDeletingAnything) {
    struct Case {
        const char* name;
        BOOL recoveryDue;
    } cases[] = {{"applied", FALSE}, {"not while a recovery is due", TRUE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Open();
        // The second case runs the same change with a recovery due. The filter then stays off and
        // the private pair keeps its link.
        conduit->m_bRecoveryNeeded = c.recoveryDue;
        Map().SetInt("FilterPrivate", 0);
        Map().SetInt("NewFilterPrivate", 1);
        Pair secret = Related("Secret", 0, true);
        Pair plain = Related("Plain", 0);

        ASSERT_EQ(Apply(), 0u) << conduit->m_errors.GetText(TRUE).GetString();
        // Neither side loses a record: filtering cuts the link between the two and leaves item and
        // handheld record where they are.
        EXPECT_EQ(Names(*contacts), (std::vector<std::string>{"Secret", "Plain"}));
        EXPECT_EQ(HandheldName(secret.id), "Secret");
        EXPECT_EQ(conduit->m_relations.GetEntryId(plain.id), ItemId(*plain.item));
        if (c.recoveryDue) {
            EXPECT_FALSE(conduit->m_bFilterPrivate);
            EXPECT_EQ(conduit->m_relations.GetEntryId(secret.id), ItemId(*secret.item));
            continue;
        }
        EXPECT_TRUE(conduit->m_bFilterPrivate);
        ASSERT_TRUE(conduit->m_relations.FindByRecordId(secret.id));
        // The relation itself stays, still private and not detached, but without an entry id. That
        // is the state from which the next test starts when the filter is switched off again.
        EXPECT_TRUE(conduit->m_relations.GetEntryId(secret.id).IsEmpty());
        EXPECT_TRUE(conduit->m_relations.IsPrivate(secret.id));
        EXPECT_FALSE(conduit->m_relations.IsDetached(secret.id));
        EXPECT_EQ(conduit->m_nHandheldPrivatesFiltered, 1u);
        // Both records forget their partner: the Outlook one gets record id 0 and the handheld one
        // an empty entry id.
        EXPECT_EQ(RecId(secret.ol), 0);
        EXPECT_TRUE(EntryId(secret.hh).IsEmpty());
        EXPECT_FALSE(secret.ol->IsMarked());
        EXPECT_EQ(converter->toOutlook, 0) << "a private item is not rewritten under the filter";
    }
}

TEST_F(UpdateSync, TheFilterSwitchedOffPairsEachHandheldRecordOrSendsItToOutlook) {
    Open();
    conduit->m_bFilterPrivate = TRUE;
    // Two relations are prepared as filtered, Secret and Lonely. Switching the filter off has to
    // bring the count back to 0.
    conduit->m_nHandheldPrivatesFiltered = 2;
    Map().SetInt("FilterPrivate", 1);
    Map().SetInt("NewFilterPrivate", 0);
    // Filtered at the last run: private relations without an item.
    const DWORD secret = AddHandheld("Secret", 0, true);
    GContactsRecord* secretHh = Record(conduit->m_pHHModified, secret, "Secret", true);
    secretHh->SetUnchanged();
    Relate(secret, CString(), kdRelPrivate);
    sim::Item& item = sim::world().outlook.addContact(*store, *contacts, {{"LastName", "Secret"}, {"Sensitivity", "2"}});
    // With record id 0 and status new, this looks like an item just created in Outlook. What it
    // has in common with the handheld record is the name and the private flag, and that is enough
    // to pair them.
    GContactsRecord* secretOl = Record(conduit->m_pOLModified, 0, "Secret", true, ItemId(item));
    secretOl->SetNew();
    const DWORD lonely = AddHandheld("Lonely", 0, true);
    GContactsRecord* lonelyHh = Record(conduit->m_pHHModified, lonely, "Lonely", true);
    lonelyHh->SetUnchanged();
    Relate(lonely, CString(), kdRelPrivate);

    ASSERT_EQ(Apply(), 0u) << conduit->m_errors.GetText(TRUE).GetString();
    EXPECT_FALSE(conduit->m_bFilterPrivate);
    EXPECT_EQ(RecId(secretOl), static_cast<LONG>(secret));
    EXPECT_EQ(conduit->m_relations.GetEntryId(secret), ItemId(item));
    EXPECT_TRUE(conduit->m_relations.IsPrivate(secret));
    // Both halves end as unchanged; left as new, the item would be added to the handheld a second
    // time.
    EXPECT_TRUE(secretOl->IsUnchanged());
    EXPECT_TRUE(secretHh->IsUnchanged());
    EXPECT_TRUE(lonelyHh->IsNew()) << "the apply pass adds it to Outlook";
    // Lonely finds no partner, so its relation is dropped and the record turns new. It is not yet
    // in Outlook, since Apply stops before the pass that adds records.
    EXPECT_FALSE(conduit->m_relations.FindByRecordId(lonely));
    EXPECT_EQ(conduit->m_nHandheldPrivatesFiltered, 0u);
    EXPECT_EQ(Names(*contacts), std::vector<std::string>{"Secret"}) << "paired, not duplicated";
    EXPECT_EQ(HandheldName(secret), "Secret");
    EXPECT_EQ(HandheldName(lonely), "Lonely");
}

TEST_F(UpdateSync, AFailedRewriteEndsTheChangeAndLeavesThePendingValues) {
    Open();
    PendCategorySchemeChange(1);
    Related("Able", 1, false, "Holiday");
    Related("Baker", 1, false, "Holiday");
    // Both pairs need their handheld record rewritten, so failing the second SyncWriteRec call
    // with -7 breaks the change off halfway.
    sim::world().faults.fail("SyncWriteRec", 2, -7);
    EXPECT_NE(Apply(), 0u);
    EXPECT_GT(conduit->m_errors.GetCount(), 0);
    // The change stays pending although part of the rewrite may be done, so a later run can apply
    // it again.
    EXPECT_TRUE(conduit->m_settings.IsCategorySchemeChangePending()) << "only a successful run commits";
    EXPECT_EQ(Names(*contacts), (std::vector<std::string>{"Able", "Baker"}));
}

TEST_F(UpdateSync, AnItemThatCannotBeOpenedEndsTheSchemeChange) {
    Open();
    PendCategorySchemeChange(1);
    Pair able = Related("Able", 1, false, "Holiday");
    // No item has this entry id. The new category has to be read from the item, so the change ends
    // with 0x1014 before any record is rewritten.
    able.ol->SetEntryID("00AB");
    EXPECT_EQ(Apply(), 0x1014u);
    EXPECT_EQ(HandheldCategory(able.id), 1) << "nothing rewritten";
}

// The address-mode remap with the contacts converter.
TEST_F(UpdateSync, ANewAddressModeTakesTheAddressesFromOutlookAgain) {
    // The Outlook record takes the new address in all five cases. The handheld one takes it only
    // if it is unchanged or modified; records that are archived or deleted keep what they had. A
    // modified one loses its own change, hence the copy in Conflicts.
    struct Case {
        const char* name;
        DWORD handheldStatus;
        bool copied;
        bool conflict;
    } cases[] = {
        {"unchanged", GRecord::kUnchanged, true, false},
        {"modified: copied to Conflicts first", GRecord::kModified, true, true},
        {"archived", GRecord::kArchived, false, false},
        {"modified and archived", GRecord::kModifiedArchived, false, false},
        {"deleted", GRecord::kDeleted, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Folder& conflicts = RestartWithContactsConverter({"User1", "User2", "User3", "User4"});
        AbConduit* ab = Ab();
        Map().SetInt("AddressMode", 0);
        Map().SetInt("NewAddressMode", 2);
        // The address is given to the item alone and both records start without one, so a street
        // found in a record must have been read from the item.
        Pair able = Related("Able", 0, false, nullptr, {{"HomeAddressStreet", "1 Home Road"}, {"HomeAddressCity", "Homeville"}});
        able.hh->SetStatus(static_cast<LONG>(c.handheldStatus));

        // The rewrite is left out on purpose of the mark check below: it would clear the marks.
        ASSERT_EQ(conduit->ApplySettingChanges(), 0u) << conduit->m_errors.GetText(TRUE).GetString();
        EXPECT_EQ(ab->m_nAddressMode, 2);
        CString street, city;
        able.ol->GetAddress(0, &street);
        able.ol->GetCity(0, &city);
        EXPECT_STREQ(street, "1 Home Road");
        EXPECT_STREQ(city, "Homeville");
        able.hh->GetAddress(0, &street);
        EXPECT_STREQ(street, c.copied ? "1 Home Road" : "");
        EXPECT_EQ(able.hh->IsMarked(), c.copied);
        EXPECT_EQ(conflicts.items.size(), c.conflict ? 1u : 0u);
    }
}

// The custom-map remap with the contacts converter: field 1 newly mapped to "Spouse".
TEST_F(UpdateSync, ANewCustomMapCopiesTheFieldsInTheFilesDirectionWithTheConflictsCopies) {
    // The item says "Jane" and the handheld "Hand". Mapped to the handheld, "Jane" ends up on both
    // sides; mapped to Outlook, "Hand" does. In the last row the link's action turns the direction
    // round, so "Jane" wins although toHandheld is FALSE. A Conflicts copy and its message are
    // expected when the receiver had a change of its own or the direction was overruled.
    struct Case {
        const char* name;
        BOOL toHandheld;
        int action;
        DWORD hhStatus, olStatus;
        const char* handheldAfter;
        const char* outlookAfter;
        bool outlookReceives;
        const char* conflictText;  // the message logged beside the Conflicts copy, or null
        bool receiverKeepsChange;  // modified while the sender was not: stays modified
    } cases[] = {
        {"to the handheld", TRUE, kdActionSynchronize, GRecord::kUnchanged, GRecord::kUnchanged, "Jane", "Jane", false,
         nullptr, false},
        {"to the handheld, modified there", TRUE, kdActionSynchronize, GRecord::kModified, GRecord::kUnchanged, "Jane",
         "Jane", false, "changed on the handheld and will be updated with the changes from Outlook", true},
        {"to the handheld, modified on both sides", TRUE, kdActionSynchronize, GRecord::kModified, GRecord::kModified,
         "Jane", "Jane", false, "changed on the handheld and will be updated with the changes from Outlook", false},
        {"to Outlook", FALSE, kdActionSynchronize, GRecord::kUnchanged, GRecord::kUnchanged, "Hand", "Hand", true,
         nullptr, false},
        {"to Outlook, modified there", FALSE, kdActionSynchronize, GRecord::kUnchanged, GRecord::kModified, "Hand",
         "Hand", true, "changed in Outlook and will be updated with the changes from the handheld", true},
        {"to Outlook under Outlook overwrites handheld", FALSE, kdActionOutlookOverwrites, GRecord::kUnchanged,
         GRecord::kUnchanged, "Jane", "Jane", false, "but the synchronization is set to", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Folder& conflicts = RestartWithContactsConverter({"Spouse"});
        AbConduit* ab = Ab();
        // The map change is announced through these AbConduit members, not through a New... value
        // in the settings map as for the address mode.
        ab->m_bCustomMapChanged = TRUE;
        ab->m_bCustomMapValidated = TRUE;
        ab->m_bCustomMapToHandheld = c.toHandheld;
        CategoryLink* root = nullptr;
        conduit->m_settings.m_categoryLinks.EnsureUnfiledLink(&root);
        // The pair sits in category 0, so the action of the Unfiled link is the one that counts
        // for it.
        root->m_nAction = c.action;
        Pair able = Related("Able", 0, false, nullptr, {{"Spouse", "Jane"}});
        able.hh->SetCustom(0, "Hand");
        able.hh->SetStatus(static_cast<LONG>(c.hhStatus));
        able.ol->SetStatus(static_cast<LONG>(c.olStatus));

        ASSERT_EQ(Apply(), 0u) << conduit->m_errors.GetText(TRUE).GetString();
        CString value;
        able.hh->GetCustom(0, &value);
        EXPECT_STREQ(value, c.handheldAfter);
        able.ol->GetCustom(0, &value);
        EXPECT_STREQ(value, c.outlookAfter);
        // The receiver is the side whose value is overwritten. In the overruled last row that is
        // the handheld, although the map pointed to Outlook.
        GContactsRecord* receiver = c.outlookReceives ? able.ol : able.hh;
        // If just the receiver was modified, it stays modified after the copy; if both sides were,
        // it ends unchanged.
        if (c.receiverKeepsChange) {
            EXPECT_TRUE(receiver->IsModified()) << "its change goes on to the other side";
        } else {
            EXPECT_TRUE(receiver->IsUnchanged());
        }
        EXPECT_FALSE(receiver->IsMarked()) << "rewritten";
        const sim::FieldDef* field = sim::FindField(sim::ItemKind::Contact, "Spouse", sim::OutlookVersion::TooNew);
        ASSERT_TRUE(field);
        const sim::Value* spouse = able.item->get(field->key);
        // The value is read from the item itself to prove that the rewrite reached Outlook; a
        // missing property counts as an empty text.
        EXPECT_EQ(spouse ? spouse->s : std::string(), c.outlookAfter);
        EXPECT_EQ(conflicts.items.size(), c.conflictText ? 1u : 0u);
        if (c.conflictText) {
            const auto texts = HotSyncTexts();
            EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                                   [&](const std::string& t) { return t.find(c.conflictText) != std::string::npos; }),
                      texts.end());
        }
    }
}

TEST_F(UpdateSync, TheRemapsSkipTheRecordsOfAGlobalAddressListLink) {
    Open();
    Map().SetInt("AddressMode", 0);
    // An address-mode change has to be pending, or no remap would run and the unchanged count
    // below would mean nothing.
    Map().SetInt("NewAddressMode", 2);
    CategoryLink gal;
    gal.m_nKind = kdLinkExtended;
    gal.m_nFlags = kdLinkFlagGal;
    gal.m_nCategoryIndex = 1;
    gal.m_nCategoryId = 10;
    gal.m_nState = kdLinkSynchronised;
    conduit->m_settings.m_categoryLinks.Add(gal);
    GContactsRecord* entry = Record(conduit->m_pOLModified, 5, "Directory", false, "[GAL]00112233");
    // The record is tied to the link through category index 1, the same as gal.m_nCategoryIndex.
    entry->SetCategoryIdx(1);
    entry->SetUnchanged();
    const size_t before = Opens();
    ASSERT_EQ(conduit->ApplySettingChanges(), 0u) << conduit->m_errors.GetText(TRUE).GetString();
    // An equal count shows that the remap did not try to open an item for the directory entry.
    EXPECT_EQ(Opens(), before);
}

}  // namespace
