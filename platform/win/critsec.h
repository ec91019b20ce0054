// Critical sections: recursive locks as on Windows. The calling thread's count of entered
// sections is kept for the world's call log (platform/sim/CallLog.h).
#pragma once
#include "platform/win/wintypes.h"

struct CRITICAL_SECTION {
    void* impl;  // made by InitializeCriticalSection, freed by DeleteCriticalSection
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
// Leaving a section the thread does not hold does nothing.
void LeaveCriticalSection(LPCRITICAL_SECTION section);
