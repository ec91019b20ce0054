// Injected failures of platform operations, by operation name. Every platform operation
// asks check(name) first; a non-zero result is the code it fails with.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/sim/Json.h"
#include "platform/sim/NameSlots.h"

namespace sim {

struct Fault {
    std::string op;
    int nth = 1;             // the first failing call (1 = the first call)
    int32_t code = 0;
    bool repeat = false;     // every call from the nth on, not only the nth
    std::string stickyPrefix;  // once fired: every later call of an operation whose name
                               // starts with this fails with the code too ("" none)
};

class Faults {
public:
    // The nth call of op fails with code.
    void fail(const std::string& op, int nth, int32_t code);
    // The nth call of op and every later one fail with code.
    void failFrom(const std::string& op, int nth, int32_t code);
    // The nth call of op fails, and from then on every operation named prefix... fails with
    // the same code (a lost connection: failSticky("SyncWriteRec", 3, code, "Sync")).
    void failSticky(const std::string& op, int nth, int32_t code, const std::string& prefix);
    void add(Fault f);

    // The process ends abruptly at the entry of the nth platform call counted from the reset
    // (any operation): atEnd runs (it may write down what the world outside the process
    // keeps), then the process exits with kEndedExitCode without any clean-up of its own.
    static constexpr int kEndedExitCode = 77;
    void endAt(long nth, std::function<void()> atEnd);

    // Counts the call and returns the code it must fail with, or 0.
    int32_t check(std::string_view op);
    int calls(const std::string& op) const;
    long totalCalls() const;
    std::vector<Fault> faults() const;

    void reset();
    // world.json "faults": [{"op", "nth", "code", "repeat", "sticky"}]; counts are not kept.
    void load(const std::filesystem::path& dir, const Json& world);
    void save(const std::filesystem::path& dir, Json& world) const;

private:
    mutable ShortLock m_lock;
    std::vector<Fault> m_faults;
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> m_calls;
    std::pair<const std::string, int>* m_lastCount = nullptr;  // the last operation's counter
    NameSlots<std::pair<const std::string, int>*> m_byText;    // counters by the address of their names
    long m_total = 0;
    long m_endAt = 0;
    std::function<void()> m_atEnd;
    std::vector<std::pair<std::string, int32_t>> m_sticky;  // prefix, code
};

}  // namespace sim
