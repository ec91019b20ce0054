/*
 * Keeps an in-memory model of Outlook's stores, folders, items, profiles and address books, and
 * gives them MAPI-style entry ids. ObjectId packs an owner's uid, a type and a number into an id;
 * Parse takes it apart again, and find, findAb and sameEntry work on those parts. New and copied
 * items pass through insertItem, which numbers and stamps them and maps their named properties in
 * the store's name group. For a contact, afterObjectModelSave then derives its names and brings
 * its birthday and anniversary appointments into step. Store finds folders and items by remembered
 * positions, which it checks on use and rebuilds after a miss.
 */
#include "platform/sim/Outlook.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "platform/sim/Fnv.h"
#include "platform/sim/OutlookEdit.h"
#include "platform/sim/OutlookSchema.h"
#include "platform/sim/World.h"
#include "platform/win/HexCodec.h"
#include "platform/win/systime.h"

namespace sim {

namespace {

// The first three fields are laid out low byte first and the last eight bytes as given, so
// 0x00062004 becomes 04 20 06 00. Guid::text puts the fields together again in the same order.
Guid MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, std::array<uint8_t, 8> d4) {
    Guid g;
    for (int i = 0; i < 4; ++i) g.b[i] = static_cast<uint8_t>(d1 >> (8 * i));
    g.b[4] = static_cast<uint8_t>(d2);
    g.b[5] = static_cast<uint8_t>(d2 >> 8);
    g.b[6] = static_cast<uint8_t>(d3);
    g.b[7] = static_cast<uint8_t>(d3 >> 8);
    for (int i = 0; i < 8; ++i) g.b[8 + i] = d4[i];
    return g;
}

constexpr std::array<uint8_t, 8> kOleTail = {0xC0, 0, 0, 0, 0, 0, 0, 0x46};

// The wrapping provider of the simulation's store entry ids.
const Bytes kStoreWrapUid = {0x38, 0xA1, 0xBB, 0x10, 0x05, 0xE5, 0x10, 0x1A,
                             0xA1, 0xBB, 0x08, 0x00, 0x2B, 0x2A, 0x56, 0xC2};
// The provider of address-book entries whose container has no provider id.
const Bytes kSimAbUid = {0x53, 0x49, 0x4D, 0x41, 0x42, 0x00, 0x10, 0x1B,
                         0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x03};

// Kinds of object an ObjectId can name. They are written into the id itself, where find and findAb
// read them to choose between folder and message, or container and entry.
enum : uint16_t { kIdFolder = 1, kIdMessage = 7, kIdAbContainer = 4, kIdAbEntry = 6 };

// 4 leading bytes, 16 of the wrapping provider and 16 of the store uid. A store id may be longer,
// because objectModelStoreId appends a tail.
constexpr size_t kStoreIdSize = 36;
// 4 leading bytes, a 16-byte uid, 2 bytes of type and 8 of number. Parse knows an object id by
// this exact size.
constexpr size_t kObjectIdSize = 30;

// High byte first, the order GetNum reads: 0x0102 is written as six zero bytes, then 01 02.
void PutNum(Bytes& b, uint64_t n) {
    for (int i = 7; i >= 0; --i) b.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

// The caller must make sure that eight bytes follow at; Parse does so by its size check, since 22
// + 8 is 30.
uint64_t GetNum(const Bytes& b, size_t at) {
    uint64_t n = 0;
    for (size_t i = 0; i < 8; ++i) n = (n << 8) | b[at + i];
    return n;
}

// An entry id taken apart. For a store id just uid is filled; type and num keep their zeros.
struct ParsedId {
    enum Kind { None, StoreId, Object } kind = None;
    Bytes uid;  // store uid, or provider uid for address-book ids
    uint16_t type = 0;
    uint64_t num = 0;
};

// Tells the two id layouts apart by size and wrapping provider. The first four bytes are not
// looked at, so short-term and long-term ids of one object parse alike. The uid of an object id is
// not checked here: a 30-byte id of an unknown owner still parses as Object, and the callers
// compare the uid.
ParsedId Parse(const Bytes& id) {
    ParsedId p;
    if (id.size() >= kStoreIdSize && std::equal(kStoreWrapUid.begin(), kStoreWrapUid.end(), id.begin() + 4)) {
        p.kind = ParsedId::StoreId;
        p.uid.assign(id.begin() + 20, id.begin() + 36);
        return p;
    }
    if (id.size() == kObjectIdSize) {
        p.kind = ParsedId::Object;
        p.uid.assign(id.begin() + 4, id.begin() + 20);
        p.type = static_cast<uint16_t>(id[20] | (id[21] << 8));
        p.num = GetNum(id, 22);
    }
    return p;
}

// The uid must have 16 bytes, or the result misses the 30 bytes by which Parse recognises it. The
// short-term mark sits in the first byte, which plays no part in finding the object.
Bytes ObjectId(const Bytes& uid, uint16_t type, uint64_t num, bool shortTerm) {
    Bytes b;
    b.reserve(4 + uid.size() + 2 + 8);
    b.assign({static_cast<uint8_t>(shortTerm ? 0x80 : 0), 0, 0, 0});
    b.insert(b.end(), uid.begin(), uid.end());
    b.push_back(static_cast<uint8_t>(type));
    b.push_back(static_cast<uint8_t>(type >> 8));
    PutNum(b, num);
    return b;
}

// Passing an earlier result as h continues that hash, which is how addStore mixes a serial number
// and a name.
uint64_t FnvOf(const std::string& s, uint64_t h = Fnv::kBasis) {
    Fnv hash{h};
    hash(s);
    return hash.h;
}

// Searches f itself and then its subfolders depth first. deleteFolder uses it to ask whether a
// number lies anywhere in a subtree.
Folder* FindFolderIn(Folder* f, uint64_t num) {
    if (!f) return nullptr;
    if (f->num == num) return f;
    for (auto& c : f->folders)
        if (Folder* r = FindFolderIn(c.get(), num)) return r;
    return nullptr;
}

// The folder numbered num below f, with the child positions that lead to it.
Folder* FindFolderPath(Folder* f, uint64_t num, std::vector<uint32_t>& path) {
    if (!f) return nullptr;
    if (f->num == num) return f;
    for (size_t i = 0; i < f->folders.size(); ++i) {
        // The position is pushed before the descent and popped when the branch fails, so on
        // success path holds just the winning route: the first child of the root's third child
        // gives {2, 0}. The caller passes path in empty.
        path.push_back(static_cast<uint32_t>(i));
        if (Folder* r = FindFolderPath(f->folders[i].get(), num, path)) return r;
        path.pop_back();
    }
    return nullptr;
}

// A value of one of the integer-held types.
Value Whole(uint16_t type, int64_t v) {
    Value r;
    r.type = type;
    r.i = v;
    return r;
}

}  // namespace

const Guid kPsPublicStrings = MakeGuid(0x00020329, 0, 0, kOleTail);
const Guid kPsetidAddress = MakeGuid(0x00062004, 0, 0, kOleTail);
const Guid kPsetidAppointment = MakeGuid(0x00062002, 0, 0, kOleTail);
const Guid kPsetidCommon = MakeGuid(0x00062008, 0, 0, kOleTail);

const Bytes kExchangeAbProviderId = {0xDC, 0xA7, 0x40, 0xC8, 0xC0, 0x42, 0x10, 0x1A,
                                     0xB4, 0xB9, 0x08, 0x00, 0x2B, 0x2F, 0xE1, 0x82};
const Bytes kOneOffProviderId = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                 0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};

