// A small simulated Outlook for the MAPI and object-model tests: one profile "Outlook" that
// Outlook has open, its store "Personal Folders" with a few contacts in Contacts.
#pragma once
#include <cstdlib>
#include <ctime>

#include "platform/com/unknown.h"
#include "platform/mapi/mapix.h"
#include "platform/sim/OutlookSchema.h"
#include "platform/sim/World.h"

namespace outlook_test {

// tzset is what reads TZ, so it has to follow setenv. With UTC0, local times come out the same on
// each machine.
inline void FixTimeZone() {
    setenv("TZ", "UTC0", 1);
    tzset();
}

// Wraps the one shared sim::world(): constructing a World wipes what an earlier test left there.
// store and contacts point into that shared state, so they must not be used after a reset or load.
struct World {
    sim::Outlook& o = sim::world().outlook;
    sim::Store* store = nullptr;
    sim::Folder* contacts = nullptr;

    World() {
        FixTimeZone();
        sim::world().reset();
        MapiResetForTests();
        store = &o.addStore("Personal Folders");
        o.addProfile("Outlook", {store}, store);
        contacts = store->defaultFolder(sim::kFolderContacts);
    }

    // The name arguments are written over the copy of more and so win over its entries; an empty
    // first leaves FirstName as more has it.
    sim::Item& contact(const std::string& last, const std::string& first = "",
                       const std::map<std::string, std::string>& more = {}) {
        std::map<std::string, std::string> f = more;
        f["LastName"] = last;
        if (!first.empty()) f["FirstName"] = first;
        return o.addContact(*store, *contacts, f);
    }
};

// Logs on to the session Outlook has open.
inline LPMAPISESSION Logon() {
    MAPIInitialize(nullptr);
    LPMAPISESSION s = nullptr;
    MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED, &s);
    return s;
}

inline LPMDB OpenStore(LPMAPISESSION s, const sim::Store& st) {
    sim::Bytes id = sim::world().outlook.storeEntryId(st);
    LPMDB mdb = nullptr;
    s->OpenMsgStore(0, static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), nullptr,
                    MAPI_BEST_ACCESS, &mdb);
    return mdb;
}

// Returns null on failure. The cast is a static_cast, not a QueryInterface, so T must be the
// interface the entry really implements.
template <class T>
T* OpenById(LPMDB mdb, const sim::Bytes& id) {
    ULONG type = 0;
    LPUNKNOWN u = nullptr;
    if (FAILED(mdb->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(const_cast<uint8_t*>(id.data())),
                              nullptr, MAPI_BEST_ACCESS, &type, &u)))
        return nullptr;
    return static_cast<T*>(u);
}

// Reads the binary arm of the union, so v must hold a binary property. The bytes are copied.
inline sim::Bytes BinOf(const SPropValue& v) { return sim::Bytes(v.Value.bin.lpb, v.Value.bin.lpb + v.Value.bin.cb); }

}  // namespace outlook_test
