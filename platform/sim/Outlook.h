// The simulated Outlook: its profiles, message stores, folders, items and address book.
// MAPI (platform/mapi) and the object model (platform/outlookom) are two views of this one
// store; neither keeps a copy of what is stored here.
#pragma once
#include <array>
#include <filesystem>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sim/BoxedVector.h"
#include "platform/sim/FlatMap.h"
#include "platform/sim/Json.h"
#include "platform/win/wintypes.h"

namespace sim {

using Bytes = std::vector<uint8_t>;

// A GUID in its in-memory byte layout (first three fields little-endian).
struct Guid {
    std::array<uint8_t, 16> b{};
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; nullopt when malformed.
    static std::optional<Guid> parse(const std::string& text);
    std::string text() const;
    auto operator<=>(const Guid&) const = default;
};

extern const Guid kPsPublicStrings;    // {00020329-0000-0000-C000-000000000046}
extern const Guid kPsetidAddress;      // {00062004-0000-0000-C000-000000000046}
extern const Guid kPsetidAppointment;  // {00062002-0000-0000-C000-000000000046}
extern const Guid kPsetidCommon;       // {00062008-0000-0000-C000-000000000046}

// Where a property is stored: a tagged property id, or a named property (set and number,
// or set and string name). The set and name of a named property are kept once for the
// process, shared by every key that names them.
class PropKey {
public:
    uint16_t id = 0;  // a tagged property's id; 0 for a named property

    PropKey() = default;  // the named property {GUID_NULL, 0}
    static PropKey Tag(uint16_t id);
    static PropKey Named(const Guid& set, int32_t lid);
    static PropKey Named(const Guid& set, const std::string& name);
    bool named() const { return id == 0; }
    const Guid& set() const { return part().set; }
    bool isString() const { return part().isString; }
    int32_t lid() const { return part().lid; }
    const std::string& name() const { return part().name; }  // ANSI
    // "0x3A11", "{guid}:0x8082" or "{guid}:Keywords".
    std::string text() const;
    static std::optional<PropKey> parse(const std::string& text);
    std::strong_ordering operator<=>(const PropKey& o) const {
        if (auto c = id <=> o.id; c != 0) return c;
        if (m_name == o.m_name) return std::strong_ordering::equal;
        return part() <=> o.part();
    }
    bool operator==(const PropKey& o) const { return id == o.id && (m_name == o.m_name || part() == o.part()); }

private:
    struct Name {
        Guid set;
        bool isString = false;
        int32_t lid = 0;
        std::string name;
        auto operator<=>(const Name&) const = default;
    };
    static const Name kNoName;
    static const Name* Intern(Name name);
    const Name& part() const { return m_name ? *m_name : kNoName; }

    const Name* m_name = nullptr;  // null: {GUID_NULL, 0}
};

// MAPI property types used by the store.
enum : uint16_t {
    kPtI2 = 0x0002,
    kPtLong = 0x0003,
    kPtR4 = 0x0004,
    kPtDouble = 0x0005,
    kPtCurrency = 0x0006,
    kPtAppTime = 0x0007,
    kPtError = 0x000A,
    kPtBoolean = 0x000B,
    kPtI8 = 0x0014,
    kPtString8 = 0x001E,
    kPtUnicode = 0x001F,
    kPtSysTime = 0x0040,
    kPtClsid = 0x0048,
    kPtBinary = 0x0102,
    kPtMvFlag = 0x1000,
    kPtMvLong = 0x1003,
    kPtMvString8 = 0x101E,
    kPtMvBinary = 0x1102,
};

// One stored value. Text is ANSI; dates are FILETIME (100 ns since 1601, UTC).
struct Value {
    uint16_t type = 0;
    int64_t i = 0;  // I2, LONG, BOOLEAN, CURRENCY, I8, SYSTIME
    double d = 0;   // R4, DOUBLE, APPTIME
    std::string s;
    BoxedVector<uint8_t> bin;  // BINARY, CLSID
    BoxedVector<int64_t> mvi;
    BoxedVector<std::string> mvs;
    BoxedVector<Bytes> mvb;

