// The end of shutdown past its bound: what is still unanswered is cancelled whether or not batch files were left to
// upload, every kit thread is stopped within the grace, and a thread that is not is named in the line.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "orbelan/Ads/AdSize.h"
#include "orbelan/Ads/AdType.h"
#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/Plugins/OrbelanDestination.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Models/Metrics/BatchType.h"
#include "orbelan/Models/OpenRTB/Bid.h"
#include "orbelan/Networking/AdRequest.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Orbelan.h"
#include "orbelan/Orbelan/ShutdownLoopbackTest.h"
#include "orbelan/Storage/BatchController.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/FileSystem.h"
#include "platform/net/URLSession.h"
#include "platform/system/Console.h"
#include "platform/thread/ThreadName.h"
#include "platform/time/Clock.h"
#include "support/Gate.h"
#include "support/KitThreads.h"
#include "support/ScopedFaults.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;

class ShutdownEndTest : public test::ShutdownLoopbackTest {
protected:
    // Shuts down, noting how long it took and the lines it wrote.
    bool shutDown(std::chrono::milliseconds bound) {
        platform::Console::Capture capture;
        const auto began = std::chrono::steady_clock::now();
        deadline_ = began + bound;
        const bool delivered = Orbelan::shutdown(bound);
        returnedAt_ = std::chrono::steady_clock::now();
        threadsAtReturn_ = testsupport::kitThreads();
        for (const auto& line : capture.lines()) {
            if (line.find("Shutdown: ") != std::string::npos) lines_.push_back(line);
        }
        return delivered;
    }

    std::string linesSaid() const {
        std::string said;
        for (const auto& line : lines_) said += line + "\n";
        return said;
    }

    // A collector that holds every upload and bid-metric post until well past the bound (bound + 200 ms from the
    // call of shutDownHeld), noting when each arrived.
    void holdEveryPost() {
        server.route("POST", "/v1/b", [this, shuttingDown = shuttingDown_](const testing::RecordedRequest& request) {
            {
                std::lock_guard<std::mutex> guard(arrivalsLock_);
                arrivals_.push_back(request.firstByteAt);
            }
            ++onTheWire_;
            if (shuttingDown->wait(60s)) std::this_thread::sleep_until(answerAt_);
            return testing::ScriptedResponse::text("ok");
        });
    }

    // Posts count bid metrics, one at a time once the quiet time after each has passed.
    void postMetrics(int count) {
        for (int post = 0; post < count; ++post) {
            BatchController::shared()->addBatch(BatchType::bidRequest, "metrics-key", "request", std::nullopt, "user");
            Orbelan::runMainQueueUntilIdle(2s);
            clock_.advance(BatchController::kPostDelay);
            Orbelan::runMainQueueUntilIdle(2s);
        }
    }

    // From now on each post's cancel at the bound is followed through: once the network has ended the post and the
    // host line has handed its place on, a post that was waiting and got the place goes on the wire (a connection to
    // the collector) before its own cancel comes, every time. Whether the cancels leave a waiting post a place then
    // depends on their order, not on how the threads happen to run.
    void followEachPostCancel() {
        const auto connections = server.connectionCount();
        auto waiting = std::make_shared<std::vector<const platform::URLSessionTask*>>();
        auto first = std::make_shared<std::once_flag>();
        BatchController::setFaults({.afterPostCancelled = [this, connections, waiting, first](
                                                              const auto& posts,
                                                              const platform::URLSessionTask& cancelled) {
            std::call_once(*first, [&] {
                for (const auto& post : posts) {
                    if (post->state() == platform::URLSessionTask::State::suspended) waiting->push_back(post.get());
                }
            });
            const auto session = Session::sharedInstance();
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (session->delegate()->task(cancelled) && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(1ms);
            }
            // The post's end, and the hand-over of its place, run on the delegate queue.
            session->urlSession()->delegateQueue()->sync([] {});
            const bool handedOver = std::any_of(waiting->begin(), waiting->end(), [](const auto* post) {
                return post->state() == platform::URLSessionTask::State::running;
            });
            while (handedOver && server.connectionCount() == connections && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(1ms);
            }
        }});
    }

