// A contacts conduit made directly (as OpenConduit makes it) on a world of its own, with a
// HotSync folder in the temporary folder and UTC time.
#pragma once
#include <memory>

#include "abconduit/conduit/AbConduit.h"
#include "engine/LoggingState.h"
#include "resources/ConduitResources.h"
#include "support/WorldFixture.h"

class ConduitTest : public WorldFixture {
protected:
    void SetUp() override {
        SetUpWorld("conduit-unit-");
        kdResetLoggingState();
        conduit = std::make_unique<AbConduit>(&Progress, &props, kdResourceModule());
        conduit->m_debugLog.m_strFolder = props.m_PathName;
        conduit->m_debugLog.m_strFileName = "ZuruVed.txt";
    }
    void TearDown() override {
        conduit.reset();
        TearDownWorld();
    }

    std::unique_ptr<AbConduit> conduit;
};
