/*
 * These tests feed the platform code fixed inputs in place of the real machine: route table text,
 * version strings and small JSON files. The first test is a pure table of inputs and expected
 * flags. The version and bundle tests go through process-wide state, so each sets a value, checks
 * what the accessors report, and puts the default back at its end for the tests that follow.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/device/DeviceInfo.h"
#include "platform/device/NetworkReachability.h"
#include "platform/foundation/Bundle.h"

using namespace orbelan::platform;

namespace {

const char* kIPv4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Fields follow the header's column order, separated by tabs. Addresses and masks are hex with the
// bytes reversed, as a little-endian Linux kernel prints them, so 00FFFFFF is a 24-bit mask.
std::string ipv4Route(const char* iface, const char* destination, const char* flags, const char* mask) {
    return std::string(iface) + "\t" + destination + "\t0100A8C0\t" + flags + "\t0\t0\t100\t" + mask + "\t0\t0\t0\n";
}

// The IPv6 table has no header, separates fields by spaces and puts the interface last. The prefix
// length is hex too: "40" means 64 bits.
std::string ipv6Route(const char* dest, const char* prefix, const char* flags, const char* iface) {
    return std::string(dest) + " " + prefix + " 00000000000000000000000000000000 00 fe800000000000000000000000000001 " +
           "00000400 00000001 00000000 " + flags + " " + iface + "\n";
}

constexpr const char* kZero6 = "00000000000000000000000000000000";

}  // namespace

TEST(NetworkReachability, DefaultRoutesDecideTheFlags) {
    struct Case {
        const char* label;
        std::optional<std::string> ipv4;
        std::optional<std::string> ipv6;
        // Empty when neither table is available, which is a different answer from being offline.
        std::optional<ReachabilityFlags> expected;
    };
    const ReachabilityFlags offline{};
    const ReachabilityFlags wifi{.reachable = true};
    const ReachabilityFlags cellular{.reachable = true, .isWWAN = true};
    // Flag bit 1 means the route is up and bit 2 that it uses a gateway: 0003 counts, while 0002
    // is a default route that is down. A default route needs a zero destination and a zero mask or
    // prefix. Loopback never counts, and one default route outside the modem is enough to clear
    // isWWAN.
    const Case cases[] = {
        {"no tables", std::nullopt, std::nullopt, std::nullopt},
        {"empty tables", std::string(kIPv4Header), std::string(), offline},
        {"ethernet default", kIPv4Header + ipv4Route("eth0", "00000000", "0003", "00000000"), std::nullopt, wifi},
        {"only a subnet route", kIPv4Header + ipv4Route("eth0", "0000A8C0", "0001", "00FFFFFF"), std::nullopt, offline},
        {"default route down", kIPv4Header + ipv4Route("eth0", "00000000", "0002", "00000000"), std::nullopt, offline},
        {"loopback default", kIPv4Header + ipv4Route("lo", "00000000", "0001", "00000000"), std::nullopt, offline},
        {"cellular modem", kIPv4Header + ipv4Route("wwan0", "00000000", "0003", "00000000"), std::nullopt, cellular},
        {"modem and wifi",
         kIPv4Header + ipv4Route("rmnet0", "00000000", "0003", "00000000") +
             ipv4Route("wlan0", "00000000", "0003", "00000000"),
         std::nullopt, wifi},
        {"IPv6 only", std::nullopt, ipv6Route(kZero6, "00", "00000003", "eth0"), wifi},
        {"IPv6 reject route on lo", std::nullopt, ipv6Route(kZero6, "00", "00200200", "lo"), offline},
        {"IPv6 link-local only", std::nullopt, ipv6Route("fe800000000000000000000000000000", "40", "00000001", "eth0"),
         offline},
        {"garbage", std::string("not a table\n\t\t\n"), std::string("x y z"), offline},
    };
    for (const auto& c : cases) {
        // The views borrow the strings held in cases, which outlive the call.
        const auto flags =
            NetworkReachability::flagsFromRouteTables(c.ipv4 ? std::optional<std::string_view>(*c.ipv4) : std::nullopt,
                                                      c.ipv6 ? std::optional<std::string_view>(*c.ipv6) : std::nullopt);
        // Stops here on a mismatch, because the checks below dereference both optionals.
        ASSERT_EQ(flags.has_value(), c.expected.has_value()) << c.label;
        if (!flags) continue;
        EXPECT_EQ(flags->reachable, c.expected->reachable) << c.label;
        EXPECT_EQ(flags->isWWAN, c.expected->isWWAN) << c.label;
        EXPECT_FALSE(flags->connectionRequired) << c.label;
    }
}

TEST(DeviceInfo, SystemVersionTestComparesLeadingNumbers) {
    struct Case {
        const char* version;
        bool atLeast14_1;
    };
    // Parts compare as numbers: "14.10" has minor 10 and passes, and a missing minor counts as 0,
    // so "14" fails. Text after the leading numbers is ignored, and a number too big for 64 bits
    // still ranks as high.
    const Case cases[] = {
        {"14.1", true},    {"14.1.0", true},
        {"14.0.9", false}, {"14", false},
        {"15", true},      {"6.1.0-13-amd64", false},
        {"", false},       {"beta", false},
        {"14.10", true},   {"99999999999999999999", true},
    };
    for (const auto& c : cases) {
        DeviceInfo::setSystemVersion(c.version);
        EXPECT_EQ(DeviceInfo::isOperatingSystemAtLeast(14, 1), c.atLeast14_1) << c.version;
    }
    DeviceInfo::reset();
    EXPECT_NE(DeviceInfo::name(), "");
}

TEST(Bundle, LoadsTheMainInfoDictionaryFromAFile) {
    // The process id keeps test processes running at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("orbelan-bundle-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto write = [&](const char* name, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    };
    // Taken before any load, to show that a later load replaces the main bundle without touching
    // this one.
    const Bundle before = Bundle::main();

    ASSERT_TRUE(Bundle::loadMain(write("good.json", R"({"CFBundleIdentifier":"com.example","CFBundleName":"X"})")));
    EXPECT_EQ(Bundle::main().bundleIdentifier(), "com.example");
    EXPECT_FALSE(before.bundleIdentifier().has_value()) << "a bundle already handed out does not change";

    // An array, a cut-off object and a bare string: the top level must be a complete object, and a
    // failed load keeps the previous bundle.
    for (const char* text : {"[1]", "{", "\"text\""}) {
        EXPECT_FALSE(Bundle::loadMain(write("bad.json", text))) << text;
        EXPECT_EQ(Bundle::main().bundleIdentifier(), "com.example") << text;
    }
    EXPECT_FALSE(Bundle::loadMain((dir / "missing.json").string()));
    // Well-formed JSON of just over 2 MiB, so only its size can be the reason for the refusal.
    EXPECT_FALSE(Bundle::loadMain(write("big.json", "{\"k\":\"" + std::string(2 * 1024 * 1024, 'a') + "\"}")));

    // A value of the wrong type does not fail the load; the accessor just reports no identifier.
    ASSERT_TRUE(Bundle::loadMain(write("number-id.json", R"({"CFBundleIdentifier":5})")));
    EXPECT_FALSE(Bundle::main().bundleIdentifier().has_value());
    Bundle::setMain({});
    std::filesystem::remove_all(dir);
}
