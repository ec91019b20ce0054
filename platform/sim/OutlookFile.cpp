// outlook.json: the simulated Outlook on disk. Contacts show their object-model fields by
// name; other properties are typed values; binary values are hex; local dates are
// "YYYY-MM-DD HH:MM:SS", other times UTC "YYYY-MM-DDTHH:MM:SSZ". Each item carries a digest
// of its content: an item whose content no longer matches it was edited in the file and
// gets a new modification time on load.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <sstream>
#include <stdexcept>

#include "platform/sim/Outlook.h"
#include "platform/sim/Json.h"
#include "platform/sim/JsonField.h"
#include "platform/sim/JsonStream.h"
#include "platform/sim/OutlookSchema.h"
#include "platform/win/codepage.h"

namespace sim {

using json = Json;

namespace {

using Field = TreeField;

// Large enough for any world, small enough that no count or number overflows.
constexpr size_t kMany = 1000000;
// Numbers read from the file fit in 32 bits, although they are held in 64. readStore() relies on
// that spare room when it adds counts to a number without overflow.
constexpr uint64_t kMaxNumber = 0xFFFFFFFFu;
const std::string kFile = "outlook.json";

// Makes a closed tree of one node. That node has index 0, which is why the constants below are
// wrapped as Field(kEmptyObject, 0, ...).
JsonTree EmptyTree(JsonTree::Kind kind) {
    JsonTree t;
    t.close(t.add(JsonTree::kNone, kind, {}));
    return t;
}
// A missing "fields" or "entries" is read through one of these two, so that it behaves as a
// container without members. They also serve to report a failure under a path when there is no
// tree at hand for that path.
const JsonTree kEmptyObject = EmptyTree(JsonTree::Kind::Object);
const JsonTree kEmptyArray = EmptyTree(JsonTree::Kind::Array);

// The spelling of each type in the file, used in both directions. A type that is not listed, such
// as PT_UNICODE or PT_ERROR, cannot be written as a typed value: NameOfType() gives null for it
// and the property is left out of props.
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

// The match is exact, including case. fail() does not return, so an unknown name ends the load
// rather than giving a value of type 0.
uint16_t TypeOfName(const Field& f) {
    const std::string_view s = f.str();
    for (const auto& n : kTypeNames)
        if (s == n.name) return n.type;
    f.fail("unknown property type \"" + std::string(s) + "\"");
}

std::string U8(const std::string& ansi) { return Utf8OfAnsi(ansi); }
Bytes HexOf(const Field& f) {
    auto b = ParseHexText(f.text());
    if (!b) f.fail("expected hex digits, two for each byte");
    return *b;
}

// The fields of a kind that are stored, by their property, in the schema's order.
struct KindFields {
    // A property can be shown by several fields. Their indices ascend, because the schema is
    // walked from its front, and itemTree() takes the first one whose type fits the stored value.
    std::map<PropKey, std::vector<uint32_t>> byKey;
    bool namesRepeat = false;  // two fields of one name
};
// Built once for each kind in each thread, so threads that handle items need no lock. The nodes of
// a std::map stay where they are, so the returned reference remains good when other kinds are
// added later.
const KindFields& FieldsByKey(ItemKind kind) {
    static thread_local std::map<ItemKind, KindFields> byKind;
    auto [it, fresh] = byKind.try_emplace(kind);
    if (fresh) {
        const std::vector<FieldDef>& defs = FieldsOf(kind);
        std::set<std::string> names;
        for (uint32_t i = 0; i < defs.size(); ++i) {
            // readItem() refuses a Computed field by name, so a file that contained one could not
            // be loaded again.
            if (defs[i].kind == FieldKind::Computed) continue;
            it->second.byKey[defs[i].key].push_back(i);
            // The old flag is or-ed in so that a unique name further on cannot clear a repeat
            // found earlier.
            it->second.namesRepeat = !names.insert(defs[i].name).second || it->second.namesRepeat;
        }
    }
    return it->second;
}

// Building a tree of what is written: a member of parent (or an element, key empty).
struct TreeOut {
    // Borrowed, so the tree must outlive this object. A node returned by object() or array() has
    // to be passed to end() once its members are added; the calls that add a single value need no
    // end().
    JsonTree& t;
    using Kind = JsonTree::Kind;
    uint32_t object(uint32_t p, std::string_view k) { return t.add(p, Kind::Object, k); }
    uint32_t array(uint32_t p, std::string_view k) { return t.add(p, Kind::Array, k); }
    void end(uint32_t n) { t.close(n); }
    void text(uint32_t p, std::string_view k, std::string_view v) { t.addString(p, k, v); }
    // ANSI text, added as UTF-8 (plain ASCII as it is).
    void ansi(uint32_t p, std::string_view k, const std::string& v) {
        if (IsAscii(v))
            t.addString(p, k, v);
        else
            t.addString(p, k, AnsiToUtf8(v));
    }
    void integer(uint32_t p, std::string_view k, int64_t v) { t.at(t.add(p, Kind::Int, k)).i = v; }
    void unsignedInteger(uint32_t p, std::string_view k, uint64_t v) { t.at(t.add(p, Kind::Uint, k)).u = v; }
    void boolean(uint32_t p, std::string_view k, bool v) { t.at(t.add(p, Kind::Bool, k)).b = v; }
    void number(uint32_t p, std::string_view k, double v) { t.at(t.add(p, Kind::Double, k)).d = v; }
    void null(uint32_t p, std::string_view k) { t.add(p, Kind::Null, k); }
};

// A stored value as {"type": ..., "value": ...}; false (nothing added) for a type without a name.
bool ValueTree(TreeOut& o, uint32_t p, std::string_view k, const Value& v) {
    const char* name = NameOfType(v.type);
    if (!name) return false;
    const uint32_t n = o.object(p, k);
    o.text(n, "type", name);
    // The cases cover each type in kTypeNames, so a type that has a name gets a "value" here. A
    // type added to that table needs a case both here and in ValueOfJson(), which reads the same
    // forms back.
    switch (v.type) {
    case kPtI2:
    case kPtLong:
    case kPtCurrency:
    case kPtI8: o.integer(n, "value", v.i); break;
    case kPtBoolean: o.boolean(n, "value", v.i != 0); break;
    case kPtR4:
    case kPtDouble:
    case kPtAppTime: o.number(n, "value", v.d); break;
    case kPtSysTime: o.text(n, "value", FileTimeText(v.i)); break;
    case kPtString8: o.ansi(n, "value", v.s); break;
    case kPtClsid:
    case kPtBinary: o.text(n, "value", HexText(v.bin)); break;
    case kPtMvLong: {
        const uint32_t a = o.array(n, "value");
        for (int64_t x : v.mvi) o.integer(a, {}, x);
        o.end(a);
        break;
    }
    case kPtMvString8: {
        const uint32_t a = o.array(n, "value");
        for (const auto& x : v.mvs) o.ansi(a, {}, x);
        o.end(a);
        break;
    }
    case kPtMvBinary: {
        const uint32_t a = o.array(n, "value");
        for (const auto& x : v.mvb) o.text(a, {}, HexText(x));
        o.end(a);
        break;
    }
    }
    o.end(n);
    return true;
}

// The type is read first because it decides the form that "value" must have and the range it may
// take. PT_I2 accepts 32767 and refuses 32768, although both fit in the int64_t that holds them.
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
        // The elements are held in 64 bits but belong to a type of 32-bit numbers, so the smaller
        // range is enforced here.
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

// The schema fixes the type of a field, so the bare value is written without a type beside it, and
// FieldValue() takes the type from the same FieldDef again. This works because itemTree() passes a
// value here only when its type equals the field's ptype.
void FieldTree(TreeOut& o, uint32_t p, std::string_view k, const FieldDef& f, const Value& v) {
    switch (f.kind) {
    case FieldKind::Long: o.integer(p, k, v.i); return;
    case FieldKind::Bool: o.boolean(p, k, v.i != 0); return;
    case FieldKind::Keywords: {
        const uint32_t a = o.array(p, k);
        for (const auto& s : v.mvs) o.ansi(a, {}, s);
        o.end(a);
        return;
    }
    default: o.ansi(p, k, TextOfValue(v, f.kind));
    }
}

Value FieldValue(const FieldDef& f, const Field& j) {
    Value v;
    v.type = f.ptype;
    switch (f.kind) {
    case FieldKind::Long: v.i = j.integer(INT32_MIN, INT32_MAX); return v;
    case FieldKind::Bool: v.i = j.boolean(); return v;
    case FieldKind::Keywords:
        // A keyword list may also be given as one text, which ValueOfText() turns into the value.
        // FieldTree() itself writes the array form.
        if (j.isString()) return *ValueOfText(j.ansi(), f);
        for (size_t i = 0, n = j.array(kMany); i < n; ++i) v.mvs.push_back(j[i].ansi());
        return v;
    default: {
        auto r = ValueOfText(j.ansi(), f);
        if (!r)
            j.fail(std::string("not a value of this field: \"") + j.text() + "\"" +
                   (f.kind == FieldKind::Date ? " (expected a date such as \"2004-03-15\" or \"2004-03-15 10:30:00\")" : ""));
        return std::move(*r);
    }
    }
}

// Readable names of the address book's properties.
struct AbName {
    const char* name;
    uint16_t id;
    // The file does not spell the type under "fields", so a value read by this name gets the type
    // given here.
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

// Keys and their texts repeat from item to item: both ways are remembered (a bounded number).
std::optional<PropKey> KeyOfText(const std::string& utf8) {
    // One map for each thread, so reading items on several threads needs no lock. A text that is
    // not a key is remembered as well, as nullopt, and PropsOf() then fails at the place where it
    // occurs.
    static thread_local std::unordered_map<std::string, std::optional<PropKey>> known;
    if (auto it = known.find(utf8); it != known.end()) return it->second;
    // The size is tested before the insertion, so the map can reach 4097 entries; the next new
    // text then empties it. Dropping everything at once keeps the bound without tracking which
    // entries are old.
    if (known.size() > 4096) known.clear();
    return known[utf8] = PropKey::parse(Utf8ToAnsi(utf8));
}

const std::string& TextOfKey(const PropKey& k) {
    // The reference returned points into this map and is good until a later call empties it.
    // AddPropEntry() copies the text before it asks for another key.
    static thread_local std::map<PropKey, std::string> known;
    if (auto it = known.find(k); it != known.end()) return it->second;
    if (known.size() > 4096) known.clear();
    return known[k] = U8(k.text());
}

// The members of a props object: each key once (a later value of the same text replaces
// the earlier one in its place), types without a name left out.
// used: values written elsewhere (sorted), left out.
using PropEntries = std::vector<std::pair<std::string, const Value*>>;
void AddPropEntry(PropEntries& out, const PropKey& k, const Value& v) {
    if (!NameOfType(v.type)) return;
    const std::string& text = TextOfKey(k);
    // The comparison is made on the written text and not on the key, because the text is what
    // names a member of the JSON object.
    auto same = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == text; });
    if (same != out.end())
        same->second = &v;
    else
        out.emplace_back(text, &v);
}

// The entries point at values inside props, so the map must not change until PropsTree() has
// written them. used is matched by address and not by content, so another property that happens to
// have an equal value is still written.
PropEntries PropEntriesOf(const PropMap& props, const std::vector<const Value*>& used = {}) {
    PropEntries out;
    for (const auto& [k, v] : props)
        if (!std::binary_search(used.begin(), used.end(), &v)) AddPropEntry(out, k, v);
    return out;
}

// The entries come from AddPropEntry(), which has dropped the types without a name, so the result
// of ValueTree() needs no check here.
void PropsTree(TreeOut& o, uint32_t p, std::string_view k, const PropEntries& entries) {
    const uint32_t n = o.object(p, k);
    for (const auto& [text, v] : entries) ValueTree(o, n, text, *v);
    o.end(n);
}

// The keys of the last props read, by their place: props of one kind of item mostly give
// the same keys in the same order.
struct PlacedKey {
    // Tells a filled slot from one that resize() has just made. Without it, an empty key in the
    // file would match the empty text of a fresh slot and be taken as already looked up.
    bool known = false;
    std::string text;
    std::optional<PropKey> key;
};

// A null reads as no properties. The pairs are gathered first and handed to out in one call at the
// end, so a bad key or value, which throws on the way, leaves out as it was.
void PropsOf(const Field& j, PropMap& out) {
    if (j.isNull()) return;
    static thread_local std::vector<PlacedKey> lastKeys;
    std::vector<PlacedKey>& last = lastKeys;
    std::vector<std::pair<PropKey, Value>> read;
    size_t place = 0;
    j.members([&](const std::string& key, const Field& value) {
        // The resize comes before the reference below is taken, because growing the vector may
        // move its slots.
        if (place >= last.size()) last.resize(place + 1);
        PlacedKey& p = last[place++];
        // A slot is reused while the key at its place has the same text. If one item gives keys A,
        // B, C and the next A, X, C, only the second slot is looked up again, and it then holds X.
        if (!p.known || p.text != key) p = {true, key, KeyOfText(key)};
        const std::optional<PropKey>& k = p.key;
        if (!k) value.fail("not a property key");
        read.emplace_back(*k, ValueOfJson(value));
    });
    out.assign_all(std::move(read));
}

void AbEntryTree(TreeOut& o, uint32_t p, const AbEntry& e) {
    const uint32_t n = o.object(p, {});
    o.unsignedInteger(n, "number", e.num);
    const uint32_t fields = o.object(n, "fields");
    std::vector<const Value*> used;
    for (const AbName& a : kAbNames) {
        auto it = e.props.find(PropKey::Tag(a.id));
        // A name is used only for a value of the type that the table gives it, since reading takes
        // the type from the table. A property 0x3A40 held as PT_LONG is therefore not shown as
        // "SendRichInfo" but goes to props, where its type is written beside it.
        if (it == e.props.end() || it->second.type != a.type) continue;
        used.push_back(&it->second);
        if (a.type == kPtMvString8) {
            const uint32_t list = o.array(fields, a.name);
            for (const auto& s : it->second.mvs) o.ansi(list, {}, s);
            o.end(list);
        } else if (a.type == kPtBoolean) {
            o.boolean(fields, a.name, it->second.i != 0);
        } else {
            o.ansi(fields, a.name, it->second.s);
        }
    }
    o.end(fields);
    // The addresses were collected in the order of the table, while PropEntriesOf() looks them up
    // by binary search.
    std::sort(used.begin(), used.end());
    if (const PropEntries props = PropEntriesOf(e.props, used); !props.empty()) PropsTree(o, n, "props", props);
    if (e.openError) o.integer(n, "openError", e.openError);
    o.end(n);
}

// The digest of an item's content, whatever the order of its members in the file: FNV-1a
// of its compact text with the members of every object in name order, without the digest
// and the modification time.
std::string DigestOf(const JsonTree& t, uint32_t item) {
    // Node 0 is the root and cannot be a member of anything, so 0 serves to say that there is no
    // such member. As both nodes are passed over in the hash, an item whose LastModificationTime
    // alone was changed in the file does not count as edited and keeps the time written there.
    uint32_t digest = t.member(item, "digest");
    uint32_t modified = 0;
    if (uint32_t fields = t.member(item, "fields"); fields && t.node(fields).kind == JsonTree::Kind::Object)
        modified = t.member(fields, "LastModificationTime");
    return DigestText(SortedTreeFnv(t, item, digest, modified), true);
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
    // The switch returns for each enumerator, so this is left for a value outside them. It agrees
    // with the version that load() takes when the section names none.
    return "2003";
}

// Tries each enumerator through VersionName(), so that reading and writing share one set of names.
// Any reader with text() and fail() will do; load() passes a JsonField, while the rest of the file
// uses TreeField.
template <class F>
OutlookVersion VersionOf(const F& f) {
    const std::string s = f.text();
    for (OutlookVersion v : {OutlookVersion::TooOld, OutlookVersion::V98, OutlookVersion::V2000, OutlookVersion::V2002,
                             OutlookVersion::V2003, OutlookVersion::TooNew})
        if (s == VersionName(v)) return v;
    f.fail("unknown version \"" + s + "\" (tooOld, 98, 2000, 2002, 2003 or tooNew)");
}

// readItem() and readFolder() pass 0 as the default, so an absent number and a written 0 mean the
// same: readStore() gives the object a number later.
uint64_t NumberOf(const Field& j, const char* key, uint64_t def) {
    return j.has(key) ? j.at(key).unsignedInteger(kMaxNumber) : def;
}

}  // namespace

