/*
 * Tests how a settings map encodes integers, bytes and lists, how a pending choice becomes the
 * current one, and how the settings and category links files behave on bad input and failed saves.
 * The tests share one fixture, which resets the simulated world and provides a test folder.
 * Registry values, injected faults and shown message boxes live in that world, so a test sets them
 * up before the call that is to meet them. Files are planted and read back as raw bytes beside the
 * store's own loads and saves, which pins the stored format itself and not just a round trip.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "framework/error/ResultCodes.h"
#include "platform/mfc/CArchive.h"
#include "platform/mfc/COleDateTime.h"
#include "platform/sim/World.h"
#include "platform/win/wintypes.h"
#include "resources/ConduitResources.h"
#include "state/BaseSettings.h"
#include "state/CategoryLinks.h"
#include "unit/platform/SimTestFolder.h"
#include "unit/state/ArchiveBytes.h"

using archive_bytes::Bytes;
using archive_bytes::Writer;

namespace {

// The missing-file test plants CategoryScheme under this key. It has to be the path the store
// reads, or that test would get 0 and not 2.
constexpr const char* kProduct = "Software\\Tessaly\\Quillon ZR\\PalmPilot\\Outlook";

// Binary mode keeps the bytes as stored. A file that cannot be opened gives empty Bytes, the same
// as an empty file.
Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Opening truncates, so nothing of an earlier case's content stays behind. The stream closes on
// return, so the bytes are written out before a store opens the file.
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Gives an absent key a text of its own, so that it can be told from a key stored with empty text.
std::string Text(const SettingsMap& map, const char* key) {
    CString value;
    return map.GetString(key, value) ? std::string(value.GetString()) : std::string("<absent>");
}

// GoogleTest builds a new fixture object for each test, but sim::world() is one object shared by
// them all, which is why SetUp resets it.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed zone keeps local time conversions from depending on the machine that runs the
        // tests.
        setenv("TZ", "UTC", 1);
        sim::world().reset();
        // Made after the reset so that the key belongs to the new world.
        sim::world().registry.create(sim::Hive::CurrentUser, "Software");
        kdResourceModule();
    }
    // The same file that a BaseSettings built on Folder() loads, so bytes planted here are what
    // the store meets.
    std::filesystem::path File() const { return folder.path() / "QLSettings.dat"; }
    CString Folder() const { return CString(folder.str().c_str()); }
    SimTestFolder folder;
};

// ---- encodings

TEST_F(SettingsStore, EncodingsReadWhatTheyWriteAndRefuseEverythingElse) {
    // Leading blanks and a sign are accepted, reading stops at the first character that is not a
    // digit ("7days" is 7), and a text without a digit fails. 4294967297 is 2^32 + 1, and its low
    // 32 bits give 1.
    struct IntCase {
        const char* text;  // nullptr: key absent
        bool ok;
        int value;
    } ints[] = {{"12", true, 12},     {" -3", true, -3},  {"+4", true, 4},   {"7days", true, 7},
                {"x7", false, 0},     {"", false, 0},     {"-", false, 0},   {nullptr, false, 0},
                {"4294967297", true, 1}};
    for (const IntCase& c : ints) {
        SCOPED_TRACE(std::string("integer ") + (c.text ? c.text : "<absent>"));
        SettingsMap map;
        if (c.text) map.SetString("K", c.text);
        // No case expects -99, so finding it afterwards shows that a failed GetInt wrote nothing.
        int out = -99;
        EXPECT_EQ(map.GetInt("K", &out) != FALSE, c.ok);
        EXPECT_EQ(out, c.ok ? c.value : -99);
    }

    SettingsMap map;
    const BYTE two[] = {0x0A, 0xFF};
    map.SetBytes("B", two, 2);
    // Each byte takes two lower case hex digits, and a high digit of zero is written as a blank:
    // 0x0A gives " a" and 0xFF gives "ff".
    EXPECT_EQ(Text(map, "B"), " aff");
    // A count of 0 and a null pointer both store nothing: the key stays absent and does not hold
    // an empty text.
    map.SetBytes("Nothing", two, 0);
    map.SetBytes("Null", nullptr, 2);
    EXPECT_FALSE(map.HasKey("Nothing"));
    EXPECT_FALSE(map.HasKey("Null"));
    // Reading is wider than writing: "0A" is taken as well as " a". A blank may only stand for the
    // high digit, so a pair of two blanks is refused, and so is a text too short for the count
    // asked.
    struct BytesCase {
        const char* name;
        const char* text;
        int count;
        bool ok;
    } bytes[] = {{"written form", " aff", 2, true},   {"upper case", "0AFF", 2, true},
                 {"too short for 3", " aff", 3, false}, {"count 0", " aff", 0, false},
                 {"not hex", " azz", 2, false},        {"blank pair", "  ff", 2, false},
                 {"odd length", " af", 2, false}};
    for (const BytesCase& c : bytes) {
        SCOPED_TRACE(std::string("bytes ") + c.name);
        map.SetString("B", c.text);
        // The start values differ from 0x0A and 0xFF, so a success has to write both bytes and a
        // failure shows if it touched the first.
        BYTE out[3] = {0x11, 0x22, 0x33};
        EXPECT_EQ(map.GetBytes("B", out, c.count) != FALSE, c.ok);
        if (c.ok) {
            EXPECT_EQ(out[0], 0x0A);
            EXPECT_EQ(out[1], 0xFF);
        } else {
            EXPECT_EQ(out[0], 0x11);  // left alone
        }
    }

    CStringArray list;
    list.Add("A");
    list.Add("");
    list.Add("B");
    map.SetStringArray("L", list);
    // Every element is followed by the mark 0x03, the empty one too, so A, "" and B give A, mark,
    // mark, B, mark. The literal is split because "\x03B" would be read as one hex escape.
    EXPECT_EQ(Text(map, "L"), std::string("A\x03\x03" "B\x03"));
    // The mark after the last element may be missing, an empty text is a list of no elements and
    // not of one empty element, and an element of 2000 characters is cut to 1024.
    struct ListCase {
        const char* name;
        std::string text;
        std::vector<std::string> elements;
    } lists[] = {{"written form", "A\x03\x03" "B\x03", {"A", "", "B"}},
                 {"no final end mark", "A\x03" "B", {"A", "B"}},
                 {"empty text", "", {}},
                 {"long element", std::string(2000, 'e') + "\x03", {std::string(1024, 'e')}}};
    for (const ListCase& c : lists) {
        SCOPED_TRACE(std::string("list ") + c.name);
        map.SetString("L", CString(c.text));
        CStringArray out;
        // A successful read replaces the list. If it appended, this element would break the size
        // check.
        out.Add("stale");
        ASSERT_TRUE(map.GetStringArray("L", out));
        ASSERT_EQ(out.GetSize(), static_cast<int>(c.elements.size()));
        for (int i = 0; i < out.GetSize(); ++i) EXPECT_EQ(out[i].str(), c.elements[static_cast<size_t>(i)]);
    }
    // An absent key fails and leaves the list alone, while a key with empty text succeeds and
    // empties it.
    CStringArray untouched;
    untouched.Add("kept");
    EXPECT_FALSE(map.GetStringArray("Absent", untouched));
    EXPECT_EQ(untouched.GetSize(), 1);
}

// ---- pending changes

TEST_F(SettingsStore, PendingChangesCountOnlyWhenTheyDifferAndCommitDropsThem) {
    BaseSettings s("Ann", Folder());
    // A reference to the store's own map, so keys written here directly are what the getters below
    // read.
    SettingsMap& map = s.m_settings;

    map.SetString("CategoryScheme", "2");
    int scheme = -1, fromOutlook = -1;
    s.GetCategoryScheme(&scheme);
    EXPECT_EQ(scheme, 2) << "the subfolder scheme is kept";
    map.SetString("CategoryScheme", "7");
    s.GetCategoryScheme(&scheme);
    EXPECT_EQ(scheme, 0);  // values above 2 read as 0
    // Scheme 5 is out of range and counts as 0. The stored "7" reads as 0 too, so nothing differs:
    // "0" is stored at once and no pending key appears.
    s.SetCategoryScheme(5, 1);
    EXPECT_EQ(Text(map, "CategoryScheme"), "0");
    EXPECT_FALSE(map.HasKey("NewCategoryScheme"));

    // Scheme 1 differs from the current 0, so it waits in NewCategoryScheme, with its second
    // argument in NewCatUpdateFromOL. The commit has to remove both keys.
    s.SetCategoryScheme(1, 1);
    EXPECT_TRUE(s.IsCategorySchemeChangePending());
    s.GetPendingCategoryScheme(&scheme, &fromOutlook);
    EXPECT_EQ(scheme, 1);
    EXPECT_EQ(fromOutlook, 1);
    s.CommitCategoryScheme(scheme);
    EXPECT_FALSE(map.HasKey("NewCategoryScheme"));
    EXPECT_FALSE(map.HasKey("NewCatUpdateFromOL"));
    EXPECT_FALSE(s.IsCategorySchemeChangePending());
    s.GetCategoryScheme(&scheme);
    EXPECT_EQ(scheme, 1);
    map.SetString("NewCategoryScheme", "1");
    EXPECT_FALSE(s.IsCategorySchemeChangePending());  // equal to the current one

    map.SetString("FilterPrivate", "1");
    map.SetString("NewFilterPrivate", "1");
    EXPECT_FALSE(s.IsFilterPrivateChangePending());
    int priv = -1, period = -1;
    // FilterPeriod has not been stored yet, so the period comes out as its default, 7.
    s.GetPendingFilter(&priv, &period);
    EXPECT_EQ(priv, 1);
    EXPECT_EQ(period, 7);

    map.RemoveKey("NewFilterPrivate");
    map.SetString("FilterPrivate", "0");
    // Only the private flag waits for a commit. The period 14 goes straight to FilterPeriod, while
    // FilterPrivate keeps "0" until CommitFilter.
    s.SetFilter(1, 14);
    EXPECT_EQ(Text(map, "NewFilterPrivate"), "1");
    EXPECT_EQ(Text(map, "FilterPeriod"), "14");
    EXPECT_EQ(Text(map, "FilterPrivate"), "0");
    EXPECT_TRUE(s.IsFilterPrivateChangePending());
    s.CommitFilter(1, 14);
    EXPECT_FALSE(map.HasKey("NewFilterPrivate"));
    s.GetFilter(&priv, &period);
    EXPECT_EQ(priv, 1);
    EXPECT_EQ(period, 14);
    s.SetFilter(1, 30);  // same private flag: committed at once
    EXPECT_FALSE(map.HasKey("NewFilterPrivate"));
    EXPECT_EQ(Text(map, "FilterPeriod"), "30");
}

TEST_F(SettingsStore, AMissingSettingsFileTakesTheSchemeFromTheRegistryAndCommitsIt) {
    int scheme = -1;
    BaseSettings none("Bob", Folder());
    none.LoadSettingsFile();
    none.GetCategoryScheme(&scheme);
    EXPECT_EQ(scheme, 0);  // no registry value either

    sim::world().registry.setDword(sim::Hive::CurrentUser, kProduct, "CategoryScheme", 2);
    BaseSettings s("Ann", Folder());
    // A missing file is a success with a flag set, unlike an unreadable one, which returns
    // kdResultLoadFailed.
    ASSERT_EQ(s.LoadSettingsFile(), 0u);
    EXPECT_TRUE(s.m_bSettingsFileMissing);
    // Set after the load, so its absence below shows that GetCategoryScheme itself drops the
    // pending choice when it takes the registry's scheme.
    s.m_settings.SetString("NewCategoryScheme", "1");
    s.GetCategoryScheme(&scheme);
    EXPECT_EQ(scheme, 2);
    EXPECT_EQ(Text(s.m_settings, "CategoryScheme"), "2");  // stored as it is
    EXPECT_FALSE(s.m_settings.HasKey("NewCategoryScheme"));
}

TEST_F(SettingsStore, TimesUpdateSyncAndTheOtherKeys) {
    BaseSettings s("Ann", Folder());
    SettingsMap& map = s.m_settings;
    COleDateTime when;
    // The text must hold a valid date and a time. Anything less gives 1970-01-01 12:30:00 as a
    // whole; the date of "12/31/2006" is not kept.
    struct TimeCase {
        const char* text;
        int y, mo, d, h, mi, sec;
    } times[] = {{"12/31/2006 23:59:50", 2006, 12, 31, 23, 59, 50},
                 {"12/31/2006", 1970, 1, 1, 12, 30, 0},
                 {"13/45/2006 10:00:00", 1970, 1, 1, 12, 30, 0},
                 {"garbage", 1970, 1, 1, 12, 30, 0},
                 {nullptr, 1970, 1, 1, 12, 30, 0}};
    for (const TimeCase& c : times) {
        SCOPED_TRACE(c.text ? c.text : "<absent>");
        if (c.text)
            map.SetString("LastSyncTime", c.text);
        else
            map.RemoveKey("LastSyncTime");
        s.GetLastSyncTime(when);
        EXPECT_EQ(when.Format("%Y-%m-%d %H:%M:%S").str(), COleDateTime(c.y, c.mo, c.d, c.h, c.mi, c.sec)
                                                              .Format("%Y-%m-%d %H:%M:%S")
                                                              .str());
    }
    // The month comes first and needs no leading zero, so "3/4/2005" is the 4th of March. Without
    // a year the date falls back to 1970-01-01.
    map.SetString("LastBackupDate", "3/4/2005");
    s.GetLastBackupDate(when);
    EXPECT_EQ(when.Format("%Y-%m-%d").str(), "2005-03-04");
    map.SetString("LastBackupDate", "3/4");
    s.GetLastBackupDate(when);
    EXPECT_EQ(when.Format("%Y-%m-%d").str(), "1970-01-01");

    // The stored time lies five seconds ahead of the clock. The comparison needs both calls to see
    // the same second.
    s.SetLastSyncTime();
    s.GetLastSyncTime(when);
    EXPECT_EQ(when, COleDateTime::GetCurrentTime() + COleDateTimeSpan(0, 0, 0, 5));
    s.SetLastBackupDate();
    EXPECT_EQ(Text(map, "LastBackupDate"), COleDateTime::GetCurrentTime().Format("%m/%d/%Y").str());

    int on = -1;
    map.SetString("UpdateSync", "N");
    s.GetUpdateSync(0, &on);
    EXPECT_EQ(on, 1);  // the key's presence is what counts
    s.GetUpdateSync(2, &on);
    EXPECT_EQ(on, 0);
    s.GetUpdateSync(3, &on);
    EXPECT_EQ(on, 0);
    // As presence alone counts, setting 0 has to remove the key; a stored "N" would still read as
    // 1.
    s.SetUpdateSync(0);
    s.GetUpdateSync(0, &on);
    EXPECT_EQ(on, 0);
    s.SetUpdateSync(1);
    EXPECT_EQ(Text(map, "UpdateSync"), "Y");

    // Member pointers let one loop check getters of the same shape. The value starts at -1, so
    // each getter has to write its 0 even though the key is absent.
    struct Default {
        const char* name;
        void (BaseSettings::*get)(int*);
        int expected;
    } defaults[] = {{"SyncPeriod", &BaseSettings::GetSyncPeriod, 0},
                    {"ConflictResolution", &BaseSettings::GetConflictResolution, 0},
                    {"EnableMonitor", &BaseSettings::GetEnableMonitor, 0},
                    {"UIPageIndex", &BaseSettings::GetUIPageIndex, 0},
                    {"IsMutliPcSyncer", &BaseSettings::GetMultiPcSyncer, 0},
                    {"LastSyncedPcID", &BaseSettings::GetLastSyncedPcId, 0}};
    for (const Default& d : defaults) {
        SCOPED_TRACE(d.name);
        int value = -1;
        (s.*d.get)(&value);
        EXPECT_EQ(value, d.expected);
    }
    s.SetConflictResolution(2);
    s.SetLastSyncedPcId(0x1234);
    int value = 0;
    s.GetConflictResolution(&value);
    EXPECT_EQ(value, 2);
    s.GetLastSyncedPcId(&value);
    EXPECT_EQ(value, 0x1234);
    EXPECT_FALSE(map.HasKey("LastSyncedPcID"));  // kept in the multi-PC map
}

// ---- the file

TEST_F(SettingsStore, SavingCreatesAMissingFolderAndLoadsBack) {
    BaseSettings s("Ann", CString((folder.path() / "sub").string().c_str()));
    ASSERT_EQ(s.LoadSettingsFile(), 0u);
    s.LoadCategoryLinksFile();
    EXPECT_TRUE(s.m_bCategoryLinksFileMissing);
    EXPECT_TRUE(sim::world().user.shown().empty());  // a missing links file is silent
    s.SetSyncPeriod(3);
    ASSERT_EQ(s.SaveAll(true), 0u);
    // The stored form is a count of entries, then the key and the value of each.
    EXPECT_EQ(ReadBytes(folder.path() / "sub" / "QLSettings.dat"),
              Writer().w(1).s("SyncPeriod").s("3").out);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "sub" / "QLCats.dat"));
    s.SaveAll(false);  // parts never loaded are never saved
    // This store has loaded neither part, so SaveAll has nothing to write, succeeds and does not
    // even create the folder.
    BaseSettings unloaded("Ann", CString((folder.path() / "other").string().c_str()));
    EXPECT_EQ(unloaded.SaveAll(true), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "other"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "sub" / "QLSettings.dat.new"));

    // A second store has only the file to go by, so the 3 it returns was really written.
    BaseSettings again("Ann", CString((folder.path() / "sub").string().c_str()));
    ASSERT_EQ(again.LoadSettingsFile(), 0u);
    EXPECT_FALSE(again.m_bSettingsFileMissing);
    int period = 0;
    again.GetSyncPeriod(&period);
    EXPECT_EQ(period, 3);
}

TEST_F(SettingsStore, AFileThatCannotBeReadFailsTheLoadAndIsNeverSavedOver) {
    // The first case announces two entries and ends inside the second. In the next two, 0xFFFF
    // (after 0xFF for a text) is the archive's sign that a wider count follows, and that count far
    // exceeds the data. An empty file lacks even the count.
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"truncated entry", Writer().w(2).s("FilterPrivate").s("1").s("SyncPer").out},
        {"count beyond the data", Writer().w(0xFFFF).d(0x7FFFFFFF).s("FilterPrivate").s("1").out},
        {"length beyond the data", Writer().w(1).b(0xFF).w(0xFFFF).d(0xFFFFFFF0).out},
        {"empty file", Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(File(), c.bytes);
        BaseSettings s("Ann", Folder());
        EXPECT_EQ(s.LoadSettingsFile(), kdResultLoadFailed);
        // The flag is set here too although the file exists, so only the result code tells an
        // unreadable file from a missing one.
        EXPECT_TRUE(s.m_bSettingsFileMissing);
        // Gives the store something to save, so the refusal comes from the failed load and not
        // from a lack of changes.
        s.SetSyncPeriod(9);
        EXPECT_EQ(s.SaveAll(false), kdResultStateWrite);
        EXPECT_EQ(ReadBytes(File()), c.bytes);
    }
}

TEST_F(SettingsStore, AFileTheConduitMayNotOpenFailsTheLoad) {
    const Bytes stored = Writer().w(1).s("FilterPrivate").s("1").out;
    WriteBytes(File(), stored);
    // SetUp has reset the world, so open number 1 is the one made by LoadSettingsFile.
    sim::world().faults.fail("CFile::Open", 1, 5 /* ERROR_ACCESS_DENIED */);
    BaseSettings s("Ann", Folder());
    EXPECT_EQ(s.LoadSettingsFile(), kdResultLoadFailed);
    EXPECT_NE(s.SaveSettingsFile(), 0u);
    EXPECT_EQ(ReadBytes(File()), stored);

    // The note's archive: a map that cannot be read whole is not written back.
    BaseSettings note("Ann", Folder());
    // Three entries are announced and one is there.
    archive_bytes::Load(Writer().w(3).s("A").s("1").out, [&](CArchive& ar) {
        EXPECT_EQ(note.ReadSettings(ar), kdResultLoadFailed);
    });
    archive_bytes::Store([&](CArchive& ar) { EXPECT_EQ(note.WriteSettings(ar), kdResultStateWrite); });
}

