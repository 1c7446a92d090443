// The native-ad loader and the ad it builds: the asset list from inventory metadata, the native auction
// against a loopback core bidder, what reaches the completion and the delegate, and the ad's trackers.
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "NativeAdSamples.h"
#include "orbelan/Ads/Native/NativeAd.h"
#include "orbelan/Ads/Native/NativeAdLoader.h"
#include "platform/json/Coding.h"
#include "platform/system/Console.h"
#include "support/AuctionFixture.h"
#include "support/ParsedJson.h"
#include "support/RecordingAdController.h"

namespace orbelan {
namespace {

using testsupport::adFrom;
using testsupport::parse;
using testsupport::RecordingAdController;
using Ping = RecordingAdController::Ping;

// Four inventories cover the paths of a load: one that can win, one with assets but another
// format, one without an asset list, and one whose entries all convert to nothing. The tests use
// 999 as an id that SetUp does not install.
constexpr std::int64_t kNative = 5;
constexpr std::int64_t kBanner = 6;
constexpr std::int64_t kNoAssets = 7;
constexpr std::int64_t kEverythingDropped = 8;

JSON json(std::string_view text) { return JSON::fromJsonValue(parse(text)); }

// The elements of a JSON list, so that entries need not be objects.
std::vector<JSON> entries(std::string_view list) {
    // The text must be a JSON array, because the result of ifArray is dereferenced unchecked.
    std::vector<JSON> result;
    // The parsed value is kept in a named variable because the loop walks an array inside it.
    // Looping over a temporary's array could leave the range pointing at a destroyed value.
    const auto parsed = parse(list);
    for (const auto& element : *parsed.ifArray()) result.push_back(JSON::fromJsonValue(element));
    return result;
}

// Passing nullopt for the assets is not the same as passing an empty list: without a list no
// native request can be made, while a list whose entries are all dropped still gives an empty
// request.
Inventory inventory(std::int64_t id, std::optional<std::string> format, std::optional<std::vector<JSON>> assets) {
    Inventory unit;
    unit.id = id;
    unit.format = std::move(format);
    unit.metadata.assets = std::move(assets);
    return unit;
}

// The text of the error a markup that is no native response fails with.
std::string conversionText() {
    // The expected text is taken from the error type itself, so the tests follow whatever wording
    // description() gives for this reason.
    return OrbelanSDKError::generalError(
               OrbelanSDKError::GeneralErrorReason::conversionError("NativeAdResponse", platform::TextEncoding::utf8))
        .description();
}

// Records what reaches a delegate, and in which order relative to the completion.
struct RecordingDelegate : NativeAdLoaderDelegate {
    // Not owned. The vector belongs to the test, is shared with the completion in load, and has to
    // outlive both. Null switches the recording of order off.
    std::vector<std::string>* order = nullptr;
    std::shared_ptr<NativeAd> ad;
    std::optional<std::string> error;
    // Counts both overloads together, so a value of 1 means one outcome was reported, and not a
    // success as well as a failure.
    int calls = 0;
    // The unit can be checked against kNative because no other inventory here loads an ad. The
    // failure overload ignores its unit, since failures are provoked with several ids.
    void nativeAdLoader(std::int64_t unit, const std::shared_ptr<NativeAd>& loaded) override {
        EXPECT_EQ(unit, kNative);
        ++calls;
        ad = loaded;
        if (order) order->push_back("delegate");
    }
    void nativeAdLoader(std::int64_t, const OrbelanSDKError& failure) override {
        ++calls;
        error = failure.description();
        if (order) order->push_back("delegate");
    }
};

// What one load gave its completion.
struct Answer {
    // Empty until the completion has run, which is the condition load waits for.
    std::optional<Result<std::any>> result;
    // True when the completion ran inside loadNativeAd, as it does for failures found before an
    // auction starts.
    bool beforeReturn = false;
    int calls = 0;