// The fields of each kind by the names the file gives them, for one reader (one thread).
struct ItemFields {
    // A name that the schema does not know is kept too, with a null pointer, and readItem()
    // refuses it when it gets that null back.
    std::map<ItemKind, std::unordered_map<std::string, const FieldDef*>> byName;

    // The fields of the last items, by their place: items mostly give the same fields in
    // the same order.
    ItemKind lastKind{};
    std::vector<std::pair<std::string, const FieldDef*>> lastFields;

    // A field by the name the file gives it, the place'th of its item.
    const FieldDef* field(ItemKind kind, const std::string& utf8, size_t place) {
        // The slots remember a name without its kind, so they are of use only while the kind stays
        // the same. A run of contacts fills them once; a note in between empties them.
        if (kind != lastKind) {
            lastFields.clear();
            lastKind = kind;
        }
        if (place < lastFields.size() && lastFields[place].first == utf8) return lastFields[place].second;
        auto& names = byName[kind];
        auto it = names.find(utf8);
        // The version passed is a fixed one and not that of the world being loaded, so the names a
        // file may use do not depend on the version it sets.
        if (it == names.end()) it = names.emplace(utf8, FindField(kind, Utf8ToAnsi(utf8), OutlookVersion::TooNew)).first;
        if (place >= lastFields.size()) lastFields.resize(place + 1);
        lastFields[place] = {utf8, it->second};
        return it->second;
    }
};