// ---- Guid, PropKey, Value ----

std::optional<Guid> Guid::parse(const std::string& t) {
    unsigned d1, d2, d3, e[8];
    char close = 0, tail = 0;
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters.
    if (t.size() != 38) return std::nullopt;
    // Eleven numbers and the closing character make exactly 12 conversions. Fewer means a
    // malformed text, and a 13th, into tail, means something follows the closing character.
    if (sscanf(t.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c%c", &d1, &d2, &d3, &e[0], &e[1], &e[2], &e[3],
               &e[4], &e[5], &e[6], &e[7], &close, &tail) != 12 ||
        close != '}')
        return std::nullopt;
    std::array<uint8_t, 8> d4;
    for (int i = 0; i < 8; ++i) d4[i] = static_cast<uint8_t>(e[i]);
    return MakeGuid(d1, static_cast<uint16_t>(d2), static_cast<uint16_t>(d3), d4);
}

std::string Guid::text() const {
    char buf[40];
    // The top byte is widened to unsigned before the shift, because as an int a value of 0x80 or
    // more would reach the sign bit.
    const uint32_t d1 = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", d1, b[4] | (b[5] << 8),
             b[6] | (b[7] << 8), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return buf;
}

const PropKey::Name PropKey::kNoName;

// Equal names yield one shared address. A std::set does not move its elements when others are
// added, so the returned pointer stays good for the rest of the run.
const PropKey::Name* PropKey::Intern(Name name) {
    // Never freed: keys in objects that outlive the others at exit still point here.
    static std::mutex* const lock = new std::mutex;
    static std::set<Name>* const names = new std::set<Name>;
    std::lock_guard<std::mutex> g(*lock);
    return &*names->insert(std::move(name)).first;
}

PropKey PropKey::Tag(uint16_t id) {
    PropKey k;
    k.id = id;
    return k;
}

PropKey PropKey::Named(const Guid& set, int32_t lid) {
    PropKey k;
    k.m_name = Intern(Name{set, false, lid, std::string()});
    return k;
}

PropKey PropKey::Named(const Guid& set, const std::string& name) {
    PropKey k;
    k.m_name = Intern(Name{set, true, 0, name});
    return k;
}

// Writes one of three forms, all of which parse accepts: 0x3A45 for a tag, {guid}:0x8005 for a
// numeric name and {guid}:text for a string name.
std::string PropKey::text() const {
    char buf[16];
    if (!named()) {
        snprintf(buf, sizeof buf, "0x%04X", id);
        return buf;
    }
    if (isString()) return set().text() + ":" + name();
    snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(lid()));
    return set().text() + ":" + buf;
}

std::optional<PropKey> PropKey::parse(const std::string& t) {
    // A tag is exactly 0x and four characters, so the value fits 16 bits. Zero is refused, as is
    // any character that is not a hex digit, at which strtoul stops early.
    if (t.size() == 6 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        char* end = nullptr;
        unsigned long v = strtoul(t.c_str() + 2, &end, 16);
        if (*end || v == 0) return std::nullopt;
        return Tag(static_cast<uint16_t>(v));
    }
    // 38 characters of GUID, the colon and at least one character of name make 40.
    if (t.size() < 40 || t[38] != ':') return std::nullopt;
    auto g = Guid::parse(t.substr(0, 38));
    if (!g) return std::nullopt;
    std::string rest = t.substr(39);
    // What follows the colon is a number if it is 0x and hex digits to the end; otherwise the
    // whole rest is a string name. So 0x8005 gives a numeric name and 0x80zz a string one.
    if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        char* end = nullptr;
        unsigned long v = strtoul(rest.c_str() + 2, &end, 16);
        if (!*end) return Named(*g, static_cast<int32_t>(v));
    }
    return Named(*g, rest);
}