    // Gives null both for a failure and for a missing answer, so a test checks for null and prints
    // error() beside it. The any_cast throws if the success holds anything but a shared_ptr to
    // NativeAd, which pins the type the completion receives.
    std::shared_ptr<NativeAd> ad() const {
        if (!result || !result->isSuccess()) return nullptr;
        return std::any_cast<std::shared_ptr<NativeAd>>(result->value());
    }
    // An empty string stands for a success as well as for no answer, so on its own it does not
    // prove that the load succeeded.
    std::string error() const { return result && result->isFailure() ? result->error().description() : ""; }
};

// Tests either run a whole auction through load or call one step of the loader directly, such as
// makeAssetRequest, makeNativeRequest, handleNativeResponse or performTracker. Pings are read from
// the recorder instead of being looked for on the network.
class NativeAdLoaderTest : public testsupport::AuctionTest {
protected:
    void SetUp() override {
        AuctionTest::SetUp();
        // The two entries of kNative both convert, which is where the asset count of 2 in later
        // tests comes from. The entries of kEverythingDropped are a number, a string and an object
        // whose type has the wrong case.
        installContainer(
            {inventory(kNative, "native-ads",
                       std::vector<JSON>{json(R"({"type":"title"})"), json(R"({"type":"icon","w":50,"h":50})")}),
             inventory(kBanner, "banner", std::vector<JSON>{json(R"({"type":"title"})")}),
             inventory(kNoAssets, std::nullopt, std::nullopt),
             inventory(kEverythingDropped, std::nullopt, entries(R"([5, "title", {"type":"Title"}])"))});
        recorder = RecordingAdController::install();
    }

    // Runs one load from start to end on a fresh loader and returns a copy of what the completion
    // recorded. Tests that also look at the delegate keep their own pointer to it.
    Answer load(std::int64_t unit, std::shared_ptr<NativeAdLoaderDelegate> delegate = nullptr,
                std::vector<std::string>* order = nullptr) {
        // Both values live on the heap and are captured by value. A failed wait below does not end
        // this function, so a late completion may still run after load has returned and must not
        // write to its stack.
        auto answer = std::make_shared<Answer>();
        auto returned = std::make_shared<bool>(false);
        auto loader = NativeAdLoader::make(unit);
        loader->setDelegate(std::move(delegate));
        // The order vector is captured as a raw pointer, so unlike the answer it has to be kept
        // alive by the caller.
        loader->setCompletion([answer, returned, order](Result<std::any> result) {
            ++answer->calls;
            // The flag is still false while loadNativeAd is running, so a completion called from
            // inside it records true, and one that comes later from the run loop records false.
            answer->beforeReturn = !*returned;
            answer->result = std::move(result);
            if (order) order->push_back("completion");
        });
        // The delegate and the completion have to be set before this call, because an early
        // failure, such as the wrong format of kBanner, is reported before it returns.
        loader->loadNativeAd(AdRequest());
        *returned = true;
        loader.reset();  // the auction keeps the loader alive
        EXPECT_TRUE(runUntil([&] { return answer->result.has_value(); }));
        // The completion comes before the delegate, so waiting for the result alone could return
        // too soon for the delegate's record. Draining the loop also lets an unwanted second
        // completion show up in calls.
        platform::RunLoop::main().runUntilIdle(std::chrono::seconds(5));
        return *answer;
    }

