#include "platform/net/URLSession.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/net/HTTPResponseHead.h"
#include "platform/thread/EndWhenIdle.h"
#include "platform/thread/Mutex.h"
#include "platform/thread/SelfEndingThreads.h"
#include "platform/thread/ThreadName.h"

namespace orbelan::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr long kPollCeilingMilliseconds = 1000;

// Set once curl's global initialisation has ended; until then transfers are set up on a network thread.
std::atomic<bool> gCurlInitialised{false};

// Whether curl's global set-up has begun and ended, for the end of the process to wait on.
struct CurlSetUp {
    Mutex lock;
    std::condition_variable ended;
    bool begun GUARDED_BY(lock) = false;
    bool done GUARDED_BY(lock) = false;
};

// Never destroyed: the set-up may still run while static objects are torn down.
CurlSetUp& curlSetUp() {
    static auto* setUp = new CurlSetUp();
    return *setUp;
}

void runSetUpFault();

// A network thread starts that begins with curl's global set-up, unless it has run: the end of the process waits for
// the set-up from now on, however late the thread runs.
void noteSetUpComing() {
    if (gCurlInitialised.load(std::memory_order_acquire)) return;
    auto& setUp = curlSetUp();
    MutexLock lock(setUp.lock);
    setUp.begun = true;
}

// curl's global set-up (the TLS library's above all) costs milliseconds, so it runs where the first
// transfer needs it, on a network thread, and never on a host's thread that only makes a session.
void initialiseCurlOnce() {
    static const bool initialised = [] {
        runSetUpFault();
        auto& setUp = curlSetUp();
        noteSetUpComing();
        // On a thread of its own that ends at once: the TLS library keeps state for the thread it starts on
        // and frees it only when that thread ends, which a lingering network thread may never do.
        std::thread([] { curl_global_init(CURL_GLOBAL_DEFAULT); }).join();
        gCurlInitialised.store(true, std::memory_order_release);
        {
            MutexLock lock(setUp.lock);
            setUp.done = true;
        }
        setUp.ended.notify_all();
        return true;
    }();
    (void)initialised;
}

bool isTokenCharacter(char c) {
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter); }

// A header value may not break the header block apart.
bool isSafeHeaderValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

URLError::Code codeForCurlResult(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL: return URLError::Code::unsupportedURL;
        case CURLE_URL_MALFORMAT: return URLError::Code::badURL;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return URLError::Code::cannotFindHost;
        case CURLE_COULDNT_CONNECT: return URLError::Code::cannotConnectToHost;
        case CURLE_OPERATION_TIMEDOUT: return URLError::Code::timedOut;
        case CURLE_TOO_MANY_REDIRECTS: return URLError::Code::httpTooManyRedirects;
        case CURLE_FILESIZE_EXCEEDED: return URLError::Code::dataLengthExceedsMaximum;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return URLError::Code::networkConnectionLost;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP_RETURNED_ERROR:
        case CURLE_RANGE_ERROR: return URLError::Code::badServerResponse;
        case CURLE_BAD_CONTENT_ENCODING: return URLError::Code::cannotDecodeContentData;
        case CURLE_READ_ERROR: return URLError::Code::noPermissionsToReadFile;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS: return URLError::Code::serverCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED: return URLError::Code::secureConnectionFailed;
        default: return URLError::Code::unknown;
    }
}

// curl reports a few malformed answers under codes that also stand for other failures (memory, a broken
// connection, a refused protocol); its message for the transfer, and whether the header block was over,
// tell them apart.
URLError::Code codeForFailure(CURLcode code, std::string_view detail, bool answerStarted) {
    auto mentions = [&](std::string_view words) { return detail.find(words) != std::string_view::npos; };
    switch (code) {
        case CURLE_OUT_OF_MEMORY:
            // curl refuses a header line beyond its limit this way.
            if (!answerStarted) return URLError::Code::badServerResponse;
            break;
        case CURLE_RECV_ERROR:
            if (mentions("chunk")) return URLError::Code::badServerResponse;  // broken chunked framing
            break;
        case CURLE_UNSUPPORTED_PROTOCOL:
            // No status line at all, or one of an unknown version; a redirect to another scheme stays refused.
            if (mentions("HTTP/0.9") || mentions("HTTP version")) return URLError::Code::badServerResponse;
            break;
        default: break;
    }
    return codeForCurlResult(code);
}

// How long the network thread waits for more work once its session is idle, before it ends.
constexpr auto kIdleLinger = std::chrono::milliseconds(250);

// How often the network thread looks whether a peer has acknowledged the rest of a request whose answer came first:
// the kernel tells of no acknowledgement by itself.
constexpr long kAcknowledgementPollMilliseconds = 5;

// The receive buffer of each transfer.
constexpr long kReceiveBufferBytes = 64 * 1024;

// Body bytes are handed to the delegate once per turn of the network loop, or sooner past this size.
constexpr std::size_t kDeliveryBytes = 256 * 1024;
// The most bytes of body buffers a session keeps for reuse.
constexpr std::size_t kShelfBytes = 1024 * 1024;
// The most easy handles of ended transfers a session keeps for reuse.
constexpr std::size_t kSpareHandles = 64;

// The fault plan of every session (URLSession::Faults), and the network threads it holds wait here.
struct NetworkFaultState {
    Mutex lock;
    URLSession::Faults faults GUARDED_BY(lock);
    std::condition_variable changed;  // the plan changed, or a held thread has a command to take
    // Read without the lock on every turn of the network loop: the common case holds nothing.
    std::atomic<bool> holding{false};
    std::atomic<bool> kernelQueueUnknown{false};
    std::atomic<bool> failFileReads{false};
    std::atomic<bool> beforeRequest{false};
};

NetworkFaultState& networkFaultState() {
    static NetworkFaultState state;
    return state;
}

void runSetUpFault() {
    std::function<void()> fault;
    {
        auto& state = networkFaultState();
        MutexLock lock(state.lock);
        fault = state.faults.beforeSetUp;
    }
    if (fault) fault();
}

void runBeforeRequestFault() {
    auto& state = networkFaultState();
    if (!state.beforeRequest.load(std::memory_order_acquire)) return;
    std::function<void()> fault;
    {
        MutexLock lock(state.lock);
        fault = state.faults.beforeRequest;
    }
    if (fault) fault();
}

// A test holds the network threads, and the process is not ending (which ends the hold, so that it ends).
bool networkThreadsHeld() {
    return networkFaultState().holding.load(std::memory_order_acquire) && !SelfEndingThreads::ending();
}

// The send deadline of every session (URLSession::refuseRequestsAfter), read each time curl is about to send a
// request or more of a body. The deadline and the line of covered tasks change together, under one lock: read apart,
// a new shutdown's coverage with the last one's deadline would refuse the requests of ordinary use in between.
struct SendDeadline {
    Mutex lock;
    std::optional<SteadyClock::time_point> at GUARDED_BY(lock);
    // The tasks numbered below this are covered: all of them, until endRequestCover draws the line.
    std::uint64_t coveredBelow GUARDED_BY(lock) = std::numeric_limits<std::uint64_t>::max();
    std::atomic<std::uint64_t> nextTask{0};
};

SendDeadline gSendDeadline;

// The send deadline that covers the task of this number, if one does. One uncontended lock: a turn of the network
// loop costs the same with or without a deadline ever set (see bench_SessionBench's gets beside a send deadline).
std::optional<SteadyClock::time_point> sendDeadlineFor(std::uint64_t sequence) {
    MutexLock lock(gSendDeadline.lock);
    if (sequence >= gSendDeadline.coveredBelow) return std::nullopt;
    return gSendDeadline.at;
}

// The task of this number may send no more bytes.
bool pastSendDeadline(std::uint64_t sequence) {
    const auto deadline = sendDeadlineFor(sequence);
    return deadline && SteadyClock::now() >= *deadline;
}

// How many bytes written to the socket the kernel still holds that the peer has not acknowledged (sent late or not at
// all yet); nullopt when it does not say.
std::optional<int> unacknowledgedBytes(curl_socket_t socket) {
    if (networkFaultState().kernelQueueUnknown.load(std::memory_order_relaxed)) return std::nullopt;
    int held = 0;
    if (socket == CURL_SOCKET_BAD || ::ioctl(socket, SIOCOUTQ, &held) != 0) return std::nullopt;
    return held;
}

// Whether bytes of the socket's sends may still leave it: the kernel holds some unacknowledged, or does not say (the
// socket is not known, or the ioctl fails), which the send deadline and the closes take as holding some.
bool mayHoldUnacknowledged(curl_socket_t socket) { return unacknowledgedBytes(socket).value_or(1) > 0; }

