/*
 * Checks how request objects turn into URL requests. The larger group builds them through
 * Session::urlRequest and inspects URL, method, headers and body without sending anything, while
 * the last test sends a post bid to a loopback server and reads back what arrived. Text from
 * outside is escaped, rewritten or refused on the way, and a refusal comes back as a failed
 * Result, not as a request with a wrong target. The fixtures set the process-wide endpoint
 * override and clear it again, so no test passes its host on to the next.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Networking/AdNetworkApiClient.h"
#include "orbelan/Networking/AsDictionary.h"
#include "orbelan/Networking/FetchIPRequest.h"
#include "orbelan/Networking/InitContainerRequest.h"
#include "orbelan/Networking/LoopbackFixture.h"
#include "orbelan/Networking/PassBackRequest.h"
#include "orbelan/Networking/PostBidRequest.h"
#include "orbelan/Networking/VideoIndexingRequest.h"
#include "orbelan/Networking/ViewAdRequest.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/json/Coding.h"
#include "platform/json/JsonWriter.h"

namespace orbelan {
namespace {

// A missing body and an empty one both come back as an empty string, so a test that must tell them
// apart looks at httpBody itself.
std::string bodyText(const platform::URLRequest& request) {
    if (!request.httpBody) return {};
    return std::string(request.httpBody->begin(), request.httpBody->end());
}

// The null check comes first because the error may be of another kind, for which ifRequestFailed()
// gives no object to ask.
bool isMissingURL(const OrbelanSDKError& error) {
    return error.ifRequestFailed() != nullptr && error.ifRequestFailed()->isMissingURL();
}

// Points the kit's endpoints at a fixed host. Nothing listens there and nothing needs to, since
// these tests stop at the built request.
class RequestDefinitions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(setEndpointHostOverride("https://api.example")); }
    void TearDown() override { setEndpointHostOverride(std::nullopt); }
};

TEST_F(RequestDefinitions, ContainerRequestPostsAnEmptyObjectToTheEncodedWriteKey) {
    auto built = Session::urlRequest(InitContainerRequest("K1"));
    ASSERT_TRUE(built.isSuccess());
    EXPECT_EQ(built.value().url->absoluteString(), "https://api.example/container/K1");
    EXPECT_EQ(built.value().httpMethod, "POST");
    EXPECT_EQ(bodyText(built.value()), "{}");
    EXPECT_EQ(built.value().value("Content-Type"), "text/plain");

    // Outside text stays one path segment and cannot add a query or fragment.
    auto hostile = Session::urlRequest(InitContainerRequest("a/../b?c#d%e f"));
    // The slashes become %2F, so the two dots between them are part of one longer segment and no
    // step up the path. The question mark, hash, percent sign and space turn into %3F, %23, %25
    // and %20.
    ASSERT_TRUE(hostile.isSuccess());
    EXPECT_EQ(hostile.value().url->absoluteString(), "https://api.example/container/a%2F..%2Fb%3Fc%23d%25e%20f");
    EXPECT_FALSE(hostile.value().url->query());

    // A segment of just one or two dots can't be rescued by escaping: URL rules treat %2E like a
    // dot, and such segments are removed when a path is resolved. Building therefore has to fail.
    for (const char* dots : {".", ".."}) {
        auto refused = Session::urlRequest(InitContainerRequest(dots));
        ASSERT_TRUE(refused.isFailure()) << dots;
        EXPECT_NE(refused.error().description().find("cannot be sent as a URL path segment"), std::string::npos);
    }
}

TEST_F(RequestDefinitions, IndexingRequestIsAGetWithTheContainerQueryAndJsonContentType) {
    auto built = Session::urlRequest(VideoIndexingRequest("c/1?x", "K&2"));
    ASSERT_TRUE(built.isSuccess());
    EXPECT_EQ(built.value().url->path(), "/sdk/v1/content/c%2F1%3Fx/indexing");
    // Left as it is, the ampersand in K&2 would end the value at K and start a second query item
    // named 2.
    EXPECT_EQ(built.value().url->query(), "container_uuid=K%262");
    EXPECT_EQ(built.value().httpMethod, "GET");
    EXPECT_FALSE(built.value().httpBody);
    // The header is expected although this GET has no body, unlike the passback and IP requests
    // below, which go without it.
    EXPECT_EQ(built.value().value("Content-Type"), "text/plain");
    // The id sits in the middle of the path here, where two dots would resolve to /sdk/v1/indexing
    // and so reach another endpoint.
    EXPECT_TRUE(Session::urlRequest(VideoIndexingRequest("..", "K")).isFailure());
}

TEST_F(RequestDefinitions, PassBackAndFetchIPAreGetsWithoutContentType) {
    // A passback URL is used as given: it keeps http and its existing %20, where a tracker URL is
    // moved to https.
    auto passBack = Session::urlRequest(PassBackRequest("http://p.example/pb?a=1&b=%20"));
    ASSERT_TRUE(passBack.isSuccess());
    EXPECT_EQ(passBack.value().url->absoluteString(), "http://p.example/pb?a=1&b=%20");
    EXPECT_FALSE(passBack.value().value("Content-Type"));

    auto fetchIP = Session::urlRequest(FetchIPRequest());
    ASSERT_TRUE(fetchIP.isSuccess());
    EXPECT_EQ(fetchIP.value().url->absoluteString(), "https://api.example/cdn-cgi/trace");
    EXPECT_FALSE(fetchIP.value().value("Content-Type"));
}

TEST_F(RequestDefinitions, TrackerUrlsGoToHttpsOnTheirHostWithPathAndQueryKept) {
    struct Case {
        const char* tracker;
        const char* sent;  // nullptr: refused with missingURL
    };
    // The rewrite drops port and user info and keeps host, path and query. A valid escape such as
    // %20 or %2F stays, so nothing is escaped twice, but a percent sign without two hex digits
    // after it becomes %25: a%zz%4 gives a%25zz%254. A hash is sent as %23 within the path instead
    // of starting a fragment, and non-ASCII text is escaped byte by byte in UTF-8.
    const std::vector<Case> cases = {
        {"http://h:8080/p?a=1", "https://h/p?a=1"},
        {"http://h/p", "https://h/p"},
        {"https://user:pw@h/p", "https://h/p"},
        {"http://h/a b?q=x y", "https://h/a%20b?q=x%20y"},
        {"http://h/a%20b?q=%2F", "https://h/a%20b?q=%2F"},
        {"http://h/a%zz%4", "https://h/a%25zz%254"},
        {"http://h/p#frag", "https://h/p%23frag"},
        {"http://h/caf\xC3\xA9", "https://h/caf%C3%A9"},
        {"http://h/p?list=[1]", "https://h/p?list=%5B1%5D"},
        {"ftp://h/p", nullptr},
        {"file:///etc/passwd", nullptr},
        {"/relative/path", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tracker);
        auto built = Session::urlRequest(AdNetworkApiClient::trackerRequest(c.tracker));
        // The refused rows end here, because a failed Result has no request for the checks below
        // to read.
        if (c.sent == nullptr) {
            ASSERT_TRUE(built.isFailure());
            EXPECT_TRUE(isMissingURL(built.error()));
            continue;
        }
        ASSERT_TRUE(built.isSuccess()) << built.error().description();
        EXPECT_EQ(built.value().url->absoluteString(), c.sent);
        EXPECT_EQ(built.value().httpMethod, "GET");
        EXPECT_FALSE(built.value().value("Content-Type"));
    }
}

TEST_F(RequestDefinitions, TargetsThatAreNotAbsoluteHttpAreRefused) {
    for (const char* url : {"file:///etc/passwd", "ftp://h/x", "javascript:alert(1)", "//h/x", "h/x", "", "http://"}) {
        SCOPED_TRACE(url);
        auto passBack = Session::urlRequest(PassBackRequest(url));
        ASSERT_TRUE(passBack.isFailure());
        EXPECT_TRUE(isMissingURL(passBack.error()));
        auto postBid = Session::urlRequest(PostBidRequest(url, BidRequest{}));
        ASSERT_TRUE(postBid.isFailure());
        EXPECT_TRUE(isMissingURL(postBid.error()));
    }
}

TEST_F(RequestDefinitions, ABidRequestThatCannotBeEncodedFailsInsteadOfPostingNothing) {
    BidRequest request;
    // JSON has no way to write infinity, so one such field makes the whole bid request impossible
    // to encode. The failure has to surface as an encoding error before a request exists.
    request.device.ppi = std::numeric_limits<double>::infinity();
    auto built = Session::urlRequest(PostBidRequest("https://dsp.example/bid", request));
    ASSERT_TRUE(built.isFailure());
    ASSERT_NE(built.error().ifRequestFailed(), nullptr);
    EXPECT_NE(built.error().ifRequestFailed()->ifJsonEncodingFailed(), nullptr);
}

TEST_F(RequestDefinitions, APostBidWrittenOnceSendsWhatEncodingItWouldHaveSent) {
    // Both ways of building start from this one value; two separately made bid requests could
    // differ and spoil the comparison of whole requests below.
    BidRequest request = AdNetworkApiClient::shared().makeBidRequest(std::nullopt);
    auto encoded = platform::json::encode(request);
    ASSERT_TRUE(encoded.hasValue());
    auto shared = std::make_shared<const BidRequest>(request);
    // The text is written once up front and shared, which lets several post bids carry the same
    // body without encoding the request again.
    auto body = std::make_shared<const std::string>(platform::writeJson(*encoded));

    auto fresh = Session::urlRequest(PostBidRequest("https://dsp.example/bid", request));
    auto written = Session::urlRequest(PostBidRequest("https://dsp.example/bid", shared, body));
    ASSERT_TRUE(fresh.isSuccess());
    ASSERT_TRUE(written.isSuccess());
    EXPECT_EQ(written.value(), fresh.value()) << "method, header fields and body byte for byte";
    // Comparing addresses shows that request() hands out the shared object itself and not a copy.
    // The address outlives the temporary PostBidRequest because shared still owns the object.
    EXPECT_EQ(&PostBidRequest("https://dsp.example/bid", shared, body).request(), shared.get());

    // A body written beforehand doesn't get round the target check.
    auto refused = Session::urlRequest(PostBidRequest("ftp://dsp.example/bid", shared, body));
    ASSERT_TRUE(refused.isFailure());
    EXPECT_TRUE(isMissingURL(refused.error()));
}

// Arrays, numbers and strings are valid JSON too, but they have no keys, so the answer for them is
// empty.
TEST(AsDictionary, OnlyObjectsBecomeDictionaries) {
    EXPECT_FALSE(asDictionary(std::vector<int>{1, 2}));
    EXPECT_FALSE(asDictionary(5));
    EXPECT_FALSE(asDictionary(std::string("text")));
    auto source = asDictionary(Source{"tid", std::nullopt, std::nullopt});
    ASSERT_TRUE(source);
    // Source is given three values, two of them unset. Unset ones leave no key behind, not even
    // one holding null, so just tid remains.
    EXPECT_EQ(source->size(), 1u);
    EXPECT_EQ(*source->at("tid").ifString(), "tid");
}

using RequestsOnTheWire = test::LoopbackTest;

TEST_F(RequestsOnTheWire, PostBidSendsTheBidRequestAndDecodesTheAnswer) {
    server.route("POST", "/bid", testing::ScriptedResponse::text(R"({"id": "answer", "seatbid": []})"));
    BidRequest bidRequest = AdNetworkApiClient::shared().makeBidRequest(std::nullopt);
    std::optional<Result<BidResponse>> result;
    // The callback writes to the local result by reference, so the test has to drain the main
    // queue below before it reads the answer or returns.
    Session::sharedInstance()->send(PostBidRequest(server.url("/bid"), bidRequest), CallbackQueue::currentMainOrAsync(),
                                    [&](Result<BidResponse> r) { result = std::move(r); });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->isSuccess()) << result->error().description();
    EXPECT_EQ(result->value().id, "answer");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.value("Content-Type"), "text/plain");
    // The posted text is parsed and compared by id, which ties the body received by the server to
    // the bid request made above without depending on key order.
    auto posted = platform::readJson(requests[0].body);
    ASSERT_TRUE(posted);
    EXPECT_EQ(*posted->find("id")->ifString(), bidRequest.id);
}

}  // namespace
}  // namespace orbelan
