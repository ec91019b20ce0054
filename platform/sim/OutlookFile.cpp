// outlook.json: the simulated Outlook on disk. Contacts show their object-model fields by
// name; other properties are typed values; binary values are hex; local dates are
// "YYYY-MM-DD HH:MM:SS", other times UTC "YYYY-MM-DDTHH:MM:SSZ". Each item carries a digest
// of its content: an item whose content no longer matches it was edited in the file and
// gets a new modification time on load.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/sim/Outlook.h"
#include "platform/sim/Json.h"
#include "platform/sim/JsonField.h"
#include "platform/sim/OutlookSchema.h"
#include "platform/win/codepage.h"

namespace sim {

using json = Json;

namespace {

using Field = JsonField;

// Large enough for any world, small enough that no count or number overflows.
constexpr size_t kMany = 1000000;
constexpr uint64_t kMaxNumber = 0xFFFFFFFFu;
const json kEmptyObject = json::object();
const json kEmptyArray = json::array();

struct TypeName {
    uint16_t type;
    const char* name;
} const kTypeNames[] = {
    {kPtI2, "PT_I2"},           {kPtLong, "PT_LONG"},         {kPtR4, "PT_R4"},
    {kPtDouble, "PT_DOUBLE"},   {kPtCurrency, "PT_CURRENCY"}, {kPtAppTime, "PT_APPTIME"},
    {kPtBoolean, "PT_BOOLEAN"}, {kPtI8, "PT_I8"},             {kPtString8, "PT_STRING8"},
    {kPtSysTime, "PT_SYSTIME"}, {kPtClsid, "PT_CLSID"},       {kPtBinary, "PT_BINARY"},
    {kPtMvLong, "PT_MV_LONG"},  {kPtMvString8, "PT_MV_STRING8"}, {kPtMvBinary, "PT_MV_BINARY"},
};

const char* NameOfType(uint16_t t) {
    for (const auto& n : kTypeNames)
        if (n.type == t) return n.name;
    return nullptr;
}

uint16_t TypeOfName(const Field& f) {
    const std::string s = f.text();
    for (const auto& n : kTypeNames)
        if (s == n.name) return n.type;
    f.fail("unknown property type \"" + s + "\"");
}

std::string U8(const std::string& ansi) { return AnsiToUtf8(ansi); }
Bytes HexOf(const Field& f) {
    auto b = ParseHexText(f.text());
    if (!b) f.fail("expected hex digits, two for each byte");
    return *b;
}

json ValueJson(const Value& v) {
    json j;
    const char* name = NameOfType(v.type);
    if (!name) return json();
    j["type"] = name;
    switch (v.type) {
    case kPtI2:
    case kPtLong:
    case kPtCurrency:
    case kPtI8: j["value"] = v.i; break;
    case kPtBoolean: j["value"] = v.i != 0; break;
    case kPtR4:
    case kPtDouble:
    case kPtAppTime: j["value"] = v.d; break;
    case kPtSysTime: j["value"] = FileTimeText(v.i); break;
    case kPtString8: j["value"] = U8(v.s); break;
    case kPtClsid:
    case kPtBinary: j["value"] = HexText(v.bin); break;
    case kPtMvLong: j["value"] = v.mvi; break;
    case kPtMvString8: {
        json a = json::array();
        for (const auto& s : v.mvs) a.push_back(U8(s));
        j["value"] = a;
        break;
    }
    case kPtMvBinary: {
        json a = json::array();
        for (const auto& b : v.mvb) a.push_back(HexText(b));
        j["value"] = a;
        break;
    }
    }
    return j;
}

Value ValueOfJson(const Field& j) {
    j.object({"type", "value"});
    Value v;
    v.type = TypeOfName(j.at("type"));
    const Field x = j.at("value");
    switch (v.type) {
    case kPtI2: v.i = x.integer(INT16_MIN, INT16_MAX); break;
    case kPtLong: v.i = x.integer(INT32_MIN, INT32_MAX); break;
    case kPtCurrency:
    case kPtI8: v.i = x.integer(INT64_MIN, INT64_MAX); break;
    case kPtBoolean: v.i = x.boolean(); break;
    case kPtR4:
    case kPtDouble:
    case kPtAppTime: v.d = x.number(); break;
    case kPtSysTime: {
        auto t = ParseFileTimeText(x.text());
        if (!t) x.fail("expected a time such as \"2004-03-15T10:30:00Z\", not \"" + x.text() + "\"");
        v.i = *t;
        break;
    }
    case kPtString8: v.s = x.ansi(); break;
    case kPtClsid:
    case kPtBinary: v.bin = HexOf(x); break;
    case kPtMvLong:
        for (size_t i = 0, n = x.array(kMany); i < n; ++i) v.mvi.push_back(x[i].integer(INT32_MIN, INT32_MAX));
        break;
    case kPtMvString8:
        for (size_t i = 0, n = x.array(kMany); i < n; ++i) v.mvs.push_back(x[i].ansi());
        break;
    case kPtMvBinary:
        for (size_t i = 0, n = x.array(kMany); i < n; ++i) v.mvb.push_back(HexOf(x[i]));
        break;
    }
    return v;
}

json FieldJson(const FieldDef& f, const Value& v) {
    switch (f.kind) {
    case FieldKind::Long: return v.i;
    case FieldKind::Bool: return v.i != 0;
    case FieldKind::Keywords: {
        json a = json::array();
        for (const auto& s : v.mvs) a.push_back(U8(s));
        return a;
    }
    default: return U8(TextOfValue(v, f.kind));
    }
}

Value FieldValue(const FieldDef& f, const Field& j) {
    Value v;
    v.type = f.ptype;
    switch (f.kind) {
    case FieldKind::Long: v.i = j.integer(INT32_MIN, INT32_MAX); return v;
    case FieldKind::Bool: v.i = j.boolean(); return v;
    case FieldKind::Keywords:
        if (j.json().is_string()) return *ValueOfText(j.ansi(), f);
        for (size_t i = 0, n = j.array(kMany); i < n; ++i) v.mvs.push_back(j[i].ansi());
        return v;
    default: {
        auto r = ValueOfText(j.ansi(), f);
        if (!r)
            j.fail(std::string("not a value of this field: \"") + j.text() + "\"" +
                   (f.kind == FieldKind::Date ? " (expected a date such as \"2004-03-15\" or \"2004-03-15 10:30:00\")" : ""));
        return *r;
    }
    }
}

// Readable names of the address book's properties.
struct AbName {
    const char* name;
    uint16_t id;
    uint16_t type;
} const kAbNames[] = {
    {"DisplayName", 0x3001, kPtString8},         {"GivenName", 0x3A06, kPtString8},
    {"Surname", 0x3A11, kPtString8},             {"EmailAddress", 0x3003, kPtString8},
    {"AddressType", 0x3002, kPtString8},         {"ProxyAddresses", 0x800F, kPtMvString8},
    {"Comment", 0x3004, kPtString8},             {"BusinessTelephoneNumber", 0x3A08, kPtString8},
    {"HomeTelephoneNumber", 0x3A09, kPtString8}, {"CompanyName", 0x3A16, kPtString8},
    {"Title", 0x3A17, kPtString8},               {"MobileTelephoneNumber", 0x3A1C, kPtString8},
    {"PagerTelephoneNumber", 0x3A21, kPtString8}, {"PrimaryFaxNumber", 0x3A23, kPtString8},
    {"Country", 0x3A26, kPtString8},             {"Locality", 0x3A27, kPtString8},
    {"StateOrProvince", 0x3A28, kPtString8},     {"StreetAddress", 0x3A29, kPtString8},
    {"PostalCode", 0x3A2A, kPtString8},          {"SendRichInfo", 0x3A40, kPtBoolean},
};

json PropsJson(const PropMap& props, const std::set<PropKey>& skip = {}) {
    json j = json::object();
    for (const auto& [k, v] : props) {
        if (skip.count(k)) continue;
        json x = ValueJson(v);
        if (!x.is_null()) j[U8(k.text())] = x;
    }
    return j;
}

void PropsOf(const Field& j, PropMap& out) {
    if (j.isNull()) return;
    j.members([&](const std::string& key, const Field& value) {
        auto k = PropKey::parse(Utf8ToAnsi(key));
        if (!k) value.fail("not a property key");
        out[*k] = ValueOfJson(value);
    });
}

json AbEntryJson(const AbEntry& e) {
    json j;
    j["number"] = e.num;
    json fields = json::object();
    std::set<PropKey> done;
    for (const AbName& n : kAbNames) {
        auto it = e.props.find(PropKey::Tag(n.id));
        if (it == e.props.end() || it->second.type != n.type) continue;
        done.insert(it->first);
        if (n.type == kPtMvString8) {
            json a = json::array();
            for (const auto& s : it->second.mvs) a.push_back(U8(s));
            fields[n.name] = a;
        } else if (n.type == kPtBoolean) {
            fields[n.name] = it->second.i != 0;
        } else {
            fields[n.name] = U8(it->second.s);
        }
    }
    j["fields"] = fields;
    json props = PropsJson(e.props, done);
    if (!props.empty()) j["props"] = props;
    if (e.openError) j["openError"] = e.openError;
    return j;
}

uint64_t Fnv64(const std::string& s) {
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// The digest of an item's content, whatever the order of its members in the file.
std::string DigestOf(const json& item) {
    nlohmann::json canon = nlohmann::json::parse(item.dump());
    canon.erase("digest");
    if (canon.contains("fields")) canon["fields"].erase("LastModificationTime");
    char buf[20];
    snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(Fnv64(canon.dump())));
    return buf;
}

const char* VersionName(OutlookVersion v) {
    switch (v) {
    case OutlookVersion::TooOld: return "tooOld";
    case OutlookVersion::V98: return "98";
    case OutlookVersion::V2000: return "2000";
    case OutlookVersion::V2002: return "2002";
    case OutlookVersion::V2003: return "2003";
    case OutlookVersion::TooNew: return "tooNew";
    }
    return "2003";
}

OutlookVersion VersionOf(const Field& f) {
    const std::string s = f.text();
    for (OutlookVersion v : {OutlookVersion::TooOld, OutlookVersion::V98, OutlookVersion::V2000, OutlookVersion::V2002,
                             OutlookVersion::V2003, OutlookVersion::TooNew})
        if (s == VersionName(v)) return v;
    f.fail("unknown version \"" + s + "\" (tooOld, 98, 2000, 2002, 2003 or tooNew)");
}

uint64_t NumberOf(const Field& j, const char* key, uint64_t def) {
    return j.has(key) ? j.at(key).unsignedInteger(kMaxNumber) : def;
}

}  // namespace

struct OutlookFile {
    Outlook& o;
    std::vector<Item*> unnumbered;
    std::vector<Folder*> unnumberedFolders;

