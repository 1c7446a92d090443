/*
 * Provides a gtest fixture that fixes the device, screen, locale, network and app facts that code
 * under test may read. The facts are set through static calls and so outlive a single test, which
 * is why they are reset both before and after each one.
 */
#pragma once

#include <gtest/gtest.h>

#include "platform/device/DeviceInfo.h"
#include "platform/device/NetworkReachability.h"
#include "platform/device/Screen.h"
#include "platform/device/TelephonyNetworkInfo.h"
#include "platform/device/WebViewUserAgent.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Locale.h"

// Gives every test the same known platform facts and restores the defaults afterwards.
class PlatformFactsTest : public ::testing::Test {
protected:
    // Resets first, so facts not set here, such as the telephony ones, start from their defaults.
    // A derived fixture that overrides this must call it to get the same facts.
    void SetUp() override {
        resetAll();
        using namespace orbelan::platform;
        DeviceInfo::setModel("iPhone");
        DeviceInfo::setSystemName("iOS");
        DeviceInfo::setSystemVersion("16.4");
        DeviceInfo::setName("iPhone");
        DeviceInfo::setUserInterfaceIdiom(UserInterfaceIdiom::phone);
        Screen::setBounds({0, 0, 390, 844});
        Screen::setScale(3);
        Screen::setNativeScale(3);
        Locale::setPreferredLanguages({"en-GB", "de-DE"});
        WebViewUserAgent::setText("Mozilla/5.0 (iPhone) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148");
        NetworkReachability::setFlags(ReachabilityFlags{.reachable = true});
        Bundle::setMain({{"CFBundleName", "Sample"},
                         {"CFBundleShortVersionString", "2.3.4"},
                         {"CFBundleVersion", "77"},
                         {"CFBundleIdentifier", "com.example.sample"}});
    }

    void TearDown() override { resetAll(); }

    // A platform type newly set in SetUp needs its reset here too, or its value carries over into
    // later tests. The bundle is cleared by setting an empty main bundle.
    static void resetAll() {
        using namespace orbelan::platform;
        DeviceInfo::reset();
        Screen::reset();
        Locale::reset();
        WebViewUserAgent::reset();
        NetworkReachability::reset();
        TelephonyNetworkInfo::reset();
        Bundle::setMain({});
    }
};