    static Value Long(int32_t v);
    static Value Short(int16_t v);
    static Value Bool(bool v);
    static Value Double(double v);
    static Value Time(int64_t fileTime);
    static Value Currency(int64_t v);
    static Value Str(const std::string& v);
    static Value Bin(const Bytes& v);
    static Value MvLong(const std::vector<int64_t>& v);
    static Value MvStr(const std::vector<std::string>& v);
    bool operator==(const Value&) const = default;
};

// Properties in key order.
using PropMap = FlatMap<PropKey, Value>;

struct Attachment {
    std::string displayName;
    std::string fileName;
    Bytes data;
    int32_t type = 1;       // by value
    int32_t position = -1;  // rendering position in the body
    bool contactPhoto = false;
    bool operator==(const Attachment&) const = default;
};

// A user-defined field: its name and its object-model type; the value is the named
// property {PS_PUBLIC_STRINGS, name}.
struct UserPropDef {
    std::string name;
    int32_t type = 1;
    bool operator==(const UserPropDef&) const = default;
};

struct Item {
    uint64_t num = 0;  // object number in its store; 0 while the item is not saved
    PropMap props;
    std::vector<UserPropDef> userProps;
    std::vector<Attachment> attachments;
    bool locked = false;  // held by another program: the object model raises on EntryID

    std::string messageClass() const;
    const Value* get(const PropKey& k) const;
};

struct Folder {
    uint64_t num = 0;
    std::string name;
    std::optional<std::string> containerClass;
    std::optional<int32_t> offlineFlags;
    bool readOnly = false;
    PropMap props;  // further properties set through MAPI
    Folder* parent = nullptr;
    std::vector<std::unique_ptr<Folder>> folders;
    std::vector<std::unique_ptr<Item>> items;

    Folder* child(const std::string& name);  // case-insensitive
    // The message class that items of this folder take ("IPM.Contact" for "IPF.Contact").
    std::string defaultMessageClass() const;
};

// Object-model numbers of the default folders.
enum DefaultFolderId : int {
    kFolderDeletedItems = 3,
    kFolderOutbox = 4,
    kFolderSentMail = 5,
    kFolderInbox = 6,
    kFolderCalendar = 9,
    kFolderContacts = 10,
    kFolderJournal = 11,
    kFolderNotes = 12,
    kFolderTasks = 13,
    kFolderDrafts = 16,
};

struct Store {
    Bytes uid;  // 16 bytes, the store's identity inside its entry ids
    std::string name;
    // When not empty the object model reports the store id with these bytes appended: a
    // different text that MAPI's entry-id comparison equates with the store's entry id.
    Bytes objectModelIdTail;
    std::optional<Bytes> mappingSignature;
    std::optional<bool> offline;  // PR_STORE_OFFLINE; nullopt: the store has no such property
    bool offlineDenied = false;   // reading PR_STORE_OFFLINE is refused
    bool recordKeysInTables = true;
    bool longTermIdsInTables = false;
    bool shortTermIdsInTables = false;  // tables give short-term entry ids
    bool entryIdsInTables = true;       // false: a contents table's PR_ENTRYID is an error value
    std::unique_ptr<Folder> root;       // the top of the store's folder tree
    std::map<int, uint64_t> defaults;   // default folder id -> folder number
    uint64_t nextNum = 1;