// An item read from the file, before what the clock gives it (done in file order).
struct ReadItem {
    std::unique_ptr<Item> item;
    bool edited = false;
};

// The state of one load or one save. On loading, read() builds stores and profiles, finishItems()
// then gives the items their missing times, and mapNames() runs for each store at the end. On
// saving, write() alone is called, and the lists used for numbering stay empty.
struct OutlookFile {
    Outlook& o;
    // Filled by readFolder() and cleared by readStore() when it begins a store, because each store
    // has its own sequence of object numbers.
    std::vector<Item*> unnumbered;
    std::vector<Folder*> unnumberedFolders;
    JsonTree scratch;  // the item being read or written
    ItemFields fields;
    // The items read, in file order, with whether each was edited in the file and its
    // number as read.
    struct Pending {
        // Owned by the folder through a unique_ptr, so the pointer stays good while the folder's
        // vector of items grows.
        Item* item;
        // Taken before readStore() numbers the item, so it is 0 for one that the file gives no
        // number.
        uint64_t num;
        bool edited;
    };
    std::vector<Pending> pending;

    // Every named property of the stores gets an id, in the order of the folders and items
    // (as Outlook::mapNamesOfFolder gives them); each key is looked up once.
    void mapNames(const Store& store, const Folder& folder, std::set<PropKey>& seen) {
        auto names = [&](const PropMap& props) {
            // Named keys (id 0) sort before every tagged one.
            for (const auto& [k, v] : props) {
                if (!k.named()) break;
                if (seen.insert(k).second) o.namedId(store, k, true);
            }
        };
        names(folder.props);
        for (const auto& i : folder.items) names(i->props);
        for (const auto& f : folder.folders) mapNames(store, *f, seen);
    }

