// MAPI initialisation, logon, sessions and the profile administration.
#include <algorithm>
#include <strings.h>

#include "platform/mapi/MapiImpl.h"

namespace mapi_impl {
namespace {

// Implements the MAPI entry points for start-up, logon and profile listing on top of the simulated
// Outlook state reached through O(). MAPILogonEx and MAPIAdminProfiles need a prior successful
// MAPIInitialize, tracked by this counter, and hand back a Session or a ProfAdmin. A Session keeps
// only its profile's name and looks the profile up again on each use, so tables and stores reflect
// the current state. Calls are first passed to Call(), whose non-zero result ends the operation
// early.
int g_initCount = 0;

// Rows are keyed by the upper 16 bits of a tag, without its type. PR_DISPLAY_NAME_A (0x3001001E)
// and its Unicode form (0x3001001F) therefore both map to 0x3001.
uint16_t Id(ULONG tag) { return static_cast<uint16_t>(PROP_ID(tag)); }

// Methods share a pattern: check and clear the output pointer, call enter(), resolve profile(),
// then pass the result through fail(). A null output pointer is refused before enter(), so it
// leaves the last error text untouched.
class Session final : public ComObject<IMAPISession> {
public:
    explicit Session(std::string profile) : m_profile(std::move(profile)) {}

