/*
 * Pins the results of free helper functions: text parsers that give nullopt for input they do not
 * accept, the console print, the platform tag and the lookup of the resource bundle. The parser
 * tests walk tables of text and expected result, quoting the text on failure so that blanks show.
 * Changes to the system name and the disk are undone, as later tests run in the same process.
 */
#include "orbelan/Utils/Helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "orbelan/Core/OrbelanSDKError.h"
#include "platform/device/DeviceInfo.h"
#include "platform/system/Console.h"
#include "platform/system/UUID.h"

namespace orbelan {
namespace {

using namespace std::string_literals;

// Unknown words give nullopt, not false, so a caller can tell "no" from "on".
TEST(HelpersTest, ToBoolReadsOnlyItsSixWordsInAnyCase) {
    const struct {
        std::string text;
        std::optional<bool> expected;
    } cases[] = {
        {"true", true},          {"TRUE", true},          {"Yes", true},       {"1", true},
        {"false", false},        {"No", false},           {"0", false},        {"fAlSe", false},
        {" true", std::nullopt}, {"true ", std::nullopt}, {"y", std::nullopt}, {"2", std::nullopt},
        {"", std::nullopt},      {"on", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(toBool(c.text), c.expected) << "'" << c.text << "'";
}

TEST(HelpersTest, ToIntReadsSignedDecimalsInRange) {
    // Both ends of the 64-bit range parse, and one past the maximum gives nullopt rather than
    // wrapping or clamping. The row with a null byte needs the s suffix, or the string would end
    // at "4" and parse. Its literal is split because "\02" would be a single octal escape.
    const struct {
        std::string text;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {"0", 0},
        {"-0", 0},
        {"007", 7},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-4", std::nullopt},
        {"--4", std::nullopt},
        {"4 2", std::nullopt},
        {" 42", std::nullopt},
        {"42 ", std::nullopt},
        {"42.0", std::nullopt},
        {"0x10", std::nullopt},
        {"4\0"s
         "2",
         std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(toInt(c.text), c.expected) << "'" << c.text << "'";
}

TEST(HelpersTest, ToDoubleReadsOneWholeNumberTheCWay) {
    // Unlike toInt, overflow is not a failure: 1e999 gives infinity. Hexadecimal floats are read
    // too, 0x1p3 being 1 * 2^3 = 8. Leading blanks must be refused, though strtod would skip them.
    const struct {
        std::string text;
        std::optional<double> expected;
    } cases[] = {
        {"1.5", 1.5},
        {"-2e3", -2000},
        {"+.5", 0.5},
        {"7", 7},
        {"0x1p3", 8},
        {"1e999", std::numeric_limits<double>::infinity()},
        {"-inf", -std::numeric_limits<double>::infinity()},
        {"Infinity", std::numeric_limits<double>::infinity()},
        {"", std::nullopt},
        {" 1.5", std::nullopt},
        {"\t1.5", std::nullopt},
        {"\n1", std::nullopt},
        {"1.5 ", std::nullopt},
        {"1,5", std::nullopt},
        {"1.5x", std::nullopt},
        {"abc", std::nullopt},
        {"."s, std::nullopt},
        {"\0"s
         "1",
         std::nullopt},
        {"1\0"s
         "5",
         std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(toDouble(c.text), c.expected) << "'" << c.text << "'";
    // NaN is unequal even to itself, so it cannot be a row of the table.
    const auto nan = toDouble("nan");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(HelpersTest, ToSecondsWeighsPiecesByPosition) {
    // Pieces weigh 3600, 60, 1 and 1 from the left, whatever their number: "2:30" is 2 * 3600 + 30
    // * 60 = 9000, and "1:2:3:4" is 3600 + 120 + 3 + 4 = 3727. Empty pieces are dropped before
    // weighing, so "::5" is a single piece, 5 hours. In the three-piece rows, "xx:00:05" is -3600
    // + 0 + 5 = -3595.
    const struct {
        std::string text;
        std::optional<double> expected;
    } cases[] = {
        {"01:02:03.500", 3723.5},
        {"00:01:30", 90},
        {"00:00:10.250", 10.25},
        {"00:00:05", 5},
        {"2:30", 9000},
        {"5", 18000},
        {"1:2:3:4", 3727},
        {"", 0},
        {":::", 0},
        {"::5", 18000},
        {"12:xx", std::nullopt},
        {"-1:00", std::nullopt},
        {"25%", std::nullopt},
        {"1:2:3:x", std::nullopt},
        // With exactly three pieces an unreadable one counts as -1 and negatives are kept.
        {"xx:00:05", -3595},
        {"00:xx:05", -55},
        {"1:-2:3", 3483},
    };
    for (const auto& c : cases) EXPECT_EQ(toSeconds(c.text), c.expected) << "'" << c.text << "'";
    // Three pieces let NaN through into the sum, while two pieces refuse it.
    const auto nan = toSeconds("1:nan:0");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
    EXPECT_EQ(toSeconds("nan:1"), std::nullopt);
}

TEST(HelpersTest, SdkPrintJoinsItemDescriptionsAfterThePrefix) {
    platform::Console::Capture capture;
    sdkPrint("a", 1, true);
    sdkPrint();
    // Whole doubles keep their ".0" while integers have none, and bools print as words.
    sdkPrint(std::string("x="), 1.5, " y=", 2.0, " z=", -3, " big=", 1e20, " u=", 7u, " f=", false);
    sdkPrint("OrbelanAdNetwork couldn't be initialized due to ",
             OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::coreError("Not found container")));
    // Comparing the whole list also catches an extra or missing line, such as the bare prefix that
    // a call without items prints.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "[OrbelanUniversalSDK] a1true",
                  "[OrbelanUniversalSDK] ",
                  "[OrbelanUniversalSDK] x=1.5 y=2.0 z=-3 big=1e+20 u=7 f=false",
                  "[OrbelanUniversalSDK] OrbelanAdNetwork couldn't be initialized due to Not found container",
              }));
}

TEST(HelpersTest, PlatformTagFollowsTheSystemName) {
    const auto original = platform::DeviceInfo::systemName();
    EXPECT_EQ(original, "Linux");
    EXPECT_EQ(platformTag(), "@ios");
    platform::DeviceInfo::setSystemName("tvOS");
    // The match is exact in case: "tvos" falls back to "@ios", as "Linux" does.
    EXPECT_EQ(platformTag(), "@appletv");
    platform::DeviceInfo::setSystemName("tvos");
    EXPECT_EQ(platformTag(), "@ios");
    platform::DeviceInfo::setSystemName(original);
}

TEST(HelpersTest, FixedFacts) {
    EXPECT_EQ(badRequestText(), "Bad request");
    EXPECT_FALSE(isAppExtension());
    EXPECT_EQ(isAppExtension(), isAppExtension());
}

class ResourceBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fresh UUID keeps tests that run at the same time out of each other's folder.
        root_ = std::filesystem::temp_directory_path() / ("orbelan-bundle-" + platform::uuidString());
        std::filesystem::create_directories(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::filesystem::path root_;
};

TEST_F(ResourceBundleTest, FindsTheBundleDirectory) {
    std::filesystem::create_directory(root_ / "OrbelanUniversalSDK.bundle");
    EXPECT_EQ(sdkResourceBundle(root_), root_ / "OrbelanUniversalSDK.bundle");
}

TEST_F(ResourceBundleTest, MissingOrUnopenableBundleStopsTheProcess) {
    // In this style each death check starts the test program anew and runs this test from its top,
    // so the child has a root_ of its own and repeats the steps before the check, such as writing
    // the plain file.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(sdkResourceBundle(root_), ::testing::KilledBySignal(SIGABRT), "^MySDK\\.bundle not found!\n$");
    // A plain file under the bundle's name exists but is no directory, which leads to the second
    // message instead of the first. The stream is a temporary, so the file is closed before the
    // check.
    std::ofstream(root_ / "OrbelanUniversalSDK.bundle") << "not a directory";
    EXPECT_EXIT(sdkResourceBundle(root_), ::testing::KilledBySignal(SIGABRT), "^Cannot access MySDK\\.bundle!\n$");
}

}  // namespace
}  // namespace orbelan
