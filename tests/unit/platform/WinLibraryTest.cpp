/*
 * Checks how Windows library calls behave on top of shared objects: first the pure name-to-path
 * rule, then real loads, symbol lookup, reference counts and module file names. The loading tests
 * share a fixture that resets the simulated world, finds the file GetTickCount lives in and the
 * path of the running program, and skips the test when the two folders differ. That condition
 * matters because a bare library name is looked up beside the calling module and nowhere else.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/sim/World.h"
#include "platform/win/library.h"
#include "platform/win/message.h"
#include "platform/win/systime.h"

namespace {

TEST(WinLibrary, NamesResolveNextToTheCallerOnly) {
    struct Case {
        // A .dll ending in either case, or no ending at all, becomes .so. A trailing dot stands
        // for "no extension" and is dropped, and another ending such as .so.6 stays. A name with a
        // slash keeps its own folder instead of taking the caller's.
        const char *name, *caller, *want;
    } cases[] = {
        {"QuillZR.dll", "/opt/conduit/ABQUILLZR.so", "/opt/conduit/QuillZR.so"},
        {"QuillZR.DLL", "/opt/conduit/ABQUILLZR.so", "/opt/conduit/QuillZR.so"},
        {"QuillZR", "/opt/conduit/ABQUILLZR.so", "/opt/conduit/QuillZR.so"},
        {"QuillZR.", "/opt/conduit/ABQUILLZR.so", "/opt/conduit/QuillZR"},
        {"libx.so.6", "/opt/conduit/ABQUILLZR.so", "/opt/conduit/libx.so.6"},
        {"lib.v2/QuillZR.dll", "/opt/conduit/ABQUILLZR.so", "lib.v2/QuillZR.so"},
        {"/usr/lib/QuillZR.dll", "/opt/conduit/ABQUILLZR.so", "/usr/lib/QuillZR.so"},
        {"QuillZR.dll", "/ABQUILLZR.so", "/QuillZR.so"},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolveLibraryPath(c.name, c.caller), c.want) << c.name;
}

// The tests' own platform library lies next to the test program.
class WinLibraryLoad : public ::testing::Test {
protected:
    void SetUp() override {
        sim::world().reset();
        // An address inside a linked-in function is enough to learn which file it was loaded from.
        platform = ModuleFileOfAddress(reinterpret_cast<const void*>(&GetTickCount));
        char exe[MAX_PATH];
        ASSERT_GT(GetModuleFileNameA(nullptr, exe, sizeof exe), 0u);
        program = exe;
        if (std::filesystem::path(platform).parent_path() != std::filesystem::path(program).parent_path())
            GTEST_SKIP() << "the platform library is not next to the test program";
    }
    std::string platform, program;
};

TEST_F(WinLibraryLoad, LoadsBindsAndCountsReferences) {
    std::string name = std::filesystem::path(platform).stem().string() + ".dll";  // "libplatform.dll"
    HMODULE a = LoadLibraryA(name.c_str());
    ASSERT_NE(a, nullptr) << name;
    HMODULE b = LoadLibraryA(name.c_str());
    EXPECT_EQ(a, b) << "a second load gives the same handle";

    char path[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameA(a, path, sizeof path), platform.size());
    EXPECT_EQ(path, platform);
    // Seven characters and the zero fit. A cut copy returns the buffer size instead of the length,
    // so the error code is what tells it apart.
    char small[8];
    EXPECT_EQ(GetModuleFileNameA(a, small, sizeof small), sizeof small);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(small), platform.substr(0, 7));

    EXPECT_EQ(GetModuleHandleA(("LIBPLATFORM.DLL")), a);
    // The lookup takes the exported C++ symbol: 12 is the length of "GetTickCount" and v means no
    // parameters.
    FARPROC tick = GetProcAddress(a, "_Z12GetTickCountv");
    EXPECT_EQ(reinterpret_cast<void*>(tick), reinterpret_cast<void*>(&GetTickCount));
    EXPECT_EQ(GetProcAddress(a, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // The 2 picks the second lookup of this symbol since the reset. The one above was the first,
    // so the next one fails.
    sim::world().faults.fail("GetProcAddress:_Z12GetTickCountv", 2, ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(a, "_Z12GetTickCountv"), nullptr) << "a fault takes one function away";

    // Two loads need two frees. The handle lookups in between add no reference, or the module
    // would still be found after the second free.
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_EQ(GetModuleHandleA("libplatform.dll"), a) << "still loaded once";
    EXPECT_TRUE(FreeLibrary(b));
    EXPECT_EQ(GetModuleHandleA("libplatform.dll"), nullptr);
    EXPECT_FALSE(FreeLibrary(a));
}

TEST_F(WinLibraryLoad, AResourceModuleIsTheFileItsResourcesLiveIn) {
    static const BYTE data[4] = {1, 2, 3, 4};
    const RESOURCE_ENTRY entry{16, 1, 1033, data, sizeof data};
    HMODULE m = RegisterModuleResources("SimTestModule.dll", &entry, 1);
    EXPECT_EQ(GetModuleHandleA("simtestmodule.DLL"), m);
    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(m, path, sizeof path), 0u);
    EXPECT_EQ(path, program) << "the resources are compiled into the test program";
    // The address of a local buffer serves as a handle that no load or registration gave out.
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(path), path, sizeof path), 0u) << "not a module";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(WinLibraryLoad, NeverSearchesOtherFolders) {
    // The C library is loaded in every process, but not next to the test program.
    EXPECT_EQ(LoadLibraryA("libc.so.6"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // A library that lies elsewhere and one that does not exist give the same error.
    EXPECT_EQ(LoadLibraryA("NoSuchLibrary.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
