// A contacts conduit on a simulated handheld and Outlook, set up as the run leaves it
// before a driver: the handheld database open with its categories, the object model's
// NameSpace, the root link bound to the default Contacts folder as the current folder.
// The record conversion is a small one of its own (name, first name, private), so that
// the tests look at the passes' bookkeeping.
#pragma once
#include <map>
#include <string>

#include "abconduit/model/GContactsRecord.h"
#include "abconduit/model/GContactsTable.h"
#include "framework/category/CkdCategoryMgr.h"
#include "framework/error/CaughtException.h"
#include "framework/table/GIterator.h"
#include "handheld/link/BaseLink.h"
#include "handheld/sync/SyncLock.h"
#include "outlook/convert/BaseOLLinkConv.h"
#include "framework/locale/ListSeparator.h"
#include "outlook/mapi/MapiUtils.h"
#include "platform/com/hresult.h"
#include "platform/mfc/CException.h"
#include "platform/mfc/COleVariant.h"
#include "platform/outlookom/OlWrappers.h"
#include "platform/outlookom/OutlookApp.h"
#include "platform/palm/adaptor/ContactData.h"
#include "platform/sim/OutlookSchema.h"
#include "state/CategoryLinks.h"
#include "unit/engine/ConduitFixture.h"

// Name and first name both ways, private as Sensitivity 2. An item whose last name is
// "Broken" cannot be converted; a handheld record named "Rewrite" asks for a write-back.
class SmallConverter : public BaseOLLinkConv {
public:
    // The base gets the conduit's own categories, error list and settings by pointer, so the
    // converter must not outlive the conduit.
    explicit SmallConverter(BaseConduit& c) : BaseOLLinkConv(c.m_pCategories, &c.m_errors, &c.m_settings), m_c(c) {}

    // Copies the record into the item and saves it, giving 0 on success. A refused access comes
    // back as its own code, so that the caller can tell it from other failures, which all become
    // 0x1013. No error entry is added here.
    DWORD ConvertToOutlook(GRecord* record, COleDispatchDriver& item, BOOL newItem) override {
        auto* contact = dynamic_cast<GContactsRecord*>(record);
        CString name, first;
        contact->GetName(&name);
        contact->GetFirst(&first);
        try {
            // FALSE makes the wrapper borrow the dispatch; the item goes on owning it.
            _ContactItem c(item.m_lpDispatch, FALSE);
            c.SetLastName(name);
            c.SetFirstName(first);
            c.SetSensitivity(record->IsPrivate() ? 2 : 0);
            c.Save();
            // Outlook gives a new item its entry id when it is first saved, so the id can be read
            // only after Save.
            if (newItem) record->SetEntryID(c.GetEntryID());
        } catch (COleDispatchException* e) {
            // The code has to be read before Delete destroys the exception. This handler also has
            // to stand before the one for CException, its base class, which would otherwise catch
            // it.
            const SCODE sc = e->m_scError;
            e->Delete();
            return sc == E_ACCESSDENIED ? static_cast<DWORD>(sc) : 0x1013u;
        } catch (CException* e) {
            e->Delete();
            return 0x1013u;
        }
        // Sets the flag and leaves clearing it to others, so it may still be set when the next
        // record is converted.
        if (name == "Rewrite") m_bRecordChanged = TRUE;
        // Reached after a successful save, so failed conversions are not counted.
        ++toOutlook;
        return 0;
    }
    // Fills the record from the item and ties it to the category of the current link. Other than
    // for "Broken", a failure returns 0x1028 and adds no error entry here, and the record may then
    // be partly filled.
    DWORD ConvertFromOutlook(GRecord* record, COleDispatchDriver& item) override {
        auto* contact = dynamic_cast<GContactsRecord*>(record);
        try {
            _ContactItem c(item.m_lpDispatch, FALSE);
            const CString name = c.GetLastName();
            if (name == "Broken") {
                // Returns before the record is touched, and adds the error entry itself with the
                // name as its detail.
                m_pErrors->Add(0x1013, CString("An error occurred while converting an Outlook record."), name,
                               kdStatusError, "AbConvert", __LINE__);
                return 0x1013;
            }
            contact->SetName(name);
            contact->SetFirst(c.GetFirstName());
            // Just Sensitivity 2 counts as private. A confidential item (3) reads as not private,
            // and a later write to Outlook would set it to 0.
            record->SetPrivate(c.GetSensitivity() == 2 ? 1 : 0);
            record->SetEntryID(c.GetEntryID());
            // The category comes from the link whose folder is being read, not from the item.
            // Without a current link it is 0.
            record->SetCategoryIdx(m_c.m_pCurrentLink ? m_c.m_pCurrentLink->m_nCategoryIndex : 0);
        } catch (CException* e) {
            e->Delete();
            return 0x1028;
        }
        ++fromOutlook;
        return 0;
    }

