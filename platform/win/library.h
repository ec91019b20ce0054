// Loading libraries over dlopen. A bare name ("QuillZR.dll") is looked for only in the
// folder of the module that asks for it; a name with a folder is taken as it is. In both,
// a ".dll" extension (any case) is read as ".so", and a name without an extension gets ".so".
#pragma once
#include <string>

#include "platform/win/module.h"

// The library for a name, asked for by code in callerFile (the full path of its module).
std::string ResolveLibraryPath(const std::string& name, const std::string& callerFile);
// The file of the loaded module that holds the address (empty when none does).
std::string ModuleFileOfAddress(const void* address);

// Loads next to the module of the code that calls it. Loading a library twice gives the
// same handle and needs two FreeLibrary calls.
HMODULE LoadLibraryA(LPCSTR name);
// The same, for a loader that works for its caller: bare names are resolved next to the
// module holding callerAddress (the caller's return address).
HMODULE LoadLibraryNear(LPCSTR name, const void* callerAddress);
BOOL FreeLibrary(HMODULE module);
// By name only (ordinals are not offered: ERROR_PROC_NOT_FOUND).
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// The module's full path; a null module is the program itself, and a module that only
// holds registered resources is the file those resources live in. On a buffer that is too
// small the path is cut (and terminated), the size returned and ERROR_INSUFFICIENT_BUFFER set.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// A module loaded with LoadLibraryA or registered with its resources, found by its file or
// registered name (without regard to case; ".dll" read as ".so"); null is the program.
HMODULE GetModuleHandleA(LPCSTR name);