    // ---- writing ----

    static void itemTree(TreeOut& t, const Item& item) {
        const uint32_t j = t.object(JsonTree::kNone, {});
        t.unsignedInteger(j, "number", item.num);
        // readItem() derives the kind from the message class in the same way. Both sides have to
        // agree on it, or the names written here would be looked up in another schema.
        const ItemKind kind = KindOfClass(item.messageClass());
        const std::vector<FieldDef>& defs = FieldsOf(kind);
        const KindFields& kf = FieldsByKey(kind);
        // For each property, the first field of the schema that shows it with its type, in
        // the schema's order; the others, in the map's order, for props.
        std::vector<std::pair<uint32_t, const Value*>> chosen;
        std::vector<const PropMap::value_type*> rest;
        // Each property is offered to the schema's fields first. The user properties are then
        // taken out of what remains, and the remainder goes to props.
        for (const auto& kv : item.props) {
            auto it = kf.byKey.find(kv.first);
            bool shown = false;
            // The type must match as well as the key, because a field is written without its type.
            // A property that a field shows as text but that is stored as PT_LONG goes to rest,
            // and from there to props with its type named.
            if (it != kf.byKey.end())
                for (uint32_t i : it->second)
                    if (defs[i].ptype == kv.second.type) {
                        chosen.emplace_back(i, &kv.second);
                        shown = true;
                        break;
                    }
            if (!shown) rest.push_back(&kv);
        }
        // The loop above ran in the key order of the map. An index occurs at most once, since it
        // is listed under one key and the map holds that key once, so there are no ties for the
        // sort to decide.
        std::sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Each name once: a later field of the same name replaces the earlier one in its place.
        std::vector<std::pair<const FieldDef*, const Value*>> fields;
        for (const auto& [i, v] : chosen) {
            const FieldDef& f = defs[i];
            // Names are compared as text, since two fields may spell the same name in different
            // arrays. For a schema without repeated names the search is skipped, and end() makes
            // each field a new entry.
            auto same = kf.namesRepeat ? std::find_if(fields.begin(), fields.end(),
                                                      [&](const auto& e) { return std::string_view(e.first->name) == f.name; })
                                       : fields.end();
            if (same != fields.end())
                *same = {&f, v};
            else
                fields.emplace_back(&f, v);
        }
        const uint32_t fj = t.object(j, "fields");
        for (const auto& [f, v] : fields) FieldTree(t, fj, f->name, *f, *v);
        t.end(fj);
        if (!item.userProps.empty()) {
            const uint32_t users = t.array(j, "userProperties");
            std::vector<const Value*> used;  // shown as user properties, not in props
            for (const UserPropDef& u : item.userProps) {
                const uint32_t x = t.object(users, {});
                t.ansi(x, "name", u.name);
                t.integer(x, "type", u.type);
                // The definition is written even when the item has no such property. The "value"
                // is then missing, and readItem() keeps the definition and sets no property.
                auto it = item.props.find(keys::UserField(u.name));
                // A value of a type without a name is left out, as in props (a null would not
                // read back).
                if (it != item.props.end()) {
                    ValueTree(t, x, "value", it->second);
                    // Done even when ValueTree() added nothing, because props leaves out a type
                    // without a name too.
                    used.push_back(&it->second);
                }
                t.end(x);
            }
            t.end(users);
            // Sorted for the binary search in the next line, which removes from rest the
            // properties already shown. It compares addresses, so equal values under other keys
            // stay.
            std::sort(used.begin(), used.end());
            std::erase_if(rest, [&](const auto* kv) { return std::binary_search(used.begin(), used.end(), &kv->second); });
        }
        PropEntries props;
        for (const auto* kv : rest) AddPropEntry(props, kv->first, kv->second);
        if (!props.empty()) PropsTree(t, j, "props", props);
        if (!item.attachments.empty()) {
            const uint32_t a = t.array(j, "attachments");
            for (const Attachment& at : item.attachments) {
                const uint32_t x = t.object(a, {});
                t.ansi(x, "displayName", at.displayName);
                t.ansi(x, "fileName", at.fileName);
                t.integer(x, "type", at.type);
                t.integer(x, "position", at.position);
                // Written only when true, like "locked" below; readItem() takes the absence of
                // either as false.
                if (at.contactPhoto) t.boolean(x, "contactPhoto", true);
                t.text(x, "data", HexText(at.data));
                t.end(x);
            }
            t.end(a);
        }
        if (item.locked) t.boolean(j, "locked", true);
        t.end(j);
    }

    static void writeItem(JsonOut& out, const Item& item, JsonTree& scratch) {
        // The tree must be empty, because the item's object has to become node 0: the loop below
        // and DigestOf() both start from there.
        scratch.clear();
        TreeOut t{scratch};
        itemTree(t, item);
        out.beginObject();
        // first() and after() give 0 when no member is left. The members are copied one by one,
        // rather than the tree as a whole, so that the digest can follow them inside the same
        // object; it is known only once the tree is complete.
        for (uint32_t c = scratch.first(0); c; c = scratch.after(0, c)) {
            out.key(scratch.key(c));
            out.tree(scratch, c);
        }
        out.key("digest");
        out.string(DigestOf(scratch, 0));
        out.endObject();
    }

