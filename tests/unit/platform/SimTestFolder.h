// A fresh temporary folder for one test, removed afterwards.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

class SimTestFolder {
public:
    SimTestFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "simtest-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) m_path = made;
    }
    ~SimTestFolder() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    SimTestFolder(const SimTestFolder&) = delete;
    SimTestFolder& operator=(const SimTestFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};
