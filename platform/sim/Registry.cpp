/*
 * Keeps a two-hive registry tree in memory and converts it to and from registry.json. Paths are
 * split into names and walked one level at a time, with names matched on their folded characters,
 * so the same comparison decides lookup, duplicates and sort order. The members that take a hive
 * lock m_lock and then call the static ones, which take no lock and rely on the caller holding it.
 * The lock is recursive because these members call one another while holding it. Removed keys stay
 * alive for whoever still points at them and are marked deleted instead.
 */
#include "platform/sim/Registry.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/sim/JsonField.h"
#include "platform/win/codepage.h"

namespace sim {
namespace {

// Upper case of a Windows-1252 character, as a UTF-16 unit.
char16_t Folded(unsigned char c) {
    // 0xF7 is the division sign, which sits among the lower-case letters but has no upper case.
    // The letters at 0x9A, 0x9C and 0x9E lie 16 above their capitals, and 0xFF has its capital at
    // 0x9F.
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) c = static_cast<unsigned char>(c - 32);
    else if (c == 0x9A || c == 0x9C || c == 0x9E) c = static_cast<unsigned char>(c - 16);
    else if (c == 0xFF) c = 0x9F;
    // Outside 0x80 to 0x9F a Windows-1252 byte equals its Unicode value. Inside that range it must
    // be converted: 0x9A folds to 0x8A, which becomes U+0160 and so sorts after 0xFE, not before
    // 0xC0 as its byte would.
    if (c < 0x80 || c >= 0xA0) return c;
    char ch = static_cast<char>(c);
    return AnsiToWide(&ch, 1)[0];
}

const char* HiveName(Hive h) { return h == Hive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE"; }

RegKeyPtr NewRoot(const char* name) {
    auto k = std::make_shared<RegKey>();
    k->name = name;
    return k;
}

// The children stay linked below a removed key, so the walk reaches the whole subtree. Holders of
// a pointer to one of these keys can tell from the flag that it has left the tree.
void MarkDeleted(RegKey& key) {
    key.deleted = true;
    for (auto& c : key.keys) MarkDeleted(*c);
}

// --- registry.json ---
// A key is an object with "values" (name -> value) and "keys" (name -> key), each left out
// when empty. Values are readable where their bytes allow it: a string value as its text,
// a DWORD as a number, binary data as {"binary": hex}, an expandable string as
// {"expand": text}, a multi-string as {"multi": [texts]}; any other bytes as
// {"type": n, "hex": hex}.

std::string TextOf(const std::vector<BYTE>& data, size_t from, size_t to) {
    return AnsiToUtf8(std::string(data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(to)));
}

std::vector<BYTE> TextBytes(const std::string& utf8) {
    std::string a = Utf8ToAnsi(utf8);
    std::vector<BYTE> b(a.begin(), a.end());
    b.push_back(0);
    return b;
}

// True when data is text + one terminating zero and nothing else.
bool IsPlainText(const std::vector<BYTE>& d) {
    // The search stops before the last byte, so reaching that point means no earlier zero. A
    // single zero byte passes as the empty text; no bytes at all fail, since reading them back as
    // text would add a terminator.
    return !d.empty() && d.back() == 0 && std::find(d.begin(), d.end() - 1, 0) == d.end() - 1;
}

// Fills list as it goes, so its content counts only when the result is true. For "a\0b\0\0" the
// loop leaves out the final zero, cuts at indexes 1 and 3 and gives ["a", "b"].
bool IsMulti(const std::vector<BYTE>& d, Json& list) {
    // Each string ends with a zero; one more zero ends the list ("\0" alone is an empty list).
    if (d.empty() || d.back() != 0) return false;
    list = Json::array();
    if (d.size() == 1) return true;
    if (d.size() < 2 || d[d.size() - 2] != 0) return false;
    size_t start = 0;
    for (size_t i = 0; i + 1 < d.size(); ++i) {
        if (d[i] != 0) continue;
        // TextBytes would turn an empty entry into a lone zero, which reads as the end of the
        // list. Such data, "\0\0" included, is left to the hex form.
        if (i == start) return false;  // an empty string inside the list
        list.push_back(TextOf(d, start, i));
        start = i + 1;
    }
    return true;
}

// A readable form is chosen only when reading it back gives the same layout of bytes. A case whose
// data does not fit its type breaks out of the switch to the type-and-hex form, for example a
// REG_DWORD of three bytes.
Json ValueToJson(const RegValue& v) {
    const auto& d = v.data;
    switch (v.type) {
        case REG_SZ:
            if (IsPlainText(d)) return TextOf(d, 0, d.size() - 1);
            break;
        case REG_DWORD:
            // Least significant byte first: 78 56 34 12 gives 0x12345678. The top byte is widened
            // to unsigned before the shift, because a value of 0x80 or more would otherwise run
            // into the sign bit of an int.
            if (d.size() == 4) return static_cast<uint32_t>(d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24);
            break;
        case REG_BINARY:
            return Json{{"binary", HexFromBytes(d)}};
        case REG_EXPAND_SZ:
            if (IsPlainText(d)) return Json{{"expand", TextOf(d, 0, d.size() - 1)}};
            break;
        case REG_MULTI_SZ: {
            Json list;
            if (IsMulti(d, list)) return Json{{"multi", list}};
            break;
        }
        default:
            break;
    }
    return Json{{"type", v.type}, {"hex", HexFromBytes(d)}};
}

// Picks the registry type from the shape of the JSON, the reverse of ValueToJson. The name and
// texts go from UTF-8 to ANSI, the form in which the tree holds them.
RegValue ValueFromJson(const std::string& name, const JsonField& j) {
    RegValue v;
    v.name = Utf8ToAnsi(name);
    auto hex = [&](const JsonField& h) {
        if (!BytesFromHex(h.text(), v.data)) h.fail("expected hex digits, two for each byte");
    };
    const Json& value = j.json();
    if (value.is_string()) {
        v.type = REG_SZ;
        v.data = TextBytes(j.text());
    } else if (value.is_number()) {
        const uint32_t u = static_cast<uint32_t>(j.unsignedInteger(0xFFFFFFFFu));
        v.type = REG_DWORD;
        // Stored least significant byte first, the order ValueToJson and getDword read.
        v.data = {static_cast<BYTE>(u), static_cast<BYTE>(u >> 8), static_cast<BYTE>(u >> 16), static_cast<BYTE>(u >> 24)};
    } else if (value.is_object() && value.contains("binary")) {
        j.object({"binary"});
        v.type = REG_BINARY;
        hex(j.at("binary"));
    } else if (value.is_object() && value.contains("expand")) {
        j.object({"expand"});
        v.type = REG_EXPAND_SZ;
        v.data = TextBytes(j.at("expand").text());
    } else if (value.is_object() && value.contains("multi")) {
        j.object({"multi"});
        const JsonField list = j.at("multi");
        v.type = REG_MULTI_SZ;
        for (size_t i = 0, n = list.array(100000); i < n; ++i) {
            const std::string text = list[i].text();
            if (text.empty()) list[i].fail("an empty text cannot be part of a list");
            auto b = TextBytes(text);
            v.data.insert(v.data.end(), b.begin(), b.end());
        }
        // Each text already carries its own zero; this one ends the list. An empty list is
        // therefore a single zero byte, which IsMulti accepts.
        v.data.push_back(0);
    } else if (value.is_object() && value.contains("type") && value.contains("hex")) {
        j.object({"type", "hex"});
        v.type = static_cast<DWORD>(j.at("type").unsignedInteger(0xFFFFFFFFu));
        hex(j.at("hex"));
    } else {
        j.fail("expected a text, a DWORD number, or an object of \"binary\", \"expand\", \"multi\" or \"type\" and \"hex\"");
    }
    return v;
}

Json KeyToJson(const RegKey& k) {
    Json j = Json::object();
    if (!k.values.empty()) {
        Json values = Json::object();
        for (const auto& v : k.values) values[AnsiToUtf8(v.name)] = ValueToJson(v);
        j["values"] = values;
    }
    if (!k.keys.empty()) {
        Json keys = Json::object();
        for (const auto& c : k.keys) keys[AnsiToUtf8(c->name)] = KeyToJson(*c);
        j["keys"] = keys;
    }
    return j;
}

// Fills an existing key, calling itself for each sub-key. Values are appended in the order the
// members are visited, while sub-keys go through addChild and land at their sorted place whatever
// the order in the file.
void KeyFromJson(const RegKeyPtr& key, const JsonField& j) {
    j.object({"values", "keys"});
    const std::string& where = j.path();
    if (j.has("values")) {
        j.at("values").members([&](const std::string& name, const JsonField& v) {
            RegValue rv = ValueFromJson(name, v.renamed(where + "\\" + (name.empty() ? "(default)" : name)));
            // JSON tells "Name" from "NAME", but the registry does not, so the check uses the
            // folded lookup on the converted name.
            if (key->value(rv.name)) v.fail("value given twice");
            key->values.push_back(std::move(rv));
        });
    }
    if (j.has("keys")) {
        j.at("keys").members([&](const std::string& name, const JsonField& sub) {
            const JsonField child = sub.renamed(where + "\\" + name);
            std::string ansi = Utf8ToAnsi(name);
            // SplitRegPath drops empty parts and cuts at backslashes, so no path could ever reach
            // a key with such a name.
            if (ansi.empty() || ansi.find('\\') != std::string::npos) child.fail("not a key name");
            if (key->child(ansi)) child.fail("key given twice");
            KeyFromJson(Registry::addChild(key, ansi), child);
        });
    }
}

}  // namespace

// Compares folded UTF-16 units one by one; when one name is the start of the other, the shorter
// comes first, as "Soft" before "Software". The sub-key order depends on this, so changing it
// changes enumeration too.
int RegNameCompare(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = Folded(static_cast<unsigned char>(a[i])), y = Folded(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::shared_ptr<RegKey> RegKey::child(std::string_view n) const {
    for (const auto& k : keys)
        if (RegNameEqual(k->name, n)) return k;
    return nullptr;
}

// The pointer goes into the values vector, so adding or removing a value of this key can
// invalidate it.
RegValue* RegKey::value(std::string_view n) {
    for (auto& v : values)
        if (RegNameEqual(v.name, n)) return &v;
    return nullptr;
}

// The cast only shares the search above, which changes nothing; the result is const again for the
// caller.
const RegValue* RegKey::value(std::string_view n) const { return const_cast<RegKey*>(this)->value(n); }

std::vector<std::string> SplitRegPath(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // With "A\\B\" (two backslashes, then one at the end) the empty parts between and after are
    // skipped, giving "A" and "B". An empty path gives no parts, which find and create take to
    // mean the starting key itself.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

Registry::Registry() { reset(); }

RegKeyPtr Registry::root(Hive hive) const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return hive == Hive::CurrentUser ? m_currentUser : m_localMachine;
}

RegKeyPtr Registry::find(Hive hive, std::string_view path) const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return find(root(hive), path);
}

// Stops at the first missing level and returns null. A null starting key also gives null, and an
// empty path gives back from unchanged.
RegKeyPtr Registry::find(const RegKeyPtr& from, std::string_view path) {
    RegKeyPtr k = from;
    for (const auto& part : SplitRegPath(path)) {
        if (!k) break;
        k = k->child(part);
    }
    return k;
}

RegKeyPtr Registry::create(Hive hive, std::string_view path) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return create(root(hive), path);
}

// Needs a non-null starting key. Once one level is new, the levels below it are new as well, so
// created ends up describing the last one: for "A\B" with only A present it goes from false to
// true. An empty path leaves it false.
RegKeyPtr Registry::create(const RegKeyPtr& from, std::string_view path, bool* created) {
    if (created) *created = false;
    RegKeyPtr k = from;
    for (const auto& part : SplitRegPath(path)) {
        RegKeyPtr next = k->child(part);
        if (!next) {
            next = addChild(k, part);
            if (created) *created = true;
        } else if (created) {
            *created = false;
        }
        k = next;
    }
    return k;
}

// Does not look for an existing key of that name; create and KeyFromJson check with child first.
// The new key starts with its parent's lastWrite.
RegKeyPtr Registry::addChild(const RegKeyPtr& parent, std::string_view name) {
    auto k = std::make_shared<RegKey>();
    k->name = std::string(name);
    k->parent = parent;
    k->lastWrite = parent->lastWrite;
    auto at = std::find_if(parent->keys.begin(), parent->keys.end(),
                           [&](const RegKeyPtr& c) { return RegNameCompare(c->name, name) > 0; });
    // Inserting before the first greater name keeps the list sorted, and with no greater name it
    // goes to the end. The parent owns the child, while the link back is weak, so the two do not
    // keep each other alive.
    parent->keys.insert(at, k);
    return k;
}

// Finds the key in its parent by pointer, not by name. A root has no parent and is only marked.
// The caller should hold its own pointer, as removeTree does, so that the key outlives its removal
// from the list.
void Registry::detach(const RegKeyPtr& key) {
    if (auto p = key->parent.lock()) {
        auto& ks = p->keys;
        ks.erase(std::remove(ks.begin(), ks.end(), key), ks.end());
    }
    key->parent.reset();
    MarkDeleted(*key);
}

// A replaced value keeps its place and the spelling of its first name: setting "PATH" over "Path"
// changes type and data only.
void Registry::setValue(RegKey& key, std::string_view name, DWORD type, std::vector<BYTE> data) {
    if (RegValue* v = key.value(name)) {
        v->type = type;
        v->data = std::move(data);
        return;
    }
    key.values.push_back(RegValue{std::string(name), type, std::move(data)});
}

bool Registry::removeValue(RegKey& key, std::string_view name) {
    auto it = std::find_if(key.values.begin(), key.values.end(),
                           [&](const RegValue& v) { return RegNameEqual(v.name, name); });
    if (it == key.values.end()) return false;
    key.values.erase(it);
    return true;
}

// The text is taken as ANSI bytes and stored with one terminating zero. The lock spans both create
// and setValue, so no other holder of it sees the key without its value.
void Registry::setString(Hive hive, std::string_view path, std::string_view name, std::string_view text) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    std::vector<BYTE> d(text.begin(), text.end());
    d.push_back(0);
    setValue(*create(hive, path), name, REG_SZ, std::move(d));
}

