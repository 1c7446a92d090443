// The texts a host prints for the VAST and VMAP parse and tracking errors: one of its own for every case, naming the
// case and carrying its values.
#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "orbelan/VAST/TrackingError.h"
#include "orbelan/VAST/VMAPError.h"
#include "orbelan/VAST/VastError.h"
#include "orbelan/VAST/VastXMLParser.h"
#include "platform/xml/XMLParser.h"

namespace orbelan {
namespace {

// Each case's text starts with its name, says what went wrong, and is its own.
template <class Error>
void expectOwnTextNamingEach(std::initializer_list<std::pair<Error, const char*>> cases) {
    std::set<std::string> seen;
    for (const auto& [error, name] : cases) {
        const std::string text = description(error);
        EXPECT_TRUE(text.starts_with(std::string(name) + ": ")) << text;
        EXPECT_GT(text.size(), std::string(name).size() + 2) << "says what went wrong: " << text;
        EXPECT_TRUE(seen.insert(text).second) << "shared: " << text;
    }
}

TEST(ErrorDescriptionTest, EveryVastErrorCaseHasItsOwnTextNamingIt) {
    expectOwnTextNamingEach<VastError>({
        {VastError::invalidXMLDocument, "invalidXMLDocument"},
        {VastError::invalidVASTDocument, "invalidVASTDocument"},
        {VastError::unableToParseDocument, "unableToParseDocument"},
        {VastError::unableToCreateXMLParser, "unableToCreateXMLParser"},
        {VastError::wrapperLimitReached, "wrapperLimitReached"},
        {VastError::singleRequestTimeLimitReached, "singleRequestTimeLimitReached"},
        {VastError::wrapperTimeLimitReached, "wrapperTimeLimitReached"},
        {VastError::internalError, "internalError"},
        {VastError::noAdsAfterWrappers, "noAdsAfterWrappers"},
    });
}

TEST(ErrorDescriptionTest, EveryVMAPErrorCaseHasItsOwnTextNamingIt) {
    expectOwnTextNamingEach<VMAPError>({
        {VMAPError::invalidXMLDocument, "invalidXMLDocument"},
        {VMAPError::invalidVMAPDocument, "invalidVMAPDocument"},
        {VMAPError::unableToParseDocument, "unableToParseDocument"},
        {VMAPError::unableToCreateXMLParser, "unableToCreateXMLParser"},
        {VMAPError::internalError, "internalError"},
    });
}

// The details of a fetch that failed.
ParseErrorDetails fetchOf(const std::string& url, int status, const std::string& cause) {
    ParseErrorDetails details;
    details.url = url;
    details.httpStatus = status;
    details.cause = cause;
    return details;
}

TEST(ErrorDescriptionTest, VastErrorsCarryWhatTheReaderFoundWithoutChangingTheirCase) {
    const struct {
        const char* name;
        VastError error;
        const char* text;
    } cases[] = {
        {"another root", VastError::notVAST("VMAP"),
         R"(invalidVASTDocument(found: "VMAP"): the document's first element is not "VAST")"},
        {"VAST 1.0", VastError::notVAST("VideoAdServingTemplate"),
         R"(invalidVASTDocument(found: "VideoAdServingTemplate"): the document is VAST 1.0, whose root is )"
         R"("VideoAdServingTemplate"; only VAST 2.0 and later, with the root "VAST", are read)"},
        {"reader's message and line", VastError::withMessage(VastError::unableToParseDocument, "mismatched tag", 3),
         R"(unableToParseDocument(line: 3, message: "mismatched tag"): the XML reader could not read the document )"
         R"(to its end)"},
        {"a refused fetch",
         VastError::withDetails(VastError::unableToParseDocument, fetchOf("http://a/v.xml", 0, "refused")),
         R"(unableToParseDocument(url: "http://a/v.xml", cause: "refused"): the document could not be fetched)"},
        {"a fetch answered 404",
         VastError::withDetails(VastError::unableToParseDocument, fetchOf("http://a/v.xml", 404, "")),
         R"(unableToParseDocument(url: "http://a/v.xml", status: 404): the document could not be fetched)"},
        {"no ad", VastError::noAdsAfterWrappers, "noAdsAfterWrappers: the wrappers led to no ad with a creative"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(description(c.error), c.text) << c.name;
        // Details do not make another error: it still equals, and hashes as, its bare case.
        const VastError bare(c.error.kind());
        EXPECT_EQ(c.error, bare) << c.name;
        EXPECT_EQ(std::hash<VastError>()(c.error), std::hash<VastError>()(bare)) << c.name;
    }
    EXPECT_NE(VastError::notVAST("VMAP"), VastError::unableToParseDocument);
}

TEST(ErrorDescriptionTest, TheVastReaderNamesTheRootItFoundAndRepeatsTheXMLReadersWords) {
    const struct {
        const char* name;
        std::string document;
        VastError::Case kind;
        const char* foundElement;
        std::size_t line;  // 0 for no reader's message
    } cases[] = {
        {"VAST 1.0", "<VideoAdServingTemplate><Ad/></VideoAdServingTemplate>", VastError::invalidVASTDocument,
         "VideoAdServingTemplate", 0},
        {"prefixed root", "<v:VAST xmlns:v=\"urn:x\"/>", VastError::invalidVASTDocument, "v:VAST", 0},
        {"mismatched tag", "<VAST>\n<Ad>\n</VAST>", VastError::unableToParseDocument, "", 3},
        {"empty", "", VastError::unableToParseDocument, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VastXMLParser parser;
        auto result = parser.parse(c.document);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), c.kind);
        EXPECT_EQ(result.error().foundElement(), c.foundElement);
        EXPECT_EQ(result.error().line(), c.line);
        if (c.line == 0) {
            EXPECT_TRUE(result.error().message().empty());
            continue;
        }
        // The XML reader's own words, as it gives them for the same bytes.
        platform::XMLParser reader(c.document);
        ASSERT_FALSE(reader.parse());
        EXPECT_EQ(result.error().message(), reader.parserError()->message);
        EXPECT_FALSE(result.error().message().empty());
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