    // Small values that sit in a tree before they are written.
    static void writeTree(JsonOut& out, const std::function<void(TreeOut&)>& build) {
        // build must add a single value with JsonTree::kNone as its parent. That value becomes
        // node 0, the one that is written out.
        JsonTree tree;
        TreeOut t{tree};
        build(t);
        out.tree(tree, 0);
    }

    void writeFolder(JsonOut& out, const Folder& f) {
        out.beginObject();
        out.key("number");
        out.unsignedInteger(f.num);
        out.key("name");
        out.ansiString(f.name);
        // An empty container class that is set is written as an empty text, so it stays different
        // from one that is not set, for which the member is missing.
        if (f.containerClass) {
            out.key("containerClass");
            out.ansiString(*f.containerClass);
        }
        if (f.offlineFlags) {
            out.key("offlineFlags");
            out.integer(*f.offlineFlags);
        }
        if (f.readOnly) {
            out.key("readOnly");
            out.boolean(true);
        }
        if (!f.props.empty()) {
            out.key("props");
            writeTree(out, [&](TreeOut& t) { PropsTree(t, JsonTree::kNone, {}, PropEntriesOf(f.props)); });
        }
        out.key("folders");
        out.beginArray();
        // Recursion puts the whole subtree before the folder's own items. Reading does not depend
        // on this order, as readFolder() accepts the members in any sequence.
        for (const auto& c : f.folders) writeFolder(out, *c);
        out.endArray();
        out.key("items");
        out.beginArray();
        writeItems(out, f.items);
        out.endArray();
        out.endObject();
    }

    static void writeItems(JsonOut& out, const std::vector<std::unique_ptr<Item>>& items) {
        WriteInChunks(out, items.size(), [&](JsonOut& to, size_t first, size_t last) {
            // Each chunk has a tree of its own and uses no member of OutlookFile, so chunks share
            // no scratch data however they are run.
            JsonTree tree;
            for (size_t i = first; i < last; ++i) writeItem(to, *items[i], tree);
        });
    }

    void writeStore(JsonOut& out, const Store& s) {
        out.beginObject();
        out.key("uid");
        out.string(HexText(s.uid));
        out.key("name");
        out.ansiString(s.name);
        if (!s.objectModelIdTail.empty()) {
            out.key("objectModelIdTail");
            out.string(HexText(s.objectModelIdTail));
        }
        // This and "offline" are written as null when unset. readStore() treats null and a missing
        // member alike.
        out.key("mappingSignature");
        if (s.mappingSignature)
            out.string(HexText(*s.mappingSignature));
        else
            out.null();
        out.key("offline");
        if (s.offline)
            out.boolean(*s.offline);
        else
            out.null();
        if (s.offlineDenied) {
            out.key("offlineDenied");
            out.boolean(true);
        }
        out.key("recordKeysInTables");
        out.boolean(s.recordKeysInTables);
        out.key("longTermIdsInTables");
        out.boolean(s.longTermIdsInTables);
        out.key("shortTermIdsInTables");
        out.boolean(s.shortTermIdsInTables);
        // Saved so that numbers of deleted objects are not given out again after a load. With 4 as
        // the highest number in use and nextNum at 9, the next object gets 9 and not 5.
        out.key("nextNumber");
        out.unsignedInteger(s.nextNum);
        out.key("defaults");
        out.beginObject();
        for (const auto& [id, num] : s.defaults) {
            out.key(std::to_string(id));
            out.unsignedInteger(num);
        }
        out.endObject();
        out.key("root");
        writeFolder(out, *s.root);
        out.endObject();
    }

    static void profileTree(TreeOut& t, const Profile& p) {
        const uint32_t j = t.object(JsonTree::kNone, {});
        t.ansi(j, "name", p.name);
        t.boolean(j, "new", p.isNew);
        const uint32_t st = t.array(j, "stores");
        for (const auto& u : p.stores) t.text(st, {}, HexText(u));
        t.end(st);
        t.text(j, "defaultStore", HexText(p.defaultStore));
        const uint32_t ab = t.array(j, "addressBook");
        for (const AbContainer& c : p.addressBook) {
            const uint32_t x = t.object(ab, {});
            t.unsignedInteger(x, "number", c.num);
            t.ansi(x, "name", c.name);
            t.text(x, "providerId", HexText(c.providerId));
            // 0 is a real container id, so a container without one is written as null and not as
            // 0.
            if (c.containerId)
                t.integer(x, "containerId", *c.containerId);
            else
                t.null(x, "containerId");
            const uint32_t entries = t.array(x, "entries");
            for (const AbEntry& e : c.entries) AbEntryTree(t, entries, e);
            t.end(entries);
            // The position has a meaning only together with the error, so both are written or
            // neither. With readError 0 a position set earlier is dropped and reads back as 0.
            if (c.readError) {
                t.integer(x, "readError", c.readError);
                t.unsignedInteger(x, "readErrorAt", c.readErrorAt);
            }
            t.end(x);
        }
        t.end(ab);
        t.end(j);
    }

    // ---- reading ----

    void read(JsonIn& in);
    void write(JsonOut& out);

    // An item of the file; what the clock gives it is left to finishItems. Touches nothing
    // but fields (and the caches of its thread).
    static ReadItem readItem(const Field& j, ItemFields& names) {
        j.object({"number", "fields", "userProperties", "props", "attachments", "locked", "digest"});
        auto item = std::make_unique<Item>();
        item->num = NumberOf(j, "number", 0);
        // props come before fields because they may hold the message class, and the class picks
        // the schema by which the fields are read. A class given in fields takes precedence over
        // it, and IPM.Note is used when neither names one.
        if (j.has("props")) PropsOf(j.at("props"), item->props);
        std::string cls = "IPM.Note";
        if (auto it = item->props.find(keys::MessageClass()); it != item->props.end()) cls = it->second.s;
        const Field fields = j.has("fields") ? j.at("fields") : Field(kEmptyObject, 0, j.file(), j.path() + ".fields");
        if (fields.has("MessageClass")) cls = fields.at("MessageClass").ansi();
        const ItemKind kind = KindOfClass(cls);
        std::vector<std::pair<PropKey, Value>> read;
        size_t place = 0;
        fields.members([&](const std::string& key, const Field& value) {
            const FieldDef* f = names.field(kind, key, place++);
            // A Computed field is refused like an unknown one: it stands for no stored property
            // that the value could go to.
            if (!f || f->kind == FieldKind::Computed) value.fail("unknown field of " + cls);
            read.emplace_back(f->key, FieldValue(*f, value));
        });
        item->props.assign_all(std::move(read));
        // Makes the class chosen above part of the item, so that itemTree() derives the same kind
        // on the next save. An item that names no class is stored as IPM.Note.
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
                    // A plain text is accepted as a short form of a string value, while
                    // ValueTree() writes the object form. This runs after props and fields have
                    // been taken in, so it replaces a value given there under the same key.
                    item->props[keys::UserField(d.name)] = v.isObject() ? ValueOfJson(v) : Value::Str(v.ansi());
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
        // An item without a digest counts as edited, which covers items typed into the file by
        // hand. The hash is taken over the tree as read and not over the item built from it, so
        // writing a value in another accepted form also counts as an edit, while reordering
        // members does not.
        const bool edited = !j.has("digest") || j.at("digest").text() != DigestOf(j.tree(), j.node());
        return {std::move(item), edited};
    }

