/*
 * Feeds small VAST documents to VastXMLParser and checks the VastModel or VastError that comes
 * back. Most tests go through one chain of helpers: an XML fragment is wrapped in a one-ad
 * document, a fresh parser reads it, and the single ad is returned for inspection. The documents
 * are built so that an element's place decides which object receives it, and the tests pin what is
 * attached, replaced, dropped or left unset. Two tests also record the hook calls made during
 * parsing, one of them with a local HTTP server receiving the fired error URLs. The last tests
 * cover the size budget and numbers that are not finite.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "orbelan/VAST/VastTestSupport.h"
#include "orbelan/VAST/VastXMLParser.h"
#include "platform/json/Coding.h"
#include "platform/testing/TestHTTPServer.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;
using test::text;
using test::texts;

// Builds a new parser for each call, so no open element or request id can carry over from one
// document to the next. The request id has to be set before parse runs, because it is substituted
// into URLs while the model is being built.
platform::Expected<VastModel, VastError> parse(std::string_view xml, std::optional<std::string> requestId = {}) {
    VastXMLParser parser;
    parser.requestId = std::move(requestId);
    return parser.parse(xml);
}

// A failed parse is recorded with EXPECT, since the ASSERT macros return without a value and
// cannot be used in a function that returns one. The caller then goes on with an empty model, so a
// test that indexes into ads should first assert their number.
VastModel parseOK(std::string_view xml, std::optional<std::string> requestId = {}) {
    auto result = parse(xml, std::move(requestId));
    EXPECT_TRUE(result) << xml;
    return result ? *result : VastModel{};
}

// One ad's inner XML inside a VAST 4 document.
std::string inLineAd(const std::string& inner) {
    // The fragment is pasted in unescaped, so callers must pass balanced tags and write an
    // ampersand as &amp;amp; unless it stands in CDATA.
    return "<VAST version=\"4.1\"><Ad id=\"a1\"><InLine>" + inner + "</InLine></Ad></VAST>";
}

// Returns a copy, because the model it is taken from dies with this call. When the document gave
// no ad, the count check fails and a default VastAd comes back, which keeps the index from reading
// past the end of an empty list.
VastAd onlyAd(const std::string& inner) {
    auto model = parseOK(inLineAd(inner));
    EXPECT_EQ(model.ads.size(), 1u);
    return model.ads.empty() ? VastAd{} : model.ads[0];
}

// Pins which of two errors wins. Unreadable text gives unableToParseDocument whatever its root is,
// and invalidVASTDocument is left for text that parses but whose root is not exactly VAST: a
// different name, another letter case or a namespace prefix.
TEST(VastXMLParser, ErrorsComeInTheirOrder) {
    // One hundred thousand nested start tags with no end tags, so the text is unfinished as well
    // as deep. The row requires an error to come back from such input.
    std::string deep = "<VAST>";
    for (int i = 0; i < 100000; ++i) deep += "<Ad>";
    // The external entity and 50 MB rows are well-formed XML with a VAST root, so broken markup is
    // not what earns them unableToParseDocument. In the "other root" row a VAST element lies
    // inside VMAP, which shows that the root itself is checked and the parser does not search for
    // a VAST further down.
    const struct {
        const char* name;
        std::string xml;
        VastError error;
    } cases[] = {
        {"empty", "", VastError::unableToParseDocument},
        {"malformed", "<VAST><Ad></VAST>", VastError::unableToParseDocument},
        {"not XML at all", "{\"vast\": true}", VastError::unableToParseDocument},
        // The run's failure is tested first: a non-VAST root that is also malformed is unreadable.
        {"malformed non-VAST root", "<VMAP><Ad>", VastError::unableToParseDocument},
        {"other root", "<VMAP><VAST version=\"4\"/></VMAP>", VastError::invalidVASTDocument},
        {"root in other case", "<vast version=\"4\"/>", VastError::invalidVASTDocument},
        {"prefixed root", "<v:VAST xmlns:v=\"urn:x\"/>", VastError::invalidVASTDocument},
        {"external entity", "<!DOCTYPE VAST [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><VAST>&x;</VAST>",
         VastError::unableToParseDocument},
        {"deep nesting", deep, VastError::unableToParseDocument},
        {"50 MB", "<VAST>" + std::string(50 * 1024 * 1024, ' ') + "</VAST>", VastError::unableToParseDocument},
    };
    for (const auto& c : cases) {
        auto result = parse(c.xml);
        // The assertion must come before error() is read, since a result holding a model has no
        // error to give. It also ends the test at the first row that parses.
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
}

TEST(VastXMLParser, RootAloneGivesItsVersionAndFiresNothing) {
    // Created before the parse so that a hook call made during it would be recorded.
    test::HookRecorder hook;
    auto model = parseOK("<VAST version=\"4.2\" xmlns=\"http://www.iab.com/VAST\"><VAST version=\"2.0\"/></VAST>");
    EXPECT_EQ(model.version, "4.2");  // the inner VAST changes nothing
    EXPECT_TRUE(model.ads.empty());
    EXPECT_TRUE(model.errors.empty());
    // A document without ads fires something only if it has error URLs; this one has neither, so
    // the recorder stays empty.
    EXPECT_TRUE(hook.calls().empty());
}

TEST(VastXMLParser, ErrorURLsGoToTheOpenAdOrTheDocument) {
    auto model = parseOK(
        "<VAST version=\"3.0\"><Error>http://h/doc</Error>"
        "<Ad><Wrapper><Error><![CDATA[ http://h/wrapper?e=[ERRORCODE] ]]></Error></Wrapper></Ad>"
        "<Ad><InLine><Error>http://h/inline</Error><Error>  </Error></InLine></Ad>"
        "<Error>http://h/doc2</Error></VAST>");
    // The second document-level Error comes after both ads. It still lands here because each
    // closing Ad tag ends that ad's claim on the errors that follow.
    EXPECT_EQ(texts(model.errors), (std::vector<std::string>{"http://h/doc", "http://h/doc2"}));
    ASSERT_EQ(model.ads.size(), 2u);
    // The blanks inside the CDATA are trimmed and the square brackets are percent-encoded, [ to
    // %5B and ] to %5D. The macro itself is kept, not replaced, in the model.
    EXPECT_EQ(texts(model.ads[0].errors), std::vector<std::string>{"http://h/wrapper?e=%5BERRORCODE%5D"});
    // The ad holds two Error elements but one URL: the blank one trims to nothing and adds no
    // entry.
    EXPECT_EQ(texts(model.ads[1].errors), std::vector<std::string>{"http://h/inline"});
}

TEST(VastXMLParser, DocumentWithoutAdsFiresItsErrorURLsOnceWithCode303) {
    testing::TestHTTPServer server;
    // Without a running server the URLs built below would point nowhere, so the test stops here if
    // it cannot start.
    ASSERT_TRUE(server.start());
    // Both error URLs share the path /e and differ only in their query, so this one route answers
    // both.
    server.route("GET", "/e", testing::ScriptedResponse{});
    test::HookRecorder hook;

    // The ampersand is written as an XML entity because this text is not in CDATA. The parser sees
    // code=[ERRORCODE]&n=1, which is fired as code=303&n=1.
    const std::string errors =
        "<Error>" + server.url("/e?code=[ERRORCODE]&amp;n=1") + "</Error><Error>" + server.url("/e?n=2") + "</Error>";
    auto model = parseOK("<VAST version=\"4.0\">" + errors + "</VAST>");
    EXPECT_TRUE(model.ads.empty());
    ASSERT_EQ(model.errors.size(), 2u);
    // The model keeps the URLs as written; only the fired copies carry the code.
    EXPECT_NE(model.errors[0].absoluteString().find("%5BERRORCODE%5D"), std::string::npos);

    auto calls = hook.calls();
    // Both URLs travel in one hook call, so two error URLs still count as a single firing.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].label, "ERROR NO ADS");
    // The URLs keep document order. The second has no macro and is fired unchanged, with no code
    // appended to it.
    EXPECT_EQ(calls[0].urls, (std::vector<std::string>{server.url("/e?code=303&n=1"), server.url("/e?n=2")}));
    // The hook call shows that the URLs were handed over; this shows that both requests reached
    // the server. They need not have arrived when parse returns, hence the wait of up to ten
    // seconds.
    ASSERT_TRUE(server.waitForRequests(2, 10s));

    // With an ad, or without error URLs, nothing is fired.
    parseOK("<VAST version=\"4.0\">" + errors + "<Ad><InLine/></Ad></VAST>");
    parseOK("<VAST version=\"4.0\"></VAST>");
    // The recorder keeps counting across parses, so the one call is still that of the first
    // document and the two later ones added none.
    EXPECT_EQ(hook.calls().size(), 1u);
    server.stop();
}

TEST(VastXMLParser, AdLevelTextsAndTheirForms) {
    auto ad = onlyAd(
        "<AdSystem version=\"1.2\"> Sys </AdSystem><AdTitle>  \n </AdTitle><Description>d</Description>"
        "<Advertiser>adv</Advertiser>"
        "<Impression id=\"i1\"><![CDATA[\n   http://h/imp?r={{REQUEST_ID}}&s=a b&p=%20#f&again={{REQUEST_ID}}  \n]]>"
        "</Impression>"
        "<Category authority=\"http://iabtechlab.com\">  </Category><Category authority=\"http://x\">IAB1</Category>"
        "<Category>no authority</Category>"
        "<Pricing model=\"CPM\" currency=\"USD\">1.25</Pricing>"
        "<Survey type=\"text/javascript\">http://h/survey</Survey>");
    EXPECT_EQ(ad.id, "a1");
    EXPECT_EQ(ad.type, VAdType::inline_);
    ASSERT_TRUE(ad.adSystem);
    EXPECT_EQ(ad.adSystem->system, "Sys");
    EXPECT_EQ(ad.adSystem->version, "1.2");
    // Text made of blanks alone trims to an empty string, and the field is still set. A missing
    // AdTitle is a different case from this one.
    EXPECT_EQ(ad.adTitle, "");  // present and empty
    EXPECT_EQ(ad.description, "d");
    EXPECT_EQ(ad.advertiser, "adv");
    ASSERT_EQ(ad.impressions.size(), 1u);
    EXPECT_EQ(ad.impressions[0].id, "i1");
    // No request id: the macro goes; an escape already there stays; "#" and spaces are encoded.
    EXPECT_EQ(text(ad.impressions[0].url), "http://h/imp?r=&s=a%20b&p=%20%23f&again=");
    // Three Category elements give two entries: the one without an authority attribute is dropped,
    // even though it has text.
    ASSERT_EQ(ad.adCategories.size(), 2u);
    // A blank category is left unset while its entry is kept for its authority. This differs from
    // the blank AdTitle above, which becomes an empty string.
    EXPECT_FALSE(ad.adCategories[0].category);
    EXPECT_EQ(ad.adCategories[1].category, "IAB1");
    ASSERT_TRUE(ad.pricing);
    EXPECT_EQ(ad.pricing->pricing, 1.25);
    ASSERT_EQ(ad.surveys.size(), 1u);
    EXPECT_EQ(text(ad.surveys[0].survey), "http://h/survey");

    // The same macro appears twice, so this checks that every occurrence is replaced and not just
    // the first. The entity form of the ampersand must also be decoded before the URL is built.
    auto withId = parseOK(inLineAd("<Impression>http://h/i?r={{REQUEST_ID}}&amp;q={{REQUEST_ID}}</Impression>"), "42");
    EXPECT_EQ(text(withId.ads[0].impressions[0].url), "http://h/i?r=42&q=42");

    // A price that is not a number leaves the amount unset but keeps the Pricing object, so its
    // presence does not mean that there is an amount to read.
    auto badPrice = onlyAd("<Pricing model=\"cpm\" currency=\"EUR\">abc</Pricing>");
    ASSERT_TRUE(badPrice.pricing);
    EXPECT_FALSE(badPrice.pricing->pricing);
}

TEST(VastXMLParser, AdTypesAndWrapperTagURIs) {
    auto model = parseOK(
        "<VAST version=\"4.0\">"
        "<Ad id=\"w\"><Wrapper followAdditionalWrappers=\"false\">text before "
        "<VASTAdTagURI><![CDATA[http://h/next]]></VASTAdTagURI></Wrapper></Ad>"
        "<Ad id=\"bare\"><Wrapper><AdSystem>S</AdSystem></Wrapper></Ad>"
        "<Ad id=\"none\"><AdTitle>t</AdTitle></Ad>"
        "<ad id=\"lower\"><InLine/></ad>"
        "</VAST>");
    // Four elements are written but three ads are read: element names are matched with their
    // letter case here, so the lower-case ad makes no entry.
    ASSERT_EQ(model.ads.size(), 3u);
    EXPECT_EQ(model.ads[0].type, VAdType::wrapper);
    ASSERT_TRUE(model.ads[0].wrapper);
    EXPECT_EQ(model.ads[0].wrapper->followAdditionalWrappers, false);
    // Text standing in the parent before the child's start tag becomes the start of the child's text.
    EXPECT_EQ(text(model.ads[0].wrapper->adTagUri), "text%20before%20http://h/next");
    // A Wrapper element alone makes the ad a wrapper. The tag URI is optional in the model, so
    // code following a wrapper has to check for it.
    EXPECT_EQ(model.ads[1].type, VAdType::wrapper);
    ASSERT_TRUE(model.ads[1].wrapper);
    EXPECT_FALSE(model.ads[1].wrapper->adTagUri);
    EXPECT_EQ(model.ads[1].adSystem->system, "S");  // ad-level elements attach whichever part holds them
    // With neither InLine nor Wrapper inside, the ad is kept with type unknown, and its title is
    // still read.
    EXPECT_EQ(model.ads[2].type, VAdType::unknown);
    EXPECT_EQ(model.ads[2].adTitle, "t");
}

TEST(VastXMLParser, URLTextsAreReferencesEncodedOrAsWritten) {
    // Error URLs are percent-encoded first; icon view-tracking URLs are taken as written. Either way a
    // relative reference is a URL, and text that gives none adds nothing.
    const struct {
        // Each row gives one input and the URLs expected from the two treatments. With encoding, a
        // valid escape such as %41 stays, a space becomes %20, and a percent sign not followed by
        // two hex digits is itself encoded, so %4g turns into %254g and a trailing % into %25.
        // Taken as written, a text with a space or a broken escape is no URL and yields an empty
        // list.
        const char* text;
        std::vector<std::string> encoded;
        std::vector<std::string> plain;
    } cases[] = {
        {"next.xml", {"next.xml"}, {"next.xml"}},
        {"/path/to?q=1", {"/path/to?q=1"}, {"/path/to?q=1"}},
        {"http://h/p?x=%41;y=a b", {"http://h/p?x=%41;y=a%20b"}, {}},
        {"http://h/p?x=%41", {"http://h/p?x=%41"}, {"http://h/p?x=%41"}},
        {"http://h/p?x=%4g;y=5%", {"http://h/p?x=%254g;y=5%25"}, {}},
        {" \n ", {}, {}},
    };
    for (const auto& c : cases) {
        // This local hides the helper function of the same name inside the loop, which is why the
        // checks below use texts alone. The rows go into the XML unescaped, so a new row must not
        // hold a bare ampersand or angle bracket.
        const std::string text = c.text;
        // One document carries the text in both places, so the two treatments are compared on
        // identical input.
        auto ad = onlyAd("<Error>" + text + "</Error><Creatives><Creative><Linear><Icons><Icon><IconViewTracking>" +
                         text + "</IconViewTracking></Icon></Icons></Linear></Creative></Creatives>");
        EXPECT_EQ(texts(ad.errors), c.encoded) << c.text;
        ASSERT_EQ(ad.creatives.size(), 1u) << c.text;
        // The Icon is expected even when its tracking URL is rejected: a bad URL removes the entry
        // in the list, not the element that holds it.
        ASSERT_EQ(ad.creatives[0].linear->icons.size(), 1u) << c.text;
        EXPECT_EQ(texts(ad.creatives[0].linear->icons[0].iconViewTracking), c.plain) << c.text;
    }
}

TEST(VastXMLParser, ExtensionsCollectTheirCreativeParameters) {
    auto ad = onlyAd(
        "<Extensions><Extension type=\"x\"><CreativeParameters>"
        "<CreativeParameter creativeId=\"c\" name=\"n1\" type=\"t\"> v1 </CreativeParameter>"
        "<CreativeParameter name=\"n2\">v2</CreativeParameter></CreativeParameters></Extension>"
        "<Extension type=\"y\"><CreativeParameters><CreativeParameter name=\"old\"/></CreativeParameters>"
        "<CreativeParameters><CreativeParameter name=\"new\"/></CreativeParameters></Extension>"
        "<Extension type=\"z\"/></Extensions>");
    ASSERT_EQ(ad.extensions.size(), 3u);
    EXPECT_EQ(ad.extensions[0].type, "x");
    // Parameters are appended in document order within one CreativeParameters element, and their
    // text is trimmed, so " v1 " is read as "v1".
    ASSERT_EQ(ad.extensions[0].creativeParameters.size(), 2u);
    EXPECT_EQ(ad.extensions[0].creativeParameters[0].name, "n1");
    EXPECT_EQ(ad.extensions[0].creativeParameters[0].content, "v1");
    EXPECT_EQ(ad.extensions[0].creativeParameters[1].name, "n2");
    // A second CreativeParameters in the same Extension starts a new list in place of the first,
    // so "old" is lost and the count is one, not two.
    ASSERT_EQ(ad.extensions[1].creativeParameters.size(), 1u);
    EXPECT_EQ(ad.extensions[1].creativeParameters[0].name, "new");
    EXPECT_TRUE(ad.extensions[2].creativeParameters.empty());
}

TEST(VastXMLParser, ViewabilityBlocksGoToTheAdOrTheirVerification) {
    // The same block is used twice, once directly in the ad and once in a Verification, so the
    // outcomes below differ only because of where it stands.
    const std::string block =
        "<ViewableImpression id=\"vi\"><Viewable>http://h/v</Viewable><NotViewable>http://h/nv</NotViewable>"
        "<ViewUndetermined>http://h/vu</ViewUndetermined></ViewableImpression>";
    auto ad = onlyAd(block);
    ASSERT_TRUE(ad.viewableImpression);
    EXPECT_EQ(texts(ad.viewableImpression->viewable), std::vector<std::string>{"http://h/v"});
    EXPECT_EQ(texts(ad.viewableImpression->notViewable), std::vector<std::string>{"http://h/nv"});
    EXPECT_EQ(texts(ad.viewableImpression->viewUndetermined), std::vector<std::string>{"http://h/vu"});

    auto verified = onlyAd("<AdVerifications><Verification vendor=\"http://vendor\">" + block +
                           "<JavaScriptResource apiFramework=\"omid\">http://h/v.js</JavaScriptResource>"
                           "<FlashResource>http://h/v.swf</FlashResource>"
                           "<VerificationParameters><![CDATA[ {\"k\":\"a b%20\"} ]]></VerificationParameters>"
                           "</Verification></AdVerifications>");
    // While a Verification is open it takes the block, and the ad gets no copy. Attaching to the
    // ad first would make the checks on the verification fail.
    EXPECT_FALSE(verified.viewableImpression);
    ASSERT_EQ(verified.adVerifications.size(), 1u);
    const auto& verification = verified.adVerifications[0];
    ASSERT_TRUE(verification.viewableImpression);
    EXPECT_EQ(verification.viewableImpression->viewable.size(), 1u);
    EXPECT_EQ(verification.viewableImpression->notViewable.size(), 1u);
    EXPECT_EQ(verification.viewableImpression->viewUndetermined.size(), 1u);
    ASSERT_EQ(verification.javaScriptResource.size(), 1u);
    EXPECT_EQ(text(verification.javaScriptResource[0].url), "http://h/v.js");
    ASSERT_EQ(verification.flashResources.size(), 1u);
    EXPECT_EQ(text(verification.flashResources[0].url), "http://h/v.swf");
    ASSERT_TRUE(verification.verificationParameters);
    EXPECT_EQ(verification.verificationParameters->data, "{\"k\":\"a b%20\"}");  // trimmed, not encoded
}

TEST(VastXMLParser, LinearCreativeParts) {
    auto ad = onlyAd(
        "<Creatives><Creative id=\"c1\"><UniversalAdId idRegistry=\"r\" idValue=\"v\">ABC</UniversalAdId>"
        "<Linear skipoffset=\"00:00:05\"><Duration>00:00:30.5</Duration>"
        "<AdParameters>  params </AdParameters>"
        "<MediaFiles><MediaFile delivery=\"progressive\" type=\"video/mp4\" width=\"640\" height=\"360\">"
        " http://h/a.mp4 </MediaFile><MediaFile delivery=\"streaming\" type=\"video/mp4\" width=\"1\" height=\"1\">"
        "http://h/b.mp4</MediaFile><InteractiveCreativeFile type=\"application/javascript\">http://h/i.js"
        "</InteractiveCreativeFile></MediaFiles>"
        "<VideoClicks><ClickThrough id=\"t\">http://h/ct</ClickThrough><ClickTracking>http://h/k1</ClickTracking>"
        "<ClickTracking>http://h/k2</ClickTracking><CustomClick>http://h/cc</CustomClick></VideoClicks>"
        "<TrackingEvents><Tracking event=\"start\">http://h/t?a=%20</Tracking></TrackingEvents>"
        "<Icons><Icon program=\"p\"><StaticResource creativeType=\"image/png\">http://h/s1.png?a=%20"
        "</StaticResource><StaticResource creativeType=\"image/png\">http://h/s2.png</StaticResource>"
        "<IconClickThrough>http://h/dropped</IconClickThrough>"
        "<IconClicks><IconClickThrough>http://h/ict</IconClickThrough>"
        "<IconClickTracking>http://h/ick</IconClickTracking></IconClicks>"
        "<IconViewTracking>http://h/iv</IconViewTracking></Icon></Icons>"
        "</Linear></Creative><Creative id=\"c2\"><Linear><Duration>abc</Duration></Linear></Creative>"
        "<Creative id=\"c3\"><Duration>00:00:10</Duration></Creative></Creatives>");
    ASSERT_EQ(ad.creatives.size(), 3u);
    const auto& creative = ad.creatives[0];
    ASSERT_TRUE(creative.universalAdId);
    // The value comes from the element's text, ABC, and not from its idValue attribute, which
    // holds "v" here.
    EXPECT_EQ(creative.universalAdId->uniqueCreativeId, "ABC");
    // The second creative has no UniversalAdId of its own, so this shows that the first one's is
    // not carried over.
    EXPECT_FALSE(ad.creatives[1].universalAdId);
    ASSERT_TRUE(creative.linear);
    const auto& linear = *creative.linear;
    // The time is held in seconds with its fraction: 0 hours, 0 minutes and 30.5 seconds give
    // 30.5.
    EXPECT_EQ(linear.duration, 30.5);
    ASSERT_TRUE(linear.adParameters);
    EXPECT_EQ(linear.adParameters->content, "params");
    ASSERT_EQ(linear.files.mediaFiles.size(), 2u);
    EXPECT_EQ(text(linear.files.mediaFiles[0].url), "http://h/a.mp4");
    EXPECT_EQ(linear.files.mediaFiles[1].delivery, "streaming");
    ASSERT_EQ(linear.files.interactiveCreativeFiles.size(), 1u);
    // Click-through, tracking and custom clicks share one list in document order, told apart by
    // their type: one, two and one make four. The count is asserted because the loop below indexes
    // all four.
    ASSERT_EQ(linear.videoClicks.size(), 4u);
    const ClickType kinds[] = {ClickType::clickThrough, ClickType::clickTracking, ClickType::clickTracking,
                               ClickType::customClick};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(linear.videoClicks[i].type, kinds[i]) << i;
    EXPECT_EQ(text(linear.videoClicks[2].url), "http://h/k2");
    ASSERT_EQ(linear.trackingEvents.size(), 1u);
    EXPECT_EQ(text(linear.trackingEvents[0].url), "http://h/t?a=%20");  // the escape stays
    ASSERT_EQ(linear.icons.size(), 1u);
    const auto& icon = linear.icons[0];
    ASSERT_EQ(icon.staticResource.size(), 2u);
    EXPECT_EQ(text(icon.staticResource[0].url), "http://h/s1.png?a=%20");  // as written
    ASSERT_TRUE(icon.iconClicks);
    // The Icon also holds an IconClickThrough before its IconClicks opens. With no IconClicks to
    // receive it that URL is dropped, so the value here is the one written inside.
    EXPECT_EQ(text(icon.iconClicks->iconClickThrough), "http://h/ict");
    ASSERT_EQ(icon.iconClicks->iconClickTracking.size(), 1u);
    EXPECT_EQ(texts(icon.iconViewTracking), std::vector<std::string>{"http://h/iv"});
    // A Linear whose Duration cannot be read has -1.0, which tells it apart from a real length of
    // zero.
    EXPECT_EQ(ad.creatives[1].linear->duration, -1.0);
    EXPECT_FALSE(ad.creatives[2].linear);  // a Duration outside any Linear changes nothing
}

TEST(VastXMLParser, NonLinearAndCompanionParts) {
    auto ad = onlyAd(
        "<Creatives><Creative id=\"n\"><NonLinearAds>"
        "<NonLinear id=\"n1\"><StaticResource creativeType=\"image/png\">http://h/1.png</StaticResource>"
        "<StaticResource creativeType=\"image/gif\">http://h/2.gif</StaticResource>"
        "<NonLinearClickTracking>http://h/nct</NonLinearClickTracking></NonLinear><NonLinear id=\"n2\"/>"
        "<TrackingEvents><Tracking event=\"start\">http://h/1</Tracking><Tracking event=\"pause\">http://h/2</Tracking>"
        "<Tracking event=\"close\">http://h/3</Tracking></TrackingEvents></NonLinearAds>"
        "<Linear><TrackingEvents><Tracking event=\"start\">http://h/linear</Tracking></TrackingEvents></Linear>"
        "</Creative>"
        "<Creative id=\"c\"><CompanionAds required=\"any\"><Companion width=\"300\" height=\"250\">"
        "<StaticResource creativeType=\"image/png\">http://h/c.png</StaticResource>"
        "<HTMLResource>http://h/c.html</HTMLResource><IFrameResource>http://h/c.frame</IFrameResource>"
        "<AltText> alt </AltText><CompanionClickThrough>http://h/cct</CompanionClickThrough>"
        "<CompanionClickTracking>http://h/k1</CompanionClickTracking>"
        "<CompanionClickTracking>http://h/k2</CompanionClickTracking>"
        "<adparameters>cp</adparameters>"
        "<TrackingEvents><Tracking event=\"creativeView\">http://h/cv</Tracking></TrackingEvents>"
        "</Companion></CompanionAds></Creative></Creatives>"
        "<CompanionAds><Companion width=\"1\" height=\"1\"/></CompanionAds>");
    ASSERT_EQ(ad.creatives.size(), 2u);
    const auto& nonLinearAds = ad.creatives[0].nonLinearAds;
    ASSERT_TRUE(nonLinearAds);
    // A self-closed NonLinear still makes an entry, so n2 counts although it has no content.
    ASSERT_EQ(nonLinearAds->nonLinear.size(), 2u);
    ASSERT_TRUE(nonLinearAds->nonLinear[0].staticResource);
    EXPECT_EQ(nonLinearAds->nonLinear[0].staticResource->creativeType, "image/gif");  // the second replaced the first
    EXPECT_EQ(text(nonLinearAds->nonLinear[0].nonLinearClickTracking), "http://h/nct");
    // These events stand after both NonLinear elements and belong to the enclosing NonLinearAds,
    // not to the last NonLinear read.
    EXPECT_EQ(nonLinearAds->trackingEvents.size(), 3u);
    // The non-linear ads closed before the Linear started, so the Linear keeps its own tracking event.
    ASSERT_TRUE(ad.creatives[0].linear);
    ASSERT_EQ(ad.creatives[0].linear->trackingEvents.size(), 1u);
    EXPECT_EQ(text(ad.creatives[0].linear->trackingEvents[0].url), "http://h/linear");

    const auto& companionAds = ad.creatives[1].companionAds;
    ASSERT_TRUE(companionAds);
    EXPECT_EQ(companionAds->required, CompanionsRequirement::any);
    // The CompanionAds placed after Creatives has one Companion too. The count of one shows that
    // it was not added to the creative that closed before it.
    ASSERT_EQ(companionAds->companions.size(), 1u);
    const auto& companion = companionAds->companions[0];
    EXPECT_EQ(companion.width, 300);
    // A companion keeps its static resources in a list, while a NonLinear above has room for one
    // and lets a later resource replace it.
    ASSERT_EQ(companion.staticResource.size(), 1u);
    EXPECT_EQ(texts(companion.htmlResource), std::vector<std::string>{"http://h/c.html"});
    EXPECT_EQ(texts(companion.iFrameResource), std::vector<std::string>{"http://h/c.frame"});
    EXPECT_EQ(companion.altText, "alt");
    EXPECT_EQ(text(companion.companionClickThrough), "http://h/cct");
    EXPECT_EQ(companion.companionClickTracking.size(), 2u);
    // Read from an element written as adparameters, all in lower case. That leniency does not
    // extend to the VAST root or to Ad, whose lower-case forms are not accepted.
    ASSERT_TRUE(companion.adParameters);
    EXPECT_EQ(companion.adParameters->content, "cp");
    EXPECT_EQ(companion.trackingEvents.size(), 1u);
    // A CompanionAds outside any Creative made nothing, so its companion went nowhere.
}

TEST(VastXMLParser, PrecedenceWhereOneElementServesSeveralParents) {
    // A Companion inside a Linear: the companion is the first candidate for each shared child.
    auto ad = onlyAd(
        "<Creatives><Creative><CompanionAds/><Linear>"
        "<Icons><Icon><Companion width=\"1\" height=\"1\">"
        "<Tracking event=\"start\">http://h/t</Tracking>"
        "<AdParameters>p</AdParameters>"
        "<StaticResource creativeType=\"image/png\">http://h/s</StaticResource>"
        "</Companion>"
        "<StaticResource creativeType=\"image/png\">http://h/icon</StaticResource>"
        "<IconClicks><IconClickTracking>http://h/old</IconClickTracking></IconClicks><IconClicks/>"
        "</Icon></Icons>"
        "<Tracking event=\"pause\">http://h/linear</Tracking><AdParameters>lp</AdParameters>"
        "</Linear></Creative></Creatives>");
    ASSERT_EQ(ad.creatives.size(), 1u);
    const auto& creative = ad.creatives[0];
    ASSERT_TRUE(creative.companionAds);
    // The empty CompanionAds has already closed when the Companion appears deep inside the
    // Linear's Icon. The companion still attaches to it, because the creative holding that
    // CompanionAds is still open.
    ASSERT_EQ(creative.companionAds->companions.size(), 1u);
    const auto& companion = creative.companionAds->companions[0];
    // Both a companion and a Linear could take this Tracking element, and the companion wins while
    // it is open. Once it closes, the later pause event goes to the Linear, which is checked
    // below.
    EXPECT_EQ(companion.trackingEvents.size(), 1u);
    EXPECT_EQ(companion.adParameters->content, "p");
    EXPECT_EQ(companion.staticResource.size(), 1u);
    ASSERT_TRUE(creative.linear);
    ASSERT_EQ(creative.linear->icons.size(), 1u);
    const auto& icon = creative.linear->icons[0];
    // The icon gets only the resource written after the companion closed. If the icon were tried
    // first, it would hold two and the companion none.
    ASSERT_EQ(icon.staticResource.size(), 1u);
    EXPECT_EQ(text(icon.staticResource[0].url), "http://h/icon");
    ASSERT_TRUE(icon.iconClicks);
    EXPECT_TRUE(icon.iconClicks->iconClickTracking.empty());  // the second IconClicks replaced the first
    ASSERT_EQ(creative.linear->trackingEvents.size(), 1u);
    EXPECT_EQ(text(creative.linear->trackingEvents[0].url), "http://h/linear");
    EXPECT_EQ(creative.linear->adParameters->content, "lp");
}

// Each misplaced child here is well-formed XML, so the document must still parse. The parser skips
// such a child and does not invent the parent it lacks.
TEST(VastXMLParser, ChildrenWithoutTheirParentAreDropped) {
    auto model = parseOK(
        "<VAST version=\"4.0\"><Impression>http://h/orphan</Impression>"
        "<VerificationParameters>x</VerificationParameters>"
        "<Ad><InLine><MediaFile delivery=\"p\" type=\"t\" width=\"1\" height=\"1\">http://h/m</MediaFile>"
        "<Icon/><IconClicks/><Companion/>"
        "<Creatives><Creative><Companion width=\"1\" height=\"1\"/></Creative></Creatives>"
        "</InLine></Ad></VAST>");
    ASSERT_EQ(model.ads.size(), 1u);
    // The Impression stands directly under the root, before any Ad is open, and is not saved up
    // for the ad that follows.
    EXPECT_TRUE(model.ads[0].impressions.empty());
    ASSERT_EQ(model.ads[0].creatives.size(), 1u);
    EXPECT_FALSE(model.ads[0].creatives[0].linear);
    // A Companion directly in a Creative does not bring a CompanionAds into being, so the creative
    // stays without one.
    EXPECT_FALSE(model.ads[0].creatives[0].companionAds);
}

TEST(VastXMLParser, AFloodOfTinyElementsIsRefusedWithinItsBudget) {
    // Each of these elements is a few bytes of text but a large object in the model; a document may build
    // only so much in proportion to its size (the smallest tracking event, at about twelve times its text,
    // fits inside that bound and is read).
    const struct {
        const char* name;
        std::string element;
    } floods[] = {
        {"ads", "<Ad/>"},
        {"creatives", "<Creative/>"},
        {"media files", "<MediaFile/>"},
        {"icons", "<Icon/>"},
    };
    for (const auto& flood : floods) {
        // The text is filled to at least 2 MiB; for the five-byte Ad element that is over 400,000
        // elements. The closing tags are then added so that the document is well formed, which
        // leaves its cost, not its markup, as the reason for refusal.
        std::string xml = "<VAST version=\"4.0\"><Ad><InLine><Creatives><Creative><Linear>";
        while (xml.size() < 2 * 1024 * 1024) xml += flood.element;
        xml += "</Linear></Creative></Creatives></InLine></Ad></VAST>";
        VastXMLParser parser;
        auto result = parser.parse(xml);
        ASSERT_FALSE(result) << flood.name;
        EXPECT_EQ(result.error(), VastError::unableToParseDocument) << flood.name;
    }

    // A large document of real ads stays well inside its budget.
    std::string ads;
    // Each ad is nearly 400 bytes of text, so the model grows in step with the document. This
    // guards against a budget so tight that it would refuse ordinary large responses.
    for (int i = 0; i < 2000; ++i) {
        ads += "<Ad id=\"" + std::to_string(i) +
               "\"><InLine><AdSystem>s</AdSystem><Impression>http://h/i</Impression><Creatives><Creative><Linear>"
               "<Duration>00:00:15</Duration><TrackingEvents><Tracking event=\"start\">http://h/s</Tracking>"
               "</TrackingEvents><MediaFiles><MediaFile delivery=\"progressive\" type=\"video/mp4\" width=\"1\" "
               "height=\"1\">http://h/v.mp4</MediaFile></MediaFiles></Linear></Creative></Creatives></InLine></Ad>";
    }
    auto model = parseOK("<VAST version=\"4.0\">" + ads + "</VAST>");
    EXPECT_EQ(model.ads.size(), 2000u);
}

TEST(VastXMLParser, NonFiniteNumbersAreReadAsAbsentSoTheModelEncodes) {
    // Attribute and element numbers that are not finite are read as absent, so the model always encodes.
    VastXMLParser parser;
    // Covers several ways to a number that is not finite. "nan" and "inf" say so outright, but
    // 1e308 hours is finite as written and overflows only when multiplied by 3600, since a double
    // ends near 1.8e308. Checking the parts alone would miss it; the computed time has to be
    // checked too.
    auto model = parser.parse(
        "<VAST version=\"4.0\"><Ad id=\"a\"><InLine><Pricing model=\"cpm\" currency=\"USD\">nan</Pricing>"
        "<Creatives><Creative><Linear><Duration>inf:00:00</Duration><TrackingEvents>"
        "<Tracking event=\"progress\" offset=\"nan\">http://h/p1</Tracking>"
        "<Tracking event=\"progress\" offset=\"1e308:00:00\">http://h/p2</Tracking>"
        "</TrackingEvents><Icons><Icon pxratio=\"nan\" duration=\"nan:00:00\" offset=\"00:00:inf\"/></Icons>"
        "</Linear><CompanionAds><Companion width=\"1\" height=\"1\" pxratio=\"-inf\"/></CompanionAds>"
        "</Creative></Creatives></InLine></Ad></VAST>");
    ASSERT_TRUE(model);
    // Encoding the whole model catches a non-finite number in any field it writes, beyond those
    // compared one by one below.
    const auto encoded = platform::json::encode(*model);
    ASSERT_TRUE(encoded.hasValue()) << encoded.error().description();
    // The at() calls throw if an element is missing, so a shorter list shows up as a failed test
    // and not as a read outside the list.
    const auto& ad = model->ads.at(0);
    EXPECT_FALSE(ad.pricing->pricing);
    const auto& linear = *ad.creatives.at(0).linear;
    // The same -1.0 that an unreadable text such as "abc" gives, so callers have one value to test
    // for.
    EXPECT_EQ(linear.duration, -1.0);
    // Both tracking events are kept with their offset unset; a bad offset does not cost the event
    // its URL.
    EXPECT_FALSE(linear.trackingEvents.at(0).offset);
    EXPECT_FALSE(linear.trackingEvents.at(1).offset);
    // What "absent" looks like depends on the field: an icon falls back to a ratio of 1.0 and
    // times of 0.0, whereas a companion's ratio below is simply left unset.
    EXPECT_EQ(linear.icons.at(0).pxratio, 1.0);
    EXPECT_EQ(linear.icons.at(0).duration, 0.0);
    EXPECT_EQ(linear.icons.at(0).offset, 0.0);
    EXPECT_FALSE(ad.creatives.at(0).companionAds->companions.at(0).pxRatio);
}

}  // namespace
}  // namespace orbelan
