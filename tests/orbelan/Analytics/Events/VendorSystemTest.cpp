/*
 * Checks the answers VendorSystem gives about device, screen, network and user agent, both in the
 * neutral base class and in the iOS variant returned by VendorSystem::current(). The platform
 * values behind the iOS answers are process-wide, so the reachability tests reset them in the
 * fixture's TearDown and the device facts test does so in its own body. Two tests keep one
 * reference to the system and change the values beneath it, which shows that answers are read at
 * call time.
 */
#include <gtest/gtest.h>

#include <optional>

#include "orbelan/Analytics/Events/DeviceToken.h"
#include "orbelan/Analytics/Events/VendorSystem.h"
#include "orbelan/Analytics/Events/iOSLifecycleMonitor.h"
#include "orbelan/Analytics/Events/iOSVendorSystem.h"
#include "platform/device/DeviceInfo.h"
#include "platform/device/NetworkReachability.h"
#include "platform/device/Screen.h"
#include "platform/device/WebViewUserAgent.h"
#include "platform/testing/ScopedSandbox.h"

using namespace orbelan;
using orbelan::platform::NetworkReachability;
using orbelan::platform::ReachabilityFlags;

namespace {

class VendorSystemConnection : public ::testing::Test {
protected:
    // Runs after a failed test too, so flags set here cannot leak into a later one.
    void TearDown() override { NetworkReachability::reset(); }
};

}  // namespace

TEST_F(VendorSystemConnection, FollowsTheReachabilityFlagsOnEveryRead) {
    struct Case {
        const char* label;
        // nullopt means the flags could not be read and gives unknown; default flags are readable,
        // say not reachable, and give offline.
        std::optional<ReachabilityFlags> flags;
        ConnectionStatus expected;
    };
    // connectionRequired outweighs the rest: the third case is reachable and on WWAN, yet counts
    // as offline.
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
    // These flags mean wifi to the iOS variant, so an unknown from the base shows that it does not
    // consult them.
    NetworkReachability::setFlags(ReachabilityFlags{.reachable = true});
    EXPECT_TRUE(VendorSystem().connection().isUnknown());
    EXPECT_EQ(iOSVendorSystem().connection().onlineKind(), ConnectionKind::wifi);
}

TEST(VendorSystem, CurrentIsThePlatformVariant) {
    EXPECT_NE(dynamic_cast<const iOSVendorSystem*>(&VendorSystem::current()), nullptr);
}

TEST(VendorSystem, BaseAnswersAreNeutral) {
    const VendorSystem base;
    for (const auto& text : {base.manufacturer(), base.type(), base.model(), base.name(), base.systemName()}) {
        EXPECT_EQ(text, "unknown");
    }
    EXPECT_EQ(base.systemVersion(), "");
    // userAgent() is an optional, so it cannot join the braced list above, whose elements need one
    // common type.
    EXPECT_EQ(base.userAgent(), "unknown");
    EXPECT_FALSE(base.identifierForVendor().has_value());
    // The extra parentheses keep the preprocessor from taking the commas in the braces as macro
    // argument separators.
    EXPECT_EQ(base.screenSize(), (ScreenSize{0.0, 0.0, 1.0}));
    EXPECT_TRUE(base.requiredPlugins().empty());
}

TEST(VendorSystem, PlatformFactsComeFromTheStandInsOnEveryRead) {
    const VendorSystem& system = VendorSystem::current();
    platform::DeviceInfo::setMachine("aarch64");
    platform::DeviceInfo::setModel("Computer");
    platform::DeviceInfo::setIdentifierForVendor(std::nullopt);
    platform::Screen::setBounds({0, 0, 390, 844});
    platform::Screen::setScale(2);
    platform::WebViewUserAgent::setValue(platform::JsonValue(5));
    EXPECT_EQ(system.model(), "aarch64");
    EXPECT_EQ(system.name(), "Computer");
    EXPECT_FALSE(system.identifierForVendor().has_value());
    EXPECT_EQ(system.screenSize(), (ScreenSize{390, 844, 2}));
    EXPECT_FALSE(system.userAgent().has_value()) << "a user agent that is no text is none";
    // The resets precede the last three reads, which therefore see the defaults. The checks above
    // are all non-fatal, so these lines are reached even when one fails.
    platform::DeviceInfo::reset();
    platform::Screen::reset();
    platform::WebViewUserAgent::reset();
    EXPECT_FALSE(system.model().empty()) << "uname's machine";
    EXPECT_EQ(system.manufacturer(), "Apple");
    EXPECT_EQ(system.type(), "ios");
}

TEST(VendorSystem, TheVendorIdentifierIsMadeOnceAndKept) {
    orbelan::testing::ScopedSandbox sandbox;
    const auto first = VendorSystem::current().identifierForVendor();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 36u);
    EXPECT_EQ(VendorSystem::current().identifierForVendor(), first);
}

TEST(VendorSystem, RequiredPluginsAreNewOnEveryRead) {
    const auto first = VendorSystem::current().requiredPlugins();
    const auto second = VendorSystem::current().requiredPlugins();
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(std::dynamic_pointer_cast<iOSLifecycleMonitor>(first[0]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<DeviceToken>(first[1]), nullptr);
    // Compares addresses. Both lists are still held, so an equal address could only mean a shared
    // object.
    EXPECT_NE(first[0], second[0]);
    EXPECT_NE(first[1], second[1]);
}
