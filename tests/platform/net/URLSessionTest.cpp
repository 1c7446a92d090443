#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Shutdown.h"
#include "platform/net/URLSession.h"
#include "platform/testing/ClosedPort.h"
#include "platform/testing/TestHTTPServer.h"
#include "platform/testing/ThreadCount.h"
#include "platform/thread/ThreadName.h"
#include "support/KilledChild.h"
#include "support/ScopedFaults.h"

namespace orbelan::platform {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedResponse;
using testing::TestHTTPServer;

constexpr auto kWait = 20s;

// Collects what the session reports, and checks that it is reported one call at a time on the delegate queue.
class RecordingDelegate : public URLSessionDelegate {
public:
    struct Outcome {
        std::string body;
        std::optional<URLError> error;
        std::optional<HTTPURLResponse> response;
        bool completed = false;
        std::chrono::steady_clock::time_point completedAt;  // when the delegate heard of the end
        bool dataBeforeResponse = false;
    };

    explicit RecordingDelegate(std::shared_ptr<DispatchQueue> queue) : queue_(std::move(queue)) {}

    void didReceiveData(const std::shared_ptr<URLSessionTask>& task, const std::vector<std::uint8_t>& data) override {
        enter();
        std::lock_guard lock(mutex_);
        auto& outcome = outcomes_[task->taskIdentifier()];
        outcome.body.append(data.begin(), data.end());
        if (!task->response()) outcome.dataBeforeResponse = true;
        if (outcome.completed) misordered_ = true;
        leave();
    }

    void didCompleteWithError(const std::shared_ptr<URLSessionTask>& task,
                              const std::optional<URLError>& error) override {
        enter();
        {
            std::lock_guard lock(mutex_);
            auto& outcome = outcomes_[task->taskIdentifier()];
            if (outcome.completed) misordered_ = true;
            outcome.completed = true;
            outcome.completedAt = std::chrono::steady_clock::now();
            outcome.error = error;
            outcome.response = task->response();
            if (task->state() != URLSessionTask::State::completed) misordered_ = true;
            ++completions_;
        }
        leave();
        changed_.notify_all();
    }

    void didBecomeInvalid() override {
        {
            std::lock_guard lock(mutex_);
            if (!queue_->isCurrent()) offQueue_ = true;
            invalid_ = true;
        }
        changed_.notify_all();
    }

    bool waitForCompletions(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] { return completions_ >= count; });
    }
    bool waitUntilInvalid() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] { return invalid_; });
    }
    Outcome outcome(const std::shared_ptr<URLSessionTask>& task) {
        std::lock_guard lock(mutex_);
        return outcomes_[task->taskIdentifier()];
    }
    // Every call ran on the delegate queue, none overlapped another, data never followed completion.
    bool wellBehaved() {
        std::lock_guard lock(mutex_);
        return !offQueue_ && !overlapped_ && !misordered_;
    }
    std::size_t completions() {
        std::lock_guard lock(mutex_);
        return completions_;
    }

private:
    void enter() {
        if (!queue_->isCurrent()) offQueue_ = true;
        if (inside_.fetch_add(1) != 0) overlapped_ = true;
    }
    void leave() { inside_.fetch_sub(1); }

    std::shared_ptr<DispatchQueue> queue_;
    std::atomic<int> inside_{0};
    std::atomic<bool> offQueue_{false};
    std::atomic<bool> overlapped_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, Outcome> outcomes_;
    std::size_t completions_ = 0;
    bool misordered_ = false;
    bool invalid_ = false;
};

class URLSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    void makeSession(URLSessionConfiguration configuration = URLSessionConfiguration::defaultConfiguration()) {
        queue = DispatchQueue::make("test.urlsession.delegate");
        delegate = std::make_shared<RecordingDelegate>(queue);
        session = URLSession::make(configuration, delegate, queue);
    }

    void TearDown() override {
        if (session) {
            session->invalidateAndCancel();
            EXPECT_TRUE(delegate->waitUntilInvalid());
            EXPECT_TRUE(delegate->wellBehaved());
            session.reset();
        }
        server.stop();
    }

    URLRequest request(std::string_view path, double timeout = 10.0) {
        auto url = URL::parse(server.url(path));
        EXPECT_TRUE(url);
        return URLRequest(*url, URLRequestCachePolicy::reloadIgnoringLocalCacheData, timeout);
    }

    RecordingDelegate::Outcome run(const URLRequest& request) {
        auto task = session->dataTask(request);
        auto before = delegate->completions();
        task->resume();
        EXPECT_TRUE(delegate->waitForCompletions(before + 1));
        return delegate->outcome(task);
    }

    TestHTTPServer server;
    std::shared_ptr<DispatchQueue> queue;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<URLSession> session;
};

TEST_F(URLSessionTest, ParallelDataTasksCompleteOnTheDelegateQueue) {
    constexpr std::size_t kTasks = 6;
    std::atomic<bool> allArrivedTogether{true};
    // Each answer waits until every request has arrived: only parallel transfers can all get an answer.
    server.route("GET", "/echo", [&](const testing::RecordedRequest& request) {
        if (!server.waitForRequests(kTasks, kWait)) allArrivedTogether = false;
        ScriptedResponse response;
        response.headers = {{"X-Echo", request.query}};
        response.body = "answer to " + request.query;
        return response;
    });
    makeSession();
    std::vector<std::shared_ptr<URLSessionTask>> tasks;
    std::set<std::uint64_t> identifiers;
    for (std::size_t i = 0; i < kTasks; ++i) {
        tasks.push_back(session->dataTask(request("/echo?n=" + std::to_string(i))));
        identifiers.insert(tasks.back()->taskIdentifier());
        EXPECT_EQ(tasks.back()->state(), URLSessionTask::State::suspended);
    }
    EXPECT_EQ(identifiers.size(), kTasks);
    for (auto& task : tasks) task->resume();
    ASSERT_TRUE(delegate->waitForCompletions(kTasks));
    EXPECT_TRUE(allArrivedTogether);
    for (std::size_t i = 0; i < kTasks; ++i) {
        auto outcome = delegate->outcome(tasks[i]);
        EXPECT_FALSE(outcome.error);
        ASSERT_TRUE(outcome.response);
        EXPECT_EQ(outcome.response->statusCode, 200);
        EXPECT_EQ(outcome.response->value("x-echo"), "n=" + std::to_string(i));
        EXPECT_EQ(outcome.response->url, tasks[i]->originalRequest().url);
        EXPECT_EQ(outcome.body, "answer to n=" + std::to_string(i));
        EXPECT_FALSE(outcome.dataBeforeResponse);
        EXPECT_EQ(tasks[i]->state(), URLSessionTask::State::completed);
    }
}

TEST_F(URLSessionTest, BodiesNeverCarryBytesOfEarlierOnes) {
    // Body buffers are reused between transfers: a long body followed by shorter ones, in rounds, some
    // arriving in many pieces, must each come back exactly.
    server.route("GET", "/long", ScriptedResponse::text(std::string(40000, 'a')));
    server.route("GET", "/chunks", ScriptedResponse::text("chunk-").repeated(500).inChunks());
    server.route("GET", "/short", ScriptedResponse::text("b"));
    server.route("GET", "/empty", ScriptedResponse::text(""));
    makeSession();
    std::string chunks;
    for (int i = 0; i < 500; ++i) chunks += "chunk-";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"/long", std::string(40000, 'a')}, {"/short", "b"}, {"/chunks", chunks}, {"/empty", ""}, {"/short", "b"}};
    for (int round = 0; round < 3; ++round) {
        std::vector<std::shared_ptr<URLSessionTask>> tasks;
        for (const auto& [path, body] : expected) tasks.push_back(session->dataTask(request(path)));
        const auto before = delegate->completions();
        for (auto& task : tasks) task->resume();
        ASSERT_TRUE(delegate->waitForCompletions(before + tasks.size()));
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            auto outcome = delegate->outcome(tasks[i]);
            EXPECT_FALSE(outcome.error);
            EXPECT_EQ(outcome.body.size(), expected[i].second.size()) << expected[i].first << " round " << round;
            EXPECT_TRUE(outcome.body == expected[i].second) << expected[i].first << " round " << round;
        }
    }
}

TEST_F(URLSessionTest, SequentialRequestsReuseOneConnection) {
    server.route("GET", "/ping", ScriptedResponse::text("pong"));
    makeSession();
    for (int i = 0; i < 10; ++i) {
        auto outcome = run(request("/ping"));
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.body, "pong");
    }
    EXPECT_EQ(server.requestCount(), 10u);
    EXPECT_EQ(server.connectionCount(), 1u);
}

TEST_F(URLSessionTest, IdleConnectionsAreKeptForReuseUpToTheirBound) {
    constexpr std::size_t kTasks = 6;
    server.route("GET", "/together", [&](const testing::RecordedRequest&) {
        server.waitForRequests(kTasks, kWait);
        return ScriptedResponse::text("ok");
    });
    server.route("GET", "/ping", ScriptedResponse::text("pong"));
    URLSessionConfiguration configuration;
    configuration.maximumCachedConnections = 2;
    makeSession(configuration);
    std::vector<std::shared_ptr<URLSessionTask>> tasks;
    for (std::size_t i = 0; i < kTasks; ++i) tasks.push_back(session->dataTask(request("/together")));
    for (auto& task : tasks) task->resume();
    ASSERT_TRUE(delegate->waitForCompletions(kTasks));
    EXPECT_EQ(server.connectionCount(), kTasks);

    // The connections beyond the bound are closed; the ones kept serve the next requests.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (server.openConnectionCount() > 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(server.openConnectionCount(), 2u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(run(request("/ping")).body, "pong");
    EXPECT_EQ(server.connectionCount(), kTasks);
}

TEST_F(URLSessionTest, IdleSessionsHoldNoNetworkThreadAndKeepTheirConnections) {
    server.route("GET", "/ping", ScriptedResponse::text("pong"));
    struct Client {
        std::shared_ptr<RecordingDelegate> delegate;
        std::shared_ptr<URLSession> session;
    };
    std::vector<Client> clients;
    for (int i = 0; i < 6; ++i) {
        auto delegateQueue = DispatchQueue::make("test.urlsession.idle");
        auto recorder = std::make_shared<RecordingDelegate>(delegateQueue);
        clients.push_back(
            {recorder, URLSession::make(URLSessionConfiguration::defaultConfiguration(), recorder, delegateQueue)});
    }
    auto runAll = [&](std::size_t round) {
        for (auto& client : clients) client.session->dataTask(request("/ping"))->resume();
        for (auto& client : clients) EXPECT_TRUE(client.delegate->waitForCompletions(round));
    };
    runAll(1);
    // Every session is alive and none has work: none holds a thread.
    EXPECT_EQ(testing::threadCountNamedSettlingAt(kNetworkThreadName, 0), 0u);
    const auto connections = server.connectionCount();
    EXPECT_EQ(connections, clients.size());

    // A new transfer starts the thread again, over the connection the session already had.
    runAll(2);
    EXPECT_EQ(server.requestCount(), 2 * clients.size());
    EXPECT_EQ(server.connectionCount(), connections);
    for (auto& client : clients) {
        client.session->invalidateAndCancel();
        EXPECT_TRUE(client.delegate->waitUntilInvalid());
        EXPECT_TRUE(client.delegate->wellBehaved());
    }
}

