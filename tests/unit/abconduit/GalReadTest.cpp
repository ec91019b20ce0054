// The Global Address List link in the read of the Outlook side: the import's records join
// those of the folders, and only an import that read every entry lets a gone entry's
// handheld record be deleted.
#include "unit/engine/OutlookPassesFixture.h"

namespace {

// Two different numbers for one category: the id, 10, goes into the relations and the index, 1,
// into the handheld records.
constexpr BYTE kBusinessId = 10;
constexpr BYTE kBusinessIndex = 1;

// Runs the whole read of the Outlook side and not the import alone, so the fate of a gone entry's
// handheld record can be seen in the resulting table.
class GalRead : public OutlookPassesTest {
protected:
    // The test lends the fixture's session to the conduit. The pointer is cleared before the base
    // class takes its own objects down.
    void TearDown() override {
        conduit->m_pSession = nullptr;
        OutlookPassesTest::TearDown();
    }
    // Records of "OLModified": record id -> state.
    std::map<DWORD, DWORD> Collected() {
        // The record id is the key, so records with the same id would fall together in one place.
        // The state is cut out of the status with the mask, which leaves other bits aside.
        std::map<DWORD, DWORD> out;
        GIterator* it = conduit->CreateIterator(conduit->m_pOLModified);
        GRecord* r = nullptr;
        for (CkdError e = it->GetFirst(&r); e.GetStatus() == 0 && r; e = it->GetNext(&r)) {
            LONG id = 0, status = 0;
            r->GetRecID(&id);
            r->GetStatus(&status);
            out[static_cast<DWORD>(id)] = static_cast<DWORD>(status) & GRecord::kStateMask;
        }
        conduit->m_pOLModified->DeleteIterator(it);
        return out;
    }
};

// Bob is in the list and "00112233" is not. The gone record may be reported deleted in the first
// case alone; in the others the import did not see the whole list, so an unseen relation proves
// nothing about its entry.
TEST_F(GalRead, AGoneEntryIsReportedDeletedOnlyAfterAnImportThatReadEveryEntry) {
    Open();
    sim::Outlook& o = sim::world().outlook;
    sim::Profile& profile = *o.profile("Outlook");
    sim::AbContainer& gal = o.addAbContainer(profile, "Global Address List", sim::kExchangeAbProviderId, 0);
    const sim::AbEntry& bob = o.addAbEntry(gal, {{sim::PropKey::Tag(0x3A11), sim::Value::Str("Smith")},
                                                 {sim::PropKey::Tag(0x3003), sim::Value::Str("bob@example.com")}});
    const CString bobKey(sim::HexText(o.abEntryId(gal, &bob)));

    CategoryLink link;
    link.m_nCategoryId = kBusinessId;
    link.m_nCategoryIndex = kBusinessIndex;
    link.m_nKind = kdLinkExtended;
    link.m_nFlags = kdLinkFlagGal;
    link.m_nState = kdLinkSynchronised;
    link.m_nFirstSyncAction = kdActionOutlookOverwrites;
    link.m_nAction = kdActionOutlookOverwrites;
    link.m_strName = "Business";
    link.m_strPath = "Global Address List";
    conduit->m_settings.m_categoryLinks.Add(link);
    conduit->m_pSession = session;

    const DWORD bobId = AddHandheld("Smith", kBusinessIndex);
    const DWORD goneId = AddHandheld("Gone", kBusinessIndex);
    Relate(bobId, bobKey);
    Relate(goneId, "00112233");
    // The category is set on relations that exist already, so this follows the two Relate calls.
    // It ties both to the address-list link.
    for (DWORD id : {bobId, goneId}) conduit->m_relations.SetCategoryId(id, kBusinessId);

    struct Case {
        const char* name;
        const char* fault;  // the import's failing call, or null
        bool noList;
        bool goneDeleted;
    } cases[] = {
        {"every entry read", nullptr, false, true},
        {"the rows cannot be read", "IMAPITable::QueryRows", false, false},
        {"the address book cannot be opened", "IMAPISession::OpenAddressBook", false, false},
        {"no list in the address book", nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conduit->m_pOLModified->DeleteAllRecords();
        // Both relations start each case unseen, whatever the case before marked.
        conduit->m_relations.MarkAllUnseen();
        // Only the address-list link is read: the root link has no folder to scan.
        CategoryLink* each = nullptr;
        for (int i = 0; conduit->m_settings.m_categoryLinks.GetAt(i, &each); ++i)
            if (!(each->m_nFlags & kdLinkFlagGal)) each->m_strEntryID.Empty();
        // The fault is placed on the next call, counted from those made so far.
        if (c.fault) sim::world().faults.fail(c.fault, sim::world().faults.calls(c.fault) + 1, MAPI_E_CALL_FAILED);
        // This change is not undone, so the case has to stay last: later ones would find no list
        // either.
        if (c.noList) profile.addressBook.front().containerId = 3;

        // The read as a whole returns 0 even when the import inside it fails; the failure shows in
        // what is left undeleted.
        EXPECT_EQ(conduit->ReadOutlookChanges(), 0u) << conduit->m_errors.GetText(TRUE).GetString();
        std::map<DWORD, DWORD> got = Collected();
        EXPECT_EQ(got.count(goneId) && got[goneId] == GRecord::kDeleted, c.goneDeleted);
        if (!c.fault && !c.noList) {
            EXPECT_EQ(got[bobId], GRecord::kModified);
        }
        // A kept record is one whose relation was marked seen although its entry was not found.
        if (!c.goneDeleted) {
            EXPECT_FALSE(conduit->m_relations.IsUnseen(goneId));
        }
        EXPECT_FALSE(conduit->m_relations.IsUnseen(bobId));
    }
}

}  // namespace
