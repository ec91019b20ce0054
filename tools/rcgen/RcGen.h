// The conduit's resource compiler: turns the text sources of the string table and of the
// version block into the binary layouts of a Windows module's resources and writes them as
// a C++ source that registers them. Header-only, so that the tool and its tests share it.
//
// strings.txt: one message a line, "ID<TAB>TEXT" or "ID<TAB>IDS_NAME<TAB>TEXT"; blank lines and lines starting with '#'
// are ignored. TEXT knows the escapes \n \t \r \\ \" and nothing else; the file is UTF-8 and
// every character must exist in Windows-1252 (the code page the library's texts live in).
// version.txt: "KEY<TAB>VALUE" lines with the same rules: FILEVERSION and PRODUCTVERSION
// ("a.b.c.d") and the twelve string values of the version block.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rcgen {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline std::string Where(const std::string& file, int line) {
    return file + ":" + std::to_string(line) + ": ";
}

// Windows-1252 0x80..0x9F; the five undefined bytes stand for themselves.
inline constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

inline std::u32string DecodeUtf8(std::string_view s, const std::string& where) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) { out.push_back(b0); ++i; continue; }
        size_t n = 0;
        char32_t c = 0, min = 0;
        if ((b0 & 0xE0) == 0xC0) { n = 1; c = b0 & 0x1F; min = 0x80; }
        else if ((b0 & 0xF0) == 0xE0) { n = 2; c = b0 & 0x0F; min = 0x800; }
        else if ((b0 & 0xF8) == 0xF0) { n = 3; c = b0 & 0x07; min = 0x10000; }
        else throw Error(where + "malformed UTF-8");
        if (i + n >= s.size()) throw Error(where + "malformed UTF-8");
        for (size_t k = 1; k <= n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) throw Error(where + "malformed UTF-8");
            c = (c << 6) | (b & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) throw Error(where + "malformed UTF-8");
        out.push_back(c);
        i += n + 1;
    }
    return out;
}

inline std::string CodePointName(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

// UTF-8 text to Windows-1252 bytes; a character the code page lacks is an error.
inline std::string Utf8ToCp1252(std::string_view utf8, const std::string& where) {
    std::string out;
    for (char32_t c : DecodeUtf8(utf8, where)) {
        if (c < 0x80 || (c >= 0xA0 && c < 0x100)) { out.push_back(static_cast<char>(c)); continue; }
        int found = -1;
        for (int k = 0; k < 32; ++k)
            if (kCp1252High[k] == c) found = k;
        if (found < 0) throw Error(where + "character " + CodePointName(c) + " is not in Windows-1252");
        out.push_back(static_cast<char>(0x80 + found));
    }
    return out;
}

inline std::u16string Cp1252ToUtf16(std::string_view bytes) {
    std::u16string out;
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        out.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b));
    }
    return out;
}

// Resolves the escapes of a TEXT field; raw control characters are refused so that a stray
// tab or carriage return cannot slip into a message unseen.
inline std::string Unescape(std::string_view text, const std::string& where) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw Error(where + "raw control character in text (write \\n, \\t or \\r)");
        if (c != '\\') { out.push_back(c); continue; }
        if (i + 1 == text.size()) throw Error(where + "text ends in a lone backslash (write \\\\)");
        switch (text[++i]) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case '\\': out.push_back('\\'); break;
            case '"': out.push_back('"'); break;
            default:
                throw Error(where + "unknown escape \\" + std::string(1, text[i]) +
                            " (known: \\n \\t \\r \\\\ \\\")");
        }
    }
    return out;
}

// One "KEY<TAB>TEXT" line of a source file.
struct SourceLine {
    int number;
    std::string key;
    std::string text;  // escapes still in
};