void Registry::setDword(Hive hive, std::string_view path, std::string_view name, DWORD value) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    setValue(*create(hive, path), name, REG_DWORD,
             {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
              static_cast<BYTE>(value >> 24)});
}

void Registry::setBinary(Hive hive, std::string_view path, std::string_view name, const std::vector<BYTE>& data) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    setValue(*create(hive, path), name, REG_BINARY, data);
}

// Returns a copy made under the lock, so the result stays valid when the tree changes afterwards.
// getString and getDword work on that copy and need no lock of their own.
std::optional<RegValue> Registry::value(Hive hive, std::string_view path, std::string_view name) const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    RegKeyPtr k = find(hive, path);
    if (!k) return std::nullopt;
    const RegValue* v = k->value(name);
    if (!v) return std::nullopt;
    return *v;
}

std::optional<std::string> Registry::getString(Hive hive, std::string_view path, std::string_view name) const {
    auto v = value(hive, path, name);
    if (!v || v->type != REG_SZ) return std::nullopt;
    std::string s(v->data.begin(), v->data.end());
    // Cuts at the first zero, dropping the terminator and whatever follows; data without a zero is
    // returned whole.
    if (auto z = s.find('\0'); z != std::string::npos) s.resize(z);
    return s;
}

std::optional<DWORD> Registry::getDword(Hive hive, std::string_view path, std::string_view name) const {
    auto v = value(hive, path, name);
    if (!v || v->type != REG_DWORD || v->data.size() != 4) return std::nullopt;
    const auto& d = v->data;
    return static_cast<DWORD>(d[0] | d[1] << 8 | d[2] << 16 | static_cast<DWORD>(d[3]) << 24);
}

