/*
 * Offers the Windows registry calls over the simulated registry in sim::world(). An open call
 * finds or creates a key and wraps it in a handle that remembers the access asked for; later calls
 * turn the handle back into its key through Resolve, which also checks that access. Keys, values
 * and the set of open handles are shared state under the registry's own recursive lock, taken
 * before a handle is resolved and held until the results are copied. Calls that change a key also
 * stamp its last-write time.
 */
#include "platform/win/registry.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/sim/World.h"

// What an HKEY points to, apart from the two predefined roots. The shared pointer keeps the key's
// memory alive while the handle is open, even after the key is deleted from the tree.
struct HKEY__ {
    sim::RegKeyPtr key;
    REGSAM access = 0;
};

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

sim::Registry& Reg() { return sim::world().registry; }

// Open handles; guarded by the registry's lock.
std::set<HKEY>& Handles() {
    static auto* handles = new std::set<HKEY>;  // kept to the end of the process
    return *handles;
}

// Worked out once, when the handle is made, so later checks are plain bit tests.
REGSAM Effective(REGSAM access) { return (access & MAXIMUM_ALLOWED) ? KEY_ALL_ACCESS : access; }

// The key a handle stands for, checked for the access an operation needs.
LONG Resolve(HKEY h, REGSAM need, sim::RegKeyPtr& out) {
    out.reset();
    // The predefined roots are constants rather than allocated handles, so they are recognised
    // first and skip the access check.
    if (h == HKEY_CURRENT_USER) {
        out = Reg().root(sim::Hive::CurrentUser);
        return ERROR_SUCCESS;
    }
    if (h == HKEY_LOCAL_MACHINE) {
        out = Reg().root(sim::Hive::LocalMachine);
        return ERROR_SUCCESS;
    }
    // Membership in the set is tested before h is read, so a closed or made-up handle gives an
    // error code instead of a bad memory access.
    if (!h || !Handles().count(h)) return ERROR_INVALID_HANDLE;
    if (h->key->deleted) return ERROR_KEY_DELETED;
    // Every bit in need must have been granted at opening. A need of 0 accepts any open handle.
    if ((h->access & need) != need) return ERROR_ACCESS_DENIED;
    out = h->key;
    return ERROR_SUCCESS;
}

// Each call makes a separate handle, so a key opened twice has to be closed twice.
HKEY NewHandle(const sim::RegKeyPtr& key, REGSAM access) {
    HKEY h = new HKEY__{key, Effective(access)};
    Handles().insert(h);
    return h;
}

void Touch(sim::RegKey& key) { key.lastWrite = sim::world().clock.peek(); }

