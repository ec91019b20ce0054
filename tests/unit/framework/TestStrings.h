// A small string-table module for the framework tests, in the resource layout of the
// library's own table: block id / 16 + 1 holds 16 entries of a WORD length and UTF-16.
#pragma once
#include <list>
#include <map>
#include <string>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/module.h"
#include "platform/win/resource.h"

namespace testing_strings {

inline std::vector<BYTE> BuildBlock(const std::map<UINT, std::string>& strings, UINT block) {
    std::vector<BYTE> bytes;
    for (UINT i = 0; i < 16; ++i) {
        auto it = strings.find((block - 1) * 16 + i);
        std::u16string w = it == strings.end() ? std::u16string() : AnsiToWide(it->second);
        bytes.push_back(static_cast<BYTE>(w.size() & 0xFF));
        bytes.push_back(static_cast<BYTE>(w.size() >> 8));
        for (char16_t c : w) {
            bytes.push_back(static_cast<BYTE>(c & 0xFF));
            bytes.push_back(static_cast<BYTE>(c >> 8));
        }
    }
    return bytes;
}

// Registers the strings (all in one language) under a module name and makes that module
// the current resource module. Blocks are kept alive for the process.
inline HMODULE UseStrings(const char* moduleName, const std::map<UINT, std::string>& strings,
                          WORD language = 1033) {
    static std::list<std::vector<BYTE>> keep;
    std::vector<RESOURCE_ENTRY> entries;
    std::map<UINT, bool> blocks;
    for (const auto& [id, text] : strings) blocks[id / 16 + 1] = true;
    for (const auto& [block, unused] : blocks) {
        const std::vector<BYTE>& bytes = keep.emplace_back(BuildBlock(strings, block));
        entries.push_back({6, static_cast<WORD>(block), language, bytes.data(),
                           static_cast<DWORD>(bytes.size())});
    }
    HMODULE module = RegisterModuleResources(moduleName, entries.data(), static_cast<DWORD>(entries.size()));
    AfxSetResourceHandle(module);
    return module;
}

}  // namespace testing_strings
