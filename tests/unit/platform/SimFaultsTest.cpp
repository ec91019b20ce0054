/*
 * Checks the fault plan that makes chosen simulated calls fail. A test arms a rule for an
 * operation; each check then counts one call by name and returns 0 to go on or the armed code to
 * fail. The last test goes through PlatformCall, which joins this plan with the call log.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sim/World.h"

namespace {

// Each check uses up one call of its operation, so the order of ops decides which of them fail.
std::vector<int32_t> CheckAll(sim::Faults& f, const std::vector<std::string>& ops) {
    std::vector<int32_t> codes;
    for (const auto& op : ops) codes.push_back(f.check(op));
    return codes;
}

TEST(SimFaults, NthFromNthAndSticky) {
    struct Case {
        const char* what;
        // Arms a new Faults for each case, so no counts carry over. In the sticky case "Sync" is
        // the prefix of the operations that fail once the fault has struck: the SyncOpenDB before
        // it and the RegOpenKeyExA after it return 0.
        void (*arm)(sim::Faults&);
        std::vector<std::string> ops;
        std::vector<int32_t> want;
    } cases[] = {
        {"only the nth call", [](sim::Faults& f) { f.fail("SyncWriteRec", 2, -5); },
         {"SyncWriteRec", "SyncWriteRec", "SyncWriteRec", "SyncOpenDB"}, {0, -5, 0, 0}},
        {"every call from the nth", [](sim::Faults& f) { f.failFrom("SyncWriteRec", 2, -5); },
         {"SyncWriteRec", "SyncWriteRec", "SyncWriteRec", "SyncOpenDB"}, {0, -5, -5, 0}},
        {"a lost connection fails every later Sync Manager call",
         [](sim::Faults& f) { f.failSticky("SyncWriteRec", 1, 0x2001, "Sync"); },
         {"SyncOpenDB", "SyncWriteRec", "SyncReadNextModifiedRec", "RegOpenKeyExA", "SyncCloseDB"},
         {0, 0x2001, 0x2001, 0, 0x2001}},
        {"other operations are untouched", [](sim::Faults& f) { f.fail("A", 1, 1); }, {"B", "AB", "A"}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        sim::Faults f;
        c.arm(f);
        EXPECT_EQ(CheckAll(f, c.ops), c.want) << c.what;
    }
}

TEST(SimFaults, ChecksFromTwoThreadsAtOnceCountEveryCall) {
    sim::Faults f;
    const int n = 200000;
    // The two threads make 2n calls together, so the nth is surely reached, somewhere in the
    // middle of the run.
    f.fail("X", n, 7);
    // One slot for each thread, so the threads never write to the same int.
    int failed[2] = {0, 0};
    std::atomic<int> ready{0};
    auto work = [&](int who) {
        ++ready;
        while (ready < 2) std::this_thread::yield();
        for (int i = 0; i < n; ++i) failed[who] += f.check("X") == 7;
    };
    std::thread other(work, 1);
    work(0);
    other.join();
    EXPECT_EQ(f.calls("X"), 2 * n);
    EXPECT_EQ(f.totalCalls(), 2 * n);
    EXPECT_EQ(failed[0] + failed[1], 1) << "the nth call fails once, whichever thread makes it";
}

TEST(SimFaults, PlatformCallCountsRecordsAndLocks) {
    sim::world().reset();
    sim::world().faults.fail("X", 2, 9);
    EXPECT_EQ(sim::PlatformCall("X"), 0);
    sim::CallLog::lockEntered();
    // The failing call has to be logged too, with the one lock held around it.
    EXPECT_EQ(sim::PlatformCall("X"), 9);
    sim::CallLog::lockLeft();
    EXPECT_EQ(sim::world().faults.calls("X"), 2);
    auto calls = sim::world().calls.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].locksHeld, 0);
    EXPECT_EQ(calls[1].locksHeld, 1);
    EXPECT_EQ(sim::world().calls.countUnlocked("X"), 1u);
}

}  // namespace
