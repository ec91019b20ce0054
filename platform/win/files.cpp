/*
 * Carries out Windows file operations with POSIX calls. An operation normally passes Allowed
 * first, which logs it and may inject a failure, then checks its arguments, makes the system call
 * and turns errno into a Windows error through ErrorOf. A search reads its whole result in
 * FindFirstFileA; the handle is a pointer kept in a set under g_findLock, which FindNextFileA and
 * FindClose consult without a fault check of their own.
 */
#include "platform/win/files.h"

#include <dirent.h>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/World.h"
#include "platform/win/message.h"
#include "platform/win/system.h"

namespace {

// FALSE is 0, so functions returning a count or number can also return this as their failure
// value.
BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// "a/b/" gives "a", "/b" gives "/" and a bare "b" gives ".".
std::string Parent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

bool IsDir(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow links, so a link whose target is missing still counts as existing; IsDir
// does follow them.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The Windows error for a failed call on path.
DWORD ErrorOf(int err, const std::string& path) {
    switch (err) {
        // Windows tells a missing file from a missing folder, errno does not, so the parent is
        // looked up. That lookup may change errno itself, which is why err comes in by value.
        case ENOENT: return IsDir(Parent(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EBUSY: return ERROR_SHARING_VIOLATION;
        case ENOSPC: return ERROR_DISK_FULL;
        case EXDEV: return ERROR_NOT_SAME_DEVICE;
        case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_ACCESS_DENIED;
    }
}

// Runs the fault check of an operation; false (with the last error set) when it must fail.
bool Allowed(const char* op) {
    if (int32_t code = sim::PlatformCall(op)) {
        SetLastError(static_cast<DWORD>(code));
        return false;
    }
    return true;
}

FILETIME FileTimeOf(const struct timespec& ts) {
    // A FILETIME counts 100 ns steps from 1601; the constant is the seconds from there to 1970, so
    // Unix time 0 becomes 116444736000000000.
    uint64_t t = static_cast<uint64_t>(static_cast<int64_t>(ts.tv_sec) + 11644473600LL) * 10000000ULL +
                 static_cast<uint64_t>(ts.tv_nsec / 100);
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

DWORD AttributesOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    // Read-only reflects the owner's write bit, not whether this process could write the file.
    return FILE_ATTRIBUTE_ARCHIVE | ((st.st_mode & S_IWUSR) ? 0 : FILE_ATTRIBUTE_READONLY);
}

bool CopyContents(const std::string& from, const std::string& to, DWORD& error) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        error = ErrorOf(ec.value(), to);
        return false;
    }
    // The copy keeps the source's modification time. Failing to set it does not fail the copy.
    auto when = std::filesystem::last_write_time(from, ec);
    if (!ec) std::filesystem::last_write_time(to, when, ec);
    return true;
}

char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Case-blind wildcard match by recursion: '*' tries each remaining tail of the name, '?' takes
// exactly one character.
bool Match(const char* p, const char* n) {
    for (; *p; ++p, ++n) {
        if (*p == '*') {
            while (*p == '*') ++p;
            if (!*p) return true;
            // The empty tail needs no try: the pattern character after the stars is not a star, so
            // it must consume something.
            for (; *n; ++n)
                if (Match(p, n)) return true;
            return false;
        }
        if (!*n || (*p != '?' && Fold(*p) != Fold(*n))) return false;
    }
    return !*n;
}

// "*.*" finds "readme" on the second try, as "readme.", where the last star matches nothing.
bool MatchName(const std::string& pattern, const std::string& name) {
    if (Match(pattern.c_str(), name.c_str())) return true;
    // "x.*" also matches "x": the name is taken as having an empty extension.
    return pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 && name.find('.') == std::string::npos &&
           Match(pattern.c_str(), (name + ".").c_str());
}

struct FindState {
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 0;
};

std::mutex g_findLock;
// Call with g_findLock held. Handles are looked up here before being dereferenced, so an unknown
// pointer is refused unread.
std::set<FindState*>& Finds() {
    static auto* finds = new std::set<FindState*>;  // kept to the end of the process
    return *finds;
}

}  // namespace

BOOL CreateDirectoryA(LPCSTR path, const void*) {
    if (!Allowed("CreateDirectoryA")) return FALSE;
    if (!path) return Fail(ERROR_INVALID_PARAMETER);
    if (!*path) return Fail(ERROR_PATH_NOT_FOUND);
    if (::mkdir(path, 0777) != 0) return Fail(ErrorOf(errno, path));
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path) {
    if (!Allowed("RemoveDirectoryA")) return FALSE;
    if (!path) return Fail(ERROR_INVALID_PARAMETER);
    if (!*path) return Fail(ERROR_PATH_NOT_FOUND);
    if (Exists(path) && !IsDir(path)) return Fail(ERROR_DIRECTORY);
    // POSIX allows either EEXIST or ENOTEMPTY for a folder with contents; ErrorOf would report the
    // first as ERROR_ALREADY_EXISTS.
    if (::rmdir(path) != 0) return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorOf(errno, path));
    return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
    if (!Allowed("DeleteFileA")) return FALSE;
    if (!path) return Fail(ERROR_INVALID_PARAMETER);
    if (!*path) return Fail(ERROR_PATH_NOT_FOUND);
    if (IsDir(path)) return Fail(ERROR_ACCESS_DENIED);
    if (::unlink(path) != 0) return Fail(ErrorOf(errno, path));
    return TRUE;
}

