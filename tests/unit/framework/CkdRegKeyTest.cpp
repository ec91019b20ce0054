/*
 * Tests the registry key class against the simulated registry in sim::world(), which SetUp resets
 * and fills before each test. A CkdRegKey starts closed under a root; Open or Attach gives it a
 * handle and sizes its read buffers from what the key holds at that moment. Data or names that
 * outgrow the buffers then fail with ERROR_MORE_DATA until the key is opened again, while writes
 * do not need the buffers. A failed read of a string or number clears its output, which is why the
 * tests fill outputs with stale values first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/registry/CkdRegKey.h"
#include "platform/sim/World.h"
#include "platform/win/resource.h"
#include "resources/ConduitResources.h"

namespace {

constexpr const char* kKey = "Software\\Test\\Conduit";
constexpr sim::Hive kUser = sim::Hive::CurrentUser;

class CkdRegKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::world().reset();
        auto& reg = sim::world().registry;
        // The order matters: EnumValue is expected to list the values as stored here, with Text at
        // 0, Number at 1 and Blob at 2. The 10 bytes of Blob are the longest data, which the
        // buffer test relies on.
        reg.setString(kUser, kKey, "Text", "hello");
        reg.setDword(kUser, kKey, "Number", 0x01020304);
        reg.setBinary(kUser, kKey, "Blob", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        // Stored before alpha on purpose of the enumeration check, which expects the subkeys by
        // name without regard to case: alpha, then Beta.
        reg.setString(kUser, std::string(kKey) + "\\Beta", "x", "1");
        reg.setString(kUser, std::string(kKey) + "\\alpha", "x", "1");
    }
    // Stores bytes under a type as they are, so that a test can make malformed values. The key
    // must exist already, because the result of find is used directly.
    static void SetRaw(const char* name, DWORD type, std::vector<BYTE> bytes) {
        auto key = sim::world().registry.find(kUser, kKey);
        sim::Registry::setValue(*key, name, type, std::move(bytes));
    }
};

TEST_F(CkdRegKeyTest, TypedGets) {
    SetRaw("Short", REG_DWORD, {1, 2});          // malformed: two bytes
    SetRaw("Bare", REG_SZ, {'x', 'y'});          // stored without its zero
    SetRaw("Cut", REG_SZ, {'a', 'b', 0, 'c'});   // text ends at the zero
    SetRaw("Expand", REG_EXPAND_SZ, {'%', 0});
    CkdRegKey key(HKEY_CURRENT_USER);
    ASSERT_EQ(key.Open(kKey, KEY_ALL_ACCESS), ERROR_SUCCESS);

    // 1804 is ERROR_INVALID_DATATYPE. A REG_EXPAND_SZ value gets it from GetString too, although
    // it holds text.
    struct StringCase {
        const char* name;
        LONG rc;
        const char* want;
    } strings[] = {
        {"Text", 0, "hello"}, {"Bare", 0, "xy"}, {"Cut", 0, "ab"}, {"Number", 1804, ""},
        {"Expand", 1804, ""}, {"Missing", ERROR_FILE_NOT_FOUND, ""},
    };
    for (const auto& c : strings) {
        CString value("stale");
        EXPECT_EQ(key.GetString(c.name, value), c.rc) << c.name;
        EXPECT_STREQ(value, c.want) << c.name;
    }

    // Short has the right type but two bytes instead of four, and is refused with the same code as
    // a wrong type.
    struct DwordCase {
        const char* name;
        LONG rc;
        DWORD want;
    } dwords[] = {{"Number", 0, 0x01020304}, {"Text", 1804, 0}, {"Short", 1804, 0}, {"Missing", 2, 0}};
    for (const auto& c : dwords) {
        DWORD value = 77;
        EXPECT_EQ(key.GetDWORD(c.name, &value), c.rc) << c.name;
        EXPECT_EQ(value, c.want) << c.name;
    }
    EXPECT_EQ(key.GetDWORD("Number", nullptr), ERROR_BAD_ARGUMENTS);

    BYTE data[16] = {};
    // Too small for Blob: the first 4 bytes are copied, the rest of data stays untouched, and size
    // comes back as 10, the room needed.
    DWORD size = 4;
    EXPECT_EQ(key.GetBinary("Blob", data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::vector<BYTE>(data, data + 5), (std::vector<BYTE>{1, 2, 3, 4, 0}));
    // Holds the room offered on the way in and the length on the way out, so it is set again
    // before the retry.
    size = sizeof data;
    EXPECT_EQ(key.GetBinary("Blob", data, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(data[9], 10);
    EXPECT_EQ(key.GetBinary("Text", data, &size), ERROR_INVALID_DATATYPE);
    EXPECT_EQ(key.GetBinary("Blob", nullptr, &size), ERROR_BAD_ARGUMENTS);
}

TEST_F(CkdRegKeyTest, EverythingNeedsAnOpenKey) {
    // Naming a root does not open anything, so the calls below must fail until Open or Attach
    // succeeds.
    CkdRegKey key(HKEY_CURRENT_USER);
    CString text("stale");
    DWORD number = 5, type = 9, size = 4;
    BYTE data[4];
    EXPECT_EQ(key.GetString("Text", text), ERROR_BADKEY);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(key.GetDWORD("Number", &number), ERROR_BADKEY);
    EXPECT_EQ(number, 0u);
    // The null output is reported ahead of the closed key, which would give ERROR_BADKEY.
    EXPECT_EQ(key.GetDWORD("Number", nullptr), ERROR_BAD_ARGUMENTS);
    EXPECT_EQ(key.GetBinary("Blob", data, &size), ERROR_BADKEY);
    EXPECT_EQ(key.SetString("Text", "x"), ERROR_BADKEY);
    EXPECT_EQ(key.SetDWORD("Number", 1), ERROR_BADKEY);
    EXPECT_EQ(key.SetBinary("Blob", data, 4), ERROR_BADKEY);
    EXPECT_EQ(key.EnumKey(0, text), ERROR_BADKEY);
    EXPECT_EQ(key.EnumValue(0, text, &type), ERROR_BADKEY);
    // The type is cleared on failure as well, from 9 to 0.
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(key.DeleteKey("Beta"), ERROR_BADKEY);
    EXPECT_EQ(key.DeleteValue("Text"), ERROR_BADKEY);
    EXPECT_EQ(key.OpenSubKey("Beta", KEY_ALL_ACCESS), nullptr);
    EXPECT_EQ(key.CreateKey("New"), nullptr);
    EXPECT_EQ(key.Attach(nullptr), ERROR_BADKEY);

    // A failed open leaves it closed.
    EXPECT_EQ(key.Open("Software\\Nowhere", KEY_ALL_ACCESS), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.GetString("Text", text), ERROR_BADKEY);
    // Close has to be allowed on a key that is not open, and twice in a row.
    key.Close();
    key.Close();
}

TEST_F(CkdRegKeyTest, ReadWriteEnumerateDelete) {
    CkdRegKey key(HKEY_CURRENT_USER);
    ASSERT_EQ(key.Open(kKey, KEY_ALL_ACCESS), ERROR_SUCCESS);

    std::vector<std::string> keys;
    CString name;
    for (DWORD i = 0; key.EnumKey(i, name) == ERROR_SUCCESS; ++i) keys.push_back(name.str());
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "Beta"}));
    EXPECT_EQ(key.EnumKey(2, name), ERROR_NO_MORE_ITEMS);

    std::vector<std::string> values;
    DWORD type = 0;
    for (DWORD i = 0; key.EnumValue(i, name, &type) == ERROR_SUCCESS; ++i)
        values.push_back(name.str() + ":" + std::to_string(type));
    // The numbers are registry types: 1 is REG_SZ, 4 is REG_DWORD and 3 is REG_BINARY.
    EXPECT_EQ(values, (std::vector<std::string>{"Text:1", "Number:4", "Blob:3"}));
    BYTE data[8] = {};
    // Offers 8 bytes and comes back as 6, for hello and its closing zero.
    DWORD length = sizeof data;
    EXPECT_EQ(key.EnumValue(0, name, &type, data, &length), ERROR_SUCCESS);
    EXPECT_EQ(length, 6u);
    EXPECT_STREQ(reinterpret_cast<const char*>(data), "hello");

    EXPECT_EQ(key.SetString("Text", "bye"), ERROR_SUCCESS);
    EXPECT_EQ(key.SetDWORD("Number", 7), ERROR_SUCCESS);
    EXPECT_EQ(key.DeleteValue("Blob"), ERROR_SUCCESS);
    // Deleting a value that is already gone is an error, not a silent success.
    EXPECT_EQ(key.DeleteValue("Blob"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.DeleteKey("alpha"), ERROR_SUCCESS);
    // Looks into the simulated registry itself, so that these checks do not rest on the class's
    // own reads.
    auto& reg = sim::world().registry;
    const auto text = reg.value(kUser, kKey, "Text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->data, (std::vector<BYTE>{'b', 'y', 'e', 0}));  // the zero is stored
    EXPECT_EQ(reg.getDword(kUser, kKey, "Number"), 7u);
    EXPECT_FALSE(reg.find(kUser, std::string(kKey) + "\\alpha"));

    // The handle belongs to the caller, who has to close it; a missing subkey gives null.
    HKEY sub = key.OpenSubKey("Beta", KEY_ALL_ACCESS);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    EXPECT_EQ(key.OpenSubKey("Gamma", KEY_ALL_ACCESS), nullptr);
}

TEST_F(CkdRegKeyTest, CreateAndAttachAMissingKey) {
    CkdRegKey parent(HKEY_CURRENT_USER);
    ASSERT_EQ(parent.Open(kKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
    // Makes two levels in one call, as neither User nor 1234 exists yet.
    HKEY created = parent.CreateKey("User\\1234");
    ASSERT_NE(created, nullptr);

    CkdRegKey key(HKEY_CURRENT_USER);
    // From here on key owns the handle, and the last check of the test shows that key.Close() has
    // closed it.
    EXPECT_EQ(key.Attach(created), ERROR_SUCCESS);
    EXPECT_EQ(key.SetDWORD("OneShotSync", 1), ERROR_SUCCESS);
    EXPECT_EQ(sim::world().registry.getDword(kUser, std::string(kKey) + "\\User\\1234", "OneShotSync"), 1u);

    // The key had no values when it was attached: there is no data buffer to read into.
    DWORD number = 9;
    EXPECT_EQ(key.GetDWORD("OneShotSync", &number), ERROR_MORE_DATA);
    EXPECT_EQ(number, 0u);
    CString text("stale");
    // Even without a buffer, a missing value is told apart from one that does not fit.
    EXPECT_EQ(key.GetString("Missing", text), ERROR_FILE_NOT_FOUND);
    CString name;
    EXPECT_EQ(key.EnumKey(0, name), ERROR_NO_MORE_ITEMS);
    key.Close();  // closes the attached handle
    EXPECT_EQ(RegCloseKey(created), ERROR_INVALID_HANDLE);
}

TEST_F(CkdRegKeyTest, AttachKeepsAHandleItCannotQuery) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &handle), ERROR_SUCCESS);
    // Makes the size query inside Attach fail, and Attach passes the injected code on.
    sim::world().faults.fail("RegQueryInfoKeyA", 1, ERROR_CANTREAD);
    {
        // The inner block runs the destructor before the handle is checked. Had the failed Attach
        // kept the handle, it would be closed here and the RegCloseKey below would fail.
        CkdRegKey key(HKEY_CURRENT_USER);
        EXPECT_EQ(key.Attach(handle), ERROR_CANTREAD);
        CString text;
        EXPECT_EQ(key.GetString("Text", text), ERROR_BADKEY);
    }
    EXPECT_EQ(RegCloseKey(handle), ERROR_SUCCESS);  // still open and still the caller's

    // After Open, a failed query leaves the key open but without buffers.
    sim::world().faults.fail("RegQueryInfoKeyA", 2, ERROR_CANTREAD);
    CkdRegKey key(HKEY_CURRENT_USER);
    // Returns an error although the key is open afterwards, so a failure code from Open does not
    // by itself mean that the key is closed.
    EXPECT_EQ(key.Open(kKey, KEY_ALL_ACCESS), ERROR_CANTREAD);
    CString text("stale");
    // ERROR_MORE_DATA, not the ERROR_BADKEY seen after the failed Attach, is the sign of a key
    // that is open without buffers. Writing needs none and still works.
    EXPECT_EQ(key.GetString("Text", text), ERROR_MORE_DATA);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(key.SetString("Text", "new"), ERROR_SUCCESS);
}

TEST_F(CkdRegKeyTest, BuffersAreSizedAtOpen) {
    CkdRegKey key(HKEY_CURRENT_USER);
    ASSERT_EQ(key.Open(kKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
    const CString longer(std::string(40, 'L'));
    // Takes 41 bytes with the closing zero, against the 10 of Blob that were the longest data at
    // opening.
    EXPECT_EQ(key.SetString("Text", longer), ERROR_SUCCESS);
    CString value("stale");
    EXPECT_EQ(key.GetString("Text", value), ERROR_MORE_DATA);
    EXPECT_TRUE(value.IsEmpty());
    BYTE data[64];
    DWORD size = sizeof data;
    EXPECT_EQ(key.SetBinary("Blob", data, sizeof data), ERROR_SUCCESS);
    // The caller offers 64 bytes, enough for the new value, so the failure comes from the key's
    // own buffer, still sized for the old contents.
    EXPECT_EQ(key.GetBinary("Blob", data, &size), ERROR_MORE_DATA);

    // A new value name longer than any at open cannot be enumerated either.
    EXPECT_EQ(key.SetDWORD("AVeryLongValueNameIndeed", 1), ERROR_SUCCESS);
    CString name;
    DWORD type = 0;
    // Index 3 is the value just added behind the three from SetUp. Its name has 24 characters,
    // while the longest name at opening was Number with 6.
    EXPECT_EQ(key.EnumValue(3, name, &type), ERROR_MORE_DATA);
    EXPECT_TRUE(name.IsEmpty());

    // Opening again, with no Close in between, measures the key anew, so the reads that failed
    // above now succeed.
    ASSERT_EQ(key.Open(kKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
    EXPECT_EQ(key.GetString("Text", value), ERROR_SUCCESS);
    EXPECT_EQ(value, longer);
    EXPECT_EQ(key.EnumValue(3, name, &type), ERROR_SUCCESS);
    EXPECT_STREQ(name, "AVeryLongValueNameIndeed");
}

TEST_F(CkdRegKeyTest, StringIdForms) {
    // The calls that take a number look up their text in the string resources, so the module must
    // be set before them.
    AfxSetResourceHandle(kdResourceModule());
    const char* product = "Software\\Tessaly\\Quillon ZR\\PalmPilot\\Outlook";
    sim::world().registry.setString(kUser, product, "Path", "C:\\Help");
    // 3353 has to stand for the product path above, or the Open and the read of Path below would
    // fail; 25236 has no string.
    const UINT kProductKey = 3353, kMissing = 25236;

    CkdRegKey key(HKEY_CURRENT_USER);
    // A number without a string gives ERROR_INVALID_HANDLE, which sets it apart from a key that
    // does not exist, ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(key.Open(kMissing, KEY_ALL_ACCESS), ERROR_INVALID_HANDLE);
    ASSERT_EQ(key.Open(kProductKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
    CString value("stale");
    EXPECT_EQ(key.GetString("Path", value), ERROR_SUCCESS);
    EXPECT_STREQ(value, "C:\\Help");

    value = "stale";
    EXPECT_EQ(key.GetString(kMissing, value), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(value.IsEmpty());
    DWORD number = 3;
    EXPECT_EQ(key.GetDWORD(kMissing, &number), ERROR_INVALID_HANDLE);
    EXPECT_EQ(number, 0u);
    // The null output is checked ahead of the number, so ERROR_BAD_ARGUMENTS wins over
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(key.GetDWORD(kMissing, nullptr), ERROR_BAD_ARGUMENTS);
    DWORD size = 1;
    EXPECT_EQ(key.GetBinary(kMissing, nullptr, &size), ERROR_BAD_ARGUMENTS);
    EXPECT_EQ(key.SetDWORD(kMissing, 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(key.DeleteValue(kMissing), ERROR_INVALID_HANDLE);
    // CreateKey and OpenSubKey return a handle and no code, so here a missing string shows only as
    // null.
    EXPECT_EQ(key.CreateKey(kMissing), nullptr);
    EXPECT_EQ(key.OpenSubKey(kMissing, KEY_ALL_ACCESS), nullptr);
}

}  // namespace