// FILETIME counts 100-nanosecond steps from 1601, so the seconds from 1601 to 1970 are added
// before scaling. A time of 0 becomes 116444736000000000, split into two 32-bit halves.
void FillTime(FILETIME* ft, int64_t seconds) {
    if (!ft) return;
    uint64_t t = static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL;
    ft->dwLowDateTime = static_cast<DWORD>(t);
    ft->dwHighDateTime = static_cast<DWORD>(t >> 32);
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Copies a value's data as the query calls do: a null buffer asks for the size; a buffer
// that is too small gets nothing and ERROR_MORE_DATA; string data that was stored without
// its terminating zero gets one when there is room (it is not counted).
LONG CopyData(const sim::RegValue& v, LPBYTE data, LPDWORD dataLength) {
    // With no length pointer nothing is copied and the call still succeeds; callers refuse a data
    // buffer without a length beforehand.
    if (!dataLength) return ERROR_SUCCESS;
    DWORD size = static_cast<DWORD>(v.data.size());
    if (data) {
        if (*dataLength < size) {
            *dataLength = size;
            return ERROR_MORE_DATA;
        }
        if (size) std::memcpy(data, v.data.data(), size);
        // "abc" stored as 3 bytes comes back terminated in a 4-byte buffer, but unterminated in a
        // 3-byte one; both report length 3.
        if (IsStringType(v.type) && (size == 0 || v.data.back() != 0) && *dataLength > size) data[size] = 0;
    }
    *dataLength = size;
    return ERROR_SUCCESS;
}

// Copies a name into a character buffer of *length characters (terminator included).
LONG CopyName(const std::string& name, LPSTR buffer, LPDWORD length) {
    // "abc" needs a length of 4. On failure *length is left as it was, so unlike CopyData this
    // does not tell the caller the size to use.
    if (name.size() >= *length) return ERROR_MORE_DATA;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *length = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Shared by both open calls. The requested access is only recorded in the new handle; it is
// checked when a later operation uses that handle.
LONG OpenKey(HKEY key, LPCSTR subKey, REGSAM access, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Lock g(Reg().mutex());
    sim::RegKeyPtr from;
    // No particular right is needed on the starting handle, but it must be open and its key not
    // deleted.
    if (LONG rc = Resolve(key, 0, from)) return rc;
    if (subKey && subKey[0] == '\\') return ERROR_BAD_PATHNAME;
    sim::RegKeyPtr k = sim::Registry::find(from, subKey ? subKey : "");
    if (!k) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(k, access);
    return ERROR_SUCCESS;
}

// Opens the key when it exists and creates it otherwise; disposition tells which. The starting
// handle needs KEY_CREATE_SUB_KEY in both cases.
LONG CreateKey(HKEY key, LPCSTR subKey, REGSAM access, PHKEY result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Lock g(Reg().mutex());
    sim::RegKeyPtr from;
    if (LONG rc = Resolve(key, KEY_CREATE_SUB_KEY, from)) return rc;
    if (subKey && subKey[0] == '\\') return ERROR_BAD_PATHNAME;
    bool created = false;
    sim::RegKeyPtr k = sim::Registry::create(from, subKey ? subKey : "", &created);
    if (created) {
        // The new levels and the key they were created below.
        for (sim::RegKeyPtr p = k; p; p = p->parent.lock()) {
            Touch(*p);
            // The starting key is stamped before the walk stops, and keys above it keep their
            // times. Opening an existing key changes no times.
            if (p == from) break;
        }
    }
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(k, access);
    return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
    if (LONG rc = sim::PlatformCall("RegOpenKeyExA")) {
        // Cleared here because OpenKey, which does it for its own failures, is not reached.
        if (result) *result = nullptr;
        return rc;
    }
    return OpenKey(key, subKey, access, result);
}

LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
    if (LONG rc = sim::PlatformCall("RegOpenKeyA")) {
        if (result) *result = nullptr;
        return rc;
    }
    // Goes to OpenKey rather than RegOpenKeyExA, so PlatformCall sees only this call's own name.
    // MAXIMUM_ALLOWED becomes KEY_ALL_ACCESS in the handle.
    return OpenKey(key, subKey, MAXIMUM_ALLOWED, result);
}

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
    if (LONG rc = sim::PlatformCall("RegCreateKeyA")) {
        if (result) *result = nullptr;
        return rc;
    }
    return CreateKey(key, subKey, MAXIMUM_ALLOWED, result, nullptr);
}

// The unnamed parameters, among them the class, options and security attributes, have no effect.
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, const void*, PHKEY result,
                     LPDWORD disposition) {
    if (LONG rc = sim::PlatformCall("RegCreateKeyExA")) {
        if (result) *result = nullptr;
        return rc;
    }
    return CreateKey(key, subKey, access, result, disposition);
}