// Logged and fault-checked under the name "MoveFileExA", so a fault set for "MoveFileA" is not
// consulted here.
BOOL MoveFileA(LPCSTR from, LPCSTR to) { return MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED); }

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    if (!Allowed("MoveFileExA")) return FALSE;
    if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);  // moving at the next start is not offered
    if (!Exists(from)) return Fail(ErrorOf(ENOENT, from));
    bool fromDir = IsDir(from);
    // The same file under another case of its name is a rename, not a clash.
    struct stat a, b;
    bool same = ::stat(from, &a) == 0 && ::stat(to, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    if (Exists(to) && !same) {
        // Must be tested before rename, which would silently replace an existing file.
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
        if (fromDir || IsDir(to)) return Fail(ERROR_ACCESS_DENIED);
    }
    if (::rename(from, to) == 0) return TRUE;
    // The source was found above, so the error is judged by the target's path.
    if (errno != EXDEV) return Fail(ErrorOf(errno, to));
    // rename cannot cross file systems. Only a file can then be moved, by copying, and the source
    // is deleted once the copy has succeeded.
    if (fromDir || !(flags & MOVEFILE_COPY_ALLOWED)) return Fail(ERROR_NOT_SAME_DEVICE);
    DWORD error = 0;
    if (!CopyContents(from, to, error)) return Fail(error);
    ::unlink(from);
    return TRUE;
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
    if (!Allowed("CopyFileA")) return FALSE;
    if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
    if (!Exists(from)) return Fail(ErrorOf(ENOENT, from));
    if (IsDir(from) || IsDir(to)) return Fail(ERROR_ACCESS_DENIED);
    // A clash gives ERROR_FILE_EXISTS here, but ERROR_ALREADY_EXISTS in MoveFileExA.
    if (failIfExists && Exists(to)) return Fail(ERROR_FILE_EXISTS);
    DWORD error = 0;
    if (!CopyContents(from, to, error)) return Fail(error);
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR path) {
    if (!Allowed("GetFileAttributesA")) return INVALID_FILE_ATTRIBUTES;
    if (!path || !*path) {
        // Fail is not used, since its 0 would not be this function's failure value.
        SetLastError(path ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st;
    if (::stat(path, &st) != 0) {
        SetLastError(ErrorOf(errno, path));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(st);
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    if (!Allowed("FindFirstFileA")) return INVALID_HANDLE_VALUE;
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string p = pattern;
    size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
    if (!IsDir(dir)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto state = std::make_unique<FindState>();
    // A pattern ending in a slash has no mask and ends in ERROR_FILE_NOT_FOUND.
    if (!mask.empty()) {
        if (DIR* d = ::opendir(dir.c_str())) {
            while (struct dirent* e = ::readdir(d)) {
                std::string name = e->d_name;
                // The length test leaves room for the terminator copied below. readdir also lists
                // "." and "..", which "*" matches.
                if (!MatchName(mask, name) || name.size() >= MAX_PATH) continue;
                struct stat st;
                // Passes over links without a target and entries deleted since they were listed.
                if (::stat((dir + "/" + name).c_str(), &st) != 0) continue;
                WIN32_FIND_DATAA f{};
                f.dwFileAttributes = AttributesOf(st);
                // POSIX stat has no creation time, so the last write time serves for both.
                f.ftCreationTime = FileTimeOf(st.st_mtim);
                f.ftLastAccessTime = FileTimeOf(st.st_atim);
                f.ftLastWriteTime = FileTimeOf(st.st_mtim);
                uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
                f.nFileSizeHigh = static_cast<DWORD>(size >> 32);
                f.nFileSizeLow = static_cast<DWORD>(size);
                std::memcpy(f.cFileName, name.c_str(), name.size() + 1);
                state->entries.push_back(f);
            }
            ::closedir(d);
        }
    }
    if (state->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // readdir promises no order. Names equal but for case are ordered by strcmp, which keeps the
    // result repeatable.
    std::sort(state->entries.begin(), state->entries.end(), [](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
        int c = ::strcasecmp(a.cFileName, b.cFileName);
        return c != 0 ? c < 0 : std::strcmp(a.cFileName, b.cFileName) < 0;
    });
    *data = state->entries[0];
    // Entry 0 has just been handed out.
    state->next = 1;
    std::lock_guard<std::mutex> g(g_findLock);
    FindState* raw = state.release();
    Finds().insert(raw);
    return raw;
}

BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
    // Held through the copy, so a FindClose on another thread cannot free the state meanwhile.
    std::lock_guard<std::mutex> g(g_findLock);
    auto* state = static_cast<FindState*>(find);
    if (!Finds().count(state) || !data) return Fail(ERROR_INVALID_HANDLE);
    if (state->next >= state->entries.size()) return Fail(ERROR_NO_MORE_FILES);
    *data = state->entries[state->next++];
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    std::lock_guard<std::mutex> g(g_findLock);
    auto* state = static_cast<FindState*>(find);
    // Erasing first means a second close finds nothing and does not delete again.
    if (!Finds().erase(state)) return Fail(ERROR_INVALID_HANDLE);
    delete state;
    return TRUE;
}

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
    if (!Allowed("GetTempFileNameA")) return 0;
    if (!path || !tempFileName || unique != 0) return Fail(ERROR_INVALID_PARAMETER);
    std::string folder = path;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string start = std::string(prefix ? prefix : "").substr(0, 3);
    static unsigned counter = static_cast<unsigned>(::getpid());
    for (int attempt = 0; attempt < 0x10000; ++attempt) {
        // Uses the low 16 bits, with 0 replaced by 1 because 0 means failure: 0x1ABCD gives
        // "ABCD.tmp", 0x10000 gives "1.tmp".
        const UINT number = (++counter & 0xFFFFu) ? (counter & 0xFFFFu) : 1u;
        char name[16];
        std::snprintf(name, sizeof name, "%X.tmp", number);
        const std::string full = folder + start + name;
        if (full.size() >= MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE);
        // O_EXCL makes checking and creating one step, so a name taken by another process brings
        // EEXIST and the next number. The empty file stays, reserving the name.
        const int fd = ::open(full.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Fail(ErrorOf(errno, full));
        }
        ::close(fd);
        std::memcpy(tempFileName, full.c_str(), full.size() + 1);
        return number;
    }
    return Fail(ERROR_FILE_EXISTS);
}

DWORD CreateUserTempFolderA(DWORD size, LPSTR buffer) {
    if (!Allowed("CreateUserTempFolderA")) return 0;
    char temp[MAX_PATH] = {};
    const DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n >= sizeof temp) return 0;
    std::string pattern = std::string(temp) + "kd-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
    if (!::mkdtemp(pattern.data())) return Fail(ErrorOf(errno, temp));
    ::chmod(pattern.c_str(), 0700);
    pattern += '/';
    // The size must exceed the length to fit the terminator. Otherwise the new folder is removed,
    // so the failure leaves nothing behind.
    if (!buffer || size <= pattern.size()) {
        ::rmdir(pattern.c_str());
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, pattern.c_str(), pattern.size() + 1);
    // Length with the trailing slash but without the terminator.
    return static_cast<DWORD>(pattern.size());
}