    BaseConduit& m_c;
    // The two counters let a test check how many conversions succeeded in each direction.
    int toOutlook = 0;
    int fromOutlook = 0;
};

// The item of the ids opened through the object model.
class PassesConduit : public AbConduit {
public:
    using AbConduit::AbConduit;
    // Opens the item by its ids and attaches it to the caller's driver. Whatever is thrown on the
    // way is turned into an entry in m_errors and an error code, so no exception leaves this
    // method.
    DWORD GetOutlookItem(const CString& entryId, const CString& storeId, COleDispatchDriver& item) override {
        try {
            _NameSpace ns(m_olNameSpace.m_lpDispatch, FALSE);
            item.AttachDispatch(ns.GetItemFromID(entryId, COleVariant(storeId)));
            return 0;
        } catch (...) {
            return kdAddCaughtException(m_errors, 0x1014, 3375u, "BaseConduit", __LINE__);
        }
    }
};

// SetUp prepares the handheld, Outlook and the MAPI session but opens no database. A test can
// therefore add records and items first and then call Open, which makes the tables and the current
// folder ready for a pass.
class OutlookPassesTest : public ConduitTest {
protected:
    void SetUp() override {
        ConduitTest::SetUp();
        // Replaces the conduit of the base fixture, so whatever is attached to the conduit has to
        // come after this line, including the debug log's folder and name.
        conduit = std::make_unique<PassesConduit>(&Progress, &props, kdResourceModule());
        conduit->m_debugLog.m_strFolder = props.m_PathName;
        conduit->m_debugLog.m_strFileName = "ZuruVed.txt";
        kdInitSyncLock();
        g_pConduit = conduit.get();
        // The converter the conduit came with is freed before its pointer is overwritten. The
        // fixture's converter member is a plain alias for reading the counters, and nothing in the
        // fixture deletes it.
        delete conduit->m_pConverter;
        converter = new SmallConverter(*conduit);
        conduit->m_pConverter = converter;

        db = &sim::world().handheld.contacts();
        pim::AppInfoData info = pim::DefaultAppInfo();
        info.categories.push_back({1, 10, 1, false, "Business"});
        // Has to be stored before Open, which reads the categories from the handheld database.
        sim::world().handheld.setAppInfo(*db, info);

        sim::Outlook& o = sim::world().outlook;
        store = &o.addStore("Personal Folders");
        o.addProfile("Outlook", {store}, store);
        contacts = store->defaultFolder(sim::kFolderContacts);
        // Created without a folder class, unlike Friends, which is a contact folder.
        product = &o.addFolder(*store, *store->root, "Quillon", std::nullopt);
        other = &o.addFolder(*store, *store->root, "Friends", std::string("IPF.Contact"));

        LPDISPATCH app = nullptr;
        ASSERT_EQ(OlGetApplication(&app), S_OK);
        _Application application(app);
        conduit->m_olNameSpace.AttachDispatch(application.GetNamespace("MAPI"));
        // The session the entry-id comparisons use.
        MapiResetForTests();
        // The resets come before the initialisation, as they would wipe the state that the next
        // calls set up.
        ResetMapiUtilsForTests();
        ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
        // Logs on directly and not through the conduit's MapiLogon, so the fixture owns this
        // session and ends it in TearDown.
        ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED, &session), S_OK);
        SetMapiSession(session);
    }
    void TearDown() override {
        // The shared pointer is cleared first, so that nothing can reach the session once it is
        // released.
        SetMapiSession(nullptr);
        // Still null when an assertion in SetUp failed before the logon, as TearDown runs in that
        // case too.
        if (session) {
            session->Logoff(0, 0, 0);
            session->Release();
        }
        MAPIUninitialize();
        // The global is a raw pointer to the fixture's conduit, so it is cleared before the base
        // class tears down.
        g_pConduit = nullptr;
        kdDeleteSyncLock();
        ConduitTest::TearDown();
    }

    // The handheld database open with its categories, the tables made, the root link current.
    void Open() {
        // The order matters: the categories are read from the open database, and the link can be
        // made current once they are in place. A failed assertion leaves just this method, not the
        // test that called it.
        ASSERT_EQ(conduit->OpenHandheldDatabase(), 0);
        ASSERT_EQ(conduit->CreateHandheldTables(), 0u);
        ASSERT_EQ(conduit->m_pLink->m_adaptor.Initialize(props.m_Creator, "Ann Lee", 1, 0, remoteName), 0);
        ASSERT_EQ(conduit->ReadHandheldCategories(), 0) << conduit->m_errors.GetText(TRUE).GetString();
        // Build gets the categories and a copy of them as the stored state, so the two lists start
        // out equal.
        CkdCategoryMgr stored(*conduit->m_pCategories);
        conduit->m_hhCategories.Build(*conduit->m_pCategories, stored);
        CategoryLink* root = nullptr;
        conduit->m_settings.m_categoryLinks.EnsureUnfiledLink(&root);
        // The root link gets the state and ids of an earlier successful run, so a pass finds it
        // already bound to Contacts.
        root->m_nState = kdLinkSynchronised;
        root->m_strEntryID = FolderId(*contacts);
        root->m_strStoreID = StoreId();
        MakeCurrent(root, *contacts);
        // Keeps Contacts as the root folder even when a test later calls MakeCurrent for another
        // folder, which changes m_olFolder alone.
        conduit->m_olRootFolder = conduit->m_olFolder;
    }
    // The link becomes current with the folder as the current folder.
    void MakeCurrent(CategoryLink* link, sim::Folder& folder) {
        conduit->m_pCurrentLink = link;
        _NameSpace ns(conduit->m_olNameSpace.m_lpDispatch, FALSE);
        MAPIFolder f(ns.GetFolderFromID(FolderId(folder), COleVariant(StoreId())));
        // The Items have to be fetched before the next line, after which f no longer holds a
        // dispatch.
        conduit->m_olItems.AttachDispatch(f.GetItems());
        // Detaching hands the reference to the conduit; otherwise the destructor of f would
        // release it as well.
        conduit->m_olFolder.AttachDispatch(f.DetachDispatch());
        // The conduit's ids follow the folder given, while the link's own ids are left alone, so
        // the caller keeps the two in step.
        conduit->m_szFolderEntryID = FolderId(folder);
        conduit->m_szStoreID = StoreId();
    }
    // A contact folder of the product folder's layout, attached as Conflicts or Archives.
    sim::Folder& ProductFolder(const char* name, COleDispatchDriver& folder, COleDispatchDriver& items) {
        // Builds two levels below the product folder: the name "Conflicts" gives
        // Quillon\Conflicts\Quillon Contacts Conflicts. Just the inner folder is a contact folder,
        // and it is the one attached and returned.
        sim::Outlook& o = sim::world().outlook;
        sim::Folder& parent = o.addFolder(*store, *product, name, std::nullopt);
        sim::Folder& f = o.addFolder(*store, parent, std::string("Quillon Contacts ") + name, std::string("IPF.Contact"));
        _NameSpace ns(conduit->m_olNameSpace.m_lpDispatch, FALSE);
        MAPIFolder d(ns.GetFolderFromID(FolderId(f), COleVariant(StoreId())));
        items.AttachDispatch(d.GetItems());
        folder.AttachDispatch(d.DetachDispatch());
        return f;
    }

    CString StoreId() const { return CString(sim::HexText(sim::world().outlook.objectModelStoreId(*store))); }
    CString FolderId(const sim::Folder& f) const { return CString(sim::HexText(sim::world().outlook.folderEntryId(*store, f))); }
    CString ItemId(const sim::Item& i) const { return CString(sim::HexText(sim::world().outlook.itemEntryId(*store, i))); }
    sim::Item& Item(sim::Folder& folder, const std::string& last, const std::string& first = "") {
        std::map<std::string, std::string> f{{"LastName", last}};
        // Without a first name the property is left out of the item altogether, rather than stored
        // as empty text.
        if (!first.empty()) f["FirstName"] = first;
        return sim::world().outlook.addContact(*store, folder, f);
    }
    // The last names of the folder's items, in order.
    static std::vector<std::string> Names(const sim::Folder& folder) {
        std::vector<std::string> out;
        for (const auto& item : folder.items) {
            const sim::Value* v = item->get(sim::keys::LastName());
            // An item without a last name still gives an empty entry, so positions in the list
            // match those in the folder.
            out.push_back(v ? v->s : std::string());
        }
        return out;
    }

    DWORD AddHandheld(const std::string& last, int category = 0, bool isPrivate = false) {
        pim::ContactData c;
        c.lastName = last;
        return sim::world().handheld.addContact(*db, c, category, isPrivate);
    }
    // An empty result can mean a missing record, a record without data or a contact without a last
    // name.
    std::string HandheldName(DWORD id) {
        sim::HandheldRecord* r = db->findRecord(id);
        if (!r || r->data.empty()) return "";
        pim::ContactData c;
        pim::DecodeContact(r->data.data(), r->data.size(), c);
        return c.lastName;
    }
    bool HandheldDeleted(DWORD id) {
        sim::HandheldRecord* r = db->findRecord(id);
        // A record counts as deleted when it is gone from the database or still there with the
        // delete bit 0x80 set.
        return !r || (r->attributes & 0x80);
    }
    // A record of the table with these values.
    GContactsRecord* Record(GContactsTable* table, DWORD id, const char* last, bool isPrivate = false,
                            const CString& entryId = CString()) {
        GContactsRecord* r = nullptr;
        // This has to be EXPECT, as the ASSERT macros return without a value and so cannot be used
        // in a method that returns a pointer.
        EXPECT_EQ(table->NewRecord(&r).GetStatus(), 0);
        r->SetRecID(static_cast<LONG>(id));
        r->SetName(last);
        r->SetPrivate(isPrivate ? 1 : 0);
        r->SetEntryID(entryId);
        r->SetCategoryIdx(0);
        // The CRC is computed once the values are in place. If a test changes the name afterwards,
        // the stored CRC still describes the old values.
        DWORD crc = 0;
        r->ComputeCRC(&crc);
        r->SetCRC(static_cast<LONG>(crc));
        return r;
    }
    // Relates a handheld record to an item in the default Contacts folder, whichever folder is
    // current. The default CRC of 1 is not computed from a record, so a test that depends on
    // matching CRCs has to pass its own.
    void Relate(DWORD id, const CString& entryId, DWORD flags = 0, DWORD crc = 1) {
        ASSERT_EQ(conduit->m_relations.Add(id, entryId, StoreId(), FolderId(*contacts), crc, 0, flags, -1), 0);
    }
    static std::vector<std::string> HotSyncTexts() {
        std::vector<std::string> out;
        for (const auto& e : sim::world().hotsyncLog.entries()) out.push_back(e.text);
        return out;
    }
    // A running total that GetOutlookItem adds to with each item it opens, so a test compares the
    // values before and after a pass.
    static size_t Opens() { return sim::world().calls.count("NameSpace.GetItemFromID"); }

    // Owned by the fixture from the logon in SetUp to the release in TearDown; SetMapiSession
    // merely shares it.
    IMAPISession* session = nullptr;
    SmallConverter* converter = nullptr;
    sim::HandheldDatabase* db = nullptr;
    sim::Store* store = nullptr;
    sim::Folder* contacts = nullptr;
    sim::Folder* product = nullptr;
    sim::Folder* other = nullptr;
};
