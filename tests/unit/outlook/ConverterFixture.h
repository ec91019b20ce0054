// A contacts conduit on a world with one Outlook profile, logged on to MAPI and attached to
// the object model, with its converter, the root link as the current link, and the
// companion library loaded; contacts are made and opened through the object model.
#pragma once
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "abconduit/convert/AbConvert.h"
#include "abconduit/model/GContactsRecord.h"
#include "abconduit/model/GContactsTable.h"
#include "framework/category/CkdCategoryMgr.h"
#include "outlook/mapi/MapiUtils.h"
#include "platform/mapi/mapix.h"
#include "platform/mfc/COleVariant.h"
#include "platform/outlookom/OlWrappers.h"
#include "platform/outlookom/OutlookApp.h"
#include "platform/sim/OutlookSchema.h"
#include "state/CategoryLinks.h"
#include "unit/engine/ConduitFixture.h"

// SetUp works from the outside in: the simulated store and profile first, then the MAPI session,
// then the object model's application, namespace and items, and last the link, converter and table
// that the conduit already owns. The helpers below depend on that order, since Open goes through
// the namespace, AddContact through items and NewRecord through table.
class ConverterTest : public ConduitTest {
protected:
    void SetUp() override {
        ConduitTest::SetUp();
        // Slots 0 to 3 are named "User1" to "User4" with the UDF flag off. Slots 4 to 8 are named
        // "User Field 5" to "User Field 9" with it on, so the number in the name is the slot plus
        // one.
        for (int i = 0; i < 9; ++i) {
            conduit->m_customProperty[i] = i < 4 ? FormatCustom("User%d", i + 1) : FormatCustom("User Field %d", i + 1);
            conduit->m_customUDF[i] = i >= 4;
        }
        sim::world().desktop.tempFolder = (folder / "temp").string() + "/";
        std::filesystem::create_directories(folder / "temp");
        store = &o().addStore("Personal Folders");
        o().addProfile("Outlook", {store}, store);
        contacts = store->defaultFolder(sim::kFolderContacts);
        g_pConduit = conduit.get();
        ASSERT_EQ(0u, conduit->LoadCompanionLibrary()) << "QuillZR.so next to the test";
        MAPIInitialize(nullptr);
        ASSERT_EQ(S_OK, MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED, &conduit->m_pSession));
        SetMapiSession(conduit->m_pSession);
        LPDISPATCH app = nullptr;
        ASSERT_EQ(S_OK, OlGetApplication(&app));
        // m_olApp takes over the one reference held in app. The temporary _Application on the next
        // line is built with FALSE so that it borrows the pointer and does not release it a second
        // time.
        conduit->m_olApp.AttachDispatch(app);
        conduit->m_olNameSpace.AttachDispatch(_Application(app, FALSE).GetNamespace("MAPI"));
        MAPIFolder folderDriver(_NameSpace(conduit->m_olNameSpace.m_lpDispatch, FALSE).GetDefaultFolder(10));
        items.AttachDispatch(folderDriver.GetItems());
        CategoryLink* root = nullptr;
        conduit->m_settings.m_categoryLinks.EnsureUnfiledLink(&root);
        // The root link is looked up again by index, and this second result is the one that
        // becomes the current link.
        conduit->m_settings.m_categoryLinks.FindByIndex(0, &root);
        conduit->m_pCurrentLink = root;
        converter = static_cast<AbConvert*>(conduit->m_pConverter);
        table = conduit->m_pOLModified;
    }
    // Releases what depends on the session before the session itself: the converter's store, the
    // object model's drivers, the utilities' state, then the session and MAPI. g_pConduit stays
    // set until the companion library is freed, and the conduit must still exist until the base
    // class runs its own TearDown.
    void TearDown() override {
        converter->CloseStore();
        items.ReleaseDispatch();
        conduit->m_olNameSpace.ReleaseDispatch();
        conduit->m_olApp.ReleaseDispatch();
        ResetMapiUtilsForTests();
        if (conduit->m_pSession) conduit->m_pSession->Release();
        conduit->m_pSession = nullptr;
        MAPIUninitialize();
        conduit->FreeCompanionLibrary();
        g_pConduit = nullptr;
        ConduitTest::TearDown();
    }

    static CString FormatCustom(const char* format, int n) {
        CString s;
        s.Format(format, n);
        return s;
    }
    static sim::Outlook& o() { return sim::world().outlook; }

    // A saved contact, opened through the object model.
    _ContactItem NewContact(const std::map<std::string, std::string>& fields,
                            const std::map<std::string, std::string>& userFields = {}) {
        sim::Item& made = o().addContact(*store, *contacts, fields, userFields);
        return Open(made);
    }
    _ContactItem Open(const sim::Item& made) {
        // The object model takes entry ids as hex text, so the binary id of the simulated item is
        // converted first. The store argument is passed as an omitted optional.
        const CString id = sim::HexText(o().itemEntryId(*store, made)).c_str();
        return _ContactItem(_NameSpace(conduit->m_olNameSpace.m_lpDispatch, FALSE)
                                .GetItemFromID(id, COleVariant(static_cast<LONG>(DISP_E_PARAMNOTFOUND), VT_ERROR)));
    }
    // A new, unsaved contact of the Contacts folder.
    _ContactItem AddContact() { return _ContactItem(items.Add(COleVariant(static_cast<LONG>(2)))); }

    GContactsRecord* NewRecord() {
        // The cast gives null if the conduit makes another kind of record for this table; the test
        // is then marked failed, but null is still returned to the caller.
        auto* r = dynamic_cast<GContactsRecord*>(conduit->CreateRecord(table));
        EXPECT_NE(nullptr, r);
        return r;
    }
    // Adds a handheld category in the slot given.
    void AddCategory(int index, const char* name) {
        auto* c = new CkdCategory;
        c->m_nIndex = index;
        c->m_nId = index;
        c->m_szName = name;
        CkdCategoryMgr::MakeShortName(c->m_szShortName, name);
        c->m_nOriginalIndex = index;
        ASSERT_EQ(0, conduit->m_pCategories->Add(c));
    }
    // The HotSync log lines that contain text.
    static int LinesWith(const std::string& text) {
        int n = 0;
        // The comparison adds 0 or 1, so a line that holds the text twice still counts once.
        for (const std::string& line : HotSyncLines()) n += line.find(text) != std::string::npos;
        return n;
    }
    static void UseZone(const char* tz) {
        // The 1 replaces a TZ that is already set, and tzset makes the C library take up the new
        // zone for the whole process.
        setenv("TZ", tz, 1);
        tzset();
    }

    sim::Store* store = nullptr;
    sim::Folder* contacts = nullptr;
    _Items items;
    AbConvert* converter = nullptr;
    GContactsTable* table = nullptr;
};
