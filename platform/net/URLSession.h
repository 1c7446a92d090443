#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/URLError.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLSessionTask.h"

namespace orbelan::platform {

/// Receives the events of a session's tasks, one at a time, on the session's delegate queue.
class URLSessionDelegate {
public:
    virtual ~URLSessionDelegate() = default;
    /// Some bytes of the task's answer body arrived, in order; the task's response is already set.
    virtual void didReceiveData(const std::shared_ptr<URLSessionTask>& task, const std::vector<std::uint8_t>& data) = 0;
    /// The task ended: without error when an HTTP answer arrived in full (whatever its status) and, for a success, the
    /// peer took in the whole request; else with one (networkConnectionLost for a success that came before the peer
    /// took the whole request in, the task's response still readable).
    virtual void didCompleteWithError(const std::shared_ptr<URLSessionTask>& task,
                                      const std::optional<URLError>& error) = 0;
    /// The session finished invalidating: no more calls follow and the session lets go of the delegate.
    virtual void didBecomeInvalid() {}
};

/// Settings of a URL session.
struct URLSessionConfiguration {
    /// The largest answer body a task accepts; a longer one fails with dataLengthExceedsMaximum.
    std::size_t maximumResponseBodySize = 8 * 1024 * 1024;
    /// The most connections open to one host at a time; further transfers wait for one.
    int httpMaximumConnectionsPerHost = 6;
    /// The most connections kept open for reuse (keep-alive) across all hosts; the oldest idle one closes first.
    int maximumCachedConnections = 32;
    /// The longest any transfer may take in all, in seconds, whatever its request's time-out interval says.
    double timeoutIntervalForResource = 7 * 24 * 3600.0;

    /// How many transfers the session runs to one host at once: httpMaximumConnectionsPerHost, and at least one.
    int connectionsPerHost() const { return std::max(httpMaximumConnectionsPerHost, 1); }

    /// The default settings.
    static URLSessionConfiguration defaultConfiguration() { return {}; }
};

/// Runs HTTP(S) transfers in parallel on one network thread of its own while it has any (a session idle
/// for a quarter of a second holds no thread), reusing connections, and reports them to its delegate on a
/// serial delegate queue. A transfer ends with timedOut once its request's time-out interval passes
/// without progress, and in any case once that interval (or the configuration's resource time-out, when
/// shorter) has passed since it was resumed. Only http and https are ever requested (redirects included,
/// at most five of them), over HTTP/1.1, TLS peers and host names are always verified, and an Authorization header
/// never follows a redirect to another host.
///
/// One rule ends every transfer without its answer (a cancel, a time-out, an invalidation, a failed read of its body, a
/// transport error, the send deadline, the end of the covered tasks): an answer that has already arrived whole is taken
/// in first, and its task completes as answered; what is left ends with its connection reset, so that the kernel drops
/// what it still holds of the request instead of sending it after the end. Only a connection that carried a whole
/// answer, and whose peer took in all it was sent, closes gracefully or carries a later request.
///
/// A success (a status below 400) answers a request only once the peer has taken in the whole request, its kernel
/// having acknowledged every byte: one that arrives while some of the body is still to go, or still unacknowledged
/// in the kernel, waits for that, keeping the connection for itself, until the peer has (the task completes as
/// answered), breaks the connection, or the task ends otherwise; a body curl stopped sending is never taken in. Where
/// that cannot be told (the kernel does not say what it holds), the success does not answer the request either. The
/// session knows the socket of every request, over a new or a kept-alive connection, from the sockets it opens for
/// curl. A task whose success came first and that ends otherwise fails with that success's status in its error's
/// statusCode.
class URLSession {
public:
    /// The most redirects a task follows.
    static constexpr int kMaximumRedirects = 5;