    // Both ways of reading items end here and take over the item. Calls come in file order, so
    // pending and the unnumbered lists follow the file even when the items were read on threads.
    void add(Folder& f, ReadItem r, std::vector<Item*>& ownUnnumbered) {
        f.items.push_back(std::move(r.item));
        Item* item = f.items.back().get();
        if (!item->num) ownUnnumbered.push_back(item);
        pending.push_back({item, item->num, r.edited});
    }

    // The times of the items read, in file order: a creation time when there is none, and a
    // new modification time for an item edited in the file or without one.
    void finishItems() {
        for (const Pending& p : pending) {
            Item& item = *p.item;
            // Items that need a time are stamped here, on one thread and in the order of pending,
            // so that the order of their times does not depend on how the reading was divided.
            if (!item.get(keys::CreationTime())) item.props[keys::CreationTime()] = Value::Time(Outlook::nowFileTime());
            if (p.edited || !item.get(keys::LastModificationTime())) {
                o.touch(item);
                // An item that merely lacked a modification time gets one from touch() but is not
                // reported as edited.
                if (p.edited) o.editedOnLoad.push_back(p.num);
            }
        }
        pending.clear();
    }

    // A large items array read in chunks on threads and added to f in file order; false
    // (nothing read) when it is read element by element instead.
    bool readItemsInChunks(JsonIn& in, const std::string& path, Folder& f, std::vector<Item*>& ownUnnumbered) {
        // The first callback reads one element and may run on several threads, so it works with
        // the names it is given and not with the member fields. The second makes a deep copy,
        // which ReadItem cannot do by itself because it holds a unique_ptr. The third hands the
        // results to add().
        return ReadInChunks<ReadItem, ItemFields>(
            in, kMany,
            [&](const JsonTree& tree, size_t i, ItemFields& names) {
                return readItem(Field(tree, 0, kFile, path + ".items[" + std::to_string(i) + "]"), names);
            },
            [](const ReadItem& r) { return ReadItem{std::make_unique<Item>(*r.item), r.edited}; },
            [&](ReadItem&& r) { add(f, std::move(r), ownUnnumbered); });
    }

    // A value that is not what the stream expects is kept whole, so that the checks of its
    // object name what it is.
    static void notAnObject(JsonIn& in, const std::string& path) {
        // Callers come here when the next value does not begin with '{', so object() fails on it
        // under the given path and control does not return to them.
        JsonTree t;
        in.valueInto(t, JsonTree::kNone, {});
        Field(t, 0, kFile, path).object();
    }

    // A folder, its subfolders and items read as they come; the folder's other members kept
    // in a tree and read once the folder is complete.
    std::unique_ptr<Folder> readFolder(JsonIn& in, const std::string& path, Folder* parent) {
        auto f = std::make_unique<Folder>();
        f->parent = parent;
        const size_t slot = unnumberedFolders.size();  // numbered in the order the folders begin
        std::vector<Item*> ownUnnumbered;               // after those of the subfolders
        JsonTree head;
        const uint32_t top = head.add(JsonTree::kNone, JsonTree::Kind::Object, {});
        std::string key;
        in.beginObject();
        while (in.nextMember(key)) {
            // An array is taken straight from the stream. Any other value, a null for instance,
            // goes into head, and the check after the loop refuses it.
            if (key == "folders" && in.peek() == '[') {
                in.beginArray();
                for (size_t i = 0; in.nextElement(); ++i) {
                    const std::string at = path + ".folders[" + std::to_string(i) + "]";
                    // Tested before the element is read: i is 1000000 when one entry more than
                    // allowed begins, so exactly kMany entries pass. The empty array serves only
                    // to carry the path into the message.
                    if (i >= kMany) Field(kEmptyArray, 0, kFile, path + ".folders").fail("more than " + std::to_string(kMany) + " entries");
                    if (in.peek() != '{') notAnObject(in, at);
                    f->folders.push_back(readFolder(in, at, f.get()));
                }
            } else if (key == "items" && in.peek() == '[') {
                // True means that the array has been read to its end, so the loop goes on with the
                // next member instead of opening the array again.
                if (readItemsInChunks(in, path, *f, ownUnnumbered)) continue;
                in.beginArray();
                for (size_t i = 0; in.nextElement(); ++i) {
                    if (i >= kMany) Field(kEmptyArray, 0, kFile, path + ".items").fail("more than " + std::to_string(kMany) + " entries");
                    // One tree serves for each item in turn. readItem() takes what it needs into
                    // the Item, so nothing refers to the tree once add() has run, and subfolders
                    // can use it too because it is in use only within this loop body.
                    scratch.clear();
                    in.valueInto(scratch, JsonTree::kNone, {});
                    const Field item(scratch, 0, kFile, path + ".items[" + std::to_string(i) + "]");
                    add(*f, readItem(item, fields), ownUnnumbered);
                }
            } else {
                in.valueInto(head, top, key);
            }
        }
        head.close(top);
        const Field j(head, top, kFile, path);
        j.object({"number", "name", "containerClass", "offlineFlags", "readOnly", "props", "folders", "items"});
        f->num = NumberOf(j, "number", 0);
        // The number is known only now, after the subfolders have added themselves, so the folder
        // is inserted in front of them. For a root with children A and B, all without numbers, the
        // list holds A, B, and the insertion at slot 0 gives root, A, B.
        if (!f->num) unnumberedFolders.insert(unnumberedFolders.begin() + static_cast<std::ptrdiff_t>(slot), f.get());
        f->name = j.at("name").ansi();
        if (j.has("containerClass") && !j.at("containerClass").isNull()) f->containerClass = j.at("containerClass").ansi();
        if (j.has("offlineFlags") && !j.at("offlineFlags").isNull())
            f->offlineFlags = static_cast<int32_t>(j.at("offlineFlags").integer(INT32_MIN, INT32_MAX));
        f->readOnly = j.boolean("readOnly", false);
        if (j.has("props")) PropsOf(j.at("props"), f->props);
        // Kept in the tree only when they are not arrays.
        if (j.has("folders")) j.at("folders").array(kMany);
        if (j.has("items")) j.at("items").array(kMany);
        // Appended once the folder is complete, so the subfolders' items come first whether
        // "items" or "folders" stood first in the file.
        unnumbered.insert(unnumbered.end(), ownUnnumbered.begin(), ownUnnumbered.end());
        return f;
    }

