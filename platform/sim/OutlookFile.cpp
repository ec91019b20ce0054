// outlook.json: the simulated Outlook on disk. Contacts show their object-model fields by
// name; other properties are typed values; binary values are hex; local dates are
// "YYYY-MM-DD HH:MM:SS", other times UTC "YYYY-MM-DDTHH:MM:SSZ". Each item carries a digest
// of its content: an item whose content no longer matches it was edited in the file and
// gets a new modification time on load.
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/sim/Outlook.h"
#include "platform/sim/Json.h"
#include "platform/sim/OutlookSchema.h"
#include "platform/win/codepage.h"

namespace sim {

using json = Json;

namespace {

[[noreturn]] void Bad(const std::string& what) { throw WorldFileError("outlook.json", what); }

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

uint16_t TypeOfName(const std::string& s) {
    for (const auto& n : kTypeNames)
        if (s == n.name) return n.type;
    Bad("unknown property type " + s);
}

std::string U8(const std::string& ansi) { return AnsiToUtf8(ansi); }
std::string Ansi(const json& j) {
    if (!j.is_string()) Bad("text expected");
    return Utf8ToAnsi(j.get<std::string>());
}

Bytes HexOf(const json& j) {
    if (!j.is_string()) Bad("hex text expected");
    auto b = ParseHexText(j.get<std::string>());
    if (!b) Bad("bad hex text");
    return *b;
}

int64_t IntOf(const json& j) {
    if (!j.is_number_integer()) Bad("integer expected");
    return j.get<int64_t>();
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

Value ValueOfJson(const json& j) {
    if (!j.is_object() || !j.contains("type") || !j.contains("value")) Bad("typed value expected");
    Value v;
    v.type = TypeOfName(j.at("type").get<std::string>());
    const json& x = j.at("value");
    switch (v.type) {
    case kPtI2:
    case kPtLong:
    case kPtCurrency:
    case kPtI8: v.i = IntOf(x); break;
    case kPtBoolean:
        if (!x.is_boolean()) Bad("boolean expected");
        v.i = x.get<bool>();
        break;
    case kPtR4:
    case kPtDouble:
    case kPtAppTime:
        if (!x.is_number()) Bad("number expected");
        v.d = x.get<double>();
        break;
    case kPtSysTime: {
        if (!x.is_string()) Bad("time expected");
        auto t = ParseFileTimeText(x.get<std::string>());
        if (!t) Bad("bad time " + x.get<std::string>());
        v.i = *t;
        break;
    }
    case kPtString8: v.s = Ansi(x); break;
    case kPtClsid:
    case kPtBinary: v.bin = HexOf(x); break;
    case kPtMvLong:
        if (!x.is_array()) Bad("array expected");
        for (const auto& e : x) v.mvi.push_back(IntOf(e));
        break;
    case kPtMvString8:
        if (!x.is_array()) Bad("array expected");
        for (const auto& e : x) v.mvs.push_back(Ansi(e));
        break;
    case kPtMvBinary:
        if (!x.is_array()) Bad("array expected");
        for (const auto& e : x) v.mvb.push_back(HexOf(e));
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

Value FieldValue(const FieldDef& f, const json& j) {
    Value v;
    v.type = f.ptype;
    switch (f.kind) {
    case FieldKind::Long: v.i = IntOf(j); return v;
    case FieldKind::Bool:
        if (!j.is_boolean()) Bad(std::string("boolean expected for ") + f.name);
        v.i = j.get<bool>();
        return v;
    case FieldKind::Keywords:
        if (j.is_string()) {
            auto r = ValueOfText(Ansi(j), f);
            return *r;
        }
        if (!j.is_array()) Bad(std::string("list expected for ") + f.name);
        for (const auto& e : j) v.mvs.push_back(Ansi(e));
        return v;
    default: {
        auto r = ValueOfText(Ansi(j), f);
        if (!r) Bad(std::string("bad value for ") + f.name);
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

void PropsOf(const json& j, PropMap& out) {
    if (j.is_null()) return;
    if (!j.is_object()) Bad("props must be an object");
    for (auto it = j.begin(); it != j.end(); ++it) {
        auto k = PropKey::parse(Utf8ToAnsi(it.key()));
        if (!k) Bad("bad property key " + it.key());
        out[*k] = ValueOfJson(it.value());
    }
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

OutlookVersion VersionOf(const std::string& s) {
    for (OutlookVersion v : {OutlookVersion::TooOld, OutlookVersion::V98, OutlookVersion::V2000, OutlookVersion::V2002,
                             OutlookVersion::V2003, OutlookVersion::TooNew})
        if (s == VersionName(v)) return v;
    Bad("unknown version " + s);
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

    std::unique_ptr<Item> itemOf(Store& store, const json& j) {
        if (!j.is_object()) Bad("item must be an object");
        auto item = std::make_unique<Item>();
        item->num = j.contains("number") ? static_cast<uint64_t>(IntOf(j.at("number"))) : 0;
        PropsOf(j.value("props", json()), item->props);
        std::string cls = "IPM.Note";
        if (auto it = item->props.find(keys::MessageClass()); it != item->props.end()) cls = it->second.s;
        const json fields = j.value("fields", json::object());
        if (!fields.is_object()) Bad("fields must be an object");
        if (fields.contains("MessageClass")) cls = Ansi(fields.at("MessageClass"));
        const ItemKind kind = KindOfClass(cls);
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            const FieldDef* f = FindField(kind, Utf8ToAnsi(it.key()), OutlookVersion::TooNew);
            if (!f || f->kind == FieldKind::Computed) Bad("unknown field " + it.key());
            item->props[f->key] = FieldValue(*f, it.value());
        }
        if (!item->get(keys::MessageClass())) item->props[keys::MessageClass()] = Value::Str(cls);
        if (j.contains("userProperties")) {
            if (!j.at("userProperties").is_array()) Bad("userProperties must be a list");
            for (const auto& u : j.at("userProperties")) {
                UserPropDef d;
                d.name = Ansi(u.at("name"));
                d.type = static_cast<int32_t>(IntOf(u.value("type", json(1))));
                item->userProps.push_back(d);
                if (u.contains("value")) {
                    const json& v = u.at("value");
                    item->props[keys::UserField(d.name)] = v.is_object() ? ValueOfJson(v) : Value::Str(Ansi(v));
                }
            }
        }
        if (j.contains("attachments")) {
            for (const auto& a : j.at("attachments")) {
                Attachment at;
                at.displayName = Ansi(a.at("displayName"));
                at.fileName = a.contains("fileName") ? Ansi(a.at("fileName")) : at.displayName;
                at.type = static_cast<int32_t>(IntOf(a.value("type", json(1))));
                at.position = static_cast<int32_t>(IntOf(a.value("position", json(-1))));
                at.contactPhoto = a.value("contactPhoto", false);
                at.data = HexOf(a.value("data", json("")));
                item->attachments.push_back(std::move(at));
            }
        }
        item->locked = j.value("locked", false);
        const bool edited = !j.contains("digest") || !j.at("digest").is_string() ||
                            j.at("digest").get<std::string>() != DigestOf(j);
        if (!item->get(keys::CreationTime())) item->props[keys::CreationTime()] = Value::Time(Outlook::nowFileTime());
        if (edited || !item->get(keys::LastModificationTime())) {
            o.touch(*item);
            if (edited) o.editedOnLoad.push_back(item->num);
        }
        (void)store;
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

    std::unique_ptr<Folder> folderOf(Store& store, const json& j, Folder* parent) {
        if (!j.is_object()) Bad("folder must be an object");
        auto f = std::make_unique<Folder>();
        f->num = j.contains("number") ? static_cast<uint64_t>(IntOf(j.at("number"))) : 0;
        if (!f->num) unnumberedFolders.push_back(f.get());
        f->name = Ansi(j.at("name"));
        if (j.contains("containerClass") && !j.at("containerClass").is_null())
            f->containerClass = Ansi(j.at("containerClass"));
        if (j.contains("offlineFlags") && !j.at("offlineFlags").is_null())
            f->offlineFlags = static_cast<int32_t>(IntOf(j.at("offlineFlags")));
        f->readOnly = j.value("readOnly", false);
        PropsOf(j.value("props", json()), f->props);
        f->parent = parent;
        for (const auto& c : j.value("folders", json::array())) f->folders.push_back(folderOf(store, c, f.get()));
        for (const auto& i : j.value("items", json::array())) {
            f->items.push_back(itemOf(store, i));
            if (!f->items.back()->num) unnumbered.push_back(f->items.back().get());
        }
        return f;
    }

    static uint64_t maxNum(const Folder& f) {
        uint64_t m = f.num;
        for (const auto& c : f.folders) m = std::max(m, maxNum(*c));
        for (const auto& i : f.items) m = std::max(m, i->num);
        return m;
    }

    static void checkUnique(const Folder& f, std::set<uint64_t>& seen) {
        if (f.num && !seen.insert(f.num).second) Bad("object number used twice: " + std::to_string(f.num));
        for (const auto& i : f.items)
            if (i->num && !seen.insert(i->num).second) Bad("object number used twice: " + std::to_string(i->num));
        for (const auto& c : f.folders) checkUnique(*c, seen);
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

    std::unique_ptr<Store> storeOf(const json& j) {
        if (!j.is_object()) Bad("store must be an object");
        auto s = std::make_unique<Store>();
        s->uid = HexOf(j.at("uid"));
        if (s->uid.size() != 16) Bad("a store uid has 16 bytes");
        s->name = Ansi(j.at("name"));
        if (j.contains("objectModelIdTail")) s->objectModelIdTail = HexOf(j.at("objectModelIdTail"));
        if (j.contains("mappingSignature") && !j.at("mappingSignature").is_null())
            s->mappingSignature = HexOf(j.at("mappingSignature"));
        if (j.contains("offline") && !j.at("offline").is_null()) s->offline = j.at("offline").get<bool>();
        s->offlineDenied = j.value("offlineDenied", false);
        s->recordKeysInTables = j.value("recordKeysInTables", true);
        s->longTermIdsInTables = j.value("longTermIdsInTables", false);
        s->shortTermIdsInTables = j.value("shortTermIdsInTables", false);
        unnumbered.clear();
        unnumberedFolders.clear();
        if (!j.contains("root")) Bad("a store needs its root folder");
        s->root = folderOf(*s, j.at("root"), nullptr);
        std::set<uint64_t> seen;
        checkUnique(*s->root, seen);
        s->nextNum = std::max<uint64_t>(j.contains("nextNumber") ? IntOf(j.at("nextNumber")) : 1, maxNum(*s->root) + 1);
        for (Folder* f : unnumberedFolders) f->num = s->nextNum++;
        for (Item* i : unnumbered) i->num = s->nextNum++;
        const json defaults = j.value("defaults", json::object());
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            s->defaults[std::stoi(it.key())] = static_cast<uint64_t>(IntOf(it.value()));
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
            ab.push_back(x);
        }
        j["addressBook"] = ab;
        return j;
    }

    Profile profileOf(const json& j, uint64_t& nextAb) {
        Profile p;
        p.name = Ansi(j.at("name"));
        p.isNew = j.value("new", false);
        for (const auto& u : j.value("stores", json::array())) p.stores.push_back(HexOf(u));
        if (j.contains("defaultStore")) p.defaultStore = HexOf(j.at("defaultStore"));
        for (const auto& x : j.value("addressBook", json::array())) {
            AbContainer c;
            c.num = x.contains("number") ? static_cast<uint64_t>(IntOf(x.at("number"))) : nextAb++;
            c.name = Ansi(x.at("name"));
            c.providerId = x.contains("providerId") ? HexOf(x.at("providerId")) : Bytes();
            if (x.contains("containerId") && !x.at("containerId").is_null())
                c.containerId = static_cast<int32_t>(IntOf(x.at("containerId")));
            for (const auto& e : x.value("entries", json::array())) {
                AbEntry en;
                en.num = e.contains("number") ? static_cast<uint64_t>(IntOf(e.at("number"))) : nextAb++;
                const json fields = e.value("fields", json::object());
                for (auto it = fields.begin(); it != fields.end(); ++it) {
                    const AbName* n = nullptr;
                    for (const AbName& a : kAbNames)
                        if (it.key() == a.name) n = &a;
                    if (!n) Bad("unknown address-book field " + it.key());
                    Value v;
                    v.type = n->type;
                    if (n->type == kPtMvString8) {
                        for (const auto& s : it.value()) v.mvs.push_back(Ansi(s));
                    } else if (n->type == kPtBoolean) {
                        v.i = it.value().get<bool>();
                    } else {
                        v.s = Ansi(it.value());
                    }
                    en.props[PropKey::Tag(n->id)] = v;
                }
                PropsOf(e.value("props", json()), en.props);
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
        if (world.contains("outlook")) {
            const json& w = world.at("outlook");
            running = w.value("running", true);
            version = VersionOf(w.value("version", std::string("2003")));
            currentProfile = w.contains("currentProfile") ? Ansi(w.at("currentProfile")) : std::string();
            offline = w.value("offline", false);
        }
        json j = json::object();
        if (!ReadJsonFile(dir / "outlook.json", j)) return;
        if (!j.is_object()) Bad("an object expected");
        OutlookFile f{*this, {}, {}};
        for (const auto& s : j.value("stores", json::array())) {
            auto st = f.storeOf(s);
            if (storeByUid(st->uid)) Bad("store uid used twice");
            stores.push_back(std::move(st));
        }
        m_nextAbNum = static_cast<uint64_t>(j.value("nextAbNumber", 1));
        for (const auto& p : j.value("profiles", json::array())) profiles.push_back(f.profileOf(p, m_nextAbNum));
        m_nextStoreSerial = static_cast<uint32_t>(j.value("nextStoreSerial", 1 + stores.size()));
        const json names = j.value("namedProperties", json::object());
        for (auto g = names.begin(); g != names.end(); ++g) {
            NameMap& m = m_names[g.key()];
            for (const auto& e : g.value()) {
                auto k = PropKey::parse(Utf8ToAnsi(e.at("key").get<std::string>()));
                const int64_t id = IntOf(e.at("id"));
                if (!k || !k->named() || id < 0x8000 || id >= 0xFFFF) Bad("bad named property");
                m.ids[*k] = static_cast<uint16_t>(id);
                m.keys[static_cast<uint16_t>(id)] = *k;
                m.next = std::max<uint16_t>(m.next, static_cast<uint16_t>(id + 1));
            }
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
