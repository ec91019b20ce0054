// The companion library over the simulated world: Outlook's answers come from the world's
// Outlook, the progress monitor records every call in the world's companion area.
#include "platform/companion/QuillZR.h"

#include "platform/sim/World.h"

namespace {

sim::Companion& Monitor() { return sim::world().companion; }

BOOL Record(const char* name, std::vector<int64_t> numbers, std::vector<std::string> texts = {}) {
    Monitor().record(sim::MonitorCall{name, std::move(numbers), std::move(texts)});
    return TRUE;
}

}  // namespace

extern "C" {

IDispatch* GetOlApplication(CString&, CString& noteEntryId, CkdError&) {
    noteEntryId.Empty();
    return reinterpret_cast<IDispatch*>(-1);
}

IDispatch* GetOlNameSpace() { return nullptr; }

BOOL IsNewOutlookProfile() { return FALSE; }
BOOL IsOutlook98() { return FALSE; }
BOOL IsOutlook2000() { return FALSE; }
BOOL IsOutlook2002() { return FALSE; }
BOOL IsOutlook2003() { return FALSE; }
BOOL IsOutlookTooNew() { return FALSE; }
BOOL IsOutlookTooOld() { return FALSE; }

BOOL OutlookTooNotified() { return Monitor().takeToldUnsupported() ? TRUE : FALSE; }

BOOL GetProfile(CString& profile) {
    profile.Empty();
    return FALSE;
}

BOOL CheckVersion() { return IsOutlookTooNew() || IsOutlookTooOld() ? FALSE : TRUE; }

void SetShowEosHelp(BOOL) {}

BOOL SyncStart(DWORD flags) { return Record("SyncStart", {flags}); }
BOOL SyncStop(DWORD flags) { return Record("SyncStop", {flags}); }
BOOL SetMonitor(CString& text, BOOL reading) { return Record("SetMonitor", {reading}, {text.str()}); }
BOOL SetSteps(int steps) { return Record("SetSteps", {steps}); }
BOOL StepDone() { return Record("StepDone", {}); }
BOOL SetProgressRange(int range) { return Record("SetProgressRange", {range}); }
BOOL SetProgress(int position) { return Record("SetProgress", {position}); }
BOOL SetLogFile(CString& name, CString& path) { return Record("SetLogFile", {}, {name.str(), path.str()}); }

}  // extern "C"
