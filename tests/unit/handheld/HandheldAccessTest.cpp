// The conduit's handheld operations on the simulated handheld: reads, categories, writes,
// deletes, status reads, and the Sync Manager lock around each call.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "abconduit/model/GContactsRecord.h"
#include "abconduit/model/GContactsTable.h"
#include "framework/category/CkdCategoryMgr.h"
#include "framework/table/GIterator.h"
#include "handheld/link/BaseLink.h"
#include "handheld/sync/SyncLock.h"
#include "platform/palm/adaptor/ContactData.h"
#include "state/CategoryLinks.h"
#include "unit/engine/ConduitFixture.h"

namespace {

using Bytes = std::vector<BYTE>;

pim::ContactData Contact(const std::string& last, const Bytes& blob = {}) {
    pim::ContactData c;
    c.lastName = last;
    c.blob = blob;
    return c;
}

// Runs the conduit's handheld operations on one simulated contacts database. A test places records
// in db, calls Open, runs an operation, and then compares three places that must agree: the device
// records in db, the relations in m_relations that tie record ids to Outlook entry ids, and the
// records a read left in m_pHHModified.
class HandheldAccess : public ConduitTest {
protected:
    // The base goes first because it provides the conduit that g_pConduit points to, and the lock
    // must exist before the first Sync Manager call. Business, at index 1 with id 10, joins the
    // default categories.
    void SetUp() override {
        ConduitTest::SetUp();
        kdInitSyncLock();
        g_pConduit = conduit.get();
        db = &sim::world().handheld.contacts();
        pim::AppInfoData info = pim::DefaultAppInfo();
        info.categories.push_back({1, 10, 1, false, "Business"});
        sim::world().handheld.setAppInfo(*db, info);
    }
    // Undoes SetUp in reverse, clearing the global pointer before the base takes the conduit down.
    void TearDown() override {
        g_pConduit = nullptr;
        kdDeleteSyncLock();
        ConduitTest::TearDown();
    }
    // Opens the database and reads the categories, as the run does before a driver.
    void Open() {
        ASSERT_EQ(conduit->OpenHandheldDatabase(), 0);
        ASSERT_EQ(conduit->CreateHandheldTables(), 0u);
        // The adaptor decodes the category block, so it has to be initialized before the
        // categories are read.
        ASSERT_EQ(conduit->m_pLink->m_adaptor.Initialize(props.m_Creator, "Ann Lee", 1, 0, remoteName), 0);
        ASSERT_EQ(conduit->ReadHandheldCategories(), 0) << conduit->m_errors.GetText(TRUE).GetString();
        // Comparing the categories with a fresh copy of themselves gives Build no renames to find.
        // Tests that want a rename build again with a changed copy.
        CkdCategoryMgr stored(*conduit->m_pCategories);
        conduit->m_hhCategories.Build(*conduit->m_pCategories, stored);
    }
    DWORD Add(const std::string& last, int category = 0, bool isPrivate = false, const Bytes& blob = {}) {
        return sim::world().handheld.addContact(*db, Contact(last, blob), category, isPrivate);
    }
    // The id must belong to a record in db, since the result of the search is dereferenced
    // unchecked. A deleted record can still be looked up and shows eRecDeleted.
    sim::HandheldRecord& On(DWORD id) { return *db->findRecord(id); }
    // The records of "HHModified" by record id.
    std::map<DWORD, GContactsRecord*> Read() {
        std::map<DWORD, GContactsRecord*> out;
        GIterator* it = conduit->CreateIterator(conduit->m_pHHModified);
        GContactsRecord* r = nullptr;
        for (CkdError e = it->GetFirst(&r); e.GetStatus() == 0 && r; e = it->GetNext(&r)) {
            LONG id = 0;
            r->GetRecID(&id);
            out[static_cast<DWORD>(id)] = r;
        }
        conduit->m_pHHModified->DeleteIterator(it);
        return out;
    }
    static DWORD State(GRecord* r) {
        LONG s = 0;
        r->GetStatus(&s);
        // The status can hold bits outside the state, so it is masked before being compared with
        // one of the state constants.
        return static_cast<DWORD>(s) & GRecord::kStateMask;
    }
    static DWORD Crc(GRecord* r) {
        LONG c = 0;
        r->GetCRC(&c);
        return static_cast<DWORD>(c);
    }
    static CString EntryId(GRecord* r) {
        CString e;
        r->GetEntryID(&e);
        return e;
    }
    // The CRC of every record as a read computes it (the table emptied afterwards).
    std::map<DWORD, DWORD> Crcs() {
        EXPECT_EQ(conduit->ReadHandheldRecords(TRUE), 0);
        std::map<DWORD, DWORD> out;
        for (auto& [id, r] : Read()) out[id] = Crc(r);
        conduit->m_pHHModified->DeleteAllRecords();
        return out;
    }
    // Stores the relation as unseen, the state in which a read expects to find it; a relation
    // still unseen after the records are read points to a record that is gone.
    void Relate(DWORD id, DWORD crc, const char* entryId) {
        ASSERT_EQ(conduit->m_relations.Add(id, entryId, "5A", "F0", crc, 0, kdRelUnseen, -1), 0);
    }
    static std::vector<std::string> HotSyncTexts() {
        std::vector<std::string> out;
        for (const auto& e : sim::world().hotsyncLog.entries()) out.push_back(e.text);
        return out;
    }

