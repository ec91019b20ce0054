/*
 * Models a Palm handheld's databases in memory and keeps them in handheld.json. Changes to records
 * set their attribute bits and then touch the database, so its modification number and date move
 * with them. Saving streams the databases out, using readable fields only where encoding them
 * again gives identical bytes, and adds a digest to each record. Loading recomputes that digest
 * and marks a differing record dirty, so an edit made in the file looks like a change made on the
 * device. Loading fills a separate Handheld, which replaces the current one only once the file has
 * been read and checked.
 */
#include "platform/sim/Handheld.h"

#include <cstdio>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/palm/adaptor/PimAdaptor.h"
#include "platform/sim/Clock.h"
#include "platform/sim/Fnv.h"
#include "platform/sim/JsonField.h"
#include "platform/sim/JsonStream.h"
#include "platform/win/codepage.h"
#include "platform/win/systime.h"


namespace sim {

// Deleted records are found as well; Live below filters them out. The pointer goes into the
// records vector, so adding a record can invalidate it.
HandheldRecord* HandheldDatabase::findRecord(DWORD id) {
    for (auto& r : records)
        if (r.id == id) return &r;
    return nullptr;
}

// The index counts deleted records too, since they keep their place in the list; -1 means the id
// is unknown.
int HandheldDatabase::indexOf(DWORD id) const {
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].id == id) return static_cast<int>(i);
    return -1;
}

void Handheld::reset() {
    *this = Handheld();
    // The fresh object alone does not register the adaptor: that takes the call made in here.
    setAdaptorInstalled(true);
}

// Keeps the flag that save writes in step with the actual registration, so change the adaptor's
// state through this method.
void Handheld::setAdaptorInstalled(bool installed) {
    m_adaptorInstalled = installed;
    if (installed) RegisterPimAdaptor();
    else UnregisterPimAdaptor();
}

// Name and card together identify a database, so the same name may exist once on each card.
HandheldDatabase* Handheld::find(const std::string& name, int card) {
    for (auto& db : databases)
        if (db.name == name && db.card == card) return &db;
    return nullptr;
}

// Several databases may share a type and creator; the first in list order is returned.
HandheldDatabase* Handheld::findByTypeCreator(DWORD type, DWORD creator) {
    for (auto& db : databases)
        if (db.type == type && db.creator == creator) return &db;
    return nullptr;
}