// The end of a process waits for the network thread: the transfer under way completes on its queue, the
// thread ends rather than lingering, and a transfer that outlasts the bound makes the shutdown fail.
TEST_F(URLSessionTest, ShutdownEndsTheNetworkThreadAfterItsTransfers) {
    server.route("GET", "/slow", ScriptedResponse::text("late").after(100ms));
    server.route("GET", "/stall", ScriptedResponse::text("late").after(60s));
    makeSession();
    session->dataTask(request("/slow"))->resume();
    ASSERT_TRUE(shutdownThreads(kWait));
    EXPECT_EQ(delegate->completions(), 1u);
    EXPECT_EQ(testing::threadCountNamedSettlingAt(kNetworkThreadName, 0), 0u);

    session->dataTask(request("/stall"))->resume();
    EXPECT_FALSE(shutdownThreads(50ms));
    EXPECT_EQ(delegate->completions(), 1u);
}

TEST_F(URLSessionTest, HTTPErrorStatusesCompleteWithTheirResponse) {
    server.route("GET", "/gone", ScriptedResponse::text("{\"error\":\"gone\"}", 410));
    server.route("GET", "/empty", ScriptedResponse::text("", 204));
    makeSession();
    for (auto [path, status, body] : {std::tuple{"/missing", 404, ""}, std::tuple{"/gone", 410, "{\"error\":\"gone\"}"},
                                      std::tuple{"/empty", 204, ""}}) {
        SCOPED_TRACE(path);
        auto outcome = run(request(path));
        EXPECT_FALSE(outcome.error);
        ASSERT_TRUE(outcome.response);
        EXPECT_EQ(outcome.response->statusCode, status);
        EXPECT_EQ(outcome.body, body);
    }
}

TEST_F(URLSessionTest, SendsMethodHeadersAndBody) {
    server.route("PUT", "/item", ScriptedResponse::text("", 201));
    makeSession();
    auto put = request("/item?x=1");
    put.httpMethod = "PUT";
    put.setValue("Bearer abc", "authorization");
    put.setValue("text/plain", "Content-Type");
    put.httpBody = std::vector<std::uint8_t>{'{', '}', 0, 0xff};
    auto outcome = run(put);
    EXPECT_FALSE(outcome.error);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].path, "/item");
    EXPECT_EQ(requests[0].query, "x=1");
    EXPECT_EQ(requests[0].headers.value("Authorization"), "Bearer abc");
    EXPECT_EQ(requests[0].headers.value("content-type"), "text/plain");
    EXPECT_EQ(requests[0].body, std::string("{}\0\xff", 4));
}

// Transfers one after another run on the handles of earlier ones: nothing of an earlier request (method,
// header fields, body, a HEAD's missing body, a short time-out) may reach a later one.
TEST_F(URLSessionTest, LaterRequestsCarryNothingOfEarlierOnes) {
    for (const char* method : {"GET", "POST", "PUT", "DELETE", "HEAD"}) {
        server.route(method, "/echo", ScriptedResponse::text("answer"));
    }
    makeSession();
    struct Case {
        std::string method;
        std::optional<std::string> header;  // X-Only-Here when set
        std::string body;
        double timeout;
    };
    const std::vector<Case> cases = {
        {"PUT", "first", "put body", 10.0},    {"HEAD", std::nullopt, "", 0.05},   {"GET", std::nullopt, "", 10.0},
        {"POST", "fourth", "post body", 10.0}, {"DELETE", std::nullopt, "", 10.0}, {"GET", std::nullopt, "", 10.0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::to_string(i) + " " + c.method);
        auto sent = request("/echo", c.timeout);
        sent.httpMethod = c.method;
        if (c.header) sent.setValue(*c.header, "X-Only-Here");
        if (!c.body.empty()) sent.httpBody = std::vector<std::uint8_t>(c.body.begin(), c.body.end());
        auto outcome = run(sent);
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.body, c.method == "HEAD" ? "" : "answer");
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), i + 1);
        const auto& seen = requests.back();
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.headers.value("X-Only-Here"), c.header);
        EXPECT_EQ(seen.body, c.body);
    }
    // The HEAD's 50 ms time-out did not stay with its handle: a slower answer still arrives.
    server.route("GET", "/slow", ScriptedResponse::text("late").after(200ms));
    for (int i = 0; i < 3; ++i) {
        auto outcome = run(request("/slow"));
        EXPECT_FALSE(outcome.error) << outcome.error->description;
        EXPECT_EQ(outcome.body, "late");
    }
}

// The server ends kept-alive connections while they sit idle (the answers promise to keep them open):
// each later request still gets its answer.
TEST_F(URLSessionTest, ConnectionsTheServerClosedWhileIdleAreNotReused) {
    server.route("GET", "/once", ScriptedResponse::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    server.route("GET", "/slow", ScriptedResponse::text("late").after(100ms));
    makeSession();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto first = run(request("/once"));
        EXPECT_FALSE(first.error);
        EXPECT_EQ(first.body, "ok");
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (server.openConnectionCount() > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        // The closed connection reports its end while the session waits for this answer.
        auto second = run(request("/slow"));
        EXPECT_FALSE(second.error);
        EXPECT_EQ(second.body, "late");
    }
}

TEST_F(URLSessionTest, RefusedConnectionIsATransportError) {
    TestHTTPServer closed;
    ASSERT_TRUE(closed.start());
    auto url = URL::parse(closed.url("/"));
    closed.stop();
    makeSession();
    auto outcome = run(URLRequest(*url));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, URLError::Code::cannotConnectToHost);
    EXPECT_EQ(outcome.error->failingURL, url);
    EXPECT_FALSE(outcome.response);
}

TEST_F(URLSessionTest, StalledServerTimesOutAfterTheRequestTimeout) {
    server.route("GET", "/stall", ScriptedResponse::text("late").after(60s));
    makeSession();
    auto started = std::chrono::steady_clock::now();
    auto outcome = run(request("/stall", 0.5));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, URLError::Code::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kWait);
    EXPECT_TRUE(server.waitForRequests(1, kWait));
}

TEST_F(URLSessionTest, ATrickledAnswerEndsOnceTheTimeoutIntervalHasPassedInAll) {
    // A byte every 40 ms is progress enough for the idle limit; only a bound on the whole transfer ends it.
    server.route("GET", "/trickle", ScriptedResponse::text(std::string(200, 't')).trickled(40ms));
    makeSession();
    auto started = std::chrono::steady_clock::now();
    auto outcome = run(request("/trickle", 0.6));
    auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, URLError::Code::timedOut);
    EXPECT_GE(elapsed, 600ms);
    EXPECT_LT(elapsed, 3s);
}

TEST_F(URLSessionTest, BrokenAnswersFailWithTheKindOfTheirFault) {
    struct Case {
        const char* path;
        ScriptedResponse answer;
        URLError::Code code;
    };
    const std::vector<Case> cases = {
        {"/not-http", ScriptedResponse::rawBytes("garbage that is no HTTP answer\r\n\r\n"),
         URLError::Code::badServerResponse},
        {"/bad-status", ScriptedResponse::rawBytes("HTTP/1.1 OK fine\r\nContent-Length: 0\r\n\r\n"),
         URLError::Code::badServerResponse},
        {"/bad-chunk",
         ScriptedResponse::rawBytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\nxx\r\n0\r\n\r\n"),
         URLError::Code::badServerResponse},
        {"/long-header",
         ScriptedResponse::rawBytes("HTTP/1.1 200 OK\r\nX-Long: " + std::string(300 * 1024, 'a') +
                                    "\r\nContent-Length: 0\r\n\r\n"),
         URLError::Code::badServerResponse},
        {"/reset", ScriptedResponse::connectionReset(), URLError::Code::networkConnectionLost},
        {"/nothing", ScriptedResponse::rawBytes(""), URLError::Code::networkConnectionLost},
        {"/short", ScriptedResponse::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"),
         URLError::Code::networkConnectionLost},
    };
    for (const auto& c : cases) server.route("GET", c.path, c.answer);
    makeSession();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto outcome = run(request(c.path));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, c.code) << outcome.error->description;
    }
    // The session is still sound afterwards.
    server.route("GET", "/fine", ScriptedResponse::text("fine"));
    auto outcome = run(request("/fine"));
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.body, "fine");
}

TEST_F(URLSessionTest, OnlyHTTPAndHTTPSAreRequestedEvenAfterARedirect) {
    const std::string ftp = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/file";
    const std::string gopher = "gopher://127.0.0.1:" + std::to_string(server.port()) + "/1";
    for (const auto& target : {std::string("file:///etc/passwd"), ftp, gopher}) {
        server.route("GET", "/to-" + target.substr(0, target.find(':')), ScriptedResponse::redirect(target));
    }
    makeSession();
    for (const auto& text : {std::string("file:///etc/passwd"), ftp, gopher, std::string("data:text/plain,hi")}) {
        SCOPED_TRACE(text);
        auto outcome = run(URLRequest(*URL::parse(text)));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, URLError::Code::unsupportedURL);
    }
    EXPECT_EQ(server.connectionCount(), 0u);

    for (const auto& scheme : {"file", "ftp", "gopher"}) {
        SCOPED_TRACE(scheme);
        auto outcome = run(request(std::string("/to-") + scheme));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, URLError::Code::unsupportedURL);
    }
    // Only the three redirecting requests reached the server, all over the first connection.
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(server.connectionCount(), 1u);
}

TEST_F(URLSessionTest, RedirectsAreFollowedWithinALimitAndKeepAuthorizationOnTheirHost) {
    TestHTTPServer other;
    ASSERT_TRUE(other.start());
    other.route("GET", "/landing", ScriptedResponse::text("landed"));
    const std::string elsewhere = "http://localhost:" + std::to_string(other.port()) + "/landing";
    server.route("GET", "/away", ScriptedResponse::redirect(elsewhere));
    server.route("GET", "/here", ScriptedResponse::redirect("/landing", 301));
    server.route("GET", "/landing", ScriptedResponse::text("home"));
    server.route("GET", "/loop", ScriptedResponse::redirect("/loop"));
    makeSession();

    auto away = request("/away");
    away.setValue("Bearer secret", "Authorization");
    away.setValue("kept", "X-Other");
    auto outcome = run(away);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.body, "landed");
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->url, URL::parse(elsewhere));
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_FALSE(other.requests()[0].headers.value("Authorization"));
    EXPECT_EQ(other.requests()[0].headers.value("X-Other"), "kept");

    auto here = request("/here");
    here.setValue("Bearer secret", "Authorization");
    outcome = run(here);
    EXPECT_EQ(outcome.body, "home");
    EXPECT_EQ(server.requests().back().headers.value("Authorization"), "Bearer secret");

    auto before = server.requestCount();
    outcome = run(request("/loop"));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, URLError::Code::httpTooManyRedirects);
    EXPECT_EQ(server.requestCount() - before, static_cast<std::size_t>(URLSession::kMaximumRedirects) + 1);
}