// Long, Short, Bool, Time and Currency all keep their value in i, and type alone tells them apart.
// Code that reads i must know which type it holds.
Value Value::Long(int32_t v) { return Whole(kPtLong, v); }
Value Value::Short(int16_t v) { return Whole(kPtI2, v); }
Value Value::Bool(bool v) { return Whole(kPtBoolean, v ? 1 : 0); }
Value Value::Double(double v) {
    Value r;
    r.type = kPtDouble;
    r.d = v;
    return r;
}
Value Value::Time(int64_t ft) { return Whole(kPtSysTime, ft); }
Value Value::Currency(int64_t v) { return Whole(kPtCurrency, v); }
Value Value::Str(const std::string& v) {
    Value r;
    r.type = kPtString8;
    r.s = v;
    return r;
}
Value Value::Bin(const Bytes& v) {
    Value r;
    r.type = kPtBinary;
    r.bin = v;
    return r;
}
Value Value::MvLong(const std::vector<int64_t>& v) {
    Value r;
    r.type = kPtMvLong;
    r.mvi = v;
    return r;
}
Value Value::MvStr(const std::vector<std::string>& v) {
    Value r;
    r.type = kPtMvString8;
    r.mvs = v;
    return r;
}

// Empty when the item has no message class, so callers need no null check.
std::string Item::messageClass() const {
    const Value* v = get(keys::MessageClass());
    return v ? v->s : std::string();
}

// The pointer leads into props itself. Use it before the next change to props, which may move or
// remove the value.
const Value* Item::get(const PropKey& k) const {
    auto it = props.find(k);
    return it == props.end() ? nullptr : &it->second;
}

// Looks at direct subfolders only and ignores case; the first match wins.
Folder* Folder::child(const std::string& n) {
    for (auto& f : folders)
        if (strcasecmp(f->name.c_str(), n.c_str()) == 0) return f.get();
    return nullptr;
}

std::string Folder::defaultMessageClass() const {
    const std::string cc = containerClass.value_or("");
    struct Map {
        const char* folder;
        const char* item;
    } maps[] = {{"IPF.Contact", "IPM.Contact"},   {"IPF.Appointment", "IPM.Appointment"},
                {"IPF.Task", "IPM.Task"},         {"IPF.StickyNote", "IPM.StickyNote"},
                {"IPF.Journal", "IPM.Activity"}, {"IPF.Note", "IPM.Note"}};
    // The class is compared by prefix and without case, so IPF.Contact.Custom also gives
    // IPM.Contact. A folder with no class, or one outside the table, falls through to IPM.Note.
    for (const Map& m : maps)
        if (strncasecmp(cc.c_str(), m.folder, strlen(m.folder)) == 0) return m.item;
    return "IPM.Note";
}

// Remembers the child positions that lead to a folder, not its address, so a deleted folder leaves
// no dangling pointer behind. The last number asked for skips even the map lookup.
Folder* Store::folder(uint64_t n) {
    const std::vector<uint32_t>* path = n == m_lastFolderNum ? m_lastFolderPath : nullptr;
    if (!path) {
        auto cached = m_folderPaths.find(n);
        if (cached != m_folderPaths.end()) path = &cached->second;
    }
    if (path) {
        Folder* f = root.get();
        for (uint32_t i : *path) {
            // A remembered path may be older than the last deletion, so each position is checked
            // against the present list.
            if (!f || i >= f->folders.size()) {
                f = nullptr;
                break;
            }
            f = f->folders[i].get();
        }
        // The number decides whether the path still holds. With three children, deleting the first
        // makes {1} lead to the former third; its number differs, so the search below runs and
        // stores the new path {0} for the former second.
        if (f && f->num == n) {
            m_lastFolderNum = n;
            m_lastFolderPath = path;
            return f;
        }
    }
    std::vector<uint32_t> found;
    Folder* f = FindFolderPath(root.get(), n, found);
    if (f) {
        // m_lastFolderPath points at this entry of m_folderPaths, so it must not outlive the
        // entry.
        std::vector<uint32_t>& kept = m_folderPaths[n];
        kept = std::move(found);
        m_lastFolderNum = n;
        m_lastFolderPath = &kept;
    }
    return f;
}

// Tries the index as it stands, then rebuilds it once and tries again. A number the store does not
// hold therefore costs a walk of the whole tree on each call.
Item* Store::item(uint64_t n, Folder** parent) {
    if (Item* found = slotted(n, parent)) return found;
    indexItems();
    return slotted(n, parent);
}