HandheldDatabase& Handheld::addDatabase(const std::string& name, DWORD creator, DWORD type, int card) {
    // 31 characters are the most a name can have. A zero byte inside would cut the name short
    // wherever it is read as a C string.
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

// Creates an empty contacts database on first use, so calling this can change the handheld.
HandheldDatabase& Handheld::contacts() {
    if (auto* db = find(kContactsDbName)) return *db;
    return addDatabase(kContactsDbName, kContactsCreator, kContactsType);
}

void Handheld::touch(HandheldDatabase& db) {
    ++db.modNumber;
    db.modDate = PlatformTimeNow();
}

namespace {
// Bit 0x80 marks a deleted record. The editing methods look records up here, so they return false
// for a deleted record just as for an unknown id.
HandheldRecord* Live(HandheldDatabase& db, DWORD id) {
    HandheldRecord* r = db.findRecord(id);
    return r && !(r->attributes & 0x80) ? r : nullptr;
}

// Throws before the caller has changed anything, so a contact that cannot be encoded leaves the
// database as it was.
std::vector<BYTE> Encoded(const pim::ContactData& c) {
    std::vector<BYTE> bytes;
    if (pim::EncodeContact(c, bytes) != S_OK) throw std::invalid_argument("contact the device cannot hold");
    return bytes;
}
}  // namespace

DWORD Handheld::add(HandheldDatabase& db, std::vector<BYTE> data, int category, bool isPrivate) {
    // After the last id is given out, nextId stands at kMaxRecordId + 1, and that value is what
    // stops the next call here.
    if (db.nextId > kMaxRecordId) throw std::length_error("no record id left");
    HandheldRecord r;
    r.id = db.nextId++;
    // A new record starts dirty (0x40), with 0x10 added when it is private: 0x40 or 0x50.
    r.attributes = static_cast<BYTE>(0x40 | (isPrivate ? 0x10 : 0));
    // Only the low four bits are kept, so 15 stays 15 and 16 becomes 0.
    r.category = static_cast<BYTE>(category & 0x0F);
    r.data = std::move(data);
    db.records.push_back(std::move(r));
    touch(db);
    return db.records.back().id;
}

DWORD Handheld::addContact(HandheldDatabase& db, const pim::ContactData& c, int category, bool isPrivate) {
    return add(db, Encoded(c), category, isPrivate);
}

// Replaces the data as a whole and adds the dirty bit; the category and the private and archived
// bits stay.
bool Handheld::edit(HandheldDatabase& db, DWORD id, std::vector<BYTE> data) {
    HandheldRecord* r = Live(db, id);
    if (!r) return false;
    r->data = std::move(data);
    r->attributes |= 0x40;
    touch(db);
    return true;
}

bool Handheld::editContact(HandheldDatabase& db, DWORD id, const pim::ContactData& c) {
    // The contact is encoded before the id is looked up, so a bad contact throws even when the
    // record does not exist.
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

// The record stays in the list without data, and its id is not given out again, because add takes
// ids only from the rising nextId.
bool Handheld::remove(HandheldDatabase& db, DWORD id) {
    HandheldRecord* r = Live(db, id);
    if (!r) return false;
    // Assigned rather than or-ed, so the archived bit is dropped and only the private bit
    // survives: the result is 0xC0, or 0xD0 for a private record.
    r->attributes = static_cast<BYTE>(0x80 | 0x40 | (r->attributes & 0x10));
    r->data.clear();
    touch(db);
    return true;
}

// Unlike remove, this keeps the data, and the record can still be edited because Live tests only
// the deleted bit.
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
    // The private bit is cleared first so that it can also be switched off: 0x50 with isPrivate
    // false becomes 0x40.
    r->attributes = static_cast<BYTE>((r->attributes & ~0x10) | (isPrivate ? 0x10 : 0) | 0x40);
    touch(db);
    return true;
}

// Encodes into a temporary first, so a refusal leaves the old block in place. There is no dirty
// bit for this block; only touch shows the change.
void Handheld::setAppInfo(HandheldDatabase& db, const pim::AppInfoData& info) {
    std::vector<BYTE> bytes;
    if (pim::EncodeAppInfo(info, bytes) != S_OK) throw std::invalid_argument("AppInfo the device cannot hold");
    db.appInfo = std::move(bytes);
    touch(db);
}

// Covers the category, the deleted, private and archived bits, and the data. The id and the dirty
// bit are left out, so changing only those in the file does not count as an edit. Altering what is
// mixed in, or its order, would make the records of existing files look edited.
std::string RecordDigest(const HandheldRecord& r) {
    Fnv mix;
    mix(r.category);
    mix(static_cast<unsigned char>(r.attributes & (0x80 | 0x10 | 0x08)));
    mix(std::string_view(reinterpret_cast<const char*>(r.data.data()), r.data.size()));
    return DigestText(mix.h, false);
}

// ---- handheld.json ----------------------------------------------------------------

namespace {

const std::string kFile = "handheld.json";

// Does not return, so callers can go on as if the value were good, and a function such as
// Reader::code may end with this call.
[[noreturn]] void Bad(const std::string& what) { throw WorldFileError(kFile, what); }

std::string Hex(const std::vector<BYTE>& bytes) { return HexFromBytes(bytes); }

std::vector<BYTE> FromHex(std::string_view s, const std::string& what) {
    std::vector<BYTE> out;
    if (!BytesFromHex(s, out)) Bad(what + ": not an even number of hex digits");
    return out;
}

// A four-character code as text when it is printable, else as its number.
void WriteCode(JsonOut& out, DWORD v) {
    std::string s;
    // Goes from the highest byte to the lowest, so 0x44415441 is written as "DATA". One
    // unprintable byte turns the whole value into a number.
    for (int i = 3; i >= 0; --i) {
        char c = static_cast<char>((v >> (8 * i)) & 0xFF);
        if (c < 0x20 || c > 0x7E) return out.unsignedInteger(v);
        s.push_back(c);
    }
    out.string(s);
}

using Kind = JsonTree::Kind;

// Typed access to an object of the file with clear errors; where names it in messages.
class Reader {
public:
    // The kind is checked on construction, so code holding a Reader can rely on its node being an
    // object.
    Reader(const JsonTree& t, uint32_t n, std::string where) : m_t(t), m_n(n), m_where(std::move(where)) { check(); }
    // A member of parent (index >= 0: its element index); the name is built only for a message.
    Reader(const Reader& parent, const char* key, int index, uint32_t n)
        : m_t(parent.m_t), m_n(n), m_parent(&parent), m_key(key), m_index(index) {
        check();
    }
    // Climbs the parents to build a path such as databases[0].records[3].contact.phones[1].
    // Strings are put together only when a message needs them, which keeps reading many records
    // cheap.
    std::string where() const {
        if (!m_parent) return m_where;
        std::string w = m_parent->where() + "." + m_key;
        return m_index < 0 ? w : w + "[" + std::to_string(m_index) + "]";
    }
    // Zero stands for no such member; node 0 is the root and so cannot be one.
    bool has(std::string_view key) const { return m_t.member(m_n, key) != 0; }
    uint32_t at(std::string_view key) const {
        const uint32_t v = m_t.member(m_n, key);
        if (!v) Bad(where() + ": missing \"" + std::string(key) + "\"");
        return v;
    }
    // An absent member gives def, which is not checked against lo and hi.
    int64_t integer(std::string_view key, int64_t lo, int64_t hi, int64_t def) const {
        const uint32_t v = m_t.member(m_n, key);
        if (!v) return def;
        const JsonTree::Node& x = m_t.node(v);
        // hi must be known to be non-negative before the cast, since a negative limit would become
        // a huge unsigned one. Once x.u is within hi, it also fits a signed 64-bit number.
        if (x.kind == Kind::Uint && hi >= 0 && x.u <= static_cast<uint64_t>(hi) && static_cast<int64_t>(x.u) >= lo)
            return static_cast<int64_t>(x.u);
        if (x.kind == Kind::Int && x.i >= lo && x.i <= hi) return x.i;
        return TreeField(m_t, v, kFile, where() + "." + std::string(key)).integer(lo, hi);  // gives the message
    }
    bool boolean(std::string_view key) const {
        const uint32_t v = m_t.member(m_n, key);
        if (!v) return false;
        if (m_t.node(v).kind != Kind::Bool) Bad(where() + "." + std::string(key) + ": expected true or false");
        return m_t.node(v).b;
    }
    // Text in the ANSI code page (the file holds UTF-8).
    std::string text(std::string_view key) const {
        const uint32_t v = m_t.member(m_n, key);
        // An absent text and an empty one are the same here, which lets PutText leave empty ones
        // out.
        if (!v) return {};
        if (m_t.node(v).kind != Kind::String) Bad(where() + "." + std::string(key) + ": expected a string");
        return AnsiOfUtf8(m_t.str(v));
    }
    // Unlike text, this requires the member and leaves it in UTF-8. The view points into the tree,
    // so it must not be used after the tree is cleared.
    std::string_view raw(std::string_view key) const {
        const uint32_t v = at(key);
        if (m_t.node(v).kind != Kind::String) Bad(where() + "." + std::string(key) + ": expected a string");
        return m_t.str(v);
    }
    DWORD code(std::string_view key) const {
        const uint32_t v = at(key);
        const JsonTree::Node& x = m_t.node(v);
        if (x.kind == Kind::Uint && x.u <= 0xFFFFFFFFull) return static_cast<DWORD>(x.u);
        // The inverse of WriteCode: the first character ends up in the highest byte.
        if (x.kind == Kind::String && x.strLen == 4) {
            DWORD d = 0;
            for (char c : m_t.str(v)) d = (d << 8) | static_cast<unsigned char>(c);
            return d;
        }
        Bad(where() + "." + std::string(key) + ": expected four characters or a number");
    }
    // A misspelled field is refused instead of being silently ignored. A field added to a writer
    // must also join the matching list, or the saved file will not load.
    void only(std::initializer_list<std::string_view> keys) const {
        for (uint32_t c = m_t.first(m_n); c; c = m_t.after(m_n, c)) {
            bool known = false;
            for (std::string_view k : keys) known = known || m_t.key(c) == k;
            if (!known) Bad(where() + ": unknown field \"" + std::string(m_t.key(c)) + "\"");
        }
    }
    // An array member: each element in turn.
    template <class F>
    void each(std::string_view key, size_t maxSize, F f) const {
        const uint32_t a = at(key);
        if (m_t.node(a).kind != Kind::Array) Bad(where() + "." + std::string(key) + ": expected an array");
        // Callers use the index for fixed slots such as c.phones[i], and this limit is what keeps
        // it in range.
        if (m_t.node(a).count > maxSize) Bad(where() + "." + std::string(key) + ": too many entries");
        size_t i = 0;
        for (uint32_t c = m_t.first(a); c; c = m_t.after(a, c)) f(i++, c);
    }
    const JsonTree& tree() const { return m_t; }

private:
    const JsonTree& m_t;
    uint32_t m_n;
    std::string m_where;
    // Parent and key are only pointed to, so both must outlive this Reader. A root has no parent
    // and uses m_where instead.
    const Reader* m_parent = nullptr;
    const char* m_key = nullptr;
    int m_index = -1;

    void check() const {
        if (m_t.node(m_n).kind != Kind::Object) Bad(where() + ": expected an object");
    }
};

// Leaves out an empty text; Reader::text gives an empty string for a missing member, so nothing is
// lost.
void PutText(JsonOut& out, std::string_view key, const std::string& ansi) {
    if (ansi.empty()) return;
    out.key(key);
    out.ansiString(ansi);
}

std::string DateText(WORD date) {
    int y, m, d;
    pim::SplitDeviceDate(date, y, m, d);
    char s[16];
    std::snprintf(s, sizeof s, "%04d-%02d-%02d", y, m, d);
    return s;
}

WORD ParseDate(const std::string& s, const Reader& r, const char* key) {
    auto where = [&] { return r.where() + "." + key; };
    int y, m, d;
    // Catches anything after the day: "2004-3-5" fills three values and passes, while
    // "2004-03-15x" fills four and is refused.
    char tail;
    // Gives -1 at the first character that is not a digit. It does not check the length of s, so
    // the caller must do that first.
    auto digits = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return -1;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    // The form the file is written in, read without sscanf; any other goes through it.
    if (s.size() == 10 && s[4] == '-' && s[7] == '-' && digits(0, 4) >= 0 && digits(5, 2) >= 0 && digits(8, 2) >= 0) {
        y = digits(0, 4);
        m = digits(5, 2);
        d = digits(8, 2);
        if (y < 1904 || y > 2031) Bad(where() + ": expected a date YYYY-MM-DD between 1904 and 2031");
    } else if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || y < 1904 || y > 2031)
        Bad(where() + ": expected a date YYYY-MM-DD between 1904 and 2031");
    WORD w = pim::MakeDeviceDate(y, m, d);
    // Only the year has been checked so far; an impossible month or day, as in 2004-02-30, is
    // caught here.
    if (!pim::IsValidDeviceDate(w)) Bad(where() + ": no such date");
    return w;
}

// ContactOf reads this form back, so the two must change together. Empty texts are left out, but
// phones, addresses and chats are written in full, because an entry's place in the array is its
// slot.
void WriteContact(JsonOut& out, const pim::ContactData& c) {
    out.beginObject();
    PutText(out, "lastName", c.lastName);
    PutText(out, "lastNameReading", c.lastNameReading);
    PutText(out, "firstName", c.firstName);
    PutText(out, "firstNameReading", c.firstNameReading);
    PutText(out, "company", c.company);
    PutText(out, "companyReading", c.companyReading);
    PutText(out, "title", c.title);
    out.key("displayPhone");
    out.integer(c.displayPhone);
    out.key("phones");
    out.beginArray();
    for (const auto& p : c.phones) {
        out.beginObject();
        out.key("label");
        out.integer(p.label);
        PutText(out, "number", p.number);
        out.endObject();
    }
    out.endArray();
    out.key("addresses");
    out.beginArray();
    for (const auto& a : c.addresses) {
        out.beginObject();
        out.key("label");
        out.integer(a.label);
        PutText(out, "street", a.street);
        PutText(out, "city", a.city);
        PutText(out, "state", a.state);
        PutText(out, "postalCode", a.postalCode);
        PutText(out, "country", a.country);
        out.endObject();
    }
    out.endArray();
    out.key("chats");
    out.beginArray();
    for (const auto& ch : c.chats) {
        out.beginObject();
        out.key("label");
        out.integer(ch.label);
        PutText(out, "text", ch.text);
        out.endObject();
    }
    out.endArray();
    // One filled custom field causes all of them to be written, empty ones included, so that each
    // keeps its position.
    bool anyCustom = false;
    for (const auto& s : c.custom) anyCustom = anyCustom || !s.empty();
    if (anyCustom) {
        out.key("custom");
        out.beginArray();
        for (const auto& s : c.custom) out.ansiString(s);
        out.endArray();
    }
    PutText(out, "webPage", c.webPage);
    if (c.birthday != pim::kNoDate) {
        out.key("birthday");
        out.string(DateText(c.birthday));
    }
    // The presence of the minutes is what says that the alarm is on, so an alarm at 0 minutes is
    // still written.
    if (c.birthdayAlarm) {
        out.key("birthdayAlarmMinutes");
        out.unsignedInteger(c.birthdayAlarmMinutes);
    }
    PutText(out, "note", c.note);
    if (!c.blob.empty()) {
        out.key("blob");
        out.string(Hex(c.blob));
    }
    if (!c.picture.empty()) {
        out.key("picture");
        out.string(Hex(c.picture));
    }
    out.endObject();
}

// Members missing from the file keep the defaults of a new ContactData, so a contact written by
// hand may name just a few fields.
pim::ContactData ContactOf(const Reader& r) {
    r.only({"lastName", "lastNameReading", "firstName", "firstNameReading", "company", "companyReading", "title",
            "displayPhone", "phones", "addresses", "chats", "custom", "webPage", "birthday", "birthdayAlarmMinutes",
            "note", "blob", "picture"});
    const JsonTree& t = r.tree();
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
        r.each("phones", pim::kPhoneCount, [&](size_t i, uint32_t n) {
            Reader e(r, "phones", static_cast<int>(i), n);
            e.only({"label", "number"});
            // The slot's own default label is used when none is given, so a phone entry with just
            // a number keeps the label of its position.
            c.phones[i].label = static_cast<int>(e.integer("label", 0, pim::kMaxPhoneLabel, c.phones[i].label));
            c.phones[i].number = e.text("number");
        });
    }
    if (r.has("addresses")) {
        r.each("addresses", pim::kAddressCount, [&](size_t i, uint32_t n) {
            Reader e(r, "addresses", static_cast<int>(i), n);
            e.only({"label", "street", "city", "state", "postalCode", "country"});
            auto& ad = c.addresses[i];
            ad.label = static_cast<int>(e.integer("label", 0, pim::kMaxAddressLabel, ad.label));
            ad.street = e.text("street");
            ad.city = e.text("city");
            ad.state = e.text("state");
            ad.postalCode = e.text("postalCode");
            ad.country = e.text("country");
        });
    }
    if (r.has("chats")) {
        r.each("chats", pim::kChatCount, [&](size_t i, uint32_t n) {
            Reader e(r, "chats", static_cast<int>(i), n);
            e.only({"label", "text"});
            c.chats[i].label = static_cast<int>(e.integer("label", 0, pim::kMaxChatLabel, 0));
            c.chats[i].text = e.text("text");
        });
    }
    if (r.has("custom")) {
        r.each("custom", pim::kCustomCount, [&](size_t i, uint32_t n) {
            if (t.node(n).kind != Kind::String) Bad(r.where() + ".custom: expected strings");
            c.custom[i] = AnsiOfUtf8(t.str(n));
        });
    }
    c.webPage = r.text("webPage");
    if (r.has("birthday")) c.birthday = ParseDate(std::string(r.raw("birthday")), r, "birthday");
    // A value of 0 still switches the alarm on; only leaving the member out keeps it off.
    if (r.has("birthdayAlarmMinutes")) {
        c.birthdayAlarm = true;
        c.birthdayAlarmMinutes = static_cast<WORD>(r.integer("birthdayAlarmMinutes", 0, 0xFFFF, 0));
    }
    c.note = r.text("note");
    if (r.has("blob")) c.blob = FromHex(r.raw("blob"), r.where() + ".blob");
    if (r.has("picture")) c.picture = FromHex(r.raw("picture"), r.where() + ".picture");
    return c;
}