// The peer broke the connection: the kernel will deliver nothing more of what it holds.
bool connectionBroken(curl_socket_t socket) {
    pollfd broken{socket, 0, 0};
    return ::poll(&broken, 1, 0) == 1 && (broken.revents & (POLLERR | POLLHUP)) != 0;
}

// Makes the socket's close a reset: the kernel drops what it still holds to send instead of sending it.
void resetOnClose(int socket) {
    const linger reset{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

// Wakes every network thread when a send deadline is set, so that one waiting on a stalled body takes its turn and
// finds the deadline now rather than at its next poll, while the kernel may still send what it holds of the body.
// It sits edge-triggered in every session's wait set and is never read: each write is one more edge.
int sendDeadlineWakeFd() {
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

}  // namespace

namespace {

// Every session's core, for ending the tasks the send deadline covers; expired ones are dropped as sessions come.
struct CoreRegistry {
    Mutex lock;
    std::vector<std::weak_ptr<URLSessionTask::Core>> cores GUARDED_BY(lock);
};

// Never destroyed: sessions may end at exit.
CoreRegistry& coreRegistry() {
    static auto* registry = new CoreRegistry();
    return *registry;
}

}  // namespace

// One end of a TCP connection, comparable whether the kernel or curl names it.
struct ConnectionEnd {
    int family = AF_UNSPEC;
    std::array<unsigned char, 16> address{};
    int port = -1;

    // The end curl names by its address text and port; unspecified when the text is no IP address.
    static ConnectionEnd fromText(const char* text, int port) {
        ConnectionEnd end;
        end.port = port;
        if (text == nullptr) return end;
        if (::inet_pton(AF_INET, text, end.address.data()) == 1) {
            end.family = AF_INET;
        } else if (::inet_pton(AF_INET6, text, end.address.data()) == 1) {
            end.family = AF_INET6;
        }
        return end;
    }
    static ConnectionEnd fromSocketAddress(const sockaddr_storage& storage) {
        ConnectionEnd end;
        if (storage.ss_family == AF_INET) {
            const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
            end.family = AF_INET;
            std::memcpy(end.address.data(), &in.sin_addr, sizeof in.sin_addr);
            end.port = ntohs(in.sin_port);
        } else if (storage.ss_family == AF_INET6) {
            const auto& in = reinterpret_cast<const sockaddr_in6&>(storage);
            end.family = AF_INET6;
            std::memcpy(end.address.data(), &in.sin6_addr, sizeof in.sin6_addr);
            end.port = ntohs(in.sin6_port);
        }
        return end;
    }
    bool specified() const { return family != AF_UNSPEC; }
    friend bool operator==(const ConnectionEnd&, const ConnectionEnd&) = default;
};

namespace {

// A connected socket's two ends, as the kernel names them; nullopt before it is connected.
std::optional<std::pair<ConnectionEnd, ConnectionEnd>> endpointsOf(curl_socket_t socket) {
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
        return std::nullopt;
    }
    return std::pair{ConnectionEnd::fromSocketAddress(local), ConnectionEnd::fromSocketAddress(peer)};
}

}  // namespace

// What URLSessionTask::Core::judgeIntake decided of a request a success answers.
struct IntakeVerdict {
    enum class Kind {
        taken,      // the peer took in the whole request
        undecided,  // not yet: at the end of the answer's head, or while the peer has still to acknowledge the rest
        lost,       // the whole request never reaches the peer, or that cannot be told
    };
    Kind kind = Kind::taken;
    const char* reason = nullptr;  // lost: why, for the task's error
};

// One resumed task: its easy handle and everything the curl callbacks touch. Made and set up by the thread
// that resumes the task, then handed to the network thread, which alone reads or writes it from then on.
struct URLSessionTransfer {
    std::shared_ptr<URLSessionTask> task;
    URLSessionTask::Core* core = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    // The request's body, read by onRead: an upload's file, or the task's own bytes (which the task holds for as
    // long as the transfer runs, so they are not copied).
    std::FILE* file = nullptr;
    const std::vector<std::uint8_t>* body = nullptr;
    std::size_t bodyOffset = 0;
    curl_off_t bodySize = 0;
    char errorText[CURL_ERROR_SIZE] = {};
    // The socket of the connection that carries the current request, found among those the session opened as the
    // request starts (Core::onPrereq), over a new connection or a kept-alive one; BAD when it was not found. Kept after
    // curl lets go of it, until the socket is really closed (see Core::closeLetGo), so that the end of the transfer
    // finds it.
    curl_socket_t socket = CURL_SOCKET_BAD;
    bool requestStarted = false;  // the pre-request check let a request go
    bool answerStarted = false;   // a line of the answer to the current request arrived
    bool refused = false;         // stopped by the send deadline
    // The current request carries the body: the first one does, and one a 307 or 308 sends again; one after another
    // redirect is a GET without it.
    bool bodyGoes = true;
    // Whether the peer took in the whole current request, as Core::judgeIntake decided it. Taken: it had by the end of
    // the answer's head (known then, for curl may hand the connection to the next request, whose bytes the kernel then
    // holds, before the transfer ends) or by the end of the transfer. Early: a success's head ended first. Awaiting:
    // that answer came whole, and the connection, which curl let go of, stays open here until the peer has
    // acknowledged the rest (the task completes as answered) or the transfer ends otherwise (the connection is reset).
    enum class Intake { open, early, awaiting, taken };
    Intake intake = Intake::open;

    // A success came before the peer took in the whole request: the task's error, if it ends with one, keeps its
    // status, for that answer answered nothing.
    bool answeredFirst() const { return intake == Intake::early || intake == Intake::awaiting; }

    HTTPResponseHead head;
    bool responseMade = false;
    std::size_t received = 0;
    bool tooLarge = false;
    std::vector<std::uint8_t> pending;  // body bytes not yet handed to the delegate
    SteadyClock::time_point lastActivity = SteadyClock::now();
    SteadyClock::duration idleTimeout{};
    // The whole transfer ends by then, whatever the server does: the idle time-out alone lets a server
    // that sends a byte now and then hold a request for ever.
    SteadyClock::time_point deadline = SteadyClock::time_point::max();

    URLSessionTransfer() = default;
    URLSessionTransfer(const URLSessionTransfer&) = delete;
    URLSessionTransfer& operator=(const URLSessionTransfer&) = delete;
    ~URLSessionTransfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
        if (file) std::fclose(file);
    }

    // Bytes of the current request may still leave: curl has more of its body to write, or the kernel holds bytes of it
    // not yet acknowledged (or does not say). What curl handed to the socket is not what left: a body may sit whole in
    // the kernel's send queue. Once a refusal or a redirect has begun to arrive, curl writes no more of the body; after
    // an interim answer or an early success it goes on.
    bool mayStillSend() const {
        if (!requestStarted) return false;
        if ((!answerStarted || head.statusCode() < 300) && bodyLeft()) return true;
        return mayHoldUnacknowledged(socket);
    }

    // curl has not yet handed the whole body of the current request to the kernel.
    bool bodyLeft() const {
        if (bodySize <= 0) return false;
        curl_off_t sent = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
        return sent < bodySize;
    }
};

// The network thread runs only while the session has commands or transfers, and a moment longer: a session
// idle for longer holds no thread, and the multi handle (with its connection cache) outlives each run.
struct URLSessionTask::Core : std::enable_shared_from_this<URLSessionTask::Core> {
    enum class CommandKind {
        start,
        finishAndInvalidate,
        cancelAndInvalidate,
        readArrived,
        endCovered,
        cancelUnlessArrived
    };
    struct Command {
        CommandKind kind;
        std::shared_ptr<URLSessionTask> task;
        // start: the transfer set up by resume(), or the reason it could not be set up.
        std::unique_ptr<URLSessionTransfer> transfer = nullptr;
        std::optional<URLError> error = std::nullopt;
        // readArrived, endCovered, cancelUnlessArrived: called on the delegate queue after the calls they gave rise to.
        std::function<void()> done = nullptr;
    };