    // Points into the simulated world and is not owned by the fixture.
    sim::HandheldDatabase* db = nullptr;
};

TEST_F(HandheldAccess, ASlowReadComparesEveryRecordWithItsRelation) {
    const DWORD fresh = Add("Able");
    const DWORD changed = Add("Baker");
    const DWORD same = Add("Cole", 0, false, {'X', 'y', 'z', '1', 0, 1, 7});
    const DWORD secret = Add("Dunn", 1, true);
    const DWORD archived = Add("Eve");
    Open();
    std::map<DWORD, DWORD> crc = Crcs();
    // With the dirty bits cleared, the CRC comparison alone must tell a changed record from an
    // unchanged one.
    for (auto& r : db->records) r.attributes &= static_cast<BYTE>(~eRecDirty);
    sim::world().handheld.archive(*db, archived);  // archived and modified on the device
    // One more than the real CRC can never match, so Baker counts as modified although nobody
    // edited it.
    Relate(changed, crc[changed] + 1, "00B1");
    Relate(same, crc[same], "00C1");
    Relate(archived, crc[archived], "00E1");
    Relate(4242, 7, "00F1");  // its record is gone from the handheld
    conduit->m_bPrivateBackupDue = TRUE;

    ASSERT_EQ(conduit->ReadHandheldRecords(TRUE), 0) << conduit->m_errors.GetText(TRUE).GetString();
    std::map<DWORD, GContactsRecord*> read = Read();
    // Five records from the handheld plus a deleted one made up for relation 4242, which has no
    // record left.
    ASSERT_EQ(read.size(), 6u);
    EXPECT_EQ(State(read[fresh]), GRecord::kNew);
    EXPECT_EQ(State(read[changed]), GRecord::kModified);
    EXPECT_EQ(EntryId(read[changed]), "00B1");
    EXPECT_EQ(State(read[same]), GRecord::kUnchanged);
    // The CRC equals the relation's, yet the record is not unchanged: the archive mark outranks
    // the comparison.
    EXPECT_EQ(State(read[archived]), GRecord::kArchived);
    EXPECT_EQ(State(read[secret]), GRecord::kNew);
    EXPECT_EQ(read[secret]->IsPrivate(), 1);
    EXPECT_EQ(State(read[4242]), GRecord::kDeleted);
    EXPECT_EQ(Crc(read[same]), crc[same]);

    // The unchanged record's blob went to its relation; every relation is unseen again.
    CByteArray blob;
    conduit->m_relations.GetPalmBlob(same, blob);
    EXPECT_EQ(Bytes(blob.GetData(), blob.GetData() + blob.GetSize()), (Bytes{'X', 'y', 'z', '1', 0, 1, 7}));
    for (DWORD id : {changed, same, archived, 4242u}) EXPECT_TRUE(conduit->m_relations.IsUnseen(id)) << id;
    // The private record was copied for the private-records backup.
    ASSERT_NE(conduit->m_pPrivates, nullptr);
    EXPECT_EQ(conduit->m_pPrivates->RecordCount(), 1);
}

TEST_F(HandheldAccess, AFastReadDropsADirtyRecordWhoseComparedFieldsAreUnchanged) {
    const DWORD blobOnly = Add("Cole", 0, false, {'X', 'y', 'z', '1', 0, 1, 7});
    const DWORD edited = Add("Baker");
    const DWORD fresh = Add("Able");
    Open();
    std::map<DWORD, DWORD> crc = Crcs();
    Relate(blobOnly, crc[blobOnly], "00C1");
    Relate(edited, crc[edited], "00B1");
    // Cleared before the edits, so of these three records just the ones edited below count as
    // modified; a fast read takes only those.
    for (auto& r : db->records) r.attributes &= static_cast<BYTE>(~eRecDirty);
    // Just the last blob byte differs, 8 instead of 7. The blob is not part of the CRC, so the
    // record looks unchanged.
    sim::world().handheld.editContact(*db, blobOnly, Contact("Cole", {'X', 'y', 'z', '1', 0, 1, 8}));
    sim::world().handheld.editContact(*db, edited, Contact("Baker Jr"));
    sim::world().handheld.editContact(*db, fresh, Contact("Able"));
    const DWORD gone = Add("Gone");
    sim::world().handheld.remove(*db, gone);

    ASSERT_EQ(conduit->ReadHandheldRecords(FALSE), 0) << conduit->m_errors.GetText(TRUE).GetString();
    std::map<DWORD, GContactsRecord*> read = Read();
    // The record is dropped, but its new blob must still reach the relation, or a later write
    // would put the old bytes back.
    EXPECT_EQ(read.count(blobOnly), 0u);
    CByteArray blob;
    conduit->m_relations.GetPalmBlob(blobOnly, blob);
    EXPECT_EQ(Bytes(blob.GetData(), blob.GetData() + blob.GetSize()), (Bytes{'X', 'y', 'z', '1', 0, 1, 8}));
    ASSERT_EQ(read.count(edited), 1u);
    EXPECT_EQ(State(read[edited]), GRecord::kModified);
    EXPECT_EQ(EntryId(read[edited]), "00B1");
    ASSERT_EQ(read.count(fresh), 1u);
    EXPECT_EQ(State(read[fresh]), GRecord::kModified);  // no relation: the engine decides
    ASSERT_EQ(read.count(gone), 1u);
    EXPECT_EQ(State(read[gone]), GRecord::kDeleted);
    // A deleted record has no contents to compare, so its CRC stays 0.
    EXPECT_EQ(Crc(read[gone]), 0u);
}

TEST_F(HandheldAccess, ARecordInAnUnknownCategoryIsReadAndRewrittenAsUnfiled) {
    const DWORD lost = Add("Able", 5);  // the handheld has no category 5
    const DWORD filed = Add("Baker", 1);
    Open();
    ASSERT_EQ(conduit->ReadHandheldRecords(FALSE), 0) << conduit->m_errors.GetText(TRUE).GetString();
    std::map<DWORD, GContactsRecord*> read = Read();
    LONG category = -1;
    read[lost]->GetCategoryIdx(&category);
    EXPECT_EQ(category, 0);
    // The device record is corrected as well, not just the copy in the table. The decode below
    // shows that the rewrite leaves the contact itself intact.
    EXPECT_EQ(On(lost).category, 0);
    read[filed]->GetCategoryIdx(&category);
    EXPECT_EQ(category, 1);
    EXPECT_EQ(On(filed).category, 1);
    pim::ContactData back;
    ASSERT_TRUE(pim::DecodeContact(On(lost).data.data(), On(lost).data.size(), back));
    EXPECT_EQ(back.lastName, "Able");
}

TEST_F(HandheldAccess, CategoryNamesOutlookCannotKeepAreRepaired) {
    pim::AppInfoData info = pim::DefaultAppInfo();
    info.categories[0].name = "Nicht abgelegt";
    info.categories.push_back({1, 10, 1, false, "Work,Home"});
    info.categories.push_back({2, 11, 2, false, "Trail "});
    info.categories.push_back({3, 12, 3, false, "Two  "});
    info.categories.push_back({4, 13, 4, false, "a,b "});
    info.categories.push_back({5, 14, 5, false, "..."});
    sim::world().handheld.setAppInfo(*db, info);
    Open();

    std::vector<std::string> names;
    CkdCategory* c = nullptr;
    for (int rc = conduit->m_pCategories->GetFirst(c); rc == 0; rc = conduit->m_pCategories->GetNext(c))
        names.push_back(std::string(c->m_szName) + "|" + std::string(c->m_szShortName));
    // A comma becomes a dot, and so does the last trailing blank: "Two  " turns into "Two ." with
    // its first blank kept. Short names drop the dots and stop at eight characters, so "Nicht
    // abgelegt" gives "Nicht ab". A name of dots alone would leave nothing, hence "Cat5" from
    // index 5.
    EXPECT_EQ(names, (std::vector<std::string>{"Nicht abgelegt|Nicht ab", "Work.Home|WorkHome", "Trail.|Trail",
                                               "Two .|Two ", "a.b.|ab", "...|Cat5"}));
    std::vector<std::string> texts = HotSyncTexts();
    auto count = [&](const std::string& what) {
        int n = 0;
        for (const auto& t : texts) n += t.find(what) != std::string::npos;
        return n;
    };
    // The comma cases are "Work,Home" and "a,b "; the blank cases are "Trail ", "Two  " and "a,b
    // ". The last needs both repairs and is reported twice.
    EXPECT_EQ(count("contains a comma"), 2);
    EXPECT_EQ(count("has a space at the end"), 3);
    EXPECT_EQ(count("\"Work,Home\""), 1);
    EXPECT_EQ(count("\"a.b \""), 1);  // the blank is reported on the name the comma left
    EXPECT_EQ(count("\"...\""), 1);   // kept under a short name of its own
    EXPECT_EQ(count("has no character that can be kept in its short name. The category has been kept under the "
                    "short name \"Cat5\"."),
              1);
    CategoryLink* root = nullptr;
    EXPECT_TRUE(conduit->m_settings.m_categoryLinks.EnsureUnfiledLink(&root));
    // The root link takes the device's own name for index 0, which need not be the English
    // "Unfiled".
    EXPECT_EQ(root->m_strName, "Nicht abgelegt");
}

TEST_F(HandheldAccess, CategoriesGoBackToTheHandheldWithTheCustomLabels) {
    Open();
    auto* personal = new CkdCategory;
    personal->m_nIndex = 2;
    personal->m_nId = 130;
    personal->m_nOriginalIndex = 2;
    personal->m_szName = "Personal";
    ASSERT_EQ(conduit->m_pCategories->Add(personal), 0);
    conduit->m_syncProps.m_FirstDevice = eFirstDeviceHere;
    // The label is set on the Outlook-side table and must arrive in the same block as the
    // categories.
    conduit->m_pOLModified->SetCustomLabel(0, "Birthday card");
    ASSERT_EQ(conduit->WriteHandheldCategories(), 0) << conduit->m_errors.GetText(TRUE).GetString();
    pim::AppInfoData back;
    ASSERT_TRUE(pim::DecodeAppInfo(db->appInfo.data(), db->appInfo.size(), back));
    ASSERT_EQ(back.categories.size(), 3u);  // "Unfiled" is the device's own and stays
    EXPECT_EQ(back.categories[0].name, "Unfiled");
    EXPECT_EQ(back.categories[1].name, "Business");
    EXPECT_EQ(back.categories[2], (pim::CategoryEntry{2, 130, 2, false, "Personal"}));
    EXPECT_EQ(back.customLabels[0], "Birthday card");
}

TEST_F(HandheldAccess, WritingRecordsKeepsTheirRelations) {
    Open();
    CategoryLink link;
    link.m_nCategoryId = 10;
    link.m_nCategoryIndex = 1;
    // A write takes the relation's category id from the current link, and its store and folder ids
    // from the two members set next. All three have to be in place before a record is written.
    conduit->m_pCurrentLink = &link;
    conduit->m_szStoreID = "5A";
    conduit->m_szFolderEntryID = "F0";

    auto* r = dynamic_cast<GContactsRecord*>(conduit->CreateRecord(conduit->m_pOLModified));
    r->SetName("Able");
    r->SetCategoryIdx(1);
    r->SetPrivate(1);
    r->SetEntryID("00AA11");
    r->SetNew();
    r->SetPalmBlob(CByteArray());
    // Not the CRC of these contents: a new record's relation takes the field as it stands, which
    // 1234 makes visible.
    r->SetCRC(1234);
    ASSERT_EQ(conduit->WriteNewHandheldRecord(r), 0) << conduit->m_errors.GetText(TRUE).GetString();
    LONG id = 0;
    r->GetRecID(&id);
    ASSERT_NE(id, 0);
    const DWORD rid = static_cast<DWORD>(id);
    EXPECT_EQ(On(rid).category, 1);
    EXPECT_EQ(On(rid).attributes, eRecDirty | eRecPrivate);
    EXPECT_EQ(conduit->m_relations.GetEntryId(rid), "00AA11");
    EXPECT_EQ(conduit->m_relations.GetStoreId(rid), "5A");
    EXPECT_EQ(conduit->m_relations.GetFolderId(rid), "F0");
    EXPECT_EQ(conduit->m_relations.GetCrc(rid), 1234u);
    EXPECT_EQ(conduit->m_relations.GetCategoryId(rid), 10);
    EXPECT_TRUE(conduit->m_relations.IsPrivate(rid));

    // A rewrite keeps the CRC of what it wrote, not the stale CRC field of the record.
    r->SetName("Able Jr");
    r->SetCRC(99);
    ASSERT_EQ(conduit->WriteHandheldRecord(r), 0);
    pim::ContactData back;
    ASSERT_TRUE(pim::DecodeContact(On(rid).data.data(), On(rid).data.size(), back));
    EXPECT_EQ(back.lastName, "Able Jr");
    DWORD written = 0;
    r->ComputeCRC(&written);
    // Guards the checks that follow: if the computed CRC happened to be 99, they could not tell a
    // fresh value from the stale one.
    EXPECT_NE(written, 99u);
    EXPECT_EQ(conduit->m_relations.GetCrc(rid), written);
    LONG field = 0;
    r->GetCRC(&field);
    EXPECT_EQ(static_cast<DWORD>(field), written);

    // An overwrite asks for the record id the item had, unless a handheld record holds it.
    conduit->m_syncProps.m_SyncType = eSyncPCOverwritesHH;
    // Entry 00BB once had record id 5000, which is free, and 00CC had the id of the record written
    // above.
    ASSERT_EQ(conduit->m_storedRelations.Add(5000, "00BB", "5A", "F0", 0, 0, 0, -1), 0);
    ASSERT_EQ(conduit->m_storedRelations.Add(rid, "00CC", "5A", "F0", 0, 0, 0, -1), 0);
    GRecord* held = conduit->CreateRecord(conduit->m_pHHModified);
    // Puts that id into the handheld table, which marks it as taken for the overwrite.
    held->SetRecID(id);
    struct Case {
        const char* entry;
        bool sameId;
    } cases[] = {{"00BB", true}, {"00CC", false}};
    for (const Case& c : cases) {
        auto* again = dynamic_cast<GContactsRecord*>(conduit->CreateRecord(conduit->m_pOLModified));
        again->SetName("Cole");
        again->SetEntryID(c.entry);
        again->SetNew();
        ASSERT_EQ(conduit->WriteNewHandheldRecord(again), 0);
        LONG written = 0;
        again->GetRecID(&written);
        // 00BB gets 5000 back. 00CC must receive another id, because reusing its old one would
        // overwrite the record that holds it.
        EXPECT_EQ(written == 5000, c.sameId) << c.entry;
        EXPECT_NE(written, id) << c.entry;
    }
}

TEST_F(HandheldAccess, EachReadFindsTheRecordBufferCleared) {
    // Long and short records in turn, read after a write of a long one: whatever an earlier
    // call left in the buffer is gone when the Sync Manager reads the next record into it.
    auto add = [&](const std::string& last, size_t note) {
        pim::ContactData c = Contact(last);
        c.note = std::string(note, 'n');
        return sim::world().handheld.addContact(*db, c, 0, false);
    };
    const DWORD longId = add("Long", 3000);
    const DWORD shortId = add("Short", 0);
    add("Longer", 6000);
    add("Shorter", 1);
    Open();
    std::vector<std::string> dirty;
    int reads = 0;
    // The observer sees an operation by name as it is called, so for names starting with
    // "SyncRead" it inspects the buffer before the record arrives. It is set after Open, which
    // keeps the category block read out of the count.
    sim::world().calls.setObserver([&](const std::string& op) {
        if (op.rfind("SyncRead", 0) != 0) return;
        ++reads;
        const BYTE* b = conduit->m_pRecordBuffer;
        if (std::any_of(b, b + conduit->m_cbRecordBuffer, [](BYTE x) { return x != 0; })) dirty.push_back(op);
    });
    ASSERT_EQ(conduit->ReadHandheldRecords(TRUE), 0) << conduit->m_errors.GetText(TRUE).GetString();
    std::map<DWORD, GContactsRecord*> read = Read();
    // Leaves a long record's bytes in the buffer just before the short record is read.
    ASSERT_EQ(conduit->WriteHandheldRecord(read[longId]), 0) << conduit->m_errors.GetText(TRUE).GetString();
    LONG category = 0, status = 0;
    ASSERT_EQ(conduit->ReadHandheldRecordStatus(shortId, &category, &status), 0);
    GRecord* again = nullptr;
    ASSERT_EQ(conduit->ReadHandheldRecordById(longId, &again), 0);
    ASSERT_EQ(conduit->ReadHandheldRecordStatus(shortId, &category, &status), 0);
    // The observer holds references to locals of this test, so it is removed before they go out of
    // scope.
    sim::world().calls.setObserver(nullptr);
    // Four records in the full read, two status reads and one read by id make seven. The lower
    // bound keeps the test from passing without having inspected anything.
    EXPECT_GE(reads, 7);
    // The message is evaluated only when the expectation fails, so front() is never called on an
    // empty vector.
    EXPECT_TRUE(dirty.empty()) << dirty.size() << " reads found a byte left, the first in " << dirty.front();
}

TEST_F(HandheldAccess, AWriteTheAdaptorRefusesIsReportedWithTheRecord) {
    Open();
    auto* r = dynamic_cast<GContactsRecord*>(conduit->CreateRecord(conduit->m_pOLModified));
    r->SetName("Able");
    r->SetPhoneLabelID(0, 12);  // no such label on the device
    r->SetNew();
    // The conversion fails before anything is sent, so the database stays empty. The last entry is
    // the one that names the record; the adaptor's own entry precedes it.
    EXPECT_EQ(conduit->WriteNewHandheldRecord(r), 0x100F);
    const CkdErrorData* data = conduit->m_errors.GetData();
    ASSERT_NE(data, nullptr);
    const CkdErrorEntry* e = data->GetEntry(data->GetCount() - 1);
    EXPECT_EQ(e->m_strMessage, "Error converting following record to remote format:");
    EXPECT_NE(e->m_strDetail.Find("Able"), -1);
    EXPECT_EQ(db->records.size(), 0u);
}

TEST_F(HandheldAccess, DeletesReportOnlyALostConnection) {
    Open();
    struct Case {
        const char* name;
        int32_t fault;
        LONG result;
    } cases[] = {
        {"deleted", 0, 0},
        {"refused", 0x4001, 0},
        {"minus one", -1, 0},
        {"connection lost", 0x6001, 0x6001},
    };
    for (const Case& c : cases) {
        conduit->m_errors.Clear();
        const DWORD id = Add("Able");
        Relate(id, 1, "00AB");
        if (c.fault) sim::world().faults.fail("SyncDeleteRec", sim::world().faults.calls("SyncDeleteRec") + 1, c.fault);
        EXPECT_EQ(conduit->DeleteHandheldRecord(id), c.result) << c.name;
        // The relation goes in all four cases, even when the handheld did not carry out the
        // delete.
        EXPECT_FALSE(conduit->m_relations.FindByRecordId(id)) << c.name;
        EXPECT_EQ(conduit->m_errors.GetCount(), c.result ? 1 : 0) << c.name;
        if (c.result) {
            CString expected;
            expected.Format("   - Could not delete the record (%lx)", id);
            EXPECT_EQ(conduit->m_errors.GetData()->GetEntry(0)->m_strMessage, expected);
        } else if (!c.fault) {
            EXPECT_TRUE(On(id).attributes & eRecDeleted);
        }
        // The simulated loss persists once it has happened, so it is reset before another case or
        // TearDown uses the handheld.
        sim::world().handheld.lostConnection = 0;
    }
}

TEST_F(HandheldAccess, RecordStatusFromTheAttributes) {
    Open();
    struct Case {
        BYTE attributes;
        LONG status;
    } cases[] = {{0x88, 4}, {0x80, 2}, {0x40, 8}, {0x00, 16}, {0x48, 4}};
    for (const Case& c : cases) {
        const DWORD id = Add("Able", 1);
        On(id).attributes = c.attributes;
        LONG category = -1, status = -1;
        ASSERT_EQ(conduit->ReadHandheldRecordStatus(id, &category, &status), 0);
        EXPECT_EQ(status, c.status) << int(c.attributes);
        EXPECT_EQ(category, 1);
    }
    LONG category = 0, status = 0;
    // An id that no record has returns the Sync Manager's code unchanged and also leaves an entry.
    EXPECT_EQ(conduit->ReadHandheldRecordStatus(0x7777u, &category, &status), SYNCERR_NOT_FOUND);
    EXPECT_EQ(conduit->m_errors.GetData()->GetEntry(0)->m_strMessage, "   - Could not read the next Handheld record.");
}

TEST_F(HandheldAccess, RejectedRecordsInARead) {
    Open();
    const DWORD related = Add("Able");
    const DWORD alone = Add("Baker");
    const DWORD good = Add("Cole");
    Relate(related, 1, "00AB");
    // The device bytes of both are of a layout the adaptor does not know.
    On(related).data[0] = 9;
    On(alone).data[0] = 9;

    // One bad record does not end the read: "Cole" still arrives, and the failure is returned at
    // the end. The value is the adaptor's 0x8000FFFF without bit 0x2000.
    EXPECT_EQ(static_cast<DWORD>(conduit->ReadHandheldRecords(TRUE)), 0x8000DFFFu);
    std::map<DWORD, GContactsRecord*> read = Read();
    EXPECT_EQ(read.count(related), 0u);  // removed from the handheld and dropped
    EXPECT_TRUE(On(related).attributes & eRecDeleted);
    EXPECT_FALSE(conduit->m_relations.FindByRecordId(related));
    EXPECT_EQ(read.count(alone), 0u);
    EXPECT_FALSE(On(alone).attributes & eRecDeleted);  // only the handheld holds it: kept
    EXPECT_EQ(read.count(good), 1u);
    // List 0 names the record that was kept on the handheld, list 1 the one that was removed from
    // it.
    ASSERT_EQ(conduit->m_problemLists[0].GetSize(), 1);
    EXPECT_EQ(conduit->m_problemLists[0][0], "Baker <0x8000DFFF>");
    ASSERT_EQ(conduit->m_problemLists[1].GetSize(), 1);
    EXPECT_EQ(conduit->m_problemLists[1][0], "Able <0x8000DFFF>");
}

TEST_F(HandheldAccess, EverySyncManagerCallButThreeIsMadeUnderTheLock) {
    // Category 5 does not exist, so the read also has to rewrite this record, which puts a write
    // made during a read under the same check.
    const DWORD a = Add("Able", 5);
    const DWORD b = Add("Baker");
    Open();
    conduit->FindAnniversaryDatabase();
    Relate(b, 1, "00AB");
    ASSERT_EQ(conduit->ReadHandheldRecords(FALSE), 0);
    // Empties the table so that the full read does not add to the records of the fast one.
    conduit->m_pHHModified->DeleteAllRecords();
    ASSERT_EQ(conduit->ReadHandheldRecords(TRUE), 0);
    LONG category = 0, status = 0;
    conduit->ReadHandheldRecordStatus(a, &category, &status);
    ASSERT_EQ(conduit->WriteHandheldCategories(), 0);
    auto* r = dynamic_cast<GContactsRecord*>(conduit->CreateRecord(conduit->m_pOLModified));
    r->SetName("Cole");
    r->SetNew();
    ASSERT_EQ(conduit->WriteNewHandheldRecord(r), 0);
    conduit->DeleteHandheldRecord(a);
    // A name the handheld does not have makes the open create the database. The array must stay
    // alive while m_RemoteName points to it.
    char fresh[] = "NewContactsDB";
    conduit->m_syncProps.m_RemoteName[0] = fresh;
    ASSERT_EQ(conduit->OpenHandheldDatabase(), 0);  // made with SyncCreateDB

    const std::set<std::string> unlocked = {"SyncUnRegisterConduit", "SyncFindDbByTypeCreator"};
    std::set<std::string> seen;
    for (const auto& call : sim::world().calls.calls()) {
        if (call.name.rfind("Sync", 0) != 0 || call.name.rfind("SyncHH", 0) == 0 || call.name.rfind("SyncHost", 0) == 0)
            continue;
        seen.insert(call.name);
        // The name is entered in seen first, so a call exempt from the lock still counts as made.
        if (unlocked.count(call.name)) continue;
        EXPECT_GT(call.locksHeld, 0) << call.name;
    }
    // A call that was never made would pass the lock check unnoticed, so this list demands that
    // each of these really occurred.
    for (const char* name : {"SyncOpenDB", "SyncCreateDB", "SyncReadDBAppInfoBlock", "SyncWriteDBAppInfoBlock", "SyncGetDBRecordCount",
                             "SyncReadNextModifiedRec", "SyncReadRecordByIndex", "SyncReadRecordById", "SyncWriteRec",
                             "SyncDeleteRec", "SyncFindDbByTypeCreator"})
        EXPECT_EQ(seen.count(name), 1u) << name;
}

}  // namespace

