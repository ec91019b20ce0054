// Whole HotSyncs through the loaded conduit on one simulated world: a new user's first run,
// fast and slow syncs with changes on either side and on both, deletes, archives, the two
// overwrites, and, after each scenario, a further sync that changes nothing.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/win/winuser.h"
#include "scenarios/LinksFile.h"
#include "scenarios/SyncWorld.h"

namespace {

// Seeds a handheld and an Outlook folder, runs HotSyncs and compares the names, records, files and
// log lines that result. Sync clears the log, demands a completed run and moves the clock on an
// hour, so a later edit gets a later time than the run before it. Runs that may end otherwise go
// through FailedSync or call Run directly, and then clear the log and advance the clock themselves
// where that matters. Most tests finish with ExpectSettled, whose extra slow sync must write
// nothing. Tests that loop over cases rebuild the world for each one, so pointers into the
// previous world must not be carried over.
class TwoWaySync : public SyncWorld {
protected:
    // The permanent action of the first category link in "QLCats.dat".
    void SetFirstLinkAction(unsigned action) {
        // Reads the whole file, changes one field and writes it back, so the other links survive.
        // A run must have written the file first. A failed ASSERT here leaves this helper only,
        // not the test that called it.
        LinksFile f = LinksFile::Read(folder / "QLCats.dat");
        ASSERT_FALSE(f.links.empty());
        f.links.front().action = action;
        f.Write(folder / "QLCats.dat");
    }