    static json itemJson(const Item& item) {
        json j;
        j["number"] = item.num;
        const ItemKind kind = KindOfClass(item.messageClass());
        json fields = json::object();
        std::set<PropKey> done;
        for (const FieldDef& f : FieldsOf(kind)) {
            if (f.kind == FieldKind::Computed || done.count(f.key)) continue;
            auto it = item.props.find(f.key);
            if (it == item.props.end() || it->second.type != f.ptype) continue;
            fields[f.name] = FieldJson(f, it->second);
            done.insert(f.key);
        }
        j["fields"] = fields;
        json users = json::array();
        for (const UserPropDef& u : item.userProps) {
            json x;
            x["name"] = U8(u.name);
            x["type"] = u.type;
            auto it = item.props.find(keys::UserField(u.name));
            if (it != item.props.end()) {
                x["value"] = ValueJson(it->second);
                done.insert(it->first);
            }
            users.push_back(x);
        }
        if (!users.empty()) j["userProperties"] = users;
        json props = PropsJson(item.props, done);
        if (!props.empty()) j["props"] = props;
        if (!item.attachments.empty()) {
            json a = json::array();
            for (const Attachment& at : item.attachments) {
                json x;
                x["displayName"] = U8(at.displayName);
                x["fileName"] = U8(at.fileName);
                x["type"] = at.type;
                x["position"] = at.position;
                if (at.contactPhoto) x["contactPhoto"] = true;
                x["data"] = HexText(at.data);
                a.push_back(x);
            }
            j["attachments"] = a;
        }
        if (item.locked) j["locked"] = true;
        j["digest"] = DigestOf(j);
        return j;
    }

