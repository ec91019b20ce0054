// Writes the seed inputs of the device formats with the PIM adaptor's own encoders:
// seed_writer CORPUS_FOLDER makes CORPUS_FOLDER/handheld_record/*.bin and appinfo/*.bin
// (each with a truncated copy), and hex_ids/note-ids.txt: the store and note ids of the
// fuzz targets' settings note. Not part of the normal build (target fuzz_seed_writer).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/palm/adaptor/ContactData.h"
#include "platform/sim/Outlook.h"
#include "platform/sim/OutlookSchema.h"
#include "platform/sim/World.h"
#include "tests/support/SampleContacts.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& file, const std::vector<BYTE>& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A record seed: attributes byte, anniversary flag byte, then the record.
void WriteRecord(const fs::path& dir, const std::string& name, const pim::ContactData& c, BYTE attributes) {
    std::vector<BYTE> bytes;
    if (pim::EncodeContact(c, bytes) != S_OK) std::abort();
    std::vector<BYTE> seed{attributes, 1};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    Write(dir / (name + ".bin"), seed);
    seed.resize(seed.size() * 2 / 3);
    Write(dir / (name + "-cut.bin"), seed);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_writer CORPUS_FOLDER\n");
        return 2;
    }
    const fs::path corpus(argv[1]);

    pim::ContactData small;
    small.lastName = "Lee";
    small.firstName = "Ann";
    WriteRecord(corpus / "handheld_record", "name-only", small, 0);

    WriteRecord(corpus / "handheld_record", "every-field", FullContact(), 0x40);

    pim::AppInfoData info = pim::DefaultAppInfo();
    std::vector<BYTE> bytes;
    if (pim::EncodeAppInfo(info, bytes) != S_OK) return 1;
    Write(corpus / "appinfo" / "default.bin", bytes);
    info.categories.push_back({1, 17, 1, true, "Business"});
    info.categories.push_back({4, 41, 4, false, "Personal"});
    info.customLabels = {"Spouse", "Hobby", "", "Four"};
    if (pim::EncodeAppInfo(info, bytes) != S_OK) return 1;
    Write(corpus / "appinfo" / "categories.bin", bytes);
    bytes.resize(bytes.size() / 2);
    Write(corpus / "appinfo" / "categories-cut.bin", bytes);
    Write(corpus / "appinfo" / "empty.bin", {});

    // The fuzz targets' store and note, made as they make them.
    sim::world().reset();
    sim::Outlook& o = sim::world().outlook;
    sim::Store* store = &o.addStore("Personal Folders");
    o.addProfile("Outlook", {store}, store);
    auto item = std::make_unique<sim::Item>();
    item->props[sim::keys::MessageClass()] = sim::Value::Str("IPM.QuillZR.Settings");
    sim::Item* note = nullptr;
    if (o.insertItem(*store, *store->root, std::move(item), &note) != S_OK) return 1;
    const std::string ids = sim::HexText(o.storeEntryId(*store)) + '\0' + sim::HexText(o.itemEntryId(*store, *note));
    Write(corpus / "hex_ids" / "note-ids.txt", std::vector<BYTE>(ids.begin(), ids.end()));
    return 0;
}