// Finds an item through its recorded folder and position. Null means the record is absent or no
// longer true, and item() answers that by rebuilding the index.
Item* Store::slotted(uint64_t n, Folder** parent) {
    // An item is read property by property: the last one's slot is tried first.
    ItemSlot* slot = n == m_lastSlotNum ? m_lastSlot : nullptr;
    if (!slot) {
        auto found = m_itemSlots.find(n);
        if (found == m_itemSlots.end()) return nullptr;
        slot = &found->second;
        m_lastSlotNum = n;
        m_lastSlot = slot;
    }
    Folder* f = folder(slot->folder);
    if (!f) return nullptr;
    const auto& list = f->items;
    // Removing items in front of this one shifts it to a lower position, so the search starts at
    // the recorded place and goes down. An item recorded at 5 with two earlier ones removed is met
    // at 3; if the list has shrunk to 4, the search starts at 3.
    for (size_t i = std::min(slot->index + 1, list.size()); i-- > 0;) {
        if (list[i]->num != n) continue;
        // Saves the corrected position so that the next lookup hits at once.
        slot->index = i;
        if (parent) *parent = f;
        return list[i].get();
    }
    return nullptr;
}

void Store::indexItems() {
    m_itemSlots.clear();
    // m_lastSlot pointed into the map just cleared. m_lastSlotNum may stay, as slotted looks in
    // the map whenever the pointer is null.
    m_lastSlot = nullptr;
    std::vector<const Folder*> pending{root.get()};
    while (!pending.empty()) {
        const Folder* f = pending.back();
        pending.pop_back();
        if (!f) continue;
        for (size_t i = 0; i < f->items.size(); ++i) m_itemSlots.emplace(f->items[i]->num, ItemSlot{f->num, i});
        // Pushed in reverse because the stack gives back the last one first; folders are thus
        // visited in tree order.
        for (auto it = f->folders.rbegin(); it != f->folders.rend(); ++it) pending.push_back(it->get());
    }
}

// Null when the store has no folder for id, for instance after deleteFolder removed it.
Folder* Store::defaultFolder(int id) {
    auto it = defaults.find(id);
    return it == defaults.end() ? nullptr : folder(it->second);
}

// ---- Outlook ----

Outlook::Outlook() { reset(); }
Outlook::~Outlook() = default;

void Outlook::reset() {
    running = true;
    version = OutlookVersion::V2003;
    currentProfile.clear();
    offline = false;
    stores.clear();
    profiles.clear();
    m_names.clear();
    // This points into m_names and has to be dropped together with it, or groupOf could return a
    // destroyed group.
    m_lastGroup = nullptr;
    m_nextAbNum = 1;
    // Store uids are derived from this serial and the store's name, so the same setup after a
    // reset gets the same uids.
    m_nextStoreSerial = 1;
    editedOnLoad.clear();
    contactOpens = 0;
    contactsOpened.clear();
}

// Makes a 16-byte uid from two chained hashes. The serial goes in first, so two stores of one name
// still differ; should a uid be taken already, its last byte is stepped until it is free. The
// store then gets a root folder and the default folders.
Store& Outlook::addStore(const std::string& name) {
    auto s = std::make_unique<Store>();
    const uint64_t h1 = FnvOf(name, FnvOf(std::to_string(m_nextStoreSerial)));
    const uint64_t h2 = FnvOf(name + "#", h1);
    ++m_nextStoreSerial;
    for (int i = 0; i < 8; ++i) s->uid.push_back(static_cast<uint8_t>(h1 >> (8 * i)));
    for (int i = 0; i < 8; ++i) s->uid.push_back(static_cast<uint8_t>(h2 >> (8 * i)));
    while (storeByUid(s->uid)) ++s->uid[15];
    s->name = name;
    // Each new store starts with its own signature and so its own name group. Giving two stores
    // the same signature makes them share named property ids.
    s->mappingSignature = s->uid;
    s->root = std::make_unique<Folder>();
    s->root->num = s->nextNum++;
    s->root->name = name;
    // The store lives on the heap, so this reference survives moving its owning pointer into
    // stores.
    Store& st = *s;
    stores.push_back(std::move(s));
    struct Def {
        int id;
        const char* name;
        const char* cls;
    } defs[] = {{kFolderDeletedItems, "Deleted Items", "IPF.Note"}, {kFolderInbox, "Inbox", "IPF.Note"},
                {kFolderOutbox, "Outbox", "IPF.Note"},            {kFolderSentMail, "Sent Items", "IPF.Note"},
                {kFolderCalendar, "Calendar", "IPF.Appointment"},  {kFolderContacts, "Contacts", "IPF.Contact"},
                {kFolderJournal, "Journal", "IPF.Journal"},       {kFolderNotes, "Notes", "IPF.StickyNote"},
                {kFolderTasks, "Tasks", "IPF.Task"},              {kFolderDrafts, "Drafts", "IPF.Note"}};
    for (const Def& d : defs) st.defaults[d.id] = createFolder(st, *st.root, d.name, std::string(d.cls)).num;
    return st;
}

Profile& Outlook::addProfile(const std::string& name, const std::vector<Store*>& list, Store* def) {
    Profile p;
    p.name = name;
    for (Store* s : list) p.stores.push_back(s->uid);
    // An explicit default wins over the first store of the list.
    if (def) p.defaultStore = def->uid;
    else if (!list.empty()) p.defaultStore = list.front()->uid;
    profiles.push_back(std::move(p));
    // The first profile added becomes the current one; later ones leave it alone.
    if (currentProfile.empty()) currentProfile = name;
    // MAPI keeps its profiles in the registry, where they are listed by name.
    const bool nt = world().desktop.windows.platformId == 2;
    world().registry.create(Hive::CurrentUser,
                            std::string(nt ? "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles\\"
                                           : "Software\\Microsoft\\Windows Messaging Subsystem\\Profiles\\") +
                                name);
    return profiles.back();
}

