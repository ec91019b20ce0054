// The simulated handheld: its databases and records, what a person does on the device,
// and the state of the Sync Manager session the desktop holds with it. Saved as
// "handheld.json" in the world folder: contact records appear as readable fields, other
// records as hex; each record carries a digest of its content, so a record edited in the
// file since the last save is loaded as changed on the device (dirty).
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/palm/adaptor/ContactData.h"
#include "platform/sim/Json.h"
#include "platform/win/wintypes.h"

namespace sim {

// Four-character codes as the handheld writes them ('PAdd' is 0x50416464).
constexpr DWORD FourCC(const char (&s)[5]) {
    return (static_cast<DWORD>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<DWORD>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<DWORD>(static_cast<unsigned char>(s[2])) << 8) | static_cast<unsigned char>(s[3]);
}

// The device's contacts database and the anniversary database beside it.
inline constexpr const char* kContactsDbName = "ContactsDB-PAdd";
constexpr DWORD kContactsCreator = FourCC("PAdd");
constexpr DWORD kContactsType = FourCC("DATA");
inline constexpr const char* kAnniversaryDbName = "AnniversaryDB-PAdd";
constexpr DWORD kAnniversaryType = FourCC("annv");

struct HandheldRecord {
    DWORD id = 0;          // 24 bits
    BYTE attributes = 0;   // 0x80 deleted, 0x40 dirty, 0x10 private, 0x08 archived
    BYTE category = 0;     // 0-15
    std::vector<BYTE> data;
    bool changedByDesktop = false;  // written or deleted through the Sync Manager in this session
};

struct HandheldDatabase {
    std::string name;
    int card = 0;
    DWORD creator = 0;
    DWORD type = 0;
    WORD version = 0;
    WORD flags = 0;
    DWORD modNumber = 0;
    int64_t modDate = 0;   // seconds since 1970 (UTC)
    std::vector<BYTE> appInfo;
    std::vector<HandheldRecord> records;  // in index order
    DWORD nextId = 1;      // ids handed out are never handed out again

    HandheldRecord* findRecord(DWORD id);
    int indexOf(DWORD id) const;  // -1 when absent
};

class Handheld {
public:
    static constexpr DWORD kMaxRecordId = 0xFFFFFF;

    std::vector<HandheldDatabase> databases;
    // Memory left on the device for record data (bytes): a write through the Sync Manager
    // that needs more is refused; -1 when there is no limit. "freeBytes" in the file.
    int64_t freeBytes = -1;

    // Whether the handheld's PIM adaptor is installed on the desktop (registered as a COM
    // server); "adaptorInstalled" in the file.
    bool adaptorInstalled() const { return m_adaptorInstalled; }
    void setAdaptorInstalled(bool installed);

    void reset();
    // Reads and writes "handheld.json" in dir. A missing file loads an empty handheld; a
    // malformed one throws WorldFileError naming what is wrong and leaves this object as it was.
    void load(const std::filesystem::path& dir, const Json& world);
    void save(const std::filesystem::path& dir, Json& world) const;
    // save() without putting the file in place: "handheld.json" written beside the old one
    // (CommitJsonStream moves it over), touching nothing else, so that it may run on a thread.
    void saveBeside(const std::filesystem::path& dir) const;

    HandheldDatabase* find(const std::string& name, int card = 0);
    HandheldDatabase* findByTypeCreator(DWORD type, DWORD creator);
    // A new empty database (throws std::invalid_argument when the name is taken or invalid).
    HandheldDatabase& addDatabase(const std::string& name, DWORD creator, DWORD type, int card = 0);
    // The contacts database, created when missing.
    HandheldDatabase& contacts();

    // What a person does on the device. Each sets the attributes the device sets (the
    // dirty bit among them) and moves the database's modification number and date on.
    // The record forms return false when the record does not exist or is deleted.
    DWORD add(HandheldDatabase& db, std::vector<BYTE> data, int category = 0, bool isPrivate = false);
    DWORD addContact(HandheldDatabase& db, const pim::ContactData& contact, int category = 0, bool isPrivate = false);
    bool edit(HandheldDatabase& db, DWORD id, std::vector<BYTE> data);
    bool editContact(HandheldDatabase& db, DWORD id, const pim::ContactData& contact);
    bool moveToCategory(HandheldDatabase& db, DWORD id, int category);
    bool remove(HandheldDatabase& db, DWORD id);      // marked deleted, data dropped
    bool archive(HandheldDatabase& db, DWORD id);     // marked archived, data kept
    bool markPrivate(HandheldDatabase& db, DWORD id, bool isPrivate = true);
    // The AppInfo block as the device's contacts application writes it.
    void setAppInfo(HandheldDatabase& db, const pim::AppInfoData& info);

    // Marks a change of the database (modification number and date).
    static void touch(HandheldDatabase& db);

    // The Sync Manager session (not saved). After a lost connection every call fails
    // with lostConnection.
    struct OpenDatabase {
        std::string name;
        int card = 0;
        BYTE mode = 0;
        size_t cursor = 0;  // next index of the modified-records walk
    };
    LONG lostConnection = 0;
    std::map<BYTE, OpenDatabase> open;
    std::set<DWORD> conduits;
    DWORD nextConduit = 1;

private:
    bool m_adaptorInstalled = true;
};

// Digest of what a person can change in a record (its data, category and flags).
std::string RecordDigest(const HandheldRecord& record);

}  // namespace sim
