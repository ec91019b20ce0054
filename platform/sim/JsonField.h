// Reading a world file: one value of the document with the file's name and the path to the
// value ("databases[0].records[2].id"), so that every error names both. Every accessor
// checks the value's type and range and throws WorldFileError; nothing is defaulted silently.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/sim/Json.h"

namespace sim {

class JsonField {
public:
    JsonField(const Json& value, std::string file, std::string path = {});

    const Json& json() const { return *m_value; }
    const std::string& file() const { return m_file; }
    const std::string& path() const { return m_path; }
    // The same value under another path (for paths that are not dotted, as the registry's).
    JsonField renamed(std::string path) const { return JsonField(*m_value, m_file, std::move(path)); }
    // Throws WorldFileError("file", "path: what").
    [[noreturn]] void fail(const std::string& what) const;

    bool isNull() const;
    // An object, every member of which is one of keys.
    void object(std::initializer_list<const char*> keys) const;
    // An object with any member names.
    void object() const;
    bool has(const std::string& key) const;  // the value must be an object
    JsonField at(const std::string& key) const;  // a member that must be there
    // Calls f for each member, in the order of the file.
    void members(const std::function<void(const std::string& key, const JsonField& value)>& f) const;

    // An array of at most max elements; its size.
    size_t array(size_t max) const;
    JsonField operator[](size_t i) const;

    std::string text() const;  // a string, UTF-8 as in the file
    std::string ansi() const;  // a string, in the ANSI code page
    bool boolean() const;
    int64_t integer(int64_t lo, int64_t hi) const;  // a whole number in lo..hi
    uint64_t unsignedInteger(uint64_t hi) const;     // a whole number in 0..hi
    double number() const;

    // Optional members: the default when the member is absent (never when it is malformed).
    std::string text(const std::string& key, const std::string& def) const;
    std::string ansi(const std::string& key, const std::string& def) const;
    bool boolean(const std::string& key, bool def) const;
    int64_t integer(const std::string& key, int64_t lo, int64_t hi, int64_t def) const;

private:
    const Json* m_value;
    std::string m_file;
    std::string m_path;
};

}  // namespace sim
