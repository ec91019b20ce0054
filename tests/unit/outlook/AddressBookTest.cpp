/*
 * Tests the address-book helpers, from finding the global address list to building recipient
 * lists, on a simulated Outlook. The tests that need a directory fill the profile first, then call
 * Open() for a session and an address book, and hand that book or one of its containers to the
 * helper. Expected entry ids come from the simulation's abEntryId and are compared byte for byte.
 * All tests but the one with a failing root also compare MapiLiveBufferCount() before and after,
 * so a buffer that neither the helper nor the test frees makes them fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "outlook/mapi/AddressBook.h"
#include "unit/platform/OutlookWorld.h"

using namespace outlook_test;

namespace {

std::pair<sim::PropKey, sim::Value> Str(uint16_t id, const char* v) { return {sim::PropKey::Tag(id), sim::Value::Str(v)}; }
std::pair<sim::PropKey, sim::Value> Proxies(std::vector<std::string> v) {
    return {sim::PropKey::Tag(0x800F), sim::Value::MvStr(std::move(v))};
}

// A world whose profile's address book the test fills, with a session and the book open.
struct Book : World {
    sim::Profile& profile = *o.profile("Outlook");
    LPMAPISESSION s = nullptr;
    LPADRBOOK ab = nullptr;

    // Provider id and container id 0 together are what GetGalContainerEntryId looks for. Calling
    // this twice makes two equal candidates, which is the ambiguous case.
    sim::AbContainer& Gal(const char* name = "Global Address List") {
        return o.addAbContainer(profile, name, sim::kExchangeAbProviderId, 0);
    }
    // A failing ASSERT returns only from this function, not from the calling test, so the members
    // can still be null afterwards. The destructor allows for that.
    void Open() {
        s = Logon();
        ASSERT_NE(nullptr, s);
        ASSERT_EQ(S_OK, s->OpenAddressBook(0, nullptr, AB_NO_DIALOG, &ab));
    }
    // A null entry asks abEntryId for the id of the container itself. OpenEntry is given no
    // interface id, so the cast relies on the object being an IABContainer. The caller owns the
    // returned reference and must release it.
    IABContainer* OpenContainer(const sim::AbContainer& c) {
        sim::Bytes id = o.abEntryId(c, nullptr);
        ULONG type = 0;
        LPUNKNOWN u = nullptr;
        EXPECT_EQ(S_OK, ab->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), nullptr,
                                      MAPI_BEST_ACCESS, &type, &u));
        return static_cast<IABContainer*>(u);
    }
    // The address book goes first, then the session, and MAPIUninitialize last, since the objects
    // need MAPI still running when they are released. The null checks cover a failed Open() and a
    // test that has already released the book and cleared the pointer.
    ~Book() {
        if (ab) ab->Release();
        if (s) {
            s->Logoff(0, 0, 0);
            s->Release();
        }
        MAPIUninitialize();
    }
};

// Keeps the low byte of each UTF-16 unit, which is enough for the ASCII test data. Null gives an
// empty string, so callers that must tell the two apart check for null themselves.
std::string Narrow(LPCWSTR w) {
    std::string out;
    for (; w && *w; ++w) out += static_cast<char>(*w);
    return out;
}

// Zero matches and two matches both give E_FAIL: the helper must not pick one of several lists.
TEST(GetGalContainerEntryId, FindsExactlyOneExchangeListWithContainerIdZero) {
    struct Case {
        const char* name;
        int lists;        // Exchange containers with container id 0
        bool otherKinds;  // plus a personal book, an Exchange container of id 5, another provider's id 0
        HRESULT want;
    } cases[] = {
        {"no address-book containers", 0, false, E_FAIL},
        {"only other containers", 0, true, E_FAIL},
        {"one list among others", 1, true, S_OK},
        {"two lists", 2, false, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book b;
        // Taken before the book is opened, so the book has to be released before the counts are
        // compared below. Its pointer is then cleared to keep the destructor from releasing it
        // twice.
        const long before = MapiLiveBufferCount();
        if (c.otherKinds) {
            // The last two of these containers each meet one half of the condition, the Exchange
            // provider with id 5 and id 0 with a foreign provider, so a check of only one half
            // would wrongly find them.
            b.o.addAbContainer(b.profile, "Contacts", {}, std::nullopt);
            b.o.addAbContainer(b.profile, "Exchange Room List", sim::kExchangeAbProviderId, 5);
            b.o.addAbContainer(b.profile, "Other Directory", sim::Bytes(16, 0x11), 0);
        }
        const sim::AbContainer* gal = nullptr;
        for (int i = 0; i < c.lists; ++i) gal = &b.Gal();
        b.Open();
        // Both outputs start with junk, so the failing rows prove that the helper resets them to 0
        // and null.
        ULONG count = 99;
        LPENTRYID id = reinterpret_cast<LPENTRYID>(&count);
        EXPECT_EQ(c.want, GetGalContainerEntryId(b.ab, &count, &id));
        if (c.want == S_OK) {
            sim::Bytes expected = b.o.abEntryId(*gal, nullptr);
            ASSERT_EQ(expected.size(), count);
            EXPECT_EQ(0, std::memcmp(expected.data(), id, count));
            MAPIFreeBuffer(id);
        } else {
            EXPECT_EQ(0u, count);
            EXPECT_EQ(nullptr, id);
        }
        b.ab->Release();
        b.ab = nullptr;
        EXPECT_EQ(before, MapiLiveBufferCount());
    }
}

TEST(GetGalContainerEntryId, ReturnsTheFailureOfOpeningTheRoot) {
    Book b;
    b.Gal();
    b.Open();
    // Set after Open(), so that the failure hits the helper's own opening of the root. The
    // original code must come back, not the E_FAIL used for a missing list.
    sim::world().faults.fail("IAddrBook::OpenEntry", 1, MAPI_E_NO_ACCESS);
    ULONG count = 0;
    LPENTRYID id = nullptr;
    EXPECT_EQ(MAPI_E_NO_ACCESS, GetGalContainerEntryId(b.ab, &count, &id));
    EXPECT_EQ(nullptr, id);
}

// The text is split at the first colon, so "SmTp:a:b" gives "a:b". A well-formed proxy of another
// type is kdAbEntryMissing, and the whole prefix has to match: "SMTPX" and "SMT" both miss. No
// colon, nothing before it or nothing after it is E_FAIL.
TEST(MatchProxyAddress, TakesTheTextAfterAPrefixOfTheTypeInAnyCase) {
    struct Case {
        const char* proxy;
        HRESULT want;
        const char* address;
    } cases[] = {
        {"smtp:ann@example.com", S_OK, "ann@example.com"},
        {"SMTP:ann@example.com", S_OK, "ann@example.com"},
        {"SmTp:a:b", S_OK, "a:b"},
        {"X400:c=US;a= ;p=Org", kdAbEntryMissing, nullptr},
        {"SMTPX:ann@example.com", kdAbEntryMissing, nullptr},
        {"SMT:ann@example.com", kdAbEntryMissing, nullptr},
        {"ann@example.com", E_FAIL, nullptr},
        {":ann@example.com", E_FAIL, nullptr},
        {"SMTP:", E_FAIL, nullptr},
        {"", E_FAIL, nullptr},
    };
    const long before = MapiLiveBufferCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proxy);
        // An invalid non-null pointer shows that a failure really sets the output to null. The
        // text "(null)" then stands for null in the comparison, distinct from an empty address.
        LPSTR a = reinterpret_cast<LPSTR>(1);
        EXPECT_EQ(c.want, MatchProxyAddressA("SMTP", c.proxy, &a));
        EXPECT_EQ(c.address ? std::string(c.address) : std::string("(null)"), a ? std::string(a) : "(null)");
        MAPIFreeBuffer(a);

        std::u16string wide(c.proxy, c.proxy + std::strlen(c.proxy));
        LPWSTR w = reinterpret_cast<LPWSTR>(1);
        // The type is lower case here and upper case in the ANSI call, so case is ignored on the
        // side of the argument too.
        EXPECT_EQ(c.want, MatchProxyAddressW(u"smtp", wide.c_str(), &w));
        EXPECT_EQ(c.address ? std::string(c.address) : std::string("(null)"), w ? Narrow(w) : "(null)");
        MAPIFreeBuffer(w);
    }
    EXPECT_EQ(before, MapiLiveBufferCount());
}

// Names match without regard to case, so "Pat Lee" finds two entries and fails as ambiguous. "Cy
// Other" exists, but only in the second container, and therefore counts as missing.
TEST(ResolveName, GivesTheOneEntryOfTheNameInTheContainer) {
    Book b;
    b.Gal();
    b.o.addAbContainer(b.profile, "Contacts", {}, std::nullopt);
    // Fetched by position once both containers exist, so the reference cannot be invalidated by
    // adding the second one.
    sim::AbContainer& gal = b.profile.addressBook[0];
    const sim::Bytes bob = b.o.abEntryId(gal, &b.o.addAbEntry(gal, {Str(0x3001, "Bob Smith"), Str(0x3003, "/o=org/cn=bob")}));
    b.o.addAbEntry(gal, {Str(0x3001, "Pat Lee")});
    b.o.addAbEntry(gal, {Str(0x3001, "pat lee")});
    b.o.addAbEntry(b.profile.addressBook[1], {Str(0x3001, "Cy Other")});
    b.Open();
    IABContainer* c = b.OpenContainer(gal);
    ASSERT_NE(nullptr, c);
    // Counted with the container already open, which is why it is released only after the final
    // comparison.
    const long before = MapiLiveBufferCount();

    struct Case {
        const char16_t* name;
        HRESULT want;
    } cases[] = {
        {u"bob smith", S_OK},
        {u"Pat Lee", E_FAIL},  // ambiguous
        {u"Cy Other", kdAbEntryMissing},
        {u"Nobody", kdAbEntryMissing},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(Narrow(k.name));
        ULONG rich = 7, count = 7;
        LPENTRYID id = nullptr;
        EXPECT_EQ(k.want, ResolveNameW(c, k.name, &rich, &count, &id));
        if (k.want == S_OK) {
            ASSERT_EQ(bob.size(), count);
            EXPECT_EQ(0, std::memcmp(bob.data(), id, count));
            MAPIFreeBuffer(id);
        } else {
            EXPECT_EQ(0u, count);
            EXPECT_EQ(nullptr, id);
        }
    }
    EXPECT_EQ(before, MapiLiveBufferCount());
    c->Release();
}

// An entry's own address wins if its type matches, even with a matching proxy present. Otherwise
// the proxies are tried in list order: X400 is skipped and "smtp:first" is taken before the
// upper-case "SMTP:main". A proxy without a colon gives E_FAIL rather than a missing entry.
TEST(GetEntryAddressOfType, OwnAddressOfTheTypeElseTheFirstMatchingProxy) {
    Book b;
    sim::AbContainer& gal = b.Gal();
    auto add = [&](sim::PropMap props) { return b.o.abEntryId(gal, &b.o.addAbEntry(gal, props)); };
    const sim::Bytes own = add({Str(0x3001, "Own"), Str(0x3002, "smtp"), Str(0x3003, "own@example.com"),
                                Proxies({"SMTP:proxy@example.com"})});
    const sim::Bytes exchange = add({Str(0x3001, "Ex"), Str(0x3002, "EX"), Str(0x3003, "/o=org/cn=ex"),
                                     Proxies({"X400:c=US", "smtp:first@example.com", "SMTP:main@example.com"})});
    const sim::Bytes bare = add({Str(0x3001, "Bare"), Str(0x3002, "EX"), Str(0x3003, "/o=org/cn=bare")});
    const sim::Bytes broken = add({Str(0x3001, "Broken"), Str(0x3002, "EX"), Proxies({"nocolon"})});
    b.Open();
    const long before = MapiLiveBufferCount();

    struct Case {
        const char* name;
        const sim::Bytes* entry;
        HRESULT want;
        const char* address;
    } cases[] = {
        {"own address type", &own, S_OK, "own@example.com"},
        {"first matching proxy", &exchange, S_OK, "first@example.com"},
        {"no proxies", &bare, kdAbEntryMissing, nullptr},
        {"a malformed proxy", &broken, E_FAIL, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because LPENTRYID is not const while the table points to const ids.
        sim::Bytes id = *c.entry;
        ULONG rich = 7;
        LPWSTR address = nullptr;
        EXPECT_EQ(c.want, GetEntryAddressOfType(b.ab, static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()),
                                                u"SMTP", &rich, &address));
        EXPECT_EQ(c.address ? std::string(c.address) : "(null)", address ? Narrow(address) : "(null)");
        MAPIFreeBuffer(address);
    }
    EXPECT_EQ(before, MapiLiveBufferCount());
}

TEST(AddressLists, EntriesAreCopiedReplacedAndAppended) {
    MapiResetForTests();
    const long before = MapiLiveBufferCount();
    char name[] = "Ann";
    SPropValue one[2]{};
    one[0].ulPropTag = PR_DISPLAY_NAME_A;
    one[0].Value.lpszA = name;
    one[1].ulPropTag = PR_RECIPIENT_TYPE;
    one[1].Value.l = MAPI_TO;

    LPADRLIST list = nullptr;
    ASSERT_EQ(S_OK, MakeAdrList(2, one, &list));
    name[0] = 'X';  // the list holds its own copy
    ASSERT_EQ(1u, list->cEntries);
    EXPECT_STREQ("Ann", list->aEntries[0].rgPropVals[0].Value.lpszA);

    // The list is passed by address because appending may replace it. Only one property is given
    // this time, and the name now reads "Xnn", so the new entry differs from the first, which must
    // survive unchanged.
    ASSERT_EQ(S_OK, AppendAdrEntry(1, one, &list));
    ASSERT_EQ(2u, list->cEntries);
    EXPECT_STREQ("Ann", list->aEntries[0].rgPropVals[0].Value.lpszA);
    EXPECT_STREQ("Xnn", list->aEntries[1].rgPropVals[0].Value.lpszA);
    EXPECT_EQ(1u, list->aEntries[1].cValues);

    // Index 2 is one past the two entries and is refused. Setting entry 0 replaces all its
    // properties, and the old ones must be freed for the count at the end to match.
    EXPECT_EQ(E_FAIL, SetAdrEntry(2, 2, one, list));
    EXPECT_EQ(S_OK, SetAdrEntry(0, 1, one + 1, list));
    EXPECT_EQ(PR_RECIPIENT_TYPE, list->aEntries[0].rgPropVals[0].ulPropTag);
    FreePadrlist(list);

    // New entries are counted at once but have no properties yet, so FreePadrlist has to accept
    // null property arrays.
    LPADRLIST empty = nullptr;
    ASSERT_EQ(S_OK, AllocAdrList(3, &empty));
    EXPECT_EQ(3u, empty->cEntries);
    EXPECT_EQ(nullptr, empty->aEntries[2].rgPropVals);
    FreePadrlist(empty);

    LPWSTR wide = nullptr;
    ASSERT_EQ(S_OK, AnsiToWideMapi("Caf\xE9", &wide));
    EXPECT_EQ(std::u16string(u"Caf\u00E9"), std::u16string(wide));
    LPSTR back = nullptr;
    ASSERT_EQ(S_OK, WideToAnsiMapi(wide, &back));
    EXPECT_STREQ("Caf\xE9", back);
    // Null is copied as an allocated empty string, which must be freed like the others.
    LPSTR none = nullptr;
    ASSERT_EQ(S_OK, DupStringMapiA(nullptr, &none));
    EXPECT_STREQ("", none);
    for (void* p : {static_cast<void*>(wide), static_cast<void*>(back), static_cast<void*>(none)}) MAPIFreeBuffer(p);
    EXPECT_EQ(before, MapiLiveBufferCount());
}

}  // namespace
