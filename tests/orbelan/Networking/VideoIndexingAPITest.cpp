// The public video-indexing object against a loopback indexing service: what its delegate receives, that the
// data stays out of the ad network's runtime, how long it keeps its delegate, and its stops.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Networking/AdNetwork.h"
#include "orbelan/Networking/LoopbackFixture.h"
#include "orbelan/Networking/VideoIndexingAPI.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/system/Console.h"

namespace orbelan {
namespace {

using platform::Bundle;
using platform::JsonValue;
using testing::ScriptedResponse;

// Differs from the ad network's "ad-key" in the same configuration, so a request made with the
// wrong key shows up in its query.
constexpr const char* kWriteKey = "indexing-key";

// Keeps what it was told, and whether every call came on the main thread.
class RecordingDelegate : public VideoIndexingDelegate {
public:
    void videoIndexingDataSuccess(std::shared_ptr<const VideoIndexingData> videoData) override {
        std::lock_guard guard(lock_);
        // Sticky: one call off the main thread turns it false for good, whatever comes after.
        onMain_ = onMain_ && platform::isMainThread();
        successes_.push_back(std::move(videoData));
    }
    void videoIndexingDataFailure(std::string errorString) override {
        std::lock_guard guard(lock_);
        onMain_ = onMain_ && platform::isMainThread();
        failures_.push_back(std::move(errorString));
    }
    std::vector<std::shared_ptr<const VideoIndexingData>> successes() const {
        std::lock_guard guard(lock_);
        return successes_;
    }
    std::vector<std::string> failures() const {
        std::lock_guard guard(lock_);
        return failures_;
    }
    // Takes the lock twice, once in each accessor, and must not hold it itself, because std::mutex
    // can't be locked again by the thread that owns it.
    std::size_t calls() const { return successes().size() + failures().size(); }
    bool onMain() const {
        std::lock_guard guard(lock_);
        return onMain_;
    }

private:
    // Mutable so that the const accessors can lock it. They return copies, which stay valid while
    // further calls are recorded.
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<const VideoIndexingData>> successes_;
    std::vector<std::string> failures_;
    // Starts true, so it says something about threads only once a call has been recorded; tests
    // check the call count as well.
    bool onMain_ = true;
};

// Passes every call on to target; the API object is its only owner in the tests.
class ForwardingDelegate : public VideoIndexingDelegate {
public:
    explicit ForwardingDelegate(std::shared_ptr<VideoIndexingDelegate> target) : target_(std::move(target)) {}
    void videoIndexingDataSuccess(std::shared_ptr<const VideoIndexingData> videoData) override {
        target_->videoIndexingDataSuccess(std::move(videoData));
    }
    void videoIndexingDataFailure(std::string errorString) override {
        target_->videoIndexingDataFailure(std::move(errorString));
    }

private:
    std::shared_ptr<VideoIndexingDelegate> target_;
};

class VideoIndexingAPITest : public test::LoopbackTest {
protected:
    void SetUp() override {
        LoopbackTest::SetUp();
        // Both write keys are present, which lets a test see which of the two the indexing call
        // picks.
        Bundle::setMain({{"OrbelanSDKConfig",
                          JsonValue(JsonValue::Object{{"writeKey", kWriteKey}, {"writeKeyForAdNetwork", "ad-key"}})}});
        AdNetwork::setSharedInstance(AdNetwork::make());
    }
    void TearDown() override {
        // Work still waiting on the main queue runs first, while the bundle, the AdNetwork and the
        // server it may use are there. The base comes last because it stops the server.
        platform::RunLoop::main().runUntilIdle();
        Bundle::setMain({});
        AdNetwork::setSharedInstance(nullptr);
        LoopbackTest::TearDown();
    }

    void serve(const std::string& contentId, ScriptedResponse response) {
        // Replaces whatever headers the response had, so even the case that serves HTML is
        // labelled as JSON and must fail on its content.
        response.headers = {{"Content-Type", "application/json"}};
        server.route("GET", "/sdk/v1/content/" + contentId + "/indexing", std::move(response));
    }
    // Gives one query string for each request to this content's path, so the size of the result
    // also shows how often it was fetched.
    std::vector<std::string> queriesOf(const std::string& contentId) const {
        std::vector<std::string> queries;
        for (const auto& request : server.requests()) {
            if (request.path == "/sdk/v1/content/" + contentId + "/indexing") queries.push_back(request.query);
        }
        return queries;
    }

    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

TEST_F(VideoIndexingAPITest, SuccessReachesTheDelegateOnTheMainThreadAndStaysOutOfTheRuntime) {
    serve("movie-1", ScriptedResponse::text(R"({"msg":"ok","data":{"content_id":12,"content_uuid":"u-12",
        "content_name":"Movie","timecodes":[{"keywords":["car","road"],"start":30,"end":90},{"end":5}]}})"));
    VideoIndexingAPI api;
    EXPECT_EQ(api.delegate(), nullptr);
    api.setDelegate(delegate_);
    EXPECT_EQ(api.delegate(), delegate_);
    api.getVideoIndexingData("movie-1");
    // Holds because the main queue isn't drained until the next line; a delegate called from
    // within getVideoIndexingData would be counted here.
    EXPECT_EQ(delegate_->calls(), 0u) << "the answer comes later";
    ASSERT_TRUE(runUntil([&] { return delegate_->calls() > 0; }));

