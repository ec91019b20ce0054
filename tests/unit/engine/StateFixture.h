// A contacts conduit with a MAPI session on a simulated Outlook store that holds the settings
// note, as the run has them when it loads and saves its state; and the bytes of the state
// files and of the note's streams.
#pragma once
#include <optional>

#include "engine/SettingsNote.h"
#include "outlook/mapi/CMsgStoreCache.h"
#include "outlook/mapi/MapiUtils.h"
#include "platform/mapi/mapix.h"
#include "platform/sim/Outlook.h"
#include "platform/sim/OutlookSchema.h"
#include "unit/engine/ConduitFixture.h"

// Adds to the base fixture a simulated profile with one store, one settings note in its root
// folder and an open session. All conduits of a test share that session and note, so state saved
// by one run is there for the next. Tests reach the streams and files directly, past the conduit,
// to prepare and check them.
class StateTest : public ConduitTest {
protected:
    using Bytes = std::vector<BYTE>;

    void SetUp() override {
        ConduitTest::SetUp();
        // Both resets come before the store is made, so that nothing from an earlier test remains
        // in the MAPI layer or its helpers.
        MapiResetForTests();
        ResetMapiUtilsForTests();
        store = &o().addStore("Personal Folders");
        o().addProfile("Outlook", {store}, store);
        auto item = std::make_unique<sim::Item>();
        item->props[sim::keys::MessageClass()] = sim::Value::Str("IPM.QuillZR.Settings");
        // The item is moved into the store, and note receives a plain pointer to it; the fixture
        // must not delete it.
        ASSERT_EQ(o().insertItem(*store, *store->root, std::move(item), &note), S_OK);
        MAPIInitialize(nullptr);
        ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED, &session), S_OK);
        SetMapiSession(session);
        SetUp_Note();
    }
    // The conduit on the session, with the default store and the note's entry id.
    void SetUp_Note() {
        // These fields put the conduit in the state of a run that is already logged on and knows
        // its note. The ids are passed as hexadecimal text.
        conduit->m_pSession = session;
        conduit->m_bMapiInitialized = TRUE;
        conduit->m_strDefaultStoreId = sim::HexText(o().storeEntryId(*store)).c_str();
        conduit->m_szNoteEntryID = sim::HexText(o().itemEntryId(*store, *note)).c_str();
    }
    // A conduit of the next run (the one before leaves the session open).
    void NextConduit() {
        // The assignment below destroys the old conduit, so the session is detached first;
        // otherwise its clean-up could close the session that the next conduit needs.
        conduit->m_pSession = nullptr;
        conduit->m_bMapiInitialized = FALSE;
        conduit = std::make_unique<AbConduit>(&Progress, &props, kdResourceModule());
        conduit->m_debugLog.m_strFolder = props.m_PathName;
        conduit->m_debugLog.m_strFileName = "ZuruVed.txt";
        SetUp_Note();
    }
    void TearDown() override {
        // The logoff needs the conduit and the simulated store, so it runs before the base fixture
        // and the MAPI state are taken down.
        conduit->MapiLogoff();
        ConduitTest::TearDown();
        ResetMapiUtilsForTests();
        MapiResetForTests();
    }

    static sim::Outlook& o() { return sim::world().outlook; }
    static sim::PropKey NoteKey(LONG id) {
        // A stream is a named property, identified by this GUID together with the numeric id.
        return sim::PropKey::Named(sim::Guid::parse("{2A3F0961-88FE-11D1-80F1-0000C042D8FB}").value(), id);
    }
    // Returns no value for an absent stream and an empty vector for one without bytes, so tests
    // can tell the two apart.
    std::optional<Bytes> NoteStream(LONG id) const {
        auto it = note->props.find(NoteKey(id));
        if (it == note->props.end()) return std::nullopt;
        return Bytes(it->second.bin.begin(), it->second.bin.end());
    }
    void SetNoteStream(LONG id, const Bytes& bytes) {
        note->props[NoteKey(id)] = sim::Value::Bin(sim::Bytes(bytes.begin(), bytes.end()));
        // Writing to the property map goes round the MAPI interface, so the names have to be
        // mapped in the store separately.
        o().mapNames(*store, note->props);
    }

    std::optional<Bytes> File(const char* name) const {
        if (!std::filesystem::exists(folder / name)) return std::nullopt;
        std::string text = FileText(name);
        return Bytes(text.begin(), text.end());
    }
    void WriteFile(const char* name, const Bytes& bytes) const {
        // Binary mode keeps line-feed bytes as they are, and opening the file this way discards
        // its former content.
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static Bytes Fixture(const char* name) {
        std::ifstream in(std::string(TEST_SOURCE_DIR) + "/fixtures/" + name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Every file name of the HotSync folder, sorted.
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
        // The directory iterator gives no fixed order, so comparing with a list needs the sort.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> ErrorCodes() const {
        std::vector<std::string> out;
        const CkdErrorData* data = conduit->m_errors.GetData();
        // The data pointer may be null, in which case the result is an empty list.
        for (int i = 0; data && i < data->GetCount(); ++i) {
            char code[16];
            // Pads to eight upper-case hexadecimal digits, so code 5 becomes "00000005"; with the
            // terminator that fits the 16 bytes.
            std::snprintf(code, sizeof code, "%08X", data->GetEntry(i)->m_dwCode);
            out.emplace_back(code);
        }
        return out;
    }

    // Plain pointers into the simulated Outlook, set in SetUp and valid across NextConduit.
    sim::Store* store = nullptr;
    sim::Item* note = nullptr;
    LPMAPISESSION session = nullptr;
};