// Category entries carry their index explicitly, so unlike phones their place in the array does
// not decide their slot.
void WriteAppInfo(JsonOut& out, const pim::AppInfoData& info) {
    out.beginObject();
    out.key("categories");
    out.beginArray();
    for (const auto& e : info.categories) {
        out.beginObject();
        out.key("index");
        out.integer(e.index);
        out.key("id");
        out.integer(e.id);
        out.key("originalIndex");
        out.integer(e.originalIndex);
        out.key("changed");
        out.boolean(e.changed);
        out.key("name");
        out.ansiString(e.name);
        out.endObject();
    }
    out.endArray();
    out.key("customLabels");
    out.beginArray();
    for (const auto& l : info.customLabels) out.ansiString(l);
    out.endArray();
    out.endObject();
}

pim::AppInfoData AppInfoOf(const Reader& r) {
    r.only({"categories", "customLabels"});
    const JsonTree& t = r.tree();
    pim::AppInfoData info;
    if (r.has("categories")) {
        r.each("categories", pim::kMaxCategories, [&](size_t i, uint32_t n) {
            Reader e(r, "categories", static_cast<int>(i), n);
            e.only({"index", "id", "originalIndex", "changed", "name"});
            pim::CategoryEntry c;
            c.index = static_cast<int>(e.integer("index", 0, 15, 0));
            c.id = static_cast<int>(e.integer("id", 0, 254, 0));
            // Falls back to the index just read, so the index must be read first: an entry with
            // index 3 and no originalIndex gets 3 for both.
            c.originalIndex = static_cast<int>(e.integer("originalIndex", 0, 255, c.index));
            c.changed = e.boolean("changed");
            c.name = e.text("name");
            info.categories.push_back(c);
        });
    }
    if (r.has("customLabels")) {
        r.each("customLabels", 0xFFFF, [&](size_t, uint32_t n) {
            if (t.node(n).kind != Kind::String) Bad(r.where() + ".customLabels: expected strings");
            info.customLabels.push_back(AnsiOfUtf8(t.str(n)));
        });
    }
    return info;
}