// A temporary or permanent redirect that keeps the method sends the body again, read from its start once more; one
// that turns a POST into a GET sends none, and the GET's answer is the task's.
TEST_F(URLSessionTest, ARedirectSendsTheBodyAgainOnlyWhenItKeepsTheMethod) {
    server.route("POST", "/landing", ScriptedResponse::text("landed"));
    server.route("GET", "/landing", ScriptedResponse::text("fetched"));
    makeSession();
    for (const int status : {307, 308, 301, 302, 303}) {
        SCOPED_TRACE(status);
        server.route("POST", "/moved", ScriptedResponse::redirect("/landing", status));
        const bool keepsMethod = status == 307 || status == 308;
        auto post = request("/moved");
        post.httpMethod = "POST";
        post.httpBody = std::vector<std::uint8_t>{'b', 'o', 'd', 'y'};
        const auto before = server.requestCount();
        auto outcome = run(post);
        EXPECT_FALSE(outcome.error) << outcome.error->description;
        EXPECT_EQ(outcome.body, keepsMethod ? "landed" : "fetched");
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 2);
        EXPECT_EQ(requests[before].body, "body");
        EXPECT_EQ(requests[before + 1].path, "/landing");
        EXPECT_EQ(requests[before + 1].method, keepsMethod ? "POST" : "GET");
        EXPECT_EQ(requests[before + 1].body, keepsMethod ? "body" : "");
    }
}

TEST_F(URLSessionTest, BodiesStopAtTheSizeCap) {
    const std::string block(64 * 1024, 'x');
    constexpr std::size_t kBlocks = 800;  // 50 MiB
    server.route("GET", "/sized", ScriptedResponse::text(block).repeated(kBlocks));
    server.route("GET", "/chunked", ScriptedResponse::text(block).repeated(kBlocks).inChunks());
    server.route("GET", "/fits", ScriptedResponse::text(block).repeated(4));
    URLSessionConfiguration configuration;
    configuration.maximumResponseBodySize = 256 * 1024;
    makeSession(configuration);
    for (const auto* path : {"/sized", "/chunked"}) {
        SCOPED_TRACE(path);
        auto outcome = run(request(path));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, URLError::Code::dataLengthExceedsMaximum);
        EXPECT_LE(outcome.body.size(), configuration.maximumResponseBodySize);
    }
    auto outcome = run(request("/fits"));
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.body.size(), 4 * block.size());
}

TEST_F(URLSessionTest, DefaultCapStopsAFiftyMegabyteBody) {
    server.route("GET", "/huge", ScriptedResponse::text(std::string(64 * 1024, 'y')).repeated(800).inChunks());
    makeSession();
    auto outcome = run(request("/huge"));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, URLError::Code::dataLengthExceedsMaximum);
    EXPECT_LE(outcome.body.size(), URLSessionConfiguration().maximumResponseBodySize);
}

class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& contents) {
        path_ = std::filesystem::temp_directory_path() /
                ("orbelan-upload-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::ofstream(path_, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
    }
    // A file of that many zero bytes, which takes no room on disk.
    explicit TemporaryFile(std::uintmax_t zeroBytes) : TemporaryFile(std::string()) {
        std::filesystem::resize_file(path_, zeroBytes);
    }
    ~TemporaryFile() { std::filesystem::remove(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

TEST_F(URLSessionTest, UploadTaskStreamsTheFileBytesExactly) {
    std::string contents(3 * 1024 * 1024 + 17, '\0');
    std::mt19937 random(42);
    for (auto& c : contents) c = static_cast<char>(random());
    TemporaryFile file(contents);
    server.route("POST", "/batch", ScriptedResponse::text("ok"));
    makeSession();

    auto upload = request("/batch");
    upload.httpMethod = "POST";
    upload.setValue("application/octet-stream", "Content-Type");
    auto task = session->uploadTask(upload, file.path());
    EXPECT_EQ(task->uploadFile(), file.path());
    task->resume();
    ASSERT_TRUE(delegate->waitForCompletions(1));
    auto outcome = delegate->outcome(task);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.body, "ok");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].headers.value("Content-Length"), std::to_string(contents.size()));
    EXPECT_TRUE(requests[0].body == contents);

    auto missing = session->uploadTask(upload, file.path().string() + ".missing");
    missing->resume();
    ASSERT_TRUE(delegate->waitForCompletions(2));
    ASSERT_TRUE(delegate->outcome(missing).error);
    EXPECT_EQ(delegate->outcome(missing).error->code, URLError::Code::fileDoesNotExist);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(URLSessionTest, HeaderFieldsThatWouldSplitTheRequestAreRefused) {
    makeSession();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"X-Evil", "a\r\nInjected: 1"},    {"X-Evil", "a\nb"}, {"X Space", "v"}, {"X:Colon", "v"}, {"", "v"},
        {"X-Nul", std::string("a\0b", 3)},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        auto bad = request("/anything");
        bad.setValue(value, name);
        auto outcome = run(bad);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, URLError::Code::badURL);
    }
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(URLSessionTest, CancelEndsARunningTaskWithCancelled) {
    server.route("GET", "/slow", ScriptedResponse::text("late").after(60s));
    makeSession();
    auto task = session->dataTask(request("/slow"));
    task->resume();
    ASSERT_TRUE(server.waitForRequests(1, kWait));
    task->cancel();
    ASSERT_TRUE(delegate->waitForCompletions(1));
    ASSERT_TRUE(delegate->outcome(task).error);
    EXPECT_EQ(delegate->outcome(task).error->code, URLError::Code::cancelled);
    EXPECT_EQ(task->state(), URLSessionTask::State::completed);
    task->cancel();  // a second cancel reports nothing more
    task->resume();

    auto never = session->dataTask(request("/slow"));
    never->cancel();
    ASSERT_TRUE(delegate->waitForCompletions(2));
    EXPECT_EQ(delegate->outcome(never).error->code, URLError::Code::cancelled);
    EXPECT_EQ(server.requestCount(), 1u);
}

// Frees the tasks made after the test from the send deadline it set, however it ends.
struct SendDeadlineScope {
    ~SendDeadlineScope() { URLSession::endRequestCover(); }
};

using ScopedFaults = testsupport::ScopedFaults<URLSession>;

// Holds the network threads: they take their commands, and touch no socket of their own accord.
struct NetworkHold : ScopedFaults {
    NetworkHold() : ScopedFaults({.holdNetworkThreads = true}) {}
};

// An answer that has arrived is taken in ahead of the ends of the rest: by readArrived with cancels that follow, by a
// task's cancel or cancelUnlessArrived, by the end of the covered tasks, by invalidateAndCancel, and by a time-out;
// over a new connection, or over one an earlier request left kept alive. The network thread is held, so that it reads
// nothing of its own accord; the call that drains is done only after the completions it gave rise to.
TEST_F(URLSessionTest, AnArrivedAnswerIsTakenInAheadOfTheCancelsThatEndTheRest) {
    // The server answers /answered once the test lets it; shared with the server's thread.
    struct Answer {
        std::mutex lock;
        std::condition_variable changed;
        bool let = false;
        bool takenIn = false;  // the answer sits in the client's socket
        void set(bool Answer::*flag) {
            {
                std::lock_guard guard(lock);
                this->*flag = true;
            }
            changed.notify_all();
        }
        bool waitFor(bool Answer::*flag) {
            std::unique_lock guard(lock);
            return changed.wait_for(guard, kWait, [&] { return this->*flag; });
        }
    };
    enum class Drain { readArrivedThenCancel, cancel, cancelUnlessArrived, endCoveredTasks, invalidate, timeOut };
    const std::pair<Drain, const char*> drains[] = {{Drain::readArrivedThenCancel, "readArrived, then cancels"},
                                                    {Drain::cancel, "cancel"},
                                                    {Drain::cancelUnlessArrived, "cancelUnlessArrived"},
                                                    {Drain::endCoveredTasks, "endCoveredTasks"},
                                                    {Drain::invalidate, "invalidateAndCancel"},
                                                    {Drain::timeOut, "the time-out"}};
    constexpr double kTimeOut = 0.5;
    server.route("GET", "/warm", ScriptedResponse::text("warm"));
    for (const bool keptAlive : {false, true}) {
        for (const auto& [drain, name] : drains) {
            SCOPED_TRACE(std::string(name) + (keptAlive ? ", kept alive" : ""));
            const auto answer = std::make_shared<Answer>();
            server.route("GET", "/answered", [answer](const testing::RecordedRequest&) {
                answer->waitFor(&Answer::let);
                return ScriptedResponse::text("arrived").whenTakenIn([answer] { answer->set(&Answer::takenIn); });
            });
            server.route("GET", "/unanswered", ScriptedResponse::text("late").after(60s));
            makeSession();
            if (keptAlive) {
                ASSERT_EQ(run(request("/warm")).body, "warm");
            }
            const std::size_t before = delegate->completions();
            SendDeadlineScope scope;
            const double timeout = drain == Drain::timeOut ? kTimeOut : 10.0;
            auto answered = session->dataTask(request("/answered", timeout));
            auto unanswered = session->dataTask(request("/unanswered", timeout));
            const auto requestsBefore = server.requestCount();
            answered->resume();
            // The answered request goes first, over the connection the earlier one left.
            if (keptAlive) {
                ASSERT_TRUE(server.waitForRequests(requestsBefore + 1, kWait));
            }
            unanswered->resume();
            ASSERT_TRUE(server.waitForRequests(requestsBefore + 2, kWait));

            // Held, the network thread reads nothing of its own accord: the answer waits in the socket.
            NetworkHold hold;
            answer->set(&Answer::let);
            ASSERT_TRUE(answer->waitFor(&Answer::takenIn));
            // How many completions each call found reported when it came back.
            struct Done {
                std::promise<std::size_t> promise;
                std::shared_future<std::size_t> future = promise.get_future().share();
            };
            std::vector<std::shared_ptr<Done>> calls;
            auto call = [&] {
                calls.push_back(std::make_shared<Done>());
                return [done = calls.back(), delegate = delegate] { done->promise.set_value(delegate->completions()); };
            };
            switch (drain) {
                case Drain::readArrivedThenCancel:
                    answered->readArrived(call());
                    answered->cancel();
                    unanswered->cancel();
                    hold.lift();
                    break;
                case Drain::cancelUnlessArrived:
                    answered->cancelUnlessArrived(call());
                    unanswered->cancelUnlessArrived(call());
                    break;
                case Drain::cancel:
                    answered->cancel();
                    unanswered->cancel();
                    break;
                case Drain::endCoveredTasks:
                    // Covered, with the deadline still ahead: only the end of the covered tasks ends them.
                    URLSession::refuseRequestsAfter(std::chrono::steady_clock::now() + kWait);
                    URLSession::endCoveredTasks(call());
                    break;
                case Drain::invalidate: session->invalidateAndCancel(); break;
                case Drain::timeOut:
                    // Both time out while the thread is held; it finds that once it goes on.
                    std::this_thread::sleep_for(std::chrono::duration<double>(kTimeOut) + 100ms);
                    hold.lift();
                    break;
            }
            // The drains end while the thread is still held: their work waits for no turn of its own.
            for (const auto& done : calls) ASSERT_EQ(done->future.wait_for(kWait), std::future_status::ready);
            ASSERT_TRUE(delegate->waitForCompletions(before + 2));
            const auto outcome = delegate->outcome(answered);
            EXPECT_FALSE(outcome.error) << (outcome.error ? outcome.error->description : "");
            EXPECT_EQ(outcome.body, "arrived");
            EXPECT_EQ(toRaw(delegate->outcome(unanswered).error.value_or(URLError{}).code),
                      toRaw(drain == Drain::timeOut ? URLError::Code::timedOut : URLError::Code::cancelled));
            if (!calls.empty()) {
                EXPECT_GE(calls.front()->future.get(), before + 1);
            }
            if (!calls.empty() && drain != Drain::readArrivedThenCancel) {
                EXPECT_EQ(calls.back()->future.get(), before + 2);
            }
            hold.lift();
            session->invalidateAndCancel();
            ASSERT_TRUE(delegate->waitUntilInvalid());
            session.reset();
        }
    }
}