    // The highest number in the folder, its items and its subtree. Objects without a number count
    // as 0 and so cannot raise it.
    static uint64_t maxNum(const Folder& f) {
        uint64_t m = f.num;
        for (const auto& c : f.folders) m = std::max(m, maxNum(*c));
        for (const auto& i : f.items) m = std::max(m, i->num);
        return m;
    }

    // Folders and items of a store share one sequence of numbers, so seen is passed through the
    // whole recursion: a folder 5 and an item 5 in another folder clash. 0 is passed over, because
    // any number of objects may still lack a number.
    static void checkUnique(const Folder& f, std::set<uint64_t>& seen, const Field& where) {
        if (f.num && !seen.insert(f.num).second) where.fail("object number used twice: " + std::to_string(f.num));
        for (const auto& i : f.items)
            if (i->num && !seen.insert(i->num).second) where.fail("object number used twice: " + std::to_string(i->num));
        for (const auto& c : f.folders) checkUnique(*c, seen, where);
    }

    // Numbers can be given only when the whole tree is read. The given ones are then checked for
    // repeats, the next free one is found, and folders followed by items receive theirs.
    std::unique_ptr<Store> readStore(JsonIn& in, const std::string& path) {
        if (in.peek() != '{') notAnObject(in, path);
        auto s = std::make_unique<Store>();
        unnumbered.clear();
        unnumberedFolders.clear();
        JsonTree head;
        const uint32_t top = head.add(JsonTree::kNone, JsonTree::Kind::Object, {});
        std::string key;
        in.beginObject();
        while (in.nextMember(key)) {
            if (key == "root" && in.peek() == '{' && !s->root)
                s->root = readFolder(in, path + ".root", nullptr);
            else
                in.valueInto(head, top, key);
        }
        head.close(top);
        const Field j(head, top, kFile, path);
        j.object({"uid", "name", "objectModelIdTail", "mappingSignature", "offline", "offlineDenied",
                  "recordKeysInTables", "longTermIdsInTables", "shortTermIdsInTables", "nextNumber", "defaults", "root"});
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
        if (!s->root) j.at("root").object();  // missing, or not an object
        // There is no tree of the root at this point, as it was read from the stream; this one
        // only gives checkUnique() a path for its message.
        const Field root(kEmptyObject, 0, kFile, path + ".root");
        std::set<uint64_t> seen;
        checkUnique(*s->root, seen, root);
        // A "nextNumber" that is too low is lifted above the highest number in use: with 10 in the
        // file and an object 14 the store goes on at 15, while 20 in the file stays 20.
        s->nextNum = std::max<uint64_t>(NumberOf(j, "nextNumber", 1), maxNum(*s->root) + 1);
        // The last number given may be kMaxNumber itself. With nextNum at 0xFFFFFFFE and two
        // objects to number, the sum is 0x100000000 and passes, and they get 0xFFFFFFFE and
        // 0xFFFFFFFF; a third would fail. The sum is made in 64 bits, so it does not wrap.
        if (s->nextNum + unnumbered.size() + unnumberedFolders.size() > kMaxNumber + 1)
            j.fail("no object number left for the items without one");
        for (Folder* f : unnumberedFolders) f->num = s->nextNum++;
        for (Item* i : unnumbered) i->num = s->nextNum++;
        if (j.has("defaults")) {
            j.at("defaults").members([&](const std::string& key, const Field& value) {
                // The limit of 9 digits keeps std::stoi() from overflowing: 999999999 is below the
                // largest int, 2147483647. Signs and spaces are refused, although stoi() would
                // take them.
                if (key.empty() || key.size() > 9 || key.find_first_not_of("0123456789") != std::string::npos)
                    value.fail("a default folder is named by its number");
                s->defaults[std::stoi(key)] = value.unsignedInteger(kMaxNumber);
            });
        }
        return s;
    }

    // nextAb is the caller's counter and runs on through all profiles, so containers and entries
    // of one profile continue the numbers of the one before.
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
            const Field entries = x.has("entries") ? x.at("entries") : Field(kEmptyArray, 0, x.file(), x.path() + ".entries");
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
                // A number given in the file lifts the counter past it. With the counter at 3 and
                // an entry numbered 10, the next entry without a number gets 11.
                nextAb = std::max(nextAb, en.num + 1);
                c.entries.push_back(std::move(en));
            }
            nextAb = std::max(nextAb, c.num + 1);
            p.addressBook.push_back(std::move(c));
        }
        return p;
    }
};

