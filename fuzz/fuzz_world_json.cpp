// The world's files: the input's first byte chooses the file ("world.json", "registry.json",
// "handheld.json", "outlook.json" or the harness's "hotsync.json") that gets the rest. The
// world loads it (a file it refuses gives a WorldFileError that names it), saves itself to a
// second folder and loads that again.
#include <filesystem>

#include "fuzz/FuzzConduit.h"
#include "platform/sim/Json.h"
#include "tools/hotsync/Harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kFiles[] = {"world.json", "registry.json", "handheld.json", "outlook.json",
                                         "hotsync.json"};
    if (size == 0) return 0;
    const int file = data[0] % 5;
    fuzz::EmptyFolder();
    const std::filesystem::path dir = fuzz::Folder() / "world";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / kFiles[file], std::ios::binary)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    try {
        if (file == 4) {
            hotsync::ManagerSettings settings = hotsync::LoadManagerSettings(dir);
            hotsync::SaveManagerSettings(fuzz::Folder(), settings);
            hotsync::LoadManagerSettings(fuzz::Folder());
        } else {
            sim::world().load(dir);
            const std::filesystem::path again = fuzz::Folder() / "again";
            sim::world().save(again);
            sim::world().load(again);
        }
    } catch (const sim::WorldFileError&) {
    }
    sim::world().reset();
    return 0;
}