    std::unique_ptr<Item> itemOf(const Field& j) {
        j.object({"number", "fields", "userProperties", "props", "attachments", "locked", "digest"});
        auto item = std::make_unique<Item>();
        item->num = NumberOf(j, "number", 0);
        if (j.has("props")) PropsOf(j.at("props"), item->props);
        std::string cls = "IPM.Note";
        if (auto it = item->props.find(keys::MessageClass()); it != item->props.end()) cls = it->second.s;
        const Field fields = j.has("fields") ? j.at("fields") : Field(kEmptyObject, j.file(), j.path() + ".fields");
        if (fields.has("MessageClass")) cls = fields.at("MessageClass").ansi();
        const ItemKind kind = KindOfClass(cls);
        fields.members([&](const std::string& key, const Field& value) {
            const FieldDef* f = FindField(kind, Utf8ToAnsi(key), OutlookVersion::TooNew);
            if (!f || f->kind == FieldKind::Computed) value.fail("unknown field of " + cls);
            item->props[f->key] = FieldValue(*f, value);
        });
        if (!item->get(keys::MessageClass())) item->props[keys::MessageClass()] = Value::Str(cls);
        if (j.has("userProperties")) {
            const Field list = j.at("userProperties");
            for (size_t i = 0, n = list.array(kMany); i < n; ++i) {
                const Field u = list[i];
                u.object({"name", "type", "value"});
                UserPropDef d;
                d.name = u.at("name").ansi();
                d.type = static_cast<int32_t>(u.integer("type", INT32_MIN, INT32_MAX, 1));
                item->userProps.push_back(d);
                if (u.has("value")) {
                    const Field v = u.at("value");
                    item->props[keys::UserField(d.name)] = v.json().is_object() ? ValueOfJson(v) : Value::Str(v.ansi());
                }
            }
        }
        if (j.has("attachments")) {
            const Field list = j.at("attachments");
            for (size_t i = 0, n = list.array(kMany); i < n; ++i) {
                const Field a = list[i];
                a.object({"displayName", "fileName", "type", "position", "contactPhoto", "data"});
                Attachment at;
                at.displayName = a.at("displayName").ansi();
                at.fileName = a.ansi("fileName", at.displayName);
                at.type = static_cast<int32_t>(a.integer("type", INT32_MIN, INT32_MAX, 1));
                at.position = static_cast<int32_t>(a.integer("position", INT32_MIN, INT32_MAX, -1));
                at.contactPhoto = a.boolean("contactPhoto", false);
                if (a.has("data")) at.data = HexOf(a.at("data"));
                item->attachments.push_back(std::move(at));
            }
        }
        item->locked = j.boolean("locked", false);
        const bool edited = !j.has("digest") || j.at("digest").text() != DigestOf(j.json());
        if (!item->get(keys::CreationTime())) item->props[keys::CreationTime()] = Value::Time(Outlook::nowFileTime());
        if (edited || !item->get(keys::LastModificationTime())) {
            o.touch(*item);
            if (edited) o.editedOnLoad.push_back(item->num);
        }
        return item;
    }