TEST_F(SettingsStore, AFailedSaveReturnsAFailureAndLeavesTheOldFile) {
    const Bytes stored = Writer().w(1).s("FilterPrivate").s("1").out;
    // These are the points where a save can break: opening the new file, writing it, and moving it
    // over the old one. Whichever fails, the old bytes must stay and the ".new" file must be gone.
    for (const char* op : {"CFile::Write", "MoveFileExA", "CFile::Open"}) {
        SCOPED_TRACE(op);
        WriteBytes(File(), stored);
        BaseSettings s("Ann", Folder());
        ASSERT_EQ(s.LoadSettingsFile(), 0u);
        s.SetFilter(1, 30);
        // The load and the earlier cases have already used up calls, so the fault is set for the
        // next one, the first that the save makes.
        const int before = sim::world().faults.calls(op);
        sim::world().faults.fail(op, before + 1, 112 /* ERROR_DISK_FULL */);
        EXPECT_EQ(s.SaveAll(false), kdResultStateWrite);
        EXPECT_EQ(ReadBytes(File()), stored);
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "QLSettings.dat.new"));
    }
}

TEST_F(SettingsStore, ALinksListThatCannotBeReadWholeIsNeverSavedOver) {
    // A file of the links' version whose list ends early.
    const Bytes cut = Writer().d(kdCategoryLinksVersion).s("").d(3).out;
    const std::filesystem::path links = folder.path() / "QLCats.dat";
    WriteBytes(links, cut);
    BaseSettings s("Ann", Folder());
    s.LoadCategoryLinksFile();
    EXPECT_TRUE(s.m_bCategoryLinksReadFailed);
    // Nothing of a list that was only partly readable is kept, and the user is told once, whereas
    // a missing file is silent.
    EXPECT_EQ(s.m_categoryLinks.m_links.GetSize(), 0);
    EXPECT_EQ(sim::world().user.shown().size(), 1u) << "Error: 4 Loading CategoryLinks";
    EXPECT_EQ(s.SaveCategoryLinksFile(), kdResultStateWrite);
    EXPECT_EQ(ReadBytes(links), cut);

    // The same list from the note's archive.
    BaseSettings note("Ann", Folder());
    // Reading from an archive sets the same flag as reading the file, so it blocks the save to
    // QLCats.dat as well.
    archive_bytes::Load(cut, [&](CArchive& ar) { note.ReadCategoryLinks(ar); });
    EXPECT_TRUE(note.m_bCategoryLinksReadFailed);
    EXPECT_EQ(note.SaveCategoryLinksFile(), kdResultStateWrite);
    EXPECT_EQ(ReadBytes(links), cut);
}

}  // namespace