// The readable form of a contact record, when it gives back exactly these bytes.
bool ReadableContact(const std::vector<BYTE>& data, pim::ContactData& c) {
    if (!pim::DecodeContact(data.data(), data.size(), c)) return false;
    std::vector<BYTE> again;
    // Decoding alone is not enough. If the bytes came back different, saving and loading would
    // alter the record and its digest would no longer match.
    return pim::EncodeContact(c, again) == S_OK && again == data;
}

void WriteRecord(JsonOut& out, const HandheldDatabase& db, const HandheldRecord& rec) {
    out.beginObject();
    out.key("id");
    out.unsignedInteger(rec.id);
    out.key("category");
    out.unsignedInteger(rec.category);
    out.key("dirty");
    // The attribute byte is split into four named flags, which RecordOf puts together again.
    out.boolean((rec.attributes & 0x40) != 0);
    out.key("deleted");
    out.boolean((rec.attributes & 0x80) != 0);
    out.key("archived");
    out.boolean((rec.attributes & 0x08) != 0);
    out.key("private");
    out.boolean((rec.attributes & 0x10) != 0);
    pim::ContactData c;
    // Only the contacts database has readable records; others, and contacts that do not survive
    // the round trip, are written as hex. A record with no data and no readable form gets neither
    // member.
    if (db.type == kContactsType && db.creator == kContactsCreator && ReadableContact(rec.data, c)) {
        out.key("contact");
        WriteContact(out, c);
    } else if (!rec.data.empty()) {
        out.key("hex");
        out.string(Hex(rec.data));
    }
    out.key("digest");
    // Taken from the bytes in memory. The form written above gives the same bytes back, so an
    // untouched record matches on loading.
    out.string(RecordDigest(rec));
    out.endObject();
}

