// The companion library "QuillZR.dll": loaded from the conduit's own folder at the start of
// every run, its functions bound by name, and freed at close-down.
#include "engine/BaseConduit.h"
#include "framework/message/LoadMessage.h"
#include "platform/win/library.h"
#include "resources/ConduitStrings.h"

namespace {

// Looks up one export and stores it in the given member. F is deduced from that member, so its
// declared signature and calling convention must match the export, because GetProcAddress returns
// an untyped address. A name that the module does not export leaves null in target and gives
// false.
template <class F>
bool Bind(HMODULE module, LPCSTR name, F& target) {
    target = reinterpret_cast<F>(GetProcAddress(module, name));
    return target != nullptr;
}

}  // namespace

// Succeeds with 0 only when the module is loaded and each listed name is bound. A missing library
// and a missing export give the same error and the same code, kdResultCompanion. After a failed
// bind the module stays loaded in m_hCompanion until FreeCompanionLibrary releases it.
DWORD BaseConduit::LoadCompanionLibrary() {
    // A bare name: only the folder of this library is searched.
    m_hCompanion = LoadLibraryA("QuillZR.dll");
    bool bound = m_hCompanion != nullptr;
    if (bound) {
        HMODULE h = m_hCompanion;
        // The chain stops at the first name that is not found. If SyncStart were missing,
        // CheckVersion would already be bound, while SyncStop would not be looked up. A function
        // added here also needs its reset in FreeCompanionLibrary.
        bound = Bind(h, "GetOlApplication", m_pfnGetOlApplication) && Bind(h, "GetOlNameSpace", m_pfnGetOlNameSpace) &&
                Bind(h, "IsNewOutlookProfile", m_pfnIsNewOutlookProfile) && Bind(h, "IsOutlook98", m_pfnIsOutlook98) &&
                Bind(h, "IsOutlook2000", m_pfnIsOutlook2000) && Bind(h, "IsOutlook2002", m_pfnIsOutlook2002) &&
                Bind(h, "IsOutlook2003", m_pfnIsOutlook2003) && Bind(h, "IsOutlookTooNew", m_pfnIsOutlookTooNew) &&
                Bind(h, "IsOutlookTooOld", m_pfnIsOutlookTooOld) &&
                Bind(h, "OutlookTooNotified", m_pfnOutlookTooNotified) && Bind(h, "GetProfile", m_pfnGetProfile) &&
                Bind(h, "CheckVersion", m_pfnCheckVersion) && Bind(h, "SetShowEosHelp", m_pfnSetShowEosHelp) &&
                Bind(h, "SyncStart", m_pfnSyncStart) && Bind(h, "SyncStop", m_pfnSyncStop) &&
                Bind(h, "SetMonitor", m_pfnSetMonitor) && Bind(h, "SetSteps", m_pfnSetSteps) &&
                Bind(h, "StepDone", m_pfnStepDone) && Bind(h, "SetProgressRange", m_pfnSetProgressRange) &&
                Bind(h, "SetProgress", m_pfnSetProgress) && Bind(h, "SetLogFile", m_pfnSetLogFile);
    }
    if (bound) return 0;
    m_errors.Add(kdResultCompanion, LoadMessage(IDS_QUILLON_IMPROPERLY_INSTALLED_REGISTRY_CORRUPT), CString(),
                 kdStatusError, kdModuleBaseConduit, __LINE__);
    return kdResultCompanion;
}

// The pointers are cleared together with the handle because their addresses lie inside the module
// and mean nothing once it is unloaded. A second call finds a null handle and frees nothing.
void BaseConduit::FreeCompanionLibrary() {
    if (m_hCompanion) FreeLibrary(m_hCompanion);
    m_hCompanion = nullptr;
    m_pfnGetOlApplication = nullptr;
    m_pfnGetOlNameSpace = nullptr;
    m_pfnIsNewOutlookProfile = nullptr;
    m_pfnIsOutlook98 = nullptr;
    m_pfnIsOutlook2000 = nullptr;
    m_pfnIsOutlook2002 = nullptr;
    m_pfnIsOutlook2003 = nullptr;
    m_pfnIsOutlookTooNew = nullptr;
    m_pfnIsOutlookTooOld = nullptr;
    m_pfnOutlookTooNotified = nullptr;
    m_pfnGetProfile = nullptr;
    m_pfnCheckVersion = nullptr;
    m_pfnSetShowEosHelp = nullptr;
    m_pfnSyncStart = nullptr;
    m_pfnSyncStop = nullptr;
    m_pfnSetMonitor = nullptr;
    m_pfnSetSteps = nullptr;
    m_pfnStepDone = nullptr;
    m_pfnSetProgressRange = nullptr;
    m_pfnSetProgress = nullptr;
    m_pfnSetLogFile = nullptr;
}

// Every call goes through a function only while the library is loaded and the function bound.

void BaseConduit::CompanionSyncStart(DWORD flags) {
    // Kind and flags share one word with the start bit, so neither should use 0x100 or 0x200
    // itself. With kind 2 and flags 0 this passes 0x102, and CompanionSyncStop passes 0x202.
    if (m_hCompanion && m_pfnSyncStart) m_pfnSyncStart(static_cast<DWORD>(m_nConduitKind) | flags | 0x100);
}

void BaseConduit::CompanionSyncStop(DWORD flags) {
    if (m_hCompanion && m_pfnSyncStop) m_pfnSyncStop(static_cast<DWORD>(m_nConduitKind) | flags | 0x200);
}

// Like the other forwarders it returns nothing, so a caller does not learn that a call was
// skipped.
void BaseConduit::CompanionSetMonitor(CString text, BOOL reading) {
    if (m_hCompanion && m_pfnSetMonitor) m_pfnSetMonitor(text, reading);
}

void BaseConduit::CompanionSetSteps(int steps) {
    if (m_hCompanion && m_pfnSetSteps) m_pfnSetSteps(steps);
}

void BaseConduit::CompanionStepDone() {
    if (m_hCompanion && m_pfnStepDone) m_pfnStepDone();
}

void BaseConduit::CompanionSetProgressRange(int range) {
    if (m_hCompanion && m_pfnSetProgressRange) m_pfnSetProgressRange(range);
}

void BaseConduit::CompanionSetProgress(int position) {
    if (m_hCompanion && m_pfnSetProgress) m_pfnSetProgress(position);
}
