#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net/HTTPHeaderFields.h"

namespace orbelan::testing {

/// One request as the test server received it.
struct RecordedRequest {
    std::string method;
    /// The path without the query, still percent-encoded.
    std::string path;
    /// The raw query without "?", empty when there was none.
    std::string query;
    platform::HTTPHeaderFields headers;
    std::string body;
    /// The client's port: requests with the same port came over the same connection.
    int remotePort = 0;
    /// When the request's first bytes reached the server: the kernel's receive stamp of the segment that carried
    /// them (SO_TIMESTAMPNS), not the time the server read them, on the steady clock.
    std::chrono::steady_clock::time_point firstByteAt;
};

/// What the test server answers to a request.
struct ScriptedResponse {
    int status = 200;
    /// Header fields to send; "Content-Type" defaults to "text/plain".
    std::vector<std::pair<std::string, std::string>> headers;
    /// The body, sent bodyRepeat times in a row (large bodies without large memory).
    std::string body;
    std::size_t bodyRepeat = 1;
    /// Sent with chunked transfer encoding, one chunk per repetition of body, instead of a Content-Length.
    bool chunked = false;
    /// Time to wait before answering; cut short when the server stops.
    std::chrono::milliseconds delay{0};
    /// When set, these bytes go out as they stand in place of an HTTP answer (garbage, broken framing),
    /// and the connection closes after them.
    std::optional<std::string> raw;
    /// Ends the connection with a TCP reset instead of answering.
    bool reset = false;
    /// When set (on a route with a fixed answer), the answer goes out with "Connection: close" as soon as the request's
    /// head has arrived, before any of its body is read; once the client's end has acknowledged it, the connection is
    /// reset with the body unread. The request is logged without its body.
    bool beforeBody = false;
    /// With beforeBody: the answer goes out kept alive (no "Connection: close"), and the connection then waits, its
    /// body unread, until the server stops.
    bool bodyNeverRead = false;
    /// When positive, the answer goes out one byte at a time with this pause before each byte.
    std::chrono::milliseconds trickle{0};
    /// When set, called on the connection's thread once the answer went out in full and the client's end
    /// acknowledged its every byte: it sits in the client's socket, read or not.
    std::function<void()> takenIn;

    /// An answer with this status and body.
    static ScriptedResponse text(std::string body, int status = 200);
    /// A redirect of this status to location.
    static ScriptedResponse redirect(std::string location, int status = 302);
    /// These bytes in place of an HTTP answer, then the connection closes.
    static ScriptedResponse rawBytes(std::string bytes);
    /// A TCP reset in place of an answer.
    static ScriptedResponse connectionReset();
    /// This answer with one more header field.
    ScriptedResponse withHeader(std::string name, std::string value) const;
    /// This answer with its body sent count times.
    ScriptedResponse repeated(std::size_t count) const;
    /// This answer sent with chunked transfer encoding.
    ScriptedResponse inChunks() const;
    /// This answer sent only after delay.
    ScriptedResponse after(std::chrono::milliseconds delay) const;
    /// This answer sent a byte at a time, each after pause.
    ScriptedResponse trickled(std::chrono::milliseconds pause) const;
    /// This answer, calling done once the client's end has taken it in (see takenIn).
    ScriptedResponse whenTakenIn(std::function<void()> done) const;
    /// This answer, sent before the request's body is read, which never is (see beforeBody).
    ScriptedResponse beforeTheBody() const;
    /// This answer, sent kept alive before the request's body is read, which never is (see bodyNeverRead).
    ScriptedResponse beforeTheBodyKeptAlive() const;
};

/// A scripted HTTP/1.1 server on 127.0.0.1 for tests, benchmarks and the example program: answers per
/// method and path, logs every request and counts the connections it accepted. Every connection is
/// served on a thread of its own, so that parallel requests are answered in parallel.
class TestHTTPServer {
public:
    /// Computes the answer to one request; runs on the thread of the request's connection.
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    /// Bounds that keep a broken test from running for ever.
    struct Options {
        /// Requests beyond this many are answered 503 and not logged.
        std::size_t maxRequests = 100000;
        /// The server stops itself this long after start().
        std::chrono::milliseconds maxLifetime = std::chrono::minutes(2);
        /// Keeps every request for requests(); a benchmark turns it off so that memory stays flat.
        bool keepLog = true;
    };

    TestHTTPServer();
    explicit TestHTTPServer(Options options);
    /// Stops the server if it runs.
    ~TestHTTPServer();
    TestHTTPServer(const TestHTTPServer&) = delete;
    TestHTTPServer& operator=(const TestHTTPServer&) = delete;

    /// Binds a free port on 127.0.0.1 and starts serving; false when no port could be bound.
    bool start();
    /// Stops serving, cutting delays short, and waits for the server's threads.
    void stop();

    /// The bound port (0 before start()).
    int port() const { return port_; }
    /// "http://127.0.0.1:<port>".
    std::string baseURL() const;
    /// The base URL followed by path (which starts with "/").
    std::string url(std::string_view path) const;

    /// Answers requests with this method and exact path (without query) with a fixed response.
    void route(std::string method, std::string path, ScriptedResponse response);
    /// Answers requests with this method and exact path (without query) through handler.
    void route(std::string method, std::string path, Handler handler);

    /// Every request received so far, in order of arrival.
    std::vector<RecordedRequest> requests() const;
    /// The number of requests received so far.
    std::size_t requestCount() const;
    /// The number of TCP connections accepted so far.
    std::size_t connectionCount() const;
    /// The number of accepted connections that are still open.
    std::size_t openConnectionCount() const;
    /// The number of bytes read from all connections so far, of whole requests or not.
    std::size_t bytesReceived() const;
    /// Waits until at least count requests arrived or timeout passed; true in the first case.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    /// Shared with the server's threads; defined in the source file.
    struct State;

private:
    Options options_;
    std::shared_ptr<State> state_;
    int port_ = 0;
    std::thread acceptor_;
    std::thread watchdog_;
};

/// One read of receiveStamped.
struct StampedRead {
    /// As recv(2) gives it: the number of bytes read, 0 at the end of input, -1 on an error (errno tells which).
    long size = 0;
    /// When those bytes reached the socket: the kernel's receive stamp of the last segment read, on the steady
    /// clock, or the time of the read when the kernel gave none.
    std::chrono::steady_clock::time_point arrivedAt;
};

/// Reads from a TCP socket as recv(2) does, with the time the bytes arrived; the socket, or the listening socket it
/// was accepted from, has SO_TIMESTAMPNS set. The test server reads this way; tests with a socket of their own can.
StampedRead receiveStamped(int fd, void* buffer, std::size_t size, int flags = 0);

}  // namespace orbelan::testing
