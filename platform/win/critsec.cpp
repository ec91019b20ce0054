/*
 * Keeps each critical section as a heap-allocated Section behind impl. Entering locks the mutex
 * before touching depth, and leaving undoes both in reverse, with the call log told of every entry
 * and exit, nested ones included. Without a Section, entering returns unlocked and trying returns
 * FALSE.
 */
#include "platform/win/critsec.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/sim/CallLog.h"

namespace {

struct Section {
    std::recursive_mutex lock;
    // Atomic because LeaveCriticalSection reads it before knowing whether the thread holds the
    // lock.
    std::atomic<std::thread::id> owner{};
    int depth = 0;  // changed only by the owner
};

Section* Of(LPCRITICAL_SECTION s) { return s ? static_cast<Section*>(s->impl) : nullptr; }

void Entered(Section* s) {
    if (s->depth++ == 0) s->owner = std::this_thread::get_id();
    sim::CallLog::lockEntered();
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    if (section) section->impl = new Section;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    if (!section) return;
    delete Of(section);
    section->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    Section* s = Of(section);
    if (!s) return;
    s->lock.lock();
    Entered(s);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    Section* s = Of(section);
    if (!s || !s->lock.try_lock()) return FALSE;
    Entered(s);
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    Section* s = Of(section);
    if (!s || s->owner.load() != std::this_thread::get_id() || s->depth == 0) return;
    // Cleared before unlocking; afterwards it could wipe the next owner's id.
    if (--s->depth == 0) s->owner = std::thread::id();
    sim::CallLog::lockLeft();
    s->lock.unlock();
}