bool Registry::removeTree(Hive hive, std::string_view path) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // An empty path, or one of backslashes only, would resolve to the hive's root, which has to
    // remain.
    if (SplitRegPath(path).empty()) return false;
    RegKeyPtr k = find(hive, path);
    if (!k) return false;
    detach(k);
    return true;
}

// Also called by the constructor, when both roots are still null; hence the null checks. The old
// trees are marked before their pointers are replaced.
void Registry::reset() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Handles onto the old tree now fail as handles onto deleted keys.
    if (m_currentUser) MarkDeleted(*m_currentUser);
    if (m_localMachine) MarkDeleted(*m_localMachine);
    m_currentUser = NewRoot(HiveName(Hive::CurrentUser));
    m_localMachine = NewRoot(HiveName(Hive::LocalMachine));
}

Json Registry::toJson() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    Json doc = Json::object();
    doc[HiveName(Hive::CurrentUser)] = KeyToJson(*m_currentUser);
    doc[HiveName(Hive::LocalMachine)] = KeyToJson(*m_localMachine);
    return doc;
}

void Registry::fromJson(const Json& doc) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // The document replaces the whole tree and is not merged into it, so a hive it leaves out ends
    // up empty.
    reset();
    JsonField top(doc, "registry.json");
    top.object({HiveName(Hive::CurrentUser), HiveName(Hive::LocalMachine)});
    top.members([&](const std::string& name, const JsonField& body) {
        // Any name other than the current user's goes to the local machine, so this choice relies
        // on the two names listed above being the only ones.
        KeyFromJson(name == HiveName(Hive::CurrentUser) ? m_currentUser : m_localMachine, body);
    });
}

void Registry::load(const std::filesystem::path& dir, const Json&) {
    Json doc;
    // Without a file to read, the tree stays as it is. JSON library errors raised while filling
    // the tree are passed on as WorldFileError with the file's name.
    if (ReadJsonFile(dir / "registry.json", doc)) {
        try {
            fromJson(doc);
        } catch (const nlohmann::json::exception& e) {
            throw WorldFileError("registry.json", e.what());
        }
    }
}

// toJson takes and releases the lock, so the file is written from a snapshot without holding it.
void Registry::save(const std::filesystem::path& dir, Json&) const { WriteJsonFile(dir / "registry.json", toJson()); }

}  // namespace sim
