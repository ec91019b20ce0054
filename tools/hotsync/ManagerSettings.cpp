// "hotsync.json": what the HotSync Manager keeps for a world.
#include <nlohmann/json.hpp>

#include "platform/sim/JsonField.h"
#include "tools/hotsync/Harness.h"

namespace hotsync {

// Carries ManagerSettings to and from its JSON file. Loading returns the defaults when
// ReadJsonFile yields false, and an absent key likewise leaves its field at the default. Saving
// builds the document from the struct alone, so a caller changing one setting must load the others
// first.
ManagerSettings LoadManagerSettings(const fs::path& dir) {
    ManagerSettings s;
    sim::Json doc;
    if (!sim::ReadJsonFile(dir / "hotsync.json", doc)) return s;
    const sim::JsonField top(doc, "hotsync.json");
    top.object({"user", "syncType", "nextSyncType", "usersSynchronisedHere"});
    s.user = top.text("user", std::string());
    for (auto [key, field] : {std::pair{"syncType", &s.syncType}, std::pair{"nextSyncType", &s.nextSyncType}})
        if (top.has(key)) *field = static_cast<DWORD>(top.at(key).unsignedInteger(0xFFFFFFFFu));
    if (top.has("usersSynchronisedHere")) {
        const sim::JsonField list = top.at("usersSynchronisedHere");
        for (size_t i = 0, n = list.array(100000); i < n; ++i) s.usersSynchronisedHere.push_back(list[i].text());
    }
    return s;
}

void SaveManagerSettings(const fs::path& dir, const ManagerSettings& s) {
    sim::Json doc = sim::Json{{"user", s.user}};
    // Unset actions are left out, so loading finds no key and keeps them unset; an action of 0 is
    // written and comes back as set.
    if (s.syncType) doc["syncType"] = *s.syncType;
    if (s.nextSyncType) doc["nextSyncType"] = *s.nextSyncType;
    if (!s.usersSynchronisedHere.empty()) doc["usersSynchronisedHere"] = s.usersSynchronisedHere;
    sim::WriteJsonFile(dir / "hotsync.json", doc);
}

}  // namespace hotsync
