/*
 * Runs a scripted HTTP/1.x server on a loopback port. One acceptor thread takes connections and
 * gives each its own detached thread, which reads a request, finds its route, sends the answer and
 * repeats while the connection is kept alive. The threads share one State through shared pointers,
 * its lists and counts guarded by one mutex. Stopping sets a flag, shuts the open sockets down and
 * signals an eventfd; stop() returns once every connection thread has counted itself out. A
 * watchdog thread triggers the same halt when the server outlives its allowed time.
 */
#include "platform/testing/TestHTTPServer.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>

#include "platform/thread/Mutex.h"
#include "platform/thread/ThreadName.h"

namespace orbelan::testing {

namespace {

constexpr std::string_view kDefaultContentType = "text/plain";
// Connection threads carry a name of their own, so that profiles and thread counts tell them from the client's.
constexpr std::string_view kConnectionThreadName = "test-http-conn";
// Checked before each further read, so a buffer of exactly 64 KiB without an end still grows by up
// to one read, to 128 KiB at most, before it is given up.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 256 * 1024 * 1024;
constexpr std::size_t kReadSize = 64 * 1024;

// What answers one method and path. The two route() overloads set either the handler or the fixed
// response and leave the other null; respond() looks at the fixed one first.
struct Route {
    std::string method;
    std::string path;
    TestHTTPServer::Handler handler;
    std::shared_ptr<const ScriptedResponse> fixed;  // answered without a handler call or a copy
};

// Answers up to this size go out in one send.
constexpr std::size_t kSingleSendBytes = 256 * 1024;

// Clients go by the number, so a status missing here still works and gets the filler phrase
// "Status".
std::string_view reasonPhrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 410: return "Gone";
        case 413: return "Content Too Large";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// HTTP allows no body with these statuses, so answer() leaves out the body and also the
// Content-Type and length fields for them.
bool hasNoBody(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// send() may take only part of the bytes, so the rest is offered again until none is left.
// MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE would
// end the whole test process.
bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The whole text must be one number: in base 16 "1f" gives 31, while "1fx", an empty text, a sign
// or a value too large for size_t gives nullopt.
std::optional<std::size_t> parseSize(std::string_view text, int base) {
    std::size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The bytes of one connection as they arrive, and when they did.
class Reader {
public:
    // The counter belongs to the server's State and is shared by all connections, so it must
    // outlive the reader.
    Reader(int fd, std::atomic<std::size_t>& received) : fd_(fd), received_(received) {}

    // When the request that starts at the front of the buffer arrived; nullopt at the end of input.
    std::optional<std::chrono::steady_clock::time_point> requestArrival() {
        // Bytes left over from the previous read already belong to this request, as when a client
        // sends several without waiting, so the time of that read is the one known.
        if (!buffer_.empty()) return lastArrival_;
        // The first byte alone is peeked at: the kernel stamps a read with the arrival of the last segment it
        // takes, and only the request's first segment tells when the request came.
        for (;;) {
            char first = 0;
            auto peeked = receiveStamped(fd_, &first, 1, MSG_PEEK);
            if (peeked.size < 0 && errno == EINTR) continue;
            if (peeked.size <= 0) return std::nullopt;
            return peeked.arrivedAt;
        }
    }

    // Reads until the buffer holds text ending a header block; false at the end of input or past the limit.
    std::optional<std::size_t> headerEnd() {
        std::size_t searched = 0;
        for (;;) {
            auto end = buffer_.find("\r\n\r\n", searched);
            if (end != std::string::npos) return end;
            if (buffer_.size() > kMaxHeaderBytes) return std::nullopt;
            // The last three bytes may be the start of the terminator, so the next search begins
            // there: with 100 bytes buffered that end in "\r\n\r", it resumes at 97 and finds the
            // end once "\n" arrives.
            searched = buffer_.size() < 3 ? 0 : buffer_.size() - 3;
            if (!fill()) return std::nullopt;
        }
    }
    // Reads until at least count bytes are buffered.
    bool ensure(std::size_t count) {
        // One read may bring more than was asked for; the surplus stays buffered for the next
        // chunk or request.
        while (buffer_.size() < count) {
            if (!fill()) return false;
        }
        return true;
    }
    // A line ending in CRLF, without it.
    std::optional<std::string> line() {
        std::size_t searched = 0;
        for (;;) {
            auto end = buffer_.find("\r\n", searched);
            if (end != std::string::npos) {
                std::string text = buffer_.substr(0, end);
                consume(end + 2);
                return text;
            }
            if (buffer_.size() > kMaxHeaderBytes) return std::nullopt;
            // Only a trailing "\r" can be half of the line end, so stepping back one byte is
            // enough.
            searched = buffer_.empty() ? 0 : buffer_.size() - 1;
            if (!fill()) return std::nullopt;
        }
    }
    std::string take(std::size_t count) {
        std::string text = buffer_.substr(0, count);
        consume(count);
        return text;
    }
    void consume(std::size_t count) { buffer_.erase(0, count); }
    const std::string& buffer() const { return buffer_; }

private:
    // The one place that takes bytes off the socket, so it alone adds to the received count; the
    // peek in requestArrival() leaves its byte in the kernel and is not counted.
    bool fill() {
        char chunk[kReadSize];
        for (;;) {
            auto got = receiveStamped(fd_, chunk, sizeof chunk);
            if (got.size < 0 && errno == EINTR) continue;
            if (got.size <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(got.size));
            received_.fetch_add(static_cast<std::size_t>(got.size));
            lastArrival_ = got.arrivedAt;
            return true;
        }
    }

    int fd_;
    std::atomic<std::size_t>& received_;
    std::string buffer_;
    std::chrono::steady_clock::time_point lastArrival_;
};

// What reading one request gave.
enum class ReadOutcome { request, headOnly, closed, malformed, tooLarge };

}  // namespace

// Reads with recvmsg, since only that call delivers the kernel's timestamp beside the data, as a
// control message. Size and errno are those of the read itself: 0 at the end of input, negative on
// failure.
StampedRead receiveStamped(int fd, void* buffer, std::size_t size, int flags) {
    iovec bytes{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &bytes;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    StampedRead read;
    read.size = static_cast<long>(::recvmsg(fd, &message, flags));
    // The clock readings below may change errno, which the caller reads for a failed read.
    const int readError = errno;
    // The kernel stamps with the real-time clock. The stamp moves to the steady clock by the offset of the two
    // clocks read side by side, the real-time one first: a pause between the two readings makes it later, never
    // earlier than the arrival.
    timespec realNow{};
    ::clock_gettime(CLOCK_REALTIME, &realNow);
    const auto steadyNow = std::chrono::steady_clock::now();
    // The fallback when no stamp comes with the data, for instance on a socket without
    // SO_TIMESTAMPNS.
    read.arrivedAt = steadyNow;
    if (read.size < 0) {
        errno = readError;
        return read;
    }
    for (cmsghdr* item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level != SOL_SOCKET || item->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec stamp{};
        // Copied out because control data need not be aligned for a timespec.
        std::memcpy(&stamp, CMSG_DATA(item), sizeof stamp);
        // The nanosecond part may be negative and the sum still holds: now 10.1 s and stamp 9.9 s
        // give 1 s minus 800 ms, an age of 200 ms.
        const auto age = std::chrono::seconds(realNow.tv_sec - stamp.tv_sec) +
                         std::chrono::nanoseconds(realNow.tv_nsec - stamp.tv_nsec);
        // If the real-time clock was set back after the stamp, the age is negative; counting it as
        // zero keeps the arrival from lying in the future.
        read.arrivedAt = steadyNow - std::max<std::chrono::steady_clock::duration>(age, {});
    }
    return read;
}

ScriptedResponse ScriptedResponse::text(std::string body, int status) {
    ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// Built on text() with an empty body, so the client gets a Content-Length of 0 and can reuse the
// connection for the next request.
ScriptedResponse ScriptedResponse::redirect(std::string location, int status) {
    return text("", status).withHeader("Location", std::move(location));
}

// With raw set, answer() sends these bytes as they are, ignores status, headers and body, and ends
// the connection afterwards.
ScriptedResponse ScriptedResponse::rawBytes(std::string bytes) {
    ScriptedResponse response;
    response.raw = std::move(bytes);
    return response;
}

ScriptedResponse ScriptedResponse::connectionReset() {
    ScriptedResponse response;
    response.reset = true;
    return response;
}

// Like the other modifiers below, returns a changed copy, so calls can be chained and one base
// response can serve several routes. Names are not checked for duplicates: giving the same one
// twice sends two fields.
ScriptedResponse ScriptedResponse::withHeader(std::string name, std::string value) const {
    ScriptedResponse copy = *this;
    copy.headers.emplace_back(std::move(name), std::move(value));
    return copy;
}

// Only the count is stored. The body is held once and multiplied while sending, so a very large
// answer needs little memory when it is sent in pieces.
ScriptedResponse ScriptedResponse::repeated(std::size_t count) const {
    ScriptedResponse copy = *this;
    copy.bodyRepeat = count;
    return copy;
}

// Each repetition of the body becomes one chunk, and the Content-Length field gives way to
// Transfer-Encoding.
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

ScriptedResponse ScriptedResponse::trickled(std::chrono::milliseconds pause) const {
    ScriptedResponse copy = *this;
    copy.trickle = pause;
    return copy;
}

// The callback runs on the connection's thread, after the client's end has acknowledged the whole
// answer; it is not called when that wait fails or the answer could not be sent.
ScriptedResponse ScriptedResponse::whenTakenIn(std::function<void()> done) const {
    ScriptedResponse copy = *this;
    copy.takenIn = std::move(done);
    return copy;
}

// Takes effect only on a fixed route, because the server must know before reading the body, and a
// handler runs only after it.
ScriptedResponse ScriptedResponse::beforeTheBody() const {
    ScriptedResponse copy = *this;
    copy.beforeBody = true;
    return copy;
}

// The connection stays open with the body unread, where beforeTheBody() alone ends in a reset.
ScriptedResponse ScriptedResponse::beforeTheBodyKeptAlive() const {
    ScriptedResponse copy = beforeTheBody();
    copy.bodyNeverRead = true;
    return copy;
}

// Everything the threads share. The server object, the acceptor, the watchdog and each connection
// thread hold it by shared pointer, so a detached thread that is just ending can still use it
// after the server object has gone.
struct TestHTTPServer::State {
    int listenFd = -1;
    // Nothing reads it back, so once signalled it stays readable and ends every later wait as well
    // as the current ones.
    int wakeFd = -1;  // an eventfd that ends the acceptor's wait
    std::atomic<std::size_t> connections{0};
    std::atomic<std::size_t> bytesRead{0};

    mutable platform::Mutex mutex;
    mutable std::condition_variable changed;  // a request arrived, a connection ended or the server is stopping
    std::condition_variable stopped;          // the server is stopping: ends the watchdog's wait
    std::vector<Route> routes GUARDED_BY(mutex);
    std::vector<RecordedRequest> log GUARDED_BY(mutex);
    std::size_t received GUARDED_BY(mutex) = 0;
    // Goes from false to true once and is not reset.
    bool stopping GUARDED_BY(mutex) = false;
    std::set<int> sockets GUARDED_BY(mutex);  // open connection sockets
    // Detached threads cannot be joined, so stop() waits for this count to fall to zero instead.
    std::size_t activeThreads GUARDED_BY(mutex) = 0;

    // Runs when the last holder lets go. stop() sets listenFd to -1 after closing it, so the
    // descriptor is not closed twice.
    ~State() {
        if (listenFd >= 0) ::close(listenFd);
        if (wakeFd >= 0) ::close(wakeFd);
    }

    // Stops accepting and ends every connection's wait; returns at once.
    void halt();
    void accept(const std::shared_ptr<State>& self, const Options& options);
    void serve(int fd, int remotePort, const Options& options);
    ReadOutcome read(Reader& reader, RecordedRequest& request, bool& keepAlive, int fd);
    // Waits for pause unless the server stops first; false when it stops.
    bool pause(std::chrono::milliseconds pause);
    // Waits until the client's end has acknowledged every byte sent on fd; false when the server stops first or
    // the client reads nothing for seconds.
    bool waitUntilAcknowledged(int fd);
    // Sends the answer; false when the connection must end.
    bool answer(int fd, const RecordedRequest& request, const ScriptedResponse& scripted, bool keepAlive);
    std::shared_ptr<const ScriptedResponse> respond(const RecordedRequest& request, const Options& options);
    // Whether the request's route answers before its body is read.
    bool answersBeforeBody(const RecordedRequest& request) const;
    // The route of the request, if one matches.
    const Route* routeOf(const RecordedRequest& request) const REQUIRES(mutex);
    void addRoute(Route route);
};

void TestHTTPServer::State::halt() {
    {
        // The flag and the shutdowns share one lock with accept()'s registration: a new connection
        // is either in the set and shut down here, or sees the flag and is dropped.
        platform::MutexLock lock(mutex);
        stopping = true;
        // A reader blocked in recv() sees the end of its input.
        for (int fd : sockets) ::shutdown(fd, SHUT_RDWR);
    }
    changed.notify_all();
    stopped.notify_all();
    // The descriptor is -1 when the server never started, and then there is no thread to wake.
    if (wakeFd >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
    }
}

void TestHTTPServer::State::accept(const std::shared_ptr<State>& self, const Options& options) {
    for (;;) {
        // Waits without a time limit on both descriptors; a plain blocking accept could not be
        // woken by halt().
        pollfd waits[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the listening socket, so a stop wins over a connection that arrives at
        // the same moment.
        if (waits[1].revents != 0) return;
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        // Without it small answers wait for the client's delayed acknowledgement (about 40 ms each).
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        {
            platform::MutexLock lock(mutex);
            if (stopping) {
                ::close(fd);
                return;
            }
            // Registered and counted before the thread exists; otherwise stop() could see a count
            // of zero while a thread was about to start.
            sockets.insert(fd);
            ++activeThreads;
        }
        connections.fetch_add(1);
        // The thread owns a reference to the State and its own copy of the options, and so depends
        // on nothing in the acceptor's stack frame.
        std::thread([self, fd, port = ntohs(peer.sin_port), options] {
            platform::setCurrentThreadName(kConnectionThreadName);
            self->serve(fd, port, options);
            {
                // The number leaves the set and is closed under one lock. Once closed, the kernel
                // may give it to another descriptor, which halt() would then shut down or a late
                // erase would drop from the set.
                platform::MutexLock lock(self->mutex);
                self->sockets.erase(fd);
                ::close(fd);
                --self->activeThreads;
            }
            self->changed.notify_all();
        }).detach();
    }
}

// Reads one request in wire order: request line, header fields, then the body by chunks or by
// length. A result of headOnly means the body is still on its way; any result but request and
// headOnly ends the connection.
ReadOutcome TestHTTPServer::State::read(Reader& reader, RecordedRequest& request, bool& keepAlive, int fd) {
    auto arrival = reader.requestArrival();
    if (!arrival) return ReadOutcome::closed;
    request.firstByteAt = *arrival;
    auto end = reader.headerEnd();
    // The reader gives up both at the end of input and past the limit; the amount buffered tells
    // the two apart.
    if (!end) return reader.buffer().size() > kMaxHeaderBytes ? ReadOutcome::tooLarge : ReadOutcome::closed;
    std::string_view head(reader.buffer().data(), *end);
    // Without header fields the head has no line break, since its only one belongs to the
    // terminator; the whole head is then the request line.
    auto lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    auto firstSpace = requestLine.find(' ');
    auto lastSpace = requestLine.rfind(' ');
    // In "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // 4, split into path "/a" and query "b=1". A line with no space or only one is malformed.
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace) return ReadOutcome::malformed;
    std::string_view version = requestLine.substr(lastSpace + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return ReadOutcome::malformed;
    request.method = std::string(requestLine.substr(0, firstSpace));
    std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    auto question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));

    std::string_view fields = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
    while (!fields.empty()) {
        auto next = fields.find("\r\n");
        std::string_view field = fields.substr(0, next);
        fields = next == std::string_view::npos ? std::string_view() : fields.substr(next + 2);
        auto colon = field.find(':');
        if (colon == std::string_view::npos || colon == 0) return ReadOutcome::malformed;
        request.headers.add(field.substr(0, colon), trimmed(field.substr(colon + 1)));
    }
    auto connection = request.headers.value("Connection");
    // HTTP/1.1 keeps the connection unless told to close it; HTTP/1.0 closes it unless asked to
    // keep it.
    keepAlive = version == "HTTP/1.1" ? !(connection && platform::headerNameEquals(*connection, "close"))
                                      : (connection && platform::headerNameEquals(*connection, "keep-alive"));
    // The views into the buffer end here.
    reader.consume(*end + 4);
    // Must come before the 100 Continue below, which would invite the client to send the very body
    // this route answers without.
    if (answersBeforeBody(request)) return ReadOutcome::headOnly;
    if (auto expect = request.headers.value("Expect"); expect && platform::headerNameEquals(*expect, "100-continue")) {
        if (!sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return ReadOutcome::closed;
    }

    auto encoding = request.headers.value("Transfer-Encoding");
    // Each path through this loop returns, so a Content-Length sent along with chunked coding is
    // ignored.
    if (encoding && platform::headerNameEquals(*encoding, "chunked")) {
        for (;;) {
            auto sizeLine = reader.line();
            if (!sizeLine) return ReadOutcome::closed;
            std::string_view sizeText = *sizeLine;
            // Drops a chunk extension: "1a;x=y" becomes "1a", a chunk of 26 bytes.
            sizeText = trimmed(sizeText.substr(0, sizeText.find(';')));
            auto size = parseSize(sizeText, 16);
            if (!size) return ReadOutcome::malformed;
            // Subtracting cannot wrap, because the body never exceeds the limit; adding a huge
            // size to the body's length could.
            if (*size > kMaxBodyBytes - request.body.size()) return ReadOutcome::tooLarge;
            if (*size == 0) {
                // Trailer fields, up to the empty line.
                for (;;) {
                    auto trailer = reader.line();
                    if (!trailer) return ReadOutcome::closed;
                    if (trailer->empty()) return ReadOutcome::request;
                }
            }
            // The two extra bytes are the line break that closes each chunk: for 26 bytes, 28 are
            // awaited, 26 kept and 2 dropped.
            if (!reader.ensure(*size + 2)) return ReadOutcome::closed;
            request.body += reader.take(*size);
            reader.consume(2);
        }
    }
    if (auto length = request.headers.value("Content-Length")) {
        auto size = parseSize(*length, 10);
        if (!size) return ReadOutcome::malformed;
        if (*size > kMaxBodyBytes) return ReadOutcome::tooLarge;
        if (!reader.ensure(*size)) return ReadOutcome::closed;
        request.body = reader.take(*size);
    }
    // A request with neither field has no body; whatever follows the head is taken as the next
    // request.
    return ReadOutcome::request;
}

bool TestHTTPServer::State::pause(std::chrono::milliseconds pause) {
    // Waits on the stop signal itself rather than on the server's lock: many connections whose delays end
    // together would otherwise queue for that lock one after another before they answer.
    const auto end = std::chrono::steady_clock::now() + pause;
    for (;;) {
        // Worked out afresh on each round, so a wait cut short by a signal goes on for the
        // remainder only.
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        // Split into whole seconds and the rest: 1,500,000,000 ns become 1 s and 500,000,000 ns.
        timespec timeout{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
        pollfd wait{wakeFd, POLLIN, 0};
        int ready = ::ppoll(&wait, 1, &timeout, nullptr);
        if (ready > 0) return false;  // halt() signalled the stop
        if (ready < 0 && errno != EINTR) return false;
    }
}

std::shared_ptr<const ScriptedResponse> TestHTTPServer::State::respond(const RecordedRequest& request,
                                                                       const Options& options) {
    Handler handler;
    std::shared_ptr<const ScriptedResponse> fixed;
    {
        platform::MutexLock lock(mutex);
        // Requests past the limit get 503 and are neither counted nor logged: with a limit of 2,
        // the third leaves the count at 2.
        if (received >= options.maxRequests)
            return std::make_shared<const ScriptedResponse>(ScriptedResponse::text("", 503));
        ++received;
        if (options.keepLog) log.push_back(request);
        // Both are copied out under the lock, so the route may be replaced while this answer is
        // still being made or sent.
        if (const Route* route = routeOf(request)) {
            handler = route->handler;
            fixed = route->fixed;
        }
    }
    // Waiters wake when the request is recorded, which is before its handler runs or its answer
    // goes out.
    changed.notify_all();
    if (fixed) return fixed;
    // The handler runs without the lock, so a slow one does not hold up other connections, and it
    // may call the server's own accessors, which take that lock.
    return std::make_shared<const ScriptedResponse>(handler ? handler(request) : ScriptedResponse::text("", 404));
}

bool TestHTTPServer::State::answersBeforeBody(const RecordedRequest& request) const {
    platform::MutexLock lock(mutex);
    const Route* route = routeOf(request);
    // Handler routes give false, since their answer is not known until the handler has seen the
    // whole request.
    return route && route->fixed && route->fixed->beforeBody;
}

// Compares method and path exactly; the query plays no part. The pointer goes into the route list
// and holds only while the lock does, since addRoute() may move the elements.
const Route* TestHTTPServer::State::routeOf(const RecordedRequest& request) const {
    auto route = std::find_if(routes.begin(), routes.end(),
                              [&](const Route& r) { return r.method == request.method && r.path == request.path; });
    return route == routes.end() ? nullptr : &*route;
}

void TestHTTPServer::State::addRoute(Route route) {
    platform::MutexLock lock(mutex);
    // Removing the old entry first keeps one route for each method and path, so a later route()
    // call replaces an earlier one.
    routes.erase(std::remove_if(routes.begin(), routes.end(),
                                [&](const Route& r) { return r.method == route.method && r.path == route.path; }),
                 routes.end());
    routes.push_back(std::move(route));
}

// Works in a fixed order: the delay, then a reset if scripted, then the head and body in one of
// several ways, and last the callback. The return value tells serve() whether to read another
// request.
bool TestHTTPServer::State::answer(int fd, const RecordedRequest& request, const ScriptedResponse& scripted,
                                   bool keepAlive) {
    if (scripted.delay.count() > 0 && !pause(scripted.delay)) return false;
    if (scripted.reset) {
        // A zero linger time makes close() send a reset instead of a normal end.
        linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        // The caller leaves serve() on false, and the close that follows on the connection's
        // thread sends the reset.
        return false;
    }

    // An answer to HEAD keeps its Content-Length, as for GET, and only the body is left out.
    const bool sendsBody = request.method != "HEAD" && !hasNoBody(scripted.status);
    std::string head;
    if (!scripted.raw) {
        head =
            "HTTP/1.1 " + std::to_string(scripted.status) + " " + std::string(reasonPhrase(scripted.status)) + "\r\n";
        // Taken out of the scripted headers so that one Content-Type goes out: the last one given,
        // or else the default.
        std::string contentType(kDefaultContentType);
        for (const auto& [name, value] : scripted.headers) {
            if (platform::headerNameEquals(name, "Content-Type")) {
                contentType = value;
            } else {
                head += name + ": " + value + "\r\n";
            }
        }
        if (!hasNoBody(scripted.status)) {
            head += "Content-Type: " + contentType + "\r\n";
            if (scripted.chunked) {
                head += "Transfer-Encoding: chunked\r\n";
            } else {
                // The length covers all repetitions: a 5-byte body sent 3 times gives 15.
                head += "Content-Length: " + std::to_string(scripted.body.size() * scripted.bodyRepeat) + "\r\n";
            }
        }
        if (!keepAlive) head += "Connection: close\r\n";
        head += "\r\n";
    }

    // The body as it goes out: its repetitions, each framed as a chunk when chunked.
    auto writeBody = [&](const std::function<bool(std::string_view)>& write) {
        if (!sendsBody) return true;
        std::string frame;
        // An empty body makes no frame, because a chunk of size 0 would end the body early.
        // Otherwise "hello" is framed as "5\r\nhello\r\n", with the size in hexadecimal.
        if (scripted.chunked && !scripted.body.empty()) {
            char size[32];
            auto [end, error] = std::to_chars(size, size + sizeof size, scripted.body.size(), 16);
            frame = std::string(size, end) + "\r\n" + scripted.body + "\r\n";
        }
        for (std::size_t i = 0; i < scripted.bodyRepeat; ++i) {
            if (!write(scripted.chunked ? std::string_view(frame) : std::string_view(scripted.body))) return false;
        }
        // The zero-size chunk ends a chunked body, even an empty one or one repeated zero times.
        return !scripted.chunked || write("0\r\n\r\n");
    };

    if (scripted.trickle.count() > 0) {
        // The whole answer is put together first, so a trickled one takes its full size in memory.
        // The pause precedes each byte, the first included: 100 bytes at 10 ms take at least a
        // second.
        std::string bytes = scripted.raw ? *scripted.raw : head;
        if (!scripted.raw) {
            writeBody([&](std::string_view piece) {
                bytes += piece;
                return true;
            });
        }
        for (char byte : bytes) {
            if (!pause(scripted.trickle) || !sendAll(fd, std::string_view(&byte, 1))) return false;
        }
    } else if (scripted.raw) {
        // The result can be ignored, since a raw answer ends the connection either way.
        sendAll(fd, *scripted.raw);
    } else if (head.size() + scripted.body.size() * scripted.bodyRepeat <= kSingleSendBytes) {
        // Head and body are joined so that a small answer leaves in one send. Larger ones go piece
        // by piece from the stored body or its frame, without being joined in memory.
        writeBody([&](std::string_view piece) {
            head += piece;
            return true;
        });
        if (!sendAll(fd, head)) return false;
    } else if (!sendAll(fd, head) || !writeBody([&](std::string_view piece) { return sendAll(fd, piece); })) {
        return false;
    }
    if (scripted.takenIn && waitUntilAcknowledged(fd)) scripted.takenIn();
    // Raw bytes may have any framing or none, so the client can rely only on the close to tell
    // where they end.
    return keepAlive && !scripted.raw;
}

// Asks the kernel every millisecond how many bytes are still queued, for at most 10 seconds.
// Acknowledged means that the client's system has the bytes, not that its program has read them.
bool TestHTTPServer::State::waitUntilAcknowledged(int fd) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        int unacknowledged = 0;
        if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0) return false;
        if (unacknowledged == 0) return true;
        if (std::chrono::steady_clock::now() >= end || !pause(std::chrono::milliseconds(1))) return false;
    }
}

// Handles one connection from its first request to its last. The reader lives across requests, so
// bytes that arrived early are kept. Returning is enough to end the connection, as the thread
// started in accept() closes the socket.
void TestHTTPServer::State::serve(int fd, int remotePort, const Options& options) {
    Reader reader(fd, bytesRead);
    for (;;) {
        RecordedRequest request;
        request.remotePort = remotePort;
        bool keepAlive = false;
        switch (read(reader, request, keepAlive, fd)) {
            case ReadOutcome::closed: return;
            case ReadOutcome::malformed:
                sendAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                return;
            case ReadOutcome::tooLarge:
                sendAll(fd, "HTTP/1.1 413 Content Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                return;
            case ReadOutcome::request: break;
            case ReadOutcome::headOnly: {
                const auto scripted = respond(request, options);
                // Passing bodyNeverRead as the keep-alive flag leaves "Connection: close" out of
                // the head in that case.
                answer(fd, request, *scripted, scripted->bodyNeverRead);
                if (scripted->bodyNeverRead) {
                    // Holds the socket open without reading until the server stops, or for an
                    // hour.
                    pause(std::chrono::hours(1));
                    return;
                }
                // A reset throws away what is still queued for sending, so the answer must have
                // reached the client first.
                waitUntilAcknowledged(fd);
                // The body stays unread: the close resets the connection.
                linger abort{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                return;
            }
        }
        if (!answer(fd, request, *respond(request, options), keepAlive)) return;
    }
}

TestHTTPServer::TestHTTPServer() : TestHTTPServer(Options{}) {}

// The State exists from here on, so routes can be added before start(), and the log and counts can
// still be read after stop().
TestHTTPServer::TestHTTPServer(Options options) : options_(options), state_(std::make_shared<State>()) {}

TestHTTPServer::~TestHTTPServer() { stop(); }

// Returns true at once when already running. The address leaves the port at 0, so the kernel picks
// a free one, which getsockname() reads back. A failed step closes what was opened and leaves the
// State as it was.
bool TestHTTPServer::start() {
    if (acceptor_.joinable()) return true;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Set on the listening socket, the receive stamps are on before a connection's first byte can arrive, and
    // every accepted socket inherits them.
    int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return false;
    }
    int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        ::close(fd);
        return false;
    }
    // Both descriptors must be in place before the threads below start, since these read them
    // without a lock.
    state_->listenFd = fd;
    state_->wakeFd = wake;
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([state = state_, options = options_] { state->accept(state, options); });
    watchdog_ = std::thread([state = state_, lifetime = options_.maxLifetime] {
        platform::MutexLock lock(state->mutex);
        // waitFor() gives false when the lifetime passes without a stop. The lock is released
        // before halt(), which takes the same mutex.
        if (!lock.waitFor(state->stopped, lifetime, [&]() REQUIRES(state->mutex) { return state->stopping; })) {
            lock.unlock();
            state->halt();
        }
    });
    return true;
}

// The order matters: joining the acceptor first means that no further connection thread can start
// while the count is awaited. A handler still running delays the return, so a handler must not
// call this itself. A second call finds nothing left to do.
void TestHTTPServer::stop() {
    state_->halt();
    if (acceptor_.joinable()) acceptor_.join();
    if (watchdog_.joinable()) watchdog_.join();
    {
        platform::MutexLock lock(state_->mutex);
        lock.wait(state_->changed, [&]() REQUIRES(state_->mutex) { return state_->activeThreads == 0; });
    }
    // Nothing listens any more: new connections are refused.
    if (state_->listenFd >= 0) {
        ::close(state_->listenFd);
        state_->listenFd = -1;
    }
}

std::string TestHTTPServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

// The path is appended as it is, so it has to bring its own leading slash.
std::string TestHTTPServer::url(std::string_view path) const { return baseURL() + std::string(path); }

// The response is stored once, immutable, and shared by all requests for the route.
void TestHTTPServer::route(std::string method, std::string path, ScriptedResponse response) {
    state_->addRoute(Route{std::move(method), std::move(path), nullptr,
                           std::make_shared<const ScriptedResponse>(std::move(response))});
}

void TestHTTPServer::route(std::string method, std::string path, Handler handler) {
    state_->addRoute(Route{std::move(method), std::move(path), std::move(handler), nullptr});
}

// A copy taken under the lock; it stays empty when the options turn the log off, though
// requestCount() goes on counting.
std::vector<RecordedRequest> TestHTTPServer::requests() const {
    platform::MutexLock lock(state_->mutex);
    return state_->log;
}

std::size_t TestHTTPServer::requestCount() const {
    platform::MutexLock lock(state_->mutex);
    return state_->received;
}

// Counts every connection accepted so far, closed ones included, whereas openConnectionCount()
// gives those still open.
std::size_t TestHTTPServer::connectionCount() const { return state_->connections.load(); }

std::size_t TestHTTPServer::bytesReceived() const { return state_->bytesRead.load(); }

std::size_t TestHTTPServer::openConnectionCount() const {
    platform::MutexLock lock(state_->mutex);
    return state_->sockets.size();
}

// The count runs from the server's creation, not from this call: waiting for 3 when 3 have already
// come returns true at once. False means that the time ran out first.
bool TestHTTPServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    platform::MutexLock lock(state_->mutex);
    return lock.waitFor(state_->changed, timeout, [&]() REQUIRES(state_->mutex) { return state_->received >= count; });
}

}  // namespace orbelan::testing