    static json folderJson(const Folder& f) {
        json j;
        j["number"] = f.num;
        j["name"] = U8(f.name);
        if (f.containerClass) j["containerClass"] = U8(*f.containerClass);
        if (f.offlineFlags) j["offlineFlags"] = *f.offlineFlags;
        if (f.readOnly) j["readOnly"] = true;
        if (!f.props.empty()) j["props"] = PropsJson(f.props);
        json sub = json::array();
        for (const auto& c : f.folders) sub.push_back(folderJson(*c));
        j["folders"] = sub;
        json items = json::array();
        for (const auto& i : f.items) items.push_back(itemJson(*i));
        j["items"] = items;
        return j;
    }

    std::unique_ptr<Folder> folderOf(const Field& j, Folder* parent) {
        j.object({"number", "name", "containerClass", "offlineFlags", "readOnly", "props", "folders", "items"});
        auto f = std::make_unique<Folder>();
        f->num = NumberOf(j, "number", 0);
        if (!f->num) unnumberedFolders.push_back(f.get());
        f->name = j.at("name").ansi();
        if (j.has("containerClass") && !j.at("containerClass").isNull()) f->containerClass = j.at("containerClass").ansi();
        if (j.has("offlineFlags") && !j.at("offlineFlags").isNull())
            f->offlineFlags = static_cast<int32_t>(j.at("offlineFlags").integer(INT32_MIN, INT32_MAX));
        f->readOnly = j.boolean("readOnly", false);
        if (j.has("props")) PropsOf(j.at("props"), f->props);
        f->parent = parent;
        if (j.has("folders")) {
            const Field list = j.at("folders");
            for (size_t i = 0, n = list.array(kMany); i < n; ++i) f->folders.push_back(folderOf(list[i], f.get()));
        }
        if (j.has("items")) {
            const Field list = j.at("items");
            for (size_t i = 0, n = list.array(kMany); i < n; ++i) {
                f->items.push_back(itemOf(list[i]));
                if (!f->items.back()->num) unnumbered.push_back(f->items.back().get());
            }
        }
        return f;
    }