void WriteRecords(JsonOut& out, const HandheldDatabase& db) {
    // Each range must go to the JsonOut passed in, not to out.
    WriteInChunks(out, db.records.size(), [&](JsonOut& to, size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) WriteRecord(to, db, db.records[i]);
    });
}

void WriteDatabase(JsonOut& out, const HandheldDatabase& db) {
    out.beginObject();
    out.key("name");
    out.ansiString(db.name);
    out.key("card");
    out.integer(db.card);
    out.key("creator");
    WriteCode(out, db.creator);
    out.key("type");
    WriteCode(out, db.type);
    out.key("version");
    out.unsignedInteger(db.version);
    out.key("flags");
    out.unsignedInteger(db.flags);
    out.key("modificationNumber");
    out.unsignedInteger(db.modNumber);
    out.key("modificationDate");
    out.string(FormatUtc(db.modDate));
    out.key("nextId");
    out.unsignedInteger(db.nextId);
    if (!db.appInfo.empty()) {
        pim::AppInfoData info;
        std::vector<BYTE> again;
        // The same round-trip test as for contacts decides between fields and hex. Just one of the
        // two is written, and ReadDatabase refuses a file that has both.
        if (pim::DecodeAppInfo(db.appInfo.data(), db.appInfo.size(), info) && pim::EncodeAppInfo(info, again) == S_OK &&
            again == db.appInfo) {
            out.key("appInfo");
            WriteAppInfo(out, info);
        } else {
            out.key("appInfoHex");
            out.string(Hex(db.appInfo));
        }
    }
    out.key("records");
    out.beginArray();
    WriteRecords(out, db);
    out.endArray();
    out.endObject();
}

