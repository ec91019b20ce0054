// The world's registry: two hives of keys whose names compare without regard to case and
// keep the case they were created with. Sub-keys are kept sorted by their upper-case names
// (the order in which they are enumerated); values keep the order of their creation.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/Json.h"
#include "platform/win/registry.h"

namespace sim {

enum class Hive { CurrentUser, LocalMachine };

// Case-insensitive comparison of two names in the ANSI code page (<0, 0, >0).
int RegNameCompare(std::string_view a, std::string_view b);
inline bool RegNameEqual(std::string_view a, std::string_view b) { return RegNameCompare(a, b) == 0; }

struct RegValue {
    std::string name;  // ANSI; "" is the key's default value
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct RegKey {
    std::string name;  // ANSI, case kept
    std::vector<RegValue> values;
    std::vector<std::shared_ptr<RegKey>> keys;
    std::weak_ptr<RegKey> parent;
    bool deleted = false;
    int64_t lastWrite = 0;  // world clock seconds

    std::shared_ptr<RegKey> child(std::string_view name) const;
    RegValue* value(std::string_view name);
    const RegValue* value(std::string_view name) const;
};
using RegKeyPtr = std::shared_ptr<RegKey>;

// Splits a key path at backslashes, dropping empty parts.
std::vector<std::string> SplitRegPath(std::string_view path);

class Registry {
public:
    Registry();

    // Every operation on the tree holds this lock (the platform's registry calls too).
    std::recursive_mutex& mutex() const { return m_lock; }

    RegKeyPtr root(Hive hive) const;
    // The key at path ("A\\B\\C") below the hive's root, or below the given key; null when missing.
    RegKeyPtr find(Hive hive, std::string_view path) const;
    static RegKeyPtr find(const RegKeyPtr& from, std::string_view path);
    // Opens or creates every missing level; sets created when the last level is new.
    RegKeyPtr create(Hive hive, std::string_view path);
    static RegKeyPtr create(const RegKeyPtr& from, std::string_view path, bool* created = nullptr);

    // A new sub-key, inserted at its sorted place.
    static RegKeyPtr addChild(const RegKeyPtr& parent, std::string_view name);
    // Detaches the key from its parent and marks it and everything below it deleted.
    static void detach(const RegKeyPtr& key);
    // Sets (replacing in place, or appending) a value.
    static void setValue(RegKey& key, std::string_view name, DWORD type, std::vector<BYTE> data);
    static bool removeValue(RegKey& key, std::string_view name);

    // Conveniences for tests and the harness; the key is created when missing.
    void setString(Hive hive, std::string_view path, std::string_view name, std::string_view text);
    void setDword(Hive hive, std::string_view path, std::string_view name, DWORD value);
    void setBinary(Hive hive, std::string_view path, std::string_view name, const std::vector<BYTE>& data);
    std::optional<RegValue> value(Hive hive, std::string_view path, std::string_view name) const;
    std::optional<std::string> getString(Hive hive, std::string_view path, std::string_view name) const;
    std::optional<DWORD> getDword(Hive hive, std::string_view path, std::string_view name) const;
    // Removes a key with everything below it; false when it does not exist.
    bool removeTree(Hive hive, std::string_view path);

    // registry.json of the world folder.
    void reset();
    void load(const std::filesystem::path& dir, const Json& world);
    void save(const std::filesystem::path& dir, Json& world) const;
    Json toJson() const;
    void fromJson(const Json& doc);  // throws WorldFileError

private:
    mutable std::recursive_mutex m_lock;
    RegKeyPtr m_currentUser;
    RegKeyPtr m_localMachine;
};

}  // namespace sim
