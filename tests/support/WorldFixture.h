// A simulated world of its own for each test: UTC time, a registry with the user's Software
// key, a HotSync folder in the temporary folder (removed afterwards), the sync properties
// that name it, and readers of its files and of the HotSync log.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/palm/SyncMgr.h"
#include "platform/sim/World.h"

class WorldFixture : public ::testing::Test {
protected:
    // The world reset and the HotSync folder made, named by prefix and the test.
    void SetUpWorld(const char* prefix) {
        setenv("TZ", "UTC", 1);
        tzset();
        sim::world().reset();
        sim::world().registry.create(sim::Hive::CurrentUser, "Software");
        folder = std::filesystem::temp_directory_path() /
                 (prefix + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::memset(&props, 0, sizeof props);
        std::string path = folder.string() + "/";
        std::strncpy(props.m_PathName, path.c_str(), sizeof props.m_PathName - 1);
        std::strncpy(props.m_UserName, "Ann Lee", sizeof props.m_UserName - 1);
        props.m_RemoteName[0] = remoteName;
        props.m_nRemoteCount = 1;
        props.m_Creator = sim::kContactsCreator;
        props.m_DbType = sim::kContactsType;
    }

    void TearDownWorld() { std::filesystem::remove_all(folder); }

    static void Progress(char*) {}

    // The HotSync log's lines, as "activity|text".
    static std::vector<std::string> HotSyncLines() {
        std::vector<std::string> lines;
        for (const auto& e : sim::world().hotsyncLog.entries()) lines.push_back(std::to_string(e.activity) + "|" + e.text);
        return lines;
    }
    std::string FileText(const char* name) const {
        std::ifstream in(folder / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool FileExists(const char* name) const { return std::filesystem::exists(folder / name); }

    std::filesystem::path folder;
    CSyncProperties props{};
    char remoteName[32] = "ContactsDB-PAdd";
};
