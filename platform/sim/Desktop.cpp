#include "platform/sim/Desktop.h"

#include <nlohmann/json.hpp>

#include "platform/win/codepage.h"

namespace sim {
namespace {

std::string WithSlash(std::string s) {
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

std::string HostTemp() {
    std::error_code ec;
    auto p = std::filesystem::temp_directory_path(ec);
    return WithSlash(ec ? std::string("/tmp") : p.string());
}

template <typename T>
void Take(const Json& j, const char* name, T& out) {
    if (j.contains(name)) out = j.at(name).get<T>();
}

// A text of the ANSI code page, stored as UTF-8.
void TakeText(const Json& j, const char* name, std::string& out) {
    if (j.contains(name)) out = Utf8ToAnsi(j.at(name).get<std::string>());
}

}  // namespace

void Desktop::recordShellRun(ShellRun run) {
    std::lock_guard<std::mutex> g(m_lock);
    m_shellRuns.push_back(std::move(run));
}

std::vector<ShellRun> Desktop::shellRuns() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_shellRuns;
}

void Desktop::reset() {
    pcId = kNoPcId;
    hotsyncRoot.clear();
    windows = WindowsVersion{};
    tempFolder = HostTemp();
    windowsFolder = "/windows";
    listSeparator = ",";
    decimalSeparator = ".";
    thousandSeparator = ",";
    std::lock_guard<std::mutex> g(m_lock);
    m_shellRuns.clear();
}

void Desktop::load(const std::filesystem::path& dir, const Json& world) {
    hotsyncRoot = WithSlash(PathFromWorldFile(dir, "HotSync"));
    if (!world.contains("desktop")) return;
    const Json& d = world.at("desktop");
    try {
        if (d.contains("pcId")) {
            const Json& id = d.at("pcId");
            pcId = id.is_null() ? kNoPcId : id.get<DWORD>();
        }
        if (d.contains("hotsyncFolder")) hotsyncRoot = WithSlash(PathFromWorldFile(dir, d.at("hotsyncFolder").get<std::string>()));
        if (d.contains("tempFolder")) tempFolder = WithSlash(PathFromWorldFile(dir, d.at("tempFolder").get<std::string>()));
        Take(d, "windowsFolder", windowsFolder);
        if (d.contains("windows")) {
            const Json& w = d.at("windows");
            Take(w, "major", windows.major);
            Take(w, "minor", windows.minor);
            Take(w, "build", windows.build);
            Take(w, "platformId", windows.platformId);
            TakeText(w, "servicePack", windows.servicePack);
        }
        if (d.contains("locale")) {
            const Json& l = d.at("locale");
            TakeText(l, "listSeparator", listSeparator);
            TakeText(l, "decimalSeparator", decimalSeparator);
            TakeText(l, "thousandSeparator", thousandSeparator);
        }
    } catch (const nlohmann::json::exception& e) {
        throw WorldFileError("world.json", std::string("desktop: ") + e.what());
    }
}

void Desktop::save(const std::filesystem::path& dir, Json& world) const {
    Json d = Json::object();
    d["pcId"] = pcId == kNoPcId ? Json(nullptr) : Json(pcId);
    d["hotsyncFolder"] = PathForWorldFile(dir, hotsyncRoot);
    d["tempFolder"] = PathForWorldFile(dir, tempFolder);
    d["windowsFolder"] = windowsFolder;
    d["windows"] = Json{{"major", windows.major},
                        {"minor", windows.minor},
                        {"build", windows.build},
                        {"platformId", windows.platformId},
                        {"servicePack", AnsiToUtf8(windows.servicePack)}};
    d["locale"] = Json{{"listSeparator", AnsiToUtf8(listSeparator)},
                       {"decimalSeparator", AnsiToUtf8(decimalSeparator)},
                       {"thousandSeparator", AnsiToUtf8(thousandSeparator)}};
    world["desktop"] = d;
}

}  // namespace sim