    Core(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
         std::shared_ptr<DispatchQueue> delegateQueue)
        : configuration(configuration), delegate(std::move(delegate)), delegateQueue(std::move(delegateQueue)) {
        epollFd = epoll_create1(EPOLL_CLOEXEC);
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (epollFd >= 0 && wakeFd >= 0) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = wakeFd;
            usable = epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &event) == 0;
            epoll_event deadline{};
            deadline.events = EPOLLIN | EPOLLET;
            deadline.data.fd = sendDeadlineWakeFd();
            if (deadline.data.fd >= 0) epoll_ctl(epollFd, EPOLL_CTL_ADD, deadline.data.fd, &deadline);
        }
    }
    ~Core() {
        // Cleaning up may still report sockets to forget and close the connections it kept, so the descriptors close
        // after it.
        if (multi) curl_multi_cleanup(multi);
        closeLetGo();
        for (CURL* easy : spareHandles) curl_easy_cleanup(easy);
        if (epollFd >= 0) ::close(epollFd);
        if (wakeFd >= 0) ::close(wakeFd);
    }

    // Hands a command to the network thread, starting it when it is not running; false once invalidation
    // has ended.
    bool enqueue(Command command) {
        // A command for a network thread that runs already starts no thread: the host's use of the platform all the
        // same.
        EndWhenIdle::noteUse();
        {
            MutexLock lock(mutex);
            if (finished) return false;
            commands.push_back(std::move(command));
            commandsWaiting.store(true, std::memory_order_release);
            if (!threadRunning) {
                threadRunning = true;
                wakeSent = false;
                noteSetUpComing();
                // The thread holds the core for as long as it runs; it ends by itself. It is counted from
                // now on, so that the end of the process waits for it rather than tear statics down under it.
                SelfEndingThreads::start(
                    kNetworkThreadName, [this] { wake(); }, [core = shared_from_this()] { core->run(); });
                return true;
            }
            // One wake-up per batch: the thread takes every command waiting when it wakes.
            if (wakeSent) return true;
            wakeSent = true;
        }
        wake();
        return true;
    }
    // Interrupts the network thread's wait, a held one's too.
    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
        auto& faults = networkFaultState();
        if (!faults.holding.load(std::memory_order_acquire)) return;
        MutexLock lock(faults.lock);
        faults.changed.notify_all();
    }
    // While a test holds the network threads: waits until a command it may take comes, the hold ends or the
    // process ends.
    void waitWhileHeld() {
        auto& faults = networkFaultState();
        MutexLock lock(faults.lock);
        while (faults.faults.holdNetworkThreads && !SelfEndingThreads::ending() &&
               (faults.faults.holdCommands || !commandsWaiting.load(std::memory_order_acquire))) {
            lock.wait(faults.changed);
        }
    }
    // A test holds the commands of held threads too.
    static bool commandsHeld() {
        auto& faults = networkFaultState();
        MutexLock lock(faults.lock);
        return faults.faults.holdCommands;
    }
    // Puts commands taken while they are held back ahead of those that came since.
    void putBack(std::vector<Command>& batch) {
        if (batch.empty()) return;
        MutexLock lock(mutex);
        commands.insert(commands.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        commandsWaiting.store(true, std::memory_order_release);
    }
    bool enqueue(CommandKind kind, std::shared_ptr<URLSessionTask> task) {
        return enqueue(Command{kind, std::move(task)});
    }
    // See URLSessionTask::readArrived and URLSession::endCoveredTasks (kind tells which); done may be empty.
    void afterArrived(CommandKind kind, std::function<void()> done) {
        bool running = false;
        {
            MutexLock lock(mutex);
            running = threadRunning && !finished;
        }
        // Without a network thread no transfer runs: what arrived was handed to the delegate queue already.
        if (running && enqueue(Command{kind, nullptr, nullptr, std::nullopt, done})) return;
        if (done) delegateQueue->async(std::move(done));
    }

    // The start command of a task: its transfer set up on the calling thread, or the reason it cannot run.
    Command prepare(const std::shared_ptr<URLSessionTask>& task);
    // Makes the multi handle on the first run of the network thread.
    void makeMulti();
    // Ends invalidation on the calling thread when no network thread runs and no command waits, so that a
    // session released at the end of the process starts no thread; false when the network thread must.
    bool invalidateIdle() {
        std::shared_ptr<URLSessionDelegate> released;
        {
            MutexLock lock(mutex);
            // The main queue runs only while the host drains it: its delegate hears of the end from the thread.
            if (finished || threadRunning || !commands.empty() || delegateQueue == DispatchQueue::main()) {
                return false;
            }
            // No thread can start from here on, so the delegate is the caller's to let go of.
            finished = true;
            released = std::move(delegate);
        }
        if (!released) return true;
        // After the completions the last network thread handed over: the queue is serial. Released from inside
        // one of its own calls (a completion letting go of the session), it waits for that call to end.
        if (delegateQueue->isCurrent()) {
            delegateQueue->async([released] { released->didBecomeInvalid(); });
        } else {
            delegateQueue->sync([&] { released->didBecomeInvalid(); });
        }
        return true;
    }
    // Waits until invalidation has ended and the network thread is gone; at once on that thread itself.
    void waitUntilInvalidated() {
        if (tRunningCore == this) return;
        MutexLock lock(mutex);
        lock.wait(threadEnded, [&]() REQUIRES(mutex) { return finished && !threadRunning; });
    }

    void run();
    void handle(Command& command);
    // Lets curl read what the sockets hold now, without waiting, and completes the transfers that ended (each wait
    // settles its step).
    void takeInArrived() {
        constexpr int kMostTurns = 64;
        for (int turn = 0; turn < kMostTurns && wait(0, true) > 0; ++turn) {}
        takeInAcknowledged();
    }
    void start(Command& command);
    std::optional<URLError> configure(URLSessionTransfer& transfer);
    void finish(URLSessionTransfer& transfer, CURLcode result);
    // Ends a running transfer unanswered, as cancelled: its connection closes with a reset, and the task completes.
    void abandon(URLSessionTransfer& transfer);
    // The end of an answer's header block: a redirect's connection has carried a whole answer, and a connection whose
    // peer answers before it took in the whole request is let go of rather than kept for another.
    void headEnded(URLSessionTransfer& transfer);
    // The one place that decides whether the peer took in the whole current request, from one reading of curl's count
    // of the body and the kernel's of what it holds unacknowledged, and records it in the transfer's intake. At the end
    // of the answer's head only a yes decides (curl may still send the rest); at the end of the transfer, and while a
    // success that came first waits, it decides a success: taken, lost (the reason given), or still awaited, holding
    // the connection curl let go of. Where it cannot be told, nothing was taken.
    IntakeVerdict judgeIntake(URLSessionTransfer& transfer, bool atEnd);
    // Goes on with the transfers that wait for their peer to acknowledge the rest of their request: each completes once
    // it has (as answered), or once that can no longer come.
    void takeInAcknowledged();
    // The socket the session opened for curl whose connection has these two ends; BAD when none has.
    curl_socket_t findSocket(const ConnectionEnd& local, const ConnectionEnd& peer);
    // Ends the covered transfers whose body is still going out once the send deadline has passed, before curl
    // writes more of it: onRead sees the deadline only when curl asks for more, after it has written what it holds.
    void refuseLateBodies();
    // Takes the transfer out of curl and lets go of it; the connection it held closes, gracefully once the peer took
    // the whole request in, else with a reset.
    void remove(URLSessionTransfer& transfer, bool taken);
    void complete(const std::shared_ptr<URLSessionTask>& task, std::optional<URLError> error);
    void makeResponse(URLSessionTransfer& transfer);
    void post(std::function<void(URLSessionDelegate&)> call);
    void deliverData(URLSessionTransfer& transfer);
    // An easy handle with no options set, an ended transfer's one when there is one; any thread.
    CURL* takeHandle();
    // Keeps the easy handle of an ended transfer, no longer in the multi handle, for a later one.
    void keepHandle(CURL* easy);
    // Hands the transfer's pending bytes to the delegate; the buffer comes back to the shelf afterwards.
    void postData(URLSessionTransfer& transfer);
    // An empty body buffer, with room from an earlier body when one is on the shelf; any thread.
    std::vector<std::uint8_t> takeBuffer();
    // Keeps buffer for a later body while the shelf has room; any thread.
    void shelveBuffer(std::vector<std::uint8_t> buffer);
    void flush();
    long pollTimeoutMilliseconds() const;
    void expireTransfers();
    // Waits up to timeout for the wake-up or a socket, and lets curl act on each socket that is ready; gives
    // how many were ready. While the network threads are held it acts on none, unless reading is asked for.
    int wait(long timeoutMilliseconds, bool evenWhileHeld = false);
    // Lets curl act on its timer once it has run out (new transfers ask to start that way).
    void runDueTimer();
    // Ends the transfers curl reports as done.
    void collectFinished();
    // Closes the sockets curl let go of during the step. One that carried a request not answered whole, or whose peer
    // has not acknowledged all it was sent (or whose kernel does not say), is reset, so that the kernel drops what it
    // still holds for the peer instead of sending it after the close; only one that carried a whole answer ends
    // gracefully.
    void closeLetGo();
    // Ends a step of the network thread: the transfers curl finished complete, then the sockets it let go of close
    // (decided once the completions are known: curl may close a connection whose answer it has read whole before it
    // reports the transfer done), then the delegate hears of it all.
    void settle() {
        collectFinished();
        closeLetGo();
        flush();
    }
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* context, void* registered);
    static int onTimer(CURLM* multi, long milliseconds, void* context);
    static curl_socket_t onOpenSocket(void* context, curlsocktype purpose, curl_sockaddr* address);
    static int onCloseSocket(void* context, curl_socket_t socket);

    static size_t onHeader(char* buffer, size_t size, size_t count, void* context);
    static size_t onWrite(char* buffer, size_t size, size_t count, void* context);
    static size_t onRead(char* buffer, size_t size, size_t count, void* context);
    static int onSeek(void* context, curl_off_t offset, int origin);
    static int onPrereq(void* context, char* remoteAddress, char* localAddress, int remotePort, int localPort);

    const URLSessionConfiguration configuration;
    std::shared_ptr<URLSessionDelegate> delegate;  // network thread only; released when invalidation ends
    const std::shared_ptr<DispatchQueue> delegateQueue;
    CURLM* multi = nullptr;
    int epollFd = -1;     // the sockets curl asked to watch, and wakeFd
    int wakeFd = -1;      // an eventfd that wakes the network thread for new commands
    bool usable = false;  // both descriptors exist; without them no transfer can run
    std::atomic<std::uint64_t> nextIdentifier{1};

    Mutex mutex;
    std::condition_variable threadEnded;
    std::vector<Command> commands GUARDED_BY(mutex);
    // Body buffers the delegate is done with. Without them each body is allocated on the network thread
    // and freed on the delegate queue; a burst of such frees lets the allocator hand the pages back to the
    // system and the next burst faults every page in again, which cost more than the transfers did.
    Mutex shelfMutex;
    std::vector<std::vector<std::uint8_t>> shelf GUARDED_BY(shelfMutex);
    std::size_t shelfBytes GUARDED_BY(shelfMutex) = 0;
    // Easy handles of ended transfers. A new one costs allocations (its receive buffer among them), and
    // their release fell to the network thread, which carries every transfer.
    Mutex handleMutex;
    std::vector<CURL*> spareHandles GUARDED_BY(handleMutex);
    bool threadRunning GUARDED_BY(mutex) = false;  // a network thread runs (or is starting)
    bool wakeSent GUARDED_BY(mutex) = false;       // the thread was woken for commands it has not taken yet
    bool finished GUARDED_BY(mutex) = false;       // invalidation has ended: no thread starts again
    // commands is not empty; read by a held thread without the mutex, which a hold's waker may not take.
    std::atomic<bool> commandsWaiting{false};

    // The core whose network thread is the calling thread, if any.
    static thread_local const Core* tRunningCore;

    // Network thread only.
    std::unordered_map<CURL*, std::unique_ptr<URLSessionTransfer>> transfers;
    std::vector<URLSessionTransfer*> withPendingData;
    // The sockets in the epoll set, what each is watched for, and whether curl still asks for it.
    struct Watch {
        std::uint32_t events = 0;
        bool active = false;
    };
    std::unordered_map<int, Watch> watched;
    // The sockets the session opened for curl and curl has not let go of, with their connection's two ends once known.
    std::unordered_map<curl_socket_t, std::optional<std::pair<ConnectionEnd, ConnectionEnd>>> opened;
    // The sockets that carry a request not answered whole: marked as a request goes out on one, cleared when its
    // transfer completes answered or the socket closes.
    std::unordered_set<curl_socket_t> unanswered;
    // The sockets curl let go of during this step; they close when it ends (closeLetGo), so that until then their
    // numbers are not another socket's.
    std::vector<curl_socket_t> letGo;
    // How many transfers wait for their peer's acknowledgement (Intake::awaiting).
    std::size_t awaiting = 0;
    // When curl wants to be called back without a socket event; max while it wants nothing.
    SteadyClock::time_point curlTimer = SteadyClock::time_point::max();
    // Delegate calls of this turn of the network loop, sent to the delegate queue as one task.
    std::vector<std::function<void(URLSessionDelegate&)>> outbox;
    bool invalidating = false;
};

