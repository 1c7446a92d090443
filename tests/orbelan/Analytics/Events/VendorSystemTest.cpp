#include <gtest/gtest.h>

#include <optional>

#include "orbelan/Analytics/Events/VendorSystem.h"
#include "orbelan/Analytics/Events/iOSVendorSystem.h"
#include "platform/device/NetworkReachability.h"

using namespace orbelan;
using orbelan::platform::NetworkReachability;
using orbelan::platform::ReachabilityFlags;

namespace {

class VendorSystemConnection : public ::testing::Test {
protected:
    void TearDown() override { NetworkReachability::reset(); }
};

}  // namespace

TEST_F(VendorSystemConnection, FollowsTheReachabilityFlagsOnEveryRead) {
    struct Case {
        const char* label;
        std::optional<ReachabilityFlags> flags;
        ConnectionStatus expected;
    };
    const Case cases[] = {
        {"reachable over a cellular interface", ReachabilityFlags{.reachable = true, .isWWAN = true},
         ConnectionStatus::online(ConnectionKind::cellular)},
        {"reachable otherwise", ReachabilityFlags{.reachable = true}, ConnectionStatus::online(ConnectionKind::wifi)},
        {"connection required", ReachabilityFlags{.reachable = true, .connectionRequired = true, .isWWAN = true},
         ConnectionStatus::offline()},
        {"not reachable", ReachabilityFlags{}, ConnectionStatus::offline()},
        {"flags unreadable", std::nullopt, ConnectionStatus::unknown()},
    };
    const VendorSystem& system = VendorSystem::current();
    for (const auto& c : cases) {
        NetworkReachability::setFlags(c.flags);
        EXPECT_EQ(system.connection(), c.expected) << c.label;
    }
}

TEST_F(VendorSystemConnection, BaseVariantIsAlwaysUnknown) {
    NetworkReachability::setFlags(ReachabilityFlags{.reachable = true});
    EXPECT_TRUE(VendorSystem().connection().isUnknown());
    EXPECT_EQ(iOSVendorSystem().connection().onlineKind(), ConnectionKind::wifi);
}

TEST(VendorSystem, CurrentIsThePlatformVariant) {
    EXPECT_NE(dynamic_cast<const iOSVendorSystem*>(&VendorSystem::current()), nullptr);
}
