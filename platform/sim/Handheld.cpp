#include "platform/sim/Handheld.h"

#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/palm/adaptor/PimAdaptor.h"
#include "platform/sim/Clock.h"
#include "platform/sim/JsonField.h"
#include "platform/win/codepage.h"
#include "platform/win/systime.h"


namespace sim {

HandheldRecord* HandheldDatabase::findRecord(DWORD id) {
    for (auto& r : records)
        if (r.id == id) return &r;
    return nullptr;
}

int HandheldDatabase::indexOf(DWORD id) const {
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].id == id) return static_cast<int>(i);
    return -1;
}

void Handheld::reset() {
    *this = Handheld();
    setAdaptorInstalled(true);
}

void Handheld::setAdaptorInstalled(bool installed) {
    m_adaptorInstalled = installed;
    if (installed) RegisterPimAdaptor();
    else UnregisterPimAdaptor();
}

HandheldDatabase* Handheld::find(const std::string& name, int card) {
    for (auto& db : databases)
        if (db.name == name && db.card == card) return &db;
    return nullptr;
}

HandheldDatabase* Handheld::findByTypeCreator(DWORD type, DWORD creator) {
    for (auto& db : databases)
        if (db.type == type && db.creator == creator) return &db;
    return nullptr;
}

HandheldDatabase& Handheld::addDatabase(const std::string& name, DWORD creator, DWORD type, int card) {
    if (name.empty() || name.size() >= 32 || name.find('\0') != std::string::npos)
        throw std::invalid_argument("bad database name");
    if (find(name, card)) throw std::invalid_argument("database exists: " + name);
    HandheldDatabase db;
    db.name = name;
    db.card = card;
    db.creator = creator;
    db.type = type;
    db.modDate = PlatformTimeNow();
    databases.push_back(std::move(db));
    return databases.back();
}

HandheldDatabase& Handheld::contacts() {
    if (auto* db = find(kContactsDbName)) return *db;
    return addDatabase(kContactsDbName, kContactsCreator, kContactsType);
}

void Handheld::touch(HandheldDatabase& db) {
    ++db.modNumber;
    db.modDate = PlatformTimeNow();
}

namespace {
HandheldRecord* Live(HandheldDatabase& db, DWORD id) {
    HandheldRecord* r = db.findRecord(id);
    return r && !(r->attributes & 0x80) ? r : nullptr;
}

std::vector<BYTE> Encoded(const pim::ContactData& c) {
    std::vector<BYTE> bytes;
    if (pim::EncodeContact(c, bytes) != S_OK) throw std::invalid_argument("contact the device cannot hold");
    return bytes;
}
}  // namespace

DWORD Handheld::add(HandheldDatabase& db, std::vector<BYTE> data, int category, bool isPrivate) {
    if (db.nextId > kMaxRecordId) throw std::length_error("no record id left");
    HandheldRecord r;
    r.id = db.nextId++;
    r.attributes = static_cast<BYTE>(0x40 | (isPrivate ? 0x10 : 0));
    r.category = static_cast<BYTE>(category & 0x0F);
    r.data = std::move(data);
    db.records.push_back(std::move(r));
    touch(db);
    return db.records.back().id;
}

DWORD Handheld::addContact(HandheldDatabase& db, const pim::ContactData& c, int category, bool isPrivate) {
    return add(db, Encoded(c), category, isPrivate);
}

bool Handheld::edit(HandheldDatabase& db, DWORD id, std::vector<BYTE> data) {
    HandheldRecord* r = Live(db, id);
    if (!r) return false;
    r->data = std::move(data);
    r->attributes |= 0x40;
    touch(db);
    return true;
}

bool Handheld::editContact(HandheldDatabase& db, DWORD id, const pim::ContactData& c) {
    return edit(db, id, Encoded(c));
}

bool Handheld::moveToCategory(HandheldDatabase& db, DWORD id, int category) {
    HandheldRecord* r = Live(db, id);
    if (!r) return false;
    r->category = static_cast<BYTE>(category & 0x0F);
    r->attributes |= 0x40;
    touch(db);
    return true;
}

