// The companion library over the simulated world: Outlook's answers come from the world's
// Outlook (its object model for the Application and NameSpace), the progress monitor
// records every call in the world's companion area.
#include "platform/companion/QuillZR.h"

#include <cstring>
#include <memory>

#include "platform/mfc/CException.h"
#include "platform/outlookom/OlWrappers.h"
#include "platform/outlookom/OutlookApp.h"
#include "platform/sim/OutlookSchema.h"
#include "platform/sim/World.h"

namespace {

sim::Companion& Monitor() { return sim::world().companion; }
sim::Outlook& Outlook() { return sim::world().outlook; }

// Every function is a platform call: recorded, and failed by an injected fault (then it
// gives its own failure value).
// (The names are this file's own short literals: the full name fits the buffer.)
bool Failed(const char* name) {
    char full[64] = "QuillZR.";
    std::strncat(full, name, sizeof full - sizeof "QuillZR.");
    return sim::PlatformCall(full) != 0;
}

BOOL VersionIs(const char* name, sim::OutlookVersion v) {
    if (Failed(name)) return FALSE;
    return Outlook().version == v ? TRUE : FALSE;
}

// The hidden note that keeps the conduit's shared settings: an item of its own message
// class in the root folder of the profile's default store, made on the first attach.
constexpr const char* kNoteClass = "IPM.QuillZR.Settings";
constexpr const char* kNoteSubject = "Quillon ZR Settings";

std::string SettingsNoteEntryId() {
    sim::Outlook& ol = Outlook();
    sim::Profile* profile = ol.runningProfile();
    sim::Store* store = profile ? ol.defaultStore(*profile) : nullptr;
    if (!store || !store->root) return {};
    for (const auto& item : store->root->items)
        if (item->messageClass() == kNoteClass) return sim::HexText(ol.itemEntryId(*store, *item));
    auto note = std::make_unique<sim::Item>();
    note->props[sim::keys::MessageClass()] = sim::Value::Str(kNoteClass);
    note->props[sim::keys::Subject()] = sim::Value::Str(kNoteSubject);
    sim::Item* made = nullptr;
    if (FAILED(ol.insertItem(*store, *store->root, std::move(note), &made)) || !made) return {};
    return sim::HexText(ol.itemEntryId(*store, *made));
}

BOOL Record(const char* name, std::vector<int64_t> numbers, std::vector<std::string> texts = {}) {
    if (Failed(name)) return FALSE;
    Monitor().record(sim::MonitorCall{name, std::move(numbers), std::move(texts)});
    return TRUE;
}

}  // namespace

extern "C" {

IDispatch* GetOlApplication(CString&, CString& noteEntryId, CkdError&) {
    noteEntryId.Empty();
    if (Failed("GetOlApplication")) return reinterpret_cast<IDispatch*>(-1);
    IDispatch* app = nullptr;
    if (!Outlook().runningProfile() || FAILED(OlGetApplication(&app)) || !app)
        return reinterpret_cast<IDispatch*>(-1);
    noteEntryId = SettingsNoteEntryId().c_str();
    return app;
}

IDispatch* GetOlNameSpace() {
    if (Failed("GetOlNameSpace")) return nullptr;
    IDispatch* app = nullptr;
    if (FAILED(OlGetApplication(&app)) || !app) return nullptr;
    LPDISPATCH ns = nullptr;
    try {
        _Application application(app);
        ns = application.GetNamespace("MAPI");
    } catch (CException* e) {
        e->Delete();
    }
    return ns;
}

BOOL IsNewOutlookProfile() {
    if (Failed("IsNewOutlookProfile")) return FALSE;
    sim::Profile* profile = Outlook().profile(Outlook().currentProfile);
    return profile && profile->isNew ? TRUE : FALSE;
}

BOOL IsOutlook98() { return VersionIs("IsOutlook98", sim::OutlookVersion::V98); }
BOOL IsOutlook2000() { return VersionIs("IsOutlook2000", sim::OutlookVersion::V2000); }
BOOL IsOutlook2002() { return VersionIs("IsOutlook2002", sim::OutlookVersion::V2002); }
BOOL IsOutlook2003() { return VersionIs("IsOutlook2003", sim::OutlookVersion::V2003); }
BOOL IsOutlookTooNew() { return VersionIs("IsOutlookTooNew", sim::OutlookVersion::TooNew); }
BOOL IsOutlookTooOld() { return VersionIs("IsOutlookTooOld", sim::OutlookVersion::TooOld); }

BOOL OutlookTooNotified() {
    if (Failed("OutlookTooNotified")) return FALSE;
    return Monitor().takeToldUnsupported() ? TRUE : FALSE;
}

BOOL GetProfile(CString& profile) {
    if (Failed("GetProfile")) {
        profile.Empty();
        return FALSE;
    }
    profile = Outlook().currentProfile.c_str();
    return profile.IsEmpty() ? FALSE : TRUE;
}

BOOL CheckVersion() {
    if (Failed("CheckVersion")) return FALSE;
    return Outlook().version == sim::OutlookVersion::TooNew || Outlook().version == sim::OutlookVersion::TooOld
               ? FALSE
               : TRUE;
}

void SetShowEosHelp(BOOL) { Failed("SetShowEosHelp"); }

BOOL SyncStart(DWORD flags) { return Record("SyncStart", {flags}); }
BOOL SyncStop(DWORD flags) { return Record("SyncStop", {flags}); }
BOOL SetMonitor(CString& text, BOOL reading) { return Record("SetMonitor", {reading}, {text.str()}); }
BOOL SetSteps(int steps) { return Record("SetSteps", {steps}); }
BOOL StepDone() { return Record("StepDone", {}); }
BOOL SetProgressRange(int range) { return Record("SetProgressRange", {range}); }
BOOL SetProgress(int position) { return Record("SetProgress", {position}); }
BOOL SetLogFile(CString& name, CString& path) { return Record("SetLogFile", {}, {name.str(), path.str()}); }

}  // extern "C"
