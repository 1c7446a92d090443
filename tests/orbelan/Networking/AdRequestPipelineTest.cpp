// The ad-request pipeline: the order of its checks, what each format puts into the posted bid request,
// the auction's user id, and the native request carried as text.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LoopbackFixture.h"
#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/AnalyticsStorage.h"
#include "orbelan/Networking/AdNetwork.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "orbelan/Networking/AnonymousIdSource.h"
#include "orbelan/Networking/CappingManager.h"
#include "orbelan/Storage/Storage.h"
#include "platform/foundation/Sandbox.h"
#include "platform/json/Coding.h"
#include "platform/json/JsonReader.h"
#include "platform/system/Console.h"
#include "platform/time/Clock.h"
#include "support/ParsedJson.h"
#include "support/TemporaryDirectory.h"

namespace orbelan {
namespace {

using platform::JsonValue;
using testing::ScriptedResponse;
using testsupport::parse;

// These are the ids of the units in installContainer. They differ in their format text, which is
// what the format check looks at.
constexpr std::int64_t kAnyFormat = 10;
constexpr std::int64_t kBannerOnly = 11;
constexpr std::int64_t kCapitalBanner = 12;
constexpr std::int64_t kNoFormat = 13;
constexpr std::int64_t kVideoOnly = 14;

// The price goes through std::to_string, which writes six decimals: 2.0 becomes 2.000000, still a
// valid JSON number.
ScriptedResponse bidJSON(const std::string& id, double price) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = R"({"id":"r","seatbid":[{"bid":[{"id":")" + id + R"(","impid":"1","price":)" +
                    std::to_string(price) + R"(,"adm":"<ad>"}]}]})";
    return response;
}

// The first impression of a posted bid request (null when it has none).
JsonValue firstImpression(const JsonValue& bidRequest) {
    const JsonValue* imps = bidRequest.find("imp");
    // A missing "imp", one that is not an array and an empty array all give a null value, so a
    // caller's find is never made on a missing element.
    if (!imps || !imps->ifArray() || imps->ifArray()->empty()) return JsonValue();
    return imps->ifArray()->front();
}

// A nullopt format accepts every ad type used here, while an empty string accepts none. The 300 by
// 250 metadata is the size sent when the caller gives none.
Inventory unit(std::int64_t id, std::optional<std::string> format) {
    Inventory inventory;
    inventory.id = id;
    inventory.format = std::move(format);
    inventory.metadata.width = 300;
    inventory.metadata.height = 250;
    return inventory;
}

// Each test gets its own storage directory, Analytics engine and AdNetwork. The shared slots are
// process-wide, so SetUp replaces them rather than relying on what the previous test left.
class AdRequestPipelineTest : public test::LoopbackTest {
protected:
    void SetUp() override {
        // The sandbox root has to be set before Analytics is made, so that its files land in the
        // temporary directory.
        platform::Sandbox::setRoot(sandbox_.path().string());
        LoopbackTest::SetUp();
        auto configuration = std::make_shared<Configuration>(writeKey());
        configuration->values.autoAddOrbelanDestination = false;
        configuration->values.trackApplicationLifecycleEvents = false;
        Analytics::setSharedInstance(Analytics::make(configuration));
        AdNetwork::setSharedInstance(AdNetwork::make());
        server.route("POST", "/core", bidJSON("core-bid", 2.0));
    }
    void TearDown() override {
        // The condition is never true, so this runs the main loop for the full 20 milliseconds.
        // Callbacks still queued can finish while the server and the sandbox exist.
        platform::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(20));
        LoopbackTest::TearDown();
        // The root is reset before the directory member is destroyed, which happens only after
        // TearDown.
        platform::Sandbox::setRoot(std::nullopt);
    }

    // A write key of this test alone, so stored ids never leak between tests.
    static std::string writeKey() {
        // The running test's name makes the key unique.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string("pipeline-") + info->name();
    }

