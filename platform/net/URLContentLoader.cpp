/*
 * Turns the session's asynchronous events into one blocking call. A load registers a PendingLoad
 * under its task's identifier and resumes the task; the delegate fills that record on the
 * session's queue while the caller waits on it. The record is shared by both sides, so it outlives
 * whichever lets go first. The delegate's map lock and a record's lock are never held together.
 */
#include "platform/net/URLContentLoader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <optional>

#include "platform/net/URLSession.h"
#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

using namespace std::chrono_literals;

// How often a waiting load looks at its cancel flag.
constexpr auto kCancelCheckInterval = 10ms;

// One load in progress: filled on the session's delegate queue, read by the waiting caller.
struct PendingLoad {
    explicit PendingLoad(std::size_t limit) : limit(limit) {}

    // Never changes after construction, so it needs no lock.
    const std::size_t limit;
    Mutex mutex;
    std::condition_variable finished;
    std::string body GUARDED_BY(mutex);
    bool done GUARDED_BY(mutex) = false;
    bool tooLarge GUARDED_BY(mutex) = false;
    std::optional<URLError> error GUARDED_BY(mutex);
    int status GUARDED_BY(mutex) = 0;
};

// Routes the shared session's events to the loads waiting for them.
class LoaderDelegate : public URLSessionDelegate {
public:
    void insert(std::uint64_t task, std::shared_ptr<PendingLoad> load) {
        MutexLock lock(mutex_);
        loads_.emplace(task, std::move(load));
    }
    void erase(std::uint64_t task) {
        MutexLock lock(mutex_);
        loads_.erase(task);
    }

    void didReceiveData(const std::shared_ptr<URLSessionTask>& task, const std::vector<std::uint8_t>& data) override {
        auto load = find(task->taskIdentifier());
        // An abandoned load is no longer in the map, so its late bytes are dropped here.
        if (!load) return;
        bool overflow = false;
        {
            MutexLock lock(load->mutex);
            if (load->tooLarge) return;
            // body never grows past limit, so the subtraction cannot wrap, while adding the sizes
            // could. With a limit of 10 and 8 bytes held, 2 more fit and 3 overflow.
            if (data.size() > load->limit - load->body.size()) {
                load->tooLarge = overflow = true;
            } else {
                load->body.append(data.begin(), data.end());
            }
        }
        // Cancelled outside the lock. The waiter is not woken here: it goes on until the
        // completion sets done, or until it is cancelled or times out.
        if (overflow) task->cancel();
    }

    void didCompleteWithError(const std::shared_ptr<URLSessionTask>& task,
                              const std::optional<URLError>& error) override {
        auto load = find(task->taskIdentifier());
        if (!load) return;
        erase(task->taskIdentifier());
        {
            MutexLock lock(load->mutex);
            load->done = true;
            load->error = error;
            // Without a response the status stays 0, which load() reports as badServerResponse
            // unless an error is set.
            if (auto response = task->response()) load->status = response->statusCode;
        }
        load->finished.notify_all();
    }

private:
    std::shared_ptr<PendingLoad> find(std::uint64_t task) {
        MutexLock lock(mutex_);
        auto found = loads_.find(task);
        return found == loads_.end() ? nullptr : found->second;
    }

    Mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<PendingLoad>> loads_ GUARDED_BY(mutex_);
};

// The delegate is declared first because the session's initialiser uses it.
struct SharedSession {
    std::shared_ptr<LoaderDelegate> delegate = std::make_shared<LoaderDelegate>();
    std::shared_ptr<URLSession> session = URLSession::make(URLSessionConfiguration::defaultConfiguration(), delegate);
};

SharedSession& sharedSession() {
    static SharedSession shared;
    return shared;
}

}  // namespace

Expected<std::string, URLError> URLContentLoader::load(const URL& url, const Options& options) {
    auto scheme = url.scheme();
    if (scheme != "http" && scheme != "https") return Unexpected(URLError::make(URLError::Code::unsupportedURL, url));
    // A flag set beforehand ends the load before any task is made.
    if (options.cancelled && options.cancelled->load())
        return Unexpected(URLError::make(URLError::Code::cancelled, url));

    // Zero, negative and NaN intervals fall back to 60 seconds. The request gets the same figure,
    // so the session's own time-out may end the load first.
    const double seconds = options.timeoutInterval > 0 ? options.timeoutInterval : 60.0;
    const auto timeout =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    auto& shared = sharedSession();
    auto load = std::make_shared<PendingLoad>(options.maximumSize);
    auto task = shared.session->dataTask(URLRequest(url, URLRequestCachePolicy::useProtocolCachePolicy, seconds));
    // Registered before resume, or early events would find no load and be lost, the completion
    // among them.
    shared.delegate->insert(task->taskIdentifier(), load);
    task->resume();

    // Gives up on the task: it is cancelled, and its late events find no load any more.
    auto abandon = [&](URLError::Code code) -> Expected<std::string, URLError> {
        // Callers release the load's lock first.
        shared.delegate->erase(task->taskIdentifier());
        task->cancel();
        return Unexpected(URLError::make(code, url));
    };

    MutexLock lock(load->mutex);
    while (!load->done) {
        if (options.cancelled && options.cancelled->load()) {
            lock.unlock();
            return abandon(URLError::Code::cancelled);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            lock.unlock();
            return abandon(URLError::Code::timedOut);
        }
        // Setting the cancel flag notifies nobody, so the wait is cut into slices of at most 10
        // ms; with 4 ms left before the deadline it lasts 4 ms.
        lock.waitFor(load->finished,
                     std::min<std::chrono::steady_clock::duration>(kCancelCheckInterval, deadline - now), [&] {
                         load->mutex.assertHeld();
                         return load->done;
                     });
    }
    // Tested before error, because the delegate's own cancel on overflow can complete the task as
    // cancelled, which would hide the real cause.
    if (load->tooLarge) return Unexpected(URLError::make(URLError::Code::dataLengthExceedsMaximum, url));
    if (load->error) return Unexpected(*load->error);
    if (load->status < 200 || load->status > 299) {
        auto error = URLError::make(URLError::Code::badServerResponse,
                                    "The server answered with status " + std::to_string(load->status) + ".", url);
        error.statusCode = load->status;
        return Unexpected(std::move(error));
    }
    // body is a member, so without the move the return would copy it.
    return std::move(load->body);
}

}  // namespace orbelan::platform