bool Handheld::remove(HandheldDatabase& db, DWORD id) {
    HandheldRecord* r = Live(db, id);
    if (!r) return false;
    r->attributes = static_cast<BYTE>(0x80 | 0x40 | (r->attributes & 0x10));
    r->data.clear();
    touch(db);
    return true;
}

bool Handheld::archive(HandheldDatabase& db, DWORD id) {
    HandheldRecord* r = Live(db, id);
    if (!r) return false;
    r->attributes |= 0x08 | 0x40;
    touch(db);
    return true;
}

bool Handheld::markPrivate(HandheldDatabase& db, DWORD id, bool isPrivate) {
    HandheldRecord* r = Live(db, id);
    if (!r) return false;
    r->attributes = static_cast<BYTE>((r->attributes & ~0x10) | (isPrivate ? 0x10 : 0) | 0x40);
    touch(db);
    return true;
}

void Handheld::setAppInfo(HandheldDatabase& db, const pim::AppInfoData& info) {
    std::vector<BYTE> bytes;
    if (pim::EncodeAppInfo(info, bytes) != S_OK) throw std::invalid_argument("AppInfo the device cannot hold");
    db.appInfo = std::move(bytes);
    touch(db);
}

std::string RecordDigest(const HandheldRecord& r) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    auto mix = [&](BYTE b) { h = (h ^ b) * 1099511628211ull; };
    mix(r.category);
    mix(static_cast<BYTE>(r.attributes & (0x80 | 0x10 | 0x08)));
    for (BYTE b : r.data) mix(b);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// ---- handheld.json ----------------------------------------------------------------

namespace {

[[noreturn]] void Bad(const std::string& what) { throw WorldFileError("handheld.json", what); }

std::string Hex(const std::vector<BYTE>& bytes) { return HexFromBytes(bytes); }

std::vector<BYTE> FromHex(const std::string& s, const std::string& what) {
    std::vector<BYTE> out;
    if (!BytesFromHex(s, out)) Bad(what + ": not an even number of hex digits");
    return out;
}

Json Code(DWORD v) {
    std::string s;
    for (int i = 3; i >= 0; --i) {
        char c = static_cast<char>((v >> (8 * i)) & 0xFF);
        if (c < 0x20 || c > 0x7E) return v;
        s.push_back(c);
    }
    return s;
}

// Typed access to a JSON object with clear errors.
class Reader {
public:
    Reader(const Json& j, std::string where) : m_j(j), m_where(std::move(where)) {
        if (!j.is_object()) Bad(m_where + ": expected an object");
    }
    bool has(const char* key) const { return m_j.contains(key); }
    const Json& at(const char* key) const {
        if (!m_j.contains(key)) Bad(m_where + ": missing \"" + key + "\"");
        return m_j.at(key);
    }
    int64_t integer(const char* key, int64_t lo, int64_t hi, int64_t def) const {
        if (!has(key)) return def;
        const Json& v = m_j.at(key);
        return JsonField(v, "handheld.json", m_where + "." + key).integer(lo, hi);
    }
    bool boolean(const char* key) const {
        if (!has(key)) return false;
        const Json& v = m_j.at(key);
        if (!v.is_boolean()) Bad(m_where + "." + key + ": expected true or false");
        return v.get<bool>();
    }
    // Text in the ANSI code page (the file holds UTF-8).
    std::string text(const char* key) const {
        if (!has(key)) return {};
        const Json& v = m_j.at(key);
        if (!v.is_string()) Bad(m_where + "." + key + ": expected a string");
        return Utf8ToAnsi(v.get<std::string>());
    }
    std::string raw(const char* key) const {
        const Json& v = at(key);
        if (!v.is_string()) Bad(m_where + "." + key + ": expected a string");
        return v.get<std::string>();
    }
    DWORD code(const char* key) const {
        const Json& v = at(key);
        if (v.is_number_unsigned() && v.get<uint64_t>() <= 0xFFFFFFFFull) return static_cast<DWORD>(v.get<uint64_t>());
        if (v.is_string() && v.get<std::string>().size() == 4) {
            std::string s = v.get<std::string>();
            DWORD d = 0;
            for (char c : s) d = (d << 8) | static_cast<unsigned char>(c);
            return d;
        }
        Bad(m_where + "." + key + ": expected four characters or a number");
    }
    void only(std::initializer_list<const char*> keys) const {
        for (auto it = m_j.begin(); it != m_j.end(); ++it) {
            bool known = false;
            for (const char* k : keys) known = known || it.key() == k;
            if (!known) Bad(m_where + ": unknown field \"" + it.key() + "\"");
        }
    }
    const std::string& where() const { return m_where; }

private:
    const Json& m_j;
    std::string m_where;
};

const Json& Array(const Json& v, const std::string& where, size_t maxSize) {
    if (!v.is_array()) Bad(where + ": expected an array");
    if (v.size() > maxSize) Bad(where + ": too many entries");
    return v;
}

void PutText(Json& j, const char* key, const std::string& ansi) {
    if (!ansi.empty()) j[key] = AnsiToUtf8(ansi);
}

std::string DateText(WORD date) {
    int y, m, d;
    pim::SplitDeviceDate(date, y, m, d);
    char s[16];
    std::snprintf(s, sizeof s, "%04d-%02d-%02d", y, m, d);
    return s;
}

WORD ParseDate(const std::string& s, const std::string& where) {
    int y, m, d;
    char tail;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || y < 1904 || y > 2031)
        Bad(where + ": expected a date YYYY-MM-DD between 1904 and 2031");
    WORD w = pim::MakeDeviceDate(y, m, d);
    if (!pim::IsValidDeviceDate(w)) Bad(where + ": no such date");
    return w;
}