Folder& Outlook::addFolder(Store& store, Folder& parent, const std::string& name,
                           const std::optional<std::string>& containerClass) {
    return createFolder(store, parent, name, containerClass);
}

// Adds a contact as if saved through the object model. Fields that are unknown, computed, or whose
// text does not convert are skipped without an error; user fields are stored as text.
Item& Outlook::addContact(Store& store, Folder& folder, const std::map<std::string, std::string>& fields,
                          const std::map<std::string, std::string>& userFields) {
    auto item = std::make_unique<Item>();
    item->props[keys::MessageClass()] = Value::Str("IPM.Contact");
    for (const auto& [name, text] : fields) {
        const FieldDef* f = FindField(ItemKind::Contact, name, OutlookVersion::TooNew);
        if (!f || f->kind == FieldKind::Computed) continue;
        if (auto v = ValueOfText(text, *f)) item->props[f->key] = *v;
    }
    for (const auto& [name, text] : userFields) {
        item->userProps.push_back({name, 1});
        item->props[keys::UserField(name)] = Value::Str(text);
    }
    Item* out = nullptr;
    const bool wasReadOnly = folder.readOnly;
    // insertItem refuses a read-only folder and would leave out null, which is dereferenced below.
    // The flag is lifted for the insertion and then put back.
    folder.readOnly = false;
    insertItem(store, folder, std::move(item), &out);
    folder.readOnly = wasReadOnly;
    afterObjectModelSave(store, *out);
    return *out;
}

AbContainer& Outlook::addAbContainer(Profile& profile, const std::string& name, const Bytes& providerId,
                                     std::optional<int32_t> containerId) {
    AbContainer c;
    // Containers and entries draw from one counter, so no number is used twice between them until
    // reset.
    c.num = m_nextAbNum++;
    c.name = name;
    c.providerId = providerId;
    c.containerId = containerId;
    profile.addressBook.push_back(std::move(c));
    return profile.addressBook.back();
}

AbEntry& Outlook::addAbEntry(AbContainer& container, const PropMap& props) {
    AbEntry e;
    e.num = m_nextAbNum++;
    e.props = props;
    container.entries.push_back(std::move(e));
    return container.entries.back();
}

Profile* Outlook::profile(const std::string& name) {
    for (Profile& p : profiles)
        if (strcasecmp(p.name.c_str(), name.c_str()) == 0) return &p;
    return nullptr;
}

// Null when Outlook is not running and also when the current name matches no profile.
Profile* Outlook::runningProfile() { return running ? profile(currentProfile) : nullptr; }

Store* Outlook::storeByUid(const Bytes& uid) {
    // Store uids have 16 bytes: two words compare them.
    const bool sixteen = uid.size() == 16;
    uint64_t a = 0, b = 0;
    if (sixteen) {
        std::memcpy(&a, uid.data(), 8);
        std::memcpy(&b, uid.data() + 8, 8);
    }
    for (auto& s : stores) {
        if (s->uid.size() != uid.size()) continue;
        if (sixteen) {
            uint64_t x, y;
            std::memcpy(&x, s->uid.data(), 8);
            std::memcpy(&y, s->uid.data() + 8, 8);
            if (x == a && y == b) return s.get();
        } else if (s->uid == uid) {
            return s.get();
        }
    }
    return nullptr;
}

// Parse ignores what follows the first 36 bytes, so the longer ids of objectModelStoreId lead to
// the same store.
Store* Outlook::storeByEntryId(const Bytes& id) {
    ParsedId p = Parse(id);
    return p.kind == ParsedId::StoreId ? storeByUid(p.uid) : nullptr;
}

Store* Outlook::defaultStore(const Profile& p) { return storeByUid(p.defaultStore); }

// Takes the store from the id itself, for callers that do not know which store the object is in.
Outlook::Found Outlook::find(const Bytes& entryId) {
    ParsedId p = Parse(entryId);
    if (p.kind != ParsedId::Object) return {};
    Store* s = storeByUid(p.uid);
    return s ? find(*s, entryId) : Found{};
}

// An id from another store finds nothing here. store is set just when the object exists: a folder
// id then gives the folder, a message id gives the item and the folder that holds it.
Outlook::Found Outlook::find(Store& store, const Bytes& entryId) {
    ParsedId p = Parse(entryId);
    if (p.kind != ParsedId::Object || p.uid != store.uid) return {};
    Found r;
    if (p.type == kIdFolder) {
        r.folder = store.folder(p.num);
        if (r.folder) r.store = &store;
    } else if (p.type == kIdMessage) {
        r.item = store.item(p.num, &r.folder);
        if (r.item) r.store = &store;
        else r.folder = nullptr;
    }
    return r;
}

namespace {
// A store's entry id, with room for more bytes after it.
Bytes StoreId(const Store& s, size_t more) {
    Bytes b;
    b.reserve(4 + kStoreWrapUid.size() + s.uid.size() + more);
    b.assign(4, 0);
    b.insert(b.end(), kStoreWrapUid.begin(), kStoreWrapUid.end());
    b.insert(b.end(), s.uid.begin(), s.uid.end());
    return b;
}
}  // namespace

Bytes Outlook::storeEntryId(const Store& s) const { return StoreId(s, 0); }

// With a tail, this id differs in bytes from storeEntryId of the same store, yet sameEntry calls
// the two equal.
Bytes Outlook::objectModelStoreId(const Store& s) const {
    Bytes b = StoreId(s, s.objectModelIdTail.size());
    b.insert(b.end(), s.objectModelIdTail.begin(), s.objectModelIdTail.end());
    return b;
}

