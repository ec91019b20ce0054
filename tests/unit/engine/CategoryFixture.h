// A contacts conduit on a world with one Outlook profile: its store "Personal Folders",
// the root link on the default Contacts folder (opened as the run's root folder), and the
// handheld categories and comparison list set up by the test.
#pragma once
#include <string>
#include <vector>

#include "framework/category/CkdCategoryMgr.h"
#include "outlook/mapi/MapiUtils.h"
#include "platform/mapi/mapix.h"
#include "platform/mfc/COleVariant.h"
#include "platform/outlookom/OlWrappers.h"
#include "platform/outlookom/OutlookApp.h"
#include "platform/sim/OutlookSchema.h"
#include "state/CategoryLinks.h"
#include "unit/engine/ConduitFixture.h"

// Builds a simulated Outlook with one store, a MAPI session and a conduit whose root link points
// at the default Contacts folder, and lets tests add categories, links, folders and relations to
// it. SetUp depends on its order: the profile exists before the application and session are
// opened, and the root link is added before OpenRoot looks it up. A test then calls Categories to
// fill the handheld set and the comparison list, adds links and relations, runs the conduit and
// inspects the outcome through the find helpers.
class CategoryTest : public ConduitTest {
protected:
    void SetUp() override {
        ConduitTest::SetUp();
        MapiResetForTests();
        store = &o().addStore("Personal Folders");
        o().addProfile("Outlook", {store}, store);
        o().currentProfile = "Outlook";
        contacts = store->defaultFolder(sim::kFolderContacts);
        LPDISPATCH app = nullptr;
        OlGetApplication(&app);
        _Application application(app);
        // The namespace wrapper takes over the reference that GetNamespace returns; the local
        // application wrapper releases its own when SetUp ends.
        conduit->m_olNameSpace.AttachDispatch(application.GetNamespace("MAPI"));
        MAPIInitialize(nullptr);
        // The session is opened here and not by the conduit, so the flag and the session pointer
        // are set on the conduit by hand for MapiLogoff in TearDown.
        conduit->m_bMapiInitialized = TRUE;
        MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED, &conduit->m_pSession);
        SetMapiSession(conduit->m_pSession);
        // Must be set before the root link is filled in; AddSubfolder and Relate use it later.
        storeHex = sim::HexText(o().objectModelStoreId(*store)).c_str();

