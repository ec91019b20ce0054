// Module handles: a library loaded from disk or a built-in module that only carries
// resources (the conduit's resources registered by its generated code).
#pragma once
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

struct RESOURCE_ENTRY {
    WORD type;      // RT_STRING, RT_VERSION, RT_DIALOG, ...
    WORD name;      // resource id (string block number for RT_STRING)
    WORD language;  // e.g. 1033
    const BYTE* data;
    DWORD size;
};

struct HINSTANCE__ {
    std::string path;       // full path of the file (empty for a resource-only module)
    void* dl = nullptr;     // dlopen handle
    int refs = 1;
    std::vector<RESOURCE_ENTRY> resources;
};

// Registers (once per name) a module holding the given resources; returns its handle.
HMODULE RegisterModuleResources(LPCSTR moduleName, const RESOURCE_ENTRY* entries, DWORD count);

// A module registered with its resources, by its registered name (without regard to case);
// null when there is none.
HMODULE FindRegisteredModule(LPCSTR moduleName);
bool IsRegisteredModule(HMODULE module);