// A host that cancels each request at a random moment, against a server that answers 0-30 ms after the request's
// head, keeps every answer that had reached its socket before the cancel: the server tells when its client's kernel
// acknowledged the whole answer, and each task whose answer was acknowledged before its cancel was called completes
// as answered. A share of the cancels is called from the server's own thread the moment it sees that.
TEST_F(URLSessionTest, ACancelAtARandomMomentKeepsTheAnswersThatHadArrived) {
    constexpr int kTasks = 150;
    using Clock = std::chrono::steady_clock;
    struct Log {
        std::mutex lock;
        std::map<std::string, Clock::time_point> takenIn;
        std::map<std::string, std::function<void()>> onTakenIn;  // cancels called at once
    };
    const auto log = std::make_shared<Log>();
    const auto seed = static_cast<unsigned>(Clock::now().time_since_epoch().count());
    SCOPED_TRACE("seed " + std::to_string(seed));
    server.route("POST", "/batch", [log, seed](const testing::RecordedRequest& request) {
        std::mt19937 random(seed + static_cast<unsigned>(std::stoi(request.query)));
        const auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 30)(random));
        return ScriptedResponse::text("answer " + request.query).after(delay).whenTakenIn([log, id = request.query] {
            std::function<void()> cancel;
            {
                std::lock_guard guard(log->lock);
                log->takenIn[id] = Clock::now();
                cancel = log->onTakenIn[id];
            }
            if (cancel) cancel();
        });
    });
    makeSession();
    std::mt19937 random(seed);
    std::vector<std::shared_ptr<URLSessionTask>> tasks;
    std::vector<std::optional<Clock::time_point>> cancelledAt(kTasks);
    for (int i = 0; i < kTasks; ++i) {
        auto post = request("/batch?" + std::to_string(i));
        post.httpMethod = "POST";
        post.httpBody = std::vector<std::uint8_t>(1024, 'b');
        auto task = session->dataTask(post);
        tasks.push_back(task);
        const bool atOnce = random() % 4 == 0;
        if (atOnce) {
            std::lock_guard guard(log->lock);
            log->onTakenIn[std::to_string(i)] = [task, at = &cancelledAt[static_cast<std::size_t>(i)]] {
                *at = Clock::now();
                task->cancel();
            };
        }
        task->resume();
        if (!atOnce) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 30)(random)));
            cancelledAt[static_cast<std::size_t>(i)] = Clock::now();
            task->cancel();
        }
        ASSERT_TRUE(delegate->waitForCompletions(static_cast<std::size_t>(i) + 1));
    }
    // Every answer the server sent has been taken in by now, or its connection was reset.
    server.stop();
    int checked = 0;
    std::lock_guard guard(log->lock);
    for (int i = 0; i < kTasks; ++i) {
        const auto taken = log->takenIn.find(std::to_string(i));
        const auto& cancelled = cancelledAt[static_cast<std::size_t>(i)];
        if (taken == log->takenIn.end() || !cancelled || taken->second >= *cancelled) continue;
        ++checked;
        const auto outcome = delegate->outcome(tasks[static_cast<std::size_t>(i)]);
        EXPECT_FALSE(outcome.error)
            << "request " << i << " was answered "
            << std::chrono::duration_cast<std::chrono::microseconds>(*cancelled - taken->second).count()
            << " microseconds before its cancel, yet it ended with "
            << (outcome.error ? outcome.error->description : "");
        EXPECT_EQ(outcome.body, "answer " + std::to_string(i));
    }
    EXPECT_GT(checked, 0);
    RecordProperty("answersBeforeTheirCancel", checked);
}

TEST_F(URLSessionTest, FinishTasksAndInvalidateLetsRunningTasksEnd) {
    server.route("GET", "/wait", ScriptedResponse::text("done").after(100ms));
    makeSession();
    auto running = session->dataTask(request("/wait"));
    running->resume();
    session->finishTasksAndInvalidate();
    auto late = session->dataTask(request("/wait"));
    late->resume();
    ASSERT_TRUE(delegate->waitUntilInvalid());
    EXPECT_EQ(delegate->outcome(running).body, "done");
    EXPECT_FALSE(delegate->outcome(running).error);
    ASSERT_TRUE(delegate->outcome(late).error);
    EXPECT_EQ(delegate->outcome(late).error->code, URLError::Code::cancelled);
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(delegate->wellBehaved());
    session.reset();
}

TEST_F(URLSessionTest, InvalidateAndCancelStopsEverything) {
    server.route("GET", "/slow", ScriptedResponse::text("late").after(60s));
    makeSession();
    auto task = session->dataTask(request("/slow"));
    task->resume();
    ASSERT_TRUE(server.waitForRequests(1, kWait));
    session->invalidateAndCancel();
    ASSERT_TRUE(delegate->waitUntilInvalid());
    EXPECT_EQ(delegate->outcome(task).error->code, URLError::Code::cancelled);
    session.reset();
    // With the network thread gone, a task still held can neither start nor call a delegate.
    task->resume();
    EXPECT_EQ(task->state(), URLSessionTask::State::completed);
}

