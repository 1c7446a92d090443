// The video ad loader: the order and thread of its answers and the texts of its failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orbelan/Ads/AdsFixture.h"
#include "orbelan/Ads/Video/VideoAdLoader.h"

namespace orbelan {
namespace {

// The two units the container holds. The tests use 999 as an id that is in neither.
constexpr std::int64_t kAnyFormat = 7;
constexpr std::int64_t kBannerOnly = 8;

// Writes each answer as one line starting with "delegate", so that its place among the
// completion's lines can be compared. The log must be set before an answer arrives, since both
// methods use it unchecked.
struct Recorder : VideoAdLoaderDelegate {
    std::vector<std::string>* log = nullptr;
    void videoAdLoaderDidLoad(std::int64_t unit, const std::string& markup) override {
        log->push_back("delegate " + std::to_string(unit) + " " + markup);
    }
    void videoAdLoaderDidFailLoad(std::int64_t unit, const OrbelanSDKError& error) override {
        log->push_back("delegate " + std::to_string(unit) + " " + error.description());
    }
};

class VideoAdLoaderTest : public test::AdsTest {
protected:
    void SetUp() override {
        AdsTest::SetUp();
        Inventory bannerOnly = unit(kBannerOnly);
        bannerOnly.format = "banner";
        installContainer({unit(kAnyFormat, 640, 360), bannerOnly});
    }

    // A loader whose completion and delegate both write to log.
    std::shared_ptr<VideoAdLoader> recordingLoader(std::int64_t unitID) {
        auto loader = VideoAdLoader::make(unitID);
        // Writes to the fixture's log through this, with the markup on success and the error's
        // description on failure.
        loader->setCompletion([this](Result<std::string> result) {
            log.push_back("completion " + (result.isSuccess() ? result.value() : result.error().description()));
        });
        auto delegate = std::make_shared<Recorder>();
        delegate->log = &log;
        // The local reference ends with this function, yet the tests expect the delegate's lines
        // afterwards, so the loader itself has to keep its delegate alive.
        loader->setDelegate(delegate);
        return loader;
    }

    std::vector<std::string> log;
};

TEST_F(VideoAdLoaderTest, TheCompletionHearsTheMarkupBeforeTheDelegate) {
    answerWith("<VAST version=\"4.0\"/>", 2);
    auto loader = recordingLoader(kAnyFormat);
    loader->loadAd(AdRequest());
    // Waits for both lines; their order is then checked in one comparison.
    ASSERT_TRUE(runUntil([&] { return log.size() == 2; }));
    EXPECT_EQ(log,
              (std::vector<std::string>{"completion <VAST version=\"4.0\"/>", "delegate 7 <VAST version=\"4.0\"/>"}));
}

TEST_F(VideoAdLoaderTest, EarlyFailuresArriveBeforeLoadAdReturns) {
    struct Case {
        std::int64_t unitID;
        const char* text;
    };
    const Case cases[] = {
        {999, "Fail to requestAd. Error: Couldn't find any inventory in container"},
        {kBannerOnly, "Fail to requestAd. Error: Inventory not support this format: video"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        log.clear();
        // The loader is a temporary and the main queue is not run before the check, so both lines
        // must have been written inside loadAd. An answer posted for later would leave the log
        // empty here.
        recordingLoader(c.unitID)->loadAd(AdRequest());
        EXPECT_EQ(log, (std::vector<std::string>{std::string("completion ") + c.text,
                                                 "delegate " + std::to_string(c.unitID) + " " + c.text}));
    }

    // A completion set after the call has missed the early answer.
    auto late = VideoAdLoader::make(999);
    late->loadAd(AdRequest());
    bool called = false;
    late->setCompletion([&](Result<std::string>) { called = true; });
    // Gives a delayed answer 200 ms to turn up, so that a late delivery would be caught.
    platform::RunLoop::main().runUntilIdle(std::chrono::milliseconds(200));
    EXPECT_FALSE(called);
}

TEST_F(VideoAdLoaderTest, NoBidIsAFailureAndAnAnswerWithoutListenersIsDropped) {
    testing::ScriptedResponse empty;
    empty.headers = {{"Content-Type", "application/json"}};
    // A well-formed answer with an empty list of bids: the request itself succeeds, and the loader
    // must still turn it into a failure.
    empty.body = R"({"id":"r","seatbid":[]})";
    server.route("POST", "/core", empty);
    auto loader = recordingLoader(kAnyFormat);
    loader->loadAd(AdRequest());
    ASSERT_TRUE(runUntil([&] { return log.size() == 2; }));
    EXPECT_EQ(log[0], "completion Fail to requestAd. Error: No available Ad");

    // Nobody listening: the answer goes nowhere and nothing breaks.
    auto silent = VideoAdLoader::make(kAnyFormat, AdSize::video());
    silent->loadAd(AdRequest());
    // The first request came from the recording loader, so a count of two means that the silent
    // one has reached the server as well.
    EXPECT_TRUE(runUntil([&] { return server.requestCount() >= 2; }));
}

}  // namespace
}  // namespace orbelan
