/*
 * Exercises the simulated MAPI layer through its public interfaces: sessions, stores, tables,
 * messages, the allocator, injected faults and the address book. A typical test builds a World,
 * logs on, opens a store and then an object by entry id, and compares the answers with the World's
 * own state, which it also changes directly to set up a case. Interfaces, row sets and buffers are
 * released by hand, and several tests end by requiring the live object and buffer counts to be
 * zero. An early return from a failed ASSERT skips those releases, so later count checks may fail
 * as well.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "OutlookWorld.h"
#include "platform/mapi/MapiImpl.h"
#include "platform/sim/OutlookEdit.h"

using namespace outlook_test;

namespace {

// Keeps the row set alive for as long as values returned by AllRows are in use, then frees it.
struct Rows {
    LPSRowSet rows = nullptr;
    ~Rows() { FreeProws(rows); }
};

// All rows of a table with the given columns.
std::vector<std::vector<SPropValue>> AllRows(LPMAPITABLE t, std::vector<ULONG> cols, Rows& keep) {
    // A tag array is a count followed by a variable number of tags, so its size is worked out for
    // the requested columns and taken as raw bytes.
    std::vector<BYTE> buf(CbNewSPropTagArray(cols.size()));
    auto* tags = reinterpret_cast<LPSPropTagArray>(buf.data());
    tags->cValues = static_cast<ULONG>(cols.size());
    for (size_t i = 0; i < cols.size(); ++i) tags->aulPropTag[i] = cols[i];
    // No restriction, no sort order, and a row limit of 0, which means no limit.
    EXPECT_EQ(S_OK, HrQueryAllRows(t, tags, nullptr, nullptr, 0, &keep.rows));
    // The SPropValue structures are copied but their strings and binaries are not; those pointers
    // still lead into keep.rows.
    std::vector<std::vector<SPropValue>> out;
    for (ULONG i = 0; keep.rows && i < keep.rows->cRows; ++i)
        out.emplace_back(keep.rows->aRow[i].lpProps, keep.rows->aRow[i].lpProps + keep.rows->aRow[i].cValues);
    return out;
}

// A null profile joins the session of a running Outlook, so it fails when Outlook is closed, and
// also when MAPI_NEW_SESSION rules out sharing. A named profile works without Outlook, and
// "second" finds "Second" because case is ignored.
TEST(MapiSession, LogonChoosesTheSessionOutlookHasOpenOrANamedProfile) {
    World w;
    sim::Store& other = w.o.addStore("Archive");
    w.o.addProfile("Second", {&other}, &other);
    auto profiles = sim::world().registry.find(
        sim::Hive::CurrentUser, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles");
    ASSERT_NE(nullptr, profiles);
    ASSERT_EQ(2u, profiles->keys.size());
    EXPECT_EQ("Outlook", profiles->keys[0]->name);

    // Has to run before MAPIInitialize below, since the expected error is the one for a library
    // not yet initialized.
    EXPECT_EQ(MAPI_E_NOT_INITIALIZED, [] {
        LPMAPISESSION s = nullptr;
        return MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED, &s);
    }());
    ASSERT_EQ(S_OK, MAPIInitialize(nullptr));

    struct Case {
        const char* profile;
        ULONG flags;
        bool running;
        HRESULT want;
        const char* defaultStore;
    } cases[] = {
        {nullptr, MAPI_EXTENDED, true, S_OK, "Personal Folders"},
        {nullptr, MAPI_EXTENDED, false, MAPI_E_LOGON_FAILED, nullptr},
        {nullptr, MAPI_EXTENDED | MAPI_NEW_SESSION, true, MAPI_E_LOGON_FAILED, nullptr},
        {"second", MAPI_EXTENDED | MAPI_NEW_SESSION, false, S_OK, "Archive"},
        {"Missing", MAPI_EXTENDED | MAPI_NEW_SESSION, true, MAPI_E_LOGON_FAILED, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile ? c.profile : "(shared)");
        // Set before the logon, which is where the state of Outlook matters.
        w.o.running = c.running;
        LPMAPISESSION s = nullptr;
        ASSERT_EQ(c.want, MAPILogonEx(0, const_cast<LPSTR>(c.profile), nullptr, c.flags, &s));
        // A failed logon must leave the session pointer null, so there is nothing to release.
        if (FAILED(c.want)) {
            EXPECT_EQ(nullptr, s);
            continue;
        }
        LPMAPITABLE t = nullptr;
        ASSERT_EQ(S_OK, s->GetMsgStoresTable(0, &t));
        Rows keep;
        auto rows = AllRows(t, {PR_DISPLAY_NAME_A, PR_DEFAULT_STORE, PR_ENTRYID}, keep);
        // One row, as each profile here lists a single store: Archive doesn't appear under
        // Outlook, nor Personal Folders under Second.
        ASSERT_EQ(1u, rows.size());
        EXPECT_STREQ(c.defaultStore, rows[0][0].Value.lpszA);
        EXPECT_TRUE(rows[0][1].Value.b);
        t->Release();
        s->Logoff(0, 0, 0);
        // Logoff ends the session but not the object, which still answers with an error until its
        // last Release.
        EXPECT_EQ(MAPI_E_END_OF_SESSION, s->GetMsgStoresTable(0, &t));
        s->Release();
    }

    LPPROFADMIN admin = nullptr;
    ASSERT_EQ(S_OK, MAPIAdminProfiles(0, &admin));
    LPMAPITABLE t = nullptr;
    ASSERT_EQ(S_OK, admin->GetProfileTable(0, &t));
    Rows keep;
    auto rows = AllRows(t, {PR_DISPLAY_NAME_A}, keep);
    // Profiles come in the order they were added, the same as the registry keys checked at the
    // start.
    ASSERT_EQ(2u, rows.size());
    EXPECT_STREQ("Outlook", rows[0][0].Value.lpszA);
    EXPECT_STREQ("Second", rows[1][0].Value.lpszA);
    t->Release();
    admin->Release();
    MAPIUninitialize();
    EXPECT_EQ(0, ComLiveObjectCount());
}

TEST(MapiSession, EntryIdsOfOneObjectCompareEqualThoughTheirBytesDiffer) {
    World w;
    // Makes the object model's form of the store id differ in bytes from the MAPI form, which is
    // the premise of the comparisons below.
    w.store->objectModelIdTail = {'P', 'S', 'T', 0};
    w.store->shortTermIdsInTables = true;
    sim::Item& item = w.contact("Able");
    sim::Store& other = w.o.addStore("Other");
    LPMAPISESSION s = Logon();
    ASSERT_NE(nullptr, s);

    const sim::Bytes storeId = w.o.storeEntryId(*w.store);
    const sim::Bytes omStoreId = w.o.objectModelStoreId(*w.store);
    const sim::Bytes longId = w.o.itemEntryId(*w.store, item);
    const sim::Bytes shortId = w.o.itemEntryId(*w.store, item, true);
    // If the two forms had equal bytes, a plain byte comparison would satisfy the TRUE rows and
    // prove nothing.
    ASSERT_NE(storeId, omStoreId);
    ASSERT_NE(longId, shortId);
    struct Case {
        sim::Bytes a, b;
        ULONG same;
    } cases[] = {
        {storeId, omStoreId, TRUE},
        {longId, shortId, TRUE},
        {storeId, w.o.storeEntryId(other), FALSE},
        {longId, w.o.folderEntryId(*w.store, *w.contacts), FALSE},
    };
    for (Case& c : cases) {
        // Neither TRUE nor FALSE, so a call that succeeds without writing its result is caught.
        ULONG result = 2;
        ASSERT_EQ(S_OK, s->CompareEntryIDs(static_cast<ULONG>(c.a.size()), reinterpret_cast<LPENTRYID>(c.a.data()),
                                           static_cast<ULONG>(c.b.size()), reinterpret_cast<LPENTRYID>(c.b.data()), 0,
                                           &result));
        EXPECT_EQ(c.same, result);
    }

    // The object model's form of the store id opens the store too.
    LPMDB mdb = nullptr;
    ASSERT_EQ(S_OK, s->OpenMsgStore(0, static_cast<ULONG>(omStoreId.size()),
                                    reinterpret_cast<LPENTRYID>(const_cast<uint8_t*>(omStoreId.data())), &IID_IMsgStore,
                                    MAPI_BEST_ACCESS, &mdb));
    // A store outside the profile does not.
    sim::Bytes otherId = w.o.storeEntryId(other);
    LPMDB none = nullptr;
    EXPECT_EQ(MAPI_E_NOT_FOUND, s->OpenMsgStore(0, static_cast<ULONG>(otherId.size()),
                                                reinterpret_cast<LPENTRYID>(otherId.data()), nullptr, 0, &none));
    // The short-term id opens the item; an id of another store is refused.
    IMessage* m = OpenById<IMessage>(mdb, shortId);
    ASSERT_NE(nullptr, m);
    m->Release();
    ULONG type = 0;
    LPUNKNOWN u = nullptr;
    sim::Bytes foreign = w.o.folderEntryId(other, *other.root);
    // The id is well formed but belongs to another store, so it is rejected as invalid and not
    // reported as missing.
    EXPECT_EQ(MAPI_E_INVALID_ENTRYID, mdb->OpenEntry(static_cast<ULONG>(foreign.size()),
                                                     reinterpret_cast<LPENTRYID>(foreign.data()), nullptr, 0, &type, &u));
    mdb->Release();
    s->Release();
    EXPECT_EQ(0, ComLiveObjectCount());
}

TEST(MapiStore, ContentsTableGivesColumnsAsTheStoreSupportsThemAndTakesItsSnapshotAtTheFirstRead) {
    World w;
    // One more than the batch size of 500 used below, so reading needs a second, partial batch.
    for (int i = 0; i < 501; ++i) w.contact("Name" + std::to_string(i));
    LPMAPISESSION s = Logon();
    LPMDB mdb = OpenStore(s, *w.store);
    IMAPIFolder* folder = OpenById<IMAPIFolder>(mdb, w.o.folderEntryId(*w.store, *w.contacts));
    ASSERT_NE(nullptr, folder);

    struct Case {
        bool recordKeys, longTerm;
    } cases[] = {{true, false}, {false, true}};
    for (const Case& c : cases) {
        // The store's abilities are switched before the table is opened, so one folder object
        // serves both passes.
        w.store->recordKeysInTables = c.recordKeys;
        w.store->longTermIdsInTables = c.longTerm;
        LPMAPITABLE t = nullptr;
        ASSERT_EQ(S_OK, folder->GetContentsTable(0, &t));
        SizedSPropTagArray(5, cols) = {5, {PR_MESSAGE_CLASS_A, PR_ENTRYID, PR_RECORD_KEY, PR_LAST_MODIFICATION_TIME,
                                           PR_LONGTERM_ENTRYID_FROM_TABLE}};
        ASSERT_EQ(S_OK, t->SetColumns(reinterpret_cast<LPSPropTagArray>(&cols), 0));
        // 501 on the first pass and 502 on the second, because the first pass adds a contact of
        // its own.
        const size_t stored = w.contacts->items.size();
        ULONG count = 0;
        // Counting the rows already fixes the snapshot: the contact added after it isn't in the
        // batches read later.
        ASSERT_EQ(S_OK, t->GetRowCount(0, &count));
        EXPECT_EQ(stored, count);
        w.contact("Added after the snapshot");
        std::vector<ULONG> batches;
        for (;;) {
            LPSRowSet rows = nullptr;
            ASSERT_EQ(S_OK, t->QueryRows(500, 0, &rows));
            // The end of the table is a successful call with zero rows, and that empty row set
            // still has to be freed.
            if (!rows->cRows) {
                FreeProws(rows);
                break;
            }
            batches.push_back(rows->cRows);
            const SPropValue* r = rows->aRow[0].lpProps;
            EXPECT_STREQ("IPM.Contact", r[0].Value.lpszA);
            EXPECT_EQ(PR_ENTRYID, r[1].ulPropTag);
            // A column the store doesn't supply keeps its place in the row and its property id,
            // but its type becomes PT_ERROR. Code that reads by position must therefore check the
            // tag first.
            EXPECT_EQ(c.recordKeys ? PR_RECORD_KEY : PROP_TAG(PT_ERROR, PROP_ID(PR_RECORD_KEY)), r[2].ulPropTag);
            EXPECT_EQ(PR_LAST_MODIFICATION_TIME, r[3].ulPropTag);
            // 0x6670 is the property id of the long-term entry id column, here wrapped in the
            // error type.
            EXPECT_EQ(c.longTerm ? PR_LONGTERM_ENTRYID_FROM_TABLE : PROP_TAG(PT_ERROR, 0x6670), r[4].ulPropTag);
            FreeProws(rows);
        }
        // The first pass expects {500, 1} and the second {500, 2}.
        EXPECT_EQ((std::vector<ULONG>{500, static_cast<ULONG>(stored - 500)}), batches);
        t->Release();
    }
    folder->Release();
    mdb->Release();
    s->Release();
    EXPECT_EQ(0, ComLiveObjectCount());
    EXPECT_EQ(0, MapiLiveBufferCount());
}

// A contents table holds only what it was asked for; a column, sort key or restriction
// named after the first read is still given, and the cursor stays where it was.
TEST(MapiStore, ContentsTableGivesPropertiesAskedForAfterItsFirstRead) {
    World w;
    // Deliberately not in alphabetical order, so stored order and sorted order can be told apart.
    for (const char* name : {"Carol", "Alice", "Bob"}) w.contact(name);
    LPMAPISESSION s = Logon();
    LPMDB mdb = OpenStore(s, *w.store);
    IMAPIFolder* folder = OpenById<IMAPIFolder>(mdb, w.o.folderEntryId(*w.store, *w.contacts));
    ASSERT_NE(nullptr, folder);
    LPMAPITABLE t = nullptr;
    ASSERT_EQ(S_OK, folder->GetContentsTable(0, &t));
    SizedSPropTagArray(1, ids) = {1, {PR_ENTRYID}};
    ASSERT_EQ(S_OK, t->SetColumns(reinterpret_cast<LPSPropTagArray>(&ids), 0));
    // Reads one row and moves the cursor on. The text is returned if the first column is an 8-bit
    // string; an entry id, an error value or no row gives "".
    auto next = [&] {
        LPSRowSet rows = nullptr;
        EXPECT_EQ(S_OK, t->QueryRows(1, 0, &rows));
        std::string got = rows->cRows && PROP_TYPE(rows->aRow[0].lpProps[0].ulPropTag) == PT_STRING8
                              ? rows->aRow[0].lpProps[0].Value.lpszA
                              : "";
        FreeProws(rows);
        return got;
    };
    // The entry id column yields "", but the cursor has now passed Carol.
    EXPECT_EQ("", next());
    SizedSPropTagArray(1, subject) = {1, {PR_SUBJECT_A}};
    ASSERT_EQ(S_OK, t->SetColumns(reinterpret_cast<LPSPropTagArray>(&subject), 0));
    // Alice is the second contact as stored, so changing the columns has not moved the cursor back
    // to Carol.
    EXPECT_EQ("Alice", next());

    // Going back to entry ids alone makes the sort key a property that is not among the current
    // columns.
    ASSERT_EQ(S_OK, t->SetColumns(reinterpret_cast<LPSPropTagArray>(&ids), 0));
    SSortOrderSet byName = {1, 0, 0, {{PR_SUBJECT_A, TABLE_SORT_DESCEND}}};
    ASSERT_EQ(S_OK, t->SortTable(reinterpret_cast<LPSSortOrderSet>(&byName), 0));
    ASSERT_EQ(S_OK, t->SetColumns(reinterpret_cast<LPSPropTagArray>(&subject), 0));
    // Sorting puts the cursor back at the start; in descending order the rows are Carol, Bob,
    // Alice.
    EXPECT_EQ("Carol", next());
    EXPECT_EQ("Bob", next());

    SPropValue bob{PR_SUBJECT_A, 0, {}};
    bob.Value.lpszA = const_cast<LPSTR>("Bob");
    SRestriction isBob{};
    isBob.rt = RES_PROPERTY;
    isBob.res.resProperty = {RELOP_EQ, PR_SUBJECT_A, &bob};
    // As before the sort, the subject is dropped from the columns so that the restriction has to
    // fetch it for itself.
    ASSERT_EQ(S_OK, t->SetColumns(reinterpret_cast<LPSPropTagArray>(&ids), 0));
    ASSERT_EQ(S_OK, t->Restrict(&isBob, 0));
    ULONG count = 0;
    ASSERT_EQ(S_OK, t->GetRowCount(0, &count));
    EXPECT_EQ(1u, count);
    t->Release();
    folder->Release();
    mdb->Release();
    s->Release();
}

TEST(MapiStore, RestrictionOnTheKeywordsNamedPropertySelectsByCategory) {
    World w;
    w.contact("Business", "", {{"Categories", "Business"}});
    w.contact("Both", "", {{"Categories", "personal, business"}});
    w.contact("Holiday", "", {{"Categories", "Holiday"}});
    w.contact("None");
    LPMAPISESSION s = Logon();
    LPMDB mdb = OpenStore(s, *w.store);
    IMAPIFolder* folder = OpenById<IMAPIFolder>(mdb, w.o.folderEntryId(*w.store, *w.contacts));

    GUID set = PS_PUBLIC_STRINGS;
    // A writable array, because the name structure takes a non-const pointer.
    char16_t keywords[] = u"Keywords";
    MAPINAMEID name{&set, MNID_STRING, {}};
    name.Kind.lpwstrName = keywords;
    LPMAPINAMEID names[] = {&name};
    LPSPropTagArray tags = nullptr;
    ASSERT_EQ(S_OK, folder->GetIDsFromNames(1, names, MAPI_CREATE, &tags));
    // The call supplies the property id, and the type is put on here: Keywords holds several
    // strings. The id is copied out before the tag array is freed.
    const ULONG kw = PROP_TAG(PT_MV_STRING8, PROP_ID(tags->aulPropTag[0]));
    MAPIFreeBuffer(tags);

    // The restriction names the multi-valued property, while the value to compare is a single
    // string. An item matches when one of its keywords does.
    SPropValue business{PROP_TAG(PT_STRING8, PROP_ID(kw)), 0, {}};
    business.Value.lpszA = const_cast<LPSTR>("BUSINESS");
    SRestriction content[1]{};
    content[0].rt = RES_CONTENT;
    // The whole keyword must match, ignoring case, so "BUSINESS" finds both "Business" and the
    // second entry of "personal, business".
    content[0].res.resContent = {FL_FULLSTRING | FL_IGNORECASE, kw, &business};
    SRestriction notExist{};
    notExist.rt = RES_NOT;
    SRestriction exist{};
    exist.rt = RES_EXIST;
    exist.res.resExist.ulPropTag = kw;
    notExist.res.resNot.lpRes = &exist;
    // Matches the category or the lack of any category at all, which is why the contact None is
    // expected and Holiday is not.
    SRestriction orList[2] = {content[0], notExist};
    SRestriction keepSense0{};
    keepSense0.rt = RES_OR;
    keepSense0.res.resOr = {2, orList};
    SRestriction anyOf{};
    anyOf.rt = RES_OR;
    anyOf.res.resOr = {1, content};
    // The negation also selects None: without keywords the inner match is false, and NOT turns
    // that into true.
    SRestriction noneOf{};
    noneOf.rt = RES_NOT;
    noneOf.res.resNot.lpRes = &anyOf;

    struct Case {
        SRestriction* r;
        std::vector<std::string> names;
    } cases[] = {
        {&keepSense0, {"Business", "Both", "None"}},
        {&noneOf, {"Holiday", "None"}},
        {nullptr, {"Business", "Both", "Holiday", "None"}},
    };
    for (const Case& c : cases) {
        LPMAPITABLE t = nullptr;
        // A new table for each case, so no restriction carries over from the one before.
        ASSERT_EQ(S_OK, folder->GetContentsTable(0, &t));
        // A null restriction lifts filtering, and the four contacts come back in the order they
        // were added.
        ASSERT_EQ(S_OK, t->Restrict(c.r, 0));
        Rows keep;
        std::vector<std::string> got;
        // The names are copied into std::string while keep still owns the rows they point into.
        for (auto& row : AllRows(t, {PR_SUBJECT_A}, keep)) got.push_back(row[0].Value.lpszA);
        EXPECT_EQ(c.names, got);
        t->Release();
    }
    folder->Release();
    mdb->Release();
    s->Release();
}

TEST(MapiStore, NamedPropertiesAreSharedByStoresWithOneMappingSignature) {
    World w;
    sim::Store& twin = w.o.addStore("Twin");
    // The shared signature is what makes the two stores use one set of named property ids.
    twin.mappingSignature = w.store->mappingSignature;
    sim::Store& other = w.o.addStore("Other");
    // The stores have to be listed in the profile, since a session opens no store from outside it.
    w.o.profile("Outlook")->stores = {w.store->uid, twin.uid, other.uid};
    LPMAPISESSION s = Logon();

    GUID set = PSETID_Address;
    MAPINAMEID first{&set, MNID_ID, {}}, second{&set, MNID_ID, {}};
    first.Kind.lID = 0x8083;
    // A name no item uses, so it stays without an id until a call passes MAPI_CREATE.
    second.Kind.lID = 0x9999;
    LPMAPINAMEID names[] = {&first, &second};
    auto ids = [&](sim::Store& st, ULONG flags, HRESULT want) {
        LPMDB mdb = OpenStore(s, st);
        LPSPropTagArray tags = nullptr;
        // Uses EXPECT because the lambda returns a value, and a failing ASSERT needs a function
        // returning void. The tags are read even after the warning, which still delivers one tag
        // per name.
        EXPECT_EQ(want, mdb->GetIDsFromNames(2, names, flags, &tags));
        std::pair<ULONG, ULONG> r{tags->aulPropTag[0], tags->aulPropTag[1]};
        MAPIFreeBuffer(tags);
        mdb->Release();
        return r;
    };
    // Without create only a name in use has an id; the other comes back as an error tag.
    w.contact("Able", "", {{"Email1Address", "able@example.com"}});
    auto plain = ids(*w.store, 0, MAPI_W_ERRORS_RETURNED);
    // Named properties get their ids from the range starting at 0x8000.
    EXPECT_GE(PROP_ID(plain.first), 0x8000u);
    EXPECT_EQ(PROP_TAG(PT_ERROR, 0), plain.second);
    auto created = ids(*w.store, MAPI_CREATE, S_OK);
    // Creating the missing name must not renumber the one that already had an id.
    EXPECT_EQ(plain.first, created.first);
    // The twin knows both names without MAPI_CREATE, although the second was created through the
    // first store.
    EXPECT_EQ(created, ids(twin, 0, S_OK));
    // A store with another signature has names of its own.
    EXPECT_EQ(PROP_TAG(PT_ERROR, 0), ids(other, 0, MAPI_W_ERRORS_RETURNED).second);
    s->Release();
}

TEST(MapiMessage, PropertyStreamIsCreatedEmptyWrittenReadBackAndReplaced) {
    World w;
    sim::Item& note = w.contact("Note");
    LPMAPISESSION s = Logon();
    LPMDB mdb = OpenStore(s, *w.store);
    const sim::Bytes id = w.o.itemEntryId(*w.store, note);

    GUID set = {0x2A3F0961, 0x88FE, 0x11D1, {0x80, 0xF1, 0x00, 0x00, 0xC0, 0x42, 0xD8, 0xFB}};
    MAPINAMEID name{&set, MNID_ID, {}};
    name.Kind.lID = 0xA001;
    LPMAPINAMEID names[] = {&name};
    // Asks for the id on each opened message. MAPI_CREATE makes the first request register the
    // name, and later ones get the same id back.
    auto tagOf = [&](IMessage* m) {
        LPSPropTagArray tags = nullptr;
        EXPECT_EQ(S_OK, m->GetIDsFromNames(1, names, MAPI_CREATE, &tags));
        ULONG tag = PROP_TAG(PT_BINARY, PROP_ID(tags->aulPropTag[0]));
        MAPIFreeBuffer(tags);
        return tag;
    };
    // Opens the message afresh, so it sees what was saved and not what another open message still
    // holds.
    auto read = [&](HRESULT want) {
        IMessage* m = OpenById<IMessage>(mdb, id);
        LPUNKNOWN u = nullptr;
        EXPECT_EQ(want, m->OpenProperty(tagOf(m), &IID_IStream, 0, 0, &u));
        std::string got;
        // The stream pointer stays null when the property doesn't exist, and the result is then
        // empty text.
        if (u) {
            auto* st = static_cast<IStream*>(u);
            // Smaller than the text on purpose: the 25 characters arrive as 7, 7, 7 and 4, and a
            // read of 0 bytes ends the loop.
            char buf[7];
            ULONG n = 0;
            while (SUCCEEDED(st->Read(buf, sizeof buf, &n)) && n) got.append(buf, n);
            st->Release();
        }
        m->Release();
        return got;
    };
    auto write = [&](const std::string& text) {
        IMessage* m = OpenById<IMessage>(mdb, id);
        LPUNKNOWN u = nullptr;
        ASSERT_EQ(S_OK, m->OpenProperty(tagOf(m), &IID_IStream, STGM_READWRITE, MAPI_CREATE | MAPI_MODIFY, &u));
        auto* st = static_cast<IStream*>(u);
        STATSTG stat{};
        st->Stat(&stat, STATFLAG_NONAME);
        // Holds on the second write too, though 25 bytes were saved before. Otherwise "shorter"
        // would be followed by the tail of the longer text.
        EXPECT_EQ(0u, stat.cbSize.QuadPart);  // created empty
        ULONG n = 0;
        ASSERT_EQ(S_OK, st->Write(text.data(), static_cast<ULONG>(text.size()), &n));
        // Two steps bring the data to the item: Commit hands the stream's content to the message,
        // and SaveChanges below hands the message's changes to the store.
        ASSERT_EQ(S_OK, st->Commit(STGC_DEFAULT));
        st->Release();
        ASSERT_EQ(S_OK, m->SaveChanges(0));
        m->Release();
    };

    // Looking up the tag registers the name, but a registered name without a value is still
    // reported as not found.
    EXPECT_EQ("", read(MAPI_E_NOT_FOUND));
    write("the relationships archive");
    EXPECT_EQ("the relationships archive", read(S_OK));
    write("shorter");
    EXPECT_EQ("shorter", read(S_OK));
    mdb->Release();
    s->Release();
    EXPECT_EQ(0, ComLiveObjectCount());
    EXPECT_EQ(0, MapiLiveBufferCount());
}

TEST(MapiMessage, ChangesWaitForSaveChangesWhichMovesTheModificationTimeOn) {
    World w;
    sim::Item& item = w.contact("Able");
    // Read straight from the item, bypassing the message, so the comparisons show what has really
    // been stored.
    const int64_t before = item.get(sim::keys::LastModificationTime())->i;
    LPMAPISESSION s = Logon();
    LPMDB mdb = OpenStore(s, *w.store);
    const sim::Bytes id = w.o.itemEntryId(*w.store, item);
    IMessage* m = OpenById<IMessage>(mdb, id);

    SPropValue body{PR_BODY_A, 0, {}};
    body.Value.lpszA = const_cast<LPSTR>("changed");
    ASSERT_EQ(S_OK, HrSetOneProp(m, &body));
    SizedSPropTagArray(1, del) = {1, {PR_SENSITIVITY}};
    ASSERT_EQ(S_OK, m->DeleteProps(reinterpret_cast<LPSPropTagArray>(&del), nullptr));
    // The change lives in the open message; the stored item still has no body.
    EXPECT_EQ(nullptr, item.get(sim::keys::Body()));  // not saved yet
    LPSPropValue v = nullptr;
    ASSERT_EQ(S_OK, HrGetOneProp(m, PR_BODY_A, &v));  // the message sees its own change
    EXPECT_STREQ("changed", v->Value.lpszA);
    MAPIFreeBuffer(v);
    // KEEP_OPEN_READWRITE leaves the message usable for further changes after the save.
    ASSERT_EQ(S_OK, m->SaveChanges(KEEP_OPEN_READWRITE));
    EXPECT_EQ("changed", item.get(sim::keys::Body())->s);
    EXPECT_EQ(nullptr, item.get(sim::keys::Sensitivity()));
    const int64_t after = item.get(sim::keys::LastModificationTime())->i;
    EXPECT_GT(after, before);
    // Nothing was changed since the last save, yet the modification time still has to move on.
    ASSERT_EQ(S_OK, m->SaveChanges(0));
    EXPECT_GT(item.get(sim::keys::LastModificationTime())->i, after);

    // Computed properties cannot be written; a read-only folder refuses the save.
    SPropValue entry{PR_ENTRYID, 0, {}};
    LPSPropProblemArray problems = nullptr;
    // The call as a whole succeeds and the refusal is in the problem array, so checking the
    // HRESULT alone would miss it.
    ASSERT_EQ(S_OK, m->SetProps(1, &entry, &problems));
    ASSERT_NE(nullptr, problems);
    EXPECT_EQ(MAPI_E_COMPUTED, problems->aProblem[0].scode);
    MAPIFreeBuffer(problems);
    w.contacts->readOnly = true;
    // Setting the property still works, because it changes the open message and not the folder;
    // the refusal comes at the save.
    ASSERT_EQ(S_OK, HrSetOneProp(m, &body));
    EXPECT_EQ(E_ACCESSDENIED, m->SaveChanges(0));
    m->Release();

    // A message whose item is gone fails as it would.
    w.contacts->readOnly = false;
    m = OpenById<IMessage>(mdb, id);
    // Removed while the message is open, so the message outlives the item it reads from.
    w.o.deleteItem(*w.store, item);
    EXPECT_EQ(MAPI_E_OBJECT_DELETED, HrGetOneProp(m, PR_BODY_A, &v));
    m->Release();
    mdb->Release();
    s->Release();
}

TEST(MapiStore, StorePropertiesAnswerOfflineStateAsConfigured) {
    World w;
    LPMAPISESSION s = Logon();
    struct Case {
        // An empty optional stands for a store that doesn't have the property, which is different
        // from one that answers false.
        std::optional<bool> offline;
        bool denied;
        HRESULT want;
        bool value;
    } cases[] = {
        {true, false, S_OK, true},
        {false, false, S_OK, false},
        {std::nullopt, false, MAPI_E_NOT_FOUND, false},
        {true, true, E_ACCESSDENIED, false},
    };
    for (const Case& c : cases) {
        // Configured before the store is opened, and a new store object is opened for each case.
        w.store->offline = c.offline;
        w.store->offlineDenied = c.denied;
        LPMDB mdb = OpenStore(s, *w.store);
        LPSPropValue v = nullptr;
        EXPECT_EQ(c.want, HrGetOneProp(mdb, PR_STORE_OFFLINE, &v));
        // On failure there is no value to look at, and freeing the null pointer below has no
        // effect.
        if (v) {
            EXPECT_EQ(c.value, v->Value.b != 0);
        }
        MAPIFreeBuffer(v);
        // The denial concerns the offline property alone: the store's entry id must be readable in
        // each of the cases.
        ASSERT_EQ(S_OK, HrGetOneProp(mdb, PR_STORE_ENTRYID, &v));
        EXPECT_EQ(w.o.storeEntryId(*w.store), BinOf(*v));
        MAPIFreeBuffer(v);
        mdb->Release();
    }
    s->Release();
}

TEST(MapiStore, FolderContainerClassIsRemovedAndMessagesMoveWithNewIds) {
    World w;
    sim::Item& item = w.contact("Able");
    sim::Folder& target = w.o.addFolder(*w.store, *w.store->root, "Conflicts", std::string("IPF.StickyNote"));
    LPMAPISESSION s = Logon();
    LPMDB mdb = OpenStore(s, *w.store);
    IMAPIFolder* f = OpenById<IMAPIFolder>(mdb, w.o.folderEntryId(*w.store, target));
    SizedSPropTagArray(1, cc) = {1, {PR_CONTAINER_CLASS_A}};
    ASSERT_EQ(S_OK, f->DeleteProps(reinterpret_cast<LPSPropTagArray>(&cc), nullptr));
    ASSERT_EQ(S_OK, f->SaveChanges(0));
    // Removed altogether, which is not the same as an empty class string.
    EXPECT_FALSE(target.containerClass.has_value());

    IMAPIFolder* from = OpenById<IMAPIFolder>(mdb, w.o.folderEntryId(*w.store, *w.contacts));
    // Both identifiers are captured before the move, as they are what the moved message must no
    // longer have.
    sim::Bytes oldId = w.o.itemEntryId(*w.store, item);
    sim::Bytes oldKey = w.o.recordKey(*w.store, item.num);
    // Points into oldId without copying, so that buffer has to stay unchanged until CopyMessages
    // returns.
    SBinary one{static_cast<ULONG>(oldId.size()), oldId.data()};
    ENTRYLIST list{1, &one};
    // MESSAGE_MOVE turns the copy into a move, which is why the source folder is empty afterwards.
    ASSERT_EQ(S_OK, from->CopyMessages(&list, nullptr, f, 0, nullptr, MESSAGE_MOVE));
    ASSERT_EQ(1u, target.items.size());
    EXPECT_TRUE(w.contacts->items.empty());
    EXPECT_NE(oldId, w.o.itemEntryId(*w.store, *target.items[0]));
    EXPECT_NE(oldKey, w.o.recordKey(*w.store, target.items[0]->num));
    ULONG type = 0;
    LPUNKNOWN u = nullptr;
    // The old id doesn't lead to the message in its new folder, so callers that kept it must look
    // the message up again.
    EXPECT_EQ(MAPI_E_NOT_FOUND, mdb->OpenEntry(static_cast<ULONG>(oldId.size()),
                                               reinterpret_cast<LPENTRYID>(oldId.data()), nullptr, 0, &type, &u));
    from->Release();
    f->Release();
    mdb->Release();
    s->Release();
}

TEST(MapiAllocator, ABufferWithRoomChainsBlocksInItAndBeyondItAndFreesThemAll) {
    // Counts are compared with this starting value, so buffers alive before the test don't matter.
    const long base = MapiLiveBufferCount();
    void* parent = nullptr;
    // Room for one 24-byte block: the second goes beyond it, the third is chained through the
    // first and has no room left either.
    ASSERT_EQ(S_OK, mapi_impl::AllocateBufferWithRoom(40, mapi_impl::MoreRoom(24), &parent));
    void* a = nullptr;
    void* b = nullptr;
    void* c = nullptr;
    ASSERT_EQ(S_OK, MAPIAllocateMore(24, parent, &a));
    ASSERT_EQ(S_OK, MAPIAllocateMore(100, parent, &b));
    ASSERT_EQ(S_OK, MAPIAllocateMore(8, a, &c));
    // The parent and three chained blocks. The first chained block counts as one although it lies
    // inside the parent's own allocation.
    EXPECT_EQ(base + 4, MapiLiveBufferCount());
    const char zeros[100] = {};
    EXPECT_EQ(0, std::memcmp(parent, zeros, 40));
    EXPECT_EQ(0, std::memcmp(a, zeros, 24));
    EXPECT_EQ(0, std::memcmp(b, zeros, 100));
    // Each block is filled to its full size with its own byte, so an overlap would show as a
    // foreign value.
    std::memset(parent, 0x11, 40);
    std::memset(a, 0x22, 24);
    std::memset(b, 0x33, 100);
    std::memset(c, 0x44, 8);
    // The last bytes of the first block and of the parent are where a block placed too early would
    // have written over them.
    EXPECT_EQ(0x22, static_cast<unsigned char*>(a)[23]);  // no block overlaps another
    EXPECT_EQ(0x11, static_cast<unsigned char*>(parent)[39]);
    MAPIFreeBuffer(a);  // a chained block goes with its parent only
    EXPECT_EQ(base + 4, MapiLiveBufferCount());
    MAPIFreeBuffer(parent);
    // One call on the parent releases the blocks inside it, beyond it and chained through another
    // block.
    EXPECT_EQ(base, MapiLiveBufferCount());

    // A failed allocation fails the same way with room as without it.
    sim::world().faults.fail("MAPIAllocateBuffer", sim::world().faults.calls("MAPIAllocateBuffer") + 1, 1);
    // A non-null start value shows that the failing call itself sets the pointer to null.
    parent = &parent;
    EXPECT_EQ(MAPI_E_NOT_ENOUGH_MEMORY, mapi_impl::AllocateBufferWithRoom(8, 64, &parent));
    EXPECT_EQ(nullptr, parent);
    EXPECT_EQ(base, MapiLiveBufferCount());
}

TEST(MapiAllocator, MoreBlocksGoWithTheirBufferAndUtilitiesConvertHex) {
    const long base = MapiLiveBufferCount();
    void* parent = nullptr;
    ASSERT_EQ(S_OK, MAPIAllocateBuffer(16, &parent));
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(S_OK, MAPIAllocateMore(8, parent, &a));
    ASSERT_EQ(S_OK, MAPIAllocateMore(8, a, &b));  // chained through a chained block
    // A block chained through a chained block belongs to the same parent, so the count is 3 and
    // one free brings it back.
    EXPECT_EQ(base + 3, MapiLiveBufferCount());
    MAPIFreeBuffer(parent);
    EXPECT_EQ(base, MapiLiveBufferCount());

    BYTE bytes[] = {0x01, 0xAB, 0x00};
    // Two digits for each of three bytes and the terminating null make seven.
    char text[7];
    HexFromBin(bytes, 3, text);
    EXPECT_STREQ("01AB00", text);
    BYTE back[3] = {};
    // Lower-case digits are accepted on input, although the output is in upper case.
    EXPECT_TRUE(FBinFromHex(const_cast<LPSTR>("01ab00"), back));
    EXPECT_EQ(0, std::memcmp(bytes, back, 3));
    // An odd number of digits can't form whole bytes. The cases after it put a wrong character or
    // a blank in place of a digit.
    EXPECT_FALSE(FBinFromHex(const_cast<LPSTR>("01A"), back));
    EXPECT_FALSE(FBinFromHex(const_cast<LPSTR>("0G"), back));
    EXPECT_FALSE(FBinFromHex(const_cast<LPSTR>("0 "), back));
    EXPECT_FALSE(FBinFromHex(const_cast<LPSTR>("x1"), back));
}

TEST(MapiFaults, AnInjectedFaultFailsTheNthCallOfAnOperation) {
    World w;
    w.contact("Able");
    LPMAPISESSION s = Logon();
    LPMDB mdb = OpenStore(s, *w.store);
    // The count runs per operation name, and opening the store adds nothing to this one: the
    // second pass of the loop is the call that fails.
    sim::world().faults.fail("IMsgStore::OpenEntry", 2, MAPI_E_NETWORK_ERROR);
    const sim::Bytes id = w.o.folderEntryId(*w.store, *w.contacts);
    std::vector<HRESULT> got;
    for (int i = 0; i < 3; ++i) {
        ULONG type = 0;
        LPUNKNOWN u = nullptr;
        got.push_back(mdb->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(const_cast<uint8_t*>(id.data())),
                                     nullptr, 0, &type, &u));
        // The failing call hands out no object, so the release depends on the pointer.
        if (u) u->Release();
    }
    EXPECT_EQ((std::vector<HRESULT>{S_OK, MAPI_E_NETWORK_ERROR, S_OK}), got);
    // The failed call is counted along with the two that succeed.
    EXPECT_EQ(3u, sim::world().calls.count("IMsgStore::OpenEntry"));
    mdb->Release();
    s->Release();
}


// A value whose data finds no memory comes back as an error value, as MAPI gives it, not as
// a value with its size and no data.
TEST(MapiFaults, AValueWhoseDataFindsNoMemoryIsAnErrorValue) {
    World w;
    sim::Item& item = w.contact("Able");
    LPMAPISESSION s = Logon();
    LPMDB mdb = OpenStore(s, *w.store);
    IMessage* m = OpenById<IMessage>(mdb, w.o.itemEntryId(*w.store, item));
    ASSERT_NE(m, nullptr);
    // A string and a binary, two kinds of value whose data needs memory beyond the property array.
    for (ULONG tag : {PR_SUBJECT_A, PR_ENTRYID}) {
        SCOPED_TRACE(tag);
        SizedSPropTagArray(1, tags) = {1, {tag}};
        // Aimed at the next MAPIAllocateMore call, and set again for each tag because the position
        // moves on.
        sim::world().faults.fail("MAPIAllocateMore", sim::world().faults.calls("MAPIAllocateMore") + 1,
                                 MAPI_E_NOT_ENOUGH_MEMORY);
        ULONG count = 0;
        LPSPropValue values = nullptr;
        // The call reports a warning and not a failure: the array is delivered, its one entry
        // carries the error, and it still has to be freed.
        EXPECT_EQ(MAPI_W_ERRORS_RETURNED, m->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values));
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(values[0].ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(tag)));
        EXPECT_EQ(values[0].Value.err, MAPI_E_NOT_ENOUGH_MEMORY);
        MAPIFreeBuffer(values);
    }
    m->Release();
    mdb->Release();
    s->Release();
}
}  // namespace

namespace {

TEST(MapiAddressBook, GlobalAddressListIsFoundResolvedAndPrepared) {
    World w;
    sim::Profile& p = *w.o.profile("Outlook");
    // Has neither a provider id nor a container id, so the restriction below must pass over it.
    w.o.addAbContainer(p, "Contacts", {}, std::nullopt);
    sim::AbContainer& gal = w.o.addAbContainer(p, "Global Address List", sim::kExchangeAbProviderId, 0);
    auto str = [](uint16_t id, const char* v) { return std::make_pair(sim::PropKey::Tag(id), sim::Value::Str(v)); };
    w.o.addAbEntry(gal, {str(0x3001, "Bob Smith"), str(0x3002, "EX"), str(0x3003, "/o=org/cn=bob"),
                         {sim::PropKey::Tag(0x800F), sim::Value::MvStr({"smtp:b@old.example", "SMTP:bob@example.com"})}});
    w.o.addAbEntry(gal, {str(0x3001, "Pat Lee"), str(0x3003, "/o=org/cn=pat1")});
    // Differs from the entry before it only in case and address, which makes the name ambiguous
    // once case is ignored.
    w.o.addAbEntry(gal, {str(0x3001, "pat lee"), str(0x3003, "/o=org/cn=pat2")});
    LPMAPISESSION s = Logon();
    LPADRBOOK ab = nullptr;
    ASSERT_EQ(S_OK, s->OpenAddressBook(0, nullptr, AB_NO_DIALOG, &ab));

    // The root container's hierarchy restricted to the Exchange provider and container id 0.
    ULONG type = 0;
    LPUNKNOWN u = nullptr;
    // An entry id of length zero stands for the root container of the address book.
    ASSERT_EQ(S_OK, ab->OpenEntry(0, nullptr, nullptr, MAPI_DEFERRED_ERRORS, &type, &u));
    EXPECT_EQ(MAPI_ABCONT, type);
    auto* root = static_cast<IABContainer*>(u);
    LPMAPITABLE t = nullptr;
    ASSERT_EQ(S_OK, root->GetHierarchyTable(CONVENIENT_DEPTH | MAPI_DEFERRED_ERRORS, &t));
    SPropValue provider{PR_AB_PROVIDER_ID, 0, {}};
    provider.Value.bin = {16, const_cast<BYTE*>(sim::kExchangeAbProviderId.data())};
    SPropValue zero{PR_EMS_AB_CONTAINERID, 0, {}};
    zero.Value.l = 0;
    SRestriction both[2]{};
    both[0].rt = RES_PROPERTY;
    both[0].res.resProperty = {RELOP_EQ, PR_AB_PROVIDER_ID, &provider};
    both[1].rt = RES_PROPERTY;
    both[1].res.resProperty = {RELOP_EQ, PR_EMS_AB_CONTAINERID, &zero};
    SRestriction andR{};
    andR.rt = RES_AND;
    // Both conditions must hold; a container lacking one of the two properties doesn't match.
    andR.res.resAnd = {2, both};
    SizedSPropTagArray(1, cols) = {1, {PR_ENTRYID}};
    LPSRowSet rows = nullptr;
    ASSERT_EQ(S_OK, HrQueryAllRows(t, reinterpret_cast<LPSPropTagArray>(&cols), &andR, nullptr, 0, &rows));
    ASSERT_EQ(1u, rows->cRows);
    const sim::Bytes galId = BinOf(rows->aRow[0].lpProps[0]);
    EXPECT_EQ(w.o.abEntryId(gal, nullptr), galId);
    FreeProws(rows);
    t->Release();
    root->Release();

    // Its contents table lists the entries with their proxy addresses.
    ASSERT_EQ(S_OK, ab->OpenEntry(static_cast<ULONG>(galId.size()), reinterpret_cast<LPENTRYID>(const_cast<uint8_t*>(galId.data())),
                                  nullptr, MAPI_BEST_ACCESS, &type, &u));
    auto* galc = static_cast<IABContainer*>(u);
    ASSERT_EQ(S_OK, galc->GetContentsTable(0, &t));
    SizedSPropTagArray(2, ecols) = {2, {PR_DISPLAY_NAME_A, PR_EMS_AB_PROXY_ADDRESSES_A}};
    ASSERT_EQ(S_OK, HrQueryAllRows(t, reinterpret_cast<LPSPropTagArray>(&ecols), nullptr, nullptr, 0, &rows));
    ASSERT_EQ(3u, rows->cRows);
    // The property has several values and the second is checked, so their stored order must be
    // kept.
    EXPECT_STREQ("SMTP:bob@example.com", rows->aRow[0].lpProps[1].Value.MVszA.lppszA[1]);
    // Entries without proxy addresses are still listed, with an error value in that column.
    EXPECT_EQ(PROP_TAG(PT_ERROR, 0x800F), rows->aRow[1].lpProps[1].ulPropTag);
    FreeProws(rows);
    t->Release();
    galc->Release();

    // Name resolution: one match resolves, two are ambiguous.
    auto resolve = [&](const char* name, sim::Bytes* id) {
        LPADRLIST list = nullptr;
        MAPIAllocateBuffer(CbNewADRLIST(1), reinterpret_cast<void**>(&list));
        list->cEntries = 1;
        // The property array is allocated separately from the list, because name resolution may
        // replace it with a larger one. FreePadrlist then frees both.
        MAPIAllocateBuffer(2 * sizeof(SPropValue), reinterpret_cast<void**>(&list->aEntries[0].rgPropVals));
        list->aEntries[0].cValues = 2;
        list->aEntries[0].rgPropVals[0].ulPropTag = PR_DISPLAY_NAME_A;
        list->aEntries[0].rgPropVals[0].Value.lpszA = const_cast<LPSTR>(name);
        list->aEntries[0].rgPropVals[1].ulPropTag = PR_RECIPIENT_TYPE;
        list->aEntries[0].rgPropVals[1].Value.l = MAPI_TO;
        HRESULT hr = ab->ResolveName(0, MAPI_DIALOG, nullptr, list);
        // An entry id appears among the properties once the name is resolved. Without a match id
        // is left untouched, which the check on none relies on.
        if (LPSPropValue e = PpropFindProp(list->aEntries[0].rgPropVals, list->aEntries[0].cValues, PR_ENTRYID))
            *id = BinOf(*e);
        if (SUCCEEDED(hr)) {
            // The recipient type given by the caller must survive the resolution.
            EXPECT_NE(nullptr, PpropFindProp(list->aEntries[0].rgPropVals, list->aEntries[0].cValues, PR_RECIPIENT_TYPE));
            EXPECT_EQ(S_OK, ab->PrepareRecips(0, reinterpret_cast<LPSPropTagArray>(&ecols), list));
            // PrepareRecips puts the requested columns first and in their order: the display name
            // at index 0, the proxy addresses at 1.
            EXPECT_EQ(PR_DISPLAY_NAME_A, list->aEntries[0].rgPropVals[0].ulPropTag);
            EXPECT_EQ(2u, list->aEntries[0].rgPropVals[1].Value.MVszA.cValues);
        }
        FreePadrlist(list);
        return hr;
    };
    sim::Bytes bob;
    // Given in lower case while the entry is "Bob Smith", so a match requires that case be
    // ignored.
    EXPECT_EQ(S_OK, resolve("bob smith", &bob));
    EXPECT_EQ(w.o.abEntryId(gal, &gal.entries[0]), bob);
    sim::Bytes none;
    EXPECT_EQ(MAPI_E_AMBIGUOUS_RECIP, resolve("Pat Lee", &none));
    EXPECT_EQ(MAPI_E_NOT_FOUND, resolve("Nobody", &none));
    EXPECT_TRUE(none.empty());

    // A one-off entry id opens as a mail user with its own address.
    ULONG cb = 0;
    LPENTRYID oneOff = nullptr;
    // The address book allocates this entry id, and the caller frees it with MAPIFreeBuffer below.
    ASSERT_EQ(S_OK, ab->CreateOneOff(const_cast<LPSTR>("Ann"), const_cast<LPSTR>("SMTP"), const_cast<LPSTR>("ann@example.com"),
                                     0, &cb, &oneOff));
    ASSERT_EQ(S_OK, ab->OpenEntry(cb, oneOff, nullptr, MAPI_BEST_ACCESS, &type, &u));
    EXPECT_EQ(MAPI_MAILUSER, type);
    LPSPropValue v = nullptr;
    ASSERT_EQ(S_OK, HrGetOneProp(static_cast<IMailUser*>(u), PR_EMAIL_ADDRESS_A, &v));
    EXPECT_STREQ("ann@example.com", v->Value.lpszA);
    MAPIFreeBuffer(v);
    // A one-off recipient has no directory entry behind it, so it has no proxy addresses.
    EXPECT_EQ(MAPI_E_NOT_FOUND, HrGetOneProp(static_cast<IMailUser*>(u), PR_EMS_AB_PROXY_ADDRESSES_A, &v));
    u->Release();
    MAPIFreeBuffer(oneOff);
    ab->Release();
    s->Release();
    EXPECT_EQ(0, ComLiveObjectCount());
    EXPECT_EQ(0, MapiLiveBufferCount());
}

}  // namespace