    // Holds the pings made during a test. Tests that loop over several cases clear it before each
    // one.
    std::shared_ptr<RecordingAdController> recorder;
};

TEST_F(NativeAdLoaderTest, MetadataEntriesBecomeAssetRequests) {
    // Each row pairs a metadata entry with the whole request it must become. A missing "required"
    // gives 0, a title without a length gives 140, and width_min turns into wmin. A key the loader
    // does not use, like "other", leaves no trace. The type must match exactly, so "likes" and
    // "Title" give no request.
    const struct {
        const char* entry;
        std::optional<const char*> request;
    } cases[] = {
        {R"({"type":"title"})", R"({"id":3,"required":0,"title":{"len":140}})"},
        {R"({"type":"title","length":25,"required":false})", R"({"id":3,"required":0,"title":{"len":25}})"},
        {R"({"type":"icon","w":50,"h":50,"required":true})", R"({"id":1,"required":1,"img":{"type":1,"w":50,"h":50}})"},
        {R"({"type":"img","width_min":300,"height_min":200,"mimes":["image/png"],"other":1})",
         R"({"id":2,"required":0,"img":{"type":3,"wmin":300,"hmin":200,"mimes":["image/png"]}})"},
        {R"({"type":"video"})",
         R"({"id":7,"required":0,"video":{"mimes":["video/mp4"],"minduration":5,"maxduration":30,"protocols":[2,3,7]}})"},
        {R"({"type":"video","protocols":[7],"min_duration":1,"max_duration":9,"mimes":["video/webm"]})",
         R"({"id":7,"required":0,"video":{"mimes":["video/webm"],"minduration":1,"maxduration":9,"protocols":[7]}})"},
        {R"({"type":"like","length":10})", R"({"id":9,"required":0,"data":{"type":4,"len":10}})"},
        {R"({"type":"sponsored"})", R"({"id":6,"required":0,"data":{"type":1}})"},
        {R"({"type":"saleprice"})", R"({"id":12,"required":0,"data":{"type":7}})"},
        {R"({"type":"phone"})", R"({"id":13,"required":0,"data":{"type":8}})"},
        {R"({"type":"ctatext"})", R"({"id":5,"required":0,"data":{"type":12}})"},
        {R"({"type":"displayurl"})", R"({"id":16,"required":0,"data":{"type":11}})"},
        // A value of the wrong type counts as absent.
        {R"({"type":"title","length":"long","required":"yes"})", R"({"id":3,"required":0,"title":{"len":140}})"},
        {R"({"type":"likes"})", std::nullopt},
        {R"({"type":"Title"})", std::nullopt},
        {R"({"type":3})", std::nullopt},
        {R"({"required":true})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        auto request = NativeAdLoader::makeAssetRequest(json(c.entry));
        // This has to be an assertion that ends the test, because past the next line both
        // optionals are dereferenced.
        ASSERT_EQ(request.has_value(), c.request.has_value());
        if (!request) continue;
        auto encoded = platform::json::encodeText(*request);
        ASSERT_TRUE(encoded);
        // Both sides are parsed before they are compared, so spacing in the encoded text does not
        // matter, while a missing or additional key still fails the row.
        EXPECT_EQ(parse(*encoded), parse(*c.request)) << *encoded;
    }
}

TEST_F(NativeAdLoaderTest, EntriesThatAreNotObjectsAreDropped) {
    // Two of the entries contain the word title, which shows that a bare string or a list is not
    // read as a type name.
    for (const auto& entry : entries(R"([5, "title", ["title"], null, true])")) {
        EXPECT_FALSE(NativeAdLoader::makeAssetRequest(entry)) << entry.toString();
    }
}

TEST_F(NativeAdLoaderTest, TheAssetListNeedsAContainerAnInventoryAndItsAssets) {
    EXPECT_EQ(NativeAdLoader::make(kNative)->makeNativeRequest()->size(), 2u);
    // An unknown inventory and one without an asset list both give no list at all, and a load
    // reports the two with the same text.
    EXPECT_FALSE(NativeAdLoader::make(999)->makeNativeRequest());
    EXPECT_FALSE(NativeAdLoader::make(kNoAssets)->makeNativeRequest());
    auto dropped = NativeAdLoader::make(kEverythingDropped)->makeNativeRequest();
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(dropped->empty()) << "an empty list is still a list";

    // The new network has no container, so even kNative is no longer found. This step comes last
    // because the checks above need the container from SetUp.
    AdNetwork::setSharedInstance(AdNetwork::make());
    EXPECT_FALSE(NativeAdLoader::make(kNative)->makeNativeRequest());
}

TEST_F(NativeAdLoaderTest, ALoadedAdReachesTheCompletionThenTheDelegate) {
    // The icon is answered with a height of 40 although the metadata asks for 50, so the checks
    // below can tell the response's size from the requested one.
    setCoreMarkup(R"({"ver":"1.2","assets":[{"id":3,"title":{"len":40,"text":"Hello"}},
        {"id":1,"img":{"url":"https://img.example/i.png","w":50,"h":40}}],
        "link":{"url":"https://ad.example/landing"},
        "eventtrackers":[{"event":1,"method":1,"url":"https://t.example/imp?r={{REQUEST_ID}}"}]})");
    setCoreViewable("https://t.example/view?r={{REQUEST_ID}}");
    std::vector<std::string> order;
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->order = &order;