    // Whether count requests are held on the wire, waiting at most ten seconds.
    bool heldOnTheWire(int count) const {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (onTheWire_ < count && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        return onTheWire_ == count;
    }

    // Shuts down with the held collector answering only after the bound, and goes on past that answer; the number of
    // requests that arrived after the bound, and of connections opened from the call on.
    std::pair<int, std::size_t> shutDownHeld(std::chrono::milliseconds bound) {
        const auto connections = server.connectionCount();
        answerAt_ = std::chrono::steady_clock::now() + bound + 200ms;
        shuttingDown_->open();
        (void)shutDown(bound);
        std::this_thread::sleep_until(deadline_ + 600ms);
        std::lock_guard<std::mutex> guard(arrivalsLock_);
        int late = 0;
        for (const auto at : arrivals_) late += at > deadline_ ? 1 : 0;
        return {late, server.connectionCount() - connections};
    }

    std::chrono::steady_clock::time_point deadline_;
    std::chrono::steady_clock::time_point returnedAt_;
    std::string threadsAtReturn_;
    std::vector<std::string> lines_;
    platform::ScopedManualClock clock_;

    std::mutex arrivalsLock_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
    std::atomic<int> onTheWire_{0};
    // When the held collector answers: written before shuttingDown_ opens, read only once it has (TearDown opens it
    // too, for a test that failed before: the collector then answers at once).
    std::chrono::steady_clock::time_point answerAt_;
    const std::shared_ptr<testsupport::Gate> shuttingDown_ = gate();
};

// With no batch file stored, the upload rounds end at once; the bid-metric posts on the wire and those waiting for a
// connection are cancelled at the bound all the same: none reaches the collector after it, and none that waited takes
// a connection that the cancels free.
TEST_F(ShutdownEndTest, BidMetricPostsAreCancelledAtTheBoundThoughNoBatchFileWaits) {
    constexpr auto kBound = 300ms;
    holdEveryPost();
    Orbelan::start(Orbelan::Config("metrics-only-key"));
    Orbelan::runMainQueueUntilIdle(2s);
    // More posts than the network carries to the collector at once, so that some wait in the kit.
    const auto width = Session::sharedInstance()->configuration().urlSession.connectionsPerHost();
    postMetrics(width + 4);
    ASSERT_TRUE(heldOnTheWire(width));
    followEachPostCancel();

    const auto [late, connections] = shutDownHeld(kBound);
    EXPECT_EQ(late, 0) << "bid-metric posts that reached the collector after the bound";
    EXPECT_EQ(connections, 0u) << "a waiting post took a connection the bound's cancels freed";
    EXPECT_EQ(threadsAtReturn_, "") << "kit threads still running when shutdown returned: " << linesSaid();
    EXPECT_LT(returnedAt_, deadline_ + 250ms + 250ms) << "a quarter of a second past the bound, and room for load";
}

// Rounds that run out at the bound end with the uploads still running cancelled; the bid-metric posts go before them,
// so that a post waiting for a connection does not take the one an upload's cancel frees, though the stop's own cancel
// of the posts is still to come. Once the uploads have ended, shutdown waits for any post still alive to open one.
TEST_F(ShutdownEndTest, APostWaitingBesideAnUploadAtTheBoundDoesNotTakeTheConnectionItsCancelFrees) {
    constexpr auto kBound = 300ms;
    holdEveryPost();
    Orbelan::start(Orbelan::Config("upload-and-metrics-key"));
    Orbelan::runMainQueueUntilIdle(2s);
    // Posts and an upload fill what the network carries to the collector at once, and four posts wait behind them.
    // The upload goes last but for those, so that the clock the posts move leaves it within its background time.
    const auto width = Session::sharedInstance()->configuration().urlSession.connectionsPerHost();
    postMetrics(width - 1);
    ASSERT_TRUE(heldOnTheWire(width - 1));
    for (int i = 0; i < 20; ++i) Orbelan::track("event-" + std::to_string(i));
    Orbelan::runMainQueueUntilIdle(2s);
    Orbelan::postLifecycle(Orbelan::Lifecycle::didEnterBackground);
    Orbelan::runMainQueueUntilIdle(2s);
    ASSERT_TRUE(heldOnTheWire(width)) << "the upload";
    postMetrics(4);
    ASSERT_EQ(BatchController::shared()->unansweredPostCount(), static_cast<std::size_t>(width - 1 + 4));
    const auto before = server.connectionCount();
    OrbelanDestination::setFaults({.atUploadsEnded = [&] {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (BatchController::shared()->unansweredPostCount() != 0 && server.connectionCount() == before &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(1ms);
        }
    }});

    const auto [late, connections] = shutDownHeld(kBound);
    EXPECT_EQ(late, 0) << "posts or uploads that reached the collector after the bound";
    EXPECT_EQ(connections, 0u) << "a waiting post took the connection an upload's cancel freed";
}

// A collector that takes the upload and never answers: once the bound runs out the upload is cancelled, and the
// network, worker and timer threads are stopped within the grace, on a quiet machine as on a busy one.
TEST_F(ShutdownEndTest, ASilentCollectorLeavesNoKitThreadRunning) {
    ASSERT_EQ(uploadToASilentCollector("silent-key"), 1);

    EXPECT_FALSE(shutDown(1000ms));
    EXPECT_EQ(threadsAtReturn_, "") << "kit threads still running when shutdown returned: " << linesSaid();
    EXPECT_LT(returnedAt_, deadline_ + 250ms + 250ms) << "a quarter of a second past the bound, and room for load";
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NE(lines_.front().find(" events stay on disk for the next start, in "), std::string::npos) << lines_.front();
    EXPECT_NE(lines_.front().find("no answer from the collector"), std::string::npos) << lines_.front();
    EXPECT_EQ(lines_.front().find("threads still running"), std::string::npos) << lines_.front();
}

// A request of the kit other than an upload or a bid-metric post (here a video-indexing fetch) still unanswered at the
// bound is ended there with the rest, so that its network thread ends within the grace.
TEST_F(ShutdownEndTest, AnIndexingFetchUnansweredAtTheBoundIsEndedThere) {
    std::atomic<int> asked{0};
    server.route("GET", "/sdk/v1/content/held/indexing", [&](const testing::RecordedRequest&) {
        ++asked;
        return testing::ScriptedResponse::text("{}").after(10min);
    });
    Orbelan::start(Orbelan::Config("indexing-key"));
    Orbelan::runMainQueueUntilIdle(2s);
    Orbelan::getVideoIndexingDataByContentId("held", Orbelan::Config("indexing-key"), [](auto) {});
    const auto sent = std::chrono::steady_clock::now() + 10s;
    while (asked < 1 && std::chrono::steady_clock::now() < sent) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(asked, 1);

    EXPECT_TRUE(shutDown(300ms)) << linesSaid();
    EXPECT_EQ(threadsAtReturn_, "") << "kit threads still running when shutdown returned: " << linesSaid();
}

// An ad-network request of one kind that the test's server leaves unanswered: the request made (the kit's start made
// the container's), once its route has been set to hold it on answer.
class ShutdownHungRequestTest;
struct HungRequest {
    const char* what;
    void (*make)(ShutdownHungRequestTest& test, const std::shared_ptr<testsupport::Gate>& answer);
    friend void PrintTo(const HungRequest& hung, std::ostream* out) { *out << hung.what; }
};

class ShutdownHungRequestTest : public ShutdownEndTest, public ::testing::WithParamInterface<HungRequest> {
public:
    // Routes method and path to an answer held until answer opens, and counts the requests there.
    void hold(const char* method, const std::string& path, const std::shared_ptr<testsupport::Gate>& answer,
              std::string body) {
        server.route(method, path, [this, answer, body](const testing::RecordedRequest&) {
            ++asked_;
            if (answer->wait(60s)) answered_ = true;
            return testing::ScriptedResponse::text(body);
        });
    }
    // Starts the kit and waits for the request's first bytes to reach the server.
    void startAndWaitUntilAsked(const std::function<void()>& ask) {
        Orbelan::start(Orbelan::Config(kKey));
        ask();
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (asked_ == 0 && std::chrono::steady_clock::now() < end) Orbelan::runMainQueueUntilIdle(10ms);
    }
    std::string url(const std::string& path) const { return server.url(path); }
    // Routes method and path to an answer of body at once.
    void answer(const char* method, const std::string& path, const std::string& body) {
        server.route(method, path, testing::ScriptedResponse::text(body));
    }

