/*
 * Checks the system calls that answer from the simulated desktop: folders, environment, locale,
 * Windows version and shell runs, and then critical sections. A test writes a setting into
 * sim::world().desktop, makes the call and compares the answer; the fixture's reset brings back
 * the defaults first. The critical section test uses the world's call log instead, which notes for
 * each call how many locks its thread held.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/sim/World.h"
#include "platform/win/critsec.h"
#include "platform/win/message.h"
#include "platform/win/system.h"

namespace {

class WinSystem : public ::testing::Test {
protected:
    void SetUp() override { sim::world().reset(); }
};

TEST_F(WinSystem, TempPathAndEnvironmentCopyOrAskForSize) {
    sim::world().desktop.tempFolder = "/world/Temp";
    char buf[32];
    // The folder has 11 characters and the call adds the closing slash, which makes 12. On success
    // the zero is not counted, so a capacity of 12 is one short and the answer becomes 13.
    EXPECT_EQ(GetTempPathA(sizeof buf, buf), 12u);
    EXPECT_STREQ(buf, "/world/Temp/");
    EXPECT_EQ(GetTempPathA(12, buf), 13u) << "too small: the size needed with the terminator";

    sim::world().desktop.windowsFolder = "/win";
    EXPECT_EQ(GetEnvironmentVariableA("windir", buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "/win");
    // "/win" takes 4 characters and a zero, so a capacity of 4 yields the needed 5. The name
    // matches without case.
    EXPECT_EQ(GetEnvironmentVariableA("WINDIR", buf, 4), 5u);
    // Names the world does not supply come from the real process environment, so the test removes
    // its variable itself.
    setenv("SIM_TEST_VARIABLE", "value", 1);
    EXPECT_EQ(GetEnvironmentVariableA("SIM_TEST_VARIABLE", buf, sizeof buf), 5u);
    EXPECT_STREQ(buf, "value");
    unsetenv("SIM_TEST_VARIABLE");
    EXPECT_EQ(GetEnvironmentVariableA("SIM_TEST_VARIABLE", buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}

TEST_F(WinSystem, LocaleListSeparator) {
    char buf[4];
    // Unlike the calls above, this one counts the zero: "," gives 2 and "--|" gives 4. A buffer
    // that is too small yields 0 and an error, not the size needed.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, ",");
    sim::world().desktop.listSeparator = ";";
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, ";");
    sim::world().desktop.listSeparator = "--|";
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, nullptr, 0), 4) << "a size of 0 asks for it";
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, buf, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, 0x5A5A, buf, sizeof buf), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST_F(WinSystem, VersionFromTheWorld) {
    OSVERSIONINFOA v{};
    // The caller states the structure's size, and the call goes by it: the plain and the extended
    // form are both accepted, while 10 fits neither and is refused below.
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionExA(&v));
    EXPECT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    // The version is read at the time of the call, so a change in the middle of a test shows in
    // the next answer.
    sim::world().desktop.windows = sim::WindowsVersion{4, 10, 2222, VER_PLATFORM_WIN32_WINDOWS, "A"};
    OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
    EXPECT_EQ(ex.dwMajorVersion, 4u);
    EXPECT_EQ(ex.dwMinorVersion, 10u);
    EXPECT_EQ(ex.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS));
    EXPECT_STREQ(ex.szCSDVersion, "A");
    v.dwOSVersionInfoSize = 10;
    EXPECT_FALSE(GetVersionExA(&v));
}

TEST_F(WinSystem, ShellExecuteIsRecordedNotRun) {
    HINSTANCE r = ShellExecuteA(nullptr, "open", "/win/hh.exe", "/help/QuillZR.chm::/multiple.html", "/lib", SW_SHOWNORMAL);
    // ShellExecute reports success by a value above 32; the handle is merely a number here.
    EXPECT_GT(reinterpret_cast<uintptr_t>(r), 32u);
    auto runs = sim::world().desktop.shellRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].verb, "open");
    EXPECT_EQ(runs[0].file, "/win/hh.exe");
    EXPECT_EQ(runs[0].parameters, "/help/QuillZR.chm::/multiple.html");
    EXPECT_EQ(runs[0].directory, "/lib");
    EXPECT_EQ(runs[0].show, SW_SHOWNORMAL);
}

TEST_F(WinSystem, CriticalSectionsAreRecursiveAndSeenByTheCallLog) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    sim::PlatformCall("Inside");
    bool otherGotIt = true;
    // It takes another thread to see the lock as busy, since its owner may enter again at will.
    // Joining before otherGotIt is read keeps the two threads from racing on it.
    std::thread([&] {
        otherGotIt = TryEnterCriticalSection(&cs);
        LeaveCriticalSection(&cs);  // not its own: nothing happens
        sim::PlatformCall("OtherThread");
    }).join();
    EXPECT_FALSE(otherGotIt);
    LeaveCriticalSection(&cs);
    sim::PlatformCall("StillInside");
    LeaveCriticalSection(&cs);
    sim::PlatformCall("Outside");
    std::thread([&] {
        otherGotIt = TryEnterCriticalSection(&cs);
        if (otherGotIt) LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(otherGotIt) << "free once left as often as entered";
    DeleteCriticalSection(&cs);

    // The log counts locks per thread: 2 after entering twice, 0 for the other thread, and 1 after
    // one leave, which also shows that the foreign leave took nothing away.
    std::vector<std::pair<std::string, int>> seen;
    for (const auto& c : sim::world().calls.calls()) seen.emplace_back(c.name, c.locksHeld);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                        {"Inside", 2}, {"OtherThread", 0}, {"StillInside", 1}, {"Outside", 0}}));
}

}  // namespace
