// A world for whole runs through the loaded conduit: a registry with the user's Software
// key, a handheld with its Contacts database, a HotSync folder of its own, UTC time, and
// the sync properties the HotSync Manager would pass.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/World.h"
#include "scenarios/ConduitLibrary.h"

class Scenario : public ::testing::Test {
protected:
    static constexpr const char* kUser = "Ann Lee";
    static constexpr const char* kProductKey = "Software\\Tessaly\\Quillon ZR\\PalmPilot\\Outlook";

    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        sim::world().reset();
        sim::world().registry.create(sim::Hive::CurrentUser, "Software");
        sim::world().handheld.contacts();
        folder = std::filesystem::temp_directory_path() /
                 ("conduit-scenario-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::memset(&props, 0, sizeof props);
        props.m_SyncType = eSyncFast;
        std::string path = folder.string() + "/";
        std::strncpy(props.m_PathName, path.c_str(), sizeof props.m_PathName - 1);
        std::strncpy(props.m_LocalName, "address", sizeof props.m_LocalName - 1);
        std::strncpy(props.m_UserName, kUser, sizeof props.m_UserName - 1);
        props.m_RemoteName[0] = remoteName;
        props.m_nRemoteCount = 1;
        props.m_Creator = sim::kContactsCreator;
        props.m_CardNo = 0;
        props.m_DbType = sim::kContactsType;
        props.m_FirstDevice = eFirstDeviceNo;
    }

    void TearDown() override { std::filesystem::remove_all(folder); }

    static ConduitLibrary& Conduit() { return ConduitLibrary::Get(); }
    static void Progress(char*) {}

    LONG Run() { return Conduit().OpenConduit(&Progress, props); }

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

    std::optional<DWORD> CreatorValue(const char* name) const {
        return sim::world().registry.getDword(sim::Hive::CurrentUser,
                                              std::string(kProductKey) + "\\" + kUser + "\\PAdd", name);
    }

    std::filesystem::path folder;
    CSyncProperties props{};
    char remoteName[32] = "ContactsDB-PAdd";
};
