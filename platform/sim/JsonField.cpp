/*
 * Reads typed values out of a parsed document and reports a wrong one by file and position. Each
 * JsonField pairs a pointer into the document with the path that led there; at(), members() and
 * operator[] extend that path as they descend. The readers check the type before they convert, and
 * all complaints go through fail(). The document must outlive the fields made from it and stay
 * unmodified while they are in use.
 */
#include "platform/sim/JsonField.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/win/codepage.h"

namespace sim {

namespace {

const char* TypeName(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "true or false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "a whole number";
    case Json::value_t::number_float: return "a number with a fraction or exponent";
    default: return "a value of another kind";
    }
}

}  // namespace

JsonField::JsonField(const Json& value, std::string file, std::string path)
    : m_value(&value), m_file(std::move(file)), m_path(std::move(path)) {}

// Does not return: callers read the value right after their check and depend on the throw. A null
// name in the first database would read "handheld.json: databases[0].name: expected a string, not
// null"; at the root the path part is left out.
void JsonField::fail(const std::string& what) const {
    throw WorldFileError(m_file, m_path.empty() ? what : m_path + ": " + what);
}

bool JsonField::isNull() const { return m_value->is_null(); }

void JsonField::object() const {
    if (!m_value->is_object()) fail(std::string("expected an object, not ") + TypeName(*m_value));
}

// Refuses any member outside the given list, so that a misspelled optional field is reported
// instead of silently replaced by its default. The message lists the accepted names.
void JsonField::object(std::initializer_list<const char*> keys) const {
    object();
    for (auto it = m_value->begin(); it != m_value->end(); ++it) {
        bool known = false;
        for (const char* k : keys) known = known || it.key() == k;
        if (known) continue;
        std::string list;
        for (const char* k : keys) list += std::string(list.empty() ? "" : ", ") + k;
        fail("unknown field \"" + it.key() + "\" (known: " + list + ")");
    }
}

// True also for a member whose value is null. On anything but an object it fails rather than
// answering false.
bool JsonField::has(const std::string& key) const {
    object();
    return m_value->contains(key);
}

JsonField JsonField::at(const std::string& key) const {
    if (!has(key)) fail("missing \"" + key + "\"");
    return JsonField(m_value->at(key), m_file, m_path.empty() ? key : m_path + "." + key);
}

void JsonField::members(const std::function<void(const std::string&, const JsonField&)>& f) const {
    object();
    for (auto it = m_value->begin(); it != m_value->end(); ++it)
        f(it.key(), JsonField(it.value(), m_file, m_path.empty() ? it.key() : m_path + "." + it.key()));
}

// Exactly max entries still pass. The size returned is the bound for a loop over operator[].
size_t JsonField::array(size_t max) const {
    if (!m_value->is_array()) fail(std::string("expected an array, not ") + TypeName(*m_value));
    if (m_value->size() > max) fail("more than " + std::to_string(max) + " entries");
    return m_value->size();
}

// Call array() first: this does not check the type itself, and a bad index or a value that is no
// array throws the JSON library's exception, without file and path.
JsonField JsonField::operator[](size_t i) const {
    return JsonField(m_value->at(i), m_file, m_path + "[" + std::to_string(i) + "]");
}

std::string JsonField::text() const {
    if (!m_value->is_string()) fail(std::string("expected a string, not ") + TypeName(*m_value));
    return m_value->get<std::string>();
}

std::string JsonField::ansi() const { return Utf8ToAnsi(text()); }

bool JsonField::boolean() const {
    if (!m_value->is_boolean()) fail(std::string("expected true or false, not ") + TypeName(*m_value));
    return m_value->get<bool>();
}

int64_t JsonField::integer(int64_t lo, int64_t hi) const {
    const std::string range = " from " + std::to_string(lo) + " to " + std::to_string(hi);
    // Numbers written as 1.0 or 1e3 are held as floating point and are refused here, even though
    // their value is whole.
    if (!m_value->is_number_integer()) fail("expected a whole number" + range + ", not " + TypeName(*m_value));
    // Numbers above the largest int64 are held unsigned.
    if (m_value->is_number_unsigned()) {
        uint64_t u = m_value->get<uint64_t>();
        // The order matters: a negative hi would turn into a huge number when cast, and u may be
        // cast to signed once it is known not to exceed hi. With lo 1 and hi 255, 256 fails the
        // second test and 0 the third.
        if (hi < 0 || u > static_cast<uint64_t>(hi) || static_cast<int64_t>(u) < lo)
            fail("out of range: " + std::to_string(u) + " is not" + range);
        return static_cast<int64_t>(u);
    }
    int64_t n = m_value->get<int64_t>();
    if (n < lo || n > hi) fail("out of range: " + std::to_string(n) + " is not" + range);
    return n;
}

uint64_t JsonField::unsignedInteger(uint64_t hi) const {
    const std::string range = " from 0 to " + std::to_string(hi);
    if (!m_value->is_number_integer()) fail("expected a whole number" + range + ", not " + TypeName(*m_value));
    // The parser holds a number without a minus sign as unsigned, so -1 arrives signed and is
    // refused here, before a conversion could wrap it to a huge value.
    if (!m_value->is_number_unsigned())
        fail("out of range: " + std::to_string(m_value->get<int64_t>()) + " is not" + range);
    uint64_t u = m_value->get<uint64_t>();
    if (u > hi) fail("out of range: " + std::to_string(u) + " is not" + range);
    return u;
}

// Whole numbers are accepted too, so 3 gives 3.0; beyond 2^53 the conversion may round.
double JsonField::number() const {
    if (!m_value->is_number()) fail(std::string("expected a number, not ") + TypeName(*m_value));
    double d = m_value->get<double>();
    if (!std::isfinite(d)) fail("expected a finite number");
    return d;
}

// In this and the keyed forms below, the default stands in for an absent member alone: one that is
// present but null or of the wrong type still fails.
std::string JsonField::text(const std::string& key, const std::string& def) const {
    return has(key) ? at(key).text() : def;
}

std::string JsonField::ansi(const std::string& key, const std::string& def) const {
    return has(key) ? at(key).ansi() : def;
}

bool JsonField::boolean(const std::string& key, bool def) const { return has(key) ? at(key).boolean() : def; }

// The range applies to a value found in the file; def is returned unchecked, so a caller may pass
// one outside lo to hi to recognise a missing field.
int64_t JsonField::integer(const std::string& key, int64_t lo, int64_t hi, int64_t def) const {
    return has(key) ? at(key).integer(lo, hi) : def;
}

}  // namespace sim
