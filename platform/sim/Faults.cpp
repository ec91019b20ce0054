#include "platform/sim/Faults.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace sim {

void Faults::fail(const std::string& op, int nth, int32_t code) { add(Fault{op, nth, code, false, {}}); }

void Faults::failFrom(const std::string& op, int nth, int32_t code) { add(Fault{op, nth, code, true, {}}); }

void Faults::failSticky(const std::string& op, int nth, int32_t code, const std::string& prefix) {
    add(Fault{op, nth, code, false, prefix});
}

void Faults::add(Fault f) {
    std::lock_guard<std::mutex> g(m_lock);
    m_faults.push_back(std::move(f));
}

int32_t Faults::check(const std::string& op) {
    std::lock_guard<std::mutex> g(m_lock);
    int n = ++m_calls[op];
    for (const auto& [prefix, code] : m_sticky)
        if (op.compare(0, prefix.size(), prefix) == 0) return code;
    for (const auto& f : m_faults) {
        if (f.op != op || n < f.nth || (!f.repeat && n != f.nth)) continue;
        if (!f.stickyPrefix.empty()) m_sticky.emplace_back(f.stickyPrefix, f.code);
        return f.code;
    }
    return 0;
}

int Faults::calls(const std::string& op) const {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_calls.find(op);
    return it == m_calls.end() ? 0 : it->second;
}

std::vector<Fault> Faults::faults() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_faults;
}

void Faults::reset() {
    std::lock_guard<std::mutex> g(m_lock);
    m_faults.clear();
    m_calls.clear();
    m_sticky.clear();
}

void Faults::load(const std::filesystem::path&, const Json& world) {
    if (!world.contains("faults")) return;
    try {
        for (const Json& j : world.at("faults")) {
            Fault f;
            f.op = j.at("op").get<std::string>();
            f.nth = j.value("nth", 1);
            const Json& c = j.at("code");
            // Codes are often written in hex ("0x80004005").
            if (c.is_string()) f.code = static_cast<int32_t>(std::stoul(c.get<std::string>(), nullptr, 0));
            else f.code = static_cast<int32_t>(c.get<int64_t>());
            f.repeat = j.value("repeat", false);
            f.stickyPrefix = j.value("sticky", std::string());
            add(std::move(f));
        }
    } catch (const nlohmann::json::exception& e) {
        throw WorldFileError("world.json", std::string("faults: ") + e.what());
    } catch (const std::logic_error& e) {
        throw WorldFileError("world.json", std::string("faults: bad code: ") + e.what());
    }
}

void Faults::save(const std::filesystem::path&, Json& world) const {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_faults.empty()) return;
    Json list = Json::array();
    char hex[16];
    for (const auto& f : m_faults) {
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(f.code));
        Json j = Json{{"op", f.op}, {"nth", f.nth}, {"code", hex}};
        if (f.repeat) j["repeat"] = true;
        if (!f.stickyPrefix.empty()) j["sticky"] = f.stickyPrefix;
        list.push_back(j);
    }
    world["faults"] = list;
}

}  // namespace sim
