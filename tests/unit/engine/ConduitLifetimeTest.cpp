#include "unit/engine/ConduitFixture.h"

namespace {

// The global conduit never outlives the conduit it names.
TEST_F(ConduitTest, DeletingTheConduitClearsTheGlobalConduit) {
    auto other = std::make_unique<AbConduit>(&Progress, &props, kdResourceModule());
    g_pConduit = conduit.get();
    other.reset();  // another conduit going away leaves it alone
    EXPECT_EQ(g_pConduit, conduit.get());
    conduit.reset();
    EXPECT_EQ(g_pConduit, nullptr);
}

}  // namespace