    auto answer = load(kNative, delegate, &order);
    ASSERT_NE(answer.ad(), nullptr) << answer.error();
    // A won auction answers from the run loop, after loadNativeAd has returned, unlike the early
    // failures.
    EXPECT_FALSE(answer.beforeReturn);
    EXPECT_EQ(order, (std::vector<std::string>{"completion", "delegate"}));
    // Compares pointers: the delegate receives the same ad object as the completion, not a second
    // one built from the same markup.
    EXPECT_EQ(delegate->ad, answer.ad());

    const auto& ad = *answer.ad();
    EXPECT_EQ(ad.title(), "Hello");
    EXPECT_EQ(ad.iconUrl(), "https://img.example/i.png");
    // The height is 40, from the response, and not the 50 of the asset request.
    EXPECT_EQ(ad.iconImageMetadata(), (NativeAd::ImageMetadata{"https://img.example/i.png", 50, 40}));
    ASSERT_TRUE(ad.link());
    EXPECT_EQ(ad.link()->url, "https://ad.example/landing");
    // The macro is still in the stored URL. It is filled in when the tracker is pinged, not when
    // the ad is built.
    EXPECT_EQ(ad.viewable(), "https://t.example/view?r={{REQUEST_ID}}");

    // The request id is the bid request's, and the native request travelled as text in the impression.
    const auto posted = coreRequests();
    // Ends the test if no request was posted, since posted[0] is read next.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(ad.requestId(), *posted[0].find("id")->ifString());
    const auto& impression = posted[0].find("imp")->ifArray()->front();
    // The request field is a JSON string that itself holds JSON, so it has to be parsed a second
    // time before its assets can be counted.
    auto native = parse(*impression.find("native")->find("request")->ifString());
    EXPECT_EQ(native.find("assets")->ifArray()->size(), 2u);
    EXPECT_TRUE(recorder->pings().empty()) << "loading pings nothing";
}

TEST_F(NativeAdLoaderTest, FailuresReachTheCompletionAndTheDelegateWithTheirTexts) {
    const std::string conversion = conversionText();
    const struct {
        const char* what;
        std::int64_t unit;
        // With nullopt the core bidder makes no bid. In the first three rows the markup plays no
        // part, because those loads fail before an auction.
        std::optional<std::string> markup;
        std::string text;
        // The asset list and the format are checked before the auction, so those failures arrive
        // inside the call. A missing bid or a bad markup is known only once the bidder has
        // answered.
        bool beforeReturn;
    } cases[] = {
        {"unknown inventory", 999, "{}", "Couldn't determine assets from metadata", true},
        {"no asset list", kNoAssets, "{}", "Couldn't determine assets from metadata", true},
        {"wrong format", kBanner, "{}", "Inventory not support this format: native-ads", true},
        {"no bid", kNative, std::nullopt, "No available Ad", false},
        {"markup not JSON", kNative, "<html>banner</html>", conversion, false},
        {"markup without ver", kNative, R"({"assets":[]})", conversion, false},
        {"markup wrapped under native", kNative, R"({"native":{"ver":"1.2"}})", conversion, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setCoreMarkup(c.markup);
        auto delegate = std::make_shared<RecordingDelegate>();
        auto answer = load(c.unit, delegate);
        // Exactly one answer is expected on each side, so a path that reports a failure and then
        // carries on would be caught here or at the delegate's count.
        EXPECT_EQ(answer.calls, 1);
        EXPECT_EQ(answer.error(), c.text);
        EXPECT_EQ(answer.beforeReturn, c.beforeReturn);
        EXPECT_EQ(delegate->calls, 1);
        EXPECT_EQ(delegate->error, c.text);
    }
}

// The host's answer keeps the kit's fixed text; the console line beside it says what was wrong with the markup, down
// to the key, so that a bidder's markup can be mended. A markup that decodes writes no line.
TEST_F(NativeAdLoaderTest, AMarkupThatDoesNotDecodeIsToldWithTheDecodersReason) {
    // The error text is the same for each markup that does not decode, so the rows differ in the
    // reason alone, which is a fragment to be found in the console line.
    const std::string conversion = conversionText();
    const struct {
        const char* what;
        std::string markup;
        std::string reason;  // empty: the markup decodes
    } cases[] = {
        {"not JSON", "<html>banner</html>", "not valid JSON"},
        {"no ver", R"({"assets":[]})", "ver"},
        {"wrapped under native", R"({"native":{"ver":"1.2"}})", "ver"},
        {"privacy as a URL", R"({"ver":"1.2","privacy":"https://privacy.example/"})", "privacy"},
        {"title without len", R"({"ver":"1.2","assets":[{"id":3,"title":{"text":"T"}}]})", "len"},
        {"an object under ext", R"({"ver":"1.2","assets":[{"id":3,"title":{"len":1,"text":"T","ext":{}}}]})", "ext"},
        {"a native response", R"({"ver":"1.2","assets":[{"id":3,"title":{"len":1,"text":"T"}}]})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setCoreMarkup(c.markup);
        std::vector<std::pair<platform::Console::Level, std::string>> heard;
        // Guards heard in case a console line is written from a thread other than the test's.
        std::mutex lock;
        // The sink captures locals of this loop pass by reference, so it must be removed before
        // the pass ends.
        platform::Console::setSink([&](platform::Console::Level level, std::string_view line) {
            const std::lock_guard guard(lock);
            // Other console output is let through unrecorded, otherwise it would upset the
            // expected counts of one line or none.
            if (line.starts_with("Native ad for inventory")) heard.emplace_back(level, line);
        });
        const auto answer = load(kNative);
        // Removed before heard is read and before the assertion below can leave the test, as a
        // sink that stayed behind would refer to destroyed locals.
        platform::Console::setSink(nullptr);
        const std::lock_guard guard(lock);
        if (c.reason.empty()) {
            EXPECT_NE(answer.ad(), nullptr);
            EXPECT_TRUE(heard.empty());
            continue;
        }
        EXPECT_EQ(answer.error(), conversion) << "the error's own text stays as it is";
        // Ends the test unless there is exactly one line, which also protects the reads of
        // heard[0].
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].first, platform::Console::Level::error);
        const std::string& line = heard[0].second;
        EXPECT_TRUE(line.starts_with("Native ad for inventory " + std::to_string(kNative) + ": " + conversion +
                                     " The winning markup is no native response: "))
            << line;
        // The search starts behind the conversion text, so a short reason such as "ver" cannot be
        // matched inside that text. The fixed sentence that follows contains none of the reasons,
        // so a match has to come from the decoder's part.
        EXPECT_NE(line.find(c.reason, line.find(conversion) + conversion.size()), std::string::npos) << line;
    }
}

TEST_F(NativeAdLoaderTest, AWinningBidWithoutMarkupIsReportedNotDropped) {
    auto loader = NativeAdLoader::make(kNative);
    auto delegate = std::make_shared<RecordingDelegate>();
    loader->setDelegate(delegate);
    std::optional<std::string> error;
    // The callback reads error() directly, so it relies on the result being a failure.
    loader->setCompletion([&](Result<std::any> result) { error = result.error().description(); });
    Bid bid("b", "1", 1.0f, "", "REQ");
    // Makes the markup absent, which is a different state from an empty string.
    bid.adMarkup.reset();
    // The bid is handed over without an auction and the run loop is not turned afterwards, so both
    // reports must have been made by the time this call returns.
    loader->handleNativeResponse(Result<Bid>::success(bid));
    EXPECT_EQ(error, "No ad markup in the winning bid");
    EXPECT_EQ(delegate->error, "No ad markup in the winning bid");
}

TEST_F(NativeAdLoaderTest, TheAdIsBuiltFromAssetsByIdLaterAssetsWinning) {
    // Each asset carries its own value, so two ids mapped to each other's fields would show up.
    // Ids 0 and 17 are there to show that an id outside 1 to 16 does not disturb the fields
    // checked.
    auto full = adFrom(R"({"ver":"1.2","assets":[
        {"id":1,"img":{"url":"icon"}},{"id":2,"img":{"url":"main","w":300,"h":200}},{"id":3,"title":{"len":40,"text":"t"}},
        {"id":4,"data":{"value":"d4"}},{"id":5,"data":{"value":"d5"}},{"id":6,"data":{"value":"d6"}},
        {"id":7,"video":{"vasttag":"<VAST/>"}},{"id":8,"data":{"value":"d8"}},{"id":9,"data":{"value":"d9"}},
        {"id":10,"data":{"value":"d10"}},{"id":11,"data":{"value":"d11"}},{"id":12,"data":{"value":"d12"}},
        {"id":13,"data":{"value":"d13"}},{"id":14,"data":{"value":"d14"}},{"id":15,"data":{"value":"d15"}},
        {"id":16,"data":{"value":"d16"}},{"id":0,"data":{"value":"zero"}},{"id":17,"data":{"value":"seventeen"}}]})");
    ASSERT_NE(full, nullptr);
    const std::vector<std::pair<std::optional<std::string>, std::string>> fields = {
        {full->iconUrl(), "icon"},
        {full->mainImageUrl(), "main"},
        {full->title(), "t"},
        {full->description(), "d4"},
        {full->ctaDescription(), "d5"},
        {full->sponsored(), "d6"},
        {full->videoVastTag(), "<VAST/>"},
        {full->rating(), "d8"},
        {full->likes(), "d9"},
        {full->downloads(), "d10"},
        {full->price(), "d11"},
        {full->salePrice(), "d12"},
        {full->phone(), "d13"},
        {full->address(), "d14"},
        {full->additionalDescription(), "d15"},
        {full->displayUrl(), "d16"},
    };
    for (const auto& [value, expected] : fields) EXPECT_EQ(value, expected);
    EXPECT_EQ(full->mainImageMetadata(), (NativeAd::ImageMetadata{"main", 300, 200}));
    EXPECT_FALSE(full->iconImageMetadata()) << "an icon without sizes has no metadata";