    static constexpr const char* kKey = "hung-request-key";
    std::atomic<int> asked_{0};
    std::atomic<bool> answered_{false};
};

// A request that carries no stored event (the container, a bid request, a video-indexing fetch) has nothing to save at
// the end: once every event has gone out, shutdown cancels it rather than wait for its answer up to the bound, and is
// true. (Kept waiting, it would return only once the server answers, which it does after a long while.)
TEST_P(ShutdownHungRequestTest, OnceEveryEventIsOutAnUnansweredRequestIsCancelledNotWaitedFor) {
    const auto answer = gate();
    server.route("POST", "/v1/b", testing::ScriptedResponse::text("ok"));
    GetParam().make(*this, answer);
    ASSERT_GT(asked_, 0) << "the request never reached the server";
    for (int i = 0; i < 5; ++i) Orbelan::track("event-" + std::to_string(i));
    const auto returned = gate();
    std::thread answerAtLast([answer, returned] {
        if (!returned->wait(20s)) answer->open();
    });

    const bool delivered = shutDown(60s);
    const bool answeredFirst = answered_;
    returned->open();
    answerAtLast.join();
    EXPECT_TRUE(delivered) << linesSaid();
    EXPECT_FALSE(answeredFirst) << "shutdown waited for the server's answer";
    EXPECT_EQ(threadsAtReturn_, "") << linesSaid();
}

const HungRequest kHungRequests[] = {
    {"TheContainer",
     [](ShutdownHungRequestTest& test, const std::shared_ptr<testsupport::Gate>& answer) {
         test.hold("POST", std::string("/container/") + ShutdownHungRequestTest::kKey, answer, "{}");
         test.startAndWaitUntilAsked([] {});
     }},
    {"ABidRequest",
     [](ShutdownHungRequestTest& test, const std::shared_ptr<testsupport::Gate>& answer) {
         test.answer("POST", std::string("/container/") + ShutdownHungRequestTest::kKey,
                     R"({"id": 1, "core": {"url": ")" + test.url("/core") +
                         R"(", "name": "core", "domain": "127.0.0.1", "type": "core"}, "inventories": [{"id": 1,)"
                         R"( "metadata": {"background_color": "", "width": 320, "height": 50}}], "capping":)"
                         R"( {"blacklist": 0, "second": 0, "minute": 0, "hour": 0, "day": 0}})");
         test.hold("POST", "/core", answer, "");
         test.startAndWaitUntilAsked([] {
             ASSERT_TRUE(Orbelan::runMainQueueUntil([] { return Orbelan::adNetworkContainer().has_value(); }, 10s));
             Orbelan::loadAd(1, AdSize::banner(), AdType::banner, AdRequest(), [](Result<Bid>) {});
         });
     }},
    {"AVideoIndexingFetch",
     [](ShutdownHungRequestTest& test, const std::shared_ptr<testsupport::Gate>& answer) {
         test.hold("GET", "/sdk/v1/content/hung/indexing", answer, "{}");
         test.startAndWaitUntilAsked([] {
             Orbelan::getVideoIndexingDataByContentId("hung", Orbelan::Config(ShutdownHungRequestTest::kKey),
                                                      [](auto) {});
         });
     }},
};