// Waits until condition holds, looking every millisecond, for kWait at most; true when it came to hold.
template <typename Condition>
bool eventually(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A request resumed before the send deadline but not sent by then (its network thread starved across it: held
// here) sends not a byte afterwards, whether the thread comes back by itself or readArrived, as shutdown calls it
// at its bound, drives curl on the held thread; over a new connection or a kept-alive one.
TEST_F(URLSessionTest, ARequestNotSentByTheSendDeadlineNeverGoesOut) {
    server.route("GET", "/warm", ScriptedResponse::text("warm"));
    server.route("GET", "/late", ScriptedResponse::text("late"));
    server.route("POST", "/late", ScriptedResponse::text("late"));
    TemporaryFile file(std::string(100 * 1024, 'u'));
    enum class Kind { get, post, upload };
    struct Case {
        const char* name;
        Kind kind;
        bool keptAlive;      // a connection from an earlier request is there to reuse
        bool byReadArrived;  // readArrived drives curl while the thread is held
    };
    const Case cases[] = {
        {"GET over a new connection", Kind::get, false, false},
        {"GET over a kept-alive connection, by readArrived", Kind::get, true, true},
        {"POST with a body over a kept-alive connection, by readArrived", Kind::post, true, true},
        {"upload over a new connection", Kind::upload, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendDeadlineScope scope;
        makeSession();
        if (c.keptAlive) {
            ASSERT_EQ(run(request("/warm")).body, "warm");
        }
        const auto requestsBefore = server.requestCount();
        const auto bytesBefore = server.bytesReceived();
        const auto connectionsBefore = server.connectionCount();
        auto late = request("/late");
        if (c.kind != Kind::get) late.httpMethod = "POST";
        if (c.kind == Kind::post) late.httpBody = std::vector<std::uint8_t>(100 * 1024, 'p');
        auto task = c.kind == Kind::upload ? session->uploadTask(late, file.path()) : session->dataTask(late);
        const auto completionsBefore = delegate->completions();
        {
            NetworkHold hold;
            task->resume();
            URLSession::refuseRequestsAfter(std::chrono::steady_clock::now());
            if (c.byReadArrived) {
                std::promise<void> read;
                task->readArrived([&read] { read.set_value(); });
                ASSERT_EQ(read.get_future().wait_for(kWait), std::future_status::ready);
            }
        }
        ASSERT_TRUE(delegate->waitForCompletions(completionsBefore + 1));
        EXPECT_EQ(toRaw(delegate->outcome(task).error.value_or(URLError{}).code), toRaw(URLError::Code::cancelled));
        // The request's connection was made (or reused) and closed without carrying a byte.
        const auto connections = connectionsBefore + (c.keptAlive ? 0 : 1);
        EXPECT_TRUE(
            eventually([&] { return server.connectionCount() == connections && server.openConnectionCount() == 0; }));
        EXPECT_EQ(server.requestCount(), requestsBefore);
        EXPECT_EQ(server.bytesReceived(), bytesBefore);
    }
}

// A loopback port whose one connection the test reads itself, with the kernel's receive stamps. Its receive buffer
// has a fixed size, so that what the kernels can hold of a connection stays far below a large upload.
class StampedPort {
public:
    explicit StampedPort(int bufferBytes = 256 * 1024) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const int one = 1;
        if (fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one) == 0 &&
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes) == 0 &&
            ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 1) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~StampedPort() {
        if (connection_ >= 0) ::close(connection_);
        if (fd_ >= 0) ::close(fd_);
    }
    StampedPort(const StampedPort&) = delete;
    StampedPort& operator=(const StampedPort&) = delete;

    int port() const { return port_; }
    // Takes the connection, waiting kWait at most; false when none came.
    bool accept() {
        pollfd wait{fd_, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(kWait).count())) != 1) return false;
        connection_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // A read without the mechanism under test may wait for bytes that never come.
        timeval timeout{std::chrono::seconds(kWait).count(), 0};
        ::setsockopt(connection_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        return connection_ >= 0;
    }
    // Reads once; false at the end of the connection. Kept bytes stay for readRequest.
    bool read(bool keep = false) {
        if (ended_) return false;
        char buffer[64 * 1024];
        const auto got = testing::receiveStamped(connection_, buffer, sizeof buffer);
        if (got.size <= 0) {
            // The kernel tells of a reset once; the reads after it find the end of the connection.
            ended_ = got.size == 0 ? 0 : errno;
            return false;
        }
        received_ += static_cast<std::size_t>(got.size);
        lastArrival_ = std::max(lastArrival_, got.arrivedAt);
        if (keep) unread_.append(buffer, static_cast<std::size_t>(got.size));
        return true;
    }
    // Reads what arrives within the given time; false when nothing did (which, unlike read's wait, is no end of the
    // connection) or at the end of the connection.
    bool readIfArriving(std::chrono::milliseconds within) {
        pollfd arriving{connection_, POLLIN, 0};
        if (ended_ || ::poll(&arriving, 1, static_cast<int>(within.count())) != 1) return false;
        return read();
    }
    // Reads a request's head and at least the first bodyBytes of its body, as far as it has one; false at the end
    // of the connection. Remembers how long the request is.
    bool readRequest(std::size_t bodyBytes) {
        std::size_t headEnd = 0;
        while ((headEnd = unread_.find("\r\n\r\n")) == std::string::npos) {
            if (!read(true)) return false;
        }
        const auto lengthAt = unread_.find("Content-Length: ");
        const std::size_t length =
            lengthAt < headEnd ? std::stoul(unread_.substr(lengthAt + std::string_view("Content-Length: ").size())) : 0;
        requestEnds_ = received_ - unread_.size() + headEnd + 4 + length;
        unread_.erase(0, std::min(unread_.size(), headEnd + 4 + std::min(bodyBytes, length)));
        while (received_ < requestEnds_ - length + std::min(bodyBytes, length)) {
            if (!read()) return false;
        }
        return true;
    }
    // The bytes that have arrived and wait to be read.
    std::size_t waiting() const {
        int bytes = 0;
        return ::ioctl(connection_, FIONREAD, &bytes) == 0 ? static_cast<std::size_t>(bytes) : 0;
    }
    // Where the last request read ends, counted in bytes of the connection.
    std::size_t requestEnds() const { return requestEnds_; }
    bool send(std::string_view bytes) {
        return ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Ends the connection with a reset, whatever it has not read.
    void reset() {
        linger abort{1, 0};
        ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(connection_);
        connection_ = -1;
        ended_ = ECONNRESET;
    }
    std::size_t received() const { return received_; }
    std::chrono::steady_clock::time_point lastArrival() const { return lastArrival_; }
    // How the connection ended, once a read found its end: 0 for a close, ECONNRESET for a reset, EAGAIN when nothing
    // came for kWait.
    std::optional<int> ended() const { return ended_; }
    // The descriptor of the client's end of the connection, which this process holds too.
    int clientEnd() const {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(connection_, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return -1;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            const int fd = std::stoi(entry.path().filename().string());
            sockaddr_in local{};
            length = sizeof local;
            if (fd != connection_ && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
                local.sin_family == AF_INET && local.sin_port == peer.sin_port) {
                return fd;
            }
        }
        return -1;
    }

private:
    int fd_;
    int port_ = 0;
    int connection_ = -1;
    std::size_t received_ = 0;
    std::size_t requestEnds_ = 0;
    std::string unread_;
    std::chrono::steady_clock::time_point lastArrival_;
    std::optional<int> ended_;
};

// A POST to port's /upload.
URLRequest postTo(const StampedPort& port, double timeout = 10.0) {
    auto post = URLRequest(*URL::parse("http://127.0.0.1:" + std::to_string(port.port()) + "/upload"),
                           URLRequestCachePolicy::reloadIgnoringLocalCacheData, timeout);
    post.httpMethod = "POST";
    return post;
}

// Reads what port still gets, then checks that nothing of it arrived after end and that the connection ended with a
// reset: the client's kernel dropped what it still held, rather than sending it and then closing.
void expectResetWithNothingAfter(StampedPort& port, std::chrono::steady_clock::time_point end) {
    while (port.read()) {}
    EXPECT_LE(port.lastArrival(), end)
        << "bytes arrived " << std::chrono::duration_cast<std::chrono::microseconds>(port.lastArrival() - end).count()
        << " microseconds after the end";
    EXPECT_EQ(port.ended(), std::optional<int>(ECONNRESET)) << "the connection was not reset";
}

// expectResetWithNothingAfter, once task (the delegate's first) has ended cancelled.
void expectNothingArrivedAfter(StampedPort& port, RecordingDelegate& delegate,
                               const std::shared_ptr<URLSessionTask>& task, std::chrono::steady_clock::time_point end) {
    EXPECT_TRUE(delegate.waitForCompletions(1));
    EXPECT_EQ(toRaw(delegate.outcome(task).error.value_or(URLError{}).code), toRaw(URLError::Code::cancelled));
    expectResetWithNothingAfter(port, end);
}

// An upload to a StampedPort: the request, and its redirect when the case has one, answered by the test itself.
struct StampedUpload {
    int redirect = 0;  // the status of the redirect the first request gets, 0 for none
    std::size_t bodyBytes = 0;
};

// Resumes task, which sends upload's body, and reads it as far as firstBytes of the last request's body (after the
// redirect, the body sent again), then reads nothing more. Waits until that body stalls: the client's kernel holds
// bytes the server's end has no room for, and curl has handed the whole request over (whole) or has no room for more.
void stallUpload(StampedPort& port, const std::shared_ptr<URLSessionTask>& task, const StampedUpload& upload,
                 std::size_t firstBytes, bool whole) {
    task->resume();
    ASSERT_TRUE(port.accept());
    if (upload.redirect != 0) {
        ASSERT_TRUE(port.readRequest(upload.bodyBytes));
        ASSERT_TRUE(port.send("HTTP/1.1 " + std::to_string(upload.redirect) +
                              " Redirect\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n"));
    }
    ASSERT_TRUE(port.readRequest(firstBytes));
    const int client = port.clientEnd();
    ASSERT_GE(client, 0);
    ASSERT_TRUE(eventually([&] {
        pollfd room{client, POLLOUT, 0};
        int held = 0;
        int unsent = 0;
        if (::ioctl(client, SIOCOUTQ, &held) != 0 || ::ioctl(client, SIOCOUTQNSD, &unsent) != 0) return false;
        const bool handedOver =
            whole ? port.received() + port.waiting() + static_cast<std::size_t>(held) == port.requestEnds()
                  : ::poll(&room, 1, 0) == 0;
        return unsent > 0 && held == unsent && handedOver;
    }));
}

// A body under way when the send deadline passes sends no more of itself: nothing written after the deadline
// arrives, and what the client's kernel still held to send is dropped with the connection. The server takes in the
// start of the body, then reads nothing until the task has ended. The network thread, waiting on the stalled
// connection, takes its turn as the deadline is set, or when readArrived has it take one, as shutdown does at its
// bound.
TEST_F(URLSessionTest, ABodyUnderWayWhenTheSendDeadlinePassesSendsNoMoreOfItself) {
    constexpr std::size_t kBodyBytes = 32 * 1024 * 1024;
    TemporaryFile file(kBodyBytes);
    struct Case {
        const char* name;
        bool fromFile;  // an upload task's, else a data task's
        bool byReadArrived;
    };
    const Case cases[] = {
        {"an upload, as the deadline is set", true, false},
        {"an upload, by readArrived", true, true},
        {"a data task's body, as the deadline is set", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StampedPort port;
        ASSERT_NE(port.port(), 0);
        makeSession();
        auto post = postTo(port);
        if (!c.fromFile) post.httpBody = std::vector<std::uint8_t>(kBodyBytes);
        SendDeadlineScope scope;
        auto task = c.fromFile ? session->uploadTask(post, file.path()) : session->dataTask(post);
        // The client fills what the kernels hold for the connection: the server's end is full and has taken in
        // every byte sent to it, the client's kernel holds the next ones, and the client waits for room. Nothing
        // moves any more until the server reads.
        stallUpload(port, task, {0, kBodyBytes}, 1024 * 1024, false);
        if (HasFatalFailure()) return;

        const auto deadline = std::chrono::steady_clock::now();
        URLSession::refuseRequestsAfter(deadline);
        if (c.byReadArrived) task->readArrived([] {});
        ASSERT_TRUE(delegate->waitForCompletions(1));
        expectNothingArrivedAfter(port, *delegate, task, deadline);
        EXPECT_LT(port.received(), kBodyBytes);
    }
}

// Whatever curl handed to the socket, nothing of a request goes out after its end: the send deadline (passed, or set
// ahead and reached while the connection is still), a cancel, or the end of the covered tasks resets the connection,
// so that the kernel drops what it held, also of a body sent again after a 307 or 308. The server reads nothing
// more until the task has ended (or, for a deadline set ahead, half a second past it), then reads all it gets.
TEST_F(URLSessionTest, NothingTheKernelHeldOfARequestLeavesAfterItsEnd) {
    constexpr std::size_t kWhole = 1024 * 1024;         // sits in the client's kernel whole
    constexpr std::size_t kStalled = 32 * 1024 * 1024;  // far more than the kernels hold
    enum class End { deadlinePassed, deadlineAhead, cancel, endCovered };
    struct Case {
        const char* name;
        StampedUpload upload;
        End end;
        // The kernel does not say what it holds: only the kit's taking that as something stops what curl handed over.
        bool kernelSilent = false;
    };
    const Case cases[] = {
        {"a body the kernel holds whole, at the deadline", {0, kWhole}, End::deadlinePassed},
        {"a body the kernel holds whole, at the deadline, the kernel silent", {0, kWhole}, End::deadlinePassed, true},
        {"a body the kernel holds whole, cancelled", {0, kWhole}, End::cancel},
        {"a body the kernel holds whole, ended with the covered tasks", {0, kWhole}, End::endCovered},
        {"a stalled body, at a deadline set ahead", {0, kStalled}, End::deadlineAhead},
        {"a body resent after a 307, at the deadline", {307, kStalled}, End::deadlinePassed},
        {"a body resent after a 307, at a deadline set ahead", {307, kStalled}, End::deadlineAhead},
        {"a body resent after a 307, ended with the covered tasks", {307, kStalled}, End::endCovered},
        {"a body resent after a 308, at the deadline", {308, kStalled}, End::deadlinePassed},
        {"a body resent after a 308, cancelled", {308, kStalled}, End::cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StampedPort port;
        ASSERT_NE(port.port(), 0);
        makeSession();
        TemporaryFile file(c.upload.bodyBytes);
        SendDeadlineScope scope;
        auto task = session->uploadTask(postTo(port), file.path());
        stallUpload(port, task, c.upload, 64 * 1024, c.upload.bodyBytes == kWhole);
        if (HasFatalFailure()) return;
        std::optional<ScopedFaults> silent;
        if (c.kernelSilent) silent.emplace(URLSession::Faults{.kernelQueueUnknown = true});

        auto end = std::chrono::steady_clock::now();
        // The server reads again once the task has ended, or from here on.
        auto readFrom = end + kWait;
        switch (c.end) {
            case End::deadlinePassed: URLSession::refuseRequestsAfter(end); break;
            case End::deadlineAhead:
                // Nothing but the deadline wakes the network thread now: curl's timer of the connection's start has
                // run out, and the thread's wait, begun before the deadline was set, lasts up to a second.
                std::this_thread::sleep_for(300ms);
                end = std::chrono::steady_clock::now() + 100ms;
                // Time enough for the thread's turn at the deadline; far less than its longest wait.
                readFrom = end + 500ms;
                URLSession::refuseRequestsAfter(end);
                break;
            case End::cancel: task->cancel(); break;
            case End::endCovered:
                URLSession::refuseRequestsAfter(end + kWait);
                URLSession::endCoveredTasks();
                break;
        }
        while (delegate->completions() == 0 && std::chrono::steady_clock::now() < readFrom) {
            std::this_thread::sleep_for(1ms);
        }
        expectNothingArrivedAfter(port, *delegate, task, end);
    }
}

// Every end of a transfer whose answer has not arrived whole resets its connection, and so does the end of one whose
// whole answer came while the kernel still held its body: nothing of the request arrives after the end, and the
// server's end sees a reset rather than the rest of the body and a close. The server takes in the start of a large
// upload and then reads nothing until the task has ended, but where the end needs curl to write more.
TEST_F(URLSessionTest, EveryEndWithoutAWholeAnswerResetsTheConnection) {
    constexpr std::size_t kBodyBytes = 32 * 1024 * 1024;
    TemporaryFile file(kBodyBytes);
    enum class End {
        cancel,
        idleTimeOut,
        wholeTimeOut,
        invalidate,
        failedRead,
        curlError,
        sendDeadline,
        endCovered,
        cancelUnlessArrived,
        earlyAnswer
    };
    struct Case {
        const char* name;
        End end;
        std::optional<URLError::Code> code;  // the error the task ends with, none for an answer
    };
    const Case cases[] = {
        {"a cancel", End::cancel, URLError::Code::cancelled},
        {"the idle time-out", End::idleTimeOut, URLError::Code::timedOut},
        {"the whole transfer's time-out", End::wholeTimeOut, URLError::Code::timedOut},
        {"invalidateAndCancel", End::invalidate, URLError::Code::cancelled},
        {"a failed read of the body", End::failedRead, URLError::Code::unknown},
        {"an answer curl cannot read", End::curlError, URLError::Code::badServerResponse},
        {"the send deadline", End::sendDeadline, URLError::Code::cancelled},
        {"the end of the covered tasks", End::endCovered, URLError::Code::cancelled},
        {"cancelUnlessArrived", End::cancelUnlessArrived, URLError::Code::cancelled},
        {"a whole answer before the body went out", End::earlyAnswer, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StampedPort port;
        ASSERT_NE(port.port(), 0);
        URLSessionConfiguration configuration;
        if (c.end == End::wholeTimeOut) configuration.timeoutIntervalForResource = 1.5;
        makeSession(configuration);
        SendDeadlineScope scope;
        auto task = session->uploadTask(postTo(port, c.end == End::idleTimeOut ? 1.0 : 60.0), file.path());
        stallUpload(port, task, {0, kBodyBytes}, 64 * 1024, false);
        if (HasFatalFailure()) return;

        auto end = std::chrono::steady_clock::now();
        std::optional<ScopedFaults> failing;
        switch (c.end) {
            case End::cancel: task->cancel(); break;
            case End::invalidate: session->invalidateAndCancel(); break;
            case End::sendDeadline: URLSession::refuseRequestsAfter(end); break;
            case End::endCovered:
                URLSession::refuseRequestsAfter(end + kWait);
                URLSession::endCoveredTasks();
                break;
            case End::cancelUnlessArrived: task->cancelUnlessArrived(nullptr); break;
            case End::idleTimeOut:
            case End::wholeTimeOut: break;
            case End::failedRead:
                // curl reads more of the body once the server has made room for it.
                failing.emplace(URLSession::Faults{.failFileReads = true});
                while (delegate->completions() == 0 && port.read()) {}
                break;
            case End::curlError: ASSERT_TRUE(port.send("garbage that is no HTTP answer\r\n\r\n")); break;
            case End::earlyAnswer:
                ASSERT_TRUE(
                    port.send("HTTP/1.1 413 Content Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
                break;
        }
        ASSERT_TRUE(delegate->waitForCompletions(1));
        // The ends that come of themselves are known only once the task has ended.
        if (c.end != End::cancel && c.end != End::invalidate && c.end != End::sendDeadline &&
            c.end != End::endCovered && c.end != End::cancelUnlessArrived) {
            end = std::chrono::steady_clock::now();
        }
        const auto outcome = delegate->outcome(task);
        if (c.code) {
            EXPECT_EQ(toRaw(outcome.error.value_or(URLError{}).code), toRaw(*c.code))
                << (outcome.error ? outcome.error->description : "no error");
        } else {
            EXPECT_FALSE(outcome.error) << outcome.error->description;
            ASSERT_TRUE(outcome.response);
            EXPECT_EQ(outcome.response->statusCode, 413);
        }
        expectResetWithNothingAfter(port, end);
    }
}

// Only a connection that carried a whole answer ends gracefully: one the server's "Connection: close" ends once the
// answer has arrived whole (curl lets go of it before it tells the transfer is done), one kept alive and closed with
// its session, or that of a redirect the server closes once it has answered, while the body goes again over another
// connection. The server sees the end of the connection, not a reset.
TEST_F(URLSessionTest, AConnectionThatCarriedAWholeAnswerEndsGracefully) {
    enum class Kind { closedByServer, keptAlive, redirect };
    const std::pair<Kind, const char*> kinds[] = {{Kind::closedByServer, "Connection: close"},
                                                  {Kind::keptAlive, "kept alive, then its session ends"},
                                                  {Kind::redirect, "a 307 with Connection: close, then a 200"}};
    for (const auto& [kind, name] : kinds) {
        SCOPED_TRACE(name);
        StampedPort port;
        StampedPort landing;
        ASSERT_NE(port.port(), 0);
        ASSERT_NE(landing.port(), 0);
        makeSession();
        auto request = postTo(port);
        if (kind == Kind::redirect) {
            request.httpBody = std::vector<std::uint8_t>(4096, 'b');
        } else {
            request.httpMethod = "GET";
        }
        auto task = session->dataTask(request);
        task->resume();
        ASSERT_TRUE(port.accept());
        ASSERT_TRUE(port.readRequest(4096));
        if (kind == Kind::redirect) {
            ASSERT_TRUE(port.send(
                "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://127.0.0.1:" + std::to_string(landing.port()) +
                "/landing\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
            ASSERT_TRUE(landing.accept());
            ASSERT_TRUE(landing.readRequest(4096));
            ASSERT_TRUE(landing.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"));
        } else {
            ASSERT_TRUE(port.send(std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n") +
                                  (kind == Kind::closedByServer ? "Connection: close\r\n" : "") + "\r\nok"));
        }
        ASSERT_TRUE(delegate->waitForCompletions(1));
        const auto outcome = delegate->outcome(task);
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.body, "ok");
        if (kind == Kind::keptAlive) {
            session->invalidateAndCancel();
            ASSERT_TRUE(delegate->waitUntilInvalid());
            task.reset();
            session.reset();
        }
        while (port.read()) {}
        EXPECT_EQ(port.ended(), std::optional<int>(0)) << "the connection was not closed gracefully";
        if (kind == Kind::redirect) {
            while (landing.read()) {}
            EXPECT_EQ(landing.ended(), std::optional<int>(0)) << "the landing connection was not closed gracefully";
        }
    }
}

// The CPU time the session's network thread has used so far; zero when none runs.
std::chrono::nanoseconds networkThreadTime() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != kNetworkThreadName) continue;
        std::ifstream schedule(entry.path() / "schedstat");
        long long onCPU = 0;
        schedule >> onCPU;
        return std::chrono::nanoseconds(onCPU);
    }
    return {};
}

// Whether a wait set (epoll) of this process holds the socket fd refers to. The set names it by the number it was
// given, which may be closed since, and by its inode, which fd shares.
bool inAWaitSet(int fd) {
    struct stat socket {};
    if (::fstat(fd, &socket) != 0) return false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) != "anon_inode:[eventpoll]") continue;
        std::ifstream info(std::filesystem::path("/proc/self/fdinfo") / entry.path().filename());
        // Each watched file: "tfd:        7 events:       19 data:                7  pos:0 ino:5ba8f sdev:8".
        for (std::string line; std::getline(info, line);) {
            const auto inode = line.find(" ino:");
            if (line.starts_with("tfd:") && inode != std::string::npos &&
                std::stoull(line.substr(inode + 5), nullptr, 16) == socket.st_ino) {
                return true;
            }
        }
    }
    return false;
}

// A connection curl lets go of leaves the network thread's wait set then, though its socket outlives the close (another
// reference to it, as a child process holds between its fork and exec, here the test's own): the reset socket, ready
// for ever, does not keep the thread busy while it waits for a slow answer.
TEST_F(URLSessionTest, ASocketCurlLetGoOfLeavesTheWaitSetThoughItOutlivesItsClose) {
    server.route("GET", "/slow", ScriptedResponse::text("late").after(500ms));
    StampedPort port;
    ASSERT_NE(port.port(), 0);
    makeSession();
    auto get = postTo(port);
    get.httpMethod = "GET";
    auto first = session->dataTask(get);
    first->resume();
    ASSERT_TRUE(port.accept());
    ASSERT_TRUE(port.readRequest(0));
    const int kept = ::dup(port.clientEnd());
    ASSERT_GE(kept, 0);
    ASSERT_TRUE(port.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"));
    ASSERT_TRUE(delegate->waitForCompletions(1));
    EXPECT_FALSE(inAWaitSet(kept)) << "the socket curl let go of is still in a wait set";
    port.reset();
    const auto before = networkThreadTime();
    EXPECT_EQ(run(request("/slow")).body, "late");
    const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(networkThreadTime() - before);
    ::close(kept);
    EXPECT_LT(used.count(), 100) << "the network thread ran " << used.count() << " ms while it waited";
}

// A success that comes once the peer has taken in the whole request answers it, though curl hands the connection on to
// the next request at once, whose body then fills the kernel: with one connection to the host, a POST waits for the
// first one's, and the server reads nothing of it, with a receive buffer far smaller than that body.
TEST_F(URLSessionTest, AWholeAnswerStandsThoughTheNextRequestTakesItsConnectionAtOnce) {
    StampedPort port(4096);
    ASSERT_NE(port.port(), 0);
    URLSessionConfiguration configuration;
    configuration.httpMaximumConnectionsPerHost = 1;
    makeSession(configuration);
    auto first = postTo(port);
    first.httpBody = std::vector<std::uint8_t>(1024, 'f');
    auto next = postTo(port);
    next.httpBody = std::vector<std::uint8_t>(1024 * 1024, 'n');
    auto answered = session->dataTask(first);
    auto waiting = session->dataTask(next);
    answered->resume();
    waiting->resume();
    ASSERT_TRUE(port.accept());
    ASSERT_TRUE(port.readRequest(1024));
    ASSERT_TRUE(port.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    ASSERT_TRUE(delegate->waitForCompletions(1));
    const auto outcome = delegate->outcome(answered);
    EXPECT_FALSE(outcome.error) << outcome.error->description;
    EXPECT_EQ(outcome.body, "ok");
}

// A success is an answer to the request only once the peer has taken in the whole request: its kernel has
// acknowledged every byte. One that comes while curl still has some of the body to send (which "Connection: close"
// stops) ends the task with networkConnectionLost, its answer readable; one that comes while the client's kernel holds
// the rest of the body waits, holding the connection, until the peer has acknowledged it (answered, closed
// gracefully), breaks the connection, or the task ends otherwise (its connection reset). The server answers 200 as
// soon as it has the request's head.
TEST_F(URLSessionTest, ASuccessAnswersTheRequestOnlyOnceThePeerHasTakenItWhole) {
    constexpr std::size_t kWhole = 1024 * 1024;         // sits in the client's kernel whole
    constexpr std::size_t kStalled = 32 * 1024 * 1024;  // far more than the kernels hold
    enum class Then { nothing, serverReads, serverResets, sendDeadline, cancel };
    struct Case {
        const char* name;
        std::size_t bodyBytes;
        bool close;  // the answer says "Connection: close"
        Then then;
        std::optional<URLError::Code> code;  // the error the task ends with, none for an answer
    };
    const Case cases[] = {
        {"curl still had the body to send", kStalled, true, Then::nothing, URLError::Code::networkConnectionLost},
        {"the kernel held the rest, the server then reads it", kWhole, true, Then::serverReads, std::nullopt},
        {"the kernel held the rest over a kept-alive connection, the server then reads it", kWhole, false,
         Then::serverReads, std::nullopt},
        {"the kernel held the rest, the server then resets", kWhole, true, Then::serverResets,
         URLError::Code::networkConnectionLost},
        {"the kernel held the rest, then the send deadline passes", kWhole, false, Then::sendDeadline,
         URLError::Code::cancelled},
        {"the kernel held the rest, then a cancel", kWhole, true, Then::cancel, URLError::Code::cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StampedPort port;
        ASSERT_NE(port.port(), 0);
        makeSession();
        TemporaryFile file(c.bodyBytes);
        SendDeadlineScope scope;
        auto task = session->uploadTask(postTo(port), file.path());
        stallUpload(port, task, {0, c.bodyBytes}, 64 * 1024, c.bodyBytes == kWhole);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(port.send(std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n") +
                              (c.close ? "Connection: close\r\n" : "") + "\r\n"));
        if (c.then != Then::nothing) {
            // curl has read the answer; the task waits for the rest of the body to be taken in.
            ASSERT_TRUE(eventually([&] { return task->response().has_value(); }));
            EXPECT_EQ(delegate->completions(), 0u);
        }
        auto end = std::chrono::steady_clock::now();
        switch (c.then) {
            case Then::nothing:
            case Then::serverReads: break;
            case Then::serverResets: port.reset(); break;
            case Then::sendDeadline: URLSession::refuseRequestsAfter(end); break;
            case Then::cancel: task->cancel(); break;
        }
        if (c.then == Then::serverReads) {
            while (port.received() < port.requestEnds() && port.read()) {}
        }
        ASSERT_TRUE(delegate->waitForCompletions(1));
        const auto outcome = delegate->outcome(task);
        if (c.code) {
            ASSERT_TRUE(outcome.error) << "the task completed as answered";
            EXPECT_EQ(toRaw(outcome.error->code), toRaw(*c.code)) << outcome.error->description;
        } else {
            EXPECT_FALSE(outcome.error) << outcome.error->description;
            // The kernel tells of no acknowledgement: the network thread looks for it every few milliseconds while a
            // success waits, rather than at its turn of a second. Counted from the kernel's stamp of the body's last
            // bytes at the server (acknowledged as they arrive) to the delegate's hearing of the end, so that a test
            // thread the machine runs late changes nothing.
            const auto late =
                std::chrono::duration_cast<std::chrono::milliseconds>(outcome.completedAt - port.lastArrival());
            EXPECT_LT(late, 500ms) << "the answer completed " << late.count()
                                   << " ms after the server took the body in";
        }
        ASSERT_TRUE(outcome.response);
        EXPECT_EQ(outcome.response->statusCode, 200);
        if (c.then == Then::serverResets) continue;
        if (c.code) {
            if (c.then == Then::nothing) end = std::chrono::steady_clock::now();
            expectResetWithNothingAfter(port, end);
        } else {
            while (port.read()) {}
            EXPECT_EQ(port.received(), port.requestEnds());
            EXPECT_EQ(port.ended(), std::optional<int>(0)) << "the connection was not closed gracefully";
        }
    }
}

// An acknowledgement that has come is taken in ahead of the ends of the rest, as an answer is: a success that waits for
// its peer to take in the rest of the request, which the peer since has, completes as answered though a cancel, the end
// of the covered tasks or an invalidation comes before the network thread's next look. The thread is held, so that it
// looks for nothing of its own accord.
TEST_F(URLSessionTest, AnAcknowledgementThatCameIsTakenInAheadOfTheEndsOfTheRest) {
    constexpr std::size_t kWhole = 1024 * 1024;  // sits in the client's kernel whole
    enum class Drain { cancel, endCoveredTasks, invalidate };
    const std::pair<Drain, const char*> drains[] = {{Drain::cancel, "cancel"},
                                                    {Drain::endCoveredTasks, "endCoveredTasks"},
                                                    {Drain::invalidate, "invalidateAndCancel"}};
    TemporaryFile file(kWhole);
    for (const auto& [drain, name] : drains) {
        SCOPED_TRACE(name);
        StampedPort port;
        ASSERT_NE(port.port(), 0);
        makeSession();
        SendDeadlineScope scope;
        auto task = session->uploadTask(postTo(port), file.path());
        stallUpload(port, task, {0, kWhole}, 64 * 1024, true);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(port.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
        ASSERT_TRUE(eventually([&] { return task->response().has_value(); }));
        const int client = port.clientEnd();
        ASSERT_GE(client, 0);
        NetworkHold hold;
        while (port.received() < port.requestEnds() && port.read()) {}
        ASSERT_TRUE(eventually([&] {
            int held = 0;
            return ::ioctl(client, SIOCOUTQ, &held) == 0 && held == 0;
        })) << "the client's kernel kept bytes of the body";
        EXPECT_EQ(delegate->completions(), 0u);
        switch (drain) {
            case Drain::cancel: task->cancel(); break;
            case Drain::endCoveredTasks:
                URLSession::refuseRequestsAfter(std::chrono::steady_clock::now() + kWait);
                URLSession::endCoveredTasks();
                break;
            case Drain::invalidate: session->invalidateAndCancel(); break;
        }
        ASSERT_TRUE(delegate->waitForCompletions(1));
        const auto outcome = delegate->outcome(task);
        EXPECT_FALSE(outcome.error) << outcome.error->description;
        hold.lift();
        session->invalidateAndCancel();
        ASSERT_TRUE(delegate->waitUntilInvalid());
        session.reset();
    }
}

// A success that comes within the step of curl's in which its request goes out answers the request only once the peer
// has taken in all of it, over a kept-alive connection (which curl tells the session of again only when what it
// watches the socket for changes, never within one step), over the connection that carried a 307 to the request, and
// over a new one. The server's answer is there as curl writes the request; the server's receive buffer holds a
// fraction of the body, and it reads no more until the case says so. "Connection: close" stops curl before it hands the
// body over. A server that resets as it answers has taken nothing. Where the kernel does not say what it holds, nothing
// tells that the peer took the body in: no success answers it.
TEST_F(URLSessionTest, ASuccessWithinTheStepOfItsRequestAnswersOnlyWhatThePeerTookIn) {
    constexpr std::size_t kBodyBytes = 16 * 1024;  // curl hands it to the kernel in one write
    constexpr int kServerBufferBytes = 2048;
    enum class Over { keptAlive, redirect, newConnection };
    enum class Then { serverReads, serverResets, resetAtOnce };
    struct Case {
        const char* name;
        Over over;
        bool close;  // the answer says "Connection: close"
        bool kernelSilent;
        Then then;
        std::optional<URLError::Code> code;  // the error the task ends with (any, when unknown), none for an answer
    };
    const Case cases[] = {
        {"kept alive, the server then reads the rest", Over::keptAlive, false, false, Then::serverReads, std::nullopt},
        {"kept alive, the server then resets", Over::keptAlive, false, false, Then::serverResets,
         URLError::Code::networkConnectionLost},
        {"kept alive, the server resets as it answers", Over::keptAlive, false, false, Then::resetAtOnce,
         URLError::Code::unknown},
        {"kept alive, Connection: close", Over::keptAlive, true, false, Then::serverReads,
         URLError::Code::networkConnectionLost},
        {"kept alive, the kernel does not say what it holds", Over::keptAlive, false, true, Then::serverReads,
         URLError::Code::networkConnectionLost},
        {"after a 307 over the same connection, the server then reads the rest", Over::redirect, false, false,
         Then::serverReads, std::nullopt},
        {"a new connection, the server then reads the rest", Over::newConnection, false, false, Then::serverReads,
         std::nullopt},
    };
    TemporaryFile file(kBodyBytes);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StampedPort port(kServerBufferBytes);
        ASSERT_NE(port.port(), 0);
        makeSession();
        std::size_t completions = 0;
        if (c.over == Over::keptAlive) {
            auto get = postTo(port);
            get.httpMethod = "GET";
            session->dataTask(get)->resume();
            ASSERT_TRUE(port.accept());
            ASSERT_TRUE(port.readRequest(0));
            ASSERT_TRUE(port.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
            ASSERT_TRUE(delegate->waitForCompletions(++completions));
        }
        const std::string answer =
            std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n") + (c.close ? "Connection: close\r\n" : "") + "\r\n";
        // On the network thread, as a request is about to go out: the connection is taken, and the answer to the
        // request that gets one arrives in the client's socket first. The test's thread reads the port only once the
        // hook has done with it.
        std::atomic<int> requests{0};
        std::atomic<bool> accepted{c.over == Over::keptAlive};
        std::atomic<bool> answered{false};
        ScopedFaults faults({.kernelQueueUnknown = c.kernelSilent, .beforeRequest = [&] {
                                 const int request = ++requests;
                                 if (request == 1 && !accepted) {
                                     if (!port.accept()) return;
                                     accepted = true;
                                 }
                                 if (c.over == Over::redirect && request == 1) return;
                                 if (answered) return;
                                 pollfd arrived{port.clientEnd(), POLLIN, 0};
                                 if (port.send(answer)) ::poll(&arrived, 1, static_cast<int>(kWait / 1ms));
                                 if (c.then == Then::resetAtOnce) port.reset();
                                 answered = true;
                             }});
        // curl sends a request that met a reset on a kept-alive connection again over a new one, which this port never
        // takes: that one times out.
        auto task = session->uploadTask(postTo(port, c.then == Then::resetAtOnce ? 1.0 : 10.0), file.path());
        task->resume();
        if (c.over == Over::redirect) {
            ASSERT_TRUE(eventually([&] { return accepted.load(); }));
            ASSERT_TRUE(port.readRequest(kBodyBytes));
            ASSERT_TRUE(port.send("HTTP/1.1 307 Temporary Redirect\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n"));
        }
        ASSERT_TRUE(eventually([&] { return answered.load(); }));
        if (c.then == Then::resetAtOnce) {
            // Whether curl read the answer or met the reset first, nothing was taken in.
            ASSERT_TRUE(delegate->waitForCompletions(++completions));
            EXPECT_TRUE(delegate->outcome(task).error) << "the task completed as answered";
            continue;
        }
        ASSERT_TRUE(eventually([&] { return task->response().has_value(); }));
        if (!c.code) {
            EXPECT_EQ(delegate->completions(), completions) << "the success answered before the peer took the body in";
        }
        const auto end = std::chrono::steady_clock::now();
        if (c.then == Then::serverResets) {
            port.reset();
        } else if (!c.code) {
            ASSERT_TRUE(port.readRequest(kBodyBytes)) << "the connection ended before the body came whole";
        }
        ASSERT_TRUE(delegate->waitForCompletions(++completions));
        const auto outcome = delegate->outcome(task);
        ASSERT_TRUE(outcome.response);
        EXPECT_EQ(outcome.response->statusCode, 200);
        if (c.code) {
            ASSERT_TRUE(outcome.error) << "the task completed as answered";
            EXPECT_EQ(toRaw(outcome.error->code), toRaw(*c.code)) << outcome.error->description;
            EXPECT_EQ(outcome.error->statusCode, 200);
            if (c.then != Then::serverResets) expectResetWithNothingAfter(port, end);
        } else {
            EXPECT_FALSE(outcome.error) << outcome.error->description;
            while (port.read()) {}
            EXPECT_EQ(port.received(), port.requestEnds());
            EXPECT_EQ(port.ended(), std::optional<int>(0)) << "the connection was not closed gracefully";
        }
    }
}

// A request over a kept-alive connection is found on it though curl reports the connection only once the request is
// under way, or not again at all for a redirect's request over the connection that carried the redirect: its
// unanswered end resets the connection, whether its kernel holds anything or not.
TEST_F(URLSessionTest, AnUnansweredRequestOverAKeptAliveConnectionResetsIt) {
    struct Case {
        const char* name;
        bool redirect;  // the first request is the task's own, redirected; else another task's
        bool timedOut;
    };
    const Case cases[] = {{"another task's connection, cancelled", false, false},
                          {"another task's connection, timed out", false, true},
                          {"the redirect's connection, cancelled", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StampedPort port;
        ASSERT_NE(port.port(), 0);
        makeSession();
        auto get = postTo(port, c.timedOut ? 0.5 : 10.0);
        get.httpMethod = "GET";
        auto first = session->dataTask(get);
        first->resume();
        ASSERT_TRUE(port.accept());
        ASSERT_TRUE(port.readRequest(0));
        auto second = first;
        if (c.redirect) {
            ASSERT_TRUE(port.send("HTTP/1.1 307 Temporary Redirect\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n"));
        } else {
            ASSERT_TRUE(port.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
            ASSERT_TRUE(delegate->waitForCompletions(1));
            second = session->dataTask(get);
            second->resume();
        }
        ASSERT_TRUE(port.readRequest(0));
        if (!c.timedOut) second->cancel();
        ASSERT_TRUE(delegate->waitForCompletions(c.redirect ? 1 : 2));
        EXPECT_EQ(toRaw(delegate->outcome(second).error.value_or(URLError{}).code),
                  toRaw(c.timedOut ? URLError::Code::timedOut : URLError::Code::cancelled));
        expectResetWithNothingAfter(port, std::chrono::steady_clock::now());
    }
}

// A body sent again after a redirect, or one still going out after an early success (which curl goes on sending), is
// checked at the send deadline as the first request's was, though an answer's head has arrived: curl's own count of the
// body stops it once the deadline has passed. Either the network thread is held while the server takes in all the
// client's kernel held, so that only curl holds bytes of the body, or the kernel does not say what it holds, so that
// only curl's count tells that more of the body is to go.
TEST_F(URLSessionTest, ABodyCurlStillHoldsStopsAtTheSendDeadlineAlsoAfterAnAnswersHead) {
    constexpr std::size_t kBodyBytes = 32 * 1024 * 1024;
    TemporaryFile file(kBodyBytes);
    for (const bool kernelSays : {true, false}) {
        for (const int answer : {0, 307, 308, 200}) {
            SCOPED_TRACE(std::string(kernelSays ? "drained kernel, " : "silent kernel, ") + std::to_string(answer));
            StampedPort port;
            ASSERT_NE(port.port(), 0);
            makeSession();
            SendDeadlineScope scope;
            auto task = session->uploadTask(postTo(port), file.path());
            stallUpload(port, task, {answer == 200 ? 0 : answer, kBodyBytes}, 64 * 1024, false);
            if (HasFatalFailure()) return;
            if (answer == 200) {
                ASSERT_TRUE(port.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
                ASSERT_TRUE(eventually([&] { return task->response().has_value(); }));
            }
            std::optional<ScopedFaults> silent;
            std::chrono::steady_clock::time_point deadline;
            if (kernelSays) {
                const int client = port.clientEnd();
                NetworkHold hold;
                // Everything the client's kernel held arrives and is read; curl, held, writes nothing more. After a
                // long stall the client's kernel may send again only at its next probe of the window, seconds away on a
                // busy machine: a silence meanwhile is no end of the connection.
                const auto drainedBy = std::chrono::steady_clock::now() + 3 * kWait;
                int held = 0;
                while (::ioctl(client, SIOCOUTQ, &held) == 0 && held > 0 &&
                       std::chrono::steady_clock::now() < drainedBy) {
                    if (!port.readIfArriving(100ms) && port.ended()) break;
                }
                ASSERT_EQ(held, 0) << "the client's kernel kept bytes of the body";
                deadline = std::chrono::steady_clock::now();
                URLSession::refuseRequestsAfter(deadline);
            } else {
                silent.emplace(URLSession::Faults{.kernelQueueUnknown = true});
                deadline = std::chrono::steady_clock::now();
                URLSession::refuseRequestsAfter(deadline);
            }
            ASSERT_TRUE(delegate->waitForCompletions(1));
            expectNothingArrivedAfter(port, *delegate, task, deadline);
        }
    }
}

// The send deadline covers the tasks made before endRequestCover, and only those, until a later deadline covers
// every task again.
TEST_F(URLSessionTest, EndRequestCoverFreesTheTasksMadeAfterItOnly) {
    server.route("GET", "/ping", ScriptedResponse::text("pong"));
    makeSession();
    SendDeadlineScope scope;
    auto before = session->dataTask(request("/ping"));
    URLSession::refuseRequestsAfter(std::chrono::steady_clock::now());
    URLSession::endRequestCover();
    auto after = session->dataTask(request("/ping"));
    before->resume();
    after->resume();
    ASSERT_TRUE(delegate->waitForCompletions(2));
    ASSERT_TRUE(delegate->outcome(before).error);
    EXPECT_EQ(delegate->outcome(before).error->code, URLError::Code::cancelled);
    EXPECT_FALSE(delegate->outcome(after).error);
    EXPECT_EQ(delegate->outcome(after).body, "pong");
    EXPECT_EQ(server.requestCount(), 1u);

    auto again = session->dataTask(request("/ping"));
    URLSession::refuseRequestsAfter(std::chrono::steady_clock::now());
    again->resume();
    ASSERT_TRUE(delegate->waitForCompletions(3));
    ASSERT_TRUE(delegate->outcome(again).error);
    EXPECT_EQ(delegate->outcome(again).error->code, URLError::Code::cancelled);
    EXPECT_EQ(server.requestCount(), 1u);
}

constexpr const char* kSlowSetUpChild = "ORBELAN_SLOW_SET_UP_CHILD";

// Run by SlowSetUpTest in a process of its own, where curl's global set-up has not run. The network thread comes to the
// set-up a second late, and the process ends with status 3 when its end has begun by then, as the TLS library's
// teardown at exit would meet the set-up. The end begins once the threads' stop has returned, and takes its time, as a
// host's static objects' teardown may.
TEST(SlowSetUpChild, StopsTheThreadsWhileTheSetUpRuns) {
    if (std::getenv(kSlowSetUpChild) == nullptr) GTEST_SKIP() << "runs only as the child of SlowSetUpTest";
    static std::atomic<bool> ending{false};
    static std::atomic<bool> setUpEnded{false};
    URLSession::setFaults({.beforeSetUp = [] {
        std::this_thread::sleep_for(1s);
        if (ending.load()) std::_Exit(3);
        setUpEnded = true;
    }});
    auto queue = DispatchQueue::make("test.slowsetup.delegate");
    auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration(),
                                    std::make_shared<RecordingDelegate>(queue), queue);
    session->dataTask(URLRequest(*URL::parse("http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/")))
        ->resume();
    shutdownThreads(50ms);
    ending = true;
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (!setUpEnded && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    URLSession::setFaults({});
}

TEST(SlowSetUpTest, AProcessThatEndsOnceTheThreadsHaveStoppedNeverMeetsCurlsSetUp) {
    const pid_t child = testsupport::spawnChildTest("SlowSetUpChild.StopsTheThreadsWhileTheSetUpRuns",
                                                    {std::string(kSlowSetUpChild) + "=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(testsupport::waitForChild(child), 0) << "the end of the process began while curl's global set-up ran";
}

}  // namespace
}  // namespace orbelan::platform