void URLSessionTask::Core::post(std::function<void(URLSessionDelegate&)> call) { outbox.push_back(std::move(call)); }

void URLSessionTask::Core::postData(URLSessionTransfer& transfer) {
    post([task = transfer.task, data = std::move(transfer.pending)](URLSessionDelegate& delegate) mutable {
        delegate.didReceiveData(task, data);
        task->core_->shelveBuffer(std::move(data));
    });
    transfer.pending = {};
}

std::vector<std::uint8_t> URLSessionTask::Core::takeBuffer() {
    MutexLock lock(shelfMutex);
    if (shelf.empty()) return {};
    std::vector<std::uint8_t> buffer = std::move(shelf.back());
    shelf.pop_back();
    shelfBytes -= buffer.capacity();
    return buffer;
}

CURL* URLSessionTask::Core::takeHandle() {
    CURL* easy = nullptr;
    {
        MutexLock lock(handleMutex);
        if (!spareHandles.empty()) {
            easy = spareHandles.back();
            spareHandles.pop_back();
        }
    }
    if (!easy) return curl_easy_init();
    // Nothing of the earlier request stays: options, headers, credentials and callbacks all go back to
    // their defaults; the handle keeps only its buffers.
    curl_easy_reset(easy);
    return easy;
}

void URLSessionTask::Core::keepHandle(CURL* easy) {
    {
        MutexLock lock(handleMutex);
        if (spareHandles.size() < kSpareHandles) {
            spareHandles.push_back(easy);
            return;
        }
    }
    curl_easy_cleanup(easy);
}

void URLSessionTask::Core::shelveBuffer(std::vector<std::uint8_t> buffer) {
    buffer.clear();
    const std::size_t capacity = buffer.capacity();
    if (capacity == 0 || capacity > kDeliveryBytes) return;
    MutexLock lock(shelfMutex);
    if (shelfBytes + capacity > kShelfBytes) return;
    shelfBytes += capacity;
    shelf.push_back(std::move(buffer));
}

void URLSessionTask::Core::flush() {
    for (URLSessionTransfer* transfer : withPendingData) postData(*transfer);
    withPendingData.clear();
    if (outbox.empty()) return;
    delegateQueue->async([delegate = delegate, calls = std::move(outbox)] {
        for (const auto& call : calls) call(*delegate);
    });
    outbox = {};
}

void URLSessionTask::Core::deliverData(URLSessionTransfer& transfer) {
    if (transfer.pending.empty()) return;
    std::erase(withPendingData, &transfer);
    postData(transfer);
}

void URLSessionTask::Core::complete(const std::shared_ptr<URLSessionTask>& task, std::optional<URLError> error) {
    {
        MutexLock lock(task->mutex_);
        if (task->state_ == URLSessionTask::State::completed) return;
        task->state_ = URLSessionTask::State::completed;
        task->error_ = error;
    }
    post(
        [task, error = std::move(error)](URLSessionDelegate& delegate) { delegate.didCompleteWithError(task, error); });
}

void URLSessionTask::Core::makeResponse(URLSessionTransfer& transfer) {
    if (transfer.responseMade) return;
    transfer.responseMade = true;
    long code = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &code);
    char* effective = nullptr;
    curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
    HTTPURLResponse response;
    if (effective) response.url = URL::parse(effective);
    response.statusCode = static_cast<int>(code);
    response.headerFields = transfer.head.headerFields();
    MutexLock lock(transfer.task->mutex_);
    transfer.task->currentURL_ = response.url;
    if (code != 0) transfer.task->response_ = std::move(response);
}

size_t URLSessionTask::Core::onHeader(char* buffer, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<URLSessionTransfer*>(context);
    const size_t length = size * count;
    transfer.lastActivity = SteadyClock::now();
    transfer.answerStarted = true;
    const std::string_view line(buffer, length);
    transfer.head.addLine(line);
    // The blank line that ends a final answer's header block (an interim one's goes on).
    if ((line == "\r\n" || line == "\n") && transfer.head.statusCode() >= 200) transfer.core->headEnded(transfer);
    return length;
}

