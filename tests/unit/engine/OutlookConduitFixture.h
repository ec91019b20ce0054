// A contacts conduit attached to a simulated Outlook: the profile "Outlook" that Outlook has
// open, its store "Personal Folders", and the conduit's NameSpace bound as at set-up.
#pragma once
#include "outlook/mapi/MapiUtils.h"
#include "platform/com/unknown.h"
#include "platform/mapi/mapix.h"
#include "platform/mfc/COleVariant.h"
#include "platform/outlookom/OlWrappers.h"
#include "platform/outlookom/OutlookApp.h"
#include "platform/sim/Outlook.h"
#include "platform/win/winuser.h"
#include "state/CategoryLinks.h"
#include "unit/engine/ConduitFixture.h"

class OutlookConduitTest : public ConduitTest {
protected:
    void SetUp() override {
        ConduitTest::SetUp();
        MapiResetForTests();
        ResetMapiUtilsForTests();
        BaseConduit::ForgetOfflineState();
        store = &o().addStore("Personal Folders");
        o().addProfile("Outlook", {store}, store);
        contacts = store->defaultFolder(sim::kFolderContacts);
        AttachNameSpace();
    }
    void TearDown() override {
        conduit->MapiLogoff();
        ConduitTest::TearDown();
        ResetMapiUtilsForTests();
        MapiResetForTests();
    }

    static sim::Outlook& o() { return sim::world().outlook; }

    void AttachNameSpace() {
        LPDISPATCH app = nullptr;
        ASSERT_EQ(OlGetApplication(&app), S_OK);
        _Application a(app);
        conduit->m_olNameSpace.AttachDispatch(a.GetNamespace("MAPI"));
    }

    // Logs on; the test fails when the logon does.
    void Logon() { ASSERT_TRUE(conduit->MapiLogon()) << conduit->m_errors.GetText(FALSE).GetString(); }

    sim::Item& Contact(sim::Folder& folder, const std::string& last) {
        return o().addContact(*store, folder, {{"LastName", last}});
    }

    CString StoreHex(const sim::Store& st) const { return CString(sim::HexText(o().storeEntryId(st))); }
    CString FolderHex(const sim::Store& st, const sim::Folder& f) const {
        return CString(sim::HexText(o().folderEntryId(st, f)));
    }
    // The object model's path of a folder: "\" and the name of each level from the top.
    static CString PathOf(const sim::Folder& f) {
        return f.parent ? PathOf(*f.parent) + "\\" + CString(f.name.c_str()) : CString("\\") + f.name.c_str();
    }

    // A link of a handheld category to a folder of a store.
    CategoryLink LinkTo(BYTE index, const char* name, const sim::Store& st, const sim::Folder& f,
                        int kind = kdLinkExtended) {
        CategoryLink link;
        link.m_nCategoryId = index;
        link.m_nCategoryIndex = index;
        link.m_nKind = kind;
        link.m_strName = name;
        link.m_strEntryID = FolderHex(st, f);
        link.m_strStoreID = StoreHex(st);
        link.m_strPath = PathOf(f);
        link.m_nState = kdLinkMade;
        return link;
    }

    // The object model's folder object.
    COleDispatchDriver FolderDriver(const sim::Store& st, const sim::Folder& f) {
        _NameSpace ns(conduit->m_olNameSpace.m_lpDispatch, FALSE);
        COleVariant id(StoreHex(st));
        return COleDispatchDriver(ns.GetFolderFromID(FolderHex(st, f), id));
    }

    std::vector<std::string> ErrorCodesAndMessages() const {
        std::vector<std::string> out;
        const CkdErrorData* data = conduit->m_errors.GetData();
        for (int i = 0; data && i < data->GetCount(); ++i) {
            const CkdErrorEntry* e = data->GetEntry(i);
            char code[16];
            std::snprintf(code, sizeof code, "%08X", e->m_dwCode);
            out.push_back(std::string(code) + " " + e->m_strMessage.GetString());
        }
        return out;
    }

    sim::Store* store = nullptr;
    sim::Folder* contacts = nullptr;
};