inline std::vector<SourceLine> SplitSource(std::string_view content, const std::string& file) {
    if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
    std::vector<SourceLine> lines;
    int number = 0;
    while (!content.empty()) {
        ++number;
        const size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos || tab == 0)
            throw Error(Where(file, number) + "malformed line: expected KEY<TAB>TEXT");
        lines.push_back({number, std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
    }
    return lines;
}

// ---- String table ----

struct StringEntry {
    uint16_t id;
    std::u16string text;
    int line;
    std::string name;  // the IDS_ constant, empty when the line names none
};

// A line may name its message: "ID<TAB>IDS_NAME<TAB>TEXT".
inline bool IsMessageName(std::string_view s) {
    if (s.size() < 5 || s.substr(0, 4) != "IDS_") return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

inline std::vector<StringEntry> ParseStringTable(std::string_view content, const std::string& file) {
    std::vector<StringEntry> entries;
    std::map<uint32_t, int> seen;
    std::map<std::string, int> names;
    for (const SourceLine& l : SplitSource(content, file)) {
        const std::string where = Where(file, l.number);
        uint32_t id = 0;
        for (char c : l.key) {
            if (c < '0' || c > '9') throw Error(where + "malformed id \"" + l.key + "\": expected a decimal number");
            id = id * 10 + static_cast<uint32_t>(c - '0');
            if (id > 65535) throw Error(where + "id " + l.key + " is outside 0..65535");
        }
        if (auto it = seen.find(id); it != seen.end())
            throw Error(where + "duplicate id " + std::to_string(id) + " (first on line " +
                        std::to_string(it->second) + ")");
        seen[id] = l.number;
        std::string name, source = l.text;
        if (const size_t tab = source.find('\t'); tab != std::string::npos && IsMessageName(source.substr(0, tab))) {
            name = source.substr(0, tab);
            source = source.substr(tab + 1);
            if (auto it = names.find(name); it != names.end())
                throw Error(where + "duplicate name " + name + " (first on line " + std::to_string(it->second) + ")");
            names[name] = l.number;
        }
        std::u16string text = Cp1252ToUtf16(Utf8ToCp1252(Unescape(source, where), where));
        if (text.empty()) throw Error(where + "id " + std::to_string(id) + " has an empty text");
        if (text.size() > 65535) throw Error(where + "text longer than 65535 characters");
        entries.push_back({static_cast<uint16_t>(id), std::move(text), l.number, std::move(name)});
    }
    return entries;
}

inline void PutWord(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Block id / 16 + 1 holds the strings id & ~15 .. id | 15: each a 16-bit length and that
// many UTF-16LE characters (length 0 for a missing string).
inline std::map<uint16_t, std::vector<uint8_t>> BuildStringBlocks(const std::vector<StringEntry>& entries) {
    std::map<uint16_t, std::array<const std::u16string*, 16>> slots;
    for (const StringEntry& e : entries) {
        auto [it, added] = slots.try_emplace(static_cast<uint16_t>(e.id / 16 + 1));
        if (added) it->second.fill(nullptr);
        it->second[e.id % 16] = &e.text;
    }
    std::map<uint16_t, std::vector<uint8_t>> blocks;
    for (const auto& [block, texts] : slots) {
        std::vector<uint8_t>& out = blocks[block];
        for (const std::u16string* t : texts) {
            PutWord(out, t ? static_cast<uint32_t>(t->size()) : 0);
            if (t)
                for (char16_t c : *t) PutWord(out, c);
        }
    }
    return blocks;
}

// ---- Version block ----

inline constexpr std::array<const char*, 12> kVersionKeys = {
    "CompanyName", "FileDescription", "FileVersion",     "InternalName",
    "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion",
    "Comments",    "LegalTrademarks", "PrivateBuild",    "SpecialBuild"};

struct VersionInfo {
    std::array<uint16_t, 4> fileVersion{};
    std::array<uint16_t, 4> productVersion{};
    std::vector<std::pair<std::string, std::u16string>> values;  // in kVersionKeys order
};

inline std::array<uint16_t, 4> ParseVersionNumbers(const std::string& text, const std::string& where) {
    std::array<uint16_t, 4> v{};
    size_t part = 0, start = 0;
    bool ok = true;
    for (;;) {
        const size_t dot = text.find('.', start);
        const std::string field = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        ok = ok && part < 4 && !field.empty() && field.size() <= 5 &&
             field.find_first_not_of("0123456789") == std::string::npos && std::stoul(field) <= 65535;
        if (!ok) break;
        v[part++] = static_cast<uint16_t>(std::stoul(field));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (!ok || part != 4)
        throw Error(where + "malformed version \"" + text + "\": expected four numbers 0..65535 joined by dots");
    return v;
}

inline VersionInfo ParseVersion(std::string_view content, const std::string& file) {
    VersionInfo info;
    std::map<std::string, std::pair<std::u16string, int>> strings;
    bool haveFile = false, haveProduct = false;
    for (const SourceLine& l : SplitSource(content, file)) {
        const std::string where = Where(file, l.number);
        const std::string value = Utf8ToCp1252(Unescape(l.text, where), where);
        if (l.key == "FILEVERSION" || l.key == "PRODUCTVERSION") {
            bool& have = l.key == "FILEVERSION" ? haveFile : haveProduct;
            if (have) throw Error(where + "duplicate key " + l.key);
            have = true;
            (l.key == "FILEVERSION" ? info.fileVersion : info.productVersion) = ParseVersionNumbers(value, where);
            continue;
        }
        bool known = false;
        for (const char* k : kVersionKeys) known = known || l.key == k;
        if (!known) throw Error(where + "unknown key \"" + l.key + "\"");
        if (auto it = strings.find(l.key); it != strings.end())
            throw Error(where + "duplicate key " + l.key + " (first on line " + std::to_string(it->second.second) + ")");
        strings[l.key] = {Cp1252ToUtf16(value), l.number};
    }
    if (!haveFile) throw Error(file + ": missing key FILEVERSION");
    if (!haveProduct) throw Error(file + ": missing key PRODUCTVERSION");
    for (const char* k : kVersionKeys) {
        auto it = strings.find(k);
        if (it == strings.end()) throw Error(file + ": missing key " + std::string(k));
        info.values.emplace_back(k, it->second.first);
    }
    return info;
}

// Writes the nested nodes of a version block: each node is wLength, wValueLength, wType,
// a NUL-terminated UTF-16LE key, padding to 4 bytes, its value, then its children (each
// starting on a 4-byte boundary); wLength covers all of it.
class VersionWriter {
public:
    size_t Begin(uint16_t valueLength, uint16_t type, std::u16string_view key) {
        Pad();
        const size_t at = bytes_.size();
        PutWord(bytes_, 0);
        PutWord(bytes_, valueLength);
        PutWord(bytes_, type);
        for (char16_t c : key) PutWord(bytes_, c);
        PutWord(bytes_, 0);
        Pad();
        return at;
    }
    void End(size_t at) {
        const size_t length = bytes_.size() - at;
        if (length > 0xFFFF) throw Error("version block larger than 65535 bytes");
        bytes_[at] = static_cast<uint8_t>(length & 0xFF);
        bytes_[at + 1] = static_cast<uint8_t>(length >> 8);
    }
    void Word(uint32_t v) { PutWord(bytes_, v); }
    void Dword(uint32_t v) { PutWord(bytes_, v & 0xFFFF); PutWord(bytes_, v >> 16); }
    void Pad() { while (bytes_.size() % 4) bytes_.push_back(0); }
    std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
inline constexpr uint16_t kVersionLanguage = 0x0409;
inline constexpr uint16_t kVersionCodePage = 1200;

inline std::vector<uint8_t> BuildVersionBlock(const VersionInfo& info) {
    VersionWriter w;
    const size_t root = w.Begin(52, 0, u"VS_VERSION_INFO");
    const auto ms = [](const std::array<uint16_t, 4>& v) { return (uint32_t{v[0]} << 16) | v[1]; };
    const auto ls = [](const std::array<uint16_t, 4>& v) { return (uint32_t{v[2]} << 16) | v[3]; };
    w.Dword(kFixedFileInfoSignature);
    w.Dword(0x00010000);  // structure version 1.0
    w.Dword(ms(info.fileVersion));
    w.Dword(ls(info.fileVersion));
    w.Dword(ms(info.productVersion));
    w.Dword(ls(info.productVersion));
    w.Dword(0x3F);        // file flags mask
    w.Dword(0);           // file flags
    w.Dword(0x00040004);  // VOS_NT_WINDOWS32
    w.Dword(2);           // VFT_DLL
    w.Dword(0);           // subtype
    w.Dword(0);           // date, high
    w.Dword(0);           // date, low

    const size_t sfi = w.Begin(0, 1, u"StringFileInfo");
    const size_t table = w.Begin(0, 1, u"040904B0");
    for (const auto& [key, value] : info.values) {
        const std::u16string wkey(key.begin(), key.end());
        const size_t s = w.Begin(static_cast<uint16_t>(value.size() + 1), 1, wkey);
        for (char16_t c : value) w.Word(c);
        w.Word(0);
        w.End(s);
    }
    w.End(table);
    w.End(sfi);

    const size_t vfi = w.Begin(0, 1, u"VarFileInfo");
    const size_t var = w.Begin(4, 0, u"Translation");
    w.Word(kVersionLanguage);
    w.Word(kVersionCodePage);
    w.End(var);
    w.End(vfi);
    w.End(root);
    return w.Take();
}

// ---- Generated source ----

inline void EmitBytes(std::string& out, const std::string& name, const std::vector<uint8_t>& bytes) {
    out += "alignas(4) const BYTE " + name + "[] = {";
    char buf[8];
    for (size_t i = 0; i < bytes.size(); ++i) {
        out += i % 16 == 0 ? "\n    " : " ";
        std::snprintf(buf, sizeof buf, "0x%02x,", bytes[i]);
        out += buf;
    }
    out += "\n};\n";
}

inline std::string EmitSource(const std::map<uint16_t, std::vector<uint8_t>>& blocks,
                              const std::vector<uint8_t>& version, const std::string& moduleName) {
    for (char c : moduleName)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
            throw Error("module name \"" + moduleName + "\" may hold only letters, digits, '_' and '.'");
    std::string out =
        "// Generated by rcgen from resources/strings.txt and resources/version.txt: do not edit.\n"
        "#include \"resources/ConduitResources.h\"\n"
        "#include \"platform/win/module.h\"\n"
        "#include \"platform/win/resource.h\"\n\n"
        "namespace {\n";
    for (const auto& [block, bytes] : blocks) EmitBytes(out, "kStrings" + std::to_string(block), bytes);
    // The version block stays one contiguous array: readers find it by its key in the file.
    EmitBytes(out, "kVersionInfo", version);
    out += "\nconst RESOURCE_ENTRY kEntries[] = {\n";
    for (const auto& [block, bytes] : blocks) {
        (void)bytes;
        const std::string name = "kStrings" + std::to_string(block);
        out += "    {6, " + std::to_string(block) + ", 1033, " + name + ", sizeof " + name + "},\n";
    }
    out += "    {16, 1, 1033, kVersionInfo, sizeof kVersionInfo},\n};\n}  // namespace\n\n";
    out += "HMODULE kdResourceModule() {\n"
           "    static const HMODULE module = [] {\n"
           "        HMODULE h = RegisterModuleResources(\"" + moduleName + "\", kEntries,\n"
           "                                            static_cast<DWORD>(sizeof kEntries / sizeof kEntries[0]));\n"
           "        if (!AfxGetResourceHandle()) AfxSetResourceHandle(h);\n"
           "        return h;\n"
           "    }();\n"
           "    return module;\n"
           "}\n";
    return out;
}

// The message ids by name, for the code.
inline std::string EmitNames(const std::vector<StringEntry>& entries) {
    std::string out =
        "// Generated by rcgen from resources/strings.txt: do not edit.\n"
        "// The conduit's message ids by name.\n"
        "#pragma once\n\n";
    for (const StringEntry& e : entries)
        if (!e.name.empty()) out += "constexpr unsigned " + e.name + " = " + std::to_string(e.id) + ";\n";
    return out;
}

}  // namespace rcgen