Json ContactToJson(const pim::ContactData& c) {
    Json j = Json::object();
    PutText(j, "lastName", c.lastName);
    PutText(j, "lastNameReading", c.lastNameReading);
    PutText(j, "firstName", c.firstName);
    PutText(j, "firstNameReading", c.firstNameReading);
    PutText(j, "company", c.company);
    PutText(j, "companyReading", c.companyReading);
    PutText(j, "title", c.title);
    j["displayPhone"] = c.displayPhone;
    Json phones = Json::array();
    for (const auto& p : c.phones) {
        Json e = {{"label", p.label}};
        PutText(e, "number", p.number);
        phones.push_back(e);
    }
    j["phones"] = phones;
    Json addresses = Json::array();
    for (const auto& a : c.addresses) {
        Json e = {{"label", a.label}};
        PutText(e, "street", a.street);
        PutText(e, "city", a.city);
        PutText(e, "state", a.state);
        PutText(e, "postalCode", a.postalCode);
        PutText(e, "country", a.country);
        addresses.push_back(e);
    }
    j["addresses"] = addresses;
    Json chats = Json::array();
    for (const auto& ch : c.chats) {
        Json e = {{"label", ch.label}};
        PutText(e, "text", ch.text);
        chats.push_back(e);
    }
    j["chats"] = chats;
    bool anyCustom = false;
    for (const auto& s : c.custom) anyCustom = anyCustom || !s.empty();
    if (anyCustom) {
        Json custom = Json::array();
        for (const auto& s : c.custom) custom.push_back(AnsiToUtf8(s));
        j["custom"] = custom;
    }
    PutText(j, "webPage", c.webPage);
    if (c.birthday != pim::kNoDate) j["birthday"] = DateText(c.birthday);
    if (c.birthdayAlarm) j["birthdayAlarmMinutes"] = c.birthdayAlarmMinutes;
    PutText(j, "note", c.note);
    if (!c.blob.empty()) j["blob"] = Hex(c.blob);
    if (!c.picture.empty()) j["picture"] = Hex(c.picture);
    return j;
}

