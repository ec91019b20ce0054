/*
 * Exercises the Windows-style file calls and the path joining on real files in a temporary folder.
 * Small helpers create and read files, turn a call's result into its error code, and collect the
 * names a search finds. The error code is shared state that a later call may change, so it is read
 * directly after the call it belongs to. Within a test the steps build on each other: files left
 * by one step are what the next one copies, moves or deletes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/win/files.h"
#include "platform/win/message.h"
#include "platform/win/path.h"
#include "unit/platform/SimTestFolder.h"

namespace {

// The stream is a temporary, so it is flushed and closed at the end of the statement and the next
// call sees the complete file. An existing file is cut to the new text.
void Touch(const std::string& path, const std::string& text = "x") { std::ofstream(path, std::ios::binary) << text; }

// A file that cannot be opened gives an empty string, not an error.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The result of a call and the last error after it (0 when it succeeded).
DWORD ErrorAfter(BOOL ok) { return ok ? 0 : GetLastError(); }

TEST(WinFiles, CallsFailWithTheWindowsErrors) {
    SimTestFolder tmp;
    std::string d = tmp.str();
    CreateDirectoryA((d + "/full").c_str(), nullptr);
    Touch(d + "/full/a.txt", "old");
    Touch(d + "/b.txt", "new");
    // The calls run while the table is being built, in the order of its rows, and each row stores
    // its error before the next call starts. All of them must fail, so every row finds the same
    // files as the first.
    struct Case {
        const char* what;
        DWORD got;
        DWORD want;
    } cases[] = {
        {"create an existing folder", ErrorAfter(CreateDirectoryA((d + "/full").c_str(), nullptr)), ERROR_ALREADY_EXISTS},
        {"create below a missing folder", ErrorAfter(CreateDirectoryA((d + "/no/sub").c_str(), nullptr)), ERROR_PATH_NOT_FOUND},
        {"remove a folder that holds files", ErrorAfter(RemoveDirectoryA((d + "/full").c_str())), ERROR_DIR_NOT_EMPTY},
        {"remove a file as a folder", ErrorAfter(RemoveDirectoryA((d + "/b.txt").c_str())), ERROR_DIRECTORY},
        {"delete a missing file", ErrorAfter(DeleteFileA((d + "/nope.txt").c_str())), ERROR_FILE_NOT_FOUND},
        {"delete in a missing folder", ErrorAfter(DeleteFileA((d + "/no/nope.txt").c_str())), ERROR_PATH_NOT_FOUND},
        {"delete a folder as a file", ErrorAfter(DeleteFileA((d + "/full").c_str())), ERROR_ACCESS_DENIED},
        {"move onto an existing file", ErrorAfter(MoveFileA((d + "/b.txt").c_str(), (d + "/full/a.txt").c_str())), ERROR_ALREADY_EXISTS},
        {"move a missing file", ErrorAfter(MoveFileA((d + "/nope").c_str(), (d + "/x").c_str())), ERROR_FILE_NOT_FOUND},
        {"copy onto an existing file when told not to", ErrorAfter(CopyFileA((d + "/b.txt").c_str(), (d + "/full/a.txt").c_str(), TRUE)), ERROR_FILE_EXISTS},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(Slurp(d + "/full/a.txt"), "old") << "nothing was overwritten";

    // With FALSE as the last argument the same copy that was refused above overwrites the target.
    EXPECT_TRUE(CopyFileA((d + "/b.txt").c_str(), (d + "/full/a.txt").c_str(), FALSE));
    EXPECT_EQ(Slurp(d + "/full/a.txt"), "new");
    EXPECT_TRUE(MoveFileExA((d + "/b.txt").c_str(), (d + "/full/a.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    // The move has to take the source away, so asking for its attributes fails.
    EXPECT_EQ(GetFileAttributesA((d + "/b.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesA((d + "/full").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA((d + "/full/a.txt").c_str()), FILE_ATTRIBUTE_ARCHIVE);
    // The file goes first, because a folder that still holds something is refused, as the table
    // showed.
    EXPECT_TRUE(DeleteFileA((d + "/full/a.txt").c_str()));
    EXPECT_TRUE(RemoveDirectoryA((d + "/full").c_str()));
}

// Returns the names in the order the search gives them. The error is written only if the search
// cannot start, so a caller's variable otherwise keeps its value.
std::vector<std::string> Find(const std::string& pattern, DWORD* error = nullptr) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) *error = GetLastError();
        return names;
    }
    // The first name is already in data when the search opens, so the body runs before the first
    // FindNextFileA.
    do names.emplace_back(data.cFileName);
    while (FindNextFileA(h, &data));
    // The loop also ends on a failure, so the code must say that the names ran out. It is checked
    // before FindClose, which could change it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return names;
}

TEST(WinFiles, FindMatchesWildcardsWithoutCase) {
    SimTestFolder tmp;
    std::string d = tmp.str();
    for (const char* n : {"b.aba", "A.ABA", "Deleted_20040315_103000.aba", "notes.txt", "noext"}) Touch(d + "/" + n);
    CreateDirectoryA((d + "/sub").c_str(), nullptr);
    using V = std::vector<std::string>;
    // The expected order ignores case: "A.ABA" comes before "b.aba", and "Deleted" after both.
    EXPECT_EQ(Find(d + "/*.aba"), (V{"A.ABA", "b.aba", "Deleted_20040315_103000.aba"}));
    EXPECT_EQ(Find(d + "/Deleted_????????_??????.ABA"), (V{"Deleted_20040315_103000.aba"}));
    // "*.*" also matches names without a dot, such as "noext" and "sub", and lists the entries "."
    // and "..".
    EXPECT_EQ(Find(d + "/*.*"), (V{".", "..", "A.ABA", "b.aba", "Deleted_20040315_103000.aba", "noext", "notes.txt", "sub"}));
    EXPECT_EQ(Find(d + "/noext.*"), (V{"noext"}));
    DWORD error = 0;
    EXPECT_TRUE(Find(d + "/*.zip", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(Find(d + "/missing/*", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    WIN32_FIND_DATAA data;
    // A pattern without wildcards finds the folder itself, not what is in it.
    HANDLE h = FindFirstFileA((d + "/sub").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    FindClose(h);
    EXPECT_FALSE(FindClose(h)) << "a closed search handle is refused";
}

// Slashes at the seam shrink to one, so "/h/HotSync//" and "/QLRels.dat" join with a single slash.
// An empty folder adds none, which keeps the name relative, and a slash inside the name stays.
TEST(WinPath, JoinsWithOneSlash) {
    struct Case {
        const char *folder, *name, *want;
    } cases[] = {
        {"/h/HotSync", "QLRels.dat", "/h/HotSync/QLRels.dat"},
        {"/h/HotSync/", "QLRels.dat", "/h/HotSync/QLRels.dat"},
        {"/h/HotSync//", "/QLRels.dat", "/h/HotSync/QLRels.dat"},
        {"", "QLRels.dat", "QLRels.dat"},
        {"/", "tmp", "/tmp"},
        {"rel", "a/b", "rel/a/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(PathJoin(c.folder, c.name), c.want) << c.folder << " + " << c.name;
}

}  // namespace
