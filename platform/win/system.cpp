/*
 * Answers questions about the temporary folder, locale, Windows version, environment and shell,
 * mostly from the simulated world's desktop. The temporary folder, version and shell calls first
 * ask sim::PlatformCall, and a nonzero result ends them with that code as the last error, before
 * their arguments are looked at. Folder and environment texts leave through CopyOut, while
 * GetLocaleInfoA has its own size rules.
 */
#include "platform/win/system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/sim/World.h"
#include "platform/win/message.h"

namespace {

// Copies text in the manner of GetTempPathA and GetEnvironmentVariableA.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
    // The two results differ by the terminator: "/tmp/" with size 5 copies nothing and returns 6,
    // with size 6 it copies 6 bytes and returns 5.
    if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

}  // namespace

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    if (int32_t code = sim::PlatformCall("GetTempPathA")) {
        SetLastError(static_cast<DWORD>(code));
        return 0;
    }
    std::string folder = sim::world().desktop.tempFolder;
    // back() must not be called on an empty string, so an empty folder is tested first and gets no
    // slash.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return CopyOut(folder, buffer, size);
}

int GetLocaleInfoA(LCID, LCTYPE type, LPSTR data, int size) {
    const auto& d = sim::world().desktop;
    std::string value;
    switch (type & ~LOCALE_NOUSEROVERRIDE) {
        case LOCALE_SLIST: value = d.listSeparator; break;
        case LOCALE_SDECIMAL: value = d.decimalSeparator; break;
        case LOCALE_STHOUSAND: value = d.thousandSeparator; break;
        case LOCALE_IDEFAULTANSICODEPAGE: value = "1252"; break;
        default: SetLastError(ERROR_INVALID_FLAGS); return 0;
    }
    int needed = static_cast<int>(value.size()) + 1;
    // Size 0 is a question, answered before data is checked, so data may be null here.
    if (size == 0) return needed;
    if (!data || size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(data, value.c_str(), static_cast<size_t>(needed));
    return needed;
}

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
    if (int32_t code = sim::PlatformCall("GetVersionExA")) {
        SetLastError(static_cast<DWORD>(code));
        return FALSE;
    }
    // The caller must set the size field first, as it alone tells whether the longer structure's
    // fields may be written.
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const auto& w = sim::world().desktop.windows;
    info->dwMajorVersion = w.major;
    info->dwMinorVersion = w.minor;
    info->dwBuildNumber = w.build;
    info->dwPlatformId = w.platformId;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    // The last byte keeps its zero from the memset, so a long text is cut yet still terminated.
    std::strncpy(info->szCSDVersion, w.servicePack.c_str(), sizeof info->szCSDVersion - 1);
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA)) {
        auto* ex = reinterpret_cast<OSVERSIONINFOEXA*>(info);
        unsigned pack = 0;
        // "Service Pack 3" gives 3; text of another form leaves pack at 0.
        std::sscanf(w.servicePack.c_str(), "Service Pack %u", &pack);
        ex->wServicePackMajor = static_cast<WORD>(pack);
        ex->wServicePackMinor = 0;
        ex->wSuiteMask = 0;
        ex->wProductType = 1;  // a workstation
        ex->wReserved = 0;
    }
    return TRUE;
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string value;
    if (::strcasecmp(name, "WinDir") == 0) {
        value = sim::world().desktop.windowsFolder;
    } else if (const char* v = std::getenv(name)) {
        value = v;
    } else {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    return CopyOut(value, buffer, size);
}

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show) {
    if (int32_t code = sim::PlatformCall("ShellExecuteA")) {
        SetLastError(static_cast<DWORD>(code));
        return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(SE_ERR_FNF));
    }
    // Null texts are recorded as empty, because a std::string cannot be built from a null pointer.
    sim::world().desktop.recordShellRun(
        sim::ShellRun{verb ? verb : "", file ? file : "", parameters ? parameters : "", directory ? directory : "", show});
    return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(42));
}