LONG RegCloseKey(HKEY key) {
    // Closing is only recorded: it does not go through PlatformCall, so no failure code can come
    // from there.
    sim::world().calls.record("RegCloseKey");
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    Lock g(Reg().mutex());
    // The handle leaves the set before it is deleted, so the set holds no pointer to freed memory.
    if (!key || !Handles().erase(key)) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    if (LONG rc = sim::PlatformCall("RegDeleteKeyA")) return rc;
    if (!subKey) return ERROR_INVALID_PARAMETER;
    Lock g(Reg().mutex());
    sim::RegKeyPtr from;
    // The handle needs no special right for this, unlike deleting a value, which asks for
    // KEY_SET_VALUE.
    if (LONG rc = Resolve(key, 0, from)) return rc;
    if (subKey[0] == '\\') return ERROR_BAD_PATHNAME;
    sim::RegKeyPtr k = sim::Registry::find(from, subKey);
    if (!k) return ERROR_FILE_NOT_FOUND;
    // Fetched before the key is detached, so that the parent can still be stamped afterwards.
    auto parent = k->parent.lock();
    if (!parent || !k->keys.empty()) return ERROR_ACCESS_DENIED;  // a hive's root; a key with sub-keys
    sim::Registry::detach(k);
    Touch(*parent);
    return ERROR_SUCCESS;
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
    if (LONG rc = sim::PlatformCall("RegDeleteValueA")) return rc;
    Lock g(Reg().mutex());
    sim::RegKeyPtr k;
    if (LONG rc = Resolve(key, KEY_SET_VALUE, k)) return rc;
    // A null name means the key's unnamed default value. When nothing is removed, the key's time
    // stays unchanged.
    if (!sim::Registry::removeValue(*k, valueName ? valueName : "")) return ERROR_FILE_NOT_FOUND;
    Touch(*k);
    return ERROR_SUCCESS;
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                      LPDWORD maxValueLength, LPDWORD securityDescriptor, FILETIME* lastWriteTime) {
    if (LONG rc = sim::PlatformCall("RegQueryInfoKeyA")) return rc;
    Lock g(Reg().mutex());
    sim::RegKeyPtr k;
    if (LONG rc = Resolve(key, KEY_QUERY_VALUE, k)) return rc;
    // Checked before any output is written. Classes are not kept, so the class always reads as
    // empty with length 0.
    if (keyClass && (!classLength || *classLength == 0)) return ERROR_INVALID_PARAMETER;
    if (keyClass) keyClass[0] = '\0';
    if (classLength) *classLength = 0;
    // Name lengths leave out the terminator, so a buffer for the enumeration calls needs one
    // character more. With no sub-keys or values the maximums stay 0.
    DWORD longestKey = 0, longestName = 0, longestData = 0;
    for (const auto& c : k->keys) longestKey = std::max(longestKey, static_cast<DWORD>(c->name.size()));
    for (const auto& v : k->values) {
        longestName = std::max(longestName, static_cast<DWORD>(v.name.size()));
        longestData = std::max(longestData, static_cast<DWORD>(v.data.size()));
    }
    if (subKeys) *subKeys = static_cast<DWORD>(k->keys.size());
    if (maxSubKeyLength) *maxSubKeyLength = longestKey;
    if (maxClassLength) *maxClassLength = 0;
    if (values) *values = static_cast<DWORD>(k->values.size());
    if (maxValueNameLength) *maxValueNameLength = longestName;
    if (maxValueLength) *maxValueLength = longestData;
    if (securityDescriptor) *securityDescriptor = 0;
    FillTime(lastWriteTime, k->lastWrite);
    return ERROR_SUCCESS;
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPSTR keyClass,
                   LPDWORD classLength, FILETIME* lastWriteTime) {
    if (LONG rc = sim::PlatformCall("RegEnumKeyExA")) return rc;
    if (!name || !nameLength) return ERROR_INVALID_PARAMETER;
    Lock g(Reg().mutex());
    sim::RegKeyPtr k;
    if (LONG rc = Resolve(key, KEY_ENUMERATE_SUB_KEYS, k)) return rc;
    // The index is a position in the current list, so adding or removing sub-keys between calls
    // can make a loop skip or repeat one.
    if (index >= k->keys.size()) return ERROR_NO_MORE_ITEMS;
    const sim::RegKeyPtr& c = k->keys[index];
    // The name goes first: when it does not fit, the class and time outputs are left untouched.
    if (LONG rc = CopyName(c->name, name, nameLength)) return rc;
    if (keyClass && classLength && *classLength) keyClass[0] = '\0';
    if (classLength) *classLength = 0;
    FillTime(lastWriteTime, c->lastWrite);
    return ERROR_SUCCESS;
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD dataLength) {
    if (LONG rc = sim::PlatformCall("RegEnumValueA")) return rc;
    if (!name || !nameLength || (data && !dataLength)) return ERROR_INVALID_PARAMETER;
    Lock g(Reg().mutex());
    sim::RegKeyPtr k;
    if (LONG rc = Resolve(key, KEY_QUERY_VALUE, k)) return rc;
    if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    const sim::RegValue& v = k->values[index];
    // On success *nameLength shrinks to the name's length, so reset it before the next call. After
    // "Path" it is 4, too small for another name of four characters. This also applies when
    // CopyData then reports ERROR_MORE_DATA.
    if (LONG rc = CopyName(v.name, name, nameLength)) return rc;
    if (type) *type = v.type;
    return CopyData(v, data, dataLength);
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataLength) {
    if (LONG rc = sim::PlatformCall("RegQueryValueExA")) return rc;
    if (data && !dataLength) return ERROR_INVALID_PARAMETER;
    Lock g(Reg().mutex());
    sim::RegKeyPtr k;
    if (LONG rc = Resolve(key, KEY_QUERY_VALUE, k)) return rc;
    const sim::RegValue* v = k->value(valueName ? valueName : "");
    if (!v) return ERROR_FILE_NOT_FOUND;
    // Set before the data is copied, so the type is known even when only the size is asked for or
    // the buffer is too small.
    if (type) *type = v->type;
    return CopyData(*v, data, dataLength);
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataLength) {
    if (LONG rc = sim::PlatformCall("RegSetValueExA")) return rc;
    if (!data && dataLength) return ERROR_NOACCESS;
    Lock g(Reg().mutex());
    sim::RegKeyPtr k;
    if (LONG rc = Resolve(key, KEY_SET_VALUE, k)) return rc;
    // Null data with length 0 gives an empty value. The bytes are taken as they are, with no
    // terminator added to strings; CopyData allows for that when reading.
    std::vector<BYTE> bytes(data, data + (data ? dataLength : 0));
    sim::Registry::setValue(*k, valueName ? valueName : "", type, std::move(bytes));
    Touch(*k);
    return ERROR_SUCCESS;
}