    // Two titles: the second wins, and a second without a title part clears the field. An icon with a width
    // but no height keeps no metadata, and one with both after it sets it.
    auto twice = adFrom(
        R"({"ver":"1.2","assets":[{"id":3,"title":{"len":40,"text":"first"}},{"id":3,"title":{"len":40,"text":"second"}},
        {"id":4,"data":{"value":"kept"}},{"id":4,"title":{"len":40,"text":"wrong part"}},
        {"id":1,"img":{"url":"a","w":10}},{"id":2,"img":{"url":"b","w":1,"h":2}},{"id":2,"img":{"url":"c"}}]})");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->title(), "second");
    // The second asset with id 4 has a title but no data part, so it replaces "kept" with nothing
    // instead of being skipped.
    EXPECT_FALSE(twice->description());
    EXPECT_EQ(twice->iconUrl(), "a");
    EXPECT_FALSE(twice->iconImageMetadata());
    // The URL and the metadata follow different rules. Image "b" sets both, then "c" without sizes
    // replaces only the URL, so the metadata still names "b" and its size of 1 by 2.
    EXPECT_EQ(twice->mainImageUrl(), "c");
    EXPECT_EQ(twice->mainImageMetadata(), (NativeAd::ImageMetadata{"b", 1, 2})) << "metadata keeps the sized image";

    // Assets without ids fill nothing; the link, trackers, request id and viewable URL are still set.
    auto anonymous = adFrom(R"({"ver":"1.2","assets":[{"title":{"len":40,"text":"x"}},{"img":{"url":"y"}}],
        "link":{"url":"https://l"},"eventtrackers":[{"event":1,"method":1,"url":"https://t"}]})",
                            "https://v");
    ASSERT_NE(anonymous, nullptr);
    EXPECT_FALSE(anonymous->title());
    EXPECT_FALSE(anonymous->mainImageUrl());
    EXPECT_TRUE(anonymous->link());
    EXPECT_EQ(anonymous->eventTrackers()->size(), 1u);
    // No request id is passed to adFrom here, so this is the one the helper fills in.
    EXPECT_EQ(anonymous->requestId(), "REQ");
    EXPECT_EQ(anonymous->viewable(), "https://v");
}