INSTANTIATE_TEST_SUITE_P(Requests, ShutdownHungRequestTest, ::testing::ValuesIn(kHungRequests),
                         [](const ::testing::TestParamInfo<HungRequest>& info) {
                             return std::string(info.param.what);
                         });

// An upload resumed before the bound but not sent by then (its network thread held, as a starved one is) sends no
// byte after the bound, though shutdown has the network take in what has arrived there.
TEST_F(ShutdownEndTest, AnUploadResumedBeforeTheBoundButNotSentSendsNothingAfterIt) {
    server.route("POST", "/v1/b", testing::ScriptedResponse::text("ok"));
    Orbelan::start(Orbelan::Config("held-key"));
    Orbelan::runMainQueueUntilIdle(2s);
    for (int i = 0; i < 5; ++i) Orbelan::track("event-" + std::to_string(i));
    Orbelan::runMainQueueUntilIdle(2s);
    const auto destination = Analytics::sharedInstanceIfStarted()->find<OrbelanDestination>();
    ASSERT_NE(destination, nullptr);
    platform::URLSession::setFaults({.holdNetworkThreads = true});
    Orbelan::postLifecycle(Orbelan::Lifecycle::didEnterBackground);
    Orbelan::runMainQueueUntilIdle(2s);
    ASSERT_EQ(destination->pendingUploadCount(), 1u) << "the upload was handed to the network";

    EXPECT_FALSE(shutDown(300ms));
    platform::URLSession::setFaults({});
    // Were it sent, it would be answered at once.
    std::this_thread::sleep_for(300ms);
    int late = 0;
    for (const auto& request : server.requests()) late += request.path == "/v1/b" && request.firstByteAt > deadline_;
    EXPECT_EQ(late, 0) << "uploads whose first bytes reached the collector after the bound";
    EXPECT_EQ(threadsAtReturn_, "") << "kit threads still running when shutdown returned: " << linesSaid();
}

