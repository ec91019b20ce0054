// A contacts conduit made directly (as OpenConduit makes it) on a world of its own, with a
// HotSync folder in the temporary folder and UTC time.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "abconduit/conduit/AbConduit.h"
#include "engine/LoggingState.h"
#include "platform/sim/World.h"
#include "resources/ConduitResources.h"

class ConduitTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        sim::world().reset();
        sim::world().registry.create(sim::Hive::CurrentUser, "Software");
        kdResetLoggingState();
        folder = std::filesystem::temp_directory_path() /
                 ("conduit-unit-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::memset(&props, 0, sizeof props);
        std::string path = folder.string() + "/";
        std::strncpy(props.m_PathName, path.c_str(), sizeof props.m_PathName - 1);
        std::strncpy(props.m_UserName, "Ann Lee", sizeof props.m_UserName - 1);
        props.m_RemoteName[0] = remoteName;
        props.m_nRemoteCount = 1;
        props.m_Creator = 0x50416464;
        props.m_DbType = 0x44415441;
        conduit = std::make_unique<AbConduit>(&Progress, &props, kdResourceModule());
        conduit->m_debugLog.m_strFolder = props.m_PathName;
        conduit->m_debugLog.m_strFileName = "ZuruVed.txt";
    }
    void TearDown() override {
        conduit.reset();
        std::filesystem::remove_all(folder);
    }

    static void Progress(char*) {}

    std::string FileText(const char* name) const {
        std::ifstream in(folder / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::vector<std::string> HotSyncLines() {
        std::vector<std::string> lines;
        for (const auto& e : sim::world().hotsyncLog.entries()) lines.push_back(std::to_string(e.activity) + "|" + e.text);
        return lines;
    }

    std::filesystem::path folder;
    CSyncProperties props{};
    char remoteName[32] = "ContactsDB-PAdd";
    std::unique_ptr<AbConduit> conduit;
};