    static uint64_t maxNum(const Folder& f) {
        uint64_t m = f.num;
        for (const auto& c : f.folders) m = std::max(m, maxNum(*c));
        for (const auto& i : f.items) m = std::max(m, i->num);
        return m;
    }

    static void checkUnique(const Folder& f, std::set<uint64_t>& seen, const Field& where) {
        if (f.num && !seen.insert(f.num).second) where.fail("object number used twice: " + std::to_string(f.num));
        for (const auto& i : f.items)
            if (i->num && !seen.insert(i->num).second) where.fail("object number used twice: " + std::to_string(i->num));
        for (const auto& c : f.folders) checkUnique(*c, seen, where);
    }

    static json storeJson(const Store& s) {
        json j;
        j["uid"] = HexText(s.uid);
        j["name"] = U8(s.name);
        if (!s.objectModelIdTail.empty()) j["objectModelIdTail"] = HexText(s.objectModelIdTail);
        j["mappingSignature"] = s.mappingSignature ? json(HexText(*s.mappingSignature)) : json();
        j["offline"] = s.offline ? json(*s.offline) : json();
        if (s.offlineDenied) j["offlineDenied"] = true;
        j["recordKeysInTables"] = s.recordKeysInTables;
        j["longTermIdsInTables"] = s.longTermIdsInTables;
        j["shortTermIdsInTables"] = s.shortTermIdsInTables;
        j["nextNumber"] = s.nextNum;
        json d = json::object();
        for (const auto& [id, num] : s.defaults) d[std::to_string(id)] = num;
        j["defaults"] = d;
        j["root"] = folderJson(*s.root);
        return j;
    }

    std::unique_ptr<Store> storeOf(const Field& j) {
        j.object({"uid", "name", "objectModelIdTail", "mappingSignature", "offline", "offlineDenied",
                  "recordKeysInTables", "longTermIdsInTables", "shortTermIdsInTables", "nextNumber", "defaults", "root"});
        auto s = std::make_unique<Store>();
        s->uid = HexOf(j.at("uid"));
        if (s->uid.size() != 16) j.at("uid").fail("a store uid has 16 bytes");
        s->name = j.at("name").ansi();
        if (j.has("objectModelIdTail")) s->objectModelIdTail = HexOf(j.at("objectModelIdTail"));
        if (j.has("mappingSignature") && !j.at("mappingSignature").isNull())
            s->mappingSignature = HexOf(j.at("mappingSignature"));
        if (j.has("offline") && !j.at("offline").isNull()) s->offline = j.at("offline").boolean();
        s->offlineDenied = j.boolean("offlineDenied", false);
        s->recordKeysInTables = j.boolean("recordKeysInTables", true);
        s->longTermIdsInTables = j.boolean("longTermIdsInTables", false);
        s->shortTermIdsInTables = j.boolean("shortTermIdsInTables", false);
        unnumbered.clear();
        unnumberedFolders.clear();
        const Field root = j.at("root");
        s->root = folderOf(root, nullptr);
        std::set<uint64_t> seen;
        checkUnique(*s->root, seen, root);
        s->nextNum = std::max<uint64_t>(NumberOf(j, "nextNumber", 1), maxNum(*s->root) + 1);
        if (s->nextNum + unnumbered.size() + unnumberedFolders.size() > kMaxNumber + 1)
            j.fail("no object number left for the items without one");
        for (Folder* f : unnumberedFolders) f->num = s->nextNum++;
        for (Item* i : unnumbered) i->num = s->nextNum++;
        if (j.has("defaults")) {
            j.at("defaults").members([&](const std::string& key, const Field& value) {
                if (key.empty() || key.size() > 9 || key.find_first_not_of("0123456789") != std::string::npos)
                    value.fail("a default folder is named by its number");
                s->defaults[std::stoi(key)] = value.unsignedInteger(kMaxNumber);
            });
        }
        return s;
    }