size_t URLSessionTask::Core::onWrite(char* buffer, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<URLSessionTransfer*>(context);
    const size_t length = size * count;
    transfer.lastActivity = SteadyClock::now();
    transfer.core->makeResponse(transfer);
    if (length > transfer.core->configuration.maximumResponseBodySize - transfer.received) {
        transfer.tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer.received += length;
    if (transfer.pending.empty()) {
        transfer.core->withPendingData.push_back(&transfer);
        if (transfer.pending.capacity() == 0) transfer.pending = transfer.core->takeBuffer();
        // One allocation for the whole body when its length is announced (within the delivery size).
        curl_off_t announced = -1;
        curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        const auto left = announced - static_cast<curl_off_t>(transfer.received - length);
        if (left > 0) transfer.pending.reserve(std::min(static_cast<std::size_t>(left), kDeliveryBytes));
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer);
    transfer.pending.insert(transfer.pending.end(), bytes, bytes + length);
    if (transfer.pending.size() >= kDeliveryBytes) transfer.core->deliverData(transfer);
    return length;
}

size_t URLSessionTask::Core::onRead(char* buffer, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<URLSessionTransfer*>(context);
    if (pastSendDeadline(transfer.task->sequence_)) {
        transfer.refused = true;
        return CURL_READFUNC_ABORT;
    }
    transfer.lastActivity = SteadyClock::now();
    if (transfer.file) {
        if (networkFaultState().failFileReads.load(std::memory_order_relaxed)) return CURL_READFUNC_ABORT;
        size_t read = std::fread(buffer, 1, size * count, transfer.file);
        if (read == 0 && std::ferror(transfer.file)) return CURL_READFUNC_ABORT;
        return read;
    }
    if (!transfer.body) return 0;  // a POST without a body
    const size_t read = std::min(size * count, transfer.body->size() - transfer.bodyOffset);
    std::copy_n(transfer.body->data() + transfer.bodyOffset, read, buffer);
    transfer.bodyOffset += read;
    return read;
}

int URLSessionTask::Core::onSeek(void* context, curl_off_t offset, int origin) {
    auto& transfer = *static_cast<URLSessionTransfer*>(context);
    if (transfer.file) {
        return fseeko(transfer.file, static_cast<off_t>(offset), origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
    }
    // curl only rewinds, to resend the body after a redirect.
    if (origin != SEEK_SET || offset < 0 || offset > transfer.bodySize) return CURL_SEEKFUNC_FAIL;
    transfer.bodyOffset = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

int URLSessionTask::Core::onPrereq(void* context, char* remoteAddress, char* localAddress, int remotePort,
                                   int localPort) {
    auto& transfer = *static_cast<URLSessionTransfer*>(context);
    // The connection is ready and nothing of this request has gone out yet (redirects come here again).
    if (pastSendDeadline(transfer.task->sequence_)) {
        transfer.refused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    transfer.requestStarted = true;
    // A redirect's request follows an answer: what the deadline checks is the new request's sending, from its start.
    transfer.answerStarted = false;
    transfer.intake = URLSessionTransfer::Intake::open;
    // The request's socket, found by the connection's two ends, which curl gives here, among the sockets the session
    // opened: curl tells onSocket of a kept-alive connection only when what it watches the socket for changes, which a
    // request answered within one step of curl's never does.
    auto& core = *transfer.core;
    transfer.socket = core.findSocket(ConnectionEnd::fromText(localAddress, localPort),
                                      ConnectionEnd::fromText(remoteAddress, remotePort));
    if (transfer.socket != CURL_SOCKET_BAD) core.unanswered.insert(transfer.socket);
    runBeforeRequestFault();
    return CURL_PREREQFUNC_OK;
}

std::optional<URLError> URLSessionTask::Core::configure(URLSessionTransfer& transfer) {
    const URLRequest& request = transfer.task->originalRequest();
    const auto& url = request.url;
    if (!url) return URLError::make(URLError::Code::badURL, "The request has no URL.");
    auto scheme = url->scheme();
    if (scheme != "http" && scheme != "https") return URLError::make(URLError::Code::unsupportedURL, url);
    if (!url->host() || url->host()->empty()) return URLError::make(URLError::Code::badURL, url);
    if (!isToken(request.httpMethod)) {
        return URLError::make(URLError::Code::badURL, "The request's HTTP method is not a valid token.", url);
    }
    for (const auto& [name, value] : request.headerFields.all()) {
        if (!isToken(name) || !isSafeHeaderValue(value)) {
            return URLError::make(URLError::Code::badURL, "The request has a malformed header field.", url);
        }
    }

    CURL* easy = transfer.easy;
    curl_easy_setopt(easy, CURLOPT_URL, url->absoluteString().c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
    // Most answers then arrive in one read instead of one per 16 KB, each with a readiness check before it.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    // The safety rules of every session: nothing here depends on the request. A libcurl that refuses
    // one of them (too old to know the option, say) would send the request without it, so it fails instead.
    const bool safe =
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(URLSession::kMaximumRedirects)) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(configuration.maximumResponseBodySize)) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Core::onPrereq) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer) == CURLE_OK &&
        // One request per connection at a time, so that resetting the connection of a request not answered whole
        // drops what the kernel holds of it and of nothing else (an HTTP/2 stream's end would leave its bytes to go).
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
        // The session opens and closes every socket itself, so that it knows which carries each request (onPrereq). A
        // connection keeps the callbacks and their data from its start: the core outlives the multi handle.
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Core::onOpenSocket) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Core::onCloseSocket) == CURLE_OK &&
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this) == CURLE_OK;
    if (!safe) {
        return URLError::make(URLError::Code::unsupportedURL,
                              "The connection's safety settings could not be applied, so the request was not sent.",
                              url);
    }

    // A year stands for "no limit" and keeps the deadline's arithmetic in range.
    constexpr double kLongestInterval = 365.0 * 24 * 3600;
    double seconds = request.timeoutInterval > 0 ? std::min(request.timeoutInterval, kLongestInterval) : 60.0;
    transfer.idleTimeout = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    double whole = std::min(seconds, configuration.timeoutIntervalForResource > 0
                                         ? std::min(configuration.timeoutIntervalForResource, kLongestInterval)
                                         : kLongestInterval);
    transfer.deadline =
        transfer.lastActivity + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(whole));
    curl_easy_setopt(
        easy, CURLOPT_CONNECTTIMEOUT_MS,
        std::max(1L, static_cast<long>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(transfer.idleTimeout).count())));

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Core::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Core::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);

    for (const auto& [name, value] : request.headerFields.all()) {
        // "Name;" is curl's way of sending a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        transfer.headers = curl_slist_append(transfer.headers, line.c_str());
    }
    // Send the body at once instead of waiting for a "100 Continue".
    if (!request.headerFields.contains("Expect")) transfer.headers = curl_slist_append(transfer.headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);

    const std::string& method = request.httpMethod;
    bool sendsBody = false;
    if (const auto& file = transfer.task->uploadFile()) {
        transfer.file = std::fopen(file->c_str(), "rb");
        struct stat info {};
        if (!transfer.file) {
            auto code = errno == EACCES ? URLError::Code::noPermissionsToReadFile : URLError::Code::fileDoesNotExist;
            return URLError::make(code, url);
        }
        if (fstat(fileno(transfer.file), &info) != 0 || !S_ISREG(info.st_mode)) {
            return URLError::make(URLError::Code::fileDoesNotExist, url);
        }
        transfer.bodySize = static_cast<curl_off_t>(info.st_size);
        sendsBody = true;
    } else if (request.httpBody || method == "POST") {
        if (request.httpBody) transfer.body = &*request.httpBody;
        transfer.bodySize = request.httpBody ? static_cast<curl_off_t>(request.httpBody->size()) : 0;
        sendsBody = true;
    }
    if (sendsBody) {
        // Every body goes out through onRead, an in-memory one too (curl would send that one by itself, a large
        // one after the head, out of the send deadline's reach).
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, transfer.bodySize);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Core::onRead);
        curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Core::onSeek);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, &transfer);
    }
    if (method == "HEAD" && !sendsBody) {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && !sendsBody) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method != "POST" || !sendsBody) {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    return std::nullopt;
}

URLSessionTask::Core::Command URLSessionTask::Core::prepare(const std::shared_ptr<URLSessionTask>& task) {
    Command command{CommandKind::start, task};
    auto transfer = std::make_unique<URLSessionTransfer>();
    transfer->task = task;
    transfer->core = this;
    transfer->easy = usable ? takeHandle() : nullptr;
    if (!transfer->easy) {
        command.error = URLError::make(URLError::Code::unknown, task->originalRequest().url);
    } else if (auto error = configure(*transfer)) {
        command.error = std::move(error);
    } else {
        command.transfer = std::move(transfer);
    }
    return command;
}

