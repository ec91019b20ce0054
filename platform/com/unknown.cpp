/*
 * Keeps one atomic, process-wide count that counters raise when constructed, copies included, and
 * lower when destroyed.
 */
#include "platform/com/unknown.h"

namespace {
std::atomic<long> g_liveObjects{0};
}

long ComLiveObjectCount() { return g_liveObjects.load(); }
ComLiveCounter::ComLiveCounter() { ++g_liveObjects; }
ComLiveCounter::ComLiveCounter(const ComLiveCounter&) { ++g_liveObjects; }
ComLiveCounter::~ComLiveCounter() { --g_liveObjects; }