    // The raw time value, good for telling whether an item was written between two moments. An
    // item without the property gives 0.
    static int64_t Modified(const sim::Item& item) {
        const sim::Value* v = item.get(sim::keys::LastModificationTime());
        return v ? v->i : 0;
    }
};

// Ada is entered on both sides with the same name and phone, Alan and Grace on one side each. Four
// entries must therefore become three names, and because the names are compared as multisets, a
// doubled Ada would show up as a second entry.
TEST_F(TwoWaySync, ANewUsersFirstRunPairsEqualContactsAndCopiesTheOthers) {
    AddHandheld("Lovelace", "Ada", "111");
    AddHandheld("Turing", "Alan", "222");
    AddOutlook("Lovelace", "Ada", "111");
    AddOutlook("Hopper", "Grace", "333");
    Sync(eSyncFast);
    EXPECT_NE(Dump().find("Recovery"), std::string::npos) << Dump();
    const std::multiset<std::string> all{"Hopper, Grace", "Lovelace, Ada", "Turing, Alan"};
    EXPECT_EQ(HandheldNames(), all);
    EXPECT_EQ(OutlookNames(), all) << "equal contacts are paired, not doubled";
    EXPECT_TRUE(FileExists("QLRels.dat"));
    ExpectSettled();
}

TEST_F(TwoWaySync, ChangesAndDeletesOnEitherSideReachTheOther) {
    // The ids are kept because the edit and the removal below address a record by id, not by name.
    const DWORD ada = AddHandheld("Lovelace", "Ada", "111");
    const DWORD alan = AddHandheld("Turing", "Alan", "222");
    AddHandheld("Noether", "Emmy", "444");
    Sync(eSyncFast);
    ASSERT_EQ(OutlookNames().size(), 3u);

    // The handheld changes one and deletes one; Outlook changes the third and adds one.
    pim::ContactData changed;
    // This contact starts empty rather than from the stored record, so the edit also drops the
    // phone 111. The checks below compare names only.
    changed.lastName = "Lovelace";
    changed.firstName = "Augusta Ada";
    sim::world().handheld.editContact(Db(), ada, changed);
    sim::world().handheld.remove(Db(), alan);
    // FindOutlook returns null when the name is absent, so this dereference relies on the first
    // sync having copied Emmy to Outlook. EditOutlook also touches the item, which gives it a new
    // modification time.
    EditOutlook(*FindOutlook("Noether"), "FirstName", "Amalie Emmy");
    AddOutlook("Hopper", "Grace");
    Sync(eSyncFast);
    // Three contacts, less the deleted Alan, plus the added Grace, give three again. The count
    // alone would not show that the changes arrived, so the full names are compared.
    const std::multiset<std::string> expected{"Hopper, Grace", "Lovelace, Augusta Ada", "Noether, Amalie Emmy"};
    EXPECT_EQ(HandheldNames(), expected);
    EXPECT_EQ(OutlookNames(), expected);
    ExpectSettled();
}

TEST_F(TwoWaySync, AContactChangedOnBothSidesFollowsTheConflictSetting) {
    struct Case {
        int setting;
        std::multiset<std::string> handheld;
        std::multiset<std::string> outlook;
        size_t conflicts;  // items in the Conflicts folder
    };
    const Case cases[] = {
        {0, {"Roe, Hand", "Roe, Out"}, {"Roe, Hand", "Roe, Out"}, 0},  // both kept, on each side
        {1, {"Roe, Out"}, {"Roe, Out"}, 1},                          // Outlook wins, handheld copy kept
        {2, {"Roe, Hand"}, {"Roe, Hand"}, 1},                        // handheld wins, Outlook copy kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("ConflictResolution " + std::to_string(c.setting));
        // The framework has already called SetUp once and will call TearDown once more at the end,
        // so tearing down first and setting up second keeps the calls paired. Each setting then
        // starts from an empty world.
        TearDown();
        SetUp();
        const DWORD id = AddHandheld("Roe", "Bo");
        Sync(eSyncFast);
        ASSERT_EQ(OutlookNames().size(), 1u);
        // The setting lives in the settings file written by the first run.
        SetSetting("ConflictResolution", std::to_string(c.setting));

        // Both sides of one linked pair now get a different first name, \"Hand\" and \"Out\", with
        // no sync between the edits. The first name that survives tells which side won; with
        // setting 0 the single pair becomes two contacts on each side.
        pim::ContactData hand;
        hand.lastName = "Roe";
        hand.firstName = "Hand";
        sim::world().handheld.editContact(Db(), id, hand);
        EditOutlook(*contacts->items.front(), "FirstName", "Out");
        Sync(eSyncFast);
        EXPECT_EQ(HandheldNames(), c.handheld);
        EXPECT_EQ(OutlookNames(), c.outlook);
        const sim::Folder* conflicts = ProductFolder("Conflicts");
        // ProductFolder gives null when the folder, or the subfolder within it, does not exist.
        // That counts as no conflicts, which is what setting 0 expects.
        EXPECT_EQ(conflicts ? conflicts->items.size() : 0u, c.conflicts);
        ExpectSettled();
    }
}

TEST_F(TwoWaySync, AnArchivedHandheldRecordMovesItsItemToArchives) {
    const DWORD id = AddHandheld("Roe", "Bo");
    AddHandheld("Doe", "Jo");
    Sync(eSyncFast);
    sim::world().handheld.archive(Db(), id);
    Sync(eSyncFast);
    // OutlookNames reads the items directly in the linked folder and does not descend, so Roe must
    // have left it. The second check then finds Roe in the first subfolder under Archives, which
    // shows a move and not a deletion.
    EXPECT_EQ(OutlookNames(), std::multiset<std::string>{"Doe, Jo"});
    const sim::Folder* archives = ProductFolder("Archives");
    ASSERT_NE(archives, nullptr);
    EXPECT_EQ(OutlookNames(archives), std::multiset<std::string>{"Roe, Bo"});
    ExpectSettled();
}

TEST_F(TwoWaySync, TheOverwritesReplaceOneSideWithTheOtherAndKeepABackup) {
    AddHandheld("Roe", "Bo");
    AddHandheld("Doe", "Jo");
    Sync(eSyncFast);
    AddOutlook("Hopper", "Grace");  // only in Outlook

    // Grace has no handheld record, so this direction must remove her from Outlook and must not
    // bring her to the handheld.
    Sync(eSyncHHOverwritesPC);
    EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Doe, Jo", "Roe, Bo"}));
    EXPECT_EQ(HandheldNames(), (std::multiset<std::string>{"Doe, Jo", "Roe, Bo"}));

    // The previous overwrite removed Grace, so she is added afresh. This time Outlook is the
    // source: the handheld must gain her and grow from two names to three.
    AddOutlook("Hopper", "Grace");
    Sync(eSyncPCOverwritesHH);
    const std::multiset<std::string> all{"Doe, Jo", "Hopper, Grace", "Roe, Bo"};
    EXPECT_EQ(HandheldNames(), all);
    EXPECT_EQ(OutlookNames(), all);
    // The scan looks for the extension alone, so the check does not depend on how the backup file
    // is named.
    bool backup = false;
    for (const auto& f : std::filesystem::directory_iterator(folder))
        backup = backup || f.path().extension() == ".aba";
    EXPECT_TRUE(backup) << "the removed handheld records are kept in a backup file";
    ExpectSettled();
}

TEST_F(TwoWaySync, AFastSyncWithNothingChangedOpensNoOutlookItem) {
    AddHandheld("Roe", "Bo");
    AddOutlook("Doe", "Jo");
    Sync(eSyncFast);
    Sync(eSyncFast);
    // The counters are cleared after two syncs, so the count below covers the third run alone. The
    // first two copy the contacts across and let both sides come to rest.
    sim::world().calls.clear();
    Sync(eSyncFast);
    EXPECT_EQ(sim::world().calls.count("NameSpace.GetItemFromID"), 0u);
    ExpectSettled();
}

TEST_F(TwoWaySync, TheOneShotBackupAndRestoreOfThePrivateRecords) {
    AddHandheld("Roe", "Bo");
    pim::ContactData secret;
    secret.lastName = "Hidden";
    secret.firstName = "Kay";
    const DWORD id = sim::world().handheld.addContact(Db(), secret, 0, true);
    Sync(eSyncFast);
    // The same registry path that CreatorValue reads, so the request written here and the value
    // checked after the run are one and the same.
    const std::string key = std::string(kProductKey) + "\\" + kUser + "\\PAdd";

    // Code 4: the private records go to "<local name>.pr2", readable by the user only.
    sim::world().registry.setDword(sim::Hive::CurrentUser, key, "OneShotSync", 4);
    // The log is cleared by hand because this calls Run and not Sync. The sync type stays at the
    // fast sync set before; the registry value is what turns the run into a one-shot operation.
    sim::world().hotsyncLog.clear();
    EXPECT_EQ(Run(), 0);
    // The prefix \"20|\" is the one Completed looks for at the end of a run. Operations that fail
    // are expected with \"21|\" in the restore tests further down.
    EXPECT_NE(Dump().find("20|Outlook Contacts ZR Backup of Private Records"), std::string::npos) << Dump();
    ASSERT_TRUE(FileExists("address.pr2"));
    EXPECT_EQ(std::filesystem::status(folder / "address.pr2").permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    // A value that was removed and a value set to 0 both pass, since either means that no
    // operation is still requested.
    EXPECT_EQ(CreatorValue("OneShotSync").value_or(0), 0u);

    // Code 5 after the record was lost on the handheld: it comes back as a new record.
    auto& records = Db().records;
    // Erasing from the vector takes the record out altogether, without leaving one marked with the
    // deleted bit 0x80. This stands for a loss on the handheld, as opposed to a deletion by the
    // user.
    records.erase(std::remove_if(records.begin(), records.end(), [&](const auto& r) { return r.id == id; }),
                  records.end());
    sim::world().registry.setDword(sim::Hive::CurrentUser, key, "OneShotSync", 5);
    sim::world().hotsyncLog.clear();
    EXPECT_EQ(Run(), 0);
    EXPECT_NE(Dump().find("20|Outlook Contacts ZR Restore of Private Records"), std::string::npos) << Dump();
    EXPECT_EQ(HandheldNames().count("Hidden, Kay"), 1u);
}

TEST_F(TwoWaySync, ALostConnectionMidPassEndsAbortedAndTheNextRunCompletesIt) {
    AddHandheld("Roe", "Bo");
    AddHandheld("Doe", "Jo");
    AddOutlook("Hopper", "Grace");
    Sync(eSyncFast);
    // Alan exists in Outlook alone and so needs a record write on the handheld, which is the call
    // that the fault below hits. Roe's change goes the other way, so the broken run has work in
    // both directions.
    AddOutlook("Turing", "Alan");
    pim::ContactData changed;
    changed.lastName = "Roe";
    changed.firstName = "Bob";
    // The first record is taken to be Roe, the first one added. The expected names below, \"Roe,
    // Bob\" beside an unchanged \"Doe, Jo\", hold only if that order is kept.
    sim::world().handheld.editContact(Db(), Db().records.front().id, changed);

    // The first record write of the Outlook phase loses the handheld.
    sim::world().faults.failSticky("SyncWriteRec", sim::world().faults.calls("SyncWriteRec") + 1, SYNCERR_COMM_LOST,
                                   "Sync");
    // The fault is sticky, so it would also hit later runs. FailedSync ends with NewSession, which
    // resets the faults and the lost connection before the next sync.
    FailedSync(eSyncFast);

    // Whatever part of the broken run was already done, the slow sync must end with four names on
    // both sides: Roe's change is not lost and Alan is not copied twice.
    Sync(eSyncSlow);
    const std::multiset<std::string> all{"Doe, Jo", "Hopper, Grace", "Roe, Bob", "Turing, Alan"};
    EXPECT_EQ(HandheldNames(), all);
    EXPECT_EQ(OutlookNames(), all);
    ExpectSettled();
}

TEST_F(TwoWaySync, AHandheldReadThatFailsEndsARecoveryOrAnOverwriteBeforeEitherSideChanges) {
    struct Case {
        const char* name;
        DWORD type;
        bool established;  // a first HotSync ran before (else the run is a new user's recovery)
    } cases[] = {
        {"recovery", eSyncFast, false},
        {"handheld overwrites Outlook", eSyncHHOverwritesPC, true},
        {"Outlook overwrites handheld", eSyncPCOverwritesHH, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Roe is on both sides, Doe on the handheld. In the established cases the sync evens that
        // out, and Turing then exists on the handheld alone. With Hopper added to Outlook, an
        // overwrite in either direction would have something to remove.
        AddHandheld("Roe", "Bo");
        AddHandheld("Doe", "Jo");
        AddOutlook("Roe", "Bo");
        if (c.established) {
            Sync(eSyncFast);
            AddHandheld("Turing", "Alan");
        }
        AddOutlook("Hopper", "Grace");
        // Both snapshots are taken after the last edit and before the fault is set. They hold ids,
        // attribute bits, record bytes and modification times, so even a rewrite that leaves the
        // names alike would be noticed.
        const auto handheld = HandheldState();
        const auto outlook = OutlookState();
        // The second record read of the run fails.
        sim::world().faults.fail("SyncReadRecordByIndex", sim::world().faults.calls("SyncReadRecordByIndex") + 2,
                                 SYNCERR_UNKNOWN);
        FailedSync(c.type);
        // FailedSync clears the log at its start and not at its end, so the lines of the failed
        // run can still be read here.
        EXPECT_NE(Dump().find("Could not read the next Handheld record."), std::string::npos) << Dump();
        EXPECT_EQ(HandheldState(), handheld);
        EXPECT_EQ(OutlookState(), outlook);
        for (const auto& f : std::filesystem::directory_iterator(folder))
            EXPECT_NE(f.path().extension(), ".aba") << "nothing was removed, so nothing is backed up";
        // The same kind of run is repeated without the fault and must now complete, which shows
        // that the failed attempt left nothing behind that blocks it.
        Sync(c.type);
        ExpectSettled();
    }
}

TEST_F(TwoWaySync, InMultiPcModeTheStateLivesInTheSettingsNote) {
    sim::world().registry.setDword(sim::Hive::CurrentUser, std::string(kProductKey) + "\\" + kUser, "IsMutliPcSyncer",
                                   1);
    AddHandheld("Roe", "Bo");
    AddOutlook("Doe", "Jo");
    Sync(eSyncFast);
    // The note's properties are named by this GUID together with a numeric id, so both are needed
    // to look one up.
    const sim::Guid product = sim::Guid::parse("{2A3F0961-88FE-11D1-80F1-0000C042D8FB}").value();
    // The note is an item in the store's root folder and is recognised by its message class. The
    // pointer is used again after later runs, so the test relies on those runs updating this item
    // and not replacing it.
    const sim::Item* note = nullptr;
    for (const auto& item : store->root->items)
        if (item->messageClass() == "IPM.QuillZR.Settings") note = item.get();
    ASSERT_NE(note, nullptr);
    for (LONG id : {0xA001, 0xA014, 0xA017, 0xA019, 0xA01E}) {
        SCOPED_TRACE(id);
        EXPECT_NE(note->get(sim::PropKey::Named(product, id)), nullptr) << "the note holds the stream";
    }

    // Another PC of the same user: no state files, only the note.
    for (const char* name : {"QLRels.dat", "QLRecs.dat", "QLSettings.dat", "QLCats.dat"})
        std::filesystem::remove(folder / name);
    // With the files gone, a run that found no relationships would log \"Recovery\" as a first run
    // does. The absence of that word shows that the state was read from the note.
    Sync(eSyncFast);
    EXPECT_EQ(Dump().find("Recovery"), std::string::npos) << "the relationships came from the note: " << Dump();
    EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Doe, Jo", "Roe, Bo"}));
    ExpectSettled();

    // The multi-PC setting switched off (in the note's multi-PC values, which the run reads
    // before the registry): the state moves out of the note into the files.
    sim::Item* editable = const_cast<sim::Item*>(note);
    // The values are changed in place. The name is 15 bytes long, so offset 15 is stepped over and
    // offset 16 holds the value, which is checked to be '1' before it becomes '0'. One byte
    // replaces one byte, so the layout of the rest stays as it was.
    sim::Bytes& values = editable->props[sim::PropKey::Named(product, 0xA017)].bin.edit();
    const std::string syncer = "IsMutliPcSyncer";
    auto at = std::search(values.begin(), values.end(), syncer.begin(), syncer.end());
    ASSERT_NE(at, values.end());
    ASSERT_EQ(at[static_cast<long>(syncer.size()) + 1], '1');
    at[static_cast<long>(syncer.size()) + 1] = '0';
    // The files are removed again, so that finding them after the next run proves that this run
    // wrote them.
    for (const char* name : {"QLRels.dat", "QLRecs.dat", "QLSettings.dat", "QLCats.dat"})
        std::filesystem::remove(folder / name);
    AddHandheld("Turing", "Alan");
    Sync(eSyncFast);
    EXPECT_EQ(Dump().find("Recovery"), std::string::npos) << Dump();
    for (const char* name : {"QLRels.dat", "QLRecs.dat", "QLSettings.dat", "QLCats.dat"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(FileExists(name));
    }
    // The list is the one checked earlier without 0xA017, which holds the multi-PC values and has
    // its own check below.
    for (LONG id : {0xA001, 0xA014, 0xA019, 0xA01E}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(note->get(sim::PropKey::Named(product, id)), nullptr) << "the stream left the note";
    }
    EXPECT_NE(note->get(sim::PropKey::Named(product, 0xA017)), nullptr) << "the multi-PC values stay";
    EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Doe, Jo", "Roe, Bo", "Turing, Alan"}));
    ExpectSettled();
}

TEST_F(TwoWaySync, TheSubfolderSchemeHoldsOverTwoRuns) {
    // The subfolder scheme comes from the registry value before any settings file exists.
    sim::world().registry.setDword(sim::Hive::CurrentUser, kProductKey, "CategoryScheme", 2);
    // The record's category number must match an entry here: Ada is added with category 1, which
    // this table names \"Business\". Turing is added with the default category 0, \"Unfiled\".
    pim::AppInfoData info;
    info.categories = {{0, 0, 0, false, "Unfiled"}, {1, 1, 1, false, "Business"}};
    sim::world().handheld.setAppInfo(Db(), info);
    pim::ContactData ada;
    ada.lastName = "Lovelace";
    ada.firstName = "Ada";
    sim::world().handheld.addContact(Db(), ada, 1);
    AddHandheld("Turing", "Alan");
    Sync(eSyncFast);
    sim::Folder* business = contacts->child("Business");
    ASSERT_NE(business, nullptr) << "the category has a subfolder";
    EXPECT_EQ(OutlookNames(business), std::multiset<std::string>{"Lovelace, Ada"});

    Sync(eSyncSlow);
    Sync(eSyncFast);
    // The folder is looked up again after the two runs, so the checks do not rest on a pointer
    // taken before them.
    business = contacts->child("Business");
    ASSERT_NE(business, nullptr);
    EXPECT_EQ(OutlookNames(business), std::multiset<std::string>{"Lovelace, Ada"});
    // The names come from the linked folder's own items, so Ada's absence here shows she is not
    // also kept in the parent folder. For the same reason ExpectSettled does not fit this test:
    // the handheld would give two names and Outlook one.
    EXPECT_EQ(OutlookNames(), std::multiset<std::string>{"Turing, Alan"});
    EXPECT_EQ(HandheldNames(), (std::multiset<std::string>{"Lovelace, Ada", "Turing, Alan"}));
    size_t inBusiness = 0;
    // Records with the deleted bit 0x80 are passed over, so a deleted copy of Ada would not be
    // counted.
    for (const auto& r : Db().records)
        if (!(r.attributes & 0x80) && r.category == 1) ++inBusiness;
    EXPECT_EQ(inBusiness, 1u) << "Ada stays in Business";
}

TEST_F(TwoWaySync, HandheldOverwritesOutlookChecksTheCustomMapBeforeItEmptiesAnyFolder) {
    struct Case {
        const char* name;
        int answer;  // to the invalid-map question
        bool overwritten;
    } cases[] = {
        {"No: the driver ends with Outlook untouched", IDNO, false},
        {"Yes: the overwrite goes on with the old map", IDYES, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        AddHandheld("Roe", "Bo");
        AddHandheld("Doe", "Jo");
        Sync(eSyncFast);
        // Grace is the marker for the outcome: she is still in Outlook if the run stopped and gone
        // if the overwrite went on.
        AddOutlook("Hopper", "Grace");
        // The times are taken before the run, by last name, which is unique here. They show
        // whether an item was rewritten even when its name stayed the same.
        std::map<std::string, int64_t> times;
        for (const auto& item : contacts->items) times[Field(*item, "LastName")] = Modified(*item);
        // Field 1 names no contact property and is not marked user-defined.
        std::ofstream(folder / "customZR.txt") << "X overwrite outlook with handheld data\n\"Hobbies\"\n\"User2\"\n"
                                                  "\"User3\"\n\"User4\"\n";
        // The answer is queued beforehand because the question comes up inside Run. Run is called
        // directly since the No case must not complete.
        sim::world().user.answerNext(c.answer);
        sim::world().hotsyncLog.clear();
        props.m_SyncType = eSyncHHOverwritesPC;
        Run();
        EXPECT_EQ(Completed(), c.overwritten) << Dump();
        const auto shown = sim::world().user.shown();
        // Exactly one question is allowed, and the ASSERT also protects the access to the first
        // element below.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].prompt.text.find("file is invalid"), std::string::npos) << shown[0].prompt.text;
        EXPECT_NE(Dump().find("is not a valid Outlook property"), std::string::npos) << Dump();
        const std::multiset<std::string> handheld{"Doe, Jo", "Roe, Bo"};
        EXPECT_EQ(HandheldNames(), handheld);
        if (c.overwritten) {
            EXPECT_EQ(OutlookNames(), handheld);
        } else {
            EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Doe, Jo", "Hopper, Grace", "Roe, Bo"}));
            for (const auto& item : contacts->items)
                EXPECT_EQ(Modified(*item), times[Field(*item, "LastName")]) << "no item was written";
        }
        // The invalid map goes before the next sync, so that run starts without it. In the No case
        // that sync also carries Grace to the handheld, which is why both sides can then be equal.
        std::filesystem::remove(folder / "customZR.txt");
        sim::world().clock.advance(3600);
        Sync(eSyncFast);
        ExpectSettled();
    }
}

TEST_F(TwoWaySync, AFullHandheldKeepsWhatItRefusedInOutlookAndTheNextRunWithRoomCompletes) {
    AddHandheld("Roe", "Bo");
    AddOutlook("Doe", "Jo");
    Sync(eSyncFast);
    ASSERT_EQ(HandheldNames().size(), 2u);

    // No memory left: the handheld refuses every new record.
    sim::world().handheld.freeBytes = 0;
    // Two contacts now need a new handheld record and will be refused, while Emmy only has to
    // travel from the handheld to Outlook. The run must deliver her in spite of the refusals.
    AddOutlook("Hopper", "Grace");
    AddOutlook("Turing", "Alan");
    AddHandheld("Noether", "Emmy");
    sim::world().hotsyncLog.clear();
    props.m_SyncType = eSyncFast;
    Run();
    EXPECT_FALSE(Completed()) << Dump();
    EXPECT_NE(Dump().find("Error: 0x0000400d"), std::string::npos) << Dump();
    const std::string log = Dump();
    // The position of the error line is kept so that the name is searched for after it. A mention
    // of Grace earlier in the log would not satisfy the check.
    const size_t error = log.find("Error writing following record to handheld:");
    ASSERT_NE(error, std::string::npos) << log;
    EXPECT_NE(log.find("Hopper, Grace", error), std::string::npos) << "the record is named: " << log;
    // The refused contacts stay in Outlook; what the handheld sent reached Outlook.
    EXPECT_EQ(HandheldNames(), (std::multiset<std::string>{"Doe, Jo", "Noether, Emmy", "Roe, Bo"}));
    EXPECT_EQ(OutlookNames(),
              (std::multiset<std::string>{"Doe, Jo", "Hopper, Grace", "Noether, Emmy", "Roe, Bo", "Turing, Alan"}));

    // Room again, in a new session with the handheld.
    sim::world().handheld.freeBytes = -1;
    // These are the steps of NewSession that matter here. No fault was injected and no connection
    // lost, so there is nothing else to reset.
    sim::world().handheld.open.clear();
    sim::world().handheld.conduits.clear();
    sim::world().clock.advance(3600);
    Sync(eSyncFast);
    const std::multiset<std::string> all{"Doe, Jo", "Hopper, Grace", "Noether, Emmy", "Roe, Bo", "Turing, Alan"};
    EXPECT_EQ(HandheldNames(), all);
    EXPECT_EQ(OutlookNames(), all);
    ExpectSettled();
}

TEST_F(TwoWaySync, HandheldOverwritesOutlookPairsARecordWithItsContactInAFolderThatIsNotEmptied) {
    AddHandheld("Roe", "Bo", "111");
    AddHandheld("Doe", "Jo", "222");
    Sync(eSyncFast);
    ASSERT_EQ(OutlookNames().size(), 2u);
    // The root link synchronises (action 0) instead of following the HotSync action: its
    // folder is not emptied by the overwrite.
    SetFirstLinkAction(0);
    // If the overwrite added its two records without pairing them, this folder would hold five
    // contacts. The expected three are the two pairs and Grace, who stays because the folder is
    // not emptied.
    AddOutlook("Hopper", "Grace");
    Sync(eSyncHHOverwritesPC);
    EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Doe, Jo", "Hopper, Grace", "Roe, Bo"}))
        << "each record is paired with its contact, not added a second time";
    EXPECT_EQ(HandheldNames(), (std::multiset<std::string>{"Doe, Jo", "Roe, Bo"}));
    // The contact that only Outlook holds comes to the handheld with the next run.
    Sync(eSyncFast);
    const std::multiset<std::string> all{"Doe, Jo", "Hopper, Grace", "Roe, Bo"};
    EXPECT_EQ(HandheldNames(), all);
    EXPECT_EQ(OutlookNames(), all);
    ExpectSettled();
}

TEST_F(TwoWaySync, ARestoreWhoseBackupFileIsMissingOrDamagedChangesNothingAndIsNoLongerRequested) {
    struct Case {
        const char* name;
        DWORD code;
        const char* file;      // the backup file the case leaves
        int cut;               // -1: the file is removed; 0: replaced by text; n: cut to n bytes
        const char* line;      // the HotSync log line of the operation
    } cases[] = {
        {"no private-records backup", 5, "address.pr2", -1, "21|Outlook Contacts ZR Restore of Private Records"},
        {"a private-records backup cut short", 5, "address.pr2", 20,
         "21|Outlook Contacts ZR Restore of Private Records"},
        {"a private-records backup that is no table", 5, "address.pr2", 0,
         "21|Outlook Contacts ZR Restore of Private Records"},
        {"a restore from the desktop beside a damaged backup", 3, "Deleted_20040315_103000.aba", 0,
         "21|Outlook Contacts ZR Restore from Palm Desktop"},
    };
    const std::string key = std::string(kProductKey) + "\\" + kUser + "\\PAdd";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        AddHandheld("Roe", "Bo");
        pim::ContactData secret;
        secret.lastName = "Hidden";
        secret.firstName = "Kay";
        sim::world().handheld.addContact(Db(), secret, 0, true);
        Sync(eSyncFast);
        // A real backup is made first, so the cases differ only in what is then done to the file.
        // For the desktop restore the damaged file is a separate one, created below.
        sim::world().registry.setDword(sim::Hive::CurrentUser, key, "OneShotSync", 4);
        sim::world().hotsyncLog.clear();
        ASSERT_EQ(Run(), 0);
        ASSERT_TRUE(FileExists("address.pr2"));
        sim::world().clock.advance(3600);

        const std::filesystem::path path = folder / c.file;
        if (c.cut < 0) {
            std::filesystem::remove(path);
        } else if (c.cut == 0) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a table";
        } else {
            std::filesystem::resize_file(path, static_cast<uintmax_t>(c.cut));
        }
        // The content is read after the damage is done, so the later comparison shows that the
        // restore neither repaired nor rewrote the file.
        const std::string stored = c.cut < 0 ? std::string() : FileText(c.file);
        // This count includes records marked deleted, which HandheldNames leaves out. Together
        // they catch an added record that the names would not show.
        const auto records = Db().records.size();
        const auto handheld = HandheldNames();
        const auto outlook = OutlookNames();

        sim::world().registry.setDword(sim::Hive::CurrentUser, key, "OneShotSync", c.code);
        sim::world().hotsyncLog.clear();
        Run();
        EXPECT_NE(Dump().find(c.line), std::string::npos) << Dump();
        EXPECT_NE(Dump().find("is no longer requested"), std::string::npos) << Dump();
        EXPECT_EQ(CreatorValue("OneShotSync").value_or(0), 0u);
        EXPECT_EQ(Db().records.size(), records) << "nothing was written to the handheld";
        EXPECT_EQ(HandheldNames(), handheld);
        EXPECT_EQ(OutlookNames(), outlook);
        // Where the file was removed, the failed restore must not create it; in the other cases it
        // must still be there.
        EXPECT_EQ(FileExists(c.file), c.cut >= 0);
        if (c.cut >= 0) {
            EXPECT_EQ(FileText(c.file), stored) << "the backup is kept as it was";
        }

        // The next HotSync synchronises again.
        sim::world().clock.advance(3600);
        Sync(eSyncFast);
        // After a restore from the desktop, even one that failed, the next sync is expected to run
        // as a recovery. The private-records cases make no claim about this.
        if (c.code == 3) {
            EXPECT_NE(Dump().find("Recovery"), std::string::npos) << Dump();
        }
        ExpectSettled();
    }
}

TEST_F(TwoWaySync, InMultiPcModeASettingsStreamThatCannotBeReadIsLoggedAndKept) {
    sim::world().registry.setDword(sim::Hive::CurrentUser, std::string(kProductKey) + "\\" + kUser, "IsMutliPcSyncer",
                                   1);
    AddHandheld("Roe", "Bo");
    Sync(eSyncFast);
    const sim::Guid product = sim::Guid::parse("{2A3F0961-88FE-11D1-80F1-0000C042D8FB}").value();
    const sim::Item* note = nullptr;
    for (const auto& item : store->root->items)
        if (item->messageClass() == "IPM.QuillZR.Settings") note = item.get();
    ASSERT_NE(note, nullptr);
    const sim::Value* settings = note->get(sim::PropKey::Named(product, 0xA014));
    ASSERT_NE(settings, nullptr);
    // The bytes are kept apart from the property, which is fetched again after the run, because
    // the earlier pointer may no longer refer to the current value.
    const sim::Bytes stored = settings->bin;

    // The first stream read of the next run, the settings', fails.
    sim::world().faults.fail("IStream::Read", sim::world().faults.calls("IStream::Read") + 1,
                             static_cast<int32_t>(0x80004005));
    AddOutlook("Doe", "Jo");
    // Sync demands a completed run, so the unreadable settings stream must be logged without
    // ending the HotSync, and Doe must still be synchronised.
    Sync(eSyncFast);
    EXPECT_NE(Dump().find("property 0xA014 could not be read"), std::string::npos) << Dump();
    EXPECT_EQ(note->get(sim::PropKey::Named(product, 0xA014))->bin, stored) << "not written over in that run";
    EXPECT_EQ(OutlookNames(), (std::multiset<std::string>{"Doe, Jo", "Roe, Bo"}));
    ExpectSettled();
}

TEST_F(TwoWaySync, ARestoreThatAFullHandheldCutShortIsRetriedWithoutDoublingARecord) {
    AddHandheld("Roe", "Bo");
    std::vector<DWORD> secrets;
    for (const char* first : {"Kay", "Lou"}) {
        pim::ContactData secret;
        secret.lastName = "Hidden";
        secret.firstName = first;
        secrets.push_back(sim::world().handheld.addContact(Db(), secret, 0, true));
    }
    Sync(eSyncFast);
    const std::string key = std::string(kProductKey) + "\\" + kUser + "\\PAdd";
    sim::world().registry.setDword(sim::Hive::CurrentUser, key, "OneShotSync", 4);
    ASSERT_EQ(Run(), 0);
    ASSERT_TRUE(FileExists("address.pr2"));

    // The private records are lost on the handheld; the restore finds room for one only.
    auto& records = Db().records;
    // The size is measured before the records are erased. Free memory equal to the larger of the
    // two private records has room for either one, but not for both.
    size_t largest = 0;
    for (const auto& r : records)
        if (r.attributes & 0x10) largest = std::max(largest, r.data.size());
    auto isPrivate = [](const sim::HandheldRecord& r) { return (r.attributes & 0x10) != 0; };
    records.erase(std::remove_if(records.begin(), records.end(), isPrivate), records.end());
    sim::world().handheld.freeBytes = static_cast<int64_t>(largest);
    sim::world().registry.setDword(sim::Hive::CurrentUser, key, "OneShotSync", 5);
    sim::world().hotsyncLog.clear();
    Run();
    EXPECT_NE(Dump().find("21|Outlook Contacts ZR Restore of Private Records"), std::string::npos) << Dump();
    EXPECT_EQ(CreatorValue("OneShotSync").value_or(0), 5u) << "a full handheld leaves the restore requested";
    // The sum is checked because it does not matter which of the two was restored before the
    // memory ran out.
    EXPECT_EQ(HandheldNames().count("Hidden, Kay") + HandheldNames().count("Hidden, Lou"), 1u);

    // With room the restore runs again and writes only what is still missing.
    sim::world().handheld.freeBytes = -1;
    sim::world().hotsyncLog.clear();
    // The request is not set again: the value 5 left by the cut-short run is what starts this one.
    // The counts of exactly one below show that the record already restored was not written twice.
    EXPECT_EQ(Run(), 0);
    EXPECT_NE(Dump().find("20|Outlook Contacts ZR Restore of Private Records"), std::string::npos) << Dump();
    EXPECT_EQ(HandheldNames().count("Hidden, Kay"), 1u);
    EXPECT_EQ(HandheldNames().count("Hidden, Lou"), 1u);
    EXPECT_EQ(CreatorValue("OneShotSync").value_or(0), 0u);
}

}  // namespace

namespace {

// A run marks "ForceSlowSync" before it changes either side and clears it once it has saved
// what it did: a run whose process ends on the way leaves the state files behind the sides,
// and the next run compares every record instead of copying the new ones a second time.
TEST_F(TwoWaySync, WhileARunChangesTheSidesTheNextRunIsMarkedSlow) {
    AddHandheld("Roe", "Bo");
    Sync(eSyncFast);
    // One new contact on each side makes the run write in both directions, so the observer sees a
    // write of each kind.
    AddHandheld("Doe", "Jo");
    AddOutlook("Hopper", "Grace");
    std::map<std::string, DWORD> seen;  // the flag at the first write to each side
    // The observer reads the flag while the write call is being made. Only the first write of each
    // kind is recorded; later ones are ignored.
    sim::world().calls.setObserver([&](const std::string& op) {
        if ((op == "SyncWriteRec" || op == "ContactItem.Save") && !seen.count(op))
            seen[op] = CreatorValue("ForceSlowSync").value_or(0);
    });
    Sync(eSyncFast);
    // The observer holds references to local variables of this test, so it is taken off before
    // they go out of scope.
    sim::world().calls.setObserver(nullptr);
    // Comparing the whole map also requires that both writes took place; a missing one would leave
    // its key out.
    EXPECT_EQ(seen, (std::map<std::string, DWORD>{{"ContactItem.Save", 1}, {"SyncWriteRec", 1}}));
    EXPECT_EQ(CreatorValue("ForceSlowSync").value_or(0), 0u) << "cleared by the run's end";
    // The flag that the run sets for its successor must not turn the run itself into a slow sync.
    EXPECT_EQ(Dump().find("Slow"), std::string::npos) << Dump();
    ExpectSettled();
}

}  // namespace

namespace {

// An Outlook contact whose item cannot be read in a run keeps its stored time: the next run
// reads it and takes its change to the handheld.
TEST_F(TwoWaySync, AChangedItemThatCannotBeReadIsTakenByTheNextRun) {
    for (const char* op : {"NameSpace.GetItemFromID", "ContactItem.EntryID"}) {
        SCOPED_TRACE(op);
        TearDown();
        SetUp();
        AddHandheld("Noether", "Emmy");
        AddHandheld("Roe", "Bo");
        Sync(eSyncFast);
        for (auto& item : contacts->items)
            if (Field(*item, "LastName") == "Noether") {
                // The new name is stored directly and touch then moves the modification time,
                // which is what marks the item as changed for the next fast sync.
                item->props[sim::FindField(sim::ItemKind::Contact, "FirstName", sim::world().outlook.version)->key] =
                    sim::Value::Str("Amalie Emmy");
                sim::world().outlook.touch(*item);
            }
        sim::world().faults.fail(op, sim::world().faults.calls(op) + 1, static_cast<int32_t>(0x80004005));
        // The run must complete although one item could not be read. The old name on the handheld
        // then shows that the change was left for later and not overwritten.
        Sync(eSyncFast);
        EXPECT_EQ(HandheldNames().count("Noether, Emmy"), 1u) << "not read in this run";
        sim::world().faults.reset();
        // Nothing is edited between the two runs, so the change can reach the handheld only if the
        // previous run did not record the item as already taken.
        Sync(eSyncFast);
        EXPECT_EQ(HandheldNames(), (std::multiset<std::string>{"Noether, Amalie Emmy", "Roe, Bo"}));
        ExpectSettled();
    }
}

}  // namespace