void URLSessionTask::Core::makeMulti() {
    if (multi) return;
    initialiseCurlOnce();
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(configuration.connectionsPerHost()));
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS,
                      static_cast<long>(std::max(1, configuration.maximumCachedConnections)));
    // curl tells which sockets to watch and when to call it back; the network thread waits on them
    // and hands curl only the sockets that are ready, so a turn costs nothing per idle transfer.
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Core::onSocket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Core::onTimer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
}

void URLSessionTask::Core::start(Command& command) {
    const auto& task = command.task;
    if (task->state() != URLSessionTask::State::running) return;  // cancelled before it started
    if (invalidating) {
        complete(task, URLError::make(URLError::Code::cancelled, task->originalRequest().url));
        return;
    }
    // A transfer resumed before curl was set up is set up here, on the network thread.
    if (!command.transfer && !command.error) {
        Command prepared = prepare(task);
        command.transfer = std::move(prepared.transfer);
        command.error = std::move(prepared.error);
    }
    if (command.error) {
        complete(task, std::move(command.error));
        return;
    }
    auto& transfer = command.transfer;
    if (curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
        complete(task, URLError::make(URLError::Code::unknown, task->originalRequest().url));
        return;
    }
    CURL* easy = transfer->easy;
    transfers.emplace(easy, std::move(transfer));
}

void URLSessionTask::Core::remove(URLSessionTransfer& transfer, bool taken) {
    if (transfer.intake == URLSessionTransfer::Intake::awaiting) {
        // The connection curl let go of is the session's own to close.
        --awaiting;
        unanswered.erase(transfer.socket);
        if (!taken) resetOnClose(transfer.socket);
        ::close(transfer.socket);
    }
    CURL* easy = transfer.easy;  // the key outlives the transfer it belongs to
    std::erase(withPendingData, &transfer);
    curl_multi_remove_handle(multi, easy);
    transfer.easy = nullptr;
    transfers.erase(easy);
    keepHandle(easy);
}

void URLSessionTask::Core::finish(URLSessionTransfer& transfer, CURLcode result) {
    std::optional<URLError> error;
    const auto& url = transfer.task->originalRequest().url;
    if (transfer.refused) {
        error = URLError::make(URLError::Code::cancelled,
                               "The send deadline passed before the request was sent in full.", url);
    } else if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        error = URLError::make(URLError::Code::dataLengthExceedsMaximum, url);
    } else if (transfer.answeredFirst() && result == CURLE_OPERATION_TIMEDOUT) {
        error = URLError::make(URLError::Code::timedOut,
                               "The server answered before it took in the whole request, then took in no more of it "
                               "within the time-out.",
                               url);
    } else if (result != CURLE_OK) {
        auto code = codeForFailure(result, transfer.errorText, transfer.responseMade);
        error = code == URLError::Code::unknown ? URLError::make(code, curl_easy_strerror(result), url)
                                                : URLError::make(code, url);
    } else {
        makeResponse(transfer);
        if (!transfer.task->response()) {
            error = URLError::make(URLError::Code::badServerResponse, url);
        } else if (const auto verdict = judgeIntake(transfer, true); verdict.kind == IntakeVerdict::Kind::undecided) {
            // What arrived goes to the delegate now; the completion waits for the peer's acknowledgement.
            deliverData(transfer);
            return;
        } else if (verdict.kind == IntakeVerdict::Kind::lost) {
            error = URLError::make(URLError::Code::networkConnectionLost, verdict.reason, url);
        }
    }
    if (error && transfer.answeredFirst()) error->statusCode = transfer.head.statusCode();
    // The connection carried a whole answer: it may end gracefully, or carry the next request.
    if (!error) unanswered.erase(transfer.socket);
    // What arrived goes to the delegate before the completion, in the same delegate-queue task.
    deliverData(transfer);
    auto task = transfer.task;
    remove(transfer, !error);
    complete(task, std::move(error));
}

void URLSessionTask::Core::abandon(URLSessionTransfer& transfer) {
    deliverData(transfer);
    auto task = transfer.task;
    auto error = URLError::make(URLError::Code::cancelled, task->originalRequest().url);
    if (transfer.answeredFirst()) error.statusCode = transfer.head.statusCode();
    remove(transfer, false);
    complete(task, std::move(error));
}

void URLSessionTask::Core::headEnded(URLSessionTransfer& transfer) {
    const int status = transfer.head.statusCode();
    const bool bodyLeft = transfer.bodyGoes && transfer.bodyLeft();
    if (status >= 300 && status < 400 && transfer.head.headerFields().value("Location") && !bodyLeft) {
        // A redirect curl follows: its connection has carried a whole answer and may close gracefully, and no request
        // is under way until the next one starts. Only a 307 or 308 sends the body again.
        unanswered.erase(transfer.socket);
        transfer.requestStarted = false;
        if (status != 307 && status != 308) transfer.bodyGoes = false;
    }
    // Not taken yet: the connection is let go of at the end rather than kept for another request, so that the session
    // can wait on it for the rest.
    if (judgeIntake(transfer, false).kind != IntakeVerdict::Kind::taken) {
        curl_easy_setopt(transfer.easy, CURLOPT_FORBID_REUSE, 1L);
        if (status < 400) transfer.intake = URLSessionTransfer::Intake::early;
    }
}

IntakeVerdict URLSessionTask::Core::judgeIntake(URLSessionTransfer& transfer, bool atEnd) {
    using Kind = IntakeVerdict::Kind;
    using Intake = URLSessionTransfer::Intake;
    if (transfer.intake == Intake::taken) return {Kind::taken};
    // An awaited transfer stays so until it is removed: the session closes the connection it holds.
    const auto taken = [&transfer] {
        if (transfer.intake != Intake::awaiting) transfer.intake = Intake::taken;
        return IntakeVerdict{Kind::taken};
    };
    // Only a body can be missing from a request the peer answered. A refusal stands whatever the peer took in, and
    // only a success needs the whole request; but at the head the status decides nothing: the connection of a refusal
    // or a redirect whose body the peer has not taken in must not carry another request.
    const bool nothingToTake = !transfer.bodyGoes || transfer.bodySize == 0;
    if (nothingToTake || (atEnd && (!transfer.requestStarted || transfer.head.statusCode() >= 400))) return taken();
    // The one reading: curl's count of the body it handed to the kernel, then the kernel's of what it holds.
    const bool bodyInCurl = transfer.bodyLeft();
    const std::optional<int> held = bodyInCurl ? std::nullopt : unacknowledgedBytes(transfer.socket);
    if (held == 0) return taken();
    if (!atEnd) return {Kind::undecided};
    if (bodyInCurl) return {Kind::lost, "The server answered before it took in the whole request."};
    if (!held) {
        return {Kind::lost,
                "The server answered, but whether it took in the whole request cannot be told: the request's "
                "socket is not known, or its kernel does not say what it still holds."};
    }
    if (connectionBroken(transfer.socket)) {
        return {Kind::lost, "The server answered, then broke the connection before it took in the whole request."};
    }
    if (transfer.intake != Intake::awaiting) {
        // The connection curl let go of this step stays open until the peer has acknowledged the rest; one curl keeps
        // for another request (which the end of the answer's head prevents) cannot be waited on.
        const auto let = std::find(letGo.begin(), letGo.end(), transfer.socket);
        if (let == letGo.end()) return {Kind::lost, "The server answered before it took in the whole request."};
        letGo.erase(let);
        transfer.intake = Intake::awaiting;
        ++awaiting;
    }
    return {Kind::undecided};
}

void URLSessionTask::Core::takeInAcknowledged() {
    if (awaiting == 0) return;
    std::vector<URLSessionTransfer*> awaited;
    for (const auto& [easy, transfer] : transfers) {
        if (transfer->intake == URLSessionTransfer::Intake::awaiting) awaited.push_back(transfer.get());
    }
    // Their answers came whole: each is judged again, and completes once that decides.
    for (URLSessionTransfer* transfer : awaited) finish(*transfer, CURLE_OK);
}

curl_socket_t URLSessionTask::Core::findSocket(const ConnectionEnd& local, const ConnectionEnd& peer) {
    if (!local.specified() || !peer.specified()) return CURL_SOCKET_BAD;
    for (auto& [socket, ends] : opened) {
        // A socket's ends are read once it is connected, and never change after.
        if (!ends) ends = endpointsOf(socket);
        if (ends && ends->first == local && ends->second == peer) return socket;
    }
    return CURL_SOCKET_BAD;
}

