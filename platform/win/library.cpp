/*
 * Loads shared libraries with dlopen behind Windows module handles and turns failures into
 * last-error codes. A name first gets its extension and folder settled, then its real path becomes
 * the key in a table of loaded modules, where a reference count decides when the library is
 * closed. Lookups by handle accept entries of that table, the program itself and modules
 * registered with their resources. One mutex guards the table and the counts, so the helpers that
 * walk the table rely on their caller to hold it.
 */
#include "platform/win/library.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "platform/sim/World.h"
#include "platform/win/message.h"
#include "platform/win/resource.h"

namespace {

std::mutex g_lock;

// Libraries loaded through LoadLibraryA, by full path.
std::map<std::string, HINSTANCE__*>& Loaded() {
    static auto* modules = new std::map<std::string, HINSTANCE__*>;  // kept to the end of the process
    return *modules;
}

std::string ProgramPath() {
    char buf[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length; a failed call
    // gives an empty path.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The program's handle has a null dl and is not in Loaded(), so FreeLibrary accepts it without
// counting it down.
HINSTANCE__& Program() {
    static auto* program = new HINSTANCE__{ProgramPath(), nullptr, 1, {}};
    return *program;
}

size_t NameStart(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

// ".dll" -> ".so"; no extension -> ".so"; a final "." means "no extension" and is dropped.
std::string MapExtension(std::string name) {
    // Only a dot after the last separator starts an extension: "v1.2/Quill" becomes
    // "v1.2/Quill.so", while "Quill.ocx" stays as it is.
    size_t start = NameStart(name);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < start) return name + ".so";
    if (dot + 1 == name.size()) return name.substr(0, dot);
    if (::strcasecmp(name.c_str() + dot, ".dll") == 0) return name.substr(0, dot) + ".so";
    return name;
}

// Searches the table by pointer, without reading through m. Call with g_lock held.
bool IsKnown(HMODULE m) {
    if (m == &Program()) return true;
    for (const auto& [path, module] : Loaded())
        if (module == m) return true;
    return IsRegisteredModule(m);
}

std::string PathOf(HMODULE m) {
    if (!m || m == &Program()) return Program().path;
    if (!m->path.empty()) return m->path;
    // A module without a path is traced through its first resource: the file that holds those
    // bytes is the answer.
    if (!m->resources.empty()) return ModuleFileOfAddress(m->resources.front().data);
    return {};
}

}  // namespace

std::string ResolveLibraryPath(const std::string& name, const std::string& callerFile) {
    std::string mapped = MapExtension(name);
    if (NameStart(name) != 0) return mapped;
    size_t slash = callerFile.rfind('/');
    // A caller in "/opt/app/main" gives "/opt/app", one in "/main" keeps the "/" itself, and a
    // caller path without a slash, even an empty one, gives ".".
    std::string folder = slash == std::string::npos ? std::string(".") : callerFile.substr(0, slash == 0 ? 1 : slash);
    return folder == "/" ? "/" + mapped : folder + "/" + mapped;
}

std::string ModuleFileOfAddress(const void* address) {
    Dl_info info{};
    if (!address || !::dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
    char full[PATH_MAX];
    if (::realpath(info.dli_fname, full)) return full;
    return Program().path;  // the program, started by a name relative to another folder
}

HMODULE LoadLibraryNear(LPCSTR name, const void* callerAddress) {
    if (int32_t code = sim::PlatformCall("LoadLibraryA")) {
        SetLastError(static_cast<DWORD>(code));
        return nullptr;
    }
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string path = ResolveLibraryPath(name, ModuleFileOfAddress(callerAddress));
    char full[PATH_MAX];
    // The real path is the table's key, so links and different spellings of one file share a
    // handle and a count. A file that does not exist fails here, before dlopen.
    if (!::realpath(path.c_str(), full)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Held across dlopen, so two threads asking for the same file cannot both add an entry.
    std::lock_guard<std::mutex> g(g_lock);
    auto& loaded = Loaded();
    if (auto it = loaded.find(full); it != loaded.end()) {
        ++it->second->refs;
        return it->second;
    }
    // RTLD_NOW makes unresolved functions fail the load rather than a later call; RTLD_LOCAL keeps
    // the library's symbols from resolving references in libraries loaded after it.
    void* dl = ::dlopen(full, RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto* m = new HINSTANCE__{full, dl, 1, {}};
    loaded[full] = m;
    return m;
}

// Must not be inlined: the return address has to lie in the calling module, whose folder is
// searched for a bare name.
__attribute__((noinline)) HMODULE LoadLibraryA(LPCSTR name) {
    return LoadLibraryNear(name, __builtin_return_address(0));
}

BOOL FreeLibrary(HMODULE module) {
    std::lock_guard<std::mutex> g(g_lock);
    auto& loaded = Loaded();
    for (auto it = loaded.begin(); it != loaded.end(); ++it) {
        if (it->second != module) continue;
        if (--module->refs == 0) {
            ::dlclose(module->dl);
            delete module;
            loaded.erase(it);
        }
        return TRUE;
    }
    if (module == &Program() || IsRegisteredModule(module)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (int32_t code = sim::PlatformCall("GetProcAddress")) {
        SetLastError(static_cast<DWORD>(code));
        return nullptr;
    }
    // An ordinal is a small number stored in the pointer, so it is turned away before the name is
    // read as text below.
    if (!name || IS_INTRESOURCE(name)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // A fault can also take one function away: "GetProcAddress:Name".
    if (int32_t code = sim::world().faults.check(std::string("GetProcAddress:") + name)) {
        SetLastError(static_cast<DWORD>(code));
        return nullptr;
    }
    void* dl = nullptr;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (!module || !IsKnown(module)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        // The program has no dl of its own, so a handle is opened for this lookup and closed after
        // it; the symbol stays valid because the program remains loaded.
        dl = module == &Program() ? ::dlopen(nullptr, RTLD_NOW) : module->dl;
    }
    void* sym = dl ? ::dlsym(dl, name) : nullptr;
    if (module == &Program() && dl) ::dlclose(dl);
    if (!sym) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    std::string path;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (module && !IsKnown(module)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        path = PathOf(module);
    }
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Equal lengths are cut too, as the terminator needs room: "/a/bcd" with size 5 stores "/a/b"
    // and returns 5.
    if (path.size() >= size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

HMODULE GetModuleHandleA(LPCSTR name) {
    if (!name) return &Program();
    std::string wanted = MapExtension(name);
    // Any folder in the name is dropped, so only file names are compared. The handle returned does
    // not raise the reference count.
    wanted = wanted.substr(NameStart(wanted));
    {
        std::lock_guard<std::mutex> g(g_lock);
        for (const auto& [path, module] : Loaded())
            if (::strcasecmp(path.c_str() + NameStart(path), wanted.c_str()) == 0) return module;
    }
    if (HMODULE m = FindRegisteredModule(name)) return m;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}
