/*
 * Checks how VastClient::parseVMAP turns a VMAP document into a VMAPModel or a VMAPError. The
 * string builders nest into each other, vmap around adBreak around source around a VAST text; the
 * fixture's parse serves the result on a loopback server and returns what the client made of its
 * URL. That call gives its result back directly, so no run loop has to be pumped here. Routes that
 * an embedded wrapper's tag names must be set before parse is called, because those fetches happen
 * inside the call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orbelan/VAST/VastClient.h"
#include "orbelan/VAST/VastTestSupport.h"
#include "platform/system/Console.h"
#include "platform/testing/TestHTTPServer.h"
#include "platform/xml/XMLParser.h"

namespace orbelan {
namespace {

using test::text;
using testing::ScriptedResponse;

// In order: at most 5 document levels, 5 s for a single wrapper fetch, 10 s for a whole parse, and
// no cached VMAP model.
const VastClientOptions kOptions{5, 5.0, 10.0, std::nullopt};

// root goes into both the opening and the closing tag, so a case can change the root's name and
// still have a well-formed document. body is inserted unescaped and may be empty.
std::string vmap(const std::string& body, const std::string& root = "vmap:VMAP") {
    return "<?xml version=\"1.0\"?><" + root + " xmlns:vmap=\"http://www.iab.net/videosuite/vmap\" version=\"1.0\">" +
           body + "</" + root + ">";
}

std::string adBreak(const std::string& id, const std::string& inner) {
    return "<vmap:AdBreak timeOffset=\"start\" breakType=\"linear\" breakId=\"" + id + "\">" + inner +
           "</vmap:AdBreak>";
}

// data is put in unescaped, which lets the tests pass VAST markup, a CDATA section or bare text in
// the same place.
std::string source(const std::string& data) {
    return "<vmap:AdSource id=\"s\" allowMultipleAds=\"false\" followRedirects=\"true\"><vmap:VASTAdData>" + data +
           "</vmap:VASTAdData></vmap:AdSource>";
}

// The ad has no creatives, yet it counts as an ad below: the need for a creative applies to ads
// that are reached through a wrapper.
const std::string kInlineVast =
    "<VAST version=\"3.0\"><Ad id=\"v\"><InLine><AdTitle>in</AdTitle>"
    "<Impression>http://h/imp?r={{REQUEST_ID}}</Impression></InLine></Ad></VAST>";

class VMAPParserTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test builds URLs on a server
    // that did not start.
    void SetUp() override { ASSERT_TRUE(server.start()); }
    void TearDown() override { server.stop(); }

    // Numbers the path on each call, /vmap1, /vmap2 and so on, so that a test which parses several
    // documents gets the one it just passed.
    platform::Expected<VMAPModel, VMAPError> parse(const std::string& document) {
        const std::string path = "/vmap" + std::to_string(++served_);
        server.route("GET", path, ScriptedResponse::text(document));
        return VastClient(kOptions).parseVMAP(*platform::URL::parse(server.url(path)));
    }

    test::OfflineTracking offline;
    testing::TestHTTPServer server;
    int served_ = 0;
};

TEST_F(VMAPParserTest, AdBreakWithInlineVastAndTrackingEvents) {
    auto model = parse(
        vmap(adBreak("pre", source(kInlineVast) + "<vmap:TrackingEvents>"
                                                  "<vmap:Tracking event=\"breakStart\"> http://h/start </vmap:Tracking>"
                                                  "<vmap:Tracking event=\"breakEnd\">http://h/end</vmap:Tracking>"
                                                  "</vmap:TrackingEvents>")));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->version, "1.0");
    ASSERT_EQ(model->adBreaks.size(), 1u);
    const auto& brk = model->adBreaks[0];
    EXPECT_EQ(brk.breakId, "pre");
    EXPECT_EQ(brk.breakType, VMAPAdBreakType::linear);
    ASSERT_TRUE(brk.adSource);
    EXPECT_FALSE(brk.adSource->allowMultipleAds);
    ASSERT_TRUE(brk.adSource->vastAdData);
    ASSERT_EQ(brk.adSource->vastAdData->ads.size(), 1u);
    EXPECT_EQ(brk.adSource->vastAdData->version, "3.0");
    EXPECT_EQ(brk.adSource->vastAdData->ads[0].adTitle, "in");
    // Embedded documents have no request id: the macro expands to nothing.
    EXPECT_EQ(text(brk.adSource->vastAdData->ads[0].impressions[0].url), "http://h/imp?r=");
    ASSERT_EQ(brk.trackingEvents.size(), 2u);
    EXPECT_EQ(brk.trackingEvents[0].event, VMAPTrackingEventType::breakStart);
    // The element's text has a blank on either side of the URL and the expected value has none:
    // the text is trimmed before it becomes a URL.
    EXPECT_EQ(text(brk.trackingEvents[0].url), "http://h/start");
    EXPECT_EQ(text(brk.trackingEvents[1].url), "http://h/end");
}

TEST_F(VMAPParserTest, DocumentErrors) {
    // The two errors part by whether the XML could be read to its end. A well-formed document
    // gives invalidVMAPDocument unless its first element is written exactly vmap:VMAP, prefix and
    // letter case included; a VMAP element further down does not count. A DOCTYPE with an internal
    // subset, even an empty one, is refused as unreadable.
    const struct {
        const char* name;
        std::string document;
        VMAPError error;
    } cases[] = {
        {"malformed", "<vmap:VMAP><vmap:AdBreak>", VMAPError::unableToParseDocument},
        {"empty", "", VMAPError::unableToParseDocument},
        {"VAST root", kInlineVast, VMAPError::invalidVMAPDocument},
        {"other prefix", vmap("", "v:VMAP"), VMAPError::invalidVMAPDocument},
        {"other case", vmap("", "vmap:vmap"), VMAPError::invalidVMAPDocument},
        {"VMAP deeper down", "<root><vmap:VMAP version=\"1.0\"/></root>", VMAPError::invalidVMAPDocument},
        {"internal subset", "<!DOCTYPE vmap:VMAP []>" + vmap(""), VMAPError::unableToParseDocument},
    };
    for (const auto& c : cases) {
        auto model = parse(c.document);
        ASSERT_FALSE(model) << c.name;
        EXPECT_EQ(model.error(), c.error) << c.name;
    }
}

TEST_F(VMAPParserTest, UnobtainableDocumentsAndTheCachedModel) {
    server.route("GET", "/gone", ScriptedResponse::text("", 404));
    VastClient client(kOptions);
    // A scheme the client does not fetch gives the same error value as the 404 below. What tells
    // them apart is the description, which ErrorsCarryTheirCause checks.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/v.xml"}) {
        auto model = client.parseVMAP(*platform::URL::parse(url));
        ASSERT_FALSE(model) << url;
        EXPECT_EQ(model.error(), VMAPError::unableToParseDocument) << url;
    }
    auto gone = client.parseVMAP(*platform::URL::parse(server.url("/gone")));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), VMAPError::unableToParseDocument);

    VMAPModel cached;
    cached.version = "cached";
    // The ready model is returned whatever the URL, here one that names no document, so the
    // version tells a cached answer from a parsed one.
    VastClient withCache(VastClientOptions{5, 5.0, 10.0, cached});
    auto model = withCache.parseVMAP(*platform::URL::parse("file:///does/not/exist"));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->version, "cached");
}

TEST_F(VMAPParserTest, ContentThatIsNotVastLosesOnlyItsOwnSource) {
    // VAST data has to be a VAST element in the markup itself: the same VAST text inside CDATA,
    // another root and plain text each give nothing. The fourth break is valid and shows that the
    // three before it did not stop the parse.
    auto model = parse(vmap(
        adBreak("cdata", source("<![CDATA[" + kInlineVast + "]]>")) +
        adBreak("other", source("<NotVast><Ad/></NotVast>")) + adBreak("text", source("just text")) +
        adBreak("good", source(kInlineVast) + "<vmap:TrackingEvents><vmap:Tracking event=\"error\">"
                                              "<![CDATA[http://h/cdata]]></vmap:Tracking></vmap:TrackingEvents>")));
    ASSERT_TRUE(model);
    ASSERT_EQ(model->adBreaks.size(), 4u);
    // The source object is still there with its vastAdData empty, so a reader of the model has to
    // check both before using an ad.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(model->adBreaks[i].adSource) << i;
        EXPECT_FALSE(model->adBreaks[i].adSource->vastAdData) << i;
    }
    ASSERT_TRUE(model->adBreaks[3].adSource->vastAdData);
    EXPECT_EQ(model->adBreaks[3].adSource->vastAdData->ads.size(), 1u);
    // The parser collects no CDATA of its own: a tracking URL written that way gives no URL.
    ASSERT_EQ(model->adBreaks[3].trackingEvents.size(), 1u);
    EXPECT_FALSE(model->adBreaks[3].trackingEvents[0].url);
}

TEST_F(VMAPParserTest, OpenObjectsAndPendingTrackingEvents) {
    // Tracking events wait in one pending list until a TrackingEvents element ends. Traced: early
    // goes to a when a's empty list ends; b has no events; late in c has no list around it and
    // stays pending; d's list end hands over late and then d's own event, which makes 2.
    auto model = parse(vmap("<vmap:Tracking event=\"breakStart\">http://h/early</vmap:Tracking>" +
                            adBreak("a", "<vmap:TrackingEvents/>") + adBreak("b", "<vmap:AdSource id=\"x\"/>") +
                            adBreak("c", "<vmap:Tracking event=\"breakEnd\">http://h/late</vmap:Tracking>") +
                            adBreak("d",
                                    "<vmap:TrackingEvents><vmap:Tracking event=\"other\">http://h/d</vmap:Tracking>"
                                    "</vmap:TrackingEvents>")));
    ASSERT_TRUE(model);
    ASSERT_EQ(model->adBreaks.size(), 4u);
    // The event before any break waited for the next list end.
    ASSERT_EQ(model->adBreaks[0].trackingEvents.size(), 1u);
    EXPECT_EQ(text(model->adBreaks[0].trackingEvents[0].url), "http://h/early");
    EXPECT_FALSE(model->adBreaks[0].adSource);
    ASSERT_TRUE(model->adBreaks[1].adSource);
    EXPECT_EQ(model->adBreaks[1].adSource->id, "x");
    EXPECT_FALSE(model->adBreaks[1].adSource->vastAdData);
    EXPECT_TRUE(model->adBreaks[2].trackingEvents.empty());
    // Break c's loose event is given to break d at its list end, before d's own.
    ASSERT_EQ(model->adBreaks[3].trackingEvents.size(), 2u);
    EXPECT_EQ(text(model->adBreaks[3].trackingEvents[0].url), "http://h/late");
    // An event name the enum does not know keeps its entry and its place as unknown instead of
    // being dropped.
    EXPECT_EQ(model->adBreaks[3].trackingEvents[1].event, VMAPTrackingEventType::unknown);
}

TEST_F(VMAPParserTest, EmbeddedWrappersAreFollowedWhenReadableAndLeftOutOtherwise) {
    server.route("GET", "/wrapped",
                 ScriptedResponse::text("<VAST version=\"3.0\"><Ad id=\"v\"><InLine><AdTitle>in</AdTitle><Creatives>"
                                        "<Creative><Linear/></Creative></Creatives></InLine></Ad></VAST>"));
    auto wrapper = [](const std::string& tag) {
        return "<VAST version=\"4.0\"><Ad id=\"w\"><Wrapper><VASTAdTagURI><![CDATA[" + tag +
               "]]></VASTAdTagURI></Wrapper></Ad></VAST>";
    };
    platform::Console::Capture console;
    auto model = parse(vmap(adBreak("ok", source(wrapper(server.url("/wrapped")))) +
                            adBreak("bad", source(wrapper("file:///etc/passwd")))));
    ASSERT_TRUE(model);
    const auto& merged = model->adBreaks[0].adSource->vastAdData->ads[0];
    EXPECT_EQ(merged.type, VAdType::inline_);
    EXPECT_EQ(merged.adTitle, "in");
    // A wrapper whose chain failed gives its break no ad rather than a wrapper without media.
    EXPECT_TRUE(model->adBreaks[1].adSource->vastAdData->ads.empty());
    // A failed wrapper writes two lines, a fixed heading and then its tag URL with the cause. Two
    // in all means that the wrapper in the first break wrote nothing.
    ASSERT_EQ(console.lines().size(), 2u);
    EXPECT_EQ(console.lines()[0], "Unable to unwrap wrapper");
    EXPECT_TRUE(console.lines()[1].starts_with(
        "file:///etc/passwd: unableToParseDocument(url: \"file:///etc/passwd\", cause: \""))
        << console.lines()[1];
}

TEST_F(VMAPParserTest, AnEmbeddedWrapperTakesOneAdOrEveryAdAsItAllows) {
    auto linearAd = [](const std::string& id, const std::string& sequence) {
        return "<Ad id=\"" + id + "\" sequence=\"" + sequence + "\"><InLine><Impression>http://h/" + id +
               "</Impression><Creatives><Creative><Linear/></Creative></Creatives></InLine></Ad>";
    };
    // The ad of sequence 2 comes first, so document order and sequence order differ and the checks
    // can tell which of them was used.
    server.route(
        "GET", "/pod",
        ScriptedResponse::text("<VAST version=\"4.0\">" + linearAd("b", "2") + linearAd("a", "1") + "</VAST>"));
    auto wrapper = [&](const std::string& attributes) {
        return "<VAST version=\"4.0\"><Ad id=\"w\"><Wrapper" + attributes + "><VASTAdTagURI><![CDATA[" +
               server.url("/pod") + "]]></VASTAdTagURI></Wrapper></Ad></VAST>";
    };
    auto model = parse(
        vmap(adBreak("one", source(wrapper(""))) + adBreak("every", source(wrapper(" allowMultipleAds=\"true\"")))));
    ASSERT_TRUE(model);
    ASSERT_EQ(model->adBreaks.size(), 2u);
    // One ad, the first of the pod by sequence, in the wrapper's place.
    const auto& one = model->adBreaks[0].adSource->vastAdData->ads;
    ASSERT_EQ(one.size(), 1u);
    // The merged ad keeps the wrapper's id while its impression comes from the wrapped ad. The
    // wrapper has no impression, which makes the count 1.
    EXPECT_EQ(one[0].id, "w");
    ASSERT_EQ(one[0].impressions.size(), 1u);
    EXPECT_EQ(text(one[0].impressions[0].url), "http://h/a");
    // Every ad, in document order, each keeping its id and sequence.
    const auto& every = model->adBreaks[1].adSource->vastAdData->ads;
    ASSERT_EQ(every.size(), 2u);
    EXPECT_EQ(every[0].id, "b");
    EXPECT_EQ(every[0].sequence, 2);
    EXPECT_EQ(every[1].id, "a");
    EXPECT_EQ(every[1].sequence, 1);
}

TEST_F(VMAPParserTest, ErrorsCarryTheirCause) {
    server.route("GET", "/gone", ScriptedResponse::text("", 404));
    const std::string malformed = "<vmap:VMAP>\n<vmap:AdBreak>";
    // The XML reader is run on the same bytes first, so the expected line and message are the
    // reader's own and the test fixes no wording.
    platform::XMLParser reader(malformed);
    ASSERT_FALSE(reader.parse());
    const struct {
        const char* name;
        platform::Expected<VMAPModel, VMAPError> result;
        std::string text;
    } cases[] = {
        {"404", VastClient(kOptions).parseVMAP(*platform::URL::parse(server.url("/gone"))),
         "unableToParseDocument(url: \"" + server.url("/gone") + "\", status: 404): the document could not be fetched"},
        {"refused", VastClient(kOptions).parseVMAP(*platform::URL::parse("ftp://127.0.0.1/v.xml")),
         "unableToParseDocument(url: \"ftp://127.0.0.1/v.xml\", cause: \""},
        {"malformed", parse(malformed),
         "unableToParseDocument(line: " + std::to_string(reader.parserError()->line) + ", message: \"" +
             reader.parserError()->message + "\"): the XML reader could not read the document to its end"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result) << c.name;
        EXPECT_EQ(c.result.error(), VMAPError::unableToParseDocument) << c.name;
        // Compared as a prefix because the expected text of the refused case stops where the
        // loader's own wording begins.
        EXPECT_TRUE(description(c.result.error()).starts_with(c.text))
            << c.name << ": " << description(c.result.error());
    }
}

TEST_F(VMAPParserTest, EmbeddedDocumentsShareOneBudget) {
    // Every embedded document is small, but together they build far more than the VMAP document's size.
    std::string ads;
    for (int i = 0; i < 2000; ++i) ads += "<Ad/>";
    std::string breaks;
    // Each source holds 2000 ads of 5 characters, about 10,000 characters, and ten of them make
    // 20,000 ads.
    for (int i = 0; i < 10; ++i) breaks += adBreak("b", source("<VAST>" + ads + "</VAST>"));
    auto flooded = parse(vmap(breaks));
    ASSERT_FALSE(flooded);
    // Using up the shared budget fails the document as a whole, unlike data that is not VAST,
    // which costs one source.
    EXPECT_EQ(flooded.error(), VMAPError::invalidXMLDocument);

    auto fine = parse(vmap(adBreak("a", source(kInlineVast)) + adBreak("b", source(kInlineVast))));
    ASSERT_TRUE(fine);
    ASSERT_EQ(fine->adBreaks.size(), 2u);
    EXPECT_EQ(fine->adBreaks[1].adSource->vastAdData->ads.size(), 1u);
}

}  // namespace
}  // namespace orbelan