    Folder* folder(uint64_t num);
    Item* item(uint64_t num, Folder** parent = nullptr);
    Folder* defaultFolder(int id);
    // Notes where an item was put (the store's own operations call it), so that finding
    // it does not walk the store.
    void placed(const Item& item, const Folder& folder, size_t index) {
        m_itemSlots[item.num] = ItemSlot{folder.num, index};
    }

private:
    // Where each item was last seen (folder number, index in its items), so that a lookup
    // by number does not walk the store. Checked at every use: items only move down in
    // their folder as earlier ones go, and anything else is found by walking again.
    struct ItemSlot {
        uint64_t folder = 0;
        size_t index = 0;
    };
    std::unordered_map<uint64_t, ItemSlot> m_itemSlots;
    Item* slotted(uint64_t num, Folder** parent);
    void indexItems();
    // Where each folder was last found, as child positions from the root: a lookup by
    // number follows that path, checking each step, before it walks the tree.
    std::unordered_map<uint64_t, std::vector<uint32_t>> m_folderPaths;
    // The last lookups of each kind (entries of the maps above, which never erase one).
    uint64_t m_lastSlotNum = 0;
    ItemSlot* m_lastSlot = nullptr;
    uint64_t m_lastFolderNum = 0;
    const std::vector<uint32_t>* m_lastFolderPath = nullptr;
};

// Address book.
struct AbEntry {
    uint64_t num = 0;
    PropMap props;  // tagged properties (display name, names, e-mail, proxies, phones...)
    int32_t openError = 0;  // opening the entry fails with this code (0: it opens)
};

struct AbContainer {
    uint64_t num = 0;
    std::string name;
    Bytes providerId;                    // PR_AB_PROVIDER_ID
    std::optional<int32_t> containerId;  // PR_EMS_AB_CONTAINERID (0 for a Global Address List)
    std::vector<AbEntry> entries;
    // A read of the contents table's rows from position readErrorAt on fails with readError
    // (0: reads do not fail): the directory failing in the middle of a long list.
    int32_t readError = 0;
    size_t readErrorAt = 0;
};

struct Profile {
    std::string name;
    bool isNew = false;
    std::vector<Bytes> stores;  // uids, in the order of the message-stores table
    Bytes defaultStore;
    std::vector<AbContainer> addressBook;
};

enum class OutlookVersion { TooOld, V98, V2000, V2002, V2003, TooNew };

// The 16 bytes of the Exchange address-book provider id.
extern const Bytes kExchangeAbProviderId;
// The MAPI one-off entry-id provider.
extern const Bytes kOneOffProviderId;

class Outlook {
public:
    bool running = true;
    OutlookVersion version = OutlookVersion::V2003;
    std::string currentProfile;  // the profile Outlook has open
    bool offline = false;        // the object model's NameSpace.Offline
    std::vector<std::unique_ptr<Store>> stores;
    std::vector<Profile> profiles;

    Outlook();
    ~Outlook();
    Outlook(const Outlook&) = delete;
    Outlook& operator=(const Outlook&) = delete;

    // No profile, no store; running, version 2003.
    void reset();
    // Outlook's state (running, version, profile open, offline) in world.json's "outlook"
    // section, the rest in outlook.json in dir; a missing file leaves the reset state. A
    // file that cannot be used throws WorldFileError.
    void load(const std::filesystem::path& dir, const Json& world);
    void save(const std::filesystem::path& dir, Json& world) const;
    // save() in two steps: the section of world.json, and "outlook.json" written beside the
    // old one (CommitJsonStream moves it over), touching nothing else, so that it may run on
    // a thread.
    void saveSection(Json& world) const;
    void saveBeside(const std::filesystem::path& dir) const;

    // Building a world (tests, harness).
    // A store with a top folder of its name holding Inbox, Calendar, Contacts, Notes,
    // Deleted Items, Sent Items, Outbox, Drafts, Tasks and Journal as its defaults.
    Store& addStore(const std::string& name);
    // Also lists the profile in the registry, under the key of the Windows platform.
    Profile& addProfile(const std::string& name, const std::vector<Store*>& stores, Store* defaultStore);
    Folder& addFolder(Store& store, Folder& parent, const std::string& name,
                      const std::optional<std::string>& containerClass);
    // A contact from object-model field names and values as text ("Birthday" as
    // "YYYY-MM-DD"), saved as the object model saves it.
    Item& addContact(Store& store, Folder& folder, const std::map<std::string, std::string>& fields,
                     const std::map<std::string, std::string>& userFields = {});
    AbContainer& addAbContainer(Profile& profile, const std::string& name, const Bytes& providerId,
                                std::optional<int32_t> containerId);
    AbEntry& addAbEntry(AbContainer& container, const PropMap& props);

    // Lookups.
    Profile* profile(const std::string& name);
    Profile* runningProfile();  // the profile Outlook has open while it runs
    Store* storeByUid(const Bytes& uid);
    Store* storeByEntryId(const Bytes& storeEntryId);  // any form of a store's id
    Store* defaultStore(const Profile& profile);

    struct Found {
        Store* store = nullptr;
        Folder* folder = nullptr;  // the folder itself, or the item's parent
        Item* item = nullptr;
    };
    // A folder or an item by its entry id (long- or short-term), in any store.
    Found find(const Bytes& entryId);
    Found find(Store& store, const Bytes& entryId);

