// What the fuzz targets share: a world of their own for each input (UTC, a registry with the
// user's Software key, a HotSync folder in the temporary folder), a contacts conduit on it
// as OpenConduit makes it, and, when asked, a MAPI session on a store that holds the
// settings note.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "abconduit/conduit/AbConduit.h"
#include "abconduit/link/AbLink.h"
#include "abconduit/model/GContactsSchema.h"
#include "abconduit/model/GContactsTable.h"
#include "engine/LoggingState.h"
#include "engine/SettingsNote.h"
#include "outlook/mapi/MapiUtils.h"
#include "platform/mapi/mapix.h"
#include "platform/palm/SyncMgr.h"
#include "platform/sim/Outlook.h"
#include "platform/sim/OutlookSchema.h"
#include "platform/sim/World.h"
#include "resources/ConduitResources.h"

namespace fuzz {

using Bytes = std::vector<BYTE>;

// The HotSync folder of this process, made once and emptied for each input.
inline const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        setenv("TZ", "UTC", 1);
        tzset();
        auto path = std::filesystem::temp_directory_path() / ("conduit-fuzz-" + std::to_string(getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Folder(), ec);
        });
        return path;
    }();
    return folder;
}

inline void EmptyFolder() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Folder(), ec))
        std::filesystem::remove_all(entry.path(), ec);
}

inline void WriteFile(const std::string& name, const uint8_t* data, size_t size) {
    std::ofstream out(Folder() / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A new world and conduit for one input.
class Conduit {
public:
    explicit Conduit(bool withNote = false) {
        EmptyFolder();
        sim::world().reset();
        sim::world().registry.create(sim::Hive::CurrentUser, "Software");
        std::memset(&props, 0, sizeof props);
        const std::string path = Folder().string() + "/";
        std::strncpy(props.m_PathName, path.c_str(), sizeof props.m_PathName - 1);
        std::strncpy(props.m_UserName, "Ann Lee", sizeof props.m_UserName - 1);
        props.m_RemoteName[0] = remoteName;
        props.m_nRemoteCount = 1;
        props.m_Creator = sim::kContactsCreator;
        props.m_DbType = sim::kContactsType;
        kdResetLoggingState();
        conduit = std::make_unique<AbConduit>(&Progress, &props, kdResourceModule());
        conduit->m_debugLog.m_strFolder = props.m_PathName;
        conduit->m_debugLog.m_strFileName = "ZuruVed.txt";
        if (withNote) SetUpNote();
    }
    ~Conduit() {
        if (session) conduit->MapiLogoff();
        conduit.reset();
        ResetMapiUtilsForTests();
        MapiResetForTests();
    }
    Conduit(const Conduit&) = delete;
    Conduit& operator=(const Conduit&) = delete;

    // A binary named property of the product's set on the note, as the conduit's streams are.
    void SetNoteStream(LONG id, const uint8_t* data, size_t size) {
        const auto key = sim::PropKey::Named(sim::Guid::parse("{2A3F0961-88FE-11D1-80F1-0000C042D8FB}").value(), id);
        note->props[key] = sim::Value::Bin(sim::Bytes(data, data + size));
        sim::world().outlook.mapNames(*store, note->props);
    }

    static void Progress(char*) {}

    CSyncProperties props{};
    char remoteName[32] = "ContactsDB-PAdd";
    std::unique_ptr<AbConduit> conduit;
    sim::Store* store = nullptr;
    sim::Item* note = nullptr;
    LPMAPISESSION session = nullptr;

private:
    void SetUpNote() {
        MapiResetForTests();
        ResetMapiUtilsForTests();
        sim::Outlook& o = sim::world().outlook;
        store = &o.addStore("Personal Folders");
        o.addProfile("Outlook", {store}, store);
        auto item = std::make_unique<sim::Item>();
        item->props[sim::keys::MessageClass()] = sim::Value::Str("IPM.QuillZR.Settings");
        if (o.insertItem(*store, *store->root, std::move(item), &note) != S_OK) std::abort();
        MAPIInitialize(nullptr);
        if (MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED, &session) != S_OK) std::abort();
        SetMapiSession(session);
        conduit->m_pSession = session;
        conduit->m_bMapiInitialized = TRUE;
        conduit->m_strDefaultStoreId = sim::HexText(o.storeEntryId(*store)).c_str();
        conduit->m_szNoteEntryID = sim::HexText(o.itemEntryId(*store, *note)).c_str();
    }
};

}  // namespace fuzz