// Every false names its cause, right after start as later: events lost at storing, events that stay on disk, a kit
// thread that outlives the stop (a worker held in a job past the grace), and one that the kernel no longer lists under
// the kit's name by the time the line is written (as a thread the CPU ran late ends just after the stop gave up).
TEST_F(ShutdownEndTest, EveryFalseRightAfterStartNamesItsCause) {
    enum class Fault { lostAtStoring, refusedUpload, heldWorker, heldWorkerUnlisted };
    struct Case {
        const char* key;
        Fault fault;
        const char* cause;
    };
    // The events that stay go with every later shutdown of the process: that case comes last.
    const Case cases[] = {
        {"held-key", Fault::heldWorker, "every stored event went out. The kit's threads still running: "},
        // A loaded machine may leave another kit thread listed too, which the line then names instead.
        {"unlisted-key", Fault::heldWorkerUnlisted, "every stored event went out. "},
        {"lost-key", Fault::lostAtStoring, " lost, for the kit could not store "},
        {"refused-key", Fault::refusedUpload, " on disk for the next start, in 1 batch file: refused by the collector"},
    };
    server.route("POST", "/v1/b", testing::ScriptedResponse::text("busy", 503));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        lines_.clear();
        platform::FileSystem::Faults disk;
        if (c.fault == Fault::lostAtStoring) disk.directoryError = EROFS;
        const testsupport::ScopedFaults<platform::FileSystem> faults(disk);
        Orbelan::start(Orbelan::Config(c.key));
        if (c.fault == Fault::lostAtStoring || c.fault == Fault::refusedUpload) Orbelan::track("event");
        // A job of the host's on a kit queue holds its worker past the grace; renamed, the worker is not listed as
        // the kit's.
        const auto letGo = gate();
        const auto holding = gate();
        const auto queue = platform::DispatchQueue::make("held-by-the-test");
        const bool held = c.fault == Fault::heldWorker || c.fault == Fault::heldWorkerUnlisted;
        if (held) {
            queue->async([letGo, holding, rename = c.fault == Fault::heldWorkerUnlisted] {
                char name[16] = {};
                pthread_getname_np(pthread_self(), name, sizeof name);
                if (rename) pthread_setname_np(pthread_self(), "held-by-a-job");
                holding->open();
                (void)letGo->wait(60s);
                pthread_setname_np(pthread_self(), name);
            });
            ASSERT_TRUE(holding->wait());
        }
        const bool delivered = shutDown(300ms);
        letGo->open();
        EXPECT_FALSE(delivered);
        ASSERT_EQ(lines_.size(), 1u) << linesSaid();
        EXPECT_NE(lines_.front().find(c.cause), std::string::npos) << lines_.front();
        if (c.fault == Fault::heldWorker) {
            EXPECT_NE(lines_.front().find(std::string(platform::kWorkerThreadName)), std::string::npos)
                << lines_.front();
        }
        if (c.fault == Fault::heldWorkerUnlisted && lines_.front().find("still running") == std::string::npos) {
            EXPECT_NE(
                lines_.front().find("A kit thread had not ended by the end of the grace, though none is listed now."),
                std::string::npos)
                << lines_.front();
        }
        // The worker let go ends by itself; what stays goes with the next case's shutdown, or TearDown's.
        EXPECT_EQ(testsupport::kitThreadsLeft(), "");
    }
}

}  // namespace
}  // namespace orbelan
