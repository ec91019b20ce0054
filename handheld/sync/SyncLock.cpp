/*
 * Wraps one critical section whose impl pointer tells whether it exists; without a prior
 * kdInitSyncLock, a kdSyncLock passes through without locking.
 */
#include "handheld/sync/SyncLock.h"

CRITICAL_SECTION g_csSync = {nullptr};

void kdInitSyncLock() {
    if (!g_csSync.impl) InitializeCriticalSection(&g_csSync);
}

void kdDeleteSyncLock() {
    if (g_csSync.impl) DeleteCriticalSection(&g_csSync);
    g_csSync.impl = nullptr;
}

kdSyncLock::kdSyncLock() : m_bHeld(g_csSync.impl != nullptr) {
    if (m_bHeld) EnterCriticalSection(&g_csSync);
}

kdSyncLock::~kdSyncLock() {
    if (m_bHeld) LeaveCriticalSection(&g_csSync);
}
