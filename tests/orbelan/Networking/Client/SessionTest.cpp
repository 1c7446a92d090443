/*
 * Sends requests through Session to a scripted local HTTP server and checks what reaches the
 * completion handler, how often and on which thread. The fixture gives each test its own server
 * and session; textRequest aims a request at that server, and a Deliveries object gathers the
 * results. Tests run the main loop until the expected number has arrived, and many then let it go
 * idle and count again to catch a second delivery. Three small redirectors force restarts, changed
 * lists and late decisions, while the server's request count tells how often something was really
 * sent. The shared session is process-wide, so tests that fill its slot clear it again.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "TestRequests.h"
#include "orbelan/Networking/Client/AnyRequestAdapter.h"
#include "orbelan/Networking/Client/HeaderAdapter.h"
#include "orbelan/Networking/Client/Session.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/testing/ClosedPort.h"
#include "platform/testing/TestHTTPServer.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;
using platform::JsonValue;
using platform::RunLoop;
using test::JsonRequest;
using test::TextRequest;
using testing::closedPort;
using testing::ScriptedResponse;
using testing::TestHTTPServer;

// An upper limit for waiting, not a delay: the waits end as soon as their condition holds, so the
// length matters only for a run that is failing.
constexpr auto kBound = 20s;

// Collects the results a completion handler receives, from any thread.
template <class T>
class Deliveries {
public:
    // The handler keeps a plain pointer to this object, so the object must outlive every delivery.
    // The index tells which request a result belongs to, because results are stored in order of
    // arrival and not of sending.
    CompletionHandler<T> handler(int index = 0) {
        return [this, index](Result<T> result) {
            std::lock_guard guard(mutex_);
            results_.emplace_back(index, std::move(result));
            // Thread and queue have to be asked for here, inside the handler, where the delivering
            // thread is the current one. All three vectors grow under the same lock, so entry k of
            // each describes the same delivery.
            onMainThread_.push_back(platform::isMainThread());
            onWatchedQueue_.push_back(watched_ && watched_->isCurrent());
        };
    }
    // Takes the lock only for the moment of reading, so handlers on other threads can add results
    // while waitFor keeps asking.
    std::size_t count() const {
        std::lock_guard guard(mutex_);
        return results_.size();
    }
    // Waits for count results, draining the main queue while waiting.
    bool waitFor(std::size_t expected) {
        // The main loop has to run during the wait: results sent to the main queue are handed over
        // only while it does, so merely blocking the main thread would never see them.
        return RunLoop::main().runUntil([&] { return count() >= expected; }, kBound);
    }
    // Returns a copy, so a test can go through it without the lock even if another delivery comes
    // in.
    std::vector<std::pair<int, Result<T>>> results() const {
        std::lock_guard guard(mutex_);
        return results_;
    }
    std::vector<bool> onMainThread() const {
        std::lock_guard guard(mutex_);
        return onMainThread_;
    }
    // Records, for each delivery, whether it ran as a task of queue.
    void watch(std::shared_ptr<platform::DispatchQueue> queue) {
        // Has to be called before the first send, since deliveries recorded while no queue is
        // watched are noted as false.
        std::lock_guard guard(mutex_);
        watched_ = std::move(queue);
    }
    std::vector<bool> onWatchedQueue() const {
        std::lock_guard guard(mutex_);
        return onWatchedQueue_;
    }

private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex mutex_;
    std::vector<std::pair<int, Result<T>>> results_;
    std::vector<bool> onMainThread_;
    std::shared_ptr<platform::DispatchQueue> watched_;
    std::vector<bool> onWatchedQueue_;
};

// Restarts the walk the first `times` times it is asked, then lets it continue.
class RestartingRedirector : public ResponsePipelineRedirector {
public:
    explicit RestartingRedirector(int times) : left_(times) {}
    bool shouldApply(const RequestBase&, const std::vector<std::uint8_t>&,
                     const platform::HTTPURLResponse&) const override {
        return true;
    }
    StepError redirect(const RequestBase&, const std::vector<std::uint8_t>&, const platform::HTTPURLResponse&,
                       const Done& done) const override {
        // fetch_sub gives the value before the subtraction. With times 1 the first call sees 1 and
        // restarts, the second sees 0 and continues; with times 0 the first call already
        // continues.
        if (left_.fetch_sub(1) > 0) return done(ResponsePipelineRedirectorAction::restart());
        return done(ResponsePipelineRedirectorAction::continueWalk());
    }

private:
    // Mutable because redirect is const, and atomic because the walk is not tied to the test's
    // thread.
    mutable std::atomic<int> left_;
};

// Asks to send the request again without itself.
class ScriptedDropper : public ResponsePipelineRedirector, public std::enable_shared_from_this<ScriptedDropper> {
public:
    bool shouldApply(const RequestBase&, const std::vector<std::uint8_t>&,
                     const platform::HTTPURLResponse&) const override {
        return true;
    }
    StepError redirect(const RequestBase&, const std::vector<std::uint8_t>&, const platform::HTTPURLResponse&,
                       const Done& done) const override {
        // Counted so that a test can show the redirector was left out of the second walk.
        ++calls;
        // The entry to drop is named by wrapping this same object again. shared_from_this requires
        // that a shared_ptr already owns it, as make_shared sees to in the test.
        return done(ResponsePipelineRedirectorAction::restartWithout(
            ResponsePipeline<std::string>::redirector(shared_from_this())));
    }
    mutable std::atomic<int> calls{0};
};

// Decides some time after redirect returned, from a queue of its own, as a redirector that asks a token
// service would. Each call's script gives the actions it hands to the one done it was given (none: it
// drops done undecided); redirect itself gives `returned`.
class LateRedirector : public ResponsePipelineRedirector, public std::enable_shared_from_this<LateRedirector> {
public:
    using Action = ResponsePipelineRedirectorAction;
    using Script = std::function<std::vector<Action>(const LateRedirector& self, int call)>;

    LateRedirector(Script script, StepError returned)
        : script_(std::move(script)), returned_(std::move(returned)), queue_(platform::DispatchQueue::make("late")) {}

    bool shouldApply(const RequestBase&, const std::vector<std::uint8_t>&,
                     const platform::HTTPURLResponse&) const override {
        return true;
    }
    StepError redirect(const RequestBase&, const std::vector<std::uint8_t>&, const platform::HTTPURLResponse&,
                       const Done& done) const override {
        // The script runs at once, on the thread that called redirect; only handing over its
        // actions is delayed. The first call has number 0.
        auto actions = script_(*this, calls++);
        // done is copied into the task because the reference ends with this call. When actions is
        // empty the copy is destroyed unused, which is how a case leaves the walk undecided.
        queue_->asyncAfter(20ms, [done, actions] {
            for (const auto& action : actions) (void)done(action);
        });
        // Reaches the caller before the delayed actions do. std::nullopt reports no error, and an
        // error here competes with the decision that still follows.
        return returned_;
    }
    // Wraps this same object each time, so a script can name in restartWithout the very entry that
    // stands in the request's prefix.
    ResponsePipeline<std::string> pipeline() const {
        return ResponsePipeline<std::string>::redirector(shared_from_this());
    }
    // Waits until every answer scheduled so far has been handed over.
    void drain() const {
        queue_->sync([] {});
    }

    mutable std::atomic<int> calls{0};

private:
    Script script_;
    StepError returned_;
    std::shared_ptr<platform::DispatchQueue> queue_;
};

// A fresh fixture is made for each test, so the server's request count starts at zero and routes
// do not carry over.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // server.
        ASSERT_TRUE(server.start());
        session = Session::make();
    }

    // The base URL is read from the running server, so this works only after SetUp. Paths are
    // given without a leading slash: "ok" reaches the route "/ok".
    TextRequest textRequest(std::string path, HTTPMethod method = HTTPMethod::get) const {
        TextRequest request;
        request.base = server.baseURL();
        request.requestPath = std::move(path);
        request.httpMethod = method;
        return request;
    }

    // Members are destroyed in reverse order, so the fixture lets go of its session before the
    // server goes away.
    TestHTTPServer server;
    std::shared_ptr<Session> session;
};

// Null stands for a success as well as for a failure of another kind, so callers assert a pointer
// before they read the reason.
const OrbelanSDKError::ResponseErrorReason* responseReason(const Result<std::string>& result) {
    return result.isFailure() ? result.error().ifResponseFailed() : nullptr;
}

TEST_F(SessionTest, EveryStatusIsWalkedAndDeliveredOnceOnTheMainThread) {
    server.route("POST", "/ok", ScriptedResponse::text("hello"));
    server.route("POST", "/missing", ScriptedResponse::text(R"({"message":"no such inventory"})", 404));
    server.route("POST", "/broken", ScriptedResponse::text("Bad request: imp", 500));
    struct Case {
        const char* path;
        std::optional<std::string> value;
        // Read only for rows without a value; the 0 in the successful row is never compared.
        int failedStatus;
    };
    const std::vector<Case> cases = {{"ok", "hello", 0}, {"missing", std::nullopt, 404}, {"broken", std::nullopt, 500}};

    Deliveries<std::string> deliveries;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto request = textRequest(cases[i].path, HTTPMethod::post);
        request.requestParameters = Parameters{{"id", "42"}};
        // A non-null task shows that the request was built and started. The index lets the loop
        // below find the case again, whatever order the answers come in.
        ASSERT_NE(session->send(request, CallbackQueue::currentMainOrAsync(), deliveries.handler(int(i))), nullptr);
    }
    ASSERT_TRUE(deliveries.waitFor(cases.size()));
    // Once the expected results are in, the loop runs until nothing is queued, so a second
    // delivery waiting on the main queue would change the count checked next.
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(deliveries.count(), cases.size());

    for (const auto& [index, result] : deliveries.results()) {
        const auto& c = cases[index];
        if (c.value) {
            ASSERT_TRUE(result.isSuccess()) << c.path << ": " << result.error().description();
            EXPECT_EQ(result.value(), *c.value);
            continue;
        }
        const auto* reason = responseReason(result);
        ASSERT_NE(reason, nullptr) << c.path;
        const auto* detail = reason->ifInvalidHTTPStatusAPIError();
        ASSERT_NE(detail, nullptr) << c.path << " was not walked";
        EXPECT_EQ(detail->code, c.failedStatus);
    }
    // The answers come from the network side, so currentMainOrAsync has to carry each result over
    // to the main thread.
    for (bool onMain : deliveries.onMainThread()) EXPECT_TRUE(onMain);

    for (const auto& recorded : server.requests()) {
        EXPECT_EQ(recorded.method, "POST");
        // The content type was left as TextRequest sets it, which gives a JSON body sent as
        // text/plain. The id was given as a string and keeps its quotes.
        EXPECT_EQ(recorded.body, R"({"id":"42"})");
        EXPECT_EQ(recorded.headers.value("Content-Type"), "text/plain");
        EXPECT_EQ(recorded.headers.value("Accept"), "application/json");
        EXPECT_EQ(recorded.headers.value("User-Agent"), HeaderAdapter::defaultAdapter()->userAgent());
    }
}

TEST_F(SessionTest, ParallelRequestsAreEachDeliveredExactlyOnceThroughTheirQueue) {
    server.route("GET", "/a", ScriptedResponse::text("a"));
    server.route("GET", "/slow", [](const testing::RecordedRequest&) {
        auto response = ScriptedResponse::text("slow", 503);
        // Holds the 503 answers back a little, so quick and slow requests overlap and finish in a
        // different order from the one they were sent in.
        response.delay = 20ms;
        return response;
    });
    auto queue = platform::DispatchQueue::make("test.callbacks");

    constexpr int kCount = 40;
    Deliveries<std::string> deliveries;
    // Set before the first send, so no delivery is recorded without the watched queue.
    deliveries.watch(queue);
    for (int i = 0; i < kCount; ++i) {
        // i % 4 picks the queue and i % 2 the route, so each queue serves ten requests of one
        // kind: the dispatch queue and untouch get the quick answers, the two main-thread variants
        // the 503 ones.
        CallbackQueue callbackQueue = i % 4 == 0   ? CallbackQueue::dispatch(queue)
                                      : i % 4 == 1 ? CallbackQueue::asyncMain()
                                      : i % 4 == 2 ? CallbackQueue::untouch()
                                                   : CallbackQueue::currentMainOrAsync();
        session->send(textRequest(i % 2 == 0 ? "a" : "slow"), callbackQueue, deliveries.handler(i));
    }
    ASSERT_TRUE(deliveries.waitFor(kCount));
    ASSERT_TRUE(RunLoop::main().runUntilIdle());
    // Passing an empty task through the queue waits for callbacks already on it. Together with the
    // idle main loop above, this lets extra deliveries show up in the size checked below.
    queue->sync([] {});

    auto results = deliveries.results();
    auto onMain = deliveries.onMainThread();
    auto onQueue = deliveries.onWatchedQueue();
    ASSERT_EQ(results.size(), std::size_t(kCount));
    std::vector<int> seen(kCount, 0);
    for (std::size_t k = 0; k < results.size(); ++k) {
        // k is the position of arrival and i the request. The thread notes are read by k, the
        // expectations follow from i.
        const int i = results[k].first;
        ++seen[i];
        const auto& result = results[k].second;
        if (i % 2 == 0) {
            EXPECT_TRUE(result.isSuccess()) << i;
        } else {
            ASSERT_NE(responseReason(result), nullptr) << i;
            EXPECT_EQ(responseReason(result)->ifInvalidHTTPStatusAPIError()->code, 503) << i;
        }
        switch (i % 4) {
            case 0: EXPECT_TRUE(onQueue[k]) << i; break;
            case 1: EXPECT_TRUE(onMain[k]) << i; break;
            case 2: EXPECT_FALSE(onMain[k]) << i; break;  // inline on the URL session's delegate queue
            case 3: EXPECT_TRUE(onMain[k]) << i; break;
        }
    }
    // A total of 40 could also come from one result delivered twice and another lost, so each
    // request is counted by itself.
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(seen[i], 1) << i;
    // Every finished task must have been taken out of the delegate's records again.
    EXPECT_EQ(session->delegate()->count(), 0u);
}

TEST_F(SessionTest, ARequestCancelledWhileItWaitsForItsHostGivesItsPlaceOn) {
    // The server's handler blocks on this promise, so the test decides when the first answer goes
    // out. If an assertion leaves the test early, destroying the promise makes the future ready
    // and frees the handler.
    std::promise<void> answerHeld;
    // share() turns the move-only future into one that can be copied, which keeps the handler
    // itself copyable.
    server.route("GET", "/held", [answer = answerHeld.get_future().share()](const testing::RecordedRequest&) {
        answer.wait();
        return ScriptedResponse::text("held");
    });
    server.route("GET", "/next", ScriptedResponse::text("next"));
    Session::Configuration configuration;
    // With a single connection for the host, a second request must wait until the first has been
    // answered.
    configuration.urlSession.httpMaximumConnectionsPerHost = 1;
    const auto oneAtATime = Session::make(configuration);

    // The held request has the host's one place; the next waits behind it and is cancelled there.
    Deliveries<std::string> deliveries;
    oneAtATime->send(textRequest("held"), CallbackQueue::untouch(), deliveries.handler(0));
    // Only when the server has received the held request is it certain that it occupies the place,
    // so the next one really has to wait.
    ASSERT_TRUE(server.waitForRequests(1, kBound));
    const auto cancelled = oneAtATime->send(textRequest("next"), CallbackQueue::untouch(), deliveries.handler(1));
    cancelled->task()->cancel();
    // The cancelled result has to arrive while the held request is still unanswered, so cancelling
    // must not depend on the place becoming free.
    ASSERT_TRUE(deliveries.waitFor(1));
    // Queued behind the cancelled one, this request goes once the held one is answered.
    oneAtATime->send(textRequest("next"), CallbackQueue::untouch(), deliveries.handler(2));
    // Lets the held answer go, and with it the third request, which had been waiting for the
    // place.
    answerHeld.set_value();
    ASSERT_TRUE(deliveries.waitFor(3));

    for (const auto& [index, result] : deliveries.results()) {
        if (index == 1) {
            const auto* reason = responseReason(result);
            ASSERT_NE(reason, nullptr);
            ASSERT_NE(reason->ifURLSessionError(), nullptr);
            const auto* urlError = reason->ifURLSessionError()->error.as<platform::URLError>();
            ASSERT_NE(urlError, nullptr);
            EXPECT_EQ(urlError->code, platform::URLError::Code::cancelled);
        } else {
            EXPECT_TRUE(result.isSuccess()) << index;
        }
    }
    // The held request and the last one make two; the cancelled one never reached the server.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(SessionTest, ARedirectorMayDecideLaterFromAnotherQueue) {
    server.route("GET", "/t", ScriptedResponse::text("text"));
    using Action = ResponsePipelineRedirectorAction;
    using Bytes = std::vector<std::uint8_t>;
    // The two errors carry different texts, and the failure predicates recognise by the text which
    // of them was delivered.
    const auto refused = OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::coreError("token refused"));
    const auto broken =
        OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::coreError("redirect failed"));
    platform::HTTPURLResponse ok;
    ok.statusCode = 200;
    struct Case {
        const char* name;
        LateRedirector::Script script;
        // What redirect itself returns, before any of the script's actions is handed over.
        // std::nullopt means that it reports no error.
        StepError returned;
        std::optional<std::string> value;  // absent: the request fails
        // Called only when value is absent, so rows that expect a value leave it empty.
        std::function<bool(const OrbelanSDKError&)> failure;
        // How many requests this row adds at the server: 2 where the script restarts, otherwise 1.
        std::size_t requests;
    };
    // The text is captured by value because the returned predicate outlives this call.
    auto described = [](std::string text) {
        return [text](const OrbelanSDKError& e) { return e.description() == text; };
    };
    const std::vector<Case> cases = {
        {"restartWithout",
         [](const LateRedirector& self, int) { return std::vector{Action::restartWithout(self.pipeline())}; },
         std::nullopt,
         "text",
         {},
         2},
        {"stop", [&](const LateRedirector&, int) { return std::vector{Action::stop(refused)}; }, std::nullopt,
         std::nullopt, described("token refused"), 1},
        {"continueWith",
         [&](const LateRedirector&, int) {
             // The server still answers "text"; the bytes given here replace it, so the terminator
             // must yield "new".
             return std::vector{Action::continueWith(Bytes{'n', 'e', 'w'}, ok)};
         },
         std::nullopt,
         "new",
         {},
         1},
        {"restart",
         [](const LateRedirector&, int call) {
             // Restarts on the first call only. The second answer meets the same redirector again,
             // and this time it lets the walk go on.
             return std::vector{call == 0 ? Action::restart() : Action::continueWalk()};
         },
         std::nullopt,
         "text",
         {},
         2},
        {"continue",
         [](const LateRedirector&, int) { return std::vector{Action::continueWalk()}; },
         std::nullopt,
         "text",
         {},
         1},
        {"done called twice: the first decision holds",
         [&](const LateRedirector&, int) {
             // Both actions go to the same done, one right after the other. The first yields "1",
             // and the refusal that follows must change nothing.
             return std::vector{Action::continueWith(Bytes{'1'}, ok), Action::stop(refused)};
         },
         std::nullopt,
         "1",
         {},
         1},
        {"the rest of the walk fails after redirect returned",
         [&](const LateRedirector&, int) { return std::vector{Action::continueWith(Bytes{0xff}, ok)}; }, std::nullopt,
         std::nullopt,
         [](const OrbelanSDKError& e) {
             // A single 0xff byte is not valid UTF-8, so turning it into text fails. The error has
             // to carry these replaced bytes and not the ones the server sent.
             const auto* reason = e.ifResponseFailed();
             return reason && reason->ifDataParsingFailed() && reason->ifDataParsingFailed()->data == Bytes{0xff};
         },
         1},
        {"done dropped undecided", [](const LateRedirector&, int) { return std::vector<Action>{}; }, std::nullopt,
         std::nullopt,
         [](const OrbelanSDKError& e) { return e.ifGeneralError() && e.ifGeneralError()->isProcessDiscarded(); }, 1},
        {"redirect failed, then decided anyway",
         [](const LateRedirector&, int) { return std::vector{Action::continueWalk()}; }, broken, std::nullopt,
         described("redirect failed"), 1},
    };
    // The server counts over the whole test, so each row is judged by the difference from the
    // count before it.
    std::size_t requestsBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must be owned by a shared_ptr, because pipeline() calls shared_from_this.
        auto redirector = std::make_shared<LateRedirector>(c.script, c.returned);
        auto request = textRequest("t");
        request.prefix = std::vector{redirector->pipeline()};
        Deliveries<std::string> deliveries;
        session->send(request, CallbackQueue::asyncMain(), deliveries.handler());
        ASSERT_TRUE(deliveries.waitFor(1));
        // The delivery may come before the delayed actions, as in the row where redirect reports
        // an error at once. Late decisions get their chance first, then the main queue, before the
        // count must still be one.
        redirector->drain();
        ASSERT_TRUE(RunLoop::main().runUntilIdle());
        ASSERT_EQ(deliveries.count(), 1u);
        const auto result = deliveries.results()[0].second;
        if (c.value) {
            ASSERT_TRUE(result.isSuccess()) << result.error().description();
            EXPECT_EQ(result.value(), *c.value);
        } else {
            ASSERT_TRUE(result.isFailure());
            EXPECT_TRUE(c.failure(result.error())) << result.error().description();
        }
        EXPECT_EQ(server.requestCount() - requestsBefore, c.requests);
        requestsBefore = server.requestCount();
    }
}

TEST_F(SessionTest, ABuildFailureIsDeliveredBeforeSendReturnsAndNothingIsSent) {
    auto request = textRequest("x", HTTPMethod::post);
    // The parameters already carry an error, so the build fails before there is anything to send.
    request.requestParameters = RequestParameters::failed({platform::json::CodingError::Kind::invalidValue, "", "bad"});
    Deliveries<std::string> deliveries;
    auto task = session->send(request, CallbackQueue::currentMainOrAsync(), deliveries.handler());
    // No task exists for a request that was never built. The handler is the only place where the
    // error arrives.
    EXPECT_EQ(task, nullptr);
    ASSERT_EQ(deliveries.count(), 1u);  // inline: the caller is on the main thread
    const auto results = deliveries.results();
    const auto& result = results[0].second;
    ASSERT_TRUE(result.isFailure());
    ASSERT_NE(result.error().ifRequestFailed(), nullptr);
    EXPECT_NE(result.error().ifRequestFailed()->ifJsonEncodingFailed(), nullptr);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SessionTest, TransportFailuresAreURLSessionErrors) {
    // Nothing listens on this port, so connecting to it is refused by the same machine and no
    // outside host is needed.
    const std::string closedURL = "http://127.0.0.1:" + std::to_string(closedPort());

    server.route("GET", "/stall", [](const testing::RecordedRequest&) {
        auto response = ScriptedResponse::text("late");
        // Far longer than the 0.3 seconds that the stalled row allows, so the timeout comes well
        // before the answer.
        response.delay = 5s;
        return response;
    });
    struct Case {
        const char* name;
        std::string base;
        std::string path;
        double timeout;
        platform::URLError::Code code;
    };
    // Each row fails at a different point: while connecting, while waiting for the answer, and on
    // the scheme before any connection is made.
    const std::vector<Case> cases = {
        {"connection refused", closedURL, "x", 30.0, platform::URLError::Code::cannotConnectToHost},
        {"stalled server", server.baseURL(), "stall", 0.3, platform::URLError::Code::timedOut},
        {"scheme other than http", "ftp://127.0.0.1", "x", 30.0, platform::URLError::Code::unsupportedURL},
    };
    Deliveries<std::string> deliveries;
    // The three are under way together and fail at different times, so the results are matched to
    // their rows by index.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        TextRequest request;
        request.base = cases[i].base;
        request.requestPath = cases[i].path;
        request.seconds = cases[i].timeout;
        session->send(request, CallbackQueue::asyncMain(), deliveries.handler(int(i)));
    }
    ASSERT_TRUE(deliveries.waitFor(cases.size()));
    for (const auto& [index, result] : deliveries.results()) {
        const auto* reason = responseReason(result);
        ASSERT_NE(reason, nullptr) << cases[index].name;
        const auto* transport = reason->ifURLSessionError();
        ASSERT_NE(transport, nullptr) << cases[index].name;
        const auto* urlError = transport->error.as<platform::URLError>();
        ASSERT_NE(urlError, nullptr) << cases[index].name;
        EXPECT_EQ(urlError->code, cases[index].code) << cases[index].name << ": " << urlError->description;
    }
}

TEST_F(SessionTest, RestartsAreCappedPerRequest) {
    server.route("GET", "/again", ScriptedResponse::text("", 401));
    auto request = textRequest("again");
    request.auth = AuthenticationMethod::token("t");
    // A count of 1000 keeps the redirector asking for restarts far longer than the test expects
    // them to be granted, so the session's own limit has to end the request.
    request.prefix =
        std::vector{ResponsePipeline<std::string>::redirector(std::make_shared<RestartingRedirector>(1000))};
    Deliveries<std::string> deliveries;
    session->send(request, CallbackQueue::asyncMain(), deliveries.handler());
    ASSERT_TRUE(deliveries.waitFor(1));
    ASSERT_TRUE(RunLoop::main().runUntilIdle());
    EXPECT_EQ(deliveries.count(), 1u);
    // The first send plus the permitted restarts, so a limit of n means n + 1 requests at the
    // server.
    EXPECT_EQ(server.requestCount(), std::size_t(1 + session->configuration().maximumRestarts));
    const auto results = deliveries.results();
    const auto& result = results[0].second;
    ASSERT_TRUE(result.isFailure());
    ASSERT_NE(result.error().ifGeneralError(), nullptr);
    // Running out of restarts is reported as a general core error and not as the 401 that the
    // server kept sending.
    EXPECT_NE(result.error().ifGeneralError()->ifCoreError(), nullptr);
}

TEST_F(SessionTest, RestartsWalkTheListTheyAskFor) {
    server.route("GET", "/t", ScriptedResponse::text("text"));
    using P = ResponsePipeline<std::string>;
    auto terminator = P::terminator(std::make_shared<const StringParsePipeline>());
    auto request = textRequest("t");

    // restartWith: the second answer walks exactly the list without the redirector that asked.
    {
        auto dropper = std::make_shared<ScriptedDropper>();
        auto named = P::redirector(dropper);
        Deliveries<std::string> deliveries;
        // The list passed here takes the place of the request's own pipelines for the walk.
        session->request(request, CallbackQueue::asyncMain(), std::nullopt, std::vector{named, terminator},
                         deliveries.handler());
        ASSERT_TRUE(deliveries.waitFor(1));
        // Two requests but a single call show that the second answer no longer passed through the
        // dropper.
        EXPECT_EQ(dropper->calls.load(), 1);
        ASSERT_TRUE(deliveries.results()[0].second.isSuccess());
        EXPECT_EQ(server.requestCount(), 2u);
    }
    // restart after an override: the next answer walks the request's own lists.
    {
        // This one sits in the override list and restarts once, while the one in the request's own
        // list is made with 0 and lets the answer through at once.
        auto restarter = std::make_shared<RestartingRedirector>(1);
        auto own = std::make_shared<RestartingRedirector>(0);
        request.ownPipelines = std::vector{P::redirector(own), terminator};
        Deliveries<std::string> deliveries;
        session->request(request, CallbackQueue::asyncMain(), std::nullopt,
                         std::vector{P::redirector(restarter), terminator}, deliveries.handler());
        ASSERT_TRUE(deliveries.waitFor(1));
        ASSERT_TRUE(deliveries.results()[0].second.isSuccess());
        // The counter still includes the two requests of the first block; this block adds the
        // original send and one restart.
        EXPECT_EQ(server.requestCount(), 4u);
    }
}

TEST_F(SessionTest, ARestartWhoseRequestCannotBeBuiltFailsWithThatError) {
    server.route("GET", "/once", ScriptedResponse::text("x"));
    auto request = textRequest("once");
    // Shared through a pointer captured by value, so every copy of the adapter counts in the same
    // place and the count outlives any single copy.
    auto builds = std::make_shared<std::atomic<int>>(0);
    request.suffix = RequestAdapters{std::make_shared<AnyRequestAdapter>([builds](platform::URLRequest r) {
        // The adapters run again for every build. The first build gets through and is sent, the
        // second, made for the restart, fails.
        if (builds->fetch_add(1) == 0) return Result<platform::URLRequest>::success(std::move(r));
        return Result<platform::URLRequest>::failure(
            OrbelanSDKError::requestFailed(OrbelanSDKError::RequestErrorReason::invalidParameter()));
    })};
    request.prefix = std::vector{ResponsePipeline<std::string>::redirector(std::make_shared<RestartingRedirector>(1))};
    Deliveries<std::string> deliveries;
    session->send(request, CallbackQueue::asyncMain(), deliveries.handler());
    ASSERT_TRUE(deliveries.waitFor(1));
    ASSERT_TRUE(RunLoop::main().runUntilIdle());
    const auto results = deliveries.results();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].second.isFailure());
    ASSERT_NE(results[0].second.error().ifRequestFailed(), nullptr);
    EXPECT_TRUE(results[0].second.error().ifRequestFailed()->isInvalidParameter());
    // Only the first build was sent; the failed one must not reach the server.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(SessionTest, ARequestWithoutHandlerIsStillSentAndRestarted) {
    server.route("GET", "/quiet", ScriptedResponse::text("x"));
    auto request = textRequest("quiet");
    request.prefix = std::vector{ResponsePipeline<std::string>::redirector(std::make_shared<RestartingRedirector>(1))};
    // With no handler there is nothing to wait for on this side, so the two requests seen by the
    // server are the evidence: the original and its restart.
    ASSERT_NE(session->send(request, CallbackQueue::untouch()), nullptr);
    EXPECT_TRUE(server.waitForRequests(2, kBound));
}

TEST_F(SessionTest, AnUploadStreamsTheFileAndARestartUploadsItAgain) {
    server.route("POST", "/upload", ScriptedResponse::text("stored"));
    // The process id keeps test processes running at the same time from writing to each other's
    // file.
    const auto file = std::filesystem::temp_directory_path() / ("orbelan-upload-" + std::to_string(::getpid()));
    std::string content(200 * 1024, '\0');
    // Repeats the letters a to z over 204800 bytes, so a lost or shifted piece changes the content
    // and does not just alter the length.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = char('a' + i % 26);
    // The temporary stream is closed at the end of this statement, so the whole content has been
    // written before the upload opens the file.
    std::ofstream(file, std::ios::binary) << content;

    auto request = textRequest("upload", HTTPMethod::post);
    request.prefix = std::vector{ResponsePipeline<std::string>::redirector(std::make_shared<RestartingRedirector>(1))};
    Deliveries<std::string> deliveries;
    auto first = session->upload(request, CallbackQueue::currentMainOrAsync(), file, deliveries.handler());
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(deliveries.waitFor(1));
    ASSERT_TRUE(RunLoop::main().runUntilIdle());
    // The restart reads the file a second time, so it may be removed only after the result has
    // been delivered.
    std::filesystem::remove(file);

    EXPECT_EQ(deliveries.count(), 1u);
    ASSERT_TRUE(deliveries.results()[0].second.isSuccess());
    EXPECT_EQ(deliveries.results()[0].second.value(), "stored");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 200 KiB each.
    for (const auto& recorded : requests) EXPECT_TRUE(recorded.body == content);
    EXPECT_EQ(first->task()->state(), platform::URLSessionTask::State::completed);
}

TEST_F(SessionTest, AReplacedSharedSessionLivesUntilItsRequestsAreDelivered) {
    server.route("GET", "/slow", [](const testing::RecordedRequest&) {
        auto response = ScriptedResponse::text("late");
        response.delay = 100ms;
        return response;
    });
    Session::setSharedInstance(Session::make());
    // A weak pointer lets the test watch the session without keeping it alive itself.
    std::weak_ptr<Session> replaced = Session::sharedInstance();
    Deliveries<std::string> deliveries;
    for (int i = 0; i < 3; ++i) {
        // The pointer returned by sharedInstance lasts only for this statement, so from then on
        // the slot and the running work are what hold the session.
        Session::sharedInstance()->send(textRequest("slow"), CallbackQueue::currentMainOrAsync(),
                                        deliveries.handler(i));
    }
    // All three requests must have reached the server before the slot is replaced, so that the old
    // session really has work in progress.
    ASSERT_TRUE(server.waitForRequests(3, kBound));
    Session::setSharedInstance(Session::make());
    EXPECT_NE(Session::sharedInstance(), replaced.lock());

    ASSERT_TRUE(deliveries.waitFor(3));
    for (const auto& [index, result] : deliveries.results()) EXPECT_TRUE(result.isSuccess()) << index;
    // Once its last task has ended nothing holds the replaced session any more.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return replaced.expired(); }, kBound));
    // Empties the process-wide slot so that later tests do not inherit this session.
    Session::setSharedInstance(nullptr);
}

TEST_F(SessionTest, ReadingAndReplacingTheSharedSlotConcurrentlyIsSafe) {
    std::mutex mutex;
    std::set<const Session*> written;  // every session stored, noted before it is stored
    // The address is noted before the session is stored. In the other order a reader could get a
    // session that is not yet in the set and count it as a stranger.
    auto publish = [&] {
        auto session = Session::make();
        {
            std::lock_guard guard(mutex);
            written.insert(session.get());
        }
        Session::setSharedInstance(std::move(session));
    };
    // Fills the slot before the first read, because sharedInstance stops the process when the slot
    // is empty.
    publish();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20; ++i) publish();
        stop = true;
    });
    // Plain integers are enough here, since only the reading thread touches these two counters.
    std::size_t reads = 0;
    std::size_t strangers = 0;
    // At least one read, even when the writer is done before this thread gets here on a loaded machine.
    do {
        // A read gets a whole session that was stored and is still alive while it is held (a torn or
        // released one would show here, or to the sanitizers when it is used).
        auto session = Session::sharedInstance();
        {
            // The writer may be inserting at this moment, so the lookup needs the same lock.
            std::lock_guard guard(mutex);
            if (written.count(session.get()) == 0) ++strangers;
        }
        // Reads through the session while the writer may already have replaced it; the local
        // pointer must keep it alive.
        EXPECT_EQ(session->delegate()->count(), 0u);
        ++reads;
    } while (!stop);
    // The writer uses this function's locals by reference, so it has to end before they do.
    writer.join();
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(strangers, 0u);
    Session::setSharedInstance(nullptr);
}

using SessionDeathTest = SessionTest;

TEST_F(SessionDeathTest, FatalStopsShowTheirExactText) {
    // In this style the child runs the test binary anew up to the death statement instead of
    // continuing from a fork, which matters because threads may already be running in this
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child process, so clearing the slot there leaves this process
    // alone. The pattern covers the whole error output, both lines in this order.
    EXPECT_DEATH(
        {
            Session::setSharedInstance(nullptr);
            (void)Session::sharedInstance();
        },
        "^\\[OrbelanUniversalSDK\\] Use Session before setup\\. Please call `OrbelanUniversalSDK\\.start\\(\\)` before "
        "you do any other things in OrbelanUniversalSDK\\.\n"
        "\\[OrbelanUniversalSDK\\] Call orbelan::Orbelan::start \\(C: orbelan_startWithConfig\\) before any other call "
        "of "
        "the kit\\.\n$");

    // A PUT with parameters but no content type stops in send just as it does in a direct build,
    // and the text names POST here too.
    auto request = textRequest("x", HTTPMethod::put);
    request.type = ContentType::none;
    request.requestParameters = Parameters{{"a", 1}};
    EXPECT_DEATH((void)session->send(request, CallbackQueue::untouch()),
                 "^\\[OrbelanUniversalSDK\\] You must specify a contentType to use POST request\\.\n$");
}

}  // namespace
}  // namespace orbelan
