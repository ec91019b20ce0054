#include "platform/sim/World.h"

#include <nlohmann/json.hpp>

#include "platform/sim/JsonField.h"

namespace sim {

World& world() {
    // Never destroyed: code that runs at exit (a library's static objects) may still use it.
    static World* w = new World;
    return *w;
}

void World::reset() {
    clock.reset();
    desktop.reset();
    registry.reset();
    user.reset();
    faults.reset();
    calls.reset();
    handheld.reset();
    hotsyncLog.reset();
    outlook.reset();
    companion.reset();
}

void World::load(const std::filesystem::path& dir) {
    reset();
    try {
        Json doc = Json::object();
        ReadJsonFile(dir / "world.json", doc);
        JsonField(doc, "world.json").object({"clock", "desktop", "answers", "faults", "companion", "outlook"});
        clock.load(dir, doc);
        desktop.load(dir, doc);
        registry.load(dir, doc);
        user.load(dir, doc);
        faults.load(dir, doc);
        calls.load(dir, doc);
        handheld.load(dir, doc);
        hotsyncLog.load(dir, doc);
        outlook.load(dir, doc);
        companion.load(dir, doc);
    } catch (const WorldFileError&) {
        reset();
        throw;
    } catch (const nlohmann::json::exception& e) {
        reset();
        throw WorldFileError("world.json", e.what());
    }
}

void World::save(const std::filesystem::path& dir) const {
    std::filesystem::create_directories(dir);
    Json doc = Json::object();
    clock.save(dir, doc);
    desktop.save(dir, doc);
    registry.save(dir, doc);
    user.save(dir, doc);
    faults.save(dir, doc);
    calls.save(dir, doc);
    handheld.save(dir, doc);
    hotsyncLog.save(dir, doc);
    outlook.save(dir, doc);
    companion.save(dir, doc);
    WriteJsonFile(dir / "world.json", doc);
}

int32_t PlatformCall(const char* name) {
    World& w = world();
    w.calls.record(name);
    return w.faults.check(name);
}

}  // namespace sim
