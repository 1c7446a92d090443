// The texts a host prints for the VAST parse and tracking errors: one of its own for every case, naming the
// case and carrying its values.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <variant>

#include "orbelan/VAST/TrackingError.h"
#include "orbelan/VAST/VastError.h"

namespace orbelan {
namespace {

TEST(ErrorDescriptionTest, EveryVastErrorCaseHasItsOwnTextNamingIt) {
    const struct {
        VastError error;
        const char* name;
    } cases[] = {
        {VastError::invalidXMLDocument, "invalidXMLDocument"},
        {VastError::invalidVASTDocument, "invalidVASTDocument"},
        {VastError::unableToParseDocument, "unableToParseDocument"},
        {VastError::unableToCreateXMLParser, "unableToCreateXMLParser"},
        {VastError::wrapperLimitReached, "wrapperLimitReached"},
        {VastError::singleRequestTimeLimitReached, "singleRequestTimeLimitReached"},
        {VastError::wrapperTimeLimitReached, "wrapperTimeLimitReached"},
        {VastError::internalError, "internalError"},
    };
    std::set<std::string> seen;
    for (const auto& c : cases) {
        const std::string text = description(c.error);
        EXPECT_TRUE(text.starts_with(std::string(c.name) + ": ")) << text;
        EXPECT_GT(text.size(), std::string(c.name).size() + 2) << "says what went wrong: " << text;
        EXPECT_TRUE(seen.insert(text).second) << "shared: " << text;
    }
}

TEST(ErrorDescriptionTest, EveryTrackingErrorCaseHasItsOwnTextWithItsValues) {
    const struct {
        TrackingError error;
        const char* start;  // the case and its values
    } cases[] = {
        {TrackingError::unableToUpdateProgress("Cannot update tracking progress.Status is unknown"),
         R"(unableToUpdateProgress(msg: "Cannot update tracking progress.Status is unknown"): )"},
        {TrackingError::internalError("Unable to find current creative to track"),
         R"(internalError(msg: "Unable to find current creative to track"): )"},
        {TrackingError::noAdFound("ad-7"), R"(noAdFound(withId: "ad-7"): )"},
        {TrackingError::missingAdBreak(), "missingAdBreak: "},
        {TrackingError::unableToUpdateProgressTrackingComplete(), "unableToUpdateProgressTrackingComplete: "},
        {TrackingError::unableToProvideCreativeClickThroughUrls(), "unableToProvideCreativeClickThroughUrls: "},
        {TrackingError::unableToSkipAdAtThisTime(), "unableToSkipAdAtThisTime: "},
    };
    static_assert(std::size(cases) == std::variant_size_v<TrackingError::Value>, "a row for every case");
    std::set<std::string> seen;
    for (const auto& c : cases) {
        const std::string text = c.error.description();
        EXPECT_TRUE(text.starts_with(c.start)) << text;
        EXPECT_GT(text.size(), std::string(c.start).size()) << "says what went wrong: " << text;
        EXPECT_TRUE(seen.insert(text).second) << "shared: " << text;
    }
    // The same case with other values reads differently.
    EXPECT_NE(TrackingError::noAdFound("a").description(), TrackingError::noAdFound("b").description());
}

}  // namespace
}  // namespace orbelan
