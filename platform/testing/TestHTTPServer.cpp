#include "platform/testing/TestHTTPServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#if defined(__SANITIZE_THREAD__)
// libcpp-httplib is not built with ThreadSanitizer: its own locking is invisible to it, so accesses
// inside the library would be reported as races. Our code's accesses are still checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so\nrace:libcpp-httplib.so\n";
}
#endif

namespace orbelan::testing {

namespace {

constexpr std::string_view kDefaultContentType = "text/plain";

struct Route {
    std::string method;
    std::string path;
    TestHTTPServer::Handler handler;
};

// Counts every accepted connection: httplib hands each one to its task queue exactly once.
class CountingTaskQueue : public httplib::TaskQueue {
public:
    CountingTaskQueue(std::size_t threads, std::atomic<std::size_t>& connections)
        : pool_(threads), connections_(connections) {}
    void enqueue(std::function<void()> task) override {
        connections_.fetch_add(1);
        pool_.enqueue(std::move(task));
    }
    void shutdown() override { pool_.shutdown(); }

private:
    httplib::ThreadPool pool_;
    std::atomic<std::size_t>& connections_;
};

// httplib adds the peer's address to the header map; they were never sent by the client.
bool isPseudoHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// httplib keeps an idle keep-alive connection open for its whole keep-alive time-out, even while
// stopping. Shutting down the server ends of our connections (sockets whose local address is the
// server's) makes those waits end at once.
void shutDownAcceptedConnections(int port) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_in local{};
        socklen_t length = sizeof(local);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
        if (local.sin_family != AF_INET || ntohs(local.sin_port) != port ||
            local.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
            continue;
        }
        sockaddr_in peer{};
        length = sizeof(peer);
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;  // the listening socket
        ::shutdown(fd, SHUT_RDWR);
    }
}

}  // namespace

ScriptedResponse ScriptedResponse::text(std::string body, int status) {
    ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

ScriptedResponse ScriptedResponse::redirect(std::string location, int status) {
    return text("", status).withHeader("Location", std::move(location));
}

ScriptedResponse ScriptedResponse::withHeader(std::string name, std::string value) const {
    ScriptedResponse copy = *this;
    copy.headers.emplace_back(std::move(name), std::move(value));
    return copy;
}

ScriptedResponse ScriptedResponse::repeated(std::size_t count) const {
    ScriptedResponse copy = *this;
    copy.bodyRepeat = count;
    return copy;
}

ScriptedResponse ScriptedResponse::inChunks() const {
    ScriptedResponse copy = *this;
    copy.chunked = true;
    return copy;
}

ScriptedResponse ScriptedResponse::after(std::chrono::milliseconds delay) const {
    ScriptedResponse copy = *this;
    copy.delay = delay;
    return copy;
}

struct TestHTTPServer::State {
    httplib::Server server;
    std::atomic<std::size_t> connections{0};

    mutable std::mutex mutex;
    mutable std::condition_variable changed;  // a request arrived or the server is stopping
    std::vector<Route> routes;
    std::vector<RecordedRequest> log;
    std::size_t received = 0;
    bool stopping = false;

    void serve(const httplib::Request& request, httplib::Response& response, std::size_t maxRequests);
};

void TestHTTPServer::State::serve(const httplib::Request& request, httplib::Response& response,
                                  std::size_t maxRequests) {
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    if (auto question = request.target.find('?'); question != std::string::npos) {
        recorded.query = request.target.substr(question + 1);
    }
    for (const auto& [name, value] : request.headers) {
        if (!isPseudoHeader(name)) recorded.headers.add(name, value);
    }
    recorded.body = request.body;
    recorded.remotePort = request.remote_port;

    Handler handler;
    {
        std::lock_guard lock(mutex);
        if (received >= maxRequests) {
            response.status = 503;
            return;
        }
        ++received;
        log.push_back(recorded);
        auto route = std::find_if(routes.begin(), routes.end(), [&](const Route& r) {
            return r.method == recorded.method && r.path == recorded.path;
        });
        if (route != routes.end()) handler = route->handler;
    }
    changed.notify_all();

    ScriptedResponse scripted;
    if (handler) {
        scripted = handler(recorded);
    } else {
        scripted.status = 404;
    }
    if (scripted.delay.count() > 0) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, scripted.delay, [&] { return stopping; });
    }

    response.status = scripted.status;
    std::string contentType(kDefaultContentType);
    for (const auto& [name, value] : scripted.headers) {
        if (platform::headerNameEquals(name, "Content-Type")) {
            contentType = value;
        } else {
            response.set_header(name, value);
        }
    }
    if (scripted.chunked) {
        response.set_chunked_content_provider(
            contentType, [body = std::move(scripted.body), left = scripted.bodyRepeat](std::size_t, httplib::DataSink& sink) mutable {
                if (left > 0) {
                    --left;
                    if (!body.empty() && !sink.write(body.data(), body.size())) return false;
                }
                if (left == 0) sink.done();
                return true;
            });
    } else if (scripted.bodyRepeat == 1) {
        response.set_content(scripted.body, contentType);
    } else {
        const std::size_t total = scripted.body.size() * scripted.bodyRepeat;
        response.set_content_provider(
            total, contentType, [body = std::move(scripted.body)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::size_t start = offset % body.size();
                std::size_t count = std::min(length, body.size() - start);
                return sink.write(body.data() + start, count);
            });
    }
}