void URLSessionTask::Core::refuseLateBodies() {
    std::vector<URLSessionTransfer*> late;
    std::optional<SteadyClock::time_point> now;
    for (const auto& [easy, transfer] : transfers) {
        const auto deadline = sendDeadlineFor(transfer->task->sequence_);
        if (!deadline) continue;
        if (!now) now = SteadyClock::now();
        if (*now >= *deadline && !transfer->refused && transfer->mayStillSend()) late.push_back(transfer.get());
    }
    for (URLSessionTransfer* transfer : late) {
        transfer->refused = true;
        finish(*transfer, CURLE_ABORTED_BY_CALLBACK);
    }
}

void URLSessionTask::Core::handle(Command& command) {
    switch (command.kind) {
        case CommandKind::start: start(command); break;
        case CommandKind::finishAndInvalidate: invalidating = true; break;
        case CommandKind::readArrived: {
            // What the sockets hold now is taken in without waiting, and the transfers it ended are completed
            // ahead of the caller's call.
            takeInArrived();
            if (command.done) post([done = std::move(command.done)](URLSessionDelegate&) { done(); });
            break;
        }
        case CommandKind::endCovered:
        case CommandKind::cancelUnlessArrived: {
            // An answer that has arrived is taken in first: its task completes as answered, not cancelled. What the
            // sockets hold is read without waiting, so this ends by itself, however late the thread runs.
            takeInArrived();
            std::vector<URLSessionTransfer*> ending;
            for (const auto& [easy, transfer] : transfers) {
                const bool ends = command.kind == CommandKind::endCovered
                                      ? sendDeadlineFor(transfer->task->sequence_).has_value()
                                      : transfer->task == command.task;
                if (ends) ending.push_back(transfer.get());
            }
            for (URLSessionTransfer* transfer : ending) abandon(*transfer);
            // A task not running yet (suspended, or its start still to come) ends too.
            if (command.task) {
                complete(command.task, URLError::make(URLError::Code::cancelled, command.task->originalRequest().url));
            }
            if (command.done) post([done = std::move(command.done)](URLSessionDelegate&) { done(); });
            break;
        }
        case CommandKind::cancelAndInvalidate:
            invalidating = true;
            takeInArrived();
            while (!transfers.empty()) abandon(*transfers.begin()->second);
            break;
    }
}

long URLSessionTask::Core::pollTimeoutMilliseconds() const {
    auto now = SteadyClock::now();
    long timeout = kPollCeilingMilliseconds;
    auto until = [&](SteadyClock::time_point due) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
        timeout = std::min(timeout, std::max(0L, static_cast<long>(left)));
    };
    if (curlTimer != SteadyClock::time_point::max()) until(curlTimer);
    if (awaiting > 0) timeout = std::min(timeout, kAcknowledgementPollMilliseconds);
    for (const auto& [easy, transfer] : transfers) {
        until(std::min(transfer->lastActivity + transfer->idleTimeout, transfer->deadline));
        // The thread takes a turn at the send deadline, whether or not a socket stirs by then: what the request
        // still has to send, in curl or in the kernel, is dropped at the deadline, not at the next wake-up.
        if (auto sendDeadline = sendDeadlineFor(transfer->task->sequence_); sendDeadline && *sendDeadline > now) {
            until(*sendDeadline);
        }
    }
    return timeout;
}

void URLSessionTask::Core::expireTransfers() {
    auto expired = [this] {
        const auto now = SteadyClock::now();
        std::vector<URLSessionTransfer*> found;
        for (const auto& [easy, transfer] : transfers) {
            if (now - transfer->lastActivity >= transfer->idleTimeout || now >= transfer->deadline) {
                found.push_back(transfer.get());
            }
        }
        return found;
    };
    if (expired().empty()) return;
    // An answer that has arrived whole is taken in first: its task completes as answered, not timed out.
    takeInArrived();
    for (URLSessionTransfer* transfer : expired()) finish(*transfer, CURLE_OPERATION_TIMEDOUT);
}

int URLSessionTask::Core::onSocket(CURL*, curl_socket_t socket, int what, void* context, void*) {
    auto& core = *static_cast<Core*>(context);
    auto known = core.watched.find(socket);
    if (what == CURL_POLL_REMOVE) {
        // Left in the set: a kept-alive connection is watched again by its next transfer, and closing a
        // socket takes it out of the set by itself.
        if (known != core.watched.end()) known->second.active = false;
        return 0;
    }
    epoll_event event{};
    event.events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
    event.data.fd = socket;
    if (known != core.watched.end()) {
        // A socket curl watched all along is still the same one; one it had let go of may have been
        // closed since and its number reused, which the kernel then no longer knows in the set.
        if (known->second.active && known->second.events == event.events) return 0;
        if (epoll_ctl(core.epollFd, EPOLL_CTL_MOD, socket, &event) == 0) {
            known->second = {event.events, true};
            return 0;
        }
    }
    if (epoll_ctl(core.epollFd, EPOLL_CTL_ADD, socket, &event) != 0 &&
        (errno != EEXIST || epoll_ctl(core.epollFd, EPOLL_CTL_MOD, socket, &event) != 0)) {
        core.watched.erase(socket);
        return -1;  // curl fails the transfers on this socket instead of leaving them unwatched
    }
    core.watched[socket] = {event.events, true};
    return 0;
}

int URLSessionTask::Core::onTimer(CURLM*, long milliseconds, void* context) {
    auto& core = *static_cast<Core*>(context);
    core.curlTimer = milliseconds < 0 ? SteadyClock::time_point::max()
                                      : SteadyClock::now() + std::chrono::milliseconds(milliseconds);
    return 0;
}

curl_socket_t URLSessionTask::Core::onOpenSocket(void* context, curlsocktype, curl_sockaddr* address) {
    auto& core = *static_cast<Core*>(context);
    const curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (socket != CURL_SOCKET_BAD) core.opened.emplace(socket, std::nullopt);
    return socket;
}

int URLSessionTask::Core::onCloseSocket(void* context, curl_socket_t socket) {
    auto& core = *static_cast<Core*>(context);
    core.opened.erase(socket);
    // Out of the wait set at once; the socket itself closes when the step ends, its number its own until then.
    if (core.watched.erase(socket) > 0) epoll_ctl(core.epollFd, EPOLL_CTL_DEL, socket, nullptr);
    core.letGo.push_back(socket);
    return 0;
}

void URLSessionTask::Core::closeLetGo() {
    for (const curl_socket_t socket : letGo) {
        if (unanswered.erase(socket) > 0 || mayHoldUnacknowledged(socket)) {
            resetOnClose(socket);
        }
        ::close(socket);
    }
    letGo.clear();
}

void URLSessionTask::Core::runDueTimer() {
    refuseLateBodies();
    if (curlTimer > SteadyClock::now()) return;
    // Cleared first: curl may ask for a new call-back while it runs.
    curlTimer = SteadyClock::time_point::max();
    int running = 0;
    curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
}

int URLSessionTask::Core::wait(long timeoutMilliseconds, bool evenWhileHeld) {
    if (!usable) {
        // Made while the process had no descriptors left: every task fails at once, and the thread only
        // lingers until it ends, without spinning on a wait that cannot block.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMilliseconds, 10L)));
        return 0;
    }
    std::array<epoll_event, 64> events;
    int ready = epoll_wait(epollFd, events.data(), static_cast<int>(events.size()),
                           static_cast<int>(std::min<long>(timeoutMilliseconds, kPollCeilingMilliseconds)));
    // Held, the sockets stay as they are: the wait is level-triggered, so what is ready is found again later.
    const bool held = !evenWhileHeld && networkThreadsHeld();
    // The sockets of the transfers this ends stay open until the step settles, so every number read above is still
    // the socket it was.
    if (!held) refuseLateBodies();
    for (int i = 0; i < ready; ++i) {
        const int fd = events[i].data.fd;
        const auto flags = events[i].events;
        if (fd == wakeFd) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto read = ::read(wakeFd, &count, sizeof count);
            continue;
        }
        if (fd == sendDeadlineWakeFd()) continue;  // a new send deadline, which refuseLateBodies has seen
        if (held) continue;
        if (auto known = watched.find(fd); known == watched.end() || !known->second.active) {
            // An idle kept-alive connection the server closed: curl finds out when it next uses it.
            epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
            watched.erase(fd);
            continue;
        }
        int bits = 0;
        if (flags & (EPOLLIN | EPOLLHUP | EPOLLERR)) bits |= CURL_CSELECT_IN;
        if (flags & EPOLLOUT) bits |= CURL_CSELECT_OUT;
        if (flags & EPOLLERR) bits |= CURL_CSELECT_ERR;
        int running = 0;
        curl_multi_socket_action(multi, fd, bits, &running);
    }
    if (!held) runDueTimer();
    settle();
    return std::max(ready, 0);
}