    static json profileJson(const Profile& p) {
        json j;
        j["name"] = U8(p.name);
        j["new"] = p.isNew;
        json st = json::array();
        for (const auto& u : p.stores) st.push_back(HexText(u));
        j["stores"] = st;
        j["defaultStore"] = HexText(p.defaultStore);
        json ab = json::array();
        for (const AbContainer& c : p.addressBook) {
            json x;
            x["number"] = c.num;
            x["name"] = U8(c.name);
            x["providerId"] = HexText(c.providerId);
            x["containerId"] = c.containerId ? json(*c.containerId) : json();
            json entries = json::array();
            for (const AbEntry& e : c.entries) entries.push_back(AbEntryJson(e));
            x["entries"] = entries;
            if (c.readError) {
                x["readError"] = c.readError;
                x["readErrorAt"] = c.readErrorAt;
            }
            ab.push_back(x);
        }
        j["addressBook"] = ab;
        return j;
    }

    Profile profileOf(const Field& j, uint64_t& nextAb) {
        j.object({"name", "new", "stores", "defaultStore", "addressBook"});
        Profile p;
        p.name = j.at("name").ansi();
        p.isNew = j.boolean("new", false);
        if (j.has("stores")) {
            const Field list = j.at("stores");
            for (size_t i = 0, n = list.array(kMany); i < n; ++i) p.stores.push_back(HexOf(list[i]));
        }
        if (j.has("defaultStore")) p.defaultStore = HexOf(j.at("defaultStore"));
        if (!j.has("addressBook")) return p;
        const Field book = j.at("addressBook");
        for (size_t i = 0, n = book.array(kMany); i < n; ++i) {
            const Field x = book[i];
            x.object({"number", "name", "providerId", "containerId", "entries", "readError", "readErrorAt"});
            AbContainer c;
            c.num = x.has("number") ? x.at("number").unsignedInteger(kMaxNumber) : nextAb++;
            c.name = x.at("name").ansi();
            if (x.has("providerId")) c.providerId = HexOf(x.at("providerId"));
            if (x.has("containerId") && !x.at("containerId").isNull())
                c.containerId = static_cast<int32_t>(x.at("containerId").integer(INT32_MIN, INT32_MAX));
            if (x.has("readError")) c.readError = static_cast<int32_t>(x.at("readError").integer(INT32_MIN, INT32_MAX));
            if (x.has("readErrorAt")) c.readErrorAt = static_cast<size_t>(x.at("readErrorAt").unsignedInteger(kMaxNumber));
            const Field entries = x.has("entries") ? x.at("entries") : Field(kEmptyArray, x.file(), x.path() + ".entries");
            for (size_t k = 0, m = entries.array(kMany); k < m; ++k) {
                const Field e = entries[k];
                e.object({"number", "fields", "props", "openError"});
                AbEntry en;
                en.num = e.has("number") ? e.at("number").unsignedInteger(kMaxNumber) : nextAb++;
                if (e.has("fields")) {
                    e.at("fields").members([&](const std::string& key, const Field& value) {
                        const AbName* n = nullptr;
                        for (const AbName& a : kAbNames)
                            if (key == a.name) n = &a;
                        if (!n) value.fail("unknown address-book field");
                        Value v;
                        v.type = n->type;
                        if (n->type == kPtMvString8) {
                            for (size_t t = 0, count = value.array(kMany); t < count; ++t) v.mvs.push_back(value[t].ansi());
                        } else if (n->type == kPtBoolean) {
                            v.i = value.boolean();
                        } else {
                            v.s = value.ansi();
                        }
                        en.props[PropKey::Tag(n->id)] = v;
                    });
                }
                if (e.has("props")) PropsOf(e.at("props"), en.props);
                if (e.has("openError")) en.openError = static_cast<int32_t>(e.at("openError").integer(INT32_MIN, INT32_MAX));
                nextAb = std::max(nextAb, en.num + 1);
                c.entries.push_back(std::move(en));
            }
            nextAb = std::max(nextAb, c.num + 1);
            p.addressBook.push_back(std::move(c));
        }
        return p;
    }
};

void Outlook::load(const std::filesystem::path& dir, const Json& world) {
    reset();
    try {
        const Field doc(world, "world.json");
        if (doc.has("outlook")) {
            const Field w = doc.at("outlook");
            w.object({"running", "version", "currentProfile", "offline"});
            running = w.boolean("running", true);
            version = w.has("version") ? VersionOf(w.at("version")) : OutlookVersion::V2003;
            currentProfile = w.ansi("currentProfile", std::string());
            offline = w.boolean("offline", false);
        }
        json j = json::object();
        if (!ReadJsonFile(dir / "outlook.json", j)) return;
        const Field top(j, "outlook.json");
        top.object({"profiles", "stores", "nextAbNumber", "nextStoreSerial", "namedProperties"});
        OutlookFile f{*this, {}, {}};
        if (top.has("stores")) {
            const Field list = top.at("stores");
            for (size_t i = 0, n = list.array(kMany); i < n; ++i) {
                auto st = f.storeOf(list[i]);
                if (storeByUid(st->uid)) list[i].fail("store uid used twice");
                stores.push_back(std::move(st));
            }
        }
        m_nextAbNum = NumberOf(top, "nextAbNumber", 1);
        if (top.has("profiles")) {
            const Field list = top.at("profiles");
            for (size_t i = 0, n = list.array(kMany); i < n; ++i) profiles.push_back(f.profileOf(list[i], m_nextAbNum));
        }
        m_nextStoreSerial = static_cast<uint32_t>(top.integer("nextStoreSerial", 1, 0xFFFFFFFFll, 1 + stores.size()));
        if (top.has("namedProperties")) {
            top.at("namedProperties").members([&](const std::string& group, const Field& list) {
                NameMap& m = m_names[group];
                for (size_t i = 0, n = list.array(0x8000); i < n; ++i) {
                    const Field e = list[i];
                    e.object({"key", "id"});
                    auto k = PropKey::parse(Utf8ToAnsi(e.at("key").text()));
                    if (!k || !k->named()) e.at("key").fail("not a named property key");
                    const auto id = static_cast<uint16_t>(e.at("id").integer(0x8000, 0xFFFE));
                    m.ids[*k] = id;
                    m.keys[id] = *k;
                    m.next = std::max<uint16_t>(m.next, static_cast<uint16_t>(id + 1));
                }
            });
        }
        for (const auto& s : stores) mapNamesOfFolder(*s, *s->root);
    } catch (const json::exception& e) {
        reset();
        throw WorldFileError("outlook.json", e.what());
    } catch (...) {
        reset();
        throw;
    }
}

void Outlook::save(const std::filesystem::path& dir, Json& world) const {
    json w;
    w["running"] = running;
    w["version"] = VersionName(version);
    w["currentProfile"] = U8(currentProfile);
    w["offline"] = offline;
    world["outlook"] = w;
    json j;
    json ps = json::array();
    for (const Profile& p : profiles) ps.push_back(OutlookFile::profileJson(p));
    j["profiles"] = ps;
    json ss = json::array();
    for (const auto& s : stores) ss.push_back(OutlookFile::storeJson(*s));
    j["stores"] = ss;
    j["nextAbNumber"] = m_nextAbNum;
    j["nextStoreSerial"] = m_nextStoreSerial;
    json names = json::object();
    for (const auto& [group, m] : m_names) {
        json list = json::array();
        for (const auto& [id, key] : m.keys) list.push_back({{"key", U8(key.text())}, {"id", id}});
        names[group] = list;
    }
    j["namedProperties"] = names;
    WriteJsonFile(dir / "outlook.json", j);
}

}  // namespace sim