pim::ContactData ContactFromJson(const Json& j, const std::string& where) {
    Reader r(j, where);
    r.only({"lastName", "lastNameReading", "firstName", "firstNameReading", "company", "companyReading", "title",
            "displayPhone", "phones", "addresses", "chats", "custom", "webPage", "birthday", "birthdayAlarmMinutes",
            "note", "blob", "picture"});
    pim::ContactData c;
    c.lastName = r.text("lastName");
    c.lastNameReading = r.text("lastNameReading");
    c.firstName = r.text("firstName");
    c.firstNameReading = r.text("firstNameReading");
    c.company = r.text("company");
    c.companyReading = r.text("companyReading");
    c.title = r.text("title");
    c.displayPhone = static_cast<int>(r.integer("displayPhone", 0, pim::kMaxDisplayPhone, 0));
    if (r.has("phones")) {
        const Json& a = Array(r.at("phones"), where + ".phones", pim::kPhoneCount);
        for (size_t i = 0; i < a.size(); ++i) {
            Reader e(a[i], where + ".phones[" + std::to_string(i) + "]");
            e.only({"label", "number"});
            c.phones[i].label = static_cast<int>(e.integer("label", 0, pim::kMaxPhoneLabel, c.phones[i].label));
            c.phones[i].number = e.text("number");
        }
    }
    if (r.has("addresses")) {
        const Json& a = Array(r.at("addresses"), where + ".addresses", pim::kAddressCount);
        for (size_t i = 0; i < a.size(); ++i) {
            Reader e(a[i], where + ".addresses[" + std::to_string(i) + "]");
            e.only({"label", "street", "city", "state", "postalCode", "country"});
            auto& ad = c.addresses[i];
            ad.label = static_cast<int>(e.integer("label", 0, pim::kMaxAddressLabel, ad.label));
            ad.street = e.text("street");
            ad.city = e.text("city");
            ad.state = e.text("state");
            ad.postalCode = e.text("postalCode");
            ad.country = e.text("country");
        }
    }
    if (r.has("chats")) {
        const Json& a = Array(r.at("chats"), where + ".chats", pim::kChatCount);
        for (size_t i = 0; i < a.size(); ++i) {
            Reader e(a[i], where + ".chats[" + std::to_string(i) + "]");
            e.only({"label", "text"});
            c.chats[i].label = static_cast<int>(e.integer("label", 0, pim::kMaxChatLabel, 0));
            c.chats[i].text = e.text("text");
        }
    }
    if (r.has("custom")) {
        const Json& a = Array(r.at("custom"), where + ".custom", pim::kCustomCount);
        for (size_t i = 0; i < a.size(); ++i) {
            if (!a[i].is_string()) Bad(where + ".custom: expected strings");
            c.custom[i] = Utf8ToAnsi(a[i].get<std::string>());
        }
    }
    c.webPage = r.text("webPage");
    if (r.has("birthday")) c.birthday = ParseDate(r.raw("birthday"), where + ".birthday");
    if (r.has("birthdayAlarmMinutes")) {
        c.birthdayAlarm = true;
        c.birthdayAlarmMinutes = static_cast<WORD>(r.integer("birthdayAlarmMinutes", 0, 0xFFFF, 0));
    }
    c.note = r.text("note");
    if (r.has("blob")) c.blob = FromHex(r.raw("blob"), where + ".blob");
    if (r.has("picture")) c.picture = FromHex(r.raw("picture"), where + ".picture");
    return c;
}

Json AppInfoToJson(const pim::AppInfoData& info) {
    Json cats = Json::array();
    for (const auto& e : info.categories)
        cats.push_back({{"index", e.index},
                        {"id", e.id},
                        {"originalIndex", e.originalIndex},
                        {"changed", e.changed},
                        {"name", AnsiToUtf8(e.name)}});
    Json labels = Json::array();
    for (const auto& l : info.customLabels) labels.push_back(AnsiToUtf8(l));
    return {{"categories", cats}, {"customLabels", labels}};
}

pim::AppInfoData AppInfoFromJson(const Json& j, const std::string& where) {
    Reader r(j, where);
    r.only({"categories", "customLabels"});
    pim::AppInfoData info;
    if (r.has("categories")) {
        const Json& a = Array(r.at("categories"), where + ".categories", pim::kMaxCategories);
        for (size_t i = 0; i < a.size(); ++i) {
            Reader e(a[i], where + ".categories[" + std::to_string(i) + "]");
            e.only({"index", "id", "originalIndex", "changed", "name"});
            pim::CategoryEntry c;
            c.index = static_cast<int>(e.integer("index", 0, 15, 0));
            c.id = static_cast<int>(e.integer("id", 0, 254, 0));
            c.originalIndex = static_cast<int>(e.integer("originalIndex", 0, 255, c.index));
            c.changed = e.boolean("changed");
            c.name = e.text("name");
            info.categories.push_back(c);
        }
    }
    if (r.has("customLabels")) {
        const Json& a = Array(r.at("customLabels"), where + ".customLabels", 0xFFFF);
        for (const auto& l : a) {
            if (!l.is_string()) Bad(where + ".customLabels: expected strings");
            info.customLabels.push_back(Utf8ToAnsi(l.get<std::string>()));
        }
    }
    return info;
}