    /// Faults a test injects into every session; the default plan injects none.
    struct Faults {
        /// Network threads touch no socket of their own accord: they still take their commands in order, and
        /// readArrived still takes in what has arrived, but nothing else is read or sent until the hold ends.
        bool holdNetworkThreads = false;
        /// With holdNetworkThreads, held threads take no command either until the hold ends, as threads the CPU
        /// starves would not.
        bool holdCommands = false;
        /// The kernel does not say how much of a socket's sends it still holds (the ioctl fails, as where it is not
        /// supported): the session takes it as holding some, so that a covered request still under way stops at the
        /// send deadline and a closing connection is reset whatever curl's count of the body says, and no success
        /// answers a request with a body, since nothing tells that the peer took it in.
        bool kernelQueueUnknown = false;
        /// Reads of an upload's file fail, as they would on a failing disk.
        bool failFileReads = false;
        /// Runs on the network thread as a request is about to go out over its connection, new or kept alive, before
        /// curl writes a byte of it, as a moment the CPU takes the thread away would: what the peer sends meanwhile is
        /// there to read when curl goes on, within the same step.
        std::function<void()> beforeRequest = nullptr;
        /// Runs on the network thread about to begin curl's global set-up, before it, as a thread the CPU runs late or
        /// a slow TLS library's set-up would take time.
        std::function<void()> beforeSetUp = nullptr;
    };
    /// Replaces the fault plan; tests only.
    static void setFaults(const Faults& faults);

    /// From deadline on, no task made before the next endRequestCover(), in any session, sends a byte of its
    /// requests (a redirect's each from its own start): a request not sent by then is never sent, and one whose
    /// bytes curl or the kernel still hold stops where it is (the connection is reset, so that the kernel drops
    /// them) and its task ends with cancelled. Answers to requests the peer took in full still arrive. A later call
    /// replaces the deadline and covers every task made until then again.
    static void refuseRequestsAfter(std::chrono::steady_clock::time_point deadline);
    /// Draws the line of the covered tasks: those made from now on are free of the deadline, those made before stay
    /// covered.
    static void endRequestCover();
    /// Ends what the send deadline covers, in every session: the answers the sockets hold are read without waiting
    /// (their tasks complete as answered), then the covered transfers still running are cancelled, their connections
    /// reset. Returns at once; done, when given, runs once every session's delegate queue has had those completions:
    /// the work is bounded, so a caller may wait for it rather than for a share of time.
    static void endCoveredTasks(std::function<void()> done = nullptr);

    /// Waits until curl's global set-up, which the first transfer of the process begins on a thread of its own, has
    /// ended; at once when it has not begun. The end of the process must not meet it: the TLS library tears its state
    /// down at exit.
    static void waitForGlobalSetUp();

    /// Makes a session; without a delegate queue it makes a serial queue of its own.
    static std::shared_ptr<URLSession> make(URLSessionConfiguration configuration,
                                            std::shared_ptr<URLSessionDelegate> delegate,
                                            std::shared_ptr<DispatchQueue> delegateQueue = nullptr);
    /// Finishes the running tasks and invalidates the session; waits for that to end.
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    /// A suspended task that sends request with its body, if any.
    std::shared_ptr<URLSessionTask> dataTask(const URLRequest& request);
    /// A suspended task that sends request with the bytes of file as its body, read from disk as they go out.
    std::shared_ptr<URLSessionTask> uploadTask(const URLRequest& request, const std::filesystem::path& file);

    /// Lets the running tasks finish, then invalidates; tasks made or resumed afterwards fail as cancelled.
    void finishTasksAndInvalidate();
    /// Cancels every task and invalidates at once.
    void invalidateAndCancel();

    /// The session's settings.
    const URLSessionConfiguration& configuration() const { return configuration_; }
    /// The queue the delegate is called on.
    const std::shared_ptr<DispatchQueue>& delegateQueue() const { return delegateQueue_; }

private:
    URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionTask::Core> core,
               std::shared_ptr<DispatchQueue> delegateQueue);
    std::shared_ptr<URLSessionTask> makeTask(const URLRequest& request, std::optional<std::filesystem::path> file);

    const URLSessionConfiguration configuration_;
    std::shared_ptr<URLSessionTask::Core> core_;
    std::shared_ptr<DispatchQueue> delegateQueue_;
};

}  // namespace orbelan::platform
