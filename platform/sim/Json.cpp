/*
 * Turns world files into JSON documents and back, and converts the byte strings and paths held in
 * them. Reading passes the parser a callback that keeps state while it runs, and both its refusals
 * and the parser's own errors reach the caller as WorldFileError. Writing goes through a temporary
 * file beside the target. The two path functions let a world folder be moved by storing what lies
 * below it as relative.
 */
#include "platform/sim/Json.h"

#include "platform/win/HexCodec.h"

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <vector>

namespace sim {

namespace {

// Refuses nesting deeper than kMaxJsonDepth and a member name given twice in one object
// (the parser would keep the last one silently).
struct ParseChecks {
    std::string file;
    // Arrays get a set too, though it stays empty, so that each end event pops what its start
    // pushed. {"a":1,"b":{"a":2}} passes because the inner object has its own set.
    std::vector<std::set<std::string>> keys;  // one set per open object or array

    bool operator()(int depth, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
            // The outermost value starts at depth 0, so 64 nested levels pass and the 65th is
            // refused.
            if (depth >= kMaxJsonDepth)
                throw WorldFileError(file, "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
            keys.emplace_back();
            break;
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            if (!keys.empty()) keys.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!keys.empty() && parsed.is_string() && !keys.back().insert(parsed.get<std::string>()).second)
                throw WorldFileError(file, "field \"" + parsed.get<std::string>() + "\" given twice in one object");
            break;
        default:
            break;
        }
        return true;
    }
};

}  // namespace

bool ReadJsonFile(const std::filesystem::path& file, Json& out) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw WorldFileError(file.filename().string(), "cannot be opened");
    std::stringstream text;
    text << in.rdbuf();
    try {
        ParseChecks checks{file.filename().string(), {}};
        // The parser takes its callback by value; std::ref makes it work on this one object and
        // its key sets. When parsing throws, out has not been assigned and keeps its old content.
        out = Json::parse(text.str(), std::ref(checks));
    } catch (const nlohmann::json::exception& e) {
        throw WorldFileError(file.filename().string(), e.what());
    }
    return true;
}

void WriteJsonFile(const std::filesystem::path& file, const Json& doc) {
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw WorldFileError(file.filename().string(), "cannot be written");
        out << doc.dump(2) << '\n';
        if (!out) throw WorldFileError(file.filename().string(), "cannot be written");
    }
    // The block above has closed the stream by now. A failed write throws before this point,
    // leaving the old file in place.
    std::filesystem::rename(tmp, file);
}

std::string HexFromBytes(const std::vector<uint8_t>& bytes) { return hex::Encode(bytes, true); }

// Hex as a person may write it in a world file: white space between the digits is allowed.
bool BytesFromHex(std::string_view text, std::vector<uint8_t>& out) {
    out.clear();
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') digits.push_back(c);
    return hex::Decode(digits, out);
}

std::string PathForWorldFile(const std::filesystem::path& dir, const std::string& path) {
    if (path.empty() || dir.empty()) return path;
    std::error_code ec;
    auto base = std::filesystem::weakly_canonical(dir, ec);
    if (ec) return path;
    auto full = std::filesystem::weakly_canonical(path, ec);
    if (ec) return path;
    auto rel = full.lexically_relative(base);
    // With dir /w, the path /w/a/b becomes a/b, while /x/b would start with ".." and is returned
    // as given.
    if (rel.empty() || *rel.begin() == "..") return path;
    std::string s = rel.generic_string();
    if (s == ".") s.clear();
    if (!path.empty() && path.back() == '/' && (s.empty() || s.back() != '/')) s += '/';
    return s.empty() ? std::string("./") : s;
}

std::string PathFromWorldFile(const std::filesystem::path& dir, const std::string& text) {
    // An absolute path passes through unchanged; with dir /w, a/b gives /w/a/b and "./" gives /w/.
    if (text.empty() || text.front() == '/') return text;
    std::string base = dir.generic_string();
    if (!base.empty() && base.back() != '/') base += '/';
    if (text == "./") return base;
    return base + text;
}

}  // namespace sim
