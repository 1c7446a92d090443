/*
 * Fetches an image over HTTP and reports either a decoded image or an error. A download registers
 * its completion with the delegate under the task's identifier, then starts the task; the delegate
 * gathers the body chunk by chunk and, when the transfer ends, hands response, body and error to
 * that completion. Bad statuses and failed transfers are answered right there on the delegate
 * queue, while a good body moves on to the decode queue. Callers' threads and the delegate queue
 * share the map of pending tasks, which a mutex guards.
 */
#include "orbelan/Ads/Images/ImageDownloader.h"

#include <map>
#include <optional>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/net/URLRequest.h"
#include "platform/thread/Mutex.h"

namespace orbelan {
namespace {

OrbelanSDKError nonHTTP() {
    return OrbelanSDKError::responseFailed(OrbelanSDKError::ResponseErrorReason::nonHTTPURLResponse());
}

}  // namespace

// Collects each task's body and completes it once. Registration happens on the callers' threads, the
// session's calls on its delegate queue.
class ImageDownloader::Delegate final : public platform::URLSessionDelegate {
public:
    using Completion =
        std::function<void(const std::optional<platform::HTTPURLResponse>&, std::optional<std::vector<std::uint8_t>>,
                           const std::optional<platform::URLError>&)>;

    explicit Delegate(std::size_t maximumBodySize) : maximumBodySize_(maximumBodySize) {}

    // Must run before the task is resumed: data or an ending for an identifier not in the map is
    // dropped, so the completion would never run.
    void add(std::uint64_t task, Completion completion) {
        platform::MutexLock lock(mutex_);
        pending_[task].completion = std::move(completion);
    }

    void didReceiveData(const std::shared_ptr<platform::URLSessionTask>& task,
                        const std::vector<std::uint8_t>& data) override {
        platform::MutexLock lock(mutex_);
        auto found = pending_.find(task->taskIdentifier());
        if (found == pending_.end()) return;
        // The session stops a longer body itself; this keeps the held bytes bounded whatever it does.
        auto& body = found->second.body;
        // A body of exactly the maximum still fits: with a limit of 10 bytes, 6 held plus 4 more
        // are kept, 6 plus 5 are not. The chunk is then dropped whole, and the flag turns the
        // ending into a failure.
        if (body.size() + data.size() > maximumBodySize_) {
            found->second.overflowed = true;
            return;
        }
        body.insert(body.end(), data.begin(), data.end());
    }

    void didCompleteWithError(const std::shared_ptr<platform::URLSessionTask>& task,
                              const std::optional<platform::URLError>& error) override {
        Pending finished;
        {
            platform::MutexLock lock(mutex_);
            auto found = pending_.find(task->taskIdentifier());
            if (found == pending_.end()) return;
            // The entry leaves the map under the lock, but its completion runs after the lock is
            // released, so a completion that starts another download can take the mutex in add()
            // without deadlock. A second ending for the same task finds no entry.
            finished = std::move(found->second);
            pending_.erase(found);
        }
        std::optional<platform::URLError> failure = error;
        // The session's own error wins; the flag supplies one only when the transfer otherwise
        // ended well, so a body with dropped chunks is not handed on as whole.
        if (!failure && finished.overflowed) {
            failure = platform::URLError::make(platform::URLError::Code::dataLengthExceedsMaximum);
        }
        // A failed transfer has no body to hand on, as a data task's answer has none.
        std::optional<std::vector<std::uint8_t>> body;
        if (!failure) body = std::move(finished.body);
        if (finished.completion) finished.completion(task->response(), std::move(body), failure);
    }

private:
    struct Pending {
        std::vector<std::uint8_t> body;
        bool overflowed = false;
        Completion completion;
    };

    const std::size_t maximumBodySize_;
    platform::Mutex mutex_;
    // Keyed by task identifier, which is unique only within one session, so one delegate must not
    // serve two sessions.
    std::map<std::uint64_t, Pending> pending_ GUARDED_BY(mutex_);
};

ImageDownloader::ImageDownloader() : ImageDownloader(Settings{}) {}

ImageDownloader::ImageDownloader(Settings settings)
    : settings_(settings), delegate_(std::make_shared<Delegate>(settings.maximumBodySize)) {
    auto configuration = platform::URLSessionConfiguration::defaultConfiguration();
    configuration.maximumResponseBodySize = settings.maximumBodySize;
    session_ = platform::URLSession::make(configuration, delegate_);
}

ImageDownloader::~ImageDownloader() {
    if (session_) session_->invalidateAndCancel();
}

void ImageDownloader::download(const platform::URL& url, std::function<void(Result<Image>)> completion) {
    const auto scheme = url.scheme();
    if (scheme != "http" && scheme != "https") {
        // Answered through the delegate queue instead of inline, so the caller meets this failure
        // on the same queue as a bad status.
        session_->delegateQueue()->async(
            [completion = std::move(completion)] { completion(Result<Image>::failure(nonHTTP())); });
        return;
    }
    auto task = session_->dataTask(platform::URLRequest(url));
    // The limits and the decode queue are captured by value, and this is not captured, so a late
    // answer reads no member of a destroyed downloader.
    delegate_->add(task->taskIdentifier(),
                   [limits = settings_.imageLimits, decodes = decodes_, completion = std::move(completion)](
                       const std::optional<platform::HTTPURLResponse>& response,
                       std::optional<std::vector<std::uint8_t>> body, const std::optional<platform::URLError>& error) {
                       // The response is judged before the error: a transfer that failed before
                       // any answer came also gives nonHTTPURLResponse, and a 404 gives it
                       // whatever its body.
                       if (!response || response->statusCode < 200 || response->statusCode > 299) {
                           return completion(Result<Image>::failure(nonHTTP()));
                       }
                       if (!body) {
                           if (!error) return completion(Result<Image>::failure(nonHTTP()));
                           return completion(Result<Image>::failure(OrbelanSDKError::responseFailed(
                               OrbelanSDKError::ResponseErrorReason::urlSessionError(AnyError(*error)))));
                       }
                       decodes->addOperation([limits, completion, body = std::move(*body)]() mutable {
                           // decode() takes its bytes by value, so it works on a copy and body
                           // stays whole for the error below to carry.
                           auto image = Image::decode(body, limits);
                           if (!image) {
                               // The decoder's reason (the size claimed over the limits, the data cut
                               // short, ...) goes with the body.
                               return completion(Result<Image>::failure(OrbelanSDKError::responseFailed(
                                   OrbelanSDKError::ResponseErrorReason::dataParsingFailed(
                                       std::type_index(typeid(Image)), std::move(body), AnyError(image.error())))));
                           }
                           completion(Result<Image>::success(std::move(*image)));
                       });
                   });
    task->resume();
}

}  // namespace orbelan