    // The text stays from the most recent recorded failure; a later success does not clear it.
    HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
        return MakeError(m_lastError.empty() ? "No error." : m_lastError, error);
    }
    HRESULT GetMsgStoresTable(ULONG, LPMAPITABLE* table) override {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        if (HRESULT hr = enter("GetMsgStoresTable")) return hr;
        sim::Profile* p = profile();
        if (!p) return fail(MAPI_E_END_OF_SESSION);
        // The callback captures a copy of the name, not the profile pointer or this session, so it
        // depends on neither staying alive.
        std::string name = p->name;
        *table = NewTable(
            [name] {
                std::vector<RowMap> rows;
                sim::Profile* pr = O().profile(name);
                // A profile that has disappeared gives an empty table rather than an error.
                if (!pr) return rows;
                for (const auto& uid : pr->stores) {
                    sim::Store* st = O().storeByUid(uid);
                    // A uid listed in the profile but with no matching store is left out of the
                    // rows.
                    if (!st) continue;
                    RowMap r = StoreRow(*st);
                    const bool def = uid == pr->defaultStore;
                    r[Id(PR_DEFAULT_STORE)] = sim::Value::Bool(def);
                    r[Id(PR_RESOURCE_FLAGS)] = sim::Value::Long(def ? 1 : 0);
                    r[Id(PR_PROVIDER_DISPLAY)] = sim::Value::Str("Personal Folders");
                    rows.push_back(std::move(r));
                }
                return rows;
            },
            {PR_ENTRYID, PR_DISPLAY_NAME, PR_DEFAULT_STORE, PR_INSTANCE_KEY});
        return S_OK;
    }
    HRESULT OpenMsgStore(ULONG_PTR, ULONG cb, LPENTRYID id, LPCIID iid, ULONG, LPMDB* store) override {
        if (!store) return MAPI_E_INVALID_PARAMETER;
        *store = nullptr;
        if (HRESULT hr = enter("OpenMsgStore")) return hr;
        sim::Profile* p = profile();
        if (!p) return fail(MAPI_E_END_OF_SESSION);
        sim::Store* st = O().storeByEntryId(BytesOf(cb, id));
        if (!st) return fail(MAPI_E_INVALID_ENTRYID);
        // A store can exist yet belong to another profile. That gives MAPI_E_NOT_FOUND, while an
        // id matching no store at all gives MAPI_E_INVALID_ENTRYID above.
        if (std::find(p->stores.begin(), p->stores.end(), st->uid) == p->stores.end()) return fail(MAPI_E_NOT_FOUND);
        LPUNKNOWN u = nullptr;
        HRESULT hr = HandOut(NewStoreObject(st->uid), iid, &u);
        *store = static_cast<LPMDB>(u);
        return fail(hr);
    }
    HRESULT OpenAddressBook(ULONG_PTR, LPCIID iid, ULONG, LPADRBOOK* book) override {
        if (!book) return MAPI_E_INVALID_PARAMETER;
        *book = nullptr;
        if (HRESULT hr = enter("OpenAddressBook")) return hr;
        if (!profile()) return fail(MAPI_E_END_OF_SESSION);
        LPUNKNOWN u = nullptr;
        HRESULT hr = HandOut(NewAddressBook(m_profile), iid, &u);
        *book = static_cast<LPADRBOOK>(u);
        return fail(hr);
    }
    HRESULT GetStatusTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    // Accepts the id of a store or of an object inside one. The store lookup comes first;
    // otherwise the owning store's uid is derived from the id and OpenInStore does the rest.
    HRESULT OpenEntry(ULONG cb, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type, LPUNKNOWN* object) override {
        if (!object) return MAPI_E_INVALID_PARAMETER;
        *object = nullptr;
        if (HRESULT hr = enter("OpenEntry")) return hr;
        sim::Profile* p = profile();
        if (!p) return fail(MAPI_E_END_OF_SESSION);
        const sim::Bytes bytes = BytesOf(cb, id);
        if (sim::Store* st = O().storeByEntryId(bytes)) {
            if (std::find(p->stores.begin(), p->stores.end(), st->uid) == p->stores.end())
                return fail(MAPI_E_NOT_FOUND);
            if (type) *type = MAPI_STORE;
            return fail(HandOut(NewStoreObject(st->uid), iid, object));
        }
        std::optional<sim::Bytes> uid = O().storeUidOfObjectId(bytes);
        // An id with no recognisable store and an id from a store outside this profile get the
        // same error, so the caller cannot tell them apart.
        if (!uid || std::find(p->stores.begin(), p->stores.end(), *uid) == p->stores.end())
            return fail(MAPI_E_INVALID_ENTRYID);
        (void)flags;
        return fail(OpenInStore(*uid, cb, id, iid, type, object));
    }
    HRESULT CompareEntryIDs(ULONG cb1, LPENTRYID id1, ULONG cb2, LPENTRYID id2, ULONG, ULONG* result) override {
        if (!result) return MAPI_E_INVALID_PARAMETER;
        *result = FALSE;
        if (HRESULT hr = enter("CompareEntryIDs")) return hr;
        if (!profile()) return fail(MAPI_E_END_OF_SESSION);
        *result = O().sameEntry(BytesOf(cb1, id1), BytesOf(cb2, id2)) ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT QueryIdentity(ULONG* cb, LPENTRYID* id) override {
        if (cb) *cb = 0;
        if (id) *id = nullptr;
        return MAPI_E_NO_SUPPORT;
    }
    // Only sets a flag. From then on profile() returns null, so methods that need the profile
    // answer MAPI_E_END_OF_SESSION, while a repeated Logoff can still succeed.
    HRESULT Logoff(ULONG_PTR, ULONG, ULONG) override {
        if (HRESULT hr = enter("Logoff")) return hr;
        m_loggedOff = true;
        return S_OK;
    }
    HRESULT SetDefaultStore(ULONG, ULONG cb, LPENTRYID id) override {
        if (HRESULT hr = enter("SetDefaultStore")) return hr;
        sim::Profile* p = profile();
        sim::Store* st = O().storeByEntryId(BytesOf(cb, id));
        if (!p) return fail(MAPI_E_END_OF_SESSION);
        if (!st || std::find(p->stores.begin(), p->stores.end(), st->uid) == p->stores.end())
            return fail(MAPI_E_NOT_FOUND);
        // Changes the shared profile, not just this session, so store tables built for the same
        // profile mark the new default when their rows are next produced.
        p->defaultStore = st->uid;
        return S_OK;
    }

private:
    std::string m_profile;
    bool m_loggedOff = false;
    std::string m_lastError;

    // Null means either logged off or the profile no longer exists; callers treat both as the end
    // of the session.
    sim::Profile* profile() { return m_loggedOff ? nullptr : O().profile(m_profile); }
    // Must run before fail(), because it stores the method name that fail() uses. A failing
    // OpenEntry, for example, leaves "IMAPISession::OpenEntry failed." as the error text.
    HRESULT enter(const char* method) {
        const std::string op = std::string("IMAPISession::") + method;
        m_lastMethod = op;
        HRESULT hr = Call(op.c_str());
        if (hr) m_lastError = op + " failed.";
        return hr;
    }
    // Returns hr unchanged and records text only for failure codes, so success results can be
    // passed through it too.
    HRESULT fail(HRESULT hr) {
        if (FAILED(hr)) m_lastError = m_lastMethod + " failed.";
        return hr;
    }
    std::string m_lastMethod;
};

class ProfAdmin final : public ComObject<IProfAdmin> {
public:
    HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override { return MakeError("No error.", error); }
    HRESULT GetProfileTable(ULONG, LPMAPITABLE* table) override {
        if (!table) return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        if (HRESULT hr = Call("IProfAdmin::GetProfileTable")) return hr;
        *table = NewTable(
            [] {
                std::vector<RowMap> rows;
                for (const sim::Profile& p : O().profiles) {
                    RowMap r;
                    r[Id(PR_DISPLAY_NAME)] = sim::Value::Str(p.name);
                    // The default is the first profile in the list, the same one MAPILogonEx picks
                    // for MAPI_USE_DEFAULT. Comparing addresses works only because p is a
                    // reference; a copy would never match.
                    r[Id(PR_DEFAULT_PROFILE)] = sim::Value::Bool(&p == &O().profiles.front());
                    rows.push_back(std::move(r));
                }
                return rows;
            },
            {PR_DISPLAY_NAME_A, PR_DEFAULT_PROFILE});
        return S_OK;
    }
    HRESULT CreateProfile(LPSTR, LPSTR, ULONG_PTR, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT DeleteProfile(LPSTR, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SetDefaultProfile(LPSTR, ULONG) override { return MAPI_E_NO_SUPPORT; }
};

}  // namespace
}  // namespace mapi_impl

using namespace mapi_impl;

// Calls are counted, so two initialisations and one MAPIUninitialize leave the count at 1 and MAPI
// still usable. If Call() reports an error the count does not change.
HRESULT MAPIInitialize(LPVOID) {
    if (HRESULT hr = Call("MAPIInitialize")) return hr;
    ++g_initCount;
    return S_OK;
}

void MAPIUninitialize() {
    Call("MAPIUninitialize");
    // Surplus calls stop at zero; a negative count would pass the !g_initCount checks as if
    // initialised.
    if (g_initCount > 0) --g_initCount;
}

bool MapiIsInitialized() { return g_initCount > 0; }

void MapiResetForTests() { g_initCount = 0; }

// Picks the profile in order: explicit name, running profile unless MAPI_NEW_SESSION is set, then
// the first profile if MAPI_USE_DEFAULT is set. With both flags and no name, the running profile
// is skipped and the first one is used.
HRESULT MAPILogonEx(ULONG_PTR, LPSTR profileName, LPSTR, ULONG flags, LPMAPISESSION* session) {
    if (!session) return MAPI_E_INVALID_PARAMETER;
    *session = nullptr;
    if (HRESULT hr = Call("MAPILogonEx")) return hr;
    if (!g_initCount) return MAPI_E_NOT_INITIALIZED;
    sim::Outlook& o = O();
    std::string name;
    if (profileName && *profileName) {
        sim::Profile* p = o.profile(profileName);
        // An unknown explicit name fails at once and never falls back to the running or default
        // profile.
        if (!p) return MAPI_E_LOGON_FAILED;
        name = p->name;
    } else if (!(flags & MAPI_NEW_SESSION) && o.runningProfile()) {
        name = o.runningProfile()->name;  // the session Outlook has open
    } else if ((flags & MAPI_USE_DEFAULT) && !o.profiles.empty()) {
        name = o.profiles.front().name;
    } else {
        return MAPI_E_LOGON_FAILED;
    }
    *session = new Session(name);
    return S_OK;
}

HRESULT MAPIAdminProfiles(ULONG, LPPROFADMIN* profAdmin) {
    if (!profAdmin) return MAPI_E_INVALID_PARAMETER;
    *profAdmin = nullptr;
    if (HRESULT hr = Call("MAPIAdminProfiles")) return hr;
    if (!g_initCount) return MAPI_E_NOT_INITIALIZED;
    *profAdmin = new ProfAdmin();
    return S_OK;
}
