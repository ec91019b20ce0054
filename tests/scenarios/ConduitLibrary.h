// Loads ABQUILLZR.so with dlopen, as the HotSync Manager does, and finds its seven entry
// points. The library is loaded once per process (it keeps once-per-load state), at the
// first call, so that a test can prepare the world its start-up reads.
#pragma once
#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "abconduit/exports/ConduitExports.h"

class ConduitLibrary {
public:
    static ConduitLibrary& Get() { return Load(ABQUILLZR_PATH); }
    // The first call of the process loads the library from path; later calls give it back.
    static ConduitLibrary& Load(const std::string& path) {
        static ConduitLibrary library(path);
        return library;
    }

    std::string path;
    void* handle = nullptr;
    PFN_ConfigureConduit ConfigureConduit = nullptr;
    PFN_GetConduitName GetConduitName = nullptr;
    PFN_GetConduitVersion GetConduitVersion = nullptr;
    PFN_OpenConduit OpenConduit = nullptr;
    PFN_SetProperties SetProperties = nullptr;
    PFN_CfgConduit CfgConduit = nullptr;
    PFN_GetConduitInfo GetConduitInfo = nullptr;

    // Whether the library exports the symbol (for the check that nothing else is exported).
    bool Exports(const char* name) const { return dlsym(handle, name) != nullptr; }

private:
    explicit ConduitLibrary(const std::string& file) : path(file) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(std::string("cannot load the conduit: ") + dlerror());
        Bind("ConfigureConduit", ConfigureConduit);
        Bind("GetConduitName", GetConduitName);
        Bind("GetConduitVersion", GetConduitVersion);
        Bind("OpenConduit", OpenConduit);
        Bind("SetProperties", SetProperties);
        Bind("CfgConduit", CfgConduit);
        Bind("GetConduitInfo", GetConduitInfo);
    }
    template <class F>
    void Bind(const char* name, F& target) {
        target = reinterpret_cast<F>(dlsym(handle, name));
        if (!target) throw std::runtime_error(std::string("entry point missing: ") + name);
    }
};