    // Hands the container straight to AdNetwork, as if a reply had arrived, so no container
    // request shows up among the server's requests.
    void installContainer(std::optional<Capping> capping = std::nullopt) {
        Container container;
        container.id = 77;
        container.core.url = server.url("/core");
        // The id kAnyFormat appears twice, first without a format and then as "video". Banner
        // requests for it succeed in the tests below, which shows that the first match wins.
        container.inventories = {unit(kAnyFormat, std::nullopt), unit(kBannerOnly, "banner"),
                                 unit(kCapitalBanner, "Banner"), unit(kNoFormat, ""),
                                 unit(kVideoOnly, "video"),      unit(kAnyFormat, "video")};
        if (capping) container.capping = *capping;
        AdNetwork::sharedInstance()->handleContainerResult(Result<Container>::success(container), writeKey(), {});
        // An ASSERT leaves only this helper, not the test that called it; the test is marked as
        // failed but goes on.
        ASSERT_TRUE(AdNetwork::sharedInstance()->container());
    }

    struct Outcome {
        std::optional<Result<Bid>> result;
        // True when the completion ran while the starting call was still on the stack, that is,
        // inline on the calling thread.
        bool beforeReturn = false;
    };
    template <class Start>
    Outcome run(Start start, bool waitForAuction = true) {
        // Both values live on the heap and are held by the completion too, so a completion that
        // arrives after run has returned still writes to valid memory.
        auto outcome = std::make_shared<Outcome>();
        auto returned = std::make_shared<bool>(false);
        start([outcome, returned](Result<Bid> result) {
            // The flag is set right after start returns. If it is still false here, the completion
            // came from inside that call.
            outcome->beforeReturn = !*returned;
            outcome->result = std::move(result);
        });
        *returned = true;
        // With waitForAuction false the main loop is not run, so a result can be present only if
        // it was delivered inline.
        if (waitForAuction) runUntil([&] { return outcome->result.has_value(); });
        return *outcome;
    }
    // The completion is moved on to the client, which then answers once: inline for a refused
    // request, or from the main queue after an auction.
    Outcome load(std::int64_t unitID, AdType type, std::optional<AdSize> size = std::nullopt) {
        return run([&](CompletionHandler<Bid> done) {
            AdNetworkApiClient::shared().loadAd(unitID, size, type, AdRequest(), std::move(done));
        });
    }

    // The bid request the core endpoint received last, parsed.
    JsonValue postedToCore() {
        // Later requests overwrite earlier ones, so the newest post to "/core" remains. Without
        // any post the value from the previous call is returned, so call this after a load that
        // really sent something.
        for (auto& request : server.requests()) {
            if (request.path == "/core") last_ = parse(request.body);
        }
        return last_;
    }
    // Counts only posts to the core endpoint, so requests to other paths do not disturb the check.
    std::size_t bidPosts() const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.path == "/core" ? 1 : 0;
        return count;
    }

    testsupport::TemporaryDirectory sandbox_;
    platform::ScopedManualClock clock_;
    JsonValue last_;
};