TEST_F(NativeAdLoaderTest, TheAdPingsOnlyTheFirstImageImpressionTrackerAndTheViewableURL) {
    const struct {
        const char* what;
        const char* trackers;
        std::optional<std::string> viewable;
        std::optional<std::string> requestId;
        // The pings in their expected order, the impression tracker before the viewable URL.
        std::vector<Ping> pings;
    } cases[] = {
        {"javascript passed over",
         R"([{"event":1,"method":2,"url":"https://t/js"},{"event":2,"method":1,"url":"https://t/v50"},
             {"event":1,"method":1,"url":"https://t/a?r={{REQUEST_ID}}"},{"event":1,"method":1,"url":"https://t/b"}])",
         "https://t/view/{{REQUEST_ID}}",
         "R1",
         {{"https://t/a?r=R1", AdTrackerType::rendered}, {"https://t/view/R1", AdTrackerType::viewable}}},
        {"first image tracker without URL stops the search",
         R"([{"event":1,"method":1},{"event":1,"method":1,"url":"https://t/b"}])",
         std::nullopt,
         "R1",
         {}},
        {"no request id: nothing",
         R"([{"event":1,"method":1,"url":"https://t/a"}])",
         "https://t/view",
         std::nullopt,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One recorder serves all the rows, so pings left from the row before would be counted
        // again.
        recorder->clear();
        // The markup has no assets key, so an ad can be built from a response that holds nothing
        // but its version and trackers.
        auto ad = adFrom(std::string(R"({"ver":"1.2","eventtrackers":)") + c.trackers + "}", c.viewable, c.requestId);
        ASSERT_NE(ad, nullptr);
        // In the first row the search passes the tracker with method 2 and the one with event 2,
        // takes the third and never reaches the fourth. In the last row the missing request id
        // holds back the viewable URL as well as the impression.
        ad->performTrackers();
        EXPECT_EQ(recorder->pings(), c.pings);
    }
}