Bytes Outlook::folderEntryId(const Store& s, const Folder& f) const { return ObjectId(s.uid, kIdFolder, f.num, false); }

Bytes Outlook::itemEntryId(const Store& s, const Item& i, bool shortTerm) const {
    return ObjectId(s.uid, kIdMessage, i.num, shortTerm);
}

Bytes Outlook::abEntryId(const AbContainer& c, const AbEntry* e) const {
    // A provider id that is not 16 bytes long would break the id layout, so the simulation's own
    // uid stands in. findAb has to make the same choice to find the entry again.
    const Bytes& uid = c.providerId.size() == 16 ? c.providerId : kSimAbUid;
    return e ? ObjectId(uid, kIdAbEntry, e->num, false) : ObjectId(uid, kIdAbContainer, c.num, false);
}

// Half of the store uid and the object's number, 16 bytes in all. It is no entry id: Parse finds
// no kind for that size. The uid must have at least eight bytes.
Bytes Outlook::recordKey(const Store& s, uint64_t num) const {
    Bytes b;
    b.reserve(16);
    b.assign(s.uid.begin(), s.uid.begin() + 8);
    PutNum(b, num);
    return b;
}

// Ids that do not parse are equal only byte for byte. Others are compared by what they name, so a
// short-term and a long-term id of one message match.
bool Outlook::sameEntry(const Bytes& a, const Bytes& b) const {
    if (a == b) return true;
    ParsedId pa = Parse(a), pb = Parse(b);
    if (pa.kind == ParsedId::None || pa.kind != pb.kind) return false;
    if (pa.kind == ParsedId::StoreId) return pa.uid == pb.uid;
    return pa.uid == pb.uid && pa.type == pb.type && pa.num == pb.num;
}

std::optional<Bytes> Outlook::storeUidOfObjectId(const Bytes& id) const {
    ParsedId p = Parse(id);
    // Address-book ids have the same layout, but their uid names a provider, so the type must be
    // checked before the uid is taken for a store's.
    if (p.kind != ParsedId::Object || (p.type != kIdFolder && p.type != kIdMessage)) return std::nullopt;
    return p.uid;
}

Outlook::AbFound Outlook::findAb(Profile& profile, const Bytes& entryId) {
    ParsedId p = Parse(entryId);
    if (p.kind != ParsedId::Object) return {};
    for (AbContainer& c : profile.addressBook) {
        const Bytes& uid = c.providerId.size() == 16 ? c.providerId : kSimAbUid;
        // Several containers can share one uid, so a match here is not enough; the loop goes on
        // until the number matches too.
        if (uid != p.uid) continue;
        if (p.type == kIdAbContainer && c.num == p.num) return {&profile, &c, nullptr};
        if (p.type == kIdAbEntry)
            for (AbEntry& e : c.entries)
                if (e.num == p.num) return {&profile, &c, &e};
    }
    return {};
}

// Takes ownership in either case: when the folder is read-only, the item is destroyed on return
// and out stays null.
HRESULT Outlook::insertItem(Store& store, Folder& folder, std::unique_ptr<Item> item, Item** out) {
    if (out) *out = nullptr;
    if (folder.readOnly) return E_ACCESSDENIED;
    item->num = store.nextNum++;
    // A creation time the caller has set is kept; copyItem erases it beforehand to get a new one.
    if (!item->get(keys::CreationTime())) item->props[keys::CreationTime()] = Value::Time(nowFileTime());
    touch(*item);
    mapNamesOf(store, item->props);
    item->props.shrink_to_fit();
    Item* raw = item.get();
    folder.items.push_back(std::move(item));
    // Gives the store the item's position, the last in the list, which is right only after the
    // push above.
    store.placed(*raw, folder, folder.items.size() - 1);
    if (out) *out = raw;
    return S_OK;
}

// Stamps whole seconds and moves forward each time, even when the clock has not.
void Outlook::touch(Item& item) {
    constexpr int64_t kSecond = 10000000LL;
    int64_t now = nowFileTime() / kSecond * kSecond;
    // An old stamp of 50000000, five seconds, forces at least (5 + 1) * 10000000 = 60000000, so
    // two changes within one second still get different times.
    if (const Value* v = item.get(keys::LastModificationTime())) now = std::max(now, (v->i / kSecond + 1) * kSecond);
    item.props[keys::LastModificationTime()] = Value::Time(now);
}

// Fills in what a contact derives from its other properties. Items of other kinds just get their
// named properties mapped.
void Outlook::afterObjectModelSave(Store& store, Item& item) {
    mapNamesOf(store, item.props);
    if (KindOfClass(item.messageClass()) != ItemKind::Contact) return;
    auto text = [&](const PropKey& k) {
        const Value* v = item.get(k);
        return v ? v->s : std::string();
    };
    std::vector<std::string> parts = {text(PropKey::Tag(0x3A45)), text(keys::FirstName()), text(keys::MiddleName()),
                                      text(keys::LastName()), text(keys::Suffix())};
    std::string full;
    bool anyPart = false;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        anyPart = true;
        if (!full.empty()) full += ' ';
        full += p;
    }
    // The display name is rebuilt from the name parts if there are any; otherwise the existing one
    // is kept and serves as the subject.
    if (anyPart) item.props[keys::DisplayName()] = Value::Str(full);
    else full = text(keys::DisplayName());
    item.props[keys::Subject()] = Value::Str(full);
    // A file-as text already present is left alone, even when the name has changed.
    if (text(keys::FileAs()).empty()) {
        const std::string first = text(keys::FirstName()), last = text(keys::LastName());
        // Ann and Lee give "Lee, Ann"; with one of the two missing, the other stands alone. With
        // neither, the full name is used, then the company.
        std::string fileAs = !last.empty() && !first.empty() ? last + ", " + first : last + first;
        if (fileAs.empty()) fileAs = full.empty() ? text(keys::CompanyName()) : full;
        if (!fileAs.empty()) item.props[keys::FileAs()] = Value::Str(fileAs);
    }
    updateAppointment(store, item, keys::Birthday(), keys::BirthdayLink(), "Birthday");
    updateAppointment(store, item, keys::Anniversary(), keys::AnniversaryLink(), "Anniversary");
    item.props.shrink_to_fit();
}