// The readable form of a contact record, when it gives back exactly these bytes.
bool ReadableContact(const std::vector<BYTE>& data, pim::ContactData& c) {
    if (!pim::DecodeContact(data.data(), data.size(), c)) return false;
    std::vector<BYTE> again;
    return pim::EncodeContact(c, again) == S_OK && again == data;
}

Json RecordToJson(const HandheldDatabase& db, const HandheldRecord& rec) {
    Json j = {{"id", rec.id},
              {"category", rec.category},
              {"dirty", (rec.attributes & 0x40) != 0},
              {"deleted", (rec.attributes & 0x80) != 0},
              {"archived", (rec.attributes & 0x08) != 0},
              {"private", (rec.attributes & 0x10) != 0}};
    pim::ContactData c;
    if (db.type == kContactsType && db.creator == kContactsCreator && ReadableContact(rec.data, c))
        j["contact"] = ContactToJson(c);
    else if (!rec.data.empty()) j["hex"] = Hex(rec.data);
    j["digest"] = RecordDigest(rec);
    return j;
}

}  // namespace

void Handheld::save(const std::filesystem::path& dir, Json&) const {
    Json dbs = Json::array();
    for (const auto& db : databases) {
        Json d = {{"name", AnsiToUtf8(db.name)},
                  {"card", db.card},
                  {"creator", Code(db.creator)},
                  {"type", Code(db.type)},
                  {"version", db.version},
                  {"flags", db.flags},
                  {"modificationNumber", db.modNumber},
                  {"modificationDate", FormatUtc(db.modDate)},
                  {"nextId", db.nextId}};
        pim::AppInfoData info;
        std::vector<BYTE> again;
        if (!db.appInfo.empty()) {
            if (pim::DecodeAppInfo(db.appInfo.data(), db.appInfo.size(), info) &&
                pim::EncodeAppInfo(info, again) == S_OK && again == db.appInfo)
                d["appInfo"] = AppInfoToJson(info);
            else
                d["appInfoHex"] = Hex(db.appInfo);
        }
        Json recs = Json::array();
        for (const auto& r : db.records) recs.push_back(RecordToJson(db, r));
        d["records"] = recs;
        dbs.push_back(d);
    }
    Json root = Json::object();
    root["adaptorInstalled"] = m_adaptorInstalled;
    if (freeBytes >= 0) root["freeBytes"] = freeBytes;
    root["databases"] = dbs;
    WriteJsonFile(dir / "handheld.json", root);
}