    ASSERT_EQ(delegate_->successes().size(), 1u) << (delegate_->failures().empty() ? "" : delegate_->failures()[0]);
    EXPECT_TRUE(delegate_->onMain());
    const auto& data = *delegate_->successes()[0];
    EXPECT_EQ(data.contentId, 12);
    EXPECT_EQ(data.contentUUId, "u-12");
    EXPECT_EQ(data.contentName, "Movie");
    ASSERT_TRUE(data.timecodes.has_value());
    ASSERT_EQ(data.timecodes->size(), 2u);
    EXPECT_EQ((*data.timecodes)[0].keywords, (std::vector<std::string>{"car", "road"}));
    // Start and end are joined into one pair: 30 and 90 become {30, 90}.
    EXPECT_EQ((*data.timecodes)[0].timecode, (std::vector<std::int64_t>{30, 90}));
    // The second entry has an end but no start. It is kept with start unset, and doesn't make the
    // whole answer fail.
    EXPECT_EQ((*data.timecodes)[1].start, std::nullopt);
    EXPECT_EQ(queriesOf("movie-1"), std::vector<std::string>{std::string("container_uuid=") + kWriteKey})
        << "the analytics key names the container, not the ad network's";

    EXPECT_EQ(AdNetwork::sharedInstance()->videoIndexingData(), nullptr) << "contextual ads never see it";
    EXPECT_EQ(AdNetwork::sharedInstance()->longestTimeCodes(), std::nullopt);
}

TEST_F(VideoIndexingAPITest, FailuresReachTheFailureCallWithTheirDescription) {
    struct Case {
        const char* contentId;
        ScriptedResponse response;
        const char* printed;  // the start of the printed line, after the kit's prefix
    };
    // The first case fails by its status, the others by a body that can't be used although the
    // status isn't an error: no data, no JSON at all, and a start that is text where a number
    // belongs. The two groups print different prefixes.
    const Case cases[] = {
        {"gone", ScriptedResponse::text(R"({"msg":"no such content"})", 404), "Error::"},
        {"no-data", ScriptedResponse::text(R"({"msg":"ok"})"), "error parser time codes : "},
        {"not-json", ScriptedResponse::text("<html>busy</html>"), "error parser time codes : "},
        {"wrong-type", ScriptedResponse::text(R"({"msg":"ok","data":{"timecodes":[{"start":"ten"}]}})"),
         "error parser time codes : "},
    };
    VideoIndexingAPI api;
    api.setDelegate(delegate_);
    for (const auto& c : cases) {
        serve(c.contentId, c.response);
        platform::Console::Capture console;
        // The recorder is shared by all the cases, so each one counts from where the previous one
        // stopped.
        const auto before = delegate_->failures().size();
        api.getVideoIndexingData(c.contentId);
        // Waits for a call of either kind. As no success is expected, calls() equals the number of
        // failures; a wrong success would end the wait too and then fail the next check, not run
        // into the time limit.
        ASSERT_TRUE(runUntil([&] { return delegate_->calls() > before; })) << c.contentId;
        ASSERT_EQ(delegate_->failures().size(), before + 1) << c.contentId;
        const auto description = delegate_->failures().back();
        EXPECT_FALSE(description.empty()) << c.contentId;
        const auto lines = console.items();
        ASSERT_EQ(lines.size(), 1u) << c.contentId;
        const std::string head = std::string("[OrbelanUniversalSDK] ") + c.printed;
        ASSERT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
        // What follows the known prefix is the cause. It isn't spelled out here; the test asks
        // that it isn't empty and that the delegate's description contains it.
        const auto cause = lines[0].substr(head.size());
        EXPECT_FALSE(cause.empty()) << c.contentId;
        EXPECT_NE(description.find(cause), std::string::npos)
            << "the delegate hears the printed cause: " << description;
    }
    EXPECT_TRUE(delegate_->successes().empty());
    EXPECT_TRUE(delegate_->onMain());
}

TEST_F(VideoIndexingAPITest, TheDelegateSetWhenTheAnswerArrivesGetsIt) {
    serve("movie-2", ScriptedResponse::text(R"({"msg":"ok","data":{}})"));

    // Held strongly: the host's own reference can go, and so can the object, while a fetch is pending.
    std::weak_ptr<VideoIndexingDelegate> watched;
    {
        // Both the API object and this reference end with the block, before any answer is handled.
        // From then on watched can stay alive only through the pending fetch, while the calls are
        // still seen in delegate_, to which they are forwarded.
        auto own = std::make_shared<ForwardingDelegate>(delegate_);
        watched = own;
        VideoIndexingAPI api;
        api.setDelegate(own);
        api.getVideoIndexingData("movie-2");
    }
    ASSERT_TRUE(runUntil([&] { return delegate_->calls() == 1; }));
    EXPECT_EQ(delegate_->successes().size(), 1u);
    // The pending fetch was the last owner; it let go once the delegate had the data.
    ASSERT_TRUE(runUntil([&] { return watched.expired(); }));
    // A new recorder, because the old one already holds a success and the check for zero calls
    // below would fail.
    delegate_ = std::make_shared<RecordingDelegate>();

    // The delegate replaced before the answer hears nothing; the one set when it arrives gets it.
    VideoIndexingAPI api;
    api.setDelegate(delegate_);
    api.getVideoIndexingData("movie-2");
    auto later = std::make_shared<RecordingDelegate>();
    // The swap comes before the main queue is drained, so the answer to the fetch started above
    // can't have been delivered yet.
    api.setDelegate(later);
    ASSERT_TRUE(runUntil([&] { return later->calls() == 1; }));
    // Gives a stray call to the replaced delegate the chance to arrive before its count is
    // checked.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate_->calls(), 0u);
    ASSERT_EQ(later->successes().size(), 1u);
    const auto& empty = *later->successes()[0];
    // An empty data object is a success with all fields unset, unlike the answer without data in
    // the failure test.
    EXPECT_FALSE(empty.contentId || empty.contentUUId || empty.contentName || empty.timecodes);
}

using VideoIndexingAPIDeathTest = VideoIndexingAPITest;

TEST_F(VideoIndexingAPIDeathTest, ANoUsableInfoDictionaryOrNoStartStopsTheProcess) {
    // The kit runs threads by now: the child re-executes instead of forking a threaded process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A regular expression matched against the child's error output, hence the doubled backslashes
    // before brackets and full stops. The space and line break at the end are part of the expected
    // text.
    const std::string message =
        "^\\[OrbelanUniversalSDK\\] The Orbelan SDK was initialized incorrectly\\. Clients should follow the "
        "instructions to add a valid Write Key inside the Info\\.plist before \n";
    // No configuration entry, one with just the ad network's key, and one whose write key is fine
    // but which also holds a number. The last shows that a value that isn't text spoils the whole
    // entry.
    const std::optional<JsonValue> entries[] = {
        std::nullopt,
        JsonValue(JsonValue::Object{{"writeKeyForAdNetwork", "ad-key"}}),
        JsonValue(JsonValue::Object{{"writeKey", kWriteKey}, {"retries", std::int64_t{2}}}),
    };
    for (const auto& entry : entries) {
        // The bundle name is there in all three cases, so the dictionary is not empty even when
        // the SDK's own entry is missing.
        JsonValue::Object info{{"CFBundleName", "Host"}};
        if (entry) info.emplace("OrbelanSDKConfig", *entry);
        // The statement runs in the child process, so the unusable dictionary doesn't replace the
        // one that SetUp installed in the parent.
        EXPECT_DEATH(
            {
                Bundle::setMain(info);
                VideoIndexingAPI().getVideoIndexingData("c");
            },
            message);
    }
    // Here the configuration from SetUp is still valid, so the missing shared Session is what
    // stops the child, with a message of its own. The parent keeps its Session.
    EXPECT_DEATH(
        {
            Session::setSharedInstance(nullptr);
            VideoIndexingAPI().getVideoIndexingData("c");
        },
        "\\[OrbelanUniversalSDK\\] Use Session before setup\\. Please call `OrbelanUniversalSDK\\.start\\(\\)` "
        "before you do any other things in OrbelanUniversalSDK\\.");
}

}  // namespace
}  // namespace orbelan
