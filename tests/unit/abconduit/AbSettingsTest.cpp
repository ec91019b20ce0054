/*
 * Checks how AbSettings turns stored text into typed settings and back, first key by key through
 * m_settings and then through a whole settings file. The pattern is to plant or omit a key, call
 * the getter, and expect either the stored value or a default, with malformed tables and maps
 * rejected as a whole. Changes to the address mode pass through a pending key before they become
 * current. The last test compares a written file with a fixture byte for byte, then loads that
 * fixture in a separate folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "abconduit/settings/AbSettings.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/sim/World.h"
#include "resources/ConduitResources.h"
#include "unit/platform/SimTestFolder.h"

namespace {

using Bytes = std::vector<BYTE>;

// Both tables hold every number from 0 to 55 exactly once. In kTableA the entries from index 40 on
// equal their own index, and that tail completes an old 40-byte table. kTableB is the result when
// nothing usable is stored.
const BYTE kTableA[56] = {0,  2,  4,  8,  13, 14, 11, 1,  16, 17, 18, 3,  19, 20, 21, 5,  6,  22, 23,
                          9,  10, 28, 29, 12, 30, 31, 32, 33, 34, 35, 36, 15, 37, 38, 39, 7,  24, 25,
                          26, 27, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55};
const BYTE kTableB[56] = {0,  2,  4,  8,  13, 14, 11, 1,  16, 17, 18, 40, 41, 3,  19, 20, 21, 42, 43,
                          5,  6,  22, 23, 44, 45, 9,  10, 28, 29, 48, 49, 12, 30, 31, 32, 50, 51, 33,
                          34, 35, 36, 52, 53, 15, 37, 38, 39, 54, 55, 7,  24, 25, 26, 27, 46, 47};

Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Two characters per byte, padded with a space and not a zero: 5 becomes " 5" and 28 becomes "1c".
// The stored PhonePriority text has this same form, so 56 bytes make 112 characters and 40 bytes
// make 80.
std::string Hex(const Bytes& bytes) {
    std::string text;
    char pair[3];
    for (BYTE b : bytes) {
        std::snprintf(pair, sizeof pair, "%2x", b);
        text += pair;
    }
    return text;
}

Bytes Phones(AbSettings& s, BOOL newFormatOnly) {
    BYTE table[56];
    // 0xEE lies outside 0 to 55, so an entry that GetPhonePriority leaves unwritten makes the
    // comparison fail.
    std::fill(std::begin(table), std::end(table), 0xEE);
    s.GetPhonePriority(table, newFormatOnly);
    return Bytes(std::begin(table), std::end(table));
}

// Every test starts with a reset world and its own folder, which is passed to AbSettings as the
// place for its files.
class AbSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::world().reset();
        kdResourceModule();
    }
    CString Folder() const { return CString(folder.str().c_str()); }
    SimTestFolder folder;
};

TEST_F(AbSettingsTest, PhonePriorityTakesAStoredOldOrNewTableElseTableB) {
    const Bytes a(std::begin(kTableA), std::end(kTableA));
    const Bytes b(std::begin(kTableB), std::end(kTableB));
    Bytes old40(b.begin(), b.begin() + 40);  // any 40 stored bytes
    // The first 40 entries of kTableB already contain kinds such as 40 and 41, which the tail of
    // kTableA repeats. The joined table is still expected, so duplicates are no ground for
    // rejection.
    Bytes oldThenA = old40;
    oldThenA.insert(oldThenA.end(), a.begin() + 40, a.end());
    // A valid order that differs from both built-in tables, so getting it back proves that it came
    // from the store.
    Bytes reversed(a.rbegin(), a.rend());
    Bytes badKind = reversed;
    // 56 is one past the highest kind, and this single entry is enough to have the whole table
    // replaced by kTableB.
    badKind[10] = 56;
    struct Case {
        const char* name;
        // Tested only for null; the value written under the key is text, so the "" in the cases
        // carries no meaning.
        const char* stored;  // nullptr: no key
        std::string text;
        BOOL newFormatOnly;
        Bytes expected;
    } cases[] = {
        {"no key", nullptr, "", FALSE, b},
        {"old format, 40 bytes", "", Hex(old40), FALSE, oldThenA},
        {"new format, 56 bytes", "", Hex(reversed), FALSE, reversed},
        {"new format only", "", Hex(reversed), TRUE, b},
        {"50 bytes", "", Hex(Bytes(50, 1)), FALSE, b},
        {"not hex", "", std::string(112, 'z'), FALSE, b},
        {"a kind above 55", "", Hex(badKind), FALSE, b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AbSettings s("Ann", Folder(), 9);
        // The length decides the format: 80 characters are the old one and 112 the new one, while
        // 100 characters (50 bytes) fit neither. The 'z' case has the right length of 112 and
        // fails on its digits alone.
        if (c.stored) s.m_settings.SetString("PhonePriority", CString(c.text));
        EXPECT_EQ(Phones(s, c.newFormatOnly), c.expected);
    }
    AbSettings s("Ann", Folder(), 9);
    s.SetPhonePriority(reversed.data());
    CString text;
    ASSERT_TRUE(s.m_settings.GetString("PhonePriority", text));
    EXPECT_EQ(text.str(), Hex(reversed));
}

// The address mode has a current value and a pending one under NewAddressMode. Setting a new mode
// leaves the current one alone until CommitAddressMode makes it current and removes the pending
// key. A change counts only while the pending mode differs from the current one.
TEST_F(AbSettingsTest, AddressModeGalOptionsAndTheOtherContactsKeys) {
    AbSettings s("Ann", Folder(), 9);
    EXPECT_EQ(s.m_nKind, 2);
    int mode = -1;
    s.GetAddressMode(&mode);
    EXPECT_EQ(mode, 0);
    EXPECT_FALSE(s.IsAddressModeChanged());
    s.m_settings.SetString("NewAddressMode", "0");
    EXPECT_FALSE(s.IsAddressModeChanged());  // equal to the current mode
    s.SetNewAddressMode(2);
    EXPECT_TRUE(s.IsAddressModeChanged());
    s.GetNewAddressMode(&mode);
    EXPECT_EQ(mode, 2);
    s.GetAddressMode(&mode);
    EXPECT_EQ(mode, 0);
    s.CommitAddressMode(2);
    EXPECT_FALSE(s.m_settings.HasKey("NewAddressMode"));
    EXPECT_FALSE(s.IsAddressModeChanged());
    s.SetNewAddressMode(2);  // the current one: committed, nothing pending
    EXPECT_FALSE(s.m_settings.HasKey("NewAddressMode"));

    int gal[10];
    // Starting from -1, which is no expected value, shows that the getter writes all ten options
    // even with nothing stored.
    std::fill(std::begin(gal), std::end(gal), -1);
    s.GetGalOptions(&gal[0], &gal[1], &gal[2], &gal[3], &gal[4], &gal[5], &gal[6], &gal[7], &gal[8], &gal[9]);
    EXPECT_EQ(std::vector<int>(std::begin(gal), std::end(gal)), std::vector<int>({1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    s.SetGalOptions(0, 1, 1, 0, 0, 1, 1, 0, 0, 1);
    s.GetGalOptions(&gal[0], &gal[1], &gal[2], &gal[3], &gal[4], &gal[5], &gal[6], &gal[7], &gal[8], &gal[9]);
    EXPECT_EQ(std::vector<int>(std::begin(gal), std::end(gal)), std::vector<int>({0, 1, 1, 0, 0, 1, 1, 0, 0, 1}));
    CString galBody;
    EXPECT_TRUE(s.m_settings.GetString("GalBody", galBody));

    int value = -1;
    s.GetFileAs(&value);
    EXPECT_EQ(value, 0);
    s.GetEnableJournal(&value);
    EXPECT_EQ(value, 0);
    // With no key this option is on, unlike the two before it, so a stored "0" is needed to turn
    // it off.
    s.GetUseEmailAddress(&value);
    EXPECT_EQ(value, 1);
    s.m_settings.SetString("UseEmailAddress", "0");
    s.GetUseEmailAddress(&value);
    EXPECT_EQ(value, 0);
    s.m_settings.SetString("File As", "3");
    s.GetFileAs(&value);
    EXPECT_EQ(value, 3);
    CString path;
    s.GetCustomMapPath(path);
    EXPECT_EQ(path, Folder() + "/CustomZR.txt");
}

TEST_F(AbSettingsTest, CustomMapTakesFourOrNineStoredFieldsElseTheDefaults) {
    // Builds the stored form of a map: three elements per field (name, user-defined flag, one-way
    // flag), each ended by \x03. Field 1 becomes "Prop1", "T", "T".
    auto list = [](int fields, const char* udf) {
        std::string text;
        for (int k = 1; k <= fields; ++k) text += "Prop" + std::to_string(k) + "\x03" + udf + "\x03" "T\x03";
        return text;
    };
    struct Case {
        const char* name;
        std::string stored;
        // Fields past this count must show the defaults. Twelve elements give four stored fields
        // and five defaults; fifteen hold five whole fields, yet none of them is taken.
        int fromStore;  // fields taken from the store
        const char* udf;
    } cases[] = {{"no key", "", 0, ""},
                 {"12 elements", list(4, "T"), 4, "T"},
                 {"15 elements", list(5, "T"), 0, ""},
                 {"27 elements", list(9, "T"), 9, "T"},
                 {"lower-case t", list(9, "t"), 9, "t"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AbSettings s("Ann", Folder(), 9);
        if (!c.stored.empty()) s.m_settings.SetString("CustomMap", CString(c.stored));
        CString property[9];
        BOOL udf[9], oneWay[9];
        s.GetCustomMap(property, udf, oneWay);
        for (int k = 0; k < 9; ++k) {
            SCOPED_TRACE(k + 1);
            if (k < c.fromStore) {
                EXPECT_EQ(property[k].str(), "Prop" + std::to_string(k + 1));
                // Only a capital T sets the flag; a lower-case t is accepted as an element but
                // reads as false.
                EXPECT_EQ(udf[k], std::string(c.udf) == "T");
                EXPECT_TRUE(oneWay[k]);
            } else {
                // The defaults come in two kinds: fields 1 to 4 are the built-in "User1" to
                // "User4", fields 5 to 9 are user-defined and named "User Field 5" to "User Field
                // 9".
                EXPECT_EQ(property[k].str(), k < 4 ? "User" + std::to_string(k + 1) : "User Field " + std::to_string(k + 1));
                EXPECT_EQ(udf[k], k >= 4);
                EXPECT_FALSE(oneWay[k]);
            }
        }
    }
    AbSettings s("Ann", Folder(), 9);
    CString property[9];
    BOOL udf[9], oneWay[9];
    s.GetCustomMap(property, udf, oneWay);
    property[0] = "Spouse";
    oneWay[8] = TRUE;
    s.SetCustomMap(property, udf, oneWay);
    CStringArray stored;
    ASSERT_TRUE(s.m_settings.GetStringArray("CustomMap", stored));
    ASSERT_EQ(stored.GetSize(), 27);
    EXPECT_EQ(stored[0], "Spouse");
    EXPECT_EQ(stored[1], "F");
    // Field k (from 0) starts at element 3k, so field 9 takes elements 24 to 26: name,
    // user-defined flag, one-way flag.
    EXPECT_EQ(stored[25], "T");
    EXPECT_EQ(stored[26], "T");
}

// The file written from the keys below matches the fixture made by settings_file.py, and the
// fixture reads back as those keys.
TEST_F(AbSettingsTest, TheSettingsFileIsWrittenAndReadAsTheFixture) {
    const std::string fixture = std::string(TEST_SOURCE_DIR) + "/fixtures/settings-file.bin";
    // 312 characters in all, so the length does not fit in one byte and the file must store it in
    // some longer form.
    const std::string formClass = "IPM.Contact." + std::string(300, 'x');
    {
        AbSettings s("Ann", Folder(), 9);
        // Loading must succeed even though nothing has been saved in this folder yet.
        ASSERT_EQ(s.LoadSettingsFile(), 0u);
        s.CommitCategoryScheme(1);
        s.SetFilter(1, 14);
        s.SetSyncPeriod(3);
        s.m_settings.SetString("LastSyncTime", "12/31/2006 23:59:50");
        s.SetUpdateSync(1);
        s.SetPhonePriority(kTableB);
        CString property[9];
        BOOL udf[9], oneWay[9];
        // Nothing is stored yet, so this reads the defaults; setting them again puts the whole map
        // into the file as an explicit key.
        s.GetCustomMap(property, udf, oneWay);
        s.SetCustomMap(property, udf, oneWay);
        s.SetNewAddressMode(2);
        s.SetFormClass(CString(formClass));
        ASSERT_EQ(s.SaveSettingsFile(), 0u);
    }
    EXPECT_EQ(ReadBytes(folder.path() / "QLSettings.dat"), ReadBytes(fixture));

    // The reading half uses its own folder with a copy of the fixture, so it does not depend on
    // what the writing half produced.
    std::filesystem::path other = folder.path() / "read";
    std::filesystem::create_directory(other);
    std::filesystem::copy_file(fixture, other / "QLSettings.dat");
    AbSettings s("Ann", CString(other.string().c_str()), 9);
    ASSERT_EQ(s.LoadSettingsFile(), 0u);
    EXPECT_FALSE(s.m_bSettingsFileMissing);
    // The nine setting calls above leave ten keys in the store.
    EXPECT_EQ(s.m_settings.GetCount(), 10);
    int scheme = -1, priv = -1, period = -1, sync = -1, update = -1, mode = -1;
    s.GetCategoryScheme(&scheme);
    // The filter was set but never committed, so it must come back from the file still pending, as
    // must the address mode.
    s.GetPendingFilter(&priv, &period);
    s.GetSyncPeriod(&sync);
    s.GetUpdateSync(0, &update);
    s.GetNewAddressMode(&mode);
    EXPECT_EQ(scheme, 1);
    EXPECT_EQ(priv, 1);
    EXPECT_EQ(period, 14);
    EXPECT_EQ(sync, 3);
    EXPECT_EQ(update, 1);
    EXPECT_EQ(mode, 2);
    EXPECT_TRUE(s.IsFilterPrivateChangePending());
    EXPECT_TRUE(s.IsAddressModeChanged());
    COleDateTime last;
    s.GetLastSyncTime(last);
    // The stored text puts the month before the day.
    EXPECT_EQ(last, COleDateTime(2006, 12, 31, 23, 59, 50));
    EXPECT_EQ(Phones(s, FALSE), Bytes(std::begin(kTableB), std::end(kTableB)));
    CString formRead;
    s.GetFormClass(formRead);
    EXPECT_EQ(formRead.str(), formClass);
    CString property[9];
    BOOL udf[9], oneWay[9];
    s.GetCustomMap(property, udf, oneWay);
    EXPECT_EQ(property[8], "User Field 9");
    EXPECT_TRUE(udf[8]);
}

}  // namespace