void Handheld::load(const std::filesystem::path& dir, const Json&) {
    Handheld next;
    Json root;
    if (!ReadJsonFile(dir / "handheld.json", root)) {
        reset();
        return;
    }
    Reader top(root, "handheld");
    top.only({"adaptorInstalled", "freeBytes", "databases"});
    bool installed = !top.has("adaptorInstalled") || top.boolean("adaptorInstalled");
    next.freeBytes = top.integer("freeBytes", -1, 0x7FFFFFFF, -1);
    if (top.has("databases")) {
        const Json& dbs = Array(top.at("databases"), "databases", 1000);
        for (size_t i = 0; i < dbs.size(); ++i) {
            Reader d(dbs[i], "databases[" + std::to_string(i) + "]");
            d.only({"name", "card", "creator", "type", "version", "flags", "modificationNumber", "modificationDate",
                    "nextId", "appInfo", "appInfoHex", "records"});
            HandheldDatabase db;
            db.name = d.text("name");
            if (db.name.empty() || db.name.size() >= 32) Bad(d.where() + ".name: 1 to 31 characters");
            db.card = static_cast<int>(d.integer("card", 0, 255, 0));
            if (next.find(db.name, db.card)) Bad(d.where() + ": database listed twice");
            db.creator = d.code("creator");
            db.type = d.code("type");
            db.version = static_cast<WORD>(d.integer("version", 0, 0xFFFF, 0));
            db.flags = static_cast<WORD>(d.integer("flags", 0, 0xFFFF, 0));
            db.modNumber = static_cast<DWORD>(d.integer("modificationNumber", 0, 0xFFFFFFFFll, 0));
            if (d.has("modificationDate") &&
                (!ParseUtc(d.raw("modificationDate"), db.modDate) || db.modDate < Clock::kEarliestTime ||
                 db.modDate > Clock::kLatestTime))
                Bad(d.where() + ".modificationDate: expected a time such as 2004-03-15T10:30:00Z, from " +
                    FormatUtc(Clock::kEarliestTime) + " to " + FormatUtc(Clock::kLatestTime));
            db.nextId = static_cast<DWORD>(d.integer("nextId", 1, kMaxRecordId + 1, 1));
            if (d.has("appInfo") && d.has("appInfoHex")) Bad(d.where() + ": both appInfo and appInfoHex");
            if (d.has("appInfo")) {
                pim::AppInfoData info = AppInfoFromJson(d.at("appInfo"), d.where() + ".appInfo");
                if (pim::EncodeAppInfo(info, db.appInfo) != S_OK)
                    Bad(d.where() + ".appInfo: categories or labels the device cannot hold");
            } else if (d.has("appInfoHex")) {
                db.appInfo = FromHex(d.raw("appInfoHex"), d.where() + ".appInfoHex");
                if (db.appInfo.size() > pim::kMaxAppInfoBytes) Bad(d.where() + ".appInfoHex: too long");
            }
            bool changed = false;
            std::vector<HandheldRecord> pending;  // records without an id get one at the end
            if (d.has("records")) {
                const Json& recs = Array(d.at("records"), d.where() + ".records", 0xFFFF);
                std::set<DWORD> ids;
                for (size_t k = 0; k < recs.size(); ++k) {
                    Reader r(recs[k], d.where() + ".records[" + std::to_string(k) + "]");
                    r.only({"id", "category", "dirty", "deleted", "archived", "private", "contact", "hex", "digest"});
                    HandheldRecord rec;
                    rec.id = static_cast<DWORD>(r.integer("id", 0, kMaxRecordId, 0));
                    rec.category = static_cast<BYTE>(r.integer("category", 0, 15, 0));
                    rec.attributes = static_cast<BYTE>((r.boolean("dirty") ? 0x40 : 0) | (r.boolean("deleted") ? 0x80 : 0) |
                                                       (r.boolean("archived") ? 0x08 : 0) | (r.boolean("private") ? 0x10 : 0));
                    if (r.has("contact") && r.has("hex")) Bad(r.where() + ": both contact and hex");
                    if (r.has("contact")) {
                        pim::ContactData c = ContactFromJson(r.at("contact"), r.where() + ".contact");
                        HRESULT hr = pim::EncodeContact(c, rec.data);
                        if (hr != S_OK)
                            Bad(r.where() + ".contact: " + (hr == pim::kEmptyRecord    ? "a contact needs at least one text"
                                                            : hr == pim::kRecordTooBig ? "more than 65505 bytes"
                                                                                       : "a value the device cannot hold"));
                    } else if (r.has("hex")) {
                        rec.data = FromHex(r.raw("hex"), r.where() + ".hex");
                        if (rec.data.size() > pim::kMaxRecordBytes) Bad(r.where() + ".hex: more than 65505 bytes");
                    }
                    // Edited by hand since the last save: changed on the device.
                    if (!r.has("digest") || r.raw("digest") != RecordDigest(rec)) {
                        rec.attributes |= 0x40;
                        changed = true;
                    }
                    if (rec.attributes & 0x80) rec.data.clear();
                    if (rec.id == 0) {
                        pending.push_back(std::move(rec));
                        continue;
                    }
                    if (!ids.insert(rec.id).second) Bad(r.where() + ": record id used twice");
                    if (rec.id >= db.nextId) db.nextId = rec.id + 1;
                    db.records.push_back(std::move(rec));
                }
            }
            for (auto& rec : pending) {
                if (db.nextId > kMaxRecordId) Bad(d.where() + ": no record id left");
                rec.id = db.nextId++;
                db.records.push_back(std::move(rec));
            }
            if (changed) ++db.modNumber;
            next.databases.push_back(std::move(db));
        }
    }
    *this = std::move(next);
    setAdaptorInstalled(installed);
}

}  // namespace sim