    // Entry ids.
    Bytes storeEntryId(const Store& store) const;
    Bytes objectModelStoreId(const Store& store) const;
    Bytes folderEntryId(const Store& store, const Folder& folder) const;
    Bytes itemEntryId(const Store& store, const Item& item, bool shortTerm = false) const;
    Bytes abEntryId(const AbContainer& container, const AbEntry* entry) const;
    // Record keys follow the object number: a moved or copied item has a new one.
    Bytes recordKey(const Store& store, uint64_t num) const;
    // MAPI's entry-id comparison: ids of one store, one folder or one item are the same
    // although their bytes may differ.
    bool sameEntry(const Bytes& a, const Bytes& b) const;
    // The store uid inside a folder or item entry id; nullopt for any other id.
    std::optional<Bytes> storeUidOfObjectId(const Bytes& id) const;

    struct AbFound {
        Profile* profile = nullptr;
        AbContainer* container = nullptr;
        AbEntry* entry = nullptr;  // null: the container itself
    };
    AbFound findAb(Profile& profile, const Bytes& entryId);

    // Operations that keep the store's rules.
    // Inserts a new item into folder: a number, a record key, creation and modification
    // times. Fails (E_ACCESSDENIED) on a read-only folder.
    HRESULT insertItem(Store& store, Folder& folder, std::unique_ptr<Item> item, Item** out);
    // The modification time of an item moves forward: now, and at least a second after
    // the time it had.
    void touch(Item& item);
    // What the object model does beside writing when an item is saved: a contact's
    // full name, subject and file-as, and its birthday and anniversary appointments.
    void afterObjectModelSave(Store& store, Item& item);
    // A moved item gets a new entry id and record key; the old one is gone.
    HRESULT moveItem(Store& store, Item& item, Store& toStore, Folder& to, Item** out);
    HRESULT copyItem(Store& store, const Item& item, Store& toStore, Folder& to, Item** out);
    HRESULT deleteItem(Store& store, Item& item);
    Folder& createFolder(Store& store, Folder& parent, const std::string& name,
                         const std::optional<std::string>& containerClass);
    HRESULT deleteFolder(Store& store, Folder& folder);

    // Named properties: the ids of a store's names; stores with one mapping signature
    // share them. 0 when a name is not mapped and create is false.
    uint16_t namedId(const Store& store, const PropKey& key, bool create);
    std::optional<PropKey> namedKey(const Store& store, uint16_t id) const;
    // Gives every named property of props an id in the store.
    void mapNames(const Store& store, const PropMap& props) { mapNamesOf(store, props); }

    // A fault injected for an operation of MAPI or the object model, else S_OK.
    HRESULT fault(const std::string& operation);

    // The clock, as FILETIME.
    static int64_t nowFileTime();

    // Ids of an item edited in outlook.json since it was saved (seen at the last load).
    std::vector<uint64_t> editedOnLoad;
    // Stored contact items handed out as open objects, through MAPI or the object model
    // (not saved): how many times, and the numbers of the items opened.
    uint64_t contactOpens = 0;
    std::set<uint64_t> contactsOpened;
    void opened(const Item& item);

private:
    struct NameMap {
        std::map<PropKey, uint16_t> ids;
        std::map<uint16_t, PropKey> keys;
        uint16_t next = 0x8000;
    };
    mutable std::map<std::string, NameMap> m_names;  // by mapping group
    mutable NameMap* m_lastGroup = nullptr;            // the group groupOf found last, and by what
    mutable bool m_lastGroupBySignature = false;
    mutable Bytes m_lastGroupIdentity;
    uint64_t m_nextAbNum = 1;
    uint32_t m_nextStoreSerial = 1;

    std::string nameGroup(const Store& store) const;
    // The store's group of named properties; null when there is none and create is false.
    NameMap* groupOf(const Store& store, bool create) const;
    void mapNamesOf(const Store& store, const PropMap& props);
    void mapNamesOfFolder(const Store& store, const Folder& folder);
    void updateAppointment(Store& store, Item& contact, const PropKey& dateKey,
                           const PropKey& linkKey, const char* suffix);
    friend struct OutlookFile;
};

// FILETIME <-> calendar parts in UTC (no time zone involved).
int64_t FileTimeFromUtc(int year, int month, int day, int hour, int minute, int second);
void UtcFromFileTime(int64_t ft, int* year, int* month, int* day, int* hour, int* minute, int* second);
// ISO text "YYYY-MM-DDTHH:MM:SSZ" of a FILETIME, and back (nullopt when malformed).
std::string FileTimeText(int64_t ft);
std::optional<int64_t> ParseFileTimeText(const std::string& text);

std::string HexText(const Bytes& b);
std::optional<Bytes> ParseHexText(const std::string& text);

}  // namespace sim
