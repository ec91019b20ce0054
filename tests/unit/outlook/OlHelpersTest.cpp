/*
 * Checks helpers that work on Outlook objects through late-bound automation: folder paths, the ids
 * and name of an item's folder, type names and guids, and access to members by name. Objects are
 * fetched from a simulated namespace by hex entry id and passed to the helpers as dispatch
 * drivers. Failures are injected at a chosen read of a Parent property, to pin down what the
 * output holds when a walk or lookup breaks off.
 */
#include <gtest/gtest.h>

#include "outlook/om/OlHelpers.h"
#include "platform/com/DispatchObject.h"
#include "platform/mfc/COleVariant.h"
#include "platform/outlookom/OlWrappers.h"
#include "platform/outlookom/OutlookApp.h"
#include "unit/platform/OutlookWorld.h"

using namespace outlook_test;

namespace {

// An error variant with this code is how automation marks an optional argument as left out.
COleVariant Missing() { return COleVariant(static_cast<LONG>(DISP_E_PARAMNOTFOUND), VT_ERROR); }

// An automation object that has no type information.
class Bare final : public DispatchObject {
protected:
    // No member can be read, so the path walk finds neither a name nor a parent, and the type name
    // falls back to "Object".
    HRESULT InvokeMember(DISPID, DispatchArgs&, VARIANT&) override { return DISP_E_MEMBERNOTFOUND; }
};

struct Om : World {
    _NameSpace ns;
    Om() {
        LPDISPATCH app = nullptr;
        OlGetApplication(&app);
        // The local wrapper owns the application reference and drops it when the constructor ends;
        // ns keeps its own reference to the namespace.
        _Application a(app);
        ns.AttachDispatch(a.GetNamespace("MAPI"));
    }
};

TEST(OlHelpers, FolderPathWalksUpToTheTopOfTheStore) {
    Om w;
    sim::Folder& business = w.o.addFolder(*w.store, *w.contacts, "Business", std::string("IPF.Contact"));
    struct Case {
        sim::Folder* folder;
        const char* path;
    } cases[] = {
        {w.store->root.get(), "\\Personal Folders"},
        {w.contacts, "\\Personal Folders\\Contacts"},
        {&business, "\\Personal Folders\\Contacts\\Business"},
    };
    for (const Case& c : cases) {
        MAPIFolder f(w.ns.GetFolderFromID(sim::HexText(w.o.folderEntryId(*w.store, *c.folder)).c_str(), Missing()));
        CString path;
        EXPECT_EQ(0, GetFolderPath(f, path));
        EXPECT_EQ(c.path, std::string(path));
        EXPECT_EQ("MAPIFolder", std::string(GetDispatchTypeName(f)));
    }
    EXPECT_EQ("_NameSpace", std::string(GetDispatchTypeName(w.ns)));

    COleDispatchDriver bare(new Bare());
    // Starts with old text to show that an object without a folder name leaves an empty path and
    // not the previous one.
    CString path = "old";
    EXPECT_EQ("Object", std::string(GetDispatchTypeName(bare)));
    EXPECT_EQ(0, GetFolderPath(bare, path));
    EXPECT_TRUE(path.IsEmpty());

    // A parent that cannot be read interrupts the walk with what was built.
    MAPIFolder f(w.ns.GetFolderFromID(sim::HexText(w.o.folderEntryId(*w.store, business)).c_str(), Missing()));
    // The first Parent read, from Business to Contacts, succeeds and the second, from Contacts to
    // the store's root, fails. The names gathered by then stay in the path, and the return value
    // changes from 0 to 1.
    sim::world().faults.fail("MAPIFolder.Parent", sim::world().faults.calls("MAPIFolder.Parent") + 2, E_FAIL);
    EXPECT_EQ(1, GetFolderPath(f, path));
    EXPECT_EQ("\\Contacts\\Business", std::string(path));
}

TEST(OlHelpers, ItemFolderIdsComeFromTheParentOrAreEmptyAfterAFailure) {
    Om w;
    sim::Item& item = w.contact("Able");
    _ContactItem c(w.ns.GetItemFromID(sim::HexText(w.o.itemEntryId(*w.store, item)).c_str(), Missing()));
    CString entry, store, name;
    EXPECT_EQ(0, GetItemFolderIds(c, entry, store));
    EXPECT_EQ(sim::HexText(w.o.folderEntryId(*w.store, *w.contacts)), entry.str());
    // The store id comes back in the object model's form, not as the MAPI entry id.
    EXPECT_EQ(sim::HexText(w.o.objectModelStoreId(*w.store)), store.str());
    EXPECT_EQ(0, GetItemFolderName(c, name));
    EXPECT_EQ("Contacts", std::string(name));

    // Both strings still hold ids from the good call, so the checks prove that a failure clears
    // them.
    sim::world().faults.fail("ContactItem.Parent", sim::world().faults.calls("ContactItem.Parent") + 1, E_FAIL);
    EXPECT_EQ(0x1281, GetItemFolderIds(c, entry, store));
    EXPECT_TRUE(entry.IsEmpty());
    EXPECT_TRUE(store.IsEmpty());
}

TEST(OlHelpers, PropertiesByMemberNameAndTheTypeGuid) {
    Om w;
    sim::Item& item = w.contact("Able", "Ann");
    _ContactItem c(w.ns.GetItemFromID(sim::HexText(w.o.itemEntryId(*w.store, item)).c_str(), Missing()));
    EXPECT_EQ("_ContactItem", std::string(GetDispatchTypeName(c)));
    VARIANT v;
    ASSERT_EQ(S_OK, GetPropertyByName(c, u"FirstName", &v));
    EXPECT_EQ("Ann", std::string(CString(v.bstrVal)));
    // A plain VARIANT has no destructor, so the string it owns is freed by hand once it has been
    // copied.
    VariantClear(&v);
    COleVariant spouse("Bob");
    ASSERT_EQ(S_OK, PutPropertyByName(c, u"Spouse", &spouse));
    EXPECT_EQ("Bob", std::string(c.GetSpouse()));
    EXPECT_EQ(DISP_E_UNKNOWNNAME, GetPropertyByName(c, u"NoSuch", &v));
    // A failed read leaves an empty variant, so the caller has nothing to free.
    EXPECT_EQ(VT_EMPTY, v.vt);
    COleVariant text("x");
    EXPECT_EQ(E_FAIL, PutPropertyByName(c, u"LastModificationTime", &text));  // read-only

    DISPID id = 0;
    // The lower-case name finds LastName, as automation member names ignore case.
    EXPECT_EQ(S_OK, GetDispIdOfName(c, u"lastname", &id));
    EXPECT_EQ(oldisp::LastName, id);
    GUID guid{};
    ASSERT_EQ(S_OK, GetDispatchGuid(c, &guid));
    const GUID contactItem = {0x00063021, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_TRUE(IsEqualGUID(contactItem, guid));
}

}  // namespace