// A value the stream does not expect here, kept whole so that the checks name what it is.
void Kept(JsonIn& in, const std::string& where) {
    JsonTree t;
    in.valueInto(t, JsonTree::kNone, {});
    // The value is not an object when this is called, so the constructor throws.
    Reader check(t, 0, where);
}

// One record of the file: its fields, its data, and whether it was edited by hand.
struct LoadedRecord {
    HandheldRecord rec;
    // Kept so that a duplicate id, found only after all records are read, can still be reported
    // with its place in the file.
    std::string where;
    bool edited = false;
};

HandheldRecord RecordOf(const Reader& r, bool& edited) {
    r.only({"id", "category", "dirty", "deleted", "archived", "private", "contact", "hex", "digest"});
    HandheldRecord rec;
    // Zero, or no id at all, means that ReadDatabase is to assign one.
    rec.id = static_cast<DWORD>(r.integer("id", 0, Handheld::kMaxRecordId, 0));
    rec.category = static_cast<BYTE>(r.integer("category", 0, 15, 0));
    rec.attributes = static_cast<BYTE>((r.boolean("dirty") ? 0x40 : 0) | (r.boolean("deleted") ? 0x80 : 0) |
                                       (r.boolean("archived") ? 0x08 : 0) | (r.boolean("private") ? 0x10 : 0));
    if (r.has("contact") && r.has("hex")) Bad(r.where() + ": both contact and hex");
    if (r.has("contact")) {
        pim::ContactData c = ContactOf(Reader(r, "contact", -1, r.at("contact")));
        HRESULT hr = pim::EncodeContact(c, rec.data);
        if (hr != S_OK)
            Bad(r.where() + ".contact: " + (hr == pim::kEmptyRecord    ? "a contact needs at least one text"
                                            : hr == pim::kRecordTooBig ? "more than 65505 bytes"
                                                                       : "a value the device cannot hold"));
    } else if (r.has("hex")) {
        rec.data = FromHex(r.raw("hex"), r.where() + ".hex");
        if (rec.data.size() > pim::kMaxRecordBytes) Bad(r.where() + ".hex: more than 65505 bytes");
    }
    // A record without a digest, such as one typed in by hand, counts as edited. The digest is
    // compared before ReadDatabase sets the dirty bit or clears a deleted record's data.
    edited = !r.has("digest") || r.raw("digest") != RecordDigest(rec);
    return rec;
}