TEST_F(NativeAdLoaderTest, PerformTrackerPingsOnlyOneWholeAbsoluteLink) {
    // The loader is needed just for performTracker, so no auction is started.
    auto loader = NativeAdLoader::make(kNative);
    const struct {
        const char* url;
        // Nullopt means that nothing may be pinged. Surrounding blanks are refused and not
        // trimmed, so a single leading space or a trailing newline is enough. A link without a
        // scheme or without a host, or with a scheme other than http or https, is refused too.
        std::optional<const char*> pinged;
    } cases[] = {
        {"https://t.example/p?r={{REQUEST_ID}}", "https://t.example/p?r=R7"},
        {"http://t.example:8080/p", "http://t.example:8080/p"},
        {"not a link", std::nullopt},
        {"https://t.example/p and more words", std::nullopt},
        {" https://t.example/p", std::nullopt},
        {"https://t.example/p\n", std::nullopt},
        {"ftp://t.example/p", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"//t.example/p", std::nullopt},
        {"https://", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        recorder->clear();
        loader->performTracker(c.url, "R7", AdTrackerType::clicked);
        if (c.pinged) {
            // Compares the whole list, so a second ping or a different tracker type would fail as
            // well.
            EXPECT_EQ(recorder->pings(), (std::vector<Ping>{{*c.pinged, AdTrackerType::clicked}}));
        } else {
            EXPECT_TRUE(recorder->pings().empty());
        }
    }
}

TEST_F(NativeAdLoaderTest, ImageGettersWithoutAUsableURLFailAtOnce) {
    // Covers two cases with one ad: there is no asset with id 1, so the icon URL is missing, while
    // the main image has a URL that cannot be used.
    auto ad = adFrom(R"({"ver":"1.2","assets":[{"id":2,"img":{"url":"not a url"}}]})");
    ASSERT_NE(ad, nullptr);
    std::vector<std::string> errors;
    auto record = [&](Result<Image> result) {
        // A success would add an empty string, so it shows up as a mismatch instead of going
        // unnoticed.
        errors.push_back(result.isFailure() ? result.error().description() : "");
    };
    ad->getIconImage(record);
    ad->getMainImage(record);
    // The run loop is not turned between the getters and this check, so both callbacks must have
    // run inside their calls.
    EXPECT_EQ(errors, (std::vector<std::string>{"Invalid main image URL", "Invalid main image URL"}));
}

}  // namespace
}  // namespace orbelan