// Carrying a handheld category's rename to the Outlook items of the root folder.
#include "platform/mfc/COleVariant.h"
#include "platform/outlookom/OlWrappers.h"
#include "platform/outlookom/OutlookApp.h"

namespace {

// Adds an Outlook profile with one store to the handheld fixture and attaches its folder and items
// to the conduit, so that a category rename can be followed into the items.
class HandheldRename : public HandheldAccess {
protected:
    void SetUp() override {
        HandheldAccess::SetUp();
        sim::Outlook& o = sim::world().outlook;
        sim::Store& store = o.addStore("Personal Folders");
        o.addProfile("Outlook", {&store}, &store);
        LPDISPATCH app = nullptr;
        ASSERT_EQ(OlGetApplication(&app), S_OK);
        _Application application(app);
        _NameSpace ns(application.GetNamespace("MAPI"));
        MAPIFolder folder(ns.GetDefaultFolder(10));
        // The items are fetched before DetachDispatch, which leaves the local wrapper empty and
        // hands its reference to the conduit.
        conduit->m_olItems.AttachDispatch(folder.GetItems());
        conduit->m_olFolder.AttachDispatch(folder.DetachDispatch());
    }
    // A contact with those categories, that user-field value and sensitivity; its entry id.
    CString Item(const char* last, const char* categories, const char* field = nullptr, LONG sensitivity = 0) {
        // FALSE turns off the automatic release: the wrapper borrows the conduit's pointer and
        // must not give up a reference it doesn't own.
        _Items items(conduit->m_olItems.m_lpDispatch, FALSE);
        _ContactItem c(items.Add(COleVariant(static_cast<LONG>(2))));
        c.SetLastName(last);
        if (*categories) c.SetCategories(categories);
        if (field) {
            UserProperties fields(c.GetUserProperties());
            // A VT_ERROR variant with DISP_E_PARAMNOTFOUND is how COM marks an optional argument
            // as left out.
            COleVariant none(static_cast<LONG>(DISP_E_PARAMNOTFOUND), VT_ERROR);
            UserProperty p(fields.Add("PalmPilot Category", 1, none, none));
            p.SetValue(COleVariant(field));
        }
        if (sensitivity) c.SetSensitivity(sensitivity);
        // Saved before the entry id is read, since Outlook assigns the id on the first save.
        c.Save();
        return c.GetEntryID();
    }
    _ContactItem Get(const CString& entryId) {
        _Items items(conduit->m_olItems.m_lpDispatch, FALSE);
        for (LPDISPATCH d = items.GetFirst(); d; d = items.GetNext()) {
            _ContactItem c(d);
            // Each wrapper releases its item at the end of the pass, so the match is detached and
            // handed over to the returned one.
            if (c.GetEntryID() == entryId) return _ContactItem(c.DetachDispatch());
        }
        ADD_FAILURE() << "no item " << entryId.GetString();
        return _ContactItem();
    }
    CString Field(const CString& entryId) {
        _ContactItem c = Get(entryId);
        UserProperties fields(c.GetUserProperties());
        LPDISPATCH found = fields.Find("PalmPilot Category", COleVariant(static_cast<short>(-1), VT_BOOL));
        // A marker that keeps a missing field apart from one holding empty text.
        if (!found) return "<none>";
        UserProperty p(found);
        VARIANT v = p.GetValue();
        CString text = v.vt == VT_BSTR ? CString(v.bstrVal) : CString("<not text>");
        // Frees the string in the variant, which CString has copied by then.
        VariantClear(&v);
        return text;
    }
};

TEST_F(HandheldRename, ARenameOnTheHandheldReachesTheItemsOfTheCategory) {
    Open();
    // Copied before the rename, then given the old name, so that index 1 is "Bob's" in the stored
    // set and "It's work" in the current one. Build pairs them up as a rename. Both names contain
    // an apostrophe, which the search for items has to cope with.
    CkdCategoryMgr stored(*conduit->m_pCategories);
    CkdCategory* business = nullptr;
    ASSERT_EQ(conduit->m_pCategories->FindByIndex(1, business), 0);
    business->m_szName = "It's work";  // renamed on the handheld
    CkdCategory* before = nullptr;
    ASSERT_EQ(stored.FindByIndex(1, before), 0);
    before->m_szName = "Bob's";
    conduit->m_hhCategories.Build(*conduit->m_pCategories, stored);
    // Scheme 1 keeps the category in the item's Categories property, scheme 0 in the user field
    // that the next test checks.
    conduit->m_nCategoryScheme = 1;
    conduit->m_bFilterPrivate = TRUE;

    const CString only = Item("Able", "Bob's");
    const CString several = Item("Baker", "Bob's, Golf");
    const CString other = Item("Cole", "Golf");
    const CString secret = Item("Dunn", "Bob's", nullptr, 2);
    ASSERT_EQ(conduit->WriteHandheldCategories(), 0) << conduit->m_errors.GetText(TRUE).GetString();
    EXPECT_EQ(conduit->m_errors.GetCount(), 0);
    EXPECT_EQ(Get(only).GetCategories(), "It's work");
    EXPECT_EQ(Get(several).GetCategories(), "Bob's, Golf");  // in another category too: left alone
    EXPECT_EQ(Get(other).GetCategories(), "Golf");
    EXPECT_EQ(Get(secret).GetCategories(), "Bob's");  // private items are left alone
}

TEST_F(HandheldRename, ARenameInTheUserField) {
    Open();
    conduit->m_nCategoryScheme = 0;
    const CString named = Item("Able", "", "Old");
    // Begins with "Old", so a comparison of just the start of the text would rename it by mistake.
    const CString other = Item("Baker", "", "Older");
    const CString none = Item("Cole", "Old");
    EXPECT_EQ(conduit->RenameCategoryOnItems("Old", "New"), 0) << conduit->m_errors.GetText(TRUE).GetString();
    EXPECT_EQ(Field(named), "New");
    EXPECT_EQ(Field(other), "Older");
    // This item has "Old" in its Categories, which scheme 0 ignores, and the rename must not
    // create the field for it.
    EXPECT_EQ(Field(none), "<none>");

    // Without a folder the object model raises: reported as an Outlook failure.
    conduit->m_olItems.ReleaseDispatch();
    EXPECT_EQ(conduit->RenameCategoryOnItems("Old", "New"), 0x1013);
    EXPECT_EQ(conduit->m_errors.GetData()->GetEntry(0)->m_strMessage, "An unexpected exception occurred.");
}

}  // namespace