// A large records array read in chunks on threads and added to loaded in file order; false
// (nothing read) when it is read element by element instead.
bool ReadRecordsInChunks(JsonIn& in, const std::string& where, std::vector<LoadedRecord>& loaded) {
    struct NoState {};
    return ReadInChunks<LoadedRecord, NoState>(
        in, 0xFFFF,
        [&](const JsonTree& tree, size_t i, NoState&) {
            // The index i counts through the whole array, so messages name the record's true
            // position even though it is read in a chunk.
            std::string at = where + ".records[" + std::to_string(i) + "]";
            bool edited = false;
            HandheldRecord rec = RecordOf(Reader(tree, 0, at), edited);
            return LoadedRecord{std::move(rec), std::move(at), edited};
        },
        [](const LoadedRecord& l) { return l; }, [&](LoadedRecord&& l) { loaded.push_back(std::move(l)); });
}

// A database with its records read as they come; its other members kept in a tree and read
// once the database is complete.
HandheldDatabase ReadDatabase(JsonIn& in, Handheld& next, const std::string& where) {
    if (in.peek() != '{') Kept(in, where);
    std::vector<LoadedRecord> loaded;
    // head collects the members other than records; scratch holds one record at a time and is
    // reused, so a long array does not build one large tree.
    JsonTree head, scratch;
    const uint32_t top = head.add(JsonTree::kNone, Kind::Object, {});
    std::string key;
    in.beginObject();
    while (in.nextMember(key)) {
        // A records member that is not an array goes into head instead, where the later check
        // reports it.
        if (key == "records" && in.peek() == '[') {
            if (ReadRecordsInChunks(in, where, loaded)) continue;
            in.beginArray();
            for (size_t k = 0; in.nextElement(); ++k) {
                // The limit is the one given to the chunked reader, so both ways accept the same
                // files.
                if (k >= 0xFFFF) Bad(where + ".records: too many entries");
                scratch.clear();
                in.valueInto(scratch, JsonTree::kNone, {});
                std::string at = where + ".records[" + std::to_string(k) + "]";
                bool edited = false;
                HandheldRecord rec = RecordOf(Reader(scratch, 0, at), edited);
                loaded.push_back({std::move(rec), std::move(at), edited});
            }
        } else {
            in.valueInto(head, top, key);
        }
    }
    head.close(top);
    // Members may come in any order in the file, so they are checked only now, after the records
    // have been read.
    const Reader d(head, top, where);
    d.only({"name", "card", "creator", "type", "version", "flags", "modificationNumber", "modificationDate", "nextId",
            "appInfo", "appInfoHex", "records"});
    HandheldDatabase db;
    db.name = d.text("name");
    if (db.name.empty() || db.name.size() >= 32) Bad(d.where() + ".name: 1 to 31 characters");
    db.card = static_cast<int>(d.integer("card", 0, 255, 0));
    // This database is not in next yet, so a match means an earlier entry with the same name and
    // card.
    if (next.find(db.name, db.card)) Bad(d.where() + ": database listed twice");
    db.creator = d.code("creator");
    db.type = d.code("type");
    db.version = static_cast<WORD>(d.integer("version", 0, 0xFFFF, 0));
    db.flags = static_cast<WORD>(d.integer("flags", 0, 0xFFFF, 0));
    db.modNumber = static_cast<DWORD>(d.integer("modificationNumber", 0, 0xFFFFFFFFll, 0));
    if (d.has("modificationDate") &&
        (!ParseUtc(std::string(d.raw("modificationDate")), db.modDate) || db.modDate < Clock::kEarliestTime ||
         db.modDate > Clock::kLatestTime))
        Bad(d.where() + ".modificationDate: expected a time such as 2004-03-15T10:30:00Z, from " +
            FormatUtc(Clock::kEarliestTime) + " to " + FormatUtc(Clock::kLatestTime));
    // One past the highest id is allowed, because that is the value add leaves when the ids have
    // run out.
    db.nextId = static_cast<DWORD>(d.integer("nextId", 1, Handheld::kMaxRecordId + 1, 1));
    if (d.has("appInfo") && d.has("appInfoHex")) Bad(d.where() + ": both appInfo and appInfoHex");
    if (d.has("appInfo")) {
        pim::AppInfoData info = AppInfoOf(Reader(d, "appInfo", -1, d.at("appInfo")));
        if (pim::EncodeAppInfo(info, db.appInfo) != S_OK)
            Bad(d.where() + ".appInfo: categories or labels the device cannot hold");
    } else if (d.has("appInfoHex")) {
        db.appInfo = FromHex(d.raw("appInfoHex"), d.where() + ".appInfoHex");
        if (db.appInfo.size() > pim::kMaxAppInfoBytes) Bad(d.where() + ".appInfoHex: too long");
    }
    if (d.has("records")) d.each("records", 0xFFFF, [](size_t, uint32_t) {});  // kept only when not an array
    bool changed = false;
    // Ids are assigned only after the given ones are known, so they cannot collide. With nextId 5,
    // a record with id 7 raises nextId to 8, and a record without an id then gets 8. Such records
    // move to the end of the list.
    std::vector<HandheldRecord> pending;  // records without an id get one at the end
    std::set<DWORD> ids;
    for (LoadedRecord& l : loaded) {
        HandheldRecord rec = std::move(l.rec);
        // Edited by hand since the last save: changed on the device.
        if (l.edited) {
            // Set even if the file says the record is not dirty, so that the edit is not
            // overlooked.
            rec.attributes |= 0x40;
            changed = true;
        }
        // A record marked deleted by hand loses its data, just as remove would leave it.
        if (rec.attributes & 0x80) rec.data.clear();
        if (rec.id == 0) {
            pending.push_back(std::move(rec));
            continue;
        }
        if (!ids.insert(rec.id).second) Bad(l.where + ": record id used twice");
        // Corrects a nextId that is too low for the records present, which would otherwise lead
        // add to give out an id already in use.
        if (rec.id >= db.nextId) db.nextId = rec.id + 1;
        db.records.push_back(std::move(rec));
    }
    for (auto& rec : pending) {
        if (db.nextId > Handheld::kMaxRecordId) Bad(d.where() + ": no record id left");
        rec.id = db.nextId++;
        db.records.push_back(std::move(rec));
    }
    // Goes up once per load, however many records were edited; the modification date stays as
    // read.
    if (changed) ++db.modNumber;
    return db;
}

