/*
 * Holds the desktop machine's settings and the list of shell runs. reset() gives the defaults,
 * load() lays the values of the world file over whatever is set, and save() writes the settings
 * back in the same shape. Shell runs are not saved. In these methods the mutex covers only the
 * shell runs; the settings are read and written without it.
 */
#include "platform/sim/Desktop.h"

#include <nlohmann/json.hpp>

#include "platform/sim/JsonField.h"
#include "platform/win/codepage.h"

namespace sim {
namespace {

std::string WithSlash(std::string s) {
    // An empty path stays empty, since adding a slash would turn it into the root folder.
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

std::string HostTemp() {
    std::error_code ec;
    // With an error code the call reports failure instead of throwing, and /tmp is used.
    auto p = std::filesystem::temp_directory_path(ec);
    return WithSlash(ec ? std::string("/tmp") : p.string());
}

// A folder inside the world folder (not the world folder itself), ending in "/".
std::string FolderInside(const std::filesystem::path& dir, const JsonField& field) {
    const std::string text = field.text();
    // An empty text is passed on unchecked and leaves the folder unset.
    if (text.empty()) return text;
    std::string path = WithSlash(PathFromWorldFile(dir, text));
    std::error_code baseError, fullError;
    const auto base = std::filesystem::weakly_canonical(dir, baseError);
    // The path ends in a slash, so parent_path() only drops that slash. weakly_canonical resolves
    // links and ".." and accepts a tail that does not exist yet.
    const auto full = std::filesystem::weakly_canonical(std::filesystem::path(path).parent_path(), fullError);
    const auto rel = baseError || fullError ? std::filesystem::path() : full.lexically_relative(base);
    // With base /w, the folder /w/HotSync gives "HotSync" and passes; /w itself gives "." and /x
    // gives "../x", both refused. An error above leaves rel empty, which is refused too.
    if (rel.empty() || rel == "." || *rel.begin() == "..")
        field.fail("\"" + text + "\" is not a folder inside the world folder " + dir.string());
    return path;
}

}  // namespace

void Desktop::recordShellRun(ShellRun run) {
    std::lock_guard<std::mutex> g(m_lock);
    m_shellRuns.push_back(std::move(run));
}

std::vector<ShellRun> Desktop::shellRuns() const {
    std::lock_guard<std::mutex> g(m_lock);
    // Returns a copy made under the lock, so the caller can walk it while more runs are recorded.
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
    // Set before the section is looked for, so a world without "desktop" still gets a HotSync
    // folder of its own, where reset() leaves none.
    hotsyncRoot = WithSlash(PathFromWorldFile(dir, "HotSync"));
    JsonField doc(world, "world.json");
    if (!doc.has("desktop")) return;
    JsonField d = doc.at("desktop");
    d.object({"pcId", "hotsyncFolder", "tempFolder", "windowsFolder", "windows", "locale"});
    if (d.has("pcId")) {
        JsonField id = d.at("pcId");
        // null stands for no id, matching what save() writes.
        pcId = id.isNull() ? kNoPcId : static_cast<DWORD>(id.unsignedInteger(0xFFFFFFFFu));
    }
    // Only this folder has to lie inside the world folder; the temp folder may be elsewhere, as
    // the host's default is.
    if (d.has("hotsyncFolder")) hotsyncRoot = FolderInside(dir, d.at("hotsyncFolder"));
    if (d.has("tempFolder")) tempFolder = WithSlash(PathFromWorldFile(dir, d.at("tempFolder").text()));
    windowsFolder = d.text("windowsFolder", windowsFolder);
    if (d.has("windows")) {
        JsonField w = d.at("windows");
        w.object({"major", "minor", "build", "platformId", "servicePack"});
        // The current value is passed as the default, so a missing key changes nothing.
        auto dword = [&](const char* key, DWORD& out) { out = static_cast<DWORD>(w.integer(key, 0, 0xFFFFFFFFll, out)); };
        dword("major", windows.major);
        dword("minor", windows.minor);
        dword("build", windows.build);
        dword("platformId", windows.platformId);
        windows.servicePack = w.ansi("servicePack", windows.servicePack);
    }
    if (d.has("locale")) {
        JsonField l = d.at("locale");
        l.object({"listSeparator", "decimalSeparator", "thousandSeparator"});
        // The separators are held as ANSI text, which is why save() converts them back to UTF-8.
        listSeparator = l.ansi("listSeparator", listSeparator);
        decimalSeparator = l.ansi("decimalSeparator", decimalSeparator);
        thousandSeparator = l.ansi("thousandSeparator", thousandSeparator);
    }
}

void Desktop::save(const std::filesystem::path& dir, Json& world) const {
    Json d = Json::object();
    d["pcId"] = pcId == kNoPcId ? Json(nullptr) : Json(pcId);
    // Undoes the PathFromWorldFile step of load(), so the file holds paths in the form load()
    // expects.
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
