/*
 * Checks the log that records each simulated platform call with its name, the number of locks held
 * and the calling thread. The tests record calls, sometimes with locks held or from a second
 * thread, and then compare the full list and the counts by name, by prefix and by calls made
 * without a lock. The lock count is kept per thread and apart from any single log, so each
 * lockEntered needs its lockLeft on the same thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/CallLog.h"

namespace {

// Thread ids differ from run to run, so the expected lists only say whether a call came from the
// main thread.
struct Seen {
    std::string name;
    int locks;
    bool mainThread;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> Read(const sim::CallLog& log) {
    std::vector<Seen> out;
    for (const auto& c : log.calls()) out.push_back({c.name, c.locksHeld, c.thread == std::this_thread::get_id()});
    return out;
}

TEST(SimCallLog, KeepsEveryCallInOrderWithItsLocksAndThread) {
    sim::CallLog log;
    log.record("A");
    log.record("A");
    sim::CallLog::lockEntered();
    log.record("B");
    sim::CallLog::lockEntered();
    log.record("A");
    // Joining at once fixes the place of "C" in the order. Its expected lock count is 0 although
    // the main thread holds two locks.
    std::thread([&] { log.record("C"); }).join();
    log.record("B");
    sim::CallLog::lockLeft();
    sim::CallLog::lockLeft();
    log.record("C");
    EXPECT_EQ(Read(log), (std::vector<Seen>{{"A", 0, true},
                                            {"A", 0, true},
                                            {"B", 1, true},
                                            {"A", 2, true},
                                            {"C", 0, false},
                                            {"B", 2, true},
                                            {"C", 0, true}}));
    EXPECT_EQ(log.count("A"), 3u);
    EXPECT_EQ(log.countUnlocked("A"), 2u);
    // Both "C" calls count: the one from the other thread, and the last one, made after both locks
    // were left.
    EXPECT_EQ(log.countUnlocked("C"), 2u);
    EXPECT_EQ(log.count("D"), 0u);
    // An empty prefix matches every name.
    EXPECT_EQ(log.countStartingWith(""), 7u);

    log.clear();
    EXPECT_TRUE(log.calls().empty());
    EXPECT_EQ(log.count("A"), 0u);
    log.record("B");
    EXPECT_EQ(Read(log), (std::vector<Seen>{{"B", 0, true}})) << "the state is written again after a clear";
    EXPECT_EQ(log.count("B"), 1u);
}

TEST(SimCallLog, ManyOperationsKeepTheirNames) {
    // More operations than a word can number: the later ones take a longer form.
    sim::CallLog log;
    const int n = 70000;
    for (int i = 0; i < n; ++i) log.record("op" + std::to_string(i));
    sim::CallLog::lockEntered();
    // Names already known, one numbered beyond a word and one within it, now with a lock held: the
    // long and the short form both have to carry the lock count.
    log.record("op69999");
    log.record("op1");
    sim::CallLog::lockLeft();
    const auto calls = log.calls();
    ASSERT_EQ(calls.size(), static_cast<size_t>(n + 2));
    // The values around 65535 lie on both sides of the change to the longer form.
    for (int i : {0, 65533, 65534, 65535, 65536, n - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[static_cast<size_t>(i)].name, "op" + std::to_string(i));
        EXPECT_EQ(calls[static_cast<size_t>(i)].locksHeld, 0);
    }
    EXPECT_EQ(calls[n].name, "op69999");
    EXPECT_EQ(calls[n].locksHeld, 1);
    EXPECT_EQ(calls[n + 1].name, "op1");
    EXPECT_EQ(log.count("op69999"), 2u);
    EXPECT_EQ(log.countUnlocked("op69999"), 1u);
    // "op6999" itself, the ten from "op69990" to "op69999", and the second "op69999" make 12.
    EXPECT_EQ(log.countStartingWith("op6999"), 12u);
}

TEST(SimCallLog, CallsFromTwoThreadsAtOnceAreAllKeptWithTheirThread) {
    // Both threads record while the other does: no call is lost or put under the other thread.
    sim::CallLog log;
    const size_t n = 200000;
    std::atomic<int> ready{0};
    auto work = [&](const char* name) {
        // Each thread waits until both have started, so that their loops really overlap.
        ++ready;
        while (ready < 2) std::this_thread::yield();
        for (size_t i = 0; i < n; ++i) log.record(name);
    };
    std::thread other(work, "B");
    work("A");
    other.join();
    EXPECT_EQ(log.count("A"), n);
    EXPECT_EQ(log.count("B"), n);
    size_t mainA = 0, otherB = 0;
    for (const auto& c : log.calls()) {
        const bool main = c.thread == std::this_thread::get_id();
        // A call counts only if its name and its thread agree, so a mixed-up entry would leave a
        // sum below n.
        mainA += main && c.name == "A";
        otherB += !main && c.name == "B";
    }
    EXPECT_EQ(mainA, n);
    EXPECT_EQ(otherB, n);
}

}  // namespace
