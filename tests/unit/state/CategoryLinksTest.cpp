/*
 * Tests a list of category links in memory and the single archive file it is saved to. The file
 * side compares stored bytes with bytes laid out by hand, then feeds in damaged files, another
 * version number and a failing write. The list side covers lookup, deletion and undeletion,
 * sorting, and resetting. The fixture resets the simulated world before each test and supplies the
 * folder the files go in. FullLink and FullLinkFile describe the same link twice, as fields and as
 * bytes, and have to be changed together.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sim/World.h"
#include "platform/win/path.h"
#include "resources/ConduitResources.h"
#include "state/CategoryLinks.h"
#include "unit/platform/SimTestFolder.h"
#include "unit/state/ArchiveBytes.h"

using archive_bytes::Bytes;
using archive_bytes::Writer;

namespace {

// Sets the fields most tests need and leaves the others as the CategoryLink constructor made them.
// The state is synchronised unless given, which matters to Delete: a new extended link is removed
// where a synchronised one is kept and marked.
CategoryLink MakeLink(BYTE id, BYTE index, int kind, const char* name, int state = kdLinkSynchronised) {
    CategoryLink link;
    link.m_nCategoryId = id;
    link.m_nCategoryIndex = index;
    link.m_nKind = kind;
    link.m_strName = name;
    link.m_nState = state;
    return link;
}

// Walks with GetFirst and GetNext, so the names come in the list's current sort order and include
// links marked as deleted.
std::vector<std::string> NamesInOrder(CategoryLinks& links) {
    std::vector<std::string> names;
    CategoryLink* link = nullptr;
    for (BOOL ok = links.GetFirst(&link); ok; ok = links.GetNext(&link)) names.push_back(link->m_strName.GetString());
    return names;
}

// A file that cannot be opened reads as no bytes.
Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces a file that is already there; empty bytes leave an empty file.
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class CategoryLinksTest : public ::testing::Test {
protected:
    // The fault and prompt checks count calls and messages, so they depend on a world that carries
    // nothing over from an earlier test. The resource module is called so that a resource handle
    // is set for texts taken from the string table.
    void SetUp() override {
        sim::world().reset();
        kdResourceModule();
    }
    // Builds the path and creates nothing, so a test can also name a file or folder that must be
    // missing.
    CString FilePath(const char* name = "QLCats.dat") const { return PathJoin(CString(folder.str().c_str()), name); }
    SimTestFolder folder;
};

// One extended link with every field set, and the bytes it is stored as.
CategoryLink FullLink() {
    // The extra fields get values that differ from one another (11, 22, 33, 44 and "e2" to "e5"),
    // so two of them swapped in the file cannot go unnoticed.
    CategoryLink l = MakeLink(7, 3, kdLinkExtended, "Work", kdLinkChanged);
    l.m_strEntryID = "00AB";
    l.m_strStoreID = "CD";
    l.m_strPath = "\\Mailbox\\Work";
    l.m_strOldName = "Job";
    l.m_strPrevEntryID = "00AA";
    l.m_strPrevStoreID = "CC";
    l.m_nFirstSyncAction = kdActionHandheldOverwrites;
    l.m_nAction = kdActionNoFolder;
    l.m_filterCategories.Add("Business");
    l.m_filterCategories.Add("VIP");
    l.m_nFilterSense = 0;
    l.m_nFlags = kdLinkFlagUnresolved;
    l.m_strOutlookCategories = "Business";
    l.m_nExtra1 = 11;
    l.m_strExtra2 = "e2";
    l.m_nExtra2 = 22;
    l.m_strExtra3 = "e3";
    l.m_strExtra4 = "e4";
    l.m_strExtra5 = "e5";
    l.m_nExtra3 = 33;
    l.m_nExtra4 = 44;
    return l;
}

// The expected file, written without the code under test. The order is that of the file and
// differs from the order of the fields in FullLink: the old name comes before the store id, and
// the extra numbers and strings are mixed.
Bytes FullLinkFile() {
    Writer w;
    // Version, store id and number of links. The count starts at offset 10, after 4 bytes of
    // version and 6 of "STORE"; the damaged-file test relies on that.
    w.d(1001).s("STORE").d(1);
    w.b(7).b(3).d(kdLinkChanged).s("Work").s("00AB").s("Job").s("CD").s("\\Mailbox\\Work").s("00AA").s("CC");
    w.d(kdActionHandheldOverwrites).d(kdActionNoFolder).d(33).d(44).d(22);
    w.s("e4").s("e3").s("e2").s("e5").d(11);
    // The number of filter categories is a WORD, unlike the DWORD used for the number of links.
    w.w(2).s("Business").s("VIP");
    w.d(0).d(kdLinkFlagUnresolved).d(kdLinkExtended).s("Business");
    return w.out;
}

// Reports each differing field by itself. A field added to CategoryLink needs a line here, or the
// round-trip tests will not notice its loss.
void ExpectSameLink(const CategoryLink& a, const CategoryLink& b) {
    EXPECT_EQ(a.m_nCategoryId, b.m_nCategoryId);
    EXPECT_EQ(a.m_nCategoryIndex, b.m_nCategoryIndex);
    EXPECT_EQ(a.m_nKind, b.m_nKind);
    EXPECT_EQ(a.m_strEntryID, b.m_strEntryID);
    EXPECT_EQ(a.m_strStoreID, b.m_strStoreID);
    EXPECT_EQ(a.m_strPath, b.m_strPath);
    EXPECT_EQ(a.m_nState, b.m_nState);
    EXPECT_EQ(a.m_strName, b.m_strName);
    EXPECT_EQ(a.m_strOldName, b.m_strOldName);
    EXPECT_EQ(a.m_strPrevEntryID, b.m_strPrevEntryID);
    EXPECT_EQ(a.m_strPrevStoreID, b.m_strPrevStoreID);
    EXPECT_EQ(a.m_nFirstSyncAction, b.m_nFirstSyncAction);
    EXPECT_EQ(a.m_nAction, b.m_nAction);
    // Stops this helper when the sizes differ, since the loop below indexes both arrays with the
    // size of the first.
    ASSERT_EQ(a.m_filterCategories.GetSize(), b.m_filterCategories.GetSize());
    for (int i = 0; i < a.m_filterCategories.GetSize(); ++i) EXPECT_EQ(a.m_filterCategories[i], b.m_filterCategories[i]);
    EXPECT_EQ(a.m_nFilterSense, b.m_nFilterSense);
    EXPECT_EQ(a.m_nFlags, b.m_nFlags);
    EXPECT_EQ(a.m_strOutlookCategories, b.m_strOutlookCategories);
    EXPECT_EQ(a.m_nExtra1, b.m_nExtra1);
    EXPECT_EQ(a.m_strExtra2, b.m_strExtra2);
    EXPECT_EQ(a.m_nExtra2, b.m_nExtra2);
    EXPECT_EQ(a.m_strExtra3, b.m_strExtra3);
    EXPECT_EQ(a.m_strExtra4, b.m_strExtra4);
    EXPECT_EQ(a.m_strExtra5, b.m_strExtra5);
    EXPECT_EQ(a.m_nExtra3, b.m_nExtra3);
    EXPECT_EQ(a.m_nExtra4, b.m_nExtra4);
}

TEST_F(CategoryLinksTest, FileBytesAndRoundTripOfEveryKind) {
    CategoryLinks links;
    links.m_strStoreID = "STORE";
    links.Add(FullLink());
    ASSERT_EQ(links.Save(FilePath()), 0);
    EXPECT_EQ(ReadBytes(folder.path() / "QLCats.dat"), FullLinkFile());
    // Saving must not leave a file with the .new suffix behind.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "QLCats.dat.new"));

    CategoryLink* root = nullptr;
    // Adds the root link, so that the second save covers root, subfolder and extended links. The
    // pointer is needed for the call alone.
    links.EnsureUnfiledLink(&root);
    CategoryLink gal = MakeLink(9, 4, kdLinkExtended, "Global Address");
    gal.m_nFlags = kdLinkFlagGal;
    links.Add(gal);
    links.Add(MakeLink(5, 2, kdLinkSubfolder, "Family"));
    ASSERT_EQ(links.Save(FilePath()), 0);

    CategoryLinks back;
    ASSERT_EQ(back.Load(FilePath()), 0);
    // FALSE counts links marked as deleted as well. The four are the full link, the unfiled link,
    // the global address link and "Family".
    ASSERT_EQ(back.GetCount(FALSE), 4);
    // The list has filters because the full link was stored with two filter categories.
    EXPECT_TRUE(back.m_bHasFilters);
    EXPECT_EQ(back.m_strStoreID, "STORE");
    for (int i = 0; i < 4; ++i) ExpectSameLink(back.m_links[i], links.m_links[i]);
}

// The link takes 56 bytes at the least: 2 single bytes, 10 DWORDs (40), one WORD for the filter
// count (2) and 12 empty strings of one length byte each. The size must not depend on the kind.
TEST_F(CategoryLinksTest, ASmallestLinkOfEachKindLoadsAsWritten) {
    for (int kind : {kdLinkRoot, kdLinkSubfolder, kdLinkExtended}) {
        // Adds the kind to failure messages, including those raised inside ExpectSameLink.
        SCOPED_TRACE(kind);
        CategoryLinks links;
        CategoryLink link;  // every string empty, no filter categories
        link.m_nKind = kind;
        links.Add(link);
        ASSERT_EQ(links.Save(FilePath()), 0);
        // The version, an empty store id, the count and the link.
        EXPECT_EQ(ReadBytes(folder.path() / "QLCats.dat").size(), 4u + 1u + 4u + 56u);
        CategoryLinks back;
        ASSERT_EQ(back.Load(FilePath()), 0);
        ASSERT_EQ(back.GetCount(FALSE), 1);
        ExpectSameLink(back.m_links[0], links.m_links[0]);
    }
}

// The states are the largest and smallest int and 1. A comparison by subtraction would overflow on
// these, so the expected order holds only for a real less-than comparison.
TEST_F(CategoryLinksTest, SortingByStateTakesAnyStoredState) {
    CategoryLinks links;
    links.Add(MakeLink(1, 1, kdLinkSubfolder, "high", 0x7FFFFFFF));
    links.Add(MakeLink(2, 2, kdLinkSubfolder, "low", static_cast<int>(0x80000000u)));
    links.Add(MakeLink(3, 3, kdLinkSubfolder, "one", 1));
    links.SortByState();
    EXPECT_EQ(NamesInOrder(links), (std::vector<std::string>{"low", "one", "high"}));
}

TEST_F(CategoryLinksTest, LoadingAddsToTheListAndOtherVersionsLoadNothing) {
    CategoryLinks links;
    links.Add(MakeLink(1, 1, kdLinkSubfolder, "Kept"));
    WriteBytes(folder.path() / "QLCats.dat", FullLinkFile());
    // Load appends to what the list already holds; it does not clear it first.
    ASSERT_EQ(links.Load(FilePath()), 0);
    EXPECT_EQ(NamesInOrder(links), (std::vector<std::string>{"Kept", "Work"}));

    Bytes other = FullLinkFile();
    // Stored low byte first, 1001 is E9 03 and 1000 is E8 03, so the first byte is the one that
    // really changes.
    other[0] = 0xE8;  // 1000
    other[1] = 0x03;
    WriteBytes(folder.path() / "Old.dat", other);
    CategoryLinks none;
    // An unknown version counts as success with nothing loaded, which sets it apart from a damaged
    // file with its result of 4.
    EXPECT_EQ(none.Load(FilePath("Old.dat")), 0);
    EXPECT_EQ(none.GetCount(FALSE), 0);
    EXPECT_FALSE(none.m_bHasFilters);
}

TEST_F(CategoryLinksTest, DamagedFilesAreRefusedAndAddNothing) {
    Bytes full = FullLinkFile();
    Writer twoLinks;
    twoLinks.raw(full);
    twoLinks.out[10] = 2;  // the count: a second link that is not there
    Writer hugeCount;
    // A valid version, an empty store id and a huge count with no link after it: the load has to
    // fail instead of trusting the count.
    hugeCount.d(1001).s("").d(0x7FFFFFFF);
    Bytes hugeFilter = full;
    // The filter count becomes 0xFFFF 0x7FFFFFFF: far more strings than the file holds.
    size_t at = full.size() - 4 * 3 - 9 - 2 - 4 - 9;
    // Counted back from the end: 9 bytes for the last "Business", 12 for three DWORDs, 4 for
    // "VIP", 9 for the first "Business" and 2 for the count itself. The assertion catches a layout
    // that has moved.
    ASSERT_EQ(hugeFilter[at], 2);
    // In MFC's count format a WORD of 0xFFFF announces that the real count follows as a DWORD,
    // which is why four bytes are inserted below.
    hugeFilter[at] = 0xFF;
    hugeFilter[at + 1] = 0xFF;
    hugeFilter.insert(hugeFilter.begin() + static_cast<long>(at) + 2, {0xFF, 0xFF, 0xFF, 0x7F});
    // The truncated case ends inside the last string: of the 9 bytes of "Business", its length
    // byte and three characters remain.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"truncated", Bytes(full.begin(), full.end() - 5)},
        {"count beyond the data", twoLinks.out},
        {"huge link count", hugeCount.out},
        {"huge filter count", hugeFilter},
        {"empty", Bytes()},
    };
    for (const auto& [name, bytes] : cases) {
        WriteBytes(folder.path() / "QLCats.dat", bytes);
        CategoryLinks links;
        // The link added beforehand shows that a failed load leaves the list as it was. In the
        // case with a count of 2, one whole link can be read before the data runs out, and it must
        // not be added either.
        links.Add(MakeLink(1, 1, kdLinkSubfolder, "Kept"));
        EXPECT_EQ(links.Load(FilePath()), 4) << name;
        EXPECT_EQ(NamesInOrder(links), (std::vector<std::string>{"Kept"})) << name;
    }
}

// The numbers belong to the function that returns them. For Load, 1 is an empty path, 2 a missing
// file and 4 damaged contents; for Save, 1 is an empty path, 4 a folder that cannot be made and 5
// a failed write.
TEST_F(CategoryLinksTest, LoadAndSaveResults) {
    CategoryLinks links;
    EXPECT_EQ(links.Load(""), 1);
    EXPECT_EQ(links.Save(""), 1);
    EXPECT_EQ(links.Load(FilePath("missing.dat")), 2);

    // A missing folder is made (one level).
    CString deeper = PathJoin(FilePath("User"), "QLCats.dat");
    EXPECT_EQ(links.Save(deeper), 0);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "User" / "QLCats.dat"));
    // Two missing levels cannot be made.
    EXPECT_EQ(links.Save(PathJoin(PathJoin(FilePath("A"), "B"), "QLCats.dat")), 4);
}

TEST_F(CategoryLinksTest, AFailedWriteLeavesThePreviousFile) {
    CategoryLinks links;
    links.m_strStoreID = "STORE";
    links.Add(FullLink());
    ASSERT_EQ(links.Save(FilePath()), 0);
    const Bytes before = ReadBytes(folder.path() / "QLCats.dat");

    // Changes the list, so that a save which did replace the file would be seen in its bytes.
    links.Add(MakeLink(2, 2, kdLinkSubfolder, "Second"));
    // The fault is set by call number. The first save has already made some writes, so the count
    // so far plus one hits the next write, inside the second save.
    sim::world().faults.fail("CFile::Write", sim::world().faults.calls("CFile::Write") + 1, 112);  // disk full
    EXPECT_EQ(links.Save(FilePath()), 5);
    EXPECT_EQ(ReadBytes(folder.path() / "QLCats.dat"), before);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "QLCats.dat.new"));
}

TEST_F(CategoryLinksTest, FindsWithDeletedMatchesAndTheUnfiledFallBack) {
    CategoryLinks links;
    CategoryLink* out = nullptr;
    // An empty list has no unfiled link to fall back on, so the pointer comes back null.
    EXPECT_FALSE(links.FindByIndex(3, &out));
    EXPECT_EQ(out, nullptr);

    links.Add(MakeLink(0, 0, kdLinkRoot, "Unfiled"));
    links.Add(MakeLink(8, 3, kdLinkExtended, "Old[DeletedDeleted]", kdLinkDeleted));
    links.Add(MakeLink(9, 4, kdLinkSubfolder, "Live"));

    EXPECT_TRUE(links.FindByIndex(3, &out));  // only a deleted link for index 3
    EXPECT_EQ(out->m_strName, "Old[DeletedDeleted]");
    // The pointer is set although the result is FALSE. A caller has to go by the result, not by
    // whether the pointer is null.
    EXPECT_FALSE(links.FindByIndex(7, &out));  // no link: out at "Unfiled"
    EXPECT_EQ(out->m_strName, "Unfiled");
    EXPECT_TRUE(links.FindById(9, &out));
    EXPECT_EQ(out->m_strName, "Live");

    // A live link for the same index after a deleted one wins.
    links.Add(MakeLink(10, 3, kdLinkExtended, "New"));
    EXPECT_TRUE(links.FindByIndex(3, &out));
    EXPECT_EQ(out->m_strName, "New");

    // Names are compared without regard to case.
    EXPECT_TRUE(links.FindByName("LIVE", &out));
    EXPECT_EQ(out->m_strName, "Live");
    EXPECT_TRUE(links.FindByName("old", &out));  // through its deleted name
    EXPECT_EQ(out->m_strName, "Old[DeletedDeleted]");
    // A failed search by name falls back to the unfiled link just as a search by index does.
    EXPECT_FALSE(links.FindByName("None", &out));
    EXPECT_EQ(out->m_strName, "Unfiled");
}

// Entry ids are compared as hex values: "00ab" finds "00AB", while "ZZ" does not match even a link
// holding the same text.
TEST_F(CategoryLinksTest, FindByFolderPrefersALiveLink) {
    CategoryLinks links;
    CategoryLink a = MakeLink(1, 1, kdLinkExtended, "A[DeletedDeleted]", kdLinkDeleted);
    a.m_strEntryID = "00AB";
    CategoryLink b = MakeLink(2, 2, kdLinkExtended, "B");
    b.m_strEntryID = "00AB";
    CategoryLink notHex = MakeLink(3, 3, kdLinkExtended, "Damaged");
    notHex.m_strEntryID = "ZZ";  // from a damaged file: matches nothing
    links.Add(MakeLink(0, 0, kdLinkRoot, "Unfiled"));
    links.Add(notHex);
    links.Add(a);
    CategoryLink* out = nullptr;
    EXPECT_FALSE(links.FindByFolder("ZZ", &out));
    EXPECT_TRUE(links.FindByFolder("00ab", &out));
    EXPECT_EQ(out->m_strName, "A[DeletedDeleted]");
    // The live link comes after the deleted one in the list, so the search may not stop at the
    // first match.
    links.Add(b);
    EXPECT_TRUE(links.FindByFolder("00AB", &out));
    EXPECT_EQ(out->m_strName, "B");
    EXPECT_FALSE(links.FindByFolder("FF", &out));
    EXPECT_EQ(out, nullptr);  // no "Unfiled" fall-back
}

TEST_F(CategoryLinksTest, EnsureUnfiledLinkAddsTheRootLink) {
    CategoryLinks links;
    CategoryLink* out = nullptr;
    // FALSE means the link was missing and has just been added; the pointer is valid either way.
    // The second call below returns TRUE and adds no duplicate.
    EXPECT_FALSE(links.EnsureUnfiledLink(&out));
    EXPECT_EQ(out->m_strName, "Unfiled");
    EXPECT_EQ(out->m_nCategoryId, 0);
    EXPECT_EQ(out->m_nCategoryIndex, 0);
    EXPECT_EQ(out->m_nKind, kdLinkRoot);
    EXPECT_EQ(out->m_nState, kdLinkNew);
    EXPECT_EQ(out->m_nAction, kdActionFollowHotSync);
    EXPECT_TRUE(links.EnsureUnfiledLink(&out));
    EXPECT_EQ(links.GetCount(FALSE), 1);
}

// Delete returns TRUE when the link has left the list and FALSE when it stays. A synchronised
// extended link stays, marked by its state and a name suffix; a new extended link or a subfolder
// link is removed outright.
TEST_F(CategoryLinksTest, DeleteByKindAndState) {
    CategoryLinks links;
    links.Add(MakeLink(1, 1, kdLinkExtended, "Ext"));
    links.Add(MakeLink(2, 2, kdLinkExtended, "Fresh", kdLinkNew));
    links.Add(MakeLink(3, 3, kdLinkSubfolder, "Sub"));
    CategoryLink* out = nullptr;

    ASSERT_TRUE(links.FindByName("Ext", &out));
    EXPECT_FALSE(links.Delete(out));
    // The pointer can still be used because the link was marked in place. After a removal the test
    // looks the next link up again.
    EXPECT_EQ(out->m_nState, kdLinkDeleted);
    EXPECT_EQ(out->m_strName, "Ext[DeletedDeleted]");
    EXPECT_EQ(out->GetNameWithoutDeletedSuffix(), "Ext");
    // A second call must not append the suffix again.
    EXPECT_FALSE(links.Delete(out));  // already deleted: nothing changes
    EXPECT_EQ(out->m_strName, "Ext[DeletedDeleted]");

    ASSERT_TRUE(links.FindByName("Fresh", &out));
    EXPECT_TRUE(links.Delete(out));
    ASSERT_TRUE(links.FindByName("Sub", &out));
    EXPECT_TRUE(links.Delete(out));
    EXPECT_EQ(NamesInOrder(links), (std::vector<std::string>{"Ext[DeletedDeleted]"}));
    // TRUE leaves out links marked as deleted, so the one still seen by the walk is not counted.
    EXPECT_EQ(links.GetCount(TRUE), 0);
    links.RemoveDeletedLinks();
    EXPECT_EQ(links.GetCount(FALSE), 0);
}

// With FALSE, the root link stays and the links that depend on its folder go: subfolder links, a
// link to the same folder and a link to a path below it. With TRUE, the root link and links to
// other places go too. Extended links are marked instead of removed, as with Delete.
TEST_F(CategoryLinksTest, DeleteLinksForMissingRoot) {
    // A function, because the call under test changes the list and both variants need the same
    // start.
    auto build = [](CategoryLinks& links) {
        CategoryLink root = MakeLink(0, 0, kdLinkRoot, "Unfiled");
        root.m_strEntryID = "A1";
        root.m_strStoreID = "51";
        root.m_strPath = "\\Mailbox\\Contacts";
        links.Add(root);
        links.Add(MakeLink(1, 1, kdLinkSubfolder, "Sub"));
        CategoryLink same = MakeLink(2, 2, kdLinkExtended, "Same");
        same.m_strEntryID = "a1";  // the same ids in lower case
        same.m_strStoreID = "51";
        links.Add(same);
        CategoryLink below = MakeLink(3, 3, kdLinkExtended, "Below");
        // No ids are set here, so the path has to decide. It lies under the root's path once case
        // is ignored.
        below.m_strPath = "\\MAILBOX\\contacts\\Below";
        links.Add(below);
        CategoryLink elsewhere = MakeLink(4, 4, kdLinkExtended, "Elsewhere");
        elsewhere.m_strPath = "\\Public\\Contacts";
        links.Add(elsewhere);
    };
    CategoryLinks some;
    build(some);
    some.DeleteLinksForMissingRoot(FALSE);
    EXPECT_EQ(NamesInOrder(some), (std::vector<std::string>{"Unfiled", "Same[DeletedDeleted]",
                                                            "Below[DeletedDeleted]", "Elsewhere"}));
    CategoryLinks all;
    build(all);
    all.DeleteLinksForMissingRoot(TRUE);
    EXPECT_EQ(NamesInOrder(all), (std::vector<std::string>{"Same[DeletedDeleted]", "Below[DeletedDeleted]",
                                                           "Elsewhere[DeletedDeleted]"}));
}

TEST_F(CategoryLinksTest, SortsAndWalks) {
    CategoryLinks links;
    links.Add(MakeLink(1, 1, kdLinkSubfolder, "beta", kdLinkSynchronised));
    links.Add(MakeLink(2, 2, kdLinkSubfolder, "Alpha", kdLinkNew));
    links.Add(MakeLink(3, 3, kdLinkExtended, "gamma", kdLinkDeleted));
    // Sorts by the numeric state: deleted comes before new, and new before synchronised.
    links.SortByState();
    EXPECT_EQ(NamesInOrder(links), (std::vector<std::string>{"gamma", "Alpha", "beta"}));
    links.SortByName();  // a byte comparison: upper case first
    EXPECT_EQ(NamesInOrder(links), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    links.Add(MakeLink(4, 4, kdLinkSubfolder, "Aa"));  // the sort mode holds through changes
    EXPECT_EQ(NamesInOrder(links), (std::vector<std::string>{"Aa", "Alpha", "beta", "gamma"}));
    CategoryLink* out = nullptr;
    // Positions follow the current sort order: with "Aa" at 0, position 1 is "Alpha". With four
    // links the last valid position is 3, so 4 is refused.
    ASSERT_TRUE(links.GetAt(1, &out));
    EXPECT_EQ(out->m_strName, "Alpha");
    EXPECT_FALSE(links.GetAt(4, &out));
    // Removal uses sorted positions too. "Aa" goes, although "beta" was the first link added.
    links.RemoveAt(0);
    links.RemoveAt(9);  // past the end: ignored
    // Returns to the order in which the links were added.
    links.ResetOrder();
    EXPECT_EQ(NamesInOrder(links), (std::vector<std::string>{"beta", "Alpha", "gamma"}));
}

TEST_F(CategoryLinksTest, MarkAllReaddedAndReset) {
    CategoryLinks links;
    CategoryLink sub = MakeLink(1, 1, kdLinkSubfolder, "Sub", kdLinkNew);
    sub.m_strEntryID = "E1";
    sub.m_strStoreID = "S1";
    sub.m_nFirstSyncAction = kdActionOutlookOverwrites;
    sub.m_nExtra1 = 5;
    links.Add(sub);
    CategoryLink ext = MakeLink(2, 2, kdLinkExtended, "Ext", kdLinkNew);
    ext.m_nFirstSyncAction = kdActionHandheldOverwrites;
    links.Add(ext);
    // For a new extended link the action chosen for the first sync applies. The subfolder link
    // gives -1 although its first-sync field is set.
    EXPECT_EQ(links.m_links[1].GetSyncAction(), kdActionHandheldOverwrites);
    EXPECT_EQ(links.m_links[0].GetSyncAction(), -1);

    // Marking turns a new link into a synchronised one: the current ids are kept as the previous
    // ones, and the first-sync action and the extra number go back to 0.
    links.MarkAllReadded(2);  // extended links stay as they are
    const CategoryLink& s = links.m_links[0];
    EXPECT_EQ(s.m_nState, kdLinkSynchronised);
    EXPECT_EQ(s.m_strPrevEntryID, "E1");
    EXPECT_EQ(s.m_strPrevStoreID, "S1");
    EXPECT_EQ(s.m_nFirstSyncAction, 0);
    EXPECT_EQ(s.m_nExtra1, 0u);
    EXPECT_EQ(links.m_links[1].m_nState, kdLinkNew);
    // With 0 the extended links are included. Once synchronised, a link no longer uses its
    // first-sync action.
    links.MarkAllReadded(0);
    EXPECT_EQ(links.m_links[1].m_nState, kdLinkSynchronised);
    EXPECT_EQ(links.m_links[1].GetSyncAction(), kdActionFollowHotSync);

    // TRUE reports that the link was added, FALSE that the list already had one.
    EXPECT_TRUE(links.AddGalLink());
    EXPECT_FALSE(links.AddGalLink());
    // Carries the same flag as the live link but is marked as deleted, so the reset below has to
    // look at the state as well as the flag.
    CategoryLink deadGal = MakeLink(6, 6, kdLinkExtended, "Dead GAL", kdLinkDeleted);
    deadGal.m_nFlags = kdLinkFlagGal;
    links.Add(deadGal);
    links.m_strStoreID = "S";
    links.Reset(FALSE);  // keeps the live Global Address List link only
    EXPECT_EQ(NamesInOrder(links), (std::vector<std::string>{"Global Address"}));
    EXPECT_EQ(links.m_strStoreID, "");
    // TRUE drops the global address link as well and leaves the list empty.
    links.Reset(TRUE);
    EXPECT_EQ(links.GetCount(FALSE), 0);
}

// Goes through the two reasons for refusing in turn, a live link to the same folder and then a
// live link of the same name, and clears each one so that the last attempt succeeds.
TEST_F(CategoryLinksTest, UndeleteRefusalsAreShown) {
    CategoryLinks links;
    CategoryLink dead = MakeLink(1, 1, kdLinkExtended, "Ext[DeletedDeleted]", kdLinkDeleted);
    dead.m_strEntryID = "E1";
    dead.m_strStoreID = "51";
    links.Add(dead);
    CategoryLink same = MakeLink(2, 2, kdLinkExtended, "Other");
    same.m_strEntryID = "E1";
    same.m_strStoreID = "51";
    links.Add(same);

    EXPECT_FALSE(links.UndeleteAt(0));
    auto shown = sim::world().user.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].prompt.caption, "Configuration Error");
    EXPECT_NE(shown[0].prompt.text.find("The category link Other already synchronizes"), std::string::npos);

    // Takes the folder clash away, so the next refusal can come from the name alone. "ext" clashes
    // with "Ext" because case and the deleted suffix are ignored.
    links.m_links[1].m_nAction = kdActionNoFolder;  // a link without folder is no clash
    links.m_links[1].m_strName = "ext";
    EXPECT_FALSE(links.UndeleteAt(0));
    EXPECT_NE(sim::world().user.shown().back().prompt.text.find("same name"), std::string::npos);

    links.m_links[1].m_strName = "Other";
    EXPECT_TRUE(links.UndeleteAt(0));
    // Undeleting takes the suffix off the name and sets the state back to synchronised.
    EXPECT_EQ(links.m_links[0].m_strName, "Ext");
    EXPECT_EQ(links.m_links[0].m_nState, kdLinkSynchronised);
    // Still the two refusals from before: a successful undelete shows no message.
    EXPECT_EQ(sim::world().user.shown().size(), 2u);
}

}  // namespace