        CategoryLink root;
        root.m_nCategoryId = 0;
        root.m_nCategoryIndex = 0;
        root.m_nKind = kdLinkRoot;
        root.m_strName = "Unfiled";
        root.m_nState = kdLinkSynchronised;
        root.m_strEntryID = FolderHex(*contacts);
        root.m_strStoreID = storeHex;
        root.m_strPath = "\\Personal Folders\\Contacts";
        links().Add(root);
        OpenRoot();
    }
    void TearDown() override {
        // The folder is released before the logoff, and the shared session pointer is cleared
        // after it so that no ended session is left for the next test.
        conduit->m_olRootFolder.ReleaseDispatch();
        conduit->MapiLogoff();
        SetMapiSession(nullptr);
        ConduitTest::TearDown();
    }

    static sim::Outlook& o() { return sim::world().outlook; }
    CategoryLinks& links() { return conduit->m_settings.m_categoryLinks; }
    CString FolderHex(const sim::Folder& folder) const { return sim::HexText(o().folderEntryId(*store, folder)).c_str(); }
    CString ItemHex(const sim::Item& item) const { return sim::HexText(o().itemEntryId(*store, item)).c_str(); }

    // The root link's folder becomes the current and the root folder.
    void OpenRoot() {
        CategoryLink* root = nullptr;
        ASSERT_TRUE(links().FindByIndex(0, &root));
        // OpenLinkFolder works on the current link and leaves the folder in m_olFolder, so the
        // link is set before the call and the root folder taken after it.
        conduit->m_pCurrentLink = root;
        ASSERT_EQ(conduit->OpenLinkFolder(), 0) << conduit->m_errors.GetText(FALSE).GetString();
        conduit->m_olRootFolder = conduit->m_olFolder;
    }

    // Handheld categories: (id, index, name) besides Unfiled.
    struct Cat {
        int id;
        int index;
        // A borrowed pointer: the text has to live until Categories returns.
        const char* name;
    };
    static void Fill(CkdCategoryMgr& set, const std::vector<Cat>& cats) {
        set.RemoveAll(FALSE);
        for (const Cat& c : cats) {
            auto* category = new CkdCategory();
            category->m_nId = c.id;
            category->m_nIndex = c.index;
            category->m_szName = c.name;
            CkdCategoryMgr::MakeShortName(category->m_szShortName, c.name);
            category->m_nOriginalIndex = c.index;
            // The set keeps the object when Add returns 0; a refused one still belongs to this
            // function and is deleted.
            if (set.Add(category) != 0) delete category;
        }
    }
    // The handheld holds current; the last sync stored stored; the comparison list is built.
    void Categories(const std::vector<Cat>& current, const std::vector<Cat>& stored) {
        Fill(*conduit->m_pCategories, current);
        // The stored set exists only to be compared with the conduit's own: an id in both with
        // different names becomes a renamed entry, an id only in this one a gone entry.
        CkdCategoryMgr before;
        Fill(before, stored);
        conduit->m_hhCategories.Build(*conduit->m_pCategories, before);
    }

    // The returned reference points into the link array and holds only until the next link is
    // added, since growing the array can move its elements.
    CategoryLink& AddLink(int id, int index, const char* name, int kind, int state, int action = kdActionFollowHotSync) {
        CategoryLink link;
        link.m_nCategoryId = static_cast<BYTE>(id);
        link.m_nCategoryIndex = static_cast<BYTE>(index);
        link.m_strName = name;
        link.m_nKind = kind;
        link.m_nState = state;
        link.m_nAction = action;
        links().Add(link);
        return links().m_links[links().m_links.GetSize() - 1];
    }
    // A subfolder of the root folder with its subfolder link.
    sim::Folder& AddSubfolder(int id, int index, const char* name, int state = kdLinkSynchronised) {
        sim::Folder& folder = o().addFolder(*store, *contacts, name, std::string("IPF.Contact"));
        CategoryLink& link = AddLink(id, index, name, kdLinkSubfolder, state);
        link.m_strEntryID = FolderHex(folder);
        link.m_strStoreID = storeHex;
        link.m_strPath = name;
        return folder;
    }
    // Gives the first match, ignoring case, or null when no link has the name.
    CategoryLink* LinkNamed(const char* name) {
        for (int i = 0; i < links().m_links.GetSize(); ++i)
            if (links().m_links[i].m_strName.CompareNoCase(name) == 0) return &links().m_links[i];
        return nullptr;
    }
    void Relate(DWORD recordId, BYTE categoryId, const CString& entryId = CString()) {
        CString id = entryId;
        // Without an entry id, one is made from the record id: 1 becomes "ENTRY01".
        if (id.IsEmpty()) id.Format("ENTRY%02lu", static_cast<unsigned long>(recordId));
        conduit->m_relations.Add(recordId, id, storeHex, FolderHex(*contacts), 0, 0, 0, 0);
        // Add is given no category id, so it is set afterwards, once the relation exists.
        conduit->m_relations.SetCategoryId(recordId, categoryId);
    }
    bool Related(DWORD recordId) { return conduit->m_relations.FindByRecordId(recordId) != FALSE; }
    bool HasCategory(const char* name) { return kdFindCategoryNoCaseForTest(name) != nullptr; }
    CkdCategory* kdFindCategoryNoCaseForTest(const char* name) {
        CkdCategory* category = nullptr;
        CkdCategoryMgr& set = *conduit->m_pCategories;
        // The walk stops at a non-zero result or a null category, so an empty set gives null.
        for (int r = set.GetFirst(category); r == 0 && category; r = set.GetNext(category))
            if (category->m_szName.CompareNoCase(name) == 0) return category;
        return nullptr;
    }
    std::string Errors() { return conduit->m_errors.GetText(FALSE).GetString(); }

    sim::Store* store = nullptr;
    sim::Folder* contacts = nullptr;
    CString storeHex;
};
