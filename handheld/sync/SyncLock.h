// The Sync Manager lock: one process-wide critical section, created and deleted by each
// run, held around one Sync Manager call at a time.
#pragma once
#include "platform/win/critsec.h"

extern CRITICAL_SECTION g_csSync;

void kdInitSyncLock();
void kdDeleteSyncLock();

// Holds the lock for its scope (nothing when the lock does not exist).
class kdSyncLock {
public:
    kdSyncLock();
    ~kdSyncLock();
    kdSyncLock(const kdSyncLock&) = delete;
    kdSyncLock& operator=(const kdSyncLock&) = delete;

private:
    bool m_bHeld;
};
