/*
 * Keeps each module's resource table under its name and finds entries in it the way the Windows
 * resource calls do. A table goes in once through RegisterModuleResources; the handle it returns
 * is then passed to the lookups, where an HRSRC is simply the address of a table entry. String
 * loading uses the same find, load and lock calls and then walks the string block. g_lock guards
 * the module map, not the current resource handle.
 */
#include "platform/win/resource.h"

#include <strings.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/win/codepage.h"
#include "platform/win/message.h"

namespace {
std::mutex g_lock;
// The map owns the modules through unique_ptr, so a handle stays valid while other modules are
// added.
std::map<std::string, std::unique_ptr<HINSTANCE__>>& Registered() {
    static std::map<std::string, std::unique_ptr<HINSTANCE__>> modules;
    return modules;
}
HINSTANCE g_resourceHandle = nullptr;

// The id travels in the pointer value itself: up to 0xFFFF it is the id, and anything above is a
// real string pointer and gives 0.
WORD IdOf(LPCSTR p) { return IS_INTRESOURCE(p) ? static_cast<WORD>(reinterpret_cast<uintptr_t>(p)) : 0; }
}  // namespace

HMODULE RegisterModuleResources(LPCSTR moduleName, const RESOURCE_ENTRY* entries, DWORD count) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto& slot = Registered()[moduleName ? moduleName : ""];
    // The first registration of a name wins. A repeat returns the same handle and ignores the new
    // entries, so an HRSRC already given out keeps pointing at its entry.
    if (!slot) {
        slot = std::make_unique<HINSTANCE__>();
        slot->resources.assign(entries, entries + count);
    }
    return slot.get();
}

HMODULE FindRegisteredModule(LPCSTR moduleName) {
    if (!moduleName) return nullptr;
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto& [name, module] : Registered())
        if (name.size() == std::strlen(moduleName) && ::strncasecmp(name.c_str(), moduleName, name.size()) == 0)
            return module.get();
    return nullptr;
}

bool IsRegisteredModule(HMODULE module) {
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto& [name, m] : Registered())
        if (m.get() == module) return true;
    return false;
}

HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
    if (!module) { SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND); return nullptr; }
    WORD t = IdOf(type), n = IdOf(name);
    bool typeSeen = false, nameSeen = false;
    for (const auto& r : module->resources) {
        if (r.type != t) continue;
        typeSeen = true;
        if (r.name != n) continue;
        nameSeen = true;
        if (r.language == language)
            return reinterpret_cast<HRSRC>(const_cast<RESOURCE_ENTRY*>(&r));
    }
    // The error tells how far the search came: no such type, the type without the name, or both
    // without the language.
    SetLastError(!typeSeen ? ERROR_RESOURCE_TYPE_NOT_FOUND
                           : (!nameSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_LANG_NOT_FOUND));
    return nullptr;
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    if (HRSRC r = FindResourceExA(module, type, name, 1033)) return r;
    // Language 0 is tried next, then the first matching entry in any language.
    if (HRSRC r = FindResourceExA(module, type, name, 0)) return r;
    if (!module) return nullptr;
    WORD t = IdOf(type), n = IdOf(name);
    for (const auto& r : module->resources)
        if (r.type == t && r.name == n) return reinterpret_cast<HRSRC>(const_cast<RESOURCE_ENTRY*>(&r));
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    if (!resource) return nullptr;
    return const_cast<BYTE*>(reinterpret_cast<RESOURCE_ENTRY*>(resource)->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
    return resource ? reinterpret_cast<RESOURCE_ENTRY*>(resource)->size : 0;
}

HINSTANCE AfxGetResourceHandle() { return g_resourceHandle; }
void AfxSetResourceHandle(HINSTANCE module) { g_resourceHandle = module; }

bool LoadStringFromModule(HMODULE module, UINT id, std::string& out) {
    out.clear();
    // A block holds 16 strings: id 100 is in block 100 / 16 + 1 = 7, at position 100 % 16 = 4.
    HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(id / 16 + 1), RT_STRING);
    if (!res) return false;
    const BYTE* p = static_cast<const BYTE*>(LockResource(LoadResource(module, res)));
    DWORD size = SizeofResource(module, res);
    DWORD off = 0;
    for (UINT i = 0; i < 16; ++i) {
        if (off + 2 > size) return false;
        WORD len = static_cast<WORD>(p[off] | (p[off + 1] << 8));
        off += 2;
        // Each string is a count of UTF-16 units followed by the units, with no terminator, so
        // every earlier string must be stepped over.
        if (off + len * 2u > size) return false;
        if (i == id % 16) {
            // An unused place in the block has count 0, so an empty string reads as missing.
            if (len == 0) return false;
            std::u16string w(len, u'\0');
            for (WORD k = 0; k < len; ++k) w[k] = static_cast<char16_t>(p[off + 2 * k] | (p[off + 2 * k + 1] << 8));
            out = WideToAnsi(w);
            return true;
        }
        off += len * 2u;
    }
    return false;
}

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int maxLength) {
    if (!buffer || maxLength <= 0) return 0;
    std::string s;
    if (!LoadStringFromModule(module, id, s)) { buffer[0] = '\0'; return 0; }
    // One byte is kept for the terminator: with maxLength 5 a 6-character string is cut to 4, and
    // 4 is returned.
    size_t n = s.size() < static_cast<size_t>(maxLength - 1) ? s.size() : static_cast<size_t>(maxLength - 1);
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}