// outlook.json read as a stream: its stores one by one, the rest in a tree.
void OutlookFile::read(JsonIn& in) {
    if (!in.beginDocument()) {
        JsonTree t;
        in.valueInto(t, JsonTree::kNone, {});
        in.endDocument();
        Field(t, 0, kFile, {}).object();
    }
    JsonTree head;
    const uint32_t top = head.add(JsonTree::kNone, JsonTree::Kind::Object, {});
    std::string key;
    in.beginObject();
    while (in.nextMember(key)) {
        if (key == "stores" && in.peek() == '[') {
            in.beginArray();
            for (size_t i = 0; in.nextElement(); ++i) {
                const std::string path = "stores[" + std::to_string(i) + "]";
                if (i >= kMany) Field(kEmptyArray, 0, kFile, "stores").fail("more than " + std::to_string(kMany) + " entries");
                auto st = readStore(in, path);
                // storeByUid() gives one store for a uid, and profiles and entry ids name a store
                // by it, so two stores with one uid could not be told apart. The check comes
                // before the push, or the store would find itself.
                if (o.storeByUid(st->uid)) Field(kEmptyObject, 0, kFile, path).fail("store uid used twice");
                o.stores.push_back(std::move(st));
            }
        } else {
            in.valueInto(head, top, key);
        }
    }
    head.close(top);
    in.endDocument();
    const Field doc(head, top, kFile, {});
    doc.object({"profiles", "stores", "nextAbNumber", "nextStoreSerial", "namedProperties"});
    if (doc.has("stores")) doc.at("stores").array(kMany);  // kept in the tree only when not an array
    // Set before the profiles are read, because profileOf() continues from this value and raises
    // it.
    o.m_nextAbNum = NumberOf(doc, "nextAbNumber", 1);
    if (doc.has("profiles")) {
        const Field list = doc.at("profiles");
        for (size_t i = 0, n = list.array(kMany); i < n; ++i) o.profiles.push_back(profileOf(list[i], o.m_nextAbNum));
    }
    // When the file has no serial, it is one more than the number of stores: three stores give 4.
    // The stores must therefore have been read by now.
    o.m_nextStoreSerial = static_cast<uint32_t>(doc.integer("nextStoreSerial", 1, 0xFFFFFFFFll, 1 + o.stores.size()));
    if (doc.has("namedProperties")) {
        doc.at("namedProperties").members([&](const std::string& group, const Field& list) {
            Outlook::NameMap& m = o.m_names[group];
            for (size_t i = 0, n = list.array(0x8000); i < n; ++i) {
                const Field e = list[i];
                e.object({"key", "id"});
                auto k = PropKey::parse(Utf8ToAnsi(e.at("key").text()));
                if (!k || !k->named()) e.at("key").fail("not a named property key");
                // Named properties have ids from 0x8000 up. The limit of 0xFFFE keeps id + 1,
                // computed below for next, within 16 bits.
                const auto id = static_cast<uint16_t>(e.at("id").integer(0x8000, 0xFFFE));
                // The two maps are the two directions of one relation, so each entry goes into
                // both. The file lists it once, and write() needs only keys.
                m.ids[*k] = id;
                m.keys[id] = *k;
                // The entries may come in any order, so next follows the highest id: 0x8005 and
                // then 0x8002 leave it at 0x8006.
                m.next = std::max<uint16_t>(m.next, static_cast<uint16_t>(id + 1));
            }
        });
    }
}

void OutlookFile::write(JsonOut& out) {
    out.beginObject();
    out.key("profiles");
    out.beginArray();
    for (const Profile& p : o.profiles) writeTree(out, [&](TreeOut& t) { profileTree(t, p); });
    out.endArray();
    out.key("stores");
    out.beginArray();
    for (const auto& s : o.stores) writeStore(out, *s);
    out.endArray();
    out.key("nextAbNumber");
    out.unsignedInteger(o.m_nextAbNum);
    out.key("nextStoreSerial");
    out.unsignedInteger(o.m_nextStoreSerial);
    out.key("namedProperties");
    out.beginObject();
    for (const auto& [group, m] : o.m_names) {
        out.key(group);
        out.beginArray();
        for (const auto& [id, key] : m.keys) {
            out.beginObject();
            out.key("key");
            out.ansiString(key.text());
            out.key("id");
            out.unsignedInteger(id);
            out.endObject();
        }
        out.endArray();
    }
    out.endObject();
    out.endObject();
}

// The world is built directly in this object. reset() at the start makes what the files leave out
// take its default, and reset() on a failure removes whatever was read until then, so a caller
// that catches the exception does not find half a world.
void Outlook::load(const std::filesystem::path& dir, const Json& world) {
    reset();
    try {
        const JsonField doc(world, "world.json");
        if (doc.has("outlook")) {
            const JsonField w = doc.at("outlook");
            w.object({"running", "version", "currentProfile", "offline"});
            running = w.boolean("running", true);
            version = w.has("version") ? VersionOf(w.at("version")) : OutlookVersion::V2003;
            currentProfile = w.ansi("currentProfile", std::string());
            offline = w.boolean("offline", false);
        }
        OutlookFile f{*this, {}, {}, {}, {}, {}};
        if (!ReadJsonStream(dir / "outlook.json", [&](JsonIn& in) { f.read(in); })) return;
        f.finishItems();
        // Left until the whole file is read, because "namedProperties" may stand after the stores
        // and its ids have to be in place before new ones are given. seen is new for each store,
        // since two stores may keep separate ids for the same name.
        for (const auto& s : stores) {
            std::set<PropKey> seen;
            f.mapNames(*s, *s->root, seen);
        }
    } catch (const json::exception& e) {
        // A JSON library error is turned into the one exception type that callers expect; other
        // exceptions pass through unchanged below.
        reset();
        throw WorldFileError("outlook.json", e.what());
    } catch (...) {
        reset();
        throw;
    }
}

// The commit comes last, so the old outlook.json stays in place while the new one is being
// written, and an exception before that point leaves it untouched.
void Outlook::save(const std::filesystem::path& dir, Json& world) const {
    saveSection(world);
    saveBeside(dir);
    CommitJsonStream(dir / "outlook.json");
}

void Outlook::saveSection(Json& world) const {
    json w;
    w["running"] = running;
    w["version"] = VersionName(version);
    // Text in JSON is UTF-8, while the profile name is kept as ANSI; load() converts it back
    // through ansi().
    w["currentProfile"] = U8(currentProfile);
    w["offline"] = offline;
    world["outlook"] = w;
}

void Outlook::saveBeside(const std::filesystem::path& dir) const {
    // OutlookFile holds a non-const Outlook because reading fills it. write() and what it calls
    // only read through that reference, so the const of this method holds.
    OutlookFile f{const_cast<Outlook&>(*this), {}, {}, {}, {}, {}};
    WriteJsonStreamBeside(dir / "outlook.json", [&](JsonOut& out) { f.write(out); });
}

}  // namespace sim