TestHTTPServer::TestHTTPServer() : TestHTTPServer(Options{}) {}

TestHTTPServer::TestHTTPServer(Options options) : options_(options), state_(std::make_shared<State>()) {
    auto* state = state_.get();
    const auto maxRequests = options_.maxRequests;
    const auto threads = std::max<std::size_t>(1, options_.threads);
    state->server.new_task_queue = [state, threads] { return new CountingTaskQueue(threads, state->connections); };
    state->server.set_keep_alive_max_count(1000000);
    // Without it small answers wait for the client's delayed acknowledgement (about 40 ms each).
    state->server.set_tcp_nodelay(true);
    auto serve = [state, maxRequests](const httplib::Request& request, httplib::Response& response) {
        state->serve(request, response, maxRequests);
    };
    const std::string any = ".*";
    state->server.Get(any, serve);
    state->server.Post(any, serve);
    state->server.Put(any, serve);
    state->server.Patch(any, serve);
    state->server.Delete(any, serve);
    state->server.Options(any, serve);
}

TestHTTPServer::~TestHTTPServer() { stop(); }

bool TestHTTPServer::start() {
    if (listener_.joinable()) return true;
    int port = state_->server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return false;
    port_ = port;
    listener_ = std::thread([state = state_] { state->server.listen_after_bind(); });
    // httplib's stop() does nothing until its accept loop has begun; wait for it so that a stop right
    // after start cannot leave the listener blocked in accept().
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!state_->server.is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    watchdog_ = std::thread([state = state_, lifetime = options_.maxLifetime] {
        std::unique_lock lock(state->mutex);
        if (!state->changed.wait_for(lock, lifetime, [&] { return state->stopping; })) {
            state->stopping = true;
            lock.unlock();
            state->changed.notify_all();
            state->server.stop();
        }
    });
    return true;
}

void TestHTTPServer::stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->server.stop();
    if (port_ > 0) shutDownAcceptedConnections(port_);
    if (listener_.joinable()) listener_.join();
    if (watchdog_.joinable()) watchdog_.join();
}

std::string TestHTTPServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string TestHTTPServer::url(std::string_view path) const { return baseURL() + std::string(path); }

void TestHTTPServer::route(std::string method, std::string path, ScriptedResponse response) {
    route(std::move(method), std::move(path), Handler([response](const RecordedRequest&) { return response; }));
}

void TestHTTPServer::route(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->routes.erase(std::remove_if(state_->routes.begin(), state_->routes.end(),
                                        [&](const Route& r) { return r.method == method && r.path == path; }),
                         state_->routes.end());
    state_->routes.push_back(Route{std::move(method), std::move(path), std::move(handler)});
}

std::vector<RecordedRequest> TestHTTPServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

std::size_t TestHTTPServer::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

std::size_t TestHTTPServer::connectionCount() const { return state_->connections.load(); }

bool TestHTTPServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->received >= count; });
}

}  // namespace orbelan::testing