TEST_F(AdRequestPipelineTest, ChecksFailInTheirOrderOnTheCallingThreadBeforeAnythingIsSent) {
    // The flags describe the state to build before the call, and expected is the full text of the
    // error.
    struct Case {
        const char* label;
        bool container;
        bool blacklisted;
        std::int64_t unitID;
        AdType type;
        std::optional<AdSize> size;
        const char* expected;
    };
    // Several rows break more than one rule, so the message shows which check runs first. The
    // second row has no container and an unknown id but reports the blacklist. The width 320 is
    // fine, while 1e19 is finite but above the 64-bit maximum of about 9.22e18.
    const Case cases[] = {
        {"native refused before the blacklist", true, true, kAnyFormat, AdType::nativeAds, std::nullopt,
         "Could not create native via this function"},
        {"blacklist before container", false, true, 999, AdType::banner, std::nullopt, "Client is in blacklist"},
        {"container before inventory", false, false, 999, AdType::banner, std::nullopt, "Not found container"},
        {"unknown inventory", true, false, 999, AdType::banner, std::nullopt,
         "Couldn't find any inventory in container"},
        {"format compared with case", true, false, kCapitalBanner, AdType::banner, std::nullopt,
         "Inventory not support this format: banner"},
        {"empty format refuses", true, false, kNoFormat, AdType::video, std::nullopt,
         "Inventory not support this format: video"},
        {"first inventory of an id", true, false, kVideoOnly, AdType::banner, std::nullopt,
         "Inventory not support this format: banner"},
        // A size that is no number cannot be made at all; one beyond 64 bits reaches the gate.
        {"format before size", true, false, kBannerOnly, AdType::video, AdSize::forCustom(320, 1e19).value(),
         "Inventory not support this format: video"},
        {"size beyond 64 bits", true, false, kAnyFormat, AdType::video, AdSize::forCustom(320, 1e19).value(),
         "Invalid Ad size: width and height must be finite numbers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new AdNetwork brings an empty capping and no container, so no row inherits the state
        // of the one before.
        AdNetwork::setSharedInstance(AdNetwork::make());
        if (c.container) {
            installContainer();
        }
        // The blacklist is set after the container is installed, because a container brings its
        // own capping and would overwrite it.
        if (c.blacklisted) {
            Capping capping;
            capping.isBlacklist = 1;
            CappingManager::shared()->setConfig(capping);
        }
        Outcome outcome = load(c.unitID, c.type, c.size);
        ASSERT_TRUE(outcome.result.has_value());
        ASSERT_TRUE(outcome.result->isFailure());
        EXPECT_EQ(outcome.result->error().description(), c.expected);
        // A refusal is reported before loadAd returns, so callers must expect their completion to
        // run inside the call.
        EXPECT_TRUE(outcome.beforeReturn);
    }
    // Checked once after the loop, so it covers the whole table.
    EXPECT_EQ(bidPosts(), 0u) << "no bid request left";
}

TEST_F(AdRequestPipelineTest, BlacklistValuesOtherThanOneLetTheRequestGoOn) {
    for (std::int64_t value : {0, 2}) {
        Capping capping;
        capping.isBlacklist = value;
        // Here the capping arrives inside the container, the way a real reply delivers it. Only
        // the value 1 blocks, so 2 must pass just as 0 does.
        installContainer(capping);
        Outcome outcome = load(kAnyFormat, AdType::banner);
        ASSERT_TRUE(outcome.result && outcome.result->isSuccess()) << value;
        EXPECT_FALSE(outcome.beforeReturn) << "an auction's result comes from the main queue";
        EXPECT_EQ(outcome.result->value().id, "core-bid");
    }
}

TEST_F(AdRequestPipelineTest, BannerSendsOneTruncatedFormatFromTheSizeOrTheMetadata) {
    installContainer();
    // Fractions are cut off, not rounded: 320.9 gives 320, where rounding would give 321, and 50.5
    // gives 50.
    load(kBannerOnly, AdType::banner, AdSize::forCustom(320.9, 50.5).value());
    JsonValue imp = firstImpression(postedToCore());
    EXPECT_EQ(*imp.find("banner"), parse(R"({"format":[{"w":320,"h":50}]})"));
    EXPECT_EQ(imp.find("video"), nullptr);

    // Without a size the request falls back to the unit's metadata, 300 by 250.
    load(kBannerOnly, AdType::banner);
    imp = firstImpression(postedToCore());
    EXPECT_EQ(*imp.find("banner"), parse(R"({"format":[{"w":300,"h":250}]})"));
}

TEST_F(AdRequestPipelineTest, VideoTakesTheMetadataWithItsDefaults) {
    // This container is built by hand because the units need their own metadata, which
    // installContainer does not offer.
    Container container;
    container.id = 77;
    container.core.url = server.url("/core");
    // Only the width and height are set here. It shows the defaults: "video/mp4", protocols 2, 3
    // and 7, and linearity 1, with the other optional keys left out.
    Inventory bare = unit(1, "video");
    Inventory full = unit(2, "video");
    // An empty list is a value of its own. It is sent as "mimes":[] and the default type does not
    // take its place.
    full.metadata.mines = std::vector<std::string>{};
    full.metadata.protocols = std::vector<VideoProtocol>{VideoProtocol::vast3};
    full.metadata.linearity = 2;
    full.metadata.minDuration = 5;
    full.metadata.maxDuration = 30;
    full.metadata.skip = 1;
    full.metadata.skipMin = 6;
    full.metadata.skipAfter = 4;
    // Zero is not the same as absent: the request must carry "startdelay":0.
    full.metadata.startDelay = 0;
    full.metadata.minBitrate = 100;
    full.metadata.maxBitrate = 900;
    // The loop value is set but has no key in the expected request, so the comparison fails if it
    // ever gets sent.
    full.metadata.loop = 1;
    container.inventories = {bare, full};
    AdNetwork::sharedInstance()->handleContainerResult(Result<Container>::success(container), writeKey(), {});

    load(1, AdType::video);
    EXPECT_EQ(*firstImpression(postedToCore()).find("video"),
              parse(R"({"mimes":["video/mp4"],"protocols":[2,3,7],"w":300,"h":250,"linearity":1})"));
    // The size passed in wins over the metadata and is cut to whole numbers, so 640.2 by 360.7
    // becomes 640 by 360.
    load(2, AdType::video, AdSize::forCustom(640.2, 360.7).value());
    EXPECT_EQ(*firstImpression(postedToCore()).find("video"),
              parse(R"({"mimes":[],"minduration":5,"maxduration":30,"protocols":[3],"w":640,"h":360,
                        "startdelay":0,"linearity":2,"skip":1,"skipmin":6,"skipafter":4,"minbitrate":100,
                        "maxbitrate":900})"));
}

TEST_F(AdRequestPipelineTest, UserIdIsTheStoredAnonymousIdOrAFreshOne) {
    installContainer();
    {
        // Nothing is stored under this test's key yet. The block ends this capture before the
        // second one starts, so their lines stay apart.
        platform::Console::Capture console;
        load(kAnyFormat, AdType::banner);
        // The parsed request is kept in a variable because find returns pointers into it.
        const JsonValue posted = postedToCore();
        const JsonValue* user = posted.find("user");
        ASSERT_NE(user, nullptr);
        const JsonValue* id = user->find("id");
        ASSERT_NE(id, nullptr);
        ASSERT_TRUE(id->ifString().has_value());
        // A fresh id has 36 characters, the length of a UUID written with its hyphens.
        EXPECT_EQ(id->ifString()->size(), 36u);
        // The line about an id from Analytics must not appear when the id was newly made.
        for (const auto& line : console.lines()) EXPECT_EQ(line.find("AdNetwork AnonymousID"), std::string::npos);
    }
    // The id is written through the shared engine's storage, the same place the auction reads it
    // from, so the next load picks it up.
    AnalyticsStorage::of(*Analytics::sharedInstance())
        ->write(Storage::Constants::anonymousId, std::optional<std::string>("stored-anon"));
    platform::Console::Capture console;
    load(kAnyFormat, AdType::banner);
    const JsonValue posted = postedToCore();
    EXPECT_EQ(*posted.find("user")->find("id"), JsonValue("stored-anon"));
    // The line gives only the length, not the id: "stored-anon" has 11 characters.
    EXPECT_EQ(console.lines().front(), "AdNetwork AnonymousID from Analytics = (11 characters)");
}

TEST_F(AdRequestPipelineTest, NativeRequestTravelsAsJSONTextWithTheFixedParameters) {
    installContainer();
    Asset::Request title;
    title.id = 1;
    // This asset sets its required flag and a title length, which comes out as "len":90. The plain
    // asset below sets only its id and must still carry "required":0.
    title.required = 1;
    title.title = AssetTitle::Request{};
    title.title->length = 90;
    Asset::Request plain;
    plain.id = 2;
    Outcome outcome = run([&](CompletionHandler<Bid> done) {
        AdNetworkApiClient::shared().loadNativeAd(kAnyFormat, {title, plain}, AdRequest(), std::move(done));
    });
    ASSERT_TRUE(outcome.result && outcome.result->isSuccess());
    const JsonValue posted = postedToCore();
    const JsonValue imp = firstImpression(posted);
    EXPECT_EQ(imp.find("banner"), nullptr);
    EXPECT_EQ(imp.find("video"), nullptr);
    const JsonValue* native = imp.find("native");
    ASSERT_NE(native, nullptr);
    // The fixed parameters belong inside the request text. A third key here would mean that one of
    // them had leaked into the outer object.
    ASSERT_EQ(native->ifObject()->size(), 2u) << "only request and ver";
    EXPECT_EQ(*native->find("ver"), JsonValue("1.2"));
    // The request is JSON inside a JSON string, so it has to be parsed a second time. Comparing
    // parsed values also keeps the order of keys from mattering.
    ASSERT_TRUE(native->find("request")->ifString().has_value());
    EXPECT_EQ(parse(*native->find("request")->ifString()),
              parse(R"({"assets":[{"id":1,"required":1,"title":{"len":90}},{"id":2,"required":0}],"ver":"1.2",
                        "plcmttype":1,"plcmtcnt":1,"seq":0,"aurlsupport":0,"durlsupport":0,"privacy":0})"));
    EXPECT_EQ(*posted.find("ext"), parse("{}"));
}

TEST_F(AdRequestPipelineTest, NativeRequestToAnInventoryOfAnotherFormatFailsAtOnce) {
    installContainer();
    // The asset list is empty, yet the answer is about the format, so that check must come before
    // any complaint about assets. Passing false skips the wait, so the refusal has to arrive
    // inline.
    Outcome outcome = run(
        [&](CompletionHandler<Bid> done) {
            AdNetworkApiClient::shared().loadNativeAd(kBannerOnly, {}, AdRequest(), std::move(done));
        },
        false);
    ASSERT_TRUE(outcome.result && outcome.result->isFailure());
    EXPECT_EQ(outcome.result->error().description(), "Inventory not support this format: native-ads");
    EXPECT_TRUE(outcome.beforeReturn);
}

using AdRequestPipelineDeathTest = AdRequestPipelineTest;

// The alias gives these tests a suite name ending in DeathTest, which GoogleTest runs ahead of the
// other suites, while the fixture stays the same.
TEST_F(AdRequestPipelineDeathTest, EachMissingServiceStopsWithItsMessage) {
    // The fixture's server and the kit's queues run threads: a forked child could inherit a held lock.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A container is needed so that the later cases get past the container check and reach the
    // point where Analytics is used.
    installContainer();
    // The statement runs only in the child process. Clearing a slot there leaves the parent's
    // slots intact, so each case starts with the other services in place.
    EXPECT_DEATH(
        {
            CappingManager::setShared(nullptr);
            load(kAnyFormat, AdType::banner);
        },
        "Use CappingManager before setup");
    EXPECT_DEATH(
        {
            AdNetwork::setSharedInstance(nullptr);
            load(kAnyFormat, AdType::banner);
        },
        "Use AdNetwork before setup");
    // By this point the capping, container and format checks have passed; the engine is first
    // needed for the auction's user id.
    EXPECT_DEATH(
        {
            Analytics::setSharedInstance(nullptr);
            load(kAnyFormat, AdType::banner);
        },
        "\\[OrbelanUniversalSDK\\] Use Analytics before setup. Please call `OrbelanUniversalSDK.start\\(\\)`");
    // A process where no engine was ever shared has no reader of the stored id either.
    EXPECT_DEATH(
        {
            AnonymousIdSource::setReader(nullptr);
            load(kAnyFormat, AdType::banner);
        },
        "\\[OrbelanUniversalSDK\\] Use Analytics before setup. Please call `OrbelanUniversalSDK.start\\(\\)`");
}

TEST_F(AdRequestPipelineTest, MissingEngineIsNotNeededWhenAnEarlierCheckFails) {
    // No container is installed, so the load stops at that check and the missing engine is never
    // asked for. If the engine were looked up earlier, this would end the process instead of
    // giving an error.
    Analytics::setSharedInstance(nullptr);
    Outcome outcome = load(kAnyFormat, AdType::banner);
    ASSERT_TRUE(outcome.result && outcome.result->isFailure());
    EXPECT_EQ(outcome.result->error().description(), "Not found container");
}

}  // namespace
}  // namespace orbelan
