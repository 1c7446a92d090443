/*
 * Checks VastClient::parseVastData from the bytes of a VAST document to the single delivery on the
 * main thread, above all for wrappers: which tags are fetched, which wrapped ads take a wrapper's
 * place, how the levels are merged and which error URLs are fired when a chain fails. start begins
 * a parse and records its delivery in a shared Outcome; parse does the same and pumps the main run
 * loop until the delivery is there. Results are read from the Outcome, the captured console, the
 * tracking hook and the loopback server's request log. Routes, the manual clock and the shared
 * requester have to be in place before the parse begins.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orbelan/VAST/PlayedCreative.h"
#include "orbelan/VAST/TrackerModel.h"
#include "orbelan/VAST/TrackingRequester.h"
#include "orbelan/VAST/VastClient.h"
#include "orbelan/VAST/VastParser.h"
#include "orbelan/VAST/VastTestSupport.h"
#include "orbelan/VAST/VastTracker.h"
#include "orbelan/VAST/VastXMLParser.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/net/URLContentLoader.h"
#include "platform/system/Console.h"
#include "platform/testing/ClosedPort.h"
#include "platform/testing/SampleDocuments.h"
#include "platform/testing/TestHTTPServer.h"
#include "platform/time/Clock.h"
#include "platform/xml/XMLParser.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;
using test::text;
using test::texts;
using testing::ScriptedResponse;

// The longest a test waits in real time for something that should happen. The waits report whether
// it did, so a missing delivery becomes a failed check after 20 s instead of a test that hangs.
constexpr auto kBound = 20s;

// What the completion handed over, and how. calls counts the deliveries, so a second one shows;
// model and error hold what the latest delivery brought.
struct Outcome {
    int calls = 0;
    bool onMain = true;
    std::optional<VastModel> model;
    std::optional<VastError> error;
};

// The 5 s for a single wrapper fetch are fixed here; tests about that limit fill in
// VastClientOptions themselves. timeLimit bounds the parse as a whole, in seconds.
VastClientOptions options(std::int64_t wrapperLimit, double timeLimit = 10.0) {
    return VastClientOptions{wrapperLimit, 5.0, timeLimit, std::nullopt};
}

// Begins a parse and returns without waiting for its delivery. The completion shares ownership of
// the Outcome, so a delivery that comes after the test has let go of it still has somewhere to
// write. Several tests pass a temporary client that is destroyed at the end of their statement, so
// a parse has to go on without its client.
std::shared_ptr<Outcome> start(const VastClient& client, std::string bytes, std::optional<std::string> requestId = {}) {
    auto outcome = std::make_shared<Outcome>();
    client.parseVastData(std::move(bytes), std::move(requestId),
                         [outcome](std::optional<VastModel> model, std::optional<VastError> error) {
                             ++outcome->calls;
                             // Once a delivery has come on another thread the flag stays false,
                             // even if a later one is on the main thread.
                             outcome->onMain = outcome->onMain && platform::isMainThread();
                             outcome->model = std::move(model);
                             outcome->error = error;
                         });
    return outcome;
}

// Parses and waits for the delivery; then drains whatever else reaches the main queue.
std::shared_ptr<Outcome> parse(const VastClient& client, std::string bytes, std::optional<std::string> requestId = {}) {
    auto outcome = start(client, std::move(bytes), std::move(requestId));
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return outcome->calls > 0; }, kBound));
    // Stopping at the first delivery would hide a second one. Once the queue has run dry, a count
    // of 1 means that there was exactly one.
    platform::RunLoop::main().runUntilIdle(kBound);
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->onMain);
    return outcome;
}

// CDATA lets a tag URL hold characters such as & unescaped. inner follows the tag URL and is where
// the tests add the wrapper's error URLs, impressions and creatives.
std::string wrapperAd(const std::string& id, const std::string& tagURI, const std::string& inner = "") {
    return "<Ad id=\"" + id + "\"><Wrapper><AdSystem>" + id + "</AdSystem><VASTAdTagURI><![CDATA[" + tagURI +
           "]]></VASTAdTagURI>" + inner + "</Wrapper></Ad>";
}

std::string vast(const std::string& ads, const std::string& version = "4.0") {
    return "<VAST version=\"" + version + "\">" + ads + "</VAST>";
}

// Every URL the tracking hook heard of, after its label.
std::vector<std::string> pings(const test::HookRecorder& hook) {
    // Keeps the order in which the hook was called and the order of the URLs within a call, so
    // tests can check which level was told first. A call with two URLs gives two entries with the
    // same label; a call without URLs leaves no entry.
    std::vector<std::string> out;
    for (const auto& call : hook.calls()) {
        for (const auto& url : call.urls) out.push_back(call.label + " " + url);
    }
    return out;
}

// What the XML reader itself says of bytes it cannot read: its line and its message.
std::string readerSays(const std::string& bytes) {
    // Lets a test build its expected error text from the reader's own words. It is for bytes that
    // cannot be read: a parse that succeeds fails the check here.
    platform::XMLParser reader(bytes);
    EXPECT_FALSE(reader.parse());
    const auto& error = reader.parserError();
    return error ? "line: " + std::to_string(error->line) + ", message: \"" + error->message + "\"" : "";
}

constexpr const char* kUnreadable = "the XML reader could not read the document to its end";

// A linear creative with tracking but no duration and no media, as wrappers often carry. Merged
// with a wrapped linear creative it adds its event and nothing that plays.
std::string trackingCreative(const std::string& event, const std::string& url) {
    return "<Creatives><Creative><Linear><TrackingEvents><Tracking event=\"" + event + "\">" + url +
           "</Tracking></TrackingEvents></Linear></Creative></Creatives>";
}

// Starts a server for each test, so request counts begin at 0. GoogleTest runs TearDown even when
// the body ended early on an ASSERT, so the server is stopped in that case too.
class VastClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    void TearDown() override { server.stop(); }

    // Sets the document at a path. Tests that loop over cases serve the same path again and rely
    // on the new body replacing the one before.
    void serve(const std::string& path, const std::string& body) {
        server.route("GET", path, ScriptedResponse::text(body).withHeader("Content-Type", "application/xml"));
    }
    // Compares the path alone. The server keeps the query apart from it, so a request for
    // /e0?code=302 counts for /e0.
    std::size_t requestsTo(const std::string& path) const {
        auto all = server.requests();
        return std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; });
    }
    // An <Error> element whose URL, on the loopback server, takes the error code in its query.
    std::string errorElement(const std::string& name) const {
        // The macro in brackets stands until the URL is fired; fired spells the result, for
        // example /e0?code=302 for the name e0 and the code 302.
        return "<Error>" + server.url("/" + name + "?code=[ERRORCODE]") + "</Error>";
    }
    // That URL as it is fired with a code.
    std::string fired(const std::string& name, const std::string& code) const {
        return server.url("/" + name + "?code=" + code);
    }

    test::OfflineTracking offline;
    testing::TestHTTPServer server;
};

TEST_F(VastClientTest, DocumentWithoutWrappersComesBackAsParsed) {
    VastClient client(options(5));
    // The second ad has no creatives and is kept as it is. The rule that an ad needs a creative is
    // for ads that would take a wrapper's place, and there is no wrapper here.
    const std::string xml = vast(
        "<Error>http://h/e</Error><Ad id=\"1\"><InLine><AdTitle>one</AdTitle></InLine></Ad>"
        "<Ad id=\"2\"><InLine/></Ad>",
        "3.0");
    auto outcome = parse(client, xml);
    ASSERT_TRUE(outcome->model);
    EXPECT_FALSE(outcome->error);
    VastXMLParser direct;
    // Compared with the XML parser's own result as a whole, so the client may neither drop nor add
    // anything when there is nothing to unwrap.
    EXPECT_EQ(*outcome->model, *direct.parse(xml));
}

TEST_F(VastClientTest, TopLevelErrorsReachTheCompletionWithoutModel) {
    // A limit below 1 refuses even documents that need no wrapper: the first case holds one inline
    // ad, the second no ad at all. The entity case is refused as unreadable although its entity
    // would stand for just 10 times 10, that is 100, characters, so the refusal does not depend on
    // a large expansion.
    const struct {
        const char* name;
        std::int64_t wrapperLimit;
        std::string xml;
        VastError error;
    } cases[] = {
        {"wrapper limit 0", 0, vast("<Ad><InLine/></Ad>"), VastError::wrapperLimitReached},
        {"negative wrapper limit", -1, vast(""), VastError::wrapperLimitReached},
        {"malformed", 5, "<VAST><Ad>", VastError::unableToParseDocument},
        {"empty", 5, "", VastError::unableToParseDocument},
        {"not VAST", 5, "<VMAP/>", VastError::invalidVASTDocument},
        {"billion laughs", 5,
         "<!DOCTYPE VAST [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><VAST>&b;</VAST>",
         VastError::unableToParseDocument},
    };
    for (const auto& c : cases) {
        auto outcome = parse(VastClient(options(c.wrapperLimit)), c.xml);
        EXPECT_FALSE(outcome->model) << c.name;
        EXPECT_EQ(outcome->error, c.error) << c.name;
    }
}

TEST_F(VastClientTest, ThreeLevelWrapperChainIsMergedDepthFirstAndDeliveredOnce) {
    // The chain is top, w1, w2 and the inline ad. Each level brings one impression and one start
    // event, numbered 0 to 3 from the outside in. w1 has no error URL, which is why there is no
    // err1 in the list checked below.
    serve("/w1", vast(wrapperAd("w1", server.url("/w2"),
                                "<Impression>http://h/imp1?r={{REQUEST_ID}}</Impression>" +
                                    trackingCreative("start", "http://h/t1"))));
    serve("/w2", vast(wrapperAd("w2", server.url("/inline"),
                                "<Error>http://h/err2</Error><Impression>http://h/imp2</Impression>" +
                                    trackingCreative("start", "http://h/t2"))));
    serve("/inline",
          vast("<Ad id=\"in\"><InLine><AdSystem>final</AdSystem><AdTitle>Title</AdTitle><Error>http://h/err3</Error>"
               "<Impression>http://h/imp3</Impression><Creatives><Creative><Linear><Duration>00:00:15</Duration>"
               "<MediaFiles><MediaFile delivery=\"progressive\" type=\"video/mp4\" width=\"1\" height=\"1\">"
               "http://h/video.mp4</MediaFile></MediaFiles><TrackingEvents><Tracking event=\"start\">http://h/t3"
               "</Tracking></TrackingEvents></Linear></Creative></Creatives>"
               "<Extensions><Extension type=\"e\"/></Extensions></InLine></Ad>"));
    const std::string top = vast(wrapperAd("top", server.url("/w1"),
                                           "<Error>http://h/err0</Error><Impression>http://h/imp0?r={{REQUEST_ID}}"
                                           "</Impression>" +
                                               trackingCreative("start", "http://h/t0")));

    platform::Console::Capture console;
    auto outcome = parse(VastClient(options(5)), top, "R7");
    ASSERT_TRUE(outcome->model) << (outcome->error ? description(*outcome->error) : "");
    ASSERT_EQ(outcome->model->ads.size(), 1u);
    const VastAd& ad = outcome->model->ads[0];
    // The merged ad keeps the id of the outermost wrapper, so a host finds it under the id it has
    // in the host's own document. Type, ad system and title come from the innermost ad.
    EXPECT_EQ(ad.id, "top");
    EXPECT_EQ(ad.type, VAdType::inline_);
    EXPECT_EQ(ad.adSystem->system, "final");
    EXPECT_EQ(ad.adTitle, "Title");
    // Every level's error URLs, outer first: each asked to hear of a failure.
    EXPECT_EQ(texts(ad.errors), (std::vector<std::string>{"http://h/err0", "http://h/err2", "http://h/err3"}));
    std::vector<std::string> impressions;
    for (const auto& i : ad.impressions) impressions.push_back(text(i.url));
    // The request id reaches the top-level document only.
    EXPECT_EQ(impressions,
              (std::vector<std::string>{"http://h/imp0?r=R7", "http://h/imp1?r=", "http://h/imp2", "http://h/imp3"}));
    // Each of the four levels has one linear creative, and they fold into one: the wrapped
    // creative with its duration and media, carrying the start events of all four levels.
    ASSERT_EQ(ad.creatives.size(), 1u);
    const auto& linear = *ad.creatives[0].linear;
    EXPECT_EQ(linear.duration, 15.0);
    ASSERT_EQ(linear.files.mediaFiles.size(), 1u);
    std::vector<std::string> tracking;
    for (const auto& t : linear.trackingEvents) tracking.push_back(text(t.url));
    EXPECT_EQ(tracking, (std::vector<std::string>{"http://h/t0", "http://h/t1", "http://h/t2", "http://h/t3"}));
    EXPECT_EQ(ad.extensions.size(), 1u);
    EXPECT_TRUE(ad.wrapper);  // the wrapper's own fields stay
    // One fetch for each of the three wrapped documents.
    EXPECT_EQ(requestsTo("/w1") + requestsTo("/w2") + requestsTo("/inline"), 3u);
    // A chain that succeeds writes nothing, so a line on the console means that a wrapper failed.
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(VastClientTest, WrapperLimitStopsTheChainAtItsLevel) {
    test::PromptTracking live;
    // The chain is top, w1 and this ad, three documents deep. The limit counts the top-level
    // document as the first level, so 1 and 2 fall short and 3 is the smallest limit that reaches
    // the ad.
    serve("/inline", vast("<Ad><InLine><AdTitle>deep</AdTitle><Creatives><Creative><Linear/></Creative></Creatives>"
                          "</InLine></Ad>"));
    serve("/w1", vast(wrapperAd("w1", server.url("/inline"), errorElement("e1"))));
    const std::string top = vast(wrapperAd("top", server.url("/w1"), errorElement("e0")));
    // In the console's second line this text follows the tag URL that was not fetched.
    const std::string tooDeep = ": wrapperLimitReached: the wrappers lead deeper than the client's wrapper limit";

    {
        // Limit 1: the top-level wrapper's tag is not fetched, and the host hears why.
        test::HookRecorder hook;
        platform::Console::Capture console;
        auto outcome = parse(VastClient(options(1)), top);
        EXPECT_FALSE(outcome->model);
        EXPECT_EQ(outcome->error, VastError::wrapperLimitReached);
        // No request at all: the limit is checked before a tag is fetched, not after.
        EXPECT_EQ(server.requestCount(), 0u);
        EXPECT_EQ(console.lines(), (std::vector<std::string>{"Unable to unwrap wrapper", server.url("/w1") + tooDeep}));
        EXPECT_EQ(pings(hook), std::vector<std::string>{"WRAPPER ERROR " + fired("e0", "302")});
    }
    {
        // Limit 2: level 1 is read, its wrapper is not followed; both levels' error URLs hear of it.
        test::HookRecorder hook;
        platform::Console::Capture console;
        auto outcome = parse(VastClient(options(2)), top);
        EXPECT_FALSE(outcome->model);
        EXPECT_EQ(outcome->error, VastError::wrapperLimitReached);
        // The tag in top is allowed and fetched once; the tag found in that document is the one
        // refused, so the console names /inline.
        EXPECT_EQ(requestsTo("/w1"), 1u);
        EXPECT_EQ(requestsTo("/inline"), 0u);
        EXPECT_EQ(console.lines(),
                  (std::vector<std::string>{"Unable to unwrap wrapper", server.url("/inline") + tooDeep}));
        // Error URLs are fired from the failing level outward, e1 before e0. In the merged ad of a
        // chain that succeeds they are listed the other way, outer level first.
        EXPECT_EQ(pings(hook), (std::vector<std::string>{"WRAPPER ERROR " + fired("e1", "302"),
                                                         "WRAPPER ERROR " + fired("e0", "302")}));
    }
    {
        test::HookRecorder hook;
        auto outcome = parse(VastClient(options(3)), top);
        ASSERT_TRUE(outcome->model);
        EXPECT_EQ(outcome->model->ads[0].type, VAdType::inline_);
        EXPECT_EQ(outcome->model->ads[0].adTitle, "deep");
        // With limit 3 the ad is reached, and the error URLs of the wrappers passed on the way
        // stay silent.
        EXPECT_TRUE(pings(hook).empty());
    }
}

TEST_F(VastClientTest, AChainThatEndsWithoutAnAdFailsAndFiresEveryLevelsErrorURLs) {
    test::PromptTracking live;
    // The error element stands outside an ad, so it belongs to the document. It is fired under a
    // label of its own, ERROR NO ADS, before the wrappers' URLs.
    serve("/empty", vast(errorElement("doc")));
    // An ad with an impression and no creative. The expected pings hold no /imp: an ad that is
    // turned down reports no impression.
    serve("/bare", vast("<Ad id=\"in\"><InLine><AdSystem>s</AdSystem>" + errorElement("e2") + "<Impression>" +
                        server.url("/imp") + "</Impression></InLine></Ad>"));
    // pinged lists the URLs in the order they are fired, from the innermost level outward. Each
    // level gets the same code, 303, because the cause is one and the same for the whole chain.
    const struct {
        const char* name;
        const char* end;
        std::vector<std::string> pinged;
    } cases[] = {
        {"a document without an ad",
         "/empty",
         {"ERROR NO ADS " + fired("doc", "303"), "WRAPPER ERROR " + fired("e1", "303"),
          "WRAPPER ERROR " + fired("e0", "303")}},
        // The wrapped ad's own error URLs go with the wrapper's that names it.
        {"an ad without creatives",
         "/bare",
         {"WRAPPER ERROR " + fired("e2", "303"), "WRAPPER ERROR " + fired("e1", "303"),
          "WRAPPER ERROR " + fired("e0", "303")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives /to/empty and /to/bare, so each case has a middle document of its own that leads
        // on to its end.
        const std::string middle = std::string("/to") + c.end;
        serve(middle, vast(wrapperAd("w1", server.url(c.end), errorElement("e1"))));
        test::HookRecorder hook;
        platform::Console::Capture console;
        auto outcome = parse(VastClient(options(5)), vast(wrapperAd("top", server.url(middle), errorElement("e0"))));
        EXPECT_FALSE(outcome->model);
        ASSERT_TRUE(outcome->error);
        EXPECT_EQ(description(*outcome->error), "noAdsAfterWrappers: the wrappers led to no ad with a creative");
        EXPECT_EQ(pings(hook), c.pinged);
        // Two wrappers failed, but one report is written. It names the innermost tag, where the
        // chain broke, not the tag in the top-level document.
        EXPECT_EQ(console.lines(), (std::vector<std::string>{"Unable to unwrap wrapper",
                                                             server.url(c.end) + ": " + description(*outcome->error)}));
    }
}

TEST_F(VastClientTest, AWrappedDocumentThatCannotBeFetchedOrReadFailsWithItsCause) {
    test::PromptTracking live;
    const std::string closed = "http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/vast.xml";
    platform::URLContentLoader::Options load;
    load.timeoutInterval = 5;
    // The loader is asked for the same closed port first, and its description goes into the
    // expected text. The wording of a refused connection is the system's or the library's, so the
    // test does not spell it out.
    const auto refused = platform::URLContentLoader::load(*platform::URL::parse(closed), load);
    ASSERT_FALSE(refused);
    // Ad is still open when VAST is closed on the third line, so the reader fails there. The
    // expected line and message come from readerSays.
    const std::string malformed = "<VAST version=\"4.0\">\n<Ad>\n</VAST>";
    serve("/malformed", malformed);
    server.route("GET", "/gone", ScriptedResponse::text("", 404));
    serve("/vast1", "<VideoAdServingTemplate><Ad id=\"a\"><InLine/></Ad></VideoAdServingTemplate>");
    serve("/other", "<VMAP/>");
    // The code says where the chain broke: 301 when the document was not fetched, whether for a
    // closed port or a 404, 100 when its XML could not be read, 102 for a VAST 1.0 root and 101
    // for some other root.
    const struct {
        const char* name;
        std::string url;
        std::string cause;  // what the host and the console are told
        const char* code;
    } cases[] = {
        {"closed port", closed,
         "unableToParseDocument(url: \"" + closed + "\", cause: \"" + refused.error().description +
             "\"): the document could not be fetched",
         "301"},
        {"404", server.url("/gone"),
         "unableToParseDocument(url: \"" + server.url("/gone") + "\", status: 404): the document could not be fetched",
         "301"},
        {"malformed", server.url("/malformed"), "unableToParseDocument(" + readerSays(malformed) + "): " + kUnreadable,
         "100"},
        {"VAST 1.0", server.url("/vast1"),
         "invalidVASTDocument(found: \"VideoAdServingTemplate\"): the document is VAST 1.0, whose root is "
         "\"VideoAdServingTemplate\"; only VAST 2.0 and later, with the root \"VAST\", are read",
         "102"},
        {"not VAST", server.url("/other"),
         "invalidVASTDocument(found: \"VMAP\"): the document's first element is not \"VAST\"", "101"},
    };
    int served = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new path for each case, /middle1 to /middle5. The extra wrapper level above the
        // failing document shows that both e1 and e0 hear the same code.
        const std::string middle = "/middle" + std::to_string(++served);
        serve(middle, vast(wrapperAd("w1", c.url, errorElement("e1"))));
        test::HookRecorder hook;
        platform::Console::Capture console;
        auto outcome = parse(VastClient(options(5)), vast(wrapperAd("top", server.url(middle), errorElement("e0"))));
        EXPECT_FALSE(outcome->model);
        ASSERT_TRUE(outcome->error);
        // The failure happens two fetches down, and its cause reaches the host unchanged, naming
        // the wrapped document and not the host's own.
        EXPECT_EQ(description(*outcome->error), c.cause);
        EXPECT_EQ(pings(hook), (std::vector<std::string>{"WRAPPER ERROR " + fired("e1", c.code),
                                                         "WRAPPER ERROR " + fired("e0", c.code)}));
        EXPECT_EQ(console.lines(), (std::vector<std::string>{"Unable to unwrap wrapper", c.url + ": " + c.cause}));
    }
}

TEST_F(VastClientTest, MergeRulesForSeveralAdsAndUnevenCreatives) {
    // Of two wrapped stand-alone ads the first with creatives takes the wrapper's place; the other lends it
    // nothing.
    serve("/two",
          vast("<Ad id=\"x\"><InLine><AdSystem>X</AdSystem><AdTitle>X</AdTitle><Impression>http://h/x</Impression>"
               "<Creatives><Creative><Linear><MediaFiles><MediaFile delivery=\"d\" type=\"t\" width=\"1\" "
               "height=\"1\">http://h/x.mp4</MediaFile></MediaFiles></Linear>"
               "<CompanionAds required=\"all\"><Companion width=\"1\" height=\"1\"/></CompanionAds></Creative>"
               "<Creative><Linear/></Creative></Creatives><Extensions><Extension type=\"x\"/></Extensions>"
               "</InLine></Ad>"
               "<Ad id=\"y\"><InLine><AdTitle></AdTitle><Impression>http://h/y</Impression>"
               "<Extensions><Extension type=\"y\"/></Extensions></InLine></Ad>"));
    // No ad, but a document-level error URL that has to be fired when a wrapper leads here.
    serve("/empty", vast("<Error>" + server.url("/noads?c=[ERRORCODE]") + "</Error>"));
    server.route("GET", "/noads", ScriptedResponse{});
    test::PromptTracking live;  // this one URL goes to the loopback server
    test::HookRecorder hook;
    // Three wrappers with three outcomes: w has creatives of its own, bare has none, and the one
    // called none leads to a document without ads. The first two are merged with the wrapped ad x
    // and the third is left out, so 3 ads in the document become 2 in the model and the parse
    // still succeeds.
    const std::string top =
        vast(wrapperAd("w", server.url("/two"),
                       "<Error>http://h/own</Error><Creatives><Creative><Linear><Duration>00:00:01</Duration></Linear>"
                       "<CompanionAds required=\"any\"><Companion width=\"2\" height=\"2\"/></CompanionAds></Creative>"
                       "</Creatives>") +
             wrapperAd("bare", server.url("/two")) + wrapperAd("none", server.url("/empty"), errorElement("kept")));

    auto outcome = parse(VastClient(options(5)), top);
    ASSERT_TRUE(outcome->model);
    // Both merged ads keep their places; the failed third wrapper leaves no empty entry behind.
    ASSERT_EQ(outcome->model->ads.size(), 2u);
    const VastAd& w = outcome->model->ads[0];
    EXPECT_EQ(w.adSystem->system, "X");
    EXPECT_EQ(w.adTitle, "X");                                             // an empty title does not replace
    EXPECT_EQ(texts(w.errors), std::vector<std::string>{"http://h/own"});  // no wrapped ad had errors
    // One impression, that of x. The wrapper has none, and y, which was not chosen, adds none.
    EXPECT_EQ(w.impressions.size(), 1u);
    // The wrapped ad's creatives, all of them, with the wrapper's companion joined to the wrapped one's.
    ASSERT_EQ(w.creatives.size(), 2u);
    EXPECT_FALSE(w.creatives[0].linear->duration);  // taken from the source, which has none
    // The wrapped media survive although the wrapper has a linear creative too, with a duration
    // and no media.
    EXPECT_EQ(w.creatives[0].linear->files.mediaFiles.size(), 1u);
    // The wrapped ad's value wins over the wrapper's any. The companions themselves add up: 1
    // wrapped and 1 of the wrapper make 2.
    EXPECT_EQ(w.creatives[0].companionAds->required, CompanionsRequirement::all);
    EXPECT_EQ(w.creatives[0].companionAds->companions.size(), 2u);
    // The extension of x alone. A second one here would mean that y had been merged in as well.
    EXPECT_EQ(w.extensions.size(), 1u);

    const VastAd& bare = outcome->model->ads[1];
    EXPECT_EQ(bare.type, VAdType::inline_);
    // A wrapper without creatives keeps the wrapped ones whole.
    ASSERT_EQ(bare.creatives.size(), 2u);
    EXPECT_EQ(bare.creatives[0].linear->files.mediaFiles.size(), 1u);
    EXPECT_EQ(bare.creatives[0].companionAds->required, CompanionsRequirement::all);

    // The wrapper whose document had no ad is left out; the empty wrapped document fired its own error URLs
    // with the no-ads code, and the wrapper's followed.
    EXPECT_EQ(pings(hook), (std::vector<std::string>{"ERROR NO ADS " + server.url("/noads?c=303"),
                                                     "WRAPPER ERROR " + fired("kept", "303")}));
}

TEST_F(VastClientTest, AWrapperWithoutCreativesOfAKindKeepsTheWrappedOnesAndAddsItsOwnTracking) {
    // The wrapped ad: a linear creative with its media, then a non-linear and a companion one.
    serve("/inline",
          vast("<Ad id=\"in\"><InLine><Error>http://h/in-error</Error><Impression>http://h/in-imp</Impression>"
               "<Creatives><Creative><Linear><Duration>00:00:15</Duration><TrackingEvents><Tracking event=\"start\">"
               "http://h/in-start</Tracking></TrackingEvents><MediaFiles><MediaFile delivery=\"progressive\" "
               "type=\"video/mp4\" width=\"1\" height=\"1\">http://h/video.mp4</MediaFile></MediaFiles></Linear>"
               "</Creative><Creative><NonLinearAds><NonLinear width=\"1\" height=\"1\"/></NonLinearAds></Creative>"
               "<Creative><CompanionAds><Companion width=\"3\" height=\"3\"/></CompanionAds></Creative>"
               "</Creatives></InLine></Ad>"));
    const std::string own = "<Error>http://h/w-error</Error><Impression>http://h/w-imp</Impression>";
    // In each case the wrapped ad's three creatives come out as three. A wrapper without creatives
    // takes nothing away, and a wrapper's companion goes into the companion creative that is
    // already there instead of making a fourth.
    const struct {
        const char* name;
        std::string creatives;
        std::size_t creativeCount;
        // The companions' sizes, and the tracking of them all.
        std::vector<std::int64_t> companionWidths;
        std::vector<std::string> companionTracking;
    } cases[] = {
        {"no Creatives", "", 3, {3}, {}},
        {"empty Creatives", "<Creatives/>", 3, {3}, {}},
        // The wrapper's companion joins the wrapped one's; the wrapped linear stays in a creative of its own.
        {"only a companion",
         "<Creatives><Creative><CompanionAds><Companion width=\"2\" height=\"2\"><TrackingEvents>"
         "<Tracking event=\"creativeView\">http://h/w-view</Tracking></TrackingEvents></Companion></CompanionAds>"
         "</Creative></Creatives>",
         3,
         {3, 2},
         {"http://h/w-view"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = parse(VastClient(options(5)), vast(wrapperAd("w", server.url("/inline"), own + c.creatives)));
        ASSERT_TRUE(outcome->model);
        const VastAd& ad = outcome->model->ads.at(0);
        EXPECT_EQ(ad.type, VAdType::inline_);
        std::vector<std::string> impressions;
        for (const auto& i : ad.impressions) impressions.push_back(text(i.url));
        // The wrapper's impression stands before the wrapped ad's, and the error URLs follow the
        // same order.
        EXPECT_EQ(impressions, (std::vector<std::string>{"http://h/w-imp", "http://h/in-imp"}));
        EXPECT_EQ(texts(ad.errors), (std::vector<std::string>{"http://h/w-error", "http://h/in-error"}));

        // What the player and the tracker read: the linear part, here in the first creative.
        ASSERT_EQ(ad.creatives.size(), c.creativeCount);
        // The wrapped creatives keep their order, so the linear one is still at index 0.
        ASSERT_TRUE(ad.creatives[0].linear);
        const auto& linear = *ad.creatives[0].linear;
        EXPECT_EQ(linear.duration, 15.0);
        ASSERT_EQ(linear.files.mediaFiles.size(), 1u);
        EXPECT_EQ(text(linear.files.mediaFiles[0].url), "http://h/video.mp4");
        // One event, the wrapped ad's: none of these wrappers brings linear tracking.
        ASSERT_EQ(linear.trackingEvents.size(), 1u);
        EXPECT_EQ(text(linear.trackingEvents[0].url), "http://h/in-start");

        const auto nonLinear = std::count_if(ad.creatives.begin(), ad.creatives.end(),
                                             [](const VastCreative& each) { return each.nonLinearAds.has_value(); });
        EXPECT_EQ(nonLinear, 1);
        // Companions are gathered over all creatives, so the checks do not depend on which
        // creative holds them.
        std::vector<VastCompanionCreative> companions;
        for (const auto& creative : ad.creatives) {
            if (creative.companionAds) {
                companions.insert(companions.end(), creative.companionAds->companions.begin(),
                                  creative.companionAds->companions.end());
            }
        }
        std::vector<std::int64_t> widths;
        std::vector<std::string> tracking;
        for (const auto& companion : companions) {
            widths.push_back(companion.width);
            for (const auto& t : companion.trackingEvents) tracking.push_back(text(t.url));
        }
        // Companions are ordered the other way round from impressions: the wrapped one, 3 wide,
        // stands before the wrapper's, 2 wide.
        EXPECT_EQ(widths, c.companionWidths);
        EXPECT_EQ(tracking, c.companionTracking);
    }
}

// The URLs of the tracking events.
std::vector<std::string> eventURLs(const std::vector<VastTrackingEvent>& events) {
    // Keeps the order of the events and one entry for each, so a URL that was merged in twice
    // shows up twice.
    std::vector<std::string> urls;
    for (const auto& event : events) urls.push_back(text(event.url));
    return urls;
}

// The URLs of the video clicks of that type.
std::vector<std::string> clickURLs(const VastLinearCreative& linear, ClickType type) {
    // Click-throughs and click tracking share one list in the creative. Filtering by type lets a
    // test check that landing pages and tracking were merged by different rules.
    std::vector<std::string> urls;
    for (const auto& click : linear.videoClicks) {
        if (click.type == type) urls.push_back(text(click.url));
    }
    return urls;
}

TEST_F(VastClientTest, WhatPlaysIsTheWrappedAdsAndTheWrapperAddsItsTrackingFromAnyCreative) {
    // The wrapped ad's parts: a skippable linear one with its media and clicks, a companion and an overlay
    // with two variations.
    const std::string linear =
        "<Creative id=\"in-linear\" adId=\"in-ad\"><Linear skipoffset=\"00:00:05\"><Duration>00:00:15</Duration>"
        "<AdParameters>p=1</AdParameters><TrackingEvents><Tracking event=\"start\">http://h/in-start</Tracking>"
        "</TrackingEvents><VideoClicks><ClickThrough>http://h/landing</ClickThrough><ClickTracking>"
        "http://h/in-click</ClickTracking></VideoClicks><MediaFiles><MediaFile delivery=\"progressive\" "
        "type=\"video/mp4\" width=\"1\" height=\"1\">http://h/video.mp4</MediaFile></MediaFiles></Linear></Creative>";
    // This element asks for all its companions, while the wrapper's companion below states no
    // requirement; the merged ad is expected to keep the wrapped value.
    const std::string companion =
        "<Creative id=\"in-companion\"><CompanionAds required=\"all\"><Companion width=\"3\" height=\"3\"/>"
        "</CompanionAds></Creative>";
    // The tracking belongs to the NonLinearAds element as a whole, which holds the two variations
    // a and b. The wrapper's event has to be added once to that element, with both variations left
    // in place.
    const std::string overlay =
        "<Creative id=\"in-overlay\"><NonLinearAds><TrackingEvents><Tracking event=\"creativeView\">"
        "http://h/in-view</Tracking></TrackingEvents><NonLinear id=\"a\" width=\"1\" height=\"1\"/>"
        "<NonLinear id=\"b\" width=\"2\" height=\"2\"/></NonLinearAds></Creative>";
    // The wrapper's parts: tracking only, but for a companion of its own.
    const std::string wrapperLinear =
        "<Creative id=\"w-linear\"><Linear skipoffset=\"00:00:10\"><TrackingEvents><Tracking event=\"start\">"
        "http://h/w-start</Tracking></TrackingEvents></Linear></Creative>";
    // Click tracking without a start event, in a creative of its own. Put after wrapperLinear, it
    // shows that the tracking of a second wrapper linear is used as well.
    const std::string wrapperClick =
        "<Creative><Linear><VideoClicks><ClickTracking>http://h/w-click</ClickTracking></VideoClicks></Linear>"
        "</Creative>";
    // Has tracking and no NonLinear, so it shows nothing itself and lends its event to the wrapped
    // overlay.
    const std::string wrapperOverlay =
        "<Creative><NonLinearAds><TrackingEvents><Tracking event=\"creativeView\">http://h/w-view</Tracking>"
        "</TrackingEvents></NonLinearAds></Creative>";
    const std::string wrapperCompanion =
        "<Creative id=\"w-companion\"><CompanionAds><Companion width=\"2\" height=\"2\"/></CompanionAds></Creative>";
    // The creatives of both levels come in changing orders because merging goes by kind and not by
    // position. The expected lists follow two orders: start and overlay events put the wrapper's
    // first, click tracking and companions put the wrapped ad's first. An empty overlayTracking
    // stands for a case without an overlay.
    const struct {
        const char* name;
        std::string wrapper;
        std::string wrapped;
        std::vector<std::string> tracking;
        std::vector<std::string> clickTracking;
        std::vector<std::int64_t> companionWidths;
        std::vector<std::string> overlayTracking;
    } cases[] = {
        {"the wrapped linear at another position",
         wrapperLinear,
         companion + linear,
         {"http://h/w-start", "http://h/in-start"},
         {"http://h/in-click"},
         {3},
         {}},
        {"a companion first, no wrapper creatives",
         "",
         companion + linear,
         {"http://h/in-start"},
         {"http://h/in-click"},
         {3},
         {}},
        {"the wrapper's error URLs beside its linear",
         wrapperLinear,
         linear,
         {"http://h/w-start", "http://h/in-start"},
         {"http://h/in-click"},
         {},
         {}},
        {"click tracking in a second wrapper linear",
         wrapperLinear + wrapperClick,
         linear + companion,
         {"http://h/w-start", "http://h/in-start"},
         {"http://h/in-click", "http://h/w-click"},
         {3},
         {}},
        {"the variations of an overlay",
         wrapperLinear + wrapperOverlay,
         linear + overlay,
         {"http://h/w-start", "http://h/in-start"},
         {"http://h/in-click"},
         {},
         {"http://h/w-view", "http://h/in-view"}},
        {"companions at other positions",
         wrapperLinear + wrapperCompanion,
         companion + linear,
         {"http://h/w-start", "http://h/in-start"},
         {"http://h/in-click"},
         {3, 2},
         {}},
        {"only a companion in the wrapper",
         wrapperCompanion,
         linear + companion,
         {"http://h/in-start"},
         {"http://h/in-click"},
         {3, 2},
         {}},
    };
    // Each case checked apart: a failed assertion ends that case only.
    auto check = [&](const auto& c) {
        // The wrapped document is replaced at the same path before each parse, so a case reads its
        // own creatives.
        serve("/inline", vast("<Ad id=\"in\"><InLine><Error>http://h/in-error</Error><Impression>http://h/in-imp"
                              "</Impression><Creatives>" +
                              c.wrapped + "</Creatives></InLine></Ad>"));
        auto outcome = parse(VastClient(options(5)),
                             vast(wrapperAd("w", server.url("/inline"),
                                            "<Error>http://h/w-error</Error><Impression>http://h/w-imp</Impression>"
                                            "<Creatives>" +
                                                c.wrapper + "</Creatives>")));
        ASSERT_TRUE(outcome->model);
        const VastAd& ad = outcome->model->ads.at(0);
        EXPECT_EQ(texts(ad.errors), (std::vector<std::string>{"http://h/w-error", "http://h/in-error"}));
        std::vector<std::string> impressions;
        for (const auto& i : ad.impressions) impressions.push_back(text(i.url));
        EXPECT_EQ(impressions, (std::vector<std::string>{"http://h/w-imp", "http://h/in-imp"}));

        // One linear creative is left, the wrapped ad's, with its own attributes and what plays.
        std::vector<const VastCreative*> linears;
        std::vector<std::int64_t> widths;
        // These lists point into the outcome's model, which has to stay alive and unchanged while
        // they are used.
        std::vector<const VastNonLinearAdsCreative*> overlays;
        for (const auto& creative : ad.creatives) {
            if (creative.linear) linears.push_back(&creative);
            if (creative.companionAds) {
                for (const auto& each : creative.companionAds->companions) widths.push_back(each.width);
                // Checked on each companion creative, also where the wrapper's companion has
                // joined: the requirement stays the wrapped ad's.
                EXPECT_EQ(creative.companionAds->required, CompanionsRequirement::all);
            }
            if (creative.nonLinearAds) overlays.push_back(&*creative.nonLinearAds);
        }
        // However many linear creatives the levels bring, one is left. With wrapperLinear and
        // wrapperClick over linear, three become one.
        ASSERT_EQ(linears.size(), 1u);
        EXPECT_EQ(linears[0]->id, "in-linear");
        EXPECT_EQ(linears[0]->adId, "in-ad");
        const VastLinearCreative& played = *linears[0]->linear;
        // The wrapped 5 s and not the wrapper's 10 s: here a wrapper adds tracking but does not
        // change when the ad may be skipped.
        EXPECT_EQ(played.skipOffset, "00:00:05");
        EXPECT_EQ(played.duration, 15.0);
        ASSERT_TRUE(played.adParameters);
        EXPECT_EQ(played.adParameters->content, "p=1");
        ASSERT_EQ(played.files.mediaFiles.size(), 1u);
        EXPECT_EQ(text(played.files.mediaFiles[0].url), "http://h/video.mp4");
        // Exactly one landing page, that of the wrapped ad. Tracking from the wrapper must not
        // turn into a second place to go on a click.
        EXPECT_EQ(clickURLs(played, ClickType::clickThrough), std::vector<std::string>{"http://h/landing"});
        EXPECT_EQ(eventURLs(played.trackingEvents), c.tracking);
        EXPECT_EQ(clickURLs(played, ClickType::clickTracking), c.clickTracking);
        EXPECT_EQ(widths, c.companionWidths);
        if (c.overlayTracking.empty()) {
            EXPECT_TRUE(overlays.empty());
        } else {
            ASSERT_EQ(overlays.size(), 1u);
            EXPECT_EQ(eventURLs(overlays[0]->trackingEvents), c.overlayTracking);
            ASSERT_EQ(overlays[0]->nonLinear.size(), 2u);
            EXPECT_EQ(overlays[0]->nonLinear[0].id, "a");
        }

        // The tracker plays the same creative: the ad starts, skippable, with every level's start event.
        VastTracker tracker(*outcome->model, 0, false, {}, false);
        ASSERT_TRUE(tracker.trackAdStart("w"));
        // If the tracker picked another creative than the one checked above, the merged tracking
        // would be right in the model and still not be what a player fires.
        EXPECT_EQ(tracker.currentTrackingCreative()->creative, played);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

// The text of a published VAST sample, below the fixtures' vast folder; none when it cannot be read.
std::optional<std::string> sampleText(const std::string& relative) {
    // Read as binary so that line ends reach the parser as they are in the file.
    std::ifstream in(testing::sampleDocumentsFolder() / "vast" / relative, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    // For an empty file nothing is written to out and the result is an empty string, not nullopt;
    // nullopt means that the file could not be opened.
    out << in.rdbuf();
    return out.str();
}

// Why a test of the published samples cannot run here: the first of them that is not a readable file below the
// fixtures' vast folder (a checkout without them, or ORBELAN_FIXTURES_DIR naming another set); nothing when all are.
std::optional<std::string> missingSample(const std::vector<std::string>& relatives) {
    // Opens the files in turn and stops at the first that fails, so the reason names one sample
    // even when several are absent.
    const auto folder = testing::sampleDocumentsFolder() / "vast";
    for (const auto& relative : relatives) {
        std::ifstream in(folder / relative, std::ios::binary);
        if (!in) return "no VAST sample " + relative + " in " + folder.string();
    }
    return std::nullopt;
}

// The document with its wrappers' tag URLs pointed at url.
std::string retargeted(const std::string& document, const std::string& url) {
    // The pattern crosses line breaks, which a plain dot would not, and takes as little text as it
    // can, so in a document with two wrappers each tag is replaced apart. It expects the opening
    // tag without attributes. Being static, it is compiled once for all calls.
    static const std::regex tag("(<VASTAdTagURI>)[\\s\\S]*?(</VASTAdTagURI>)");
    // The two references put the opening and closing tags back. url becomes part of the format
    // text, where a dollar sign would be read as a reference, so it has to be free of them, as the
    // loopback URLs are.
    return std::regex_replace(document, tag, "$1<![CDATA[" + url + "]]>$2");
}

// Works on a copy of its argument, so the caller's list keeps its order.
std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

TEST_F(VastClientTest, PublishedWrapperChainsPlayWithEveryLevelsTrackingOnThePlayedCreative) {
    // Each wrapper sample over the inline sample it stands for. Their tags name hosts on the internet: the
    // inline sample is served on loopback and the tag pointed there.
    const std::string tremor = "vast-1-2.0/Tremor-Video-Samples/";
    const struct Chain {
        std::string wrapper;
        std::string wrapped;
    } chains[] = {
        {"vast-4.0/Wrapper_Tag-test.xml", "vast-4.0/Inline_Companion_Tag-test.xml"},
        // No inline sample is published for 4.1; the wrapper's tag names the 4.0 one.
        {"vast-4.1/Viewable_Impression-test.xml", "vast-4.0/Inline_Companion_Tag-test.xml"},
        {"vast-4.2/Viewable_Impression-test.xml", "vast-4.2/Inline_Companion_Tag-test.xml"},
        {"vast-4.2/Wrapper_Tag-test.xml", "vast-4.2/Inline_Companion_Tag-test.xml"},
        {tremor + "vast_wrapper_linear_1.xml", tremor + "vast_inline_linear.xml"},
        // The non-linear wrapper's own inline ad is not published; the folder's linear one stands in.
        {tremor + "vast_wrapper_nonlinear_1.xml", tremor + "vast_inline_linear.xml"},
    };
    // All samples are looked for before the first chain runs, so the test is skipped as a whole or
    // runs as a whole.
    std::vector<std::string> samples;
    for (const Chain& chain : chains) samples.insert(samples.end(), {chain.wrapper, chain.wrapped});
    if (const auto missing = missingSample(samples)) GTEST_SKIP() << *missing;
    // Each case checked apart: a failed assertion ends that case only.
    auto check = [&](const auto& chain) {
        const auto wrapperText = sampleText(chain.wrapper);
        const auto wrappedText = sampleText(chain.wrapped);
        ASSERT_TRUE(wrapperText && wrappedText);
        serve("/inline", *wrappedText);
        // The direct parse below and the client read this same text, so a difference between the
        // expected lists and the merged ad can only come from the merge.
        const std::string top = retargeted(*wrapperText, server.url("/inline"));

        // Each level read alone: what the merged ad must hold of both.
        auto wrapperModel = VastXMLParser().parse(top);
        auto wrappedModel = VastXMLParser().parse(*wrappedText);
        ASSERT_TRUE(wrapperModel && wrappedModel);
        ASSERT_EQ(wrapperModel->ads.size(), 1u);
        ASSERT_EQ(wrappedModel->ads.size(), 1u);
        const VastAd& outer = wrapperModel->ads[0];
        const VastAd& inner = wrappedModel->ads[0];
        // The expected lists are built from the two documents read apart, outer level first. That
        // is the order the merge uses for impressions, error URLs and linear tracking events.
        std::vector<std::string> impressions;
        for (const auto* level : {&outer, &inner}) {
            for (const auto& impression : level->impressions) impressions.push_back(text(impression.url));
        }
        auto errors = texts(outer.errors);
        for (const auto& error : texts(inner.errors)) errors.push_back(error);
        std::vector<std::string> tracking;
        std::vector<std::string> clickTracking;
        std::size_t companions = 0;
        const VastLinearCreative* innerLinear = nullptr;
        for (const auto* level : {&outer, &inner}) {
            for (const auto& creative : level->creatives) {
                if (creative.companionAds) companions += creative.companionAds->companions.size();
                // Companions are counted before this line because a creative may hold companions
                // and no linear part.
                if (!creative.linear) continue;
                for (const auto& url : eventURLs(creative.linear->trackingEvents)) tracking.push_back(url);
                for (const auto& url : clickURLs(*creative.linear, ClickType::clickTracking)) {
                    clickTracking.push_back(url);
                }
                if (level == &inner) {
                    // A second linear creative in the inline sample would leave open whose media
                    // should play, so the sample is checked for it here.
                    ASSERT_FALSE(innerLinear) << "one linear creative in each inline sample";
                    innerLinear = &*creative.linear;
                }
            }
        }
        ASSERT_TRUE(innerLinear);

        auto outcome = parse(VastClient(options(5)), top);
        ASSERT_TRUE(outcome->model);
        ASSERT_EQ(outcome->model->ads.size(), 1u);
        const VastAd& ad = outcome->model->ads[0];
        EXPECT_EQ(ad.type, VAdType::inline_);
        std::vector<std::string> merged;
        for (const auto& impression : ad.impressions) merged.push_back(text(impression.url));
        EXPECT_EQ(merged, impressions);
        EXPECT_EQ(texts(ad.errors), errors);
        // Checked where the wrapper has such an element: its viewable URLs have to come through
        // the merge.
        if (outer.viewableImpression) {
            ASSERT_TRUE(ad.viewableImpression);
            EXPECT_EQ(ad.viewableImpression->viewable, outer.viewableImpression->viewable);
        }
        std::size_t mergedCompanions = 0;
        for (const auto& creative : ad.creatives) {
            if (creative.companionAds) mergedCompanions += creative.companionAds->companions.size();
        }
        // The totals over all creatives are compared, which leaves open how the companions are
        // spread over them.
        EXPECT_EQ(mergedCompanions, companions);

        // It plays: the tracker starts the wrapped ad's media, with every level's tracking.
        VastTracker tracker(*outcome->model, 0, false, {}, false);
        ASSERT_TRUE(tracker.trackAdStart(ad.id));
        const VastLinearCreative& played = tracker.currentTrackingCreative()->creative;
        EXPECT_FALSE(played.files.mediaFiles.empty());
        // Media, duration, skip offset and landing page have to be the wrapped ad's own. The
        // wrapper may add to the tracking around them but not replace what plays.
        EXPECT_EQ(played.files.mediaFiles, innerLinear->files.mediaFiles);
        EXPECT_EQ(played.duration, innerLinear->duration);
        EXPECT_EQ(played.skipOffset, innerLinear->skipOffset);
        EXPECT_EQ(clickURLs(played, ClickType::clickThrough), clickURLs(*innerLinear, ClickType::clickThrough));
        EXPECT_EQ(eventURLs(played.trackingEvents), tracking);
        // Compared without regard to order: the expected list has the wrapper's URLs first, while
        // the merged creative puts the wrapped ad's click tracking first.
        EXPECT_EQ(sorted(clickURLs(played, ClickType::clickTracking)), sorted(clickTracking));
    };
    for (const auto& chain : chains) {
        SCOPED_TRACE(chain.wrapper);
        check(chain);
    }
}

// An inline ad whose impression, error and tracking URLs are pings on the loopback server, named after it.
std::string pingingInline(const testing::TestHTTPServer& server, const std::string& id, const std::string& sequence,
                          const std::string& creatives) {
    // An empty sequence leaves the attribute out, which makes the ad a stand-alone one; with a
    // sequence it belongs to a pod. creatives is inserted whole and may be empty, for an ad that
    // cannot take a wrapper's place.
    return "<Ad id=\"" + id + "\"" + (sequence.empty() ? "" : " sequence=\"" + sequence + "\"") +
           "><InLine><AdSystem>" + id + "</AdSystem><Error>" + server.url("/p/err-" + id + "?code=[ERRORCODE]") +
           "</Error><Impression>" + server.url("/p/imp-" + id) + "</Impression>" + creatives + "</InLine></Ad>";
}

// A linear creative with media whose start is a ping named after id.
std::string pingingLinear(const testing::TestHTTPServer& server, const std::string& id) {
    // The media file makes the creative one that plays, which the start ping needs: it is sent
    // when a tracker starts the ad.
    return "<Creatives><Creative><Linear><Duration>00:00:10</Duration><TrackingEvents><Tracking event=\"start\">" +
           server.url("/p/start-" + id) +
           "</Tracking></TrackingEvents><MediaFiles><MediaFile delivery=\"progressive\" type=\"video/mp4\" "
           "width=\"1\" height=\"1\">http://h/" +
           id + ".mp4</MediaFile></MediaFiles></Linear></Creative></Creatives>";
}

// An inline ad with a linear creative, pinging as pingingInline and pingingLinear.
std::string pingingLinearAd(const testing::TestHTTPServer& server, const std::string& id, const std::string& sequence) {
    return pingingInline(server, id, sequence, pingingLinear(server, id));
}

// A requester, made the shared one, that sends every ping at once, whatever its host.
std::shared_ptr<TrackingRequester> sendEveryPing() {
    // The limits lie far above the number of pings in a test, so none is held back or dropped for
    // lack of room. The caller keeps the returned requester to ask how many pings are unfinished,
    // and ends its test with setShared(nullptr).
    auto requester = std::make_shared<TrackingRequester>(TrackingRequester::Limits{
        .maxConcurrent = 100000, .maxQueued = 100000, .maxConcurrentPerHost = 100000, .maxQueuedPerHost = 100000});
    TrackingRequester::setShared(requester);
    return requester;
}

// A wrapper ad whose impression and error URLs are pings on the loopback server, named after it.
std::string pingingWrapper(const testing::TestHTTPServer& server, const std::string& id, const std::string& path,
                           const std::string& attributes, const std::string& creatives,
                           const std::string& sequence = "") {
    // attributes follows the element name directly, so it needs a leading space when it is not
    // empty. The impression becomes part of each ad that takes the wrapper's place, so it is sent
    // once for each of those that starts.
    return "<Ad id=\"" + id + "\"" + (sequence.empty() ? "" : " sequence=\"" + sequence + "\"") + "><Wrapper" +
           attributes + "><AdSystem>" + id + "</AdSystem><VASTAdTagURI>" + server.url(path) + "</VASTAdTagURI><Error>" +
           server.url("/p/err-" + id + "?code=[ERRORCODE]") + "</Error><Impression>" + server.url("/p/imp-" + id) +
           "</Impression>" + creatives + "</Wrapper></Ad>";
}

// The requests the server got after its first `before`, whose paths start with prefix, with their queries, sorted;
// once the requester has sent every ping.
std::vector<std::string> requestsSince(const testing::TestHTTPServer& server, const TrackingRequester& requester,
                                       std::size_t before, const std::string& prefix) {
    // Waits up to 10,000 rounds of at least 1 ms, so 10 s or somewhat more. After that it goes on
    // with what has arrived, and a ping still on its way shows as missing in the caller's check.
    for (int i = 0; i < 10000 && requester.unfinishedCount() > 0; ++i) std::this_thread::sleep_for(1ms);
    std::vector<std::string> out;
    const auto requests = server.requests();
    // before is the length of the log when the case began, which cuts off what earlier cases sent.
    for (auto i = before; i < requests.size(); ++i) {
        if (requests[i].path.starts_with(prefix)) {
            out.push_back(requests[i].path + (requests[i].query.empty() ? "" : "?" + requests[i].query));
        }
    }
    // Pings go out at the same time and may arrive in any order; sorting makes the lists
    // comparable. Repeats stay, so a ping sent three times is listed three times.
    return sorted(out);
}

TEST_F(VastClientTest, AWrapperTakesThePlaceOfTheAdsThatPlayAndNoOtherAdPings) {
    // Each ad played through a tracker of its own, as a player would: every ping it fires reaches the
    // server, which counts them; a ping of an ad that did not play is a fault.
    const auto requester = sendEveryPing();
    auto linearAd = [&](const std::string& id, const std::string& sequence = "") {
        return pingingLinearAd(server, id, sequence);
    };
    const std::string overlay = pingingInline(
        server, "overlay", "",
        "<Creatives><Creative><NonLinearAds><TrackingEvents><Tracking event=\"creativeView\">" +
            server.url("/p/view-overlay") +
            "</Tracking></TrackingEvents><NonLinear width=\"1\" height=\"1\"/></NonLinearAds></Creative></Creatives>");
    // Has an error URL and an impression but nothing to play. Where a case uses it, the expected
    // pings hold its error with code 303 and not its impression.
    const std::string bare = pingingInline(server, "bare", "", "");
    // Two ads with a sequence form a pod; an ad without one, such as solo, stands beside it on its
    // own.
    const std::string pod = linearAd("podA", "1") + linearAd("podB", "2");
    serve("/doc/inner-solo", vast(linearAd("solo")));
    serve("/doc/inner-many", vast(pod + linearAd("solo")));
    // These wrappers carry a linear creative with media of their own, not just tracking. Its start
    // ping is expected beside the wrapped ad's. In the overlay case the merged ad has nothing to
    // play, although the wrapper itself had a media file.
    const auto wrapperTo = [&](const std::string& id, const std::string& path, const std::string& attributes) {
        return pingingWrapper(server, id, path, attributes, pingingLinear(server, id));
    };
    const std::string multiple = " allowMultipleAds=\"true\"";
    // A wrapper that takes one ad prefers the first stand-alone ad with creatives, solo over podA.
    // With just a pod it takes the lowest sequence, and on a tie the ad that comes first in the
    // document. One that allows several takes them all and sends its own impression once for each:
    // three ads give /p/imp-w three times. An ad passed over sends nothing, except that one
    // without creatives hears 303.
    const struct {
        const char* name;
        std::string attributes;          // the top wrapper's
        std::string wrapped;             // the ads of the document it names
        std::vector<std::string> ads;    // id and sequence of each ad that comes back
        std::vector<std::string> pings;  // every ping the server gets, sorted
        std::string error;               // the host's error when no ad comes back
    } cases[] = {
        {"a pod and a stand-alone ad",
         "",
         pod + linearAd("solo"),
         {"w"},
         {"/p/imp-solo", "/p/imp-w", "/p/start-solo", "/p/start-w"},
         ""},
        {"a pod and a stand-alone ad, several allowed",
         multiple,
         pod + linearAd("solo"),
         {"podA 1", "podB 2", "solo"},
         {"/p/imp-podA", "/p/imp-podB", "/p/imp-solo", "/p/imp-w", "/p/imp-w", "/p/imp-w", "/p/start-podA",
          "/p/start-podB", "/p/start-solo", "/p/start-w", "/p/start-w", "/p/start-w"},
         ""},
        {"a lone ad of sequence 1",
         "",
         linearAd("podA", "1"),
         {"w"},
         {"/p/imp-podA", "/p/imp-w", "/p/start-podA", "/p/start-w"},
         ""},
        {"a pod out of order",
         "",
         linearAd("podB", "2") + linearAd("podA", "1"),
         {"w"},
         {"/p/imp-podA", "/p/imp-w", "/p/start-podA", "/p/start-w"},
         ""},
        {"a sequence tie",
         "",
         linearAd("podA", "1") + linearAd("podB", "1"),
         {"w"},
         {"/p/imp-podA", "/p/imp-w", "/p/start-podA", "/p/start-w"},
         ""},
        {"an ad without creatives before an inline ad",
         "",
         bare + linearAd("solo"),
         {"w"},
         {"/p/err-bare?code=303", "/p/imp-solo", "/p/imp-w", "/p/start-solo", "/p/start-w"},
         ""},
        {"an ad without creatives, several allowed",
         multiple,
         bare + linearAd("solo"),
         {"solo"},
         {"/p/err-bare?code=303", "/p/imp-solo", "/p/imp-w", "/p/start-solo", "/p/start-w"},
         ""},
        {"only ads without creatives",
         multiple,
         bare,
         {},
         {"/p/err-bare?code=303", "/p/err-w?code=303"},
         "noAdsAfterWrappers: the wrappers led to no ad with a creative"},
        {"no further wrappers over a second wrapper",
         " followAdditionalWrappers=\"false\"",
         wrapperTo("w2", "/doc/inner-solo", ""),
         {},
         {"/p/err-w?code=303"},
         "noAdsAfterWrappers(message: \"the wrapper does not follow further wrappers\"): the wrappers led to no ad "
         "with a creative"},
        {"no further wrappers, an inline ad beside",
         " followAdditionalWrappers=\"0\"",
         wrapperTo("w2", "/doc/inner-solo", "") + linearAd("solo"),
         {"w"},
         {"/p/imp-solo", "/p/imp-w", "/p/start-solo", "/p/start-w"},
         ""},
        {"a second wrapper that allows several, under one that takes one",
         "",
         wrapperTo("w2", "/doc/inner-many", multiple),
         {"w"},
         {"/p/imp-solo", "/p/imp-w", "/p/imp-w2", "/p/start-solo", "/p/start-w", "/p/start-w2"},
         ""},
        {"several allowed at two levels",
         multiple,
         wrapperTo("w2", "/doc/inner-many", multiple),
         {"podA 1", "podB 2", "solo"},
         {"/p/imp-podA", "/p/imp-podB", "/p/imp-solo", "/p/imp-w", "/p/imp-w", "/p/imp-w", "/p/imp-w2", "/p/imp-w2",
          "/p/imp-w2", "/p/start-podA", "/p/start-podB", "/p/start-solo", "/p/start-w", "/p/start-w", "/p/start-w",
          "/p/start-w2", "/p/start-w2", "/p/start-w2"},
         ""},
        {"a tracking-only linear wrapper over a non-linear inline", "", overlay, {"w"}, {}, ""},
    };
    auto check = [&](const auto& c) {
        serve("/doc/wrapped", vast(c.wrapped));
        // The cases share one server and one log; this count marks where the present case begins.
        const auto before = server.requests().size();
        auto outcome = parse(VastClient(options(5)), vast(wrapperTo("w", "/doc/wrapped", c.attributes)));
        std::vector<std::string> ads;
        if (outcome->model) {
            for (const auto& ad : outcome->model->ads) {
                // An entry without a number is an ad without a sequence. The merged w has none
                // because the wrapper has none, even where it took podA with its sequence 1.
                ads.push_back(ad.id + (ad.sequence ? " " + std::to_string(*ad.sequence) : ""));
                // What plays is the wrapped ad's: a creative with media, never the wrapper's tracking alone.
                for (const auto& creative : ad.creatives) {
                    if (creative.linear) {
                        EXPECT_FALSE(creative.linear->files.mediaFiles.empty()) << ad.id;
                    }
                }
                // An ad without a linear creative to play gets no tracker and sends no ping, which
                // is why the overlay case expects an empty list.
                if (!playedLinear(ad)) continue;
                // In a tracker over the whole model a pod would keep the stand-alone ad beside it
                // from playing. A model of one ad at a time lets each ad that came back start.
                VastModel one{outcome->model->version, {ad}, outcome->model->errors};
                VastTracker tracker(one, 0, false, {}, false);
                EXPECT_TRUE(tracker.trackAdStart(ad.id)) << ad.id;
            }
        }
        EXPECT_EQ(ads, c.ads);
        EXPECT_EQ(outcome->error ? description(*outcome->error) : "", c.error);
        // The list is compared whole, so a ping too many fails the case just as a missing one
        // does.
        EXPECT_EQ(requestsSince(server, *requester, before, "/p/"), c.pings);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
    // A wrapper that follows no further wrappers fetched none.
    EXPECT_EQ(requestsTo("/doc/inner-solo"), 0u);
    // Takes the requester of this test out of its shared place, so that later tests do not send
    // their pings through it.
    TrackingRequester::setShared(nullptr);
}

TEST_F(VastClientTest, WrappedAdsPlayInTheShapeTheirDocumentGivesAndEachAdHearsItsOwnErrorCode) {
    // The whole result played through one tracker, as a host plays a pod, each companion of a played ad
    // shown; the server counts every ping and every document fetched.
    const auto requester = sendEveryPing();
    auto linearAd = [&](const std::string& id, const std::string& sequence = "") {
        return pingingLinearAd(server, id, sequence);
    };
    const std::string multiple = " allowMultipleAds=\"true\"";
    const std::string pod = linearAd("P1", "1") + linearAd("P2", "2");
    serve("/doc/linear-only", vast(linearAd("in")));
    serve("/doc/pod", vast(pod));
    // A pod with a stand-alone wrapper beside it. When the pod plays there is no place for WS, and
    // its /doc/pod is expected to stay unfetched.
    serve("/doc/pod-and-ws",
          vast(linearAd("OA", "1") + linearAd("OB", "2") + pingingWrapper(server, "WS", "/doc/pod", multiple, "")));
    // N fails for lack of creatives and X because /doc/missing has no route and gives 404, so a
    // single document yields two codes: 303 for N and 301 for X. The wrapper above hears 301, and
    // the host gets the failed fetch as its error.
    serve("/doc/mixed",
          vast(pingingInline(server, "N", "1", "") + pingingWrapper(server, "X", "/doc/missing", "", "", "2")));
    // Together with the next route this gives the same two ads in both orders. The one that comes
    // first decides whether OS plays or the pod behind the wrapper.
    serve("/doc/os-then-ws2", vast(linearAd("OS") + pingingWrapper(server, "WS2", "/doc/pod", multiple, "")));
    // With the wrapper first its pod is taken. Below the wrapper W, P1 and P2 then carry the
    // impressions of both WS2 and W, so those two pings are sent twice each.
    serve("/doc/ws2-then-os", vast(pingingWrapper(server, "WS2", "/doc/pod", multiple, "") + linearAd("OS")));
    // A companion that shows something, and one that holds only tracking.
    const std::string companions =
        "<Creatives><Creative><CompanionAds><Companion width=\"100\" height=\"150\"><StaticResource "
        "creativeType=\"image/png\">http://h/c.png</StaticResource><TrackingEvents><Tracking event=\"creativeView\">" +
        server.url("/p/view-c") +
        "</Tracking></TrackingEvents><CompanionClickThrough>http://h/landing</CompanionClickThrough></Companion>"
        "<Companion width=\"300\" height=\"250\"><TrackingEvents><Tracking event=\"creativeView\">" +
        server.url("/p/view-bare") + "</Tracking></TrackingEvents></Companion></CompanionAds></Creative></Creatives>";
    // played holds what a tracker over the result runs, and fetched shows which tags were followed
    // to get there. In the top-level document a stand-alone wrapper is not followed beside a pod,
    // yet it is followed after a stand-alone ad, although that ad is the one that plays. In a
    // document below the wrapper W, the wrapper after the chosen ad is left alone.
    const struct {
        const char* name;
        std::string document;
        std::vector<std::string> played;      // the tracker's ads, in order
        std::vector<std::string> companions;  // of the played ads: size and click-through
        std::vector<std::string> pings;       // every ping the server gets, sorted
        std::vector<std::string> fetched;     // every wrapped document fetched, sorted
        std::string error;                    // the host's error when no ad comes back
    } cases[] = {
        {"a wrapper's companion over an ad without companions",
         vast(pingingWrapper(server, "w", "/doc/linear-only", "", companions)),
         {"w"},
         {"100x150 http://h/landing"},
         {"/p/imp-in", "/p/imp-w", "/p/start-in", "/p/view-c"},
         {"/doc/linear-only"},
         ""},
        {"a pod beside a stand-alone wrapper that allows several",
         vast(linearAd("OA", "1") + linearAd("OB", "2") + pingingWrapper(server, "WS", "/doc/pod", multiple, "")),
         {"OA", "OB"},
         {},
         {"/p/imp-OA", "/p/imp-OB", "/p/start-OA", "/p/start-OB"},
         {},
         ""},
        {"the same a level down",
         vast(pingingWrapper(server, "w", "/doc/pod-and-ws", multiple, "")),
         {"OA", "OB"},
         {},
         {"/p/imp-OA", "/p/imp-OB", "/p/imp-w", "/p/imp-w", "/p/start-OA", "/p/start-OB"},
         {"/doc/pod-and-ws"},
         ""},
        {"the first stand-alone ad, a wrapper that allows several, over a pod",
         vast(pingingWrapper(server, "WS2", "/doc/pod", multiple, "") + linearAd("OS")),
         {"P1", "P2"},
         {},
         {"/p/imp-P1", "/p/imp-P2", "/p/imp-WS2", "/p/imp-WS2", "/p/start-P1", "/p/start-P2"},
         {"/doc/pod"},
         ""},
        {"the first stand-alone ad, a wrapper that allows several, whose chain fails",
         vast(pingingWrapper(server, "WS3", "/doc/missing", multiple, "") + linearAd("OS")),
         {"OS"},
         {},
         {"/p/err-WS3?code=301", "/p/imp-OS", "/p/start-OS"},
         {"/doc/missing"},
         ""},
        {"a stand-alone wrapper that allows several after the stand-alone ad chosen",
         vast(linearAd("OS") + pingingWrapper(server, "WS2", "/doc/pod", multiple, "")),
         {"OS"},
         {},
         {"/p/imp-OS", "/p/start-OS"},
         {"/doc/pod"},
         ""},
        {"a wrapper in a pod over a stand-alone ad and, after it, a wrapper that allows several",
         vast(linearAd("OA", "1") + pingingWrapper(server, "W", "/doc/os-then-ws2", multiple, "", "2")),
         {"OA", "OS"},
         {},
         {"/p/imp-OA", "/p/imp-OS", "/p/imp-W", "/p/start-OA", "/p/start-OS"},
         {"/doc/os-then-ws2"},
         ""},
        {"a wrapper in a pod over a wrapper that allows several, the stand-alone ad chosen, over a pod",
         vast(linearAd("OA", "1") + pingingWrapper(server, "W", "/doc/ws2-then-os", multiple, "", "2")),
         {"OA", "P1", "P2"},
         {},
         {"/p/imp-OA", "/p/imp-P1", "/p/imp-P2", "/p/imp-W", "/p/imp-W", "/p/imp-WS2", "/p/imp-WS2", "/p/start-OA",
          "/p/start-P1", "/p/start-P2"},
         {"/doc/pod", "/doc/ws2-then-os"},
         ""},
        {"an ad without creatives beside a chain that fails",
         vast(pingingWrapper(server, "w", "/doc/mixed", "", "")),
         {},
         {},
         {"/p/err-N?code=303", "/p/err-X?code=301", "/p/err-w?code=301"},
         {"/doc/missing", "/doc/mixed"},
         "unableToParseDocument(url: \"" + server.url("/doc/missing") +
             "\", status: 404): the document could not be fetched"},
    };
    auto check = [&](const auto& c) {
        const auto before = server.requests().size();
        auto outcome = parse(VastClient(options(5)), c.document);
        std::vector<std::string> played;
        std::vector<std::string> shown;
        if (outcome->model) {
            // One tracker over the whole result, unlike the test above: it decides for itself
            // which ads play, and with a pod in the result the pod does.
            VastTracker tracker(*outcome->model, 0, false, {}, false);
            for (const auto& ad : tracker.vastAds()) {
                EXPECT_TRUE(tracker.trackAdStart(ad.id)) << ad.id;
                played.push_back(ad.id);
                for (const auto& creative : ad.creatives) {
                    if (!creative.companionAds) continue;
                    for (const auto& companion : creative.companionAds->companions) {
                        // The wrapper's markup has two companions, and the second holds tracking
                        // but nothing to show. The expected list has the 100x150 one alone, so the
                        // other must be gone from the merged ad, and /p/view-bare with it.
                        shown.push_back(std::to_string(companion.width) + "x" + std::to_string(companion.height) + " " +
                                        text(companion.companionClickThrough));
                        std::vector<platform::URL> views;
                        for (const auto& event : companion.trackingEvents) {
                            // Takes the creativeView events that have a URL; an event without one
                            // has nothing to send.
                            if (event.type == TrackingEventType::creativeView && event.url) views.push_back(*event.url);
                        }
                        // Sent by the test in the place of a host that shows the companion. It
                        // goes the same way as the tracker's pings and ends up in the server's log
                        // beside them.
                        track(views, "CREATIVEVIEW");
                    }
                }
            }
        }
        EXPECT_EQ(played, c.played);
        EXPECT_EQ(shown, c.companions);
        EXPECT_EQ(outcome->error ? description(*outcome->error) : "", c.error);
        EXPECT_EQ(requestsSince(server, *requester, before, "/p/"), c.pings);
        // Both lists are cut from the same log by path, /p/ for pings and /doc/ for wrapped
        // documents. An exact match here also shows that no document was fetched twice.
        EXPECT_EQ(requestsSince(server, *requester, before, "/doc/"), c.fetched);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
    // Ends the use of the requester that sendEveryPing installed at the start of this test.
    TrackingRequester::setShared(nullptr);
}

TEST_F(VastClientTest, APublishedNonLinearWrapperOverTenOverlaysShowsTheFirstWithTheWrappersTracking) {
    // A tracking-only linear and non-linear wrapper over a document of ten stand-alone overlay ads.
    const std::string tremor = "vast-1-2.0/Tremor-Video-Samples/";
    if (const auto missing = missingSample({tremor + "vast_wrapper_nonlinear_1.xml", tremor + "vast2Nonlinear.xml"})) {
        GTEST_SKIP() << *missing;
    }
    const auto wrapperText = sampleText(tremor + "vast_wrapper_nonlinear_1.xml");
    const auto wrappedText = sampleText(tremor + "vast2Nonlinear.xml");
    ASSERT_TRUE(wrapperText && wrappedText);
    serve("/overlays", *wrappedText);
    const std::string top = retargeted(*wrapperText, server.url("/overlays"));
    // Both documents are also read without the client, so the expected lists come from the samples
    // themselves.
    auto wrapper = VastXMLParser().parse(top);
    auto wrapped = VastXMLParser().parse(*wrappedText);
    ASSERT_TRUE(wrapper && wrapped);
    // Ten ads go in and one comes out below; the count makes sure that there was a choice to make.
    ASSERT_EQ(wrapped->ads.size(), 10u);

    auto outcome = parse(VastClient(options(5)), top);
    ASSERT_TRUE(outcome->model);
    ASSERT_EQ(outcome->model->ads.size(), 1u);
    const VastAd& ad = outcome->model->ads[0];
    std::vector<std::string> impressions;
    // The first of the ten is the ad expected to take the wrapper's place, so its impressions
    // follow the wrapper's and those of the other nine are absent.
    for (const auto* level : {&wrapper->ads[0], &wrapped->ads[0]}) {
        for (const auto& impression : level->impressions) impressions.push_back(text(impression.url));
    }
    std::vector<std::string> merged;
    for (const auto& impression : ad.impressions) merged.push_back(text(impression.url));
    EXPECT_EQ(merged, impressions);
    // Nothing to play: the wrapper's media-less linear is not kept as a creative.
    EXPECT_FALSE(playedLinear(ad));
    // The first overlay shows, with the wrapper's non-linear tracking.
    ASSERT_EQ(ad.creatives.size(), 1u);
    ASSERT_TRUE(ad.creatives[0].nonLinearAds);
    const auto& overlay = *ad.creatives[0].nonLinearAds;
    // One variation, that of the first overlay ad. The other nine ads must not be gathered into
    // the same element.
    ASSERT_EQ(overlay.nonLinear.size(), 1u);
    EXPECT_EQ(overlay.nonLinear[0].id, "overlay-1");
    std::vector<std::string> tracking;
    for (const auto& creative : wrapper->ads[0].creatives) {
        if (creative.nonLinearAds) tracking = eventURLs(creative.nonLinearAds->trackingEvents);
    }
    // Without this count two empty lists would pass the comparison below.
    EXPECT_EQ(tracking.size(), 5u);
    EXPECT_EQ(eventURLs(overlay.trackingEvents), tracking);
}

TEST_F(VastClientTest, AWrapperInAPodPutsTheAdsItTakesAtItsPlace) {
    const auto inlineAd = [](const std::string& id, const std::string& sequence) {
        return "<Ad id=\"" + id + "\" sequence=\"" + sequence +
               "\"><InLine><Creatives><Creative><Linear>"
               "<Duration>00:00:05</Duration></Linear></Creative></Creatives></InLine></Ad>";
    };
    // Served out of order, podB before podA, so a result with podA first has to come from the
    // sequence numbers.
    serve("/pod", vast(inlineAd("podB", "2") + inlineAd("podA", "1")));
    // This wrapper takes several ads and holds place 2, the middle one, in the outer pod.
    const std::string wrapper = "<Ad id=\"w\" sequence=\"2\"><Wrapper allowMultipleAds=\"true\"><VASTAdTagURI>" +
                                server.url("/pod") + "</VASTAdTagURI></Wrapper></Ad>";
    auto outcome = parse(VastClient(options(5)), vast(inlineAd("last", "3") + wrapper + inlineAd("first", "1")));
    ASSERT_TRUE(outcome->model);
    // The pod plays in sequence order; the wrapper's ads take its place in it, in the order of their own pod.
    std::vector<std::string> played;
    // The predicate lets each ad through, so order is all that is tested. The unary plus turns the
    // lambda into a plain function pointer.
    for (const auto& ad : TrackerModel(*outcome->model).adsToTrack(+[](const VastAd&) { return true; })) {
        played.push_back(ad.id + " " + std::to_string(ad.sequence.value_or(0)));
    }
    // In their own document podA and podB had the sequences 1 and 2; here both have the wrapper's
    // 2. With its own number podA would tie with first. Sharing 2 keeps the two together between 1
    // and 3, with podA still in front. A wrapper without a sequence leaves the wrapped numbers
    // alone, as the pod cases further up show.
    EXPECT_EQ(played, (std::vector<std::string>{"first 1", "podA 2", "podB 2", "last 3"}));
}

TEST_F(VastClientTest, AWrapperThatTakesOneAdFetchesOnlyWhatThatAdNeeds) {
    // Below a wrapper that takes one ad, a wrapper that allows several fans out to more wrappers than the
    // parse may fetch; only one of them can play, and a second chain beside it needs the budget too.
    test::PromptTracking live;
    test::HookRecorder hook;
    serve("/leaf", vast("<Ad id=\"leaf\"><InLine><Creatives><Creative><Linear><Duration>00:00:05</Duration>"
                        "</Linear></Creative></Creatives></InLine></Ad>"));
    std::string fan;
    // As many wrappers as one parse may fetch in all. Following each of them would use up the
    // budget and leave nothing for the chain of b.
    for (int i = 0; i < VastParser::kMaximumWrapperFetches; ++i) {
        fan += wrapperAd("f" + std::to_string(i), server.url("/leaf"), errorElement("f" + std::to_string(i)));
    }
    serve("/fan", vast(fan));
    // This wrapper allows several ads, but the wrapper a above it takes one. That demand has to be
    // carried down through this document into the fan, where one wrapper is enough.
    serve("/one", vast("<Ad id=\"several\"><Wrapper allowMultipleAds=\"true\"><VASTAdTagURI>" + server.url("/fan") +
                       "</VASTAdTagURI>" + errorElement("several") + "</Wrapper></Ad>"));
    auto outcome = parse(VastClient(options(5)), vast(wrapperAd("a", server.url("/one"), errorElement("a")) +
                                                      wrapperAd("b", server.url("/leaf"), errorElement("b"))));
    ASSERT_TRUE(outcome->model);
    std::vector<std::string> ids;
    for (const auto& ad : outcome->model->ads) ids.push_back(ad.id);
    // The presence of b shows that fetches were left for the second chain after the fan was dealt
    // with.
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
    // /one, /fan and /leaf for the first chain, /leaf for the second.
    EXPECT_EQ(requestsTo("/one") + requestsTo("/fan") + requestsTo("/leaf"), 4u);
    // No chain ran out of fetches, so no error URL hears of it.
    EXPECT_EQ(pings(hook), std::vector<std::string>{});
}

TEST_F(VastClientTest, HostileWrappersFailTheFetchAndTheParse) {
    // Leads back to itself, so nothing but the client's limits ends the chain.
    serve("/self", vast(wrapperAd("self", server.url("/self"))));
    server.route("GET", "/big", ScriptedResponse::text(std::string(1024 * 1024, ' ')).repeated(3));
    std::string many;
    // 40 wrappers are more than the budget of fetches allows, which the last part of this test
    // needs.
    for (int i = 0; i < 40; ++i) many += wrapperAd("m" + std::to_string(i), server.url("/self"), "");

    {
        platform::Console::Capture console;
        auto outcome =
            parse(VastClient(options(5)), vast(wrapperAd("file", "file:///etc/passwd") + wrapperAd("rel", "next.xml") +
                                               wrapperAd("big", server.url("/big"))));
        EXPECT_FALSE(outcome->model);
        ASSERT_TRUE(outcome->error);
        // The first ad's failure: a scheme the loader does not fetch.
        EXPECT_TRUE(
            description(*outcome->error).starts_with("unableToParseDocument(url: \"file:///etc/passwd\", cause: \""))
            << description(*outcome->error);
        // Three wrappers fail and each writes its two lines. The host still gets a single error,
        // that of the first.
        EXPECT_EQ(console.lines().size(), 6u);
    }
    {
        // A wrapper naming itself is read once per level below the limit, then given up.
        auto before = requestsTo("/self");
        // With limit 5 the top-level document is level 1, which leaves levels 2 to 5 for /self:
        // four requests.
        auto outcome = parse(VastClient(options(5)), vast(wrapperAd("top", server.url("/self"))));
        EXPECT_EQ(outcome->error, VastError::wrapperLimitReached);
        EXPECT_EQ(requestsTo("/self") - before, 4u);
    }
    {
        // Many wrappers in one document share one budget of fetches.
        auto before = server.requestCount();
        platform::Console::Capture console;
        // Limit 2 lets each wrapper fetch one document and no further, so 40 wrappers would make
        // 40 requests if they did not share a budget.
        auto outcome = parse(VastClient(options(2)), vast(many));
        EXPECT_EQ(outcome->error, VastError::wrapperLimitReached);
        EXPECT_EQ(server.requestCount() - before, static_cast<std::size_t>(VastParser::kMaximumWrapperFetches));
        // The depth limit and the fetch budget give the same error value; the message in brackets
        // is what tells them apart. The last wrapper in the document comes after the budget is
        // gone, so its line carries that message.
        EXPECT_EQ(console.lines().back(),
                  server.url("/self") +
                      ": wrapperLimitReached(message: \"the parse has made its last wrapper fetch\"): the wrappers "
                      "lead deeper than the client's wrapper limit");
    }
}

TEST_F(VastClientTest, StalledWrapperGivesTheTimeLimitErrorOnceAndStopsFetching) {
    // The answer is held back for 60 s, so the document does not arrive while the test looks on.
    server.route("GET", "/stall", ScriptedResponse::text(vast("")).after(60s));
    test::PromptTracking live;
    test::HookRecorder hook;
    // Installed before the parse begins, so that the parse sets its timer on this clock and time
    // moves only when the test advances it.
    platform::ScopedManualClock clock;
    platform::Console::Capture console;
    // A single fetch may take 30 s, which is longer than the 10 s for the parse, so it is the
    // parse's own time limit that ends this one.
    VastClientOptions slow{5, 30.0, 10.0, std::nullopt};
    auto outcome = start(VastClient(slow), vast(wrapperAd("w", server.url("/stall"), errorElement("e0"))));
    // Makes sure that the fetch is under way. If the clock were advanced before that, the limit
    // could pass without a fetch to call off.
    ASSERT_TRUE(server.waitForRequests(1, kBound));

    // One second short of the limit: even after the main queue has run dry there must be no
    // delivery.
    clock.advance(9s);
    platform::RunLoop::main().runUntilIdle(kBound);
    EXPECT_EQ(outcome->calls, 0);
    // Brings the clock to 9 + 1 = 10 s exactly, where the limit counts as reached.
    clock.advance(1s);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return outcome->calls > 0; }, kBound));
    EXPECT_FALSE(outcome->model);
    EXPECT_EQ(outcome->error, VastError::wrapperTimeLimitReached);

    // The stalled fetch is called off and the wrapper's error URL hears of the time-out; the parse's own late
    // result is dropped.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !hook.calls().empty(); }, kBound));
    // The ad server hears 301, the code for a document that was not fetched, while the host's
    // error names the time limit.
    EXPECT_EQ(pings(hook), std::vector<std::string>{"WRAPPER ERROR " + fired("e0", "301")});
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Unable to unwrap wrapper",
                                                         server.url("/stall") + ": " + description(*outcome->error)}));
    // Gives a late result of the parse the chance to arrive, so that the count below can show that
    // it was dropped.
    platform::RunLoop::main().runUntilIdle(kBound);
    EXPECT_EQ(outcome->calls, 1);
}

TEST_F(VastClientTest, OneStalledWrapperFetchGivesUpAtTheSingleWrapperLimit) {
    // The time limit (60 s, on the manual clock) never passes; only the single-wrapper limit, a fraction
    // of a second of real time, can end the stalled fetch, and the parse then goes on without it. The ad that
    // comes through is in the document itself: a fetched one would have to arrive within that fraction of a
    // second, which a loaded machine does not always give.
    server.route("GET", "/stall", ScriptedResponse::text(vast("")).after(60s));
    // The fixture keeps tracking offline; this stands over it for the test, whose error URL is on
    // the loopback server.
    test::PromptTracking live;
    test::HookRecorder hook;
    platform::ScopedManualClock clock;
    platform::Console::Capture console;
    auto outcome = parse(VastClient(VastClientOptions{5, 0.2, 60.0, std::nullopt}),
                         vast(wrapperAd("stalled", server.url("/stall"), errorElement("e0")) +
                              "<Ad id=\"next\"><InLine><AdTitle>next</AdTitle><Creatives><Creative><Linear/>"
                              "</Creative></Creatives></InLine></Ad>"));
    ASSERT_TRUE(outcome->model);
    // The stalled wrapper is left out; the host gets the ad that came through.
    ASSERT_EQ(outcome->model->ads.size(), 1u);
    EXPECT_EQ(outcome->model->ads[0].type, VAdType::inline_);
    EXPECT_EQ(outcome->model->ads[0].adTitle, "next");
    // On a loaded machine the limit can pass before the request reaches the server; it is never sent twice.
    EXPECT_LE(requestsTo("/stall"), 1u);
    // Two lines for the one failed wrapper. The inline ad beside it adds none.
    ASSERT_EQ(console.lines().size(), 2u);
    EXPECT_EQ(console.lines()[0], "Unable to unwrap wrapper");
    // The cause is checked up to its opening quote, since the words after it are the loader's own.
    EXPECT_TRUE(console.lines()[1].starts_with(server.url("/stall") + ": singleRequestTimeLimitReached(url: \"" +
                                               server.url("/stall") + "\", cause: \""))
        << console.lines()[1];
    EXPECT_EQ(pings(hook), std::vector<std::string>{"WRAPPER ERROR " + fired("e0", "301")});
}

TEST_F(VastClientTest, StalledWrapperFetchesHoldNoSharedWorker) {
    // More parses than the shared pool has workers, each stuck in a wrapper fetch: other queues still run.
    server.route("GET", "/stall", ScriptedResponse::text(vast("")).after(60s));
    platform::ScopedManualClock clock;
    platform::Console::Capture console;
    // One more than the pool has workers: if a waiting fetch held a worker, the block queued
    // further down would find none free.
    const std::size_t parses = platform::WorkerPool::shared().size() + 1;
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (std::size_t i = 0; i < parses; ++i) {
        // Neither limit passes while the fetches stall: the time limit runs on the manual clock.
        outcomes.push_back(start(VastClient(VastClientOptions{5, 60.0, 60.0, std::nullopt}),
                                 vast(wrapperAd("w", server.url("/stall")))));
    }
    // The loader opens a few connections to one host at a time; the other fetches wait their turn.
    ASSERT_TRUE(server.waitForRequests(std::min<std::size_t>(parses, 6), kBound));

    // Atomic because the block sets it on another thread while the main loop keeps reading it.
    std::atomic<bool> ran{false};
    // A queue that has nothing to do with the parses. Its block can run only if the stalled
    // fetches have left the pool a free worker.
    platform::DispatchQueue::make("other")->async([&] { ran = true; });
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return ran.load(); }, kBound));

    // The time limit ends them all, once each.
    clock.advance(60s);
    // Waits for all parses, including those whose fetch was still waiting for a connection: the
    // time limit ends them just as it ends the ones in flight.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->calls > 0; }); },
        kBound));
    for (const auto& outcome : outcomes) EXPECT_EQ(outcome->error, VastError::wrapperTimeLimitReached);
    // Each parse writes two lines, and these may come after its delivery, so they are waited for
    // on their own.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return console.lines().size() == 2 * parses; }, kBound));
    platform::RunLoop::main().runUntilIdle(kBound);
    // Checked after the main loop has run dry, so that a second delivery from a fetch that ended
    // late would be counted.
    for (const auto& outcome : outcomes) EXPECT_EQ(outcome->calls, 1);
}

TEST_F(VastClientTest, AFloodOfEmptyAdsIsRefused) {
    // Grows to 2 MiB in steps of 5 characters, which makes about 419,000 ads. The document is
    // well-formed, so it is refused for its amount and not for its syntax.
    std::string ads;
    while (ads.size() < 2 * 1024 * 1024) ads += "<Ad/>";
    auto outcome = parse(VastClient(options(5)), vast(ads));
    EXPECT_FALSE(outcome->model);
    EXPECT_EQ(outcome->error, VastError::unableToParseDocument);
}

TEST_F(VastClientTest, EscapesInATagURIReachTheServerAsWritten) {
    // The route is matched against the path as it was sent. A client that decoded %20 into a
    // blank, or escaped the percent sign a second time, would not find this document.
    serve("/wrapped%20doc", vast("<Ad><InLine><AdTitle>found</AdTitle><Creatives><Creative><Linear/></Creative>"
                                 "</Creatives></InLine></Ad>"));
    auto outcome = parse(VastClient(options(5)), vast(wrapperAd("w", server.url("/wrapped%20doc?q=a%2Fb"))));
    ASSERT_TRUE(outcome->model);
    EXPECT_EQ(outcome->model->ads[0].adTitle, "found");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // A query that was decoded and rebuilt on the way would have a plain slash here in place of
    // %2F.
    EXPECT_EQ(requests[0].query, "q=a%2Fb");
}

TEST_F(VastClientTest, AFinishedParseIgnoresItsTimer) {
    platform::ScopedManualClock clock;
    // The parse is delivered while the manual clock stands still, so its 10 s limit still lies
    // ahead when this call returns.
    auto outcome = parse(VastClient(options(5, 10.0)), vast("<Ad><InLine/></Ad>"));
    EXPECT_TRUE(outcome->model);
    // 60 s is well past the 10 s limit. A timer that was still in force would act here and bring a
    // second delivery with a time limit error.
    clock.advance(60s);
    platform::RunLoop::main().runUntilIdle(kBound);
    EXPECT_EQ(outcome->calls, 1);
    // Nothing is left waiting on the clock: a finished parse keeps no timer of its own.
    EXPECT_EQ(clock.clock().pendingCount(), 0u);
}

}  // namespace
}  // namespace orbelan
