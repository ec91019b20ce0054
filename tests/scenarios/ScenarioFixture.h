// A world for whole runs through the loaded conduit: a registry with the user's Software
// key, a handheld with its Contacts database, a HotSync folder of its own, UTC time, and
// the sync properties the HotSync Manager would pass.
#pragma once
#include <cstring>
#include <optional>
#include <string>

#include "scenarios/ConduitLibrary.h"
#include "support/WorldFixture.h"

class Scenario : public WorldFixture {
protected:
    static constexpr const char* kUser = "Ann Lee";
    static constexpr const char* kProductKey = "Software\\Tessaly\\Quillon ZR\\PalmPilot\\Outlook";

    void SetUp() override {
        SetUpWorld("conduit-scenario-");
        sim::world().handheld.contacts();
        props.m_SyncType = eSyncFast;
        std::strncpy(props.m_LocalName, "address", sizeof props.m_LocalName - 1);
        props.m_CardNo = 0;
        props.m_FirstDevice = eFirstDeviceNo;
    }

    void TearDown() override { TearDownWorld(); }

    static ConduitLibrary& Conduit() { return ConduitLibrary::Get(); }

    LONG Run() { return Conduit().OpenConduit(&Progress, props); }

    std::optional<DWORD> CreatorValue(const char* name) const {
        return sim::world().registry.getDword(sim::Hive::CurrentUser,
                                              std::string(kProductKey) + "\\" + kUser + "\\PAdd", name);
    }
};