// Hands installed back instead of applying it, so that a file refused halfway does not change the
// adaptor's registration.
void ReadHandheld(JsonIn& in, Handheld& next, bool& installed) {
    if (!in.beginDocument()) {
        JsonTree t;
        in.valueInto(t, JsonTree::kNone, {});
        in.endDocument();
        Reader check(t, 0, "handheld");
    }
    JsonTree head;
    const uint32_t top = head.add(JsonTree::kNone, Kind::Object, {});
    std::string key;
    in.beginObject();
    while (in.nextMember(key)) {
        if (key == "databases" && in.peek() == '[') {
            in.beginArray();
            for (size_t i = 0; in.nextElement(); ++i) {
                if (i >= 1000) Bad("databases: too many entries");
                // next is passed along so that ReadDatabase can look for duplicates among the
                // databases read before this one.
                next.databases.push_back(ReadDatabase(in, next, "databases[" + std::to_string(i) + "]"));
            }
        } else {
            in.valueInto(head, top, key);
        }
    }
    head.close(top);
    in.endDocument();
    const Reader r(head, top, "handheld");
    r.only({"adaptorInstalled", "freeBytes", "databases"});
    // The adaptor counts as installed when the file does not say.
    installed = !r.has("adaptorInstalled") || r.boolean("adaptorInstalled");
    // -1 means that no amount is set, and saveBeside then leaves the member out.
    next.freeBytes = r.integer("freeBytes", -1, 0x7FFFFFFF, -1);
    if (r.has("databases")) {  // kept only when not an array
        const JsonTree::Node& dbs = head.node(r.at("databases"));
        if (dbs.kind != Kind::Array) Bad("databases: expected an array");
        if (dbs.count > 1000) Bad("databases: too many entries");
    }
}

}  // namespace

// Writes first and commits second; saveBeside on its own leaves the commit to its caller.
void Handheld::save(const std::filesystem::path& dir, Json&) const {
    saveBeside(dir);
    CommitJsonStream(dir / "handheld.json");
}

void Handheld::saveBeside(const std::filesystem::path& dir) const {
    WriteJsonStreamBeside(dir / "handheld.json", [&](JsonOut& out) {
        out.beginObject();
        out.key("adaptorInstalled");
        out.boolean(m_adaptorInstalled);
        if (freeBytes >= 0) {
            out.key("freeBytes");
            out.integer(freeBytes);
        }
        out.key("databases");
        out.beginArray();
        for (const auto& db : databases) WriteDatabase(out, db);
        out.endArray();
        out.endObject();
    });
}

void Handheld::load(const std::filesystem::path& dir, const Json&) {
    Handheld next;
    bool installed = true;
    if (!ReadJsonStream(dir / "handheld.json", [&](JsonIn& in) { ReadHandheld(in, next, installed); })) {
        // With nothing read, the handheld goes back to its defaults instead of keeping its former
        // databases.
        reset();
        return;
    }
    *this = std::move(next);
    // Must follow the assignment, which overwrites the installed flag with the one from next.
    setAdaptorInstalled(installed);
}

}  // namespace sim