void URLSessionTask::Core::collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        URLSessionTransfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        if (transfer) finish(*transfer, message->data.result);
    }
}

thread_local const URLSessionTask::Core* URLSessionTask::Core::tRunningCore = nullptr;

void URLSessionTask::Core::run() {
    tRunningCore = this;
    makeMulti();
    std::optional<SteadyClock::time_point> idleUntil;
    while (true) {
        std::vector<Command> batch;
        {
            MutexLock lock(mutex);
            batch.swap(commands);
            commandsWaiting.store(false, std::memory_order_relaxed);
            wakeSent = false;
            if (batch.empty() && transfers.empty()) {
                if (invalidating) {
                    finished = true;
                    break;
                }
                if ((idleUntil && SteadyClock::now() >= *idleUntil) || SelfEndingThreads::ending()) {
                    // Idle, or the process is ending: the next command starts a thread again.
                    threadRunning = false;
                    return;
                }
            }
        }
        if (networkThreadsHeld()) {
            // A test holds the thread: it takes its commands in order, unless those are held too, and touches no
            // socket otherwise.
            if (commandsHeld()) {
                putBack(batch);
            } else {
                for (auto& command : batch) handle(command);
                settle();
            }
            waitWhileHeld();
            continue;
        }
        if (batch.empty() && transfers.empty()) {
            // A session that sends again soon (the next request of a burst, the next auction) finds the
            // thread still there instead of paying for a new one.
            if (!idleUntil) idleUntil = SteadyClock::now() + kIdleLinger;
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*idleUntil - SteadyClock::now()).count();
            wait(static_cast<long>(std::max<long long>(left, 0)));
            continue;
        }
        idleUntil.reset();
        for (auto& command : batch) handle(command);

        // A time-out takes in what has arrived before it ends a transfer (expireTransfers), so that one the thread
        // finds late ends only what had no answer by then, whichever of these turns comes first.
        expireTransfers();
        runDueTimer();
        collectFinished();
        takeInAcknowledged();
        settle();

        // Commands may have arrived while these were handled, or nothing may be left to wait for.
        if (!batch.empty() || transfers.empty()) continue;
        wait(pollTimeoutMilliseconds());
    }
    // No call follows this one; let go of the delegate once it has run.
    post([](URLSessionDelegate& delegate) { delegate.didBecomeInvalid(); });
    settle();
    delegate.reset();
    MutexLock lock(mutex);
    threadRunning = false;
    threadEnded.notify_all();
}

void URLSession::setFaults(const Faults& faults) {
    auto& state = networkFaultState();
    {
        MutexLock lock(state.lock);
        state.faults = faults;
        state.holding.store(faults.holdNetworkThreads, std::memory_order_release);
        state.kernelQueueUnknown.store(faults.kernelQueueUnknown, std::memory_order_relaxed);
        state.failFileReads.store(faults.failFileReads, std::memory_order_relaxed);
        state.beforeRequest.store(static_cast<bool>(faults.beforeRequest), std::memory_order_release);
    }
    state.changed.notify_all();
}

void URLSessionTask::resume() {
    {
        MutexLock lock(mutex_);
        if (state_ != State::suspended) return;
        state_ = State::running;
    }
    // The easy handle and its header list are made here, on the caller's thread, not on the network thread;
    // only before curl's global set-up has ended do they wait for the network thread, which does that first.
    auto command = gCurlInitialised.load(std::memory_order_acquire)
                       ? core_->prepare(shared_from_this())
                       : Core::Command{Core::CommandKind::start, shared_from_this()};
    if (!core_->enqueue(std::move(command))) {
        MutexLock lock(mutex_);
        state_ = State::completed;
        error_ = URLError::make(URLError::Code::cancelled, originalRequest_.url);
    }
}

void URLSessionTask::readArrived(std::function<void()> done) {
    core_->afterArrived(Core::CommandKind::readArrived, std::move(done));
}

void URLSessionTask::cancelUnlessArrived(std::function<void()> done) {
    {
        MutexLock lock(mutex_);
        if (state_ != State::completed) state_ = State::canceling;
    }
    if (core_->enqueue(
            Core::Command{Core::CommandKind::cancelUnlessArrived, shared_from_this(), nullptr, std::nullopt, done})) {
        return;
    }
    {
        MutexLock lock(mutex_);
        if (state_ != State::completed) {
            state_ = State::completed;
            error_ = URLError::make(URLError::Code::cancelled, originalRequest_.url);
        }
    }
    if (done) core_->delegateQueue->async(std::move(done));
}

void URLSession::refuseRequestsAfter(std::chrono::steady_clock::time_point deadline) {
    {
        MutexLock lock(gSendDeadline.lock);
        gSendDeadline.at = deadline;
        gSendDeadline.coveredBelow = std::numeric_limits<std::uint64_t>::max();
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(sendDeadlineWakeFd(), &one, sizeof one);
}

void URLSession::waitForGlobalSetUp() {
    auto& setUp = curlSetUp();
    MutexLock lock(setUp.lock);
    lock.wait(setUp.ended, [&]() REQUIRES(setUp.lock) { return !setUp.begun || setUp.done; });
}

void URLSession::endRequestCover() {
    MutexLock lock(gSendDeadline.lock);
    gSendDeadline.coveredBelow = gSendDeadline.nextTask.load();
}

void URLSession::endCoveredTasks(std::function<void()> done) {
    auto& registry = coreRegistry();
    std::vector<std::shared_ptr<URLSessionTask::Core>> cores;
    {
        MutexLock lock(registry.lock);
        for (const auto& weak : registry.cores) {
            if (auto core = weak.lock()) cores.push_back(std::move(core));
        }
    }
    // done follows every session's part, each on its own delegate queue after the completions it gave rise to.
    std::function<void()> part;
    if (done) {
        auto left = std::make_shared<std::atomic<std::size_t>>(cores.size() + 1);
        part = [left, done = std::move(done)] {
            if (left->fetch_sub(1) == 1) done();
        };
    }
    for (const auto& core : cores) core->afterArrived(URLSessionTask::Core::CommandKind::endCovered, part);
    if (part) part();
}

void URLSessionTask::cancel() {
    {
        MutexLock lock(mutex_);
        if (state_ == State::completed || state_ == State::canceling) return;
    }
    cancelUnlessArrived(nullptr);
}

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration,
                                             std::shared_ptr<URLSessionDelegate> delegate,
                                             std::shared_ptr<DispatchQueue> delegateQueue) {
    if (!delegateQueue) delegateQueue = DispatchQueue::make("orbelan.urlsession.delegate");
    auto core = std::make_shared<URLSessionTask::Core>(configuration, std::move(delegate), delegateQueue);
    {
        auto& registry = coreRegistry();
        MutexLock lock(registry.lock);
        std::erase_if(registry.cores, [](const auto& weak) { return weak.expired(); });
        registry.cores.push_back(core);
    }
    return std::shared_ptr<URLSession>(new URLSession(configuration, std::move(core), std::move(delegateQueue)));
}

URLSession::URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionTask::Core> core,
                       std::shared_ptr<DispatchQueue> delegateQueue)
    : configuration_(configuration), core_(std::move(core)), delegateQueue_(std::move(delegateQueue)) {}

URLSession::~URLSession() {
    finishTasksAndInvalidate();
    core_->waitUntilInvalidated();
}

std::shared_ptr<URLSessionTask> URLSession::makeTask(const URLRequest& request,
                                                     std::optional<std::filesystem::path> file) {
    auto identifier = core_->nextIdentifier.fetch_add(1);
    return std::make_shared<URLSessionTask>(core_, identifier, gSendDeadline.nextTask.fetch_add(1), request,
                                            std::move(file));
}

std::shared_ptr<URLSessionTask> URLSession::dataTask(const URLRequest& request) {
    return makeTask(request, std::nullopt);
}

std::shared_ptr<URLSessionTask> URLSession::uploadTask(const URLRequest& request, const std::filesystem::path& file) {
    return makeTask(request, file);
}

void URLSession::finishTasksAndInvalidate() {
    if (core_->invalidateIdle()) return;
    core_->enqueue(URLSessionTask::Core::CommandKind::finishAndInvalidate, nullptr);
}

void URLSession::invalidateAndCancel() {
    if (core_->invalidateIdle()) return;
    core_->enqueue(URLSessionTask::Core::CommandKind::cancelAndInvalidate, nullptr);
}

}  // namespace orbelan::platform