// Brings the calendar entry for one date of a contact into step: created, updated, or deleted when
// the date is gone. The contact holds the entry's id under linkKey.
void Outlook::updateAppointment(Store& store, Item& contact, const PropKey& dateKey, const PropKey& linkKey,
                                const char* suffix) {
    Folder* calendar = store.defaultFolder(kFolderCalendar);
    Item* appt = nullptr;
    // The link may name an appointment that has since been deleted. appt then stays null and a new
    // one is made below.
    if (const Value* link = contact.get(linkKey)) appt = find(store, link->bin).item;
    const Value* date = contact.get(dateKey);
    if (!date) {
        if (appt) deleteItem(store, *appt);
        contact.props.erase(linkKey);
        return;
    }
    if (!calendar) return;
    const Value* full = contact.get(keys::DisplayName());
    const std::string subject = (full ? full->s : std::string()) + "'s " + suffix;
    // An all-day event on the date's local day.
    const double day = std::trunc(LocalDateFromFileTime(date->i));
    // Dates count in days here: trunc drops the time of day, and day + 1 is the start of the next
    // day, where the event ends.
    const int64_t start = FileTimeFromLocalDate(day);
    const int64_t end = FileTimeFromLocalDate(day + 1);
    if (!appt) {
        auto item = std::make_unique<Item>();
        // These properties are set at creation only, so later changes to the reminder, say,
        // survive further saves of the contact.
        item->props[keys::MessageClass()] = Value::Str("IPM.Appointment");
        item->props[keys::ReminderSet()] = Value::Bool(true);
        item->props[keys::ReminderMinutes()] = Value::Long(15);
        item->props[keys::AllDayEvent()] = Value::Bool(true);
        item->props[keys::IsRecurring()] = Value::Bool(true);
        // As in addContact, a read-only calendar must not refuse the insertion, since appt is
        // dereferenced right after it.
        const bool wasReadOnly = calendar->readOnly;
        calendar->readOnly = false;
        insertItem(store, *calendar, std::move(item), &appt);
        calendar->readOnly = wasReadOnly;
        contact.props[linkKey] = Value::Bin(itemEntryId(store, *appt));
    }
    bool changed = false;
    // Writes a property only when it differs, so saving an unchanged contact does not advance the
    // appointment's modification time.
    auto put = [&](const PropKey& k, const Value& v) {
        const Value* old = appt->get(k);
        if (old && *old == v) return;
        appt->props[k] = v;
        changed = true;
    };
    put(keys::Subject(), Value::Str(subject));
    put(keys::Start(), Value::Time(start));
    put(keys::End(), Value::Time(end));
    if (changed) touch(*appt);
    mapNamesOf(store, appt->props);
}

// Moves by copying: the item gets a new number from the target store, so its old entry id no
// longer finds it. On success the reference item is dead and the caller must go on with out.
HRESULT Outlook::moveItem(Store& store, Item& item, Store& toStore, Folder& to, Item** out) {
    if (out) *out = nullptr;
    Folder* from = nullptr;
    // Confirms that this very object is in the store and fetches its folder; otherwise the result
    // is 0x8004010F, MAPI's not-found code.
    if (store.item(item.num, &from) != &item) return MAKE_HRESULT(1, 4, 0x10F);
    if (to.readOnly) return E_ACCESSDENIED;
    auto moved = std::make_unique<Item>(item);
    moved->num = toStore.nextNum++;
    mapNamesOf(toStore, moved->props);
    Item* raw = moved.get();
    to.items.push_back(std::move(moved));
    toStore.placed(*raw, to, to.items.size() - 1);
    // The original goes last, after it has been copied. Within one folder this shifts the copy one
    // place below the position just recorded, which the downward search in slotted allows for.
    auto& list = from->items;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &item; }), list.end());
    if (out) *out = raw;
    return S_OK;
}

HRESULT Outlook::copyItem(Store& store, const Item& item, Store& toStore, Folder& to, Item** out) {
    (void)store;
    auto copy = std::make_unique<Item>(item);
    copy->locked = false;
    // The links name the original's appointments. If the copy kept them, a new birthday in the
    // copy would change the original's calendar entry.
    copy->props.erase(keys::BirthdayLink());
    copy->props.erase(keys::AnniversaryLink());
    // Without its old times the copy gets fresh ones from insertItem and touch.
    copy->props.erase(keys::CreationTime());
    copy->props.erase(keys::LastModificationTime());
    return insertItem(toStore, to, std::move(copy), out);
}

