/*
 * Runs the registry calls against the simulated world's store and checks error numbers, buffer
 * sizes, name matching, enumeration order, deleted keys and injected faults. The fixture empties
 * the world before each test, so a test creates the keys it needs, works on them through handles
 * and closes those handles itself. Its helpers wrap creating keys, writing values and walking an
 * enumeration to its end. Some tests also look straight into sim::world().registry, which shows
 * that a change made through a handle reached the store.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/World.h"
#include "platform/win/registry.h"

namespace {

class WinRegistry : public ::testing::Test {
protected:
    void SetUp() override { sim::world().reset(); }

    // Opens or creates a path below HKEY_CURRENT_USER and hands the open handle to the caller, who
    // must close it. A failure is recorded but does not stop the test.
    HKEY Create(const char* path) {
        HKEY h = nullptr;
        EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, path, &h), ERROR_SUCCESS) << path;
        return h;
    }
    // The length includes the terminating zero, so "C:/Help" is stored as 7 + 1 = 8 bytes; the
    // size checks below count on that. The status is returned unchecked, because some tests expect
    // an error.
    static LONG SetString(HKEY h, const char* name, const char* text) {
        return RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                              static_cast<DWORD>(std::strlen(text) + 1));
    }
    // Returns the status as it is, so the same helper serves for writes that must be refused, such
    // as one through a handle without set access.
    static LONG SetDword(HKEY h, const char* name, DWORD v) {
        return RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    }
    static std::vector<std::string> SubKeys(HKEY h) {
        std::vector<std::string> names;
        char buf[256];
        for (DWORD i = 0;; ++i) {
            // In and out: the buffer's capacity goes in and the name's length without its zero
            // comes back. It has to be set again in each round, or after "alpha" the next name
            // would be offered 5 characters of room.
            DWORD len = sizeof buf;
            LONG rc = RegEnumKeyExA(h, i, buf, &len, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS) break;
            EXPECT_EQ(rc, ERROR_SUCCESS);
            EXPECT_EQ(len, std::strlen(buf));
            names.emplace_back(buf);
        }
        return names;
    }
    static std::vector<std::string> Values(HKEY h) {
        std::vector<std::string> names;
        char buf[256];
        for (DWORD i = 0;; ++i) {
            // Reset for the same reason as in SubKeys: a one-letter value name would otherwise
            // leave a capacity of 1 for the next one.
            DWORD len = sizeof buf;
            LONG rc = RegEnumValueA(h, i, buf, &len, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS) break;
            EXPECT_EQ(rc, ERROR_SUCCESS);
            names.emplace_back(buf);
        }
        return names;
    }
};

TEST_F(WinRegistry, FailuresCarryTheWindowsErrorNumbers) {
    // The tree serves several rows: Child makes the delete of Parent fail, and as the sole sub-key
    // of Parent it takes index 0, so index 1 is past the end. Parent has no values, so there even
    // index 0 is.
    HKEY app = Create("Software\\App");
    HKEY parent = Create("Software\\App\\Parent");
    // Closing the handle at once leaves the key in place; the handle is merely one reference to
    // it.
    RegCloseKey(Create("Software\\App\\Parent\\Child"));
    HKEY readOnly = nullptr;
    // This access right covers neither reading nor writing values. The value "x" does not exist
    // either, yet the query must answer ERROR_ACCESS_DENIED and not 2, so access is checked before
    // the name is looked up.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\App", 0, KEY_ENUMERATE_SUB_KEYS, &readOnly), 0);
    // Starts non-null, so that the check after the table can tell a cleared result from an
    // untouched one.
    HKEY out = reinterpret_cast<HKEY>(1);
    DWORD size = 0;
    char name[16];
    DWORD nameLen = sizeof name;
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));

    // The calls run while the table is being built, in row order, because a braced list is
    // evaluated from left to right; the loop afterwards merely compares. The order matters where
    // rows share out, size and nameLen. In the last row "x" is missing as well, but the bad
    // arguments win and give 87 instead of 2.
    struct Case {
        const char* what;
        LONG got;
        LONG want;
    } cases[] = {
        {"open a missing key", RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nope", 0, KEY_ALL_ACCESS, &out), 2},
        {"query a missing value", RegQueryValueExA(app, "Nope", nullptr, nullptr, nullptr, &size), 2},
        {"delete a missing value", RegDeleteValueA(app, "Nope"), 2},
        {"delete a missing key", RegDeleteKeyA(app, "Nope"), 2},
        {"delete a key that has sub-keys", RegDeleteKeyA(app, "Parent"), ERROR_ACCESS_DENIED},
        {"enumerate keys past the end", RegEnumKeyExA(parent, 1, name, &nameLen, nullptr, nullptr, nullptr, nullptr), 259},
        {"enumerate values of a key without any", RegEnumValueA(parent, 0, name, &nameLen, nullptr, nullptr, nullptr, nullptr), 259},
        {"query without query access", RegQueryValueExA(readOnly, "x", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED},
        {"set without set access", SetDword(readOnly, "x", 1), ERROR_ACCESS_DENIED},
        {"a path that starts with a backslash", RegCreateKeyA(HKEY_CURRENT_USER, "\\Software", &out), 161},
        {"a handle that was never opened", RegCloseKey(bogus), ERROR_INVALID_HANDLE},
        {"a data pointer without its length", RegQueryValueExA(app, "x", nullptr, nullptr, reinterpret_cast<LPBYTE>(name), nullptr), 87},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(out, nullptr) << "a failed open or create clears the result";
    // Opens the child and not the parent, so the check covers the subtree below the key whose
    // delete was refused.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\App\\Parent\\Child", 0, KEY_READ, &out), 0)
        << "the refused delete kept the key";
    RegCloseKey(out);
    RegCloseKey(readOnly);
    RegCloseKey(parent);
    RegCloseKey(app);
}

TEST_F(WinRegistry, QueryValueReportsSizesAndMoreData) {
    HKEY h = Create("Software\\App");
    ASSERT_EQ(SetString(h, "Path", "C:/Help"), 0);
    ASSERT_EQ(SetDword(h, "Count", 0x01020304), 0);
    const BYTE blob[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(RegSetValueExA(h, "Blob", 0, REG_BINARY, blob, sizeof blob), 0);

    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(h, "Path", nullptr, &type, nullptr, &size), 0) << "a null buffer asks for the size";
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 8u) << "the terminating zero is part of a string's data";

    // One byte short: the seven characters would fit but their zero would not. The call fails and
    // still reports the 8 bytes needed.
    char small[7];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(h, "Path", nullptr, &type, reinterpret_cast<LPBYTE>(small), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);

    char exact[8];
    // The previous call overwrote size, so the capacity is stated anew before each query. Exactly
    // 8 bytes are enough, and "PATH" finds the value written as "Path".
    size = sizeof exact;
    EXPECT_EQ(RegQueryValueExA(h, "PATH", nullptr, &type, reinterpret_cast<LPBYTE>(exact), &size), 0);
    EXPECT_STREQ(exact, "C:/Help");

    DWORD n = 0;
    size = sizeof n;
    EXPECT_EQ(RegQueryValueExA(h, "Count", nullptr, &type, reinterpret_cast<LPBYTE>(&n), &size), 0);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(n, 0x01020304u);

    // Binary data follows the same rule as strings, and the type is filled in even when the data
    // does not fit.
    BYTE four[4];
    size = sizeof four;
    EXPECT_EQ(RegQueryValueExA(h, "Blob", nullptr, &type, four, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));

    // A string stored without its zero reads back terminated when there is room.
    ASSERT_EQ(RegSetValueExA(h, "Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), 0);
    char bare[8];
    // With the buffer full of 'x', a zero at index 3 can only come from the query. The size stays
    // 3, since the added zero is not part of the stored data.
    std::memset(bare, 'x', sizeof bare);
    size = sizeof bare;
    EXPECT_EQ(RegQueryValueExA(h, "Bare", nullptr, nullptr, reinterpret_cast<LPBYTE>(bare), &size), 0);
    EXPECT_EQ(size, 3u);
    EXPECT_STREQ(bare, "abc");
    RegCloseKey(h);
}

TEST_F(WinRegistry, NamesMatchWithoutCaseAndKeepTheirCase) {
    HKEY h = Create("Software\\Tessaly\\Quillon ZR");
    ASSERT_EQ(SetDword(h, "ForceSlowSync", 1), 0);
    // The second write replaces the data and leaves the first spelling, so one value
    // "ForceSlowSync" holding 2 is expected below.
    ASSERT_EQ(SetDword(h, "FORCESLOWSYNC", 2), 0) << "the same value under another case";
    RegCloseKey(h);

    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\tessaly\\QUILLON zr", 0, KEY_ALL_ACCESS, &h), 0);
    EXPECT_EQ(Values(h), std::vector<std::string>{"ForceSlowSync"});
    DWORD v = 0, size = 4;
    EXPECT_EQ(RegQueryValueExA(h, "forceslowsync", nullptr, nullptr, reinterpret_cast<LPBYTE>(&v), &size), 0);
    EXPECT_EQ(v, 2u);
    RegCloseKey(h);

    DWORD disposition = 0;
    // Creating a key that exists under another case opens it, and the disposition says so. The
    // spelling from the first creation survives: the parent still lists "Tessaly" and not
    // "TESSALY".
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "software\\TESSALY", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                              &disposition), 0);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(SubKeys(h), std::vector<std::string>{"Quillon ZR"});
    RegCloseKey(h);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &h), 0);
    EXPECT_EQ(SubKeys(h), std::vector<std::string>{"Tessaly"});
    RegCloseKey(h);
}

TEST_F(WinRegistry, EnumerationOrder) {
    HKEY h = Create("Software\\Order");
    // Created out of order on purpose. Plain byte order would put Bravo and Charlie before alpha;
    // comparing ALPHA, BRAVO, CHARLIE and DELTA gives the order expected below.
    for (const char* k : {"delta", "Bravo", "alpha", "Charlie"}) RegCloseKey(Create((std::string("Software\\Order\\") + k).c_str()));
    for (const char* v : {"zulu", "Alpha", "mike"}) ASSERT_EQ(SetDword(h, v, 1), 0);
    // The replacement changes the type from a number to a string as well, and "zulu" must still
    // come first.
    ASSERT_EQ(SetString(h, "zulu", "replaced"), 0);
    EXPECT_EQ(SubKeys(h), (std::vector<std::string>{"alpha", "Bravo", "Charlie", "delta"}))
        << "sub-keys by their upper-case names";
    EXPECT_EQ(Values(h), (std::vector<std::string>{"zulu", "Alpha", "mike"}))
        << "values in creation order; a replaced value keeps its place";
    // Both deletes use another case than the stored names. The remaining entries move up, so
    // "Charlie" now has index 1, which the next enumeration relies on.
    ASSERT_EQ(RegDeleteValueA(h, "ALPHA"), 0);
    ASSERT_EQ(RegDeleteKeyA(h, "bravo"), 0);
    EXPECT_EQ(Values(h), (std::vector<std::string>{"zulu", "mike"}));
    EXPECT_EQ(SubKeys(h), (std::vector<std::string>{"alpha", "Charlie", "delta"}));

    char name[8];
    // The capacity is what the call is told, not the real size of the array. "Charlie" needs 7 + 1
    // = 8 characters and fails at 6, while "alpha" needs 5 + 1 = 6.
    DWORD len = 6;
    EXPECT_EQ(RegEnumKeyExA(h, 1, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA)
        << "\"Charlie\" and its zero do not fit 6 characters";
    len = 6;
    EXPECT_EQ(RegEnumKeyExA(h, 0, name, &len, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(len, 5u) << "\"alpha\" fits exactly";
    RegCloseKey(h);
}

TEST_F(WinRegistry, QueryInfoKeyLengths) {
    HKEY h = Create("Software\\Info");
    // The nines make sure that the zeros expected from an empty key were really written by the
    // call.
    DWORD subKeys = 9, maxKey = 9, values = 9, maxName = 9, maxData = 9;
    ASSERT_EQ(RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, &subKeys, &maxKey, nullptr, &values, &maxName, &maxData,
                               nullptr, nullptr), 0);
    EXPECT_EQ((std::vector<DWORD>{subKeys, maxKey, values, maxName, maxData}), (std::vector<DWORD>{0, 0, 0, 0, 0}));

    RegCloseKey(Create("Software\\Info\\ab"));
    RegCloseKey(Create("Software\\Info\\Longest1"));
    ASSERT_EQ(SetDword(h, "x", 1), 0);
    ASSERT_EQ(SetString(h, "Name12", "hello"), 0);
    // A value with an empty name counts like the others and makes the third one.
    ASSERT_EQ(SetDword(h, "", 7), 0);
    // Of the two sub-keys "Longest1" is the longer with 8 letters, and "Name12" with 6 is the
    // longest value name. The string's 6 bytes of data beat the 4 of each number.
    ASSERT_EQ(RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, &subKeys, &maxKey, nullptr, &values, &maxName, &maxData,
                               nullptr, nullptr), 0);
    // Names without their terminating zero, data in bytes ("hello" and its zero).
    EXPECT_EQ((std::vector<DWORD>{subKeys, maxKey, values, maxName, maxData}), (std::vector<DWORD>{2, 8, 3, 6, 6}));
    RegCloseKey(h);
}

TEST_F(WinRegistry, HandlesOntoADeletedKeyFail) {
    HKEY parent = Create("Software\\Gone");
    HKEY doomed = Create("Software\\Gone\\Doomed");
    ASSERT_EQ(SetDword(doomed, "v", 1), 0);
    // The key is deleted while a handle to it is open. The handle stays known, but reading,
    // writing, creating below it and enumerating through it all answer ERROR_KEY_DELETED.
    ASSERT_EQ(RegDeleteKeyA(parent, "Doomed"), 0);

    DWORD size = 4, v = 0;
    HKEY sub = nullptr;
    char name[8];
    DWORD len = sizeof name;
    EXPECT_EQ(RegQueryValueExA(doomed, "v", nullptr, nullptr, reinterpret_cast<LPBYTE>(&v), &size), ERROR_KEY_DELETED);
    EXPECT_EQ(SetDword(doomed, "v", 2), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyA(doomed, "Sub", &sub), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumValueA(doomed, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    // Closing still succeeds, so the owner of a handle closes it as usual whatever became of the
    // key.
    EXPECT_EQ(RegCloseKey(doomed), 0);
    EXPECT_FALSE(sim::world().registry.find(sim::Hive::CurrentUser, "Software\\Gone\\Doomed"));

    // A world reset deletes every key that handles were open on.
    sim::world().reset();
    // The reset removes keys but does not forget handles, or this would give ERROR_INVALID_HANDLE.
    EXPECT_EQ(SetDword(parent, "v", 2), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(parent), 0);
}

TEST_F(WinRegistry, CreateMakesEveryMissingLevel) {
    HKEY h = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\A\\B\\C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                              &disposition), 0);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    // The store's own lookup ignores case too.
    EXPECT_TRUE(sim::world().registry.find(sim::Hive::LocalMachine, "software\\a\\b\\c"));
    EXPECT_FALSE(sim::world().registry.find(sim::Hive::CurrentUser, "Software\\A")) << "hives are apart";
    HKEY same = nullptr;
    // This is a second handle onto the same key, closed on its own. The value written through it
    // must show up under the full path in the store.
    ASSERT_EQ(RegCreateKeyA(h, "", &same), 0) << "an empty name opens the key itself";
    ASSERT_EQ(SetDword(same, "v", 5), 0);
    EXPECT_EQ(sim::world().registry.getDword(sim::Hive::LocalMachine, "Software\\A\\B\\C", "v"), 5u);
    RegCloseKey(same);
    RegCloseKey(h);
}

TEST_F(WinRegistry, InjectedFaultIsReturned) {
    // The fault hits the second RegOpenKeyExA since the reset. Create goes through RegCreateKeyA,
    // which does not count as one, so the first open below still succeeds.
    sim::world().faults.fail("RegOpenKeyExA", 2, ERROR_CANTOPEN);
    RegCloseKey(Create("Software\\F"));
    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\F", 0, KEY_READ, &h), 0);
    RegCloseKey(h);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\F", 0, KEY_READ, &h), ERROR_CANTOPEN);
    // h still held the closed handle of the first open, so null shows that a failure by fault
    // clears the result too. The failed call is also in the log, which makes the count 2.
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(sim::world().calls.count("RegOpenKeyExA"), 2u);
}

}  // namespace
