/*
 * Checks how a batch's context is gathered from the platform: the test plants values in the
 * bundle, locale, screen, device and time zone settings, takes a snapshot, then empties two of
 * them and takes another. Those settings are shared by the whole process, so the fixture puts them
 * back after the test.
 */
#include <gtest/gtest.h>

#include "orbelan/Storage/Batch.h"
#include "platform/device/DeviceInfo.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Locale.h"
#include "platform/time/TimeZone.h"

namespace orbelan {
namespace {

class BatchContextTest : public ::testing::Test {
protected:
    void TearDown() override {
        platform::Bundle::setMain({});
        platform::Locale::reset();
        platform::Screen::reset();
        platform::DeviceInfo::reset();
        platform::TimeZone::setCurrentIdentifier("");
    }
};

TEST_F(BatchContextTest, ReadsThePlatformAndFallsBackToUnknown) {
    platform::Bundle::setMain({{"CFBundleShortVersionString", "1.2"},
                               {"CFBundleName", "Host"},
                               {"CFBundleIdentifier", "com.example.host"},
                               {"CFBundleVersion", 42}});
    platform::Locale::setPreferredLanguages({"fr-FR", "en"});
    platform::Screen::setBounds({0, 0, 390, 844.5});
    platform::DeviceInfo::setModel("Workstation");
    platform::DeviceInfo::setName("Desk");
    platform::TimeZone::setCurrentIdentifier("Europe/Paris");

    auto context = Batch::Context::current();
    // The bundle keys do not map by name: build takes CFBundleShortVersionString, and version
    // takes CFBundleVersion, so the number 42 leaves version at "unknown".
    EXPECT_EQ(context.app.build, "1.2");
    EXPECT_EQ(context.app.name, "Host");
    EXPECT_EQ(context.app.namespace_, "com.example.host");
    EXPECT_EQ(context.app.version, "unknown") << "a number is not text";
    EXPECT_EQ(context.device.id, "unknown");
    EXPECT_EQ(context.device.manufacturer, "Apple");
    EXPECT_EQ(context.device.model, "Workstation");
    EXPECT_EQ(context.device.name, "Desk");
    EXPECT_EQ(context.device.type, platform::DeviceInfo::systemName());
    EXPECT_EQ(context.locale, "fr-FR");
    // Sizes are held as text with a decimal even when whole: 390 becomes "390.0".
    EXPECT_EQ(context.screen.width, "390.0");
    EXPECT_EQ(context.screen.height, "844.5");
    EXPECT_EQ(context.timezone, "Europe/Paris");
    EXPECT_FALSE(context.adData);

    // Only the bundle and the languages are emptied, and their fallbacks differ: a missing bundle
    // text reads "unknown", while an empty language list gives "en-US".
    platform::Bundle::setMain({});
    platform::Locale::setPreferredLanguages({});
    context = Batch::Context::current();
    EXPECT_EQ(context.app.name, "unknown");
    EXPECT_EQ(context.app.namespace_, "unknown");
    EXPECT_EQ(context.locale, "en-US");
}

}  // namespace
}  // namespace orbelan