// Destroys the item, so the caller's reference and any pointer to its values are dead after
// success.
HRESULT Outlook::deleteItem(Store& store, Item& item) {
    Folder* from = nullptr;
    if (store.item(item.num, &from) != &item) return MAKE_HRESULT(1, 4, 0x10F);
    auto& list = from->items;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &item; }), list.end());
    return S_OK;
}

Folder& Outlook::createFolder(Store& store, Folder& parent, const std::string& name,
                              const std::optional<std::string>& containerClass) {
    auto f = std::make_unique<Folder>();
    f->num = store.nextNum++;
    f->name = name;
    f->containerClass = containerClass;
    // deleteFolder relies on this pointer; a store's root never gets one and so cannot be deleted.
    f->parent = &parent;
    // The folder itself stays in place when its owning pointer moves, so the reference remains
    // good.
    Folder& r = *f;
    parent.folders.push_back(std::move(f));
    return r;
}

HRESULT Outlook::deleteFolder(Store& store, Folder& folder) {
    if (!folder.parent || store.folder(folder.num) != &folder) return MAKE_HRESULT(1, 4, 0x10F);
    // Runs while the subtree still exists, because FindFolderIn walks it. Default folders deeper
    // down are forgotten as well: deleting a folder that contains the calendar drops the
    // calendar's entry.
    for (auto it = store.defaults.begin(); it != store.defaults.end();)
        it = FindFolderIn(&folder, it->second) ? store.defaults.erase(it) : std::next(it);
    auto& list = folder.parent->folders;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &folder; }),
               list.end());
    return S_OK;
}

std::string Outlook::nameGroup(const Store& s) const {
    // Stores with the same signature share one group of property ids. The prefixes keep a
    // signature and a uid with the same bytes apart.
    return s.mappingSignature ? "sig:" + HexText(*s.mappingSignature) : "store:" + HexText(s.uid);
}

// Every property of every item is mapped through its store's group: the last group is
// kept with the bytes it was found by.
Outlook::NameMap* Outlook::groupOf(const Store& s, bool create) const {
    const bool bySignature = s.mappingSignature.has_value();
    const Bytes& identity = bySignature ? *s.mappingSignature : s.uid;
    // The bytes are compared, not the store's address, so a store whose signature is changed gets
    // its new group.
    if (m_lastGroup && m_lastGroupBySignature == bySignature && m_lastGroupIdentity == identity) return m_lastGroup;
    auto g = m_names.find(nameGroup(s));
    if (g == m_names.end()) {
        // Reading must not create a group; namedKey is const and takes null to mean that no name
        // is mapped yet.
        if (!create) return nullptr;
        g = m_names.emplace(nameGroup(s), NameMap{}).first;
    }
    m_lastGroup = &g->second;
    m_lastGroupBySignature = bySignature;
    m_lastGroupIdentity = identity;
    return m_lastGroup;
}

// Returns the id of a named property within the store's group, or the plain tag of an unnamed key.
// 0 means that the name has no id and none was assigned.
uint16_t Outlook::namedId(const Store& store, const PropKey& key, bool create) {
    if (!key.named()) return key.id;
    NameMap& m = *groupOf(store, true);
    auto it = m.ids.find(key);
    if (it != m.ids.end()) return it->second;
    // 0xFFFF marks the end of the range and is itself never assigned; once next reaches it, new
    // names get 0 while known ones keep their ids.
    if (!create || m.next == 0xFFFF) return 0;
    const uint16_t id = m.next++;
    // Both directions are written together, so that namedKey can undo namedId.
    m.ids[key] = id;
    m.keys[id] = key;
    return id;
}

std::optional<PropKey> Outlook::namedKey(const Store& store, uint16_t id) const {
    const NameMap* g = groupOf(store, false);
    if (!g) return std::nullopt;
    auto it = g->keys.find(id);
    if (it == g->keys.end()) return std::nullopt;
    return it->second;
}

void Outlook::mapNamesOf(const Store& store, const PropMap& props) {
    for (const auto& [k, v] : props)
        if (k.named()) namedId(store, k, true);
}

// Covers the folder's own properties, its items and all subfolders. Names already mapped keep
// their ids, so repeating it is harmless.
void Outlook::mapNamesOfFolder(const Store& store, const Folder& folder) {
    mapNamesOf(store, folder.props);
    for (const auto& i : folder.items) mapNamesOf(store, i->props);
    for (const auto& f : folder.folders) mapNamesOfFolder(store, *f);
}

// Counts openings of contacts and records their numbers; other kinds of item are ignored.
void Outlook::opened(const Item& item) {
    if (KindOfClass(item.messageClass()) != ItemKind::Contact) return;
    ++contactOpens;
    contactsOpened.insert(item.num);
}

HRESULT Outlook::fault(const std::string& operation) { return PlatformCall(operation.c_str()); }

Outlook& TheOutlook() { return world().outlook; }

// Seconds since 1970 become 100-nanosecond units counted from 1601. Clock value 0 gives
// 116444736000000000 and 1 gives 10000000 more, so the result has no fraction of a second.
int64_t Outlook::nowFileTime() { return PlatformTimeNow() * 10000000LL + 116444736000000000LL; }

std::string HexText(const Bytes& b) { return hex::Encode(b); }

// No value means the text did not decode, which keeps a failure distinct from an empty result.
std::optional<Bytes> ParseHexText(const std::string& t) {
    Bytes b;
    if (!hex::Decode(t, b)) return std::nullopt;
    return b;
}

}  // namespace sim
