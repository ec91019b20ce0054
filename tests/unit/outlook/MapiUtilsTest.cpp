/*
 * Checks the MAPI helper functions against a simulated Outlook: hex conversion, entry id
 * comparison, opening and moving by hex id, the cache of open stores, named property lookup and
 * the property value list. The helpers share a registered session and a store cache that outlive a
 * single call, so most of the tests go through a fixture that resets this state, logs on and later
 * takes it down. Efficiency and ownership are checked from outside, by counting the simulated MAPI
 * calls and the live MAPI buffers before and after a step.
 */
#include <gtest/gtest.h>

#include <string>

#include "outlook/mapi/CMsgStoreCache.h"
#include "outlook/mapi/CNamedPropList.h"
#include "outlook/mapi/CSPropValueList.h"
#include "outlook/mapi/MapiUtils.h"
#include "unit/platform/OutlookWorld.h"

using namespace outlook_test;

namespace {

// A world with the utilities' session registered, torn down with the logoff's steps.
struct Session : World {
    LPMAPISESSION s = nullptr;
    Session() {
        // State left by an earlier test is cleared before the new session is registered, so no
        // helper starts out on a session that has ended.
        ResetMapiUtilsForTests();
        s = Logon();
        SetMapiSession(s);
    }
    ~Session() {
        // Cached stores were opened through the session, so they are released first. The helpers
        // then lose their session pointer before the logoff and release make it invalid.
        CMsgStoreCache::Instance().RemoveAll();
        SetMapiSession(nullptr);
        if (s) {
            s->Logoff(0, 0, 0);
            s->Release();
        }
        MAPIUninitialize();
    }
    CString Hex(const sim::Bytes& b) { return CString(sim::HexText(b)); }
};

TEST(MapiUtils, HexTextAndBinaryConvertBothWaysAndBadHexThrows) {
    BYTE bytes[] = {0x01, 0xAB};
    CString hex;
    BinaryToHex(2, bytes, hex);
    EXPECT_EQ("01AB", std::string(hex));
    // A count of 0 must empty the text, which still holds "01AB" from the call before.
    BinaryToHex(0, bytes, hex);
    EXPECT_TRUE(hex.IsEmpty());

    ULONG count = 0;
    LPBYTE out = nullptr;
    EXPECT_EQ(S_OK, HexToBinary("00112233ff", &count, &out));
    EXPECT_EQ(5u, count);
    EXPECT_EQ(0xFF, out[4]);
    MAPIFreeBuffer(out);
    // Taken after the good result is freed, so each refused text below has to come back to exactly
    // this count.
    const long buffers = MapiLiveBufferCount();
    // A NUL inside the text is no hex digit: the text is refused, never read as shorter.
    using namespace std::string_literals;
    // The s suffix keeps embedded NULs in the length, so "AB\0\0"s has four characters and passes
    // an even-length test. The literal "00\0" "1" is split because "\01" would be read as one
    // octal escape.
    for (const std::string& bad : {"0"s, "0G"s, "ABC"s, "AB\0\0"s, "\0\0"s,
                                   "00\0"
                                   "1"s,
                                   " 0"s, "0x"s}) {
        SCOPED_TRACE(testing::PrintToString(bad));
        // The size is passed along because a CString built from the pointer alone would stop at
        // the first NUL. The helper throws a plain LONG, not an MFC exception.
        EXPECT_THROW(HexToBinary(CString(bad.data(), static_cast<int>(bad.size())), &count, &out), LONG);
        EXPECT_EQ(buffers, MapiLiveBufferCount());  // nothing left allocated
    }
}

TEST(MapiUtils, EntryIdComparisonNeedsTheSessionOnlyForIdsThatDiffer) {
    World w;
    // World registers no session with the helpers. Ids a and b hold equal bytes and are settled
    // without one; a and c differ in the last byte, 3 against 4, and different bytes may still
    // name one object, which a session has to decide.
    ResetMapiUtilsForTests();
    BYTE a[] = {1, 2, 3}, b[] = {1, 2, 3}, c[] = {1, 2, 4};
    LPBYTE pa = a, pb = b, pc = c;
    BOOL same = FALSE;
    EXPECT_EQ(S_OK, CompareEntryIds(3, &pa, 3, &pb, &same));
    EXPECT_TRUE(same);
    EXPECT_EQ(MAPI_E_UNCONFIGURED, CompareEntryIds(3, &pa, 3, &pc, &same));
    EXPECT_FALSE(same);
    // A pointer that is not null and is not used as an object, so the null check below proves that
    // the failed call cleared the output.
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(MAPI_E_UNCONFIGURED, MapiOpenEntryByHexIds("00", "00", &object, MAPI_BEST_ACCESS, nullptr));
    EXPECT_EQ(nullptr, object);
}

TEST(MapiUtils, OpeningByHexIdsOpensAStoreOnceAndTheCacheFindsItByAnEqualButDifferentId) {
    Session t;
    // The extra tail makes the object model's id for this store differ from its MAPI id, giving
    // two spellings of one store.
    t.store->objectModelIdTail = {0x50, 0x53, 0x54};
    sim::Item& item = t.contact("Able");
    const CString storeHex = t.Hex(t.o.storeEntryId(*t.store));
    const CString omStoreHex = t.Hex(t.o.objectModelStoreId(*t.store));
    ASSERT_NE(storeHex, omStoreHex);
    const CString itemHex = t.Hex(t.o.itemEntryId(*t.store, item));

    BOOL same = FALSE;
    EXPECT_EQ(S_OK, CompareHexEntryIds(storeHex, omStoreHex, &same));
    EXPECT_TRUE(same);

    // Three requests under two spellings must raise this count by one: the first opens the store
    // and the other two find it in the cache.
    const size_t opens = sim::world().calls.count("IMAPISession::OpenMsgStore");
    for (const CString& id : {omStoreHex, storeHex, omStoreHex}) {
        IUnknown* u = nullptr;
        ASSERT_EQ(S_OK, MapiOpenEntryByHexIds(id, itemHex, &u, MAPI_BEST_ACCESS, &IID_IMessage));
        u->Release();
    }
    EXPECT_EQ(opens + 1, sim::world().calls.count("IMAPISession::OpenMsgStore"));
    CMsgStoreCache& cache = CMsgStoreCache::Instance();
    EXPECT_EQ(1, cache.GetCount());

    IMsgStore* found = nullptr;
    ASSERT_TRUE(cache.Lookup(omStoreHex, &found));  // not the key, but the same store
    EXPECT_EQ(0, cache.AddByHex(omStoreHex, found));
    EXPECT_EQ(1, cache.GetCount());                  // nothing added
    // Lookup hands out a reference, which the caller releases; the cache keeps its own until
    // RemoveAll.
    found->Release();
    sim::Store& other = t.o.addStore("Other");
    EXPECT_FALSE(cache.Lookup(t.Hex(t.o.storeEntryId(other)), &found));
    EXPECT_EQ(nullptr, found);

    CString parent;
    ASSERT_EQ(S_OK, GetParentEntryIdHex(storeHex, itemHex, parent));
    EXPECT_EQ(t.Hex(t.o.folderEntryId(*t.store, *t.contacts)), parent);
    cache.RemoveAll();
    EXPECT_EQ(0, cache.GetCount());
}

// An id from a state file may name another kind of object than the caller expects: it is
// refused by the interface asked for, never used as the wrong one.
TEST(MapiUtils, AnIdOfAnotherKindOfObjectIsRefusedAndTheParentOfAFolderIsRead) {
    Session t;
    sim::Item& item = t.contact("Able");
    const CString storeHex = t.Hex(t.o.storeEntryId(*t.store));
    const CString itemHex = t.Hex(t.o.itemEntryId(*t.store, item));
    const CString folderHex = t.Hex(t.o.folderEntryId(*t.store, *t.contacts));
    IUnknown* u = nullptr;
    EXPECT_EQ(MAPI_E_INTERFACE_NOT_SUPPORTED,
              MapiOpenEntryByHexIds(storeHex, folderHex, &u, MAPI_BEST_ACCESS, &IID_IMessage));
    EXPECT_EQ(nullptr, u);
    EXPECT_EQ(MAPI_E_INTERFACE_NOT_SUPPORTED,
              MapiOpenEntryByHexIds(storeHex, itemHex, &u, MAPI_BEST_ACCESS, &IID_IMAPIFolder));
    EXPECT_EQ(nullptr, u);
    CString parent;
    // The parent helper has to accept a folder id as well as a message id, so it cannot ask for a
    // message interface alone.
    ASSERT_EQ(S_OK, GetParentEntryIdHex(storeHex, folderHex, parent));
    EXPECT_EQ(t.Hex(t.o.folderEntryId(*t.store, *t.contacts->parent)), parent);
}

TEST(MapiUtils, NamedPropertiesAreResolvedOncePerMappingSignature) {
    Session t;
    sim::Store& twin = t.o.addStore("Twin");
    // Stores with equal mapping signatures share their named property ids, so ids resolved for one
    // hold for the other.
    twin.mappingSignature = t.store->mappingSignature;
    sim::Store& other = t.o.addStore("Other");
    t.o.profile("Outlook")->stores = {t.store->uid, twin.uid, other.uid};
    static const GUID product = {0x2A3F0961, 0x88FE, 0x11D1, {0x80, 0xF1, 0x00, 0x00, 0xC0, 0x42, 0xD8, 0xFB}};
    static const GUID publicStrings = PS_PUBLIC_STRINGS;
    CNamedPropList names;
    EXPECT_EQ(0u, names.GetPropId(0));
    EXPECT_EQ(0, names.AddId(&product, 0xA004));
    EXPECT_EQ(1, names.AddName(&publicStrings, "Keywords"));

    struct Case {
        sim::Store* store;
        size_t resolutions;  // GetIDsFromNames calls so far
    } cases[] = {{t.store, 1}, {t.store, 1}, {&twin, 1}, {&other, 2}, {&other, 2}, {t.store, 3}};
    for (const Case& c : cases) {
        LPMDB mdb = OpenStore(t.s, *c.store);
        ASSERT_EQ(S_OK, names.Resolve(mdb, MAPI_CREATE));
        mdb->Release();
        EXPECT_EQ(c.resolutions, sim::world().calls.count("IMsgStore::GetIDsFromNames"));
        // MAPI gives named properties ids from 0x8000 up; 0 is the answer before resolution and
        // for an index past the end, as with index 2 below.
        EXPECT_GE(names.GetPropId(0), 0x8000u);
        EXPECT_EQ(PROP_TAG(PT_UNSPECIFIED, names.GetPropId(1)), names.GetPropTag(1));
    }
    EXPECT_EQ(0u, names.GetPropId(2));
}

TEST(MapiUtils, PropertyValueListOwnsWhatItHoldsAndGoesToSetProps) {
    Session t;
    sim::Item& item = t.contact("Able");
    const long buffers = MapiLiveBufferCount();
    CSPropValueList values;
    CStringArray words;
    words.Add("Business");
    words.Add("VIP");
    // Zero bytes at the start show that the value is copied by its length of 7 and not as text.
    BYTE labels[] = {0, 0, 7, 1, 2, 3, 4};
    EXPECT_EQ(0, values.AddString(PR_BODY_A, "note"));
    EXPECT_EQ(1, values.AddBinary(PROP_TAG(PT_BINARY, 0x6700), labels, 7));
    EXPECT_EQ(2, values.AddLong(PR_SENSITIVITY, 2));
    EXPECT_EQ(3, values.AddStringArray(PROP_TAG(PT_MV_STRING8, 0x6701), words));
    // An empty string is still a value and gets the next index; each Add returns the index of its
    // entry.
    EXPECT_EQ(4, values.AddString(PR_SUBJECT_A, ""));

    LPMDB mdb = OpenStore(t.s, *t.store);
    IMessage* m = OpenById<IMessage>(mdb, t.o.itemEntryId(*t.store, item));
    ASSERT_EQ(S_OK, m->SetProps(static_cast<ULONG>(values.GetSize()), values.GetData(), nullptr));
    // Changes to a MAPI message stay with the open object until they are saved, so the stored item
    // is read after this call.
    ASSERT_EQ(S_OK, m->SaveChanges(0));
    EXPECT_EQ("note", item.get(sim::keys::Body())->s);
    EXPECT_EQ((std::vector<std::string>{"Business", "VIP"}), item.get(sim::PropKey::Tag(0x6701))->mvs);
    EXPECT_EQ(sim::Bytes(labels, labels + 7), item.get(sim::PropKey::Tag(0x6700))->bin);
    m->Release();
    mdb->Release();

    values.RemoveAll();
    EXPECT_EQ(0, values.GetSize());
    EXPECT_EQ(buffers, MapiLiveBufferCount());

    // Lets the next extra allocation succeed and fails the one after it, so the array is already
    // partly built. The Add must then return -1, leave the list empty and free the part it had.
    sim::world().faults.fail("MAPIAllocateMore", sim::world().faults.calls("MAPIAllocateMore") + 2, E_OUTOFMEMORY);
    EXPECT_EQ(-1, values.AddStringArray(PROP_TAG(PT_MV_STRING8, 0x6701), words));
    EXPECT_EQ(0, values.GetSize());
    EXPECT_EQ(buffers, MapiLiveBufferCount());
}

TEST(MapiUtils, MovingMessagesByHexIdsReportsWhichFolderFailed) {
    Session t;
    sim::Item& item = t.contact("Able");
    sim::Folder& archive = t.o.addFolder(*t.store, *t.store->root, "Archives", std::string("IPF.Contact"));
    const CString store = t.Hex(t.o.storeEntryId(*t.store));
    const CString from = t.Hex(t.o.folderEntryId(*t.store, *t.contacts));
    const CString to = t.Hex(t.o.folderEntryId(*t.store, archive));
    const CString id = t.Hex(t.o.itemEntryId(*t.store, item));

    // Keeps the first 58 hex digits (29 bytes) of a real id and ends it with the byte FF. The text
    // is still valid hex, so the failure comes from opening the folder and not from the
    // conversion.
    const CString missing = t.Hex(t.o.folderEntryId(*t.store, archive)).Left(58) + "FF";
    // Both failures come before anything is moved, which is why the last call can still take the
    // same message from its first folder.
    EXPECT_EQ(MAPI_E_NOT_FOUND, MapiMoveMessage(id, store, from, store, missing));
    EXPECT_EQ("Open To folder failed.", std::string(GetMapiLastError()));
    EXPECT_EQ(MAPI_E_NOT_FOUND, MapiMoveMessage(id, store, missing, store, to));
    EXPECT_EQ("Open From folder failed.", std::string(GetMapiLastError()));

    ASSERT_EQ(S_OK, MapiMoveMessage(id, store, from, store, to));
    EXPECT_TRUE(t.contacts->items.empty());
    ASSERT_EQ(1u, archive.items.size());
}

}  // namespace
