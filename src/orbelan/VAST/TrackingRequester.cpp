#include "orbelan/VAST/TrackingRequester.h"

#include <deque>
#include <string_view>
#include <utility>

#include "orbelan/Utils/Atomic.h"
#include "orbelan/VAST/VastClient.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/URLSession.h"
#include "platform/thread/Mutex.h"

namespace orbelan {
namespace {

// Replies are ignored; a tracking pixel is tiny, and anything larger is cut off instead of read.
constexpr std::size_t kMaximumReplySize = 64 * 1024;

bool isHTTPScheme(const platform::URL& url) {
    auto scheme = url.scheme();
    return scheme == "http" || scheme == "https";
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Length of a plain ("[") or percent-encoded ("%5B", any letter case) bracket at text[at], or 0.
std::size_t bracketAt(std::string_view text, std::size_t at, char plain, char hexDigit) {
    if (at < text.size() && text[at] == plain) return 1;
    if (at + 2 < text.size() && text[at] == '%' && text[at + 1] == '5' && upper(text[at + 2]) == hexDigit) return 3;
    return 0;
}

// Length of an "[ERRORCODE]" macro at text[at], either bracket possibly percent-encoded, or 0.
std::size_t errorCodeMacroAt(std::string_view text, std::size_t at) {
    constexpr std::string_view kName = "ERRORCODE";
    std::size_t open = bracketAt(text, at, '[', 'B');
    if (open == 0 || text.substr(at + open, kName.size()) != kName) return 0;
    std::size_t close = bracketAt(text, at + open + kName.size(), ']', 'D');
    return close == 0 ? 0 : open + kName.size() + close;
}

}  // namespace

struct TrackingRequester::State {
    explicit State(Limits limits) : limits(limits) {}

    // Moves waiting URLs onto the wire while slots are free; runs on the worker's queue.
    void pump() {
        std::vector<std::string> starting;
        {
            platform::MutexLock lock(mutex);
            pumpScheduled = false;
            while (!pending.empty() && inFlight < limits.maxConcurrent) {
                starting.push_back(std::move(pending.front()));
                pending.pop_front();
                ++inFlight;
            }
        }
        for (const auto& text : starting) {
            // The text came from a parsed URL, so it parses again.
            session->dataTask(request(*platform::URL::parse(text)))->resume();
        }
    }

    void finished() {
        {
            platform::MutexLock lock(mutex);
            --inFlight;
            ++finishedCount;
        }
        pump();
    }

    const Limits limits;
    std::shared_ptr<platform::DispatchQueue> queue;
    std::shared_ptr<platform::URLSession> session;

    mutable platform::Mutex mutex;
    std::deque<std::string> pending GUARDED_BY(mutex);
    std::size_t inFlight GUARDED_BY(mutex) = 0;
    bool pumpScheduled GUARDED_BY(mutex) = false;
    std::uint64_t dropped GUARDED_BY(mutex) = 0;
    std::uint64_t skipped GUARDED_BY(mutex) = 0;
    std::uint64_t finishedCount GUARDED_BY(mutex) = 0;
};

namespace {

// Counts finished requests and frees their slots; the replies themselves are dropped.
class TrackingDelegate : public platform::URLSessionDelegate {
public:
    explicit TrackingDelegate(std::weak_ptr<TrackingRequester::State> state) : state_(std::move(state)) {}

    void didReceiveData(const std::shared_ptr<platform::URLSessionTask>&, const std::vector<std::uint8_t>&) override {}
    void didCompleteWithError(const std::shared_ptr<platform::URLSessionTask>&,
                              const std::optional<platform::URLError>&) override {
        if (auto state = state_.lock()) state->finished();
    }

private:
    std::weak_ptr<TrackingRequester::State> state_;
};

}  // namespace

namespace {

Atomic<std::shared_ptr<TrackingRequester>>& sharedSlot() {
    static Atomic<std::shared_ptr<TrackingRequester>> slot;
    return slot;
}

}  // namespace

std::shared_ptr<TrackingRequester> TrackingRequester::shared() {
    return sharedSlot().mutate([](std::shared_ptr<TrackingRequester>& requester) {
        if (!requester) requester = std::make_shared<TrackingRequester>();
        return requester;
    });
}

void TrackingRequester::setShared(std::shared_ptr<TrackingRequester> requester) {
    sharedSlot().set(std::move(requester));
}

TrackingRequester::TrackingRequester() : TrackingRequester(Limits{}) {}

TrackingRequester::TrackingRequester(Limits limits) : state_(std::make_shared<State>(limits)) {
    state_->queue = platform::DispatchQueue::make("orbelan.tracking");
    platform::URLSessionConfiguration configuration;
    configuration.maximumResponseBodySize = kMaximumReplySize;
    state_->session =
        platform::URLSession::make(configuration, std::make_shared<TrackingDelegate>(state_), state_->queue);
}

TrackingRequester::~TrackingRequester() {
    {
        platform::MutexLock lock(state_->mutex);
        state_->pending.clear();
    }
    state_->session->invalidateAndCancel();
}

void TrackingRequester::enqueue(const std::vector<platform::URL>& urls) {
    bool schedule = false;
    {
        platform::MutexLock lock(state_->mutex);
        for (const auto& url : urls) {
            if (!isHTTPScheme(url)) {
                ++state_->skipped;
            } else if (state_->pending.size() >= state_->limits.maxQueued) {
                ++state_->dropped;
            } else {
                state_->pending.push_back(url.absoluteString());
            }
        }
        if (!state_->pumpScheduled && !state_->pending.empty() && state_->inFlight < state_->limits.maxConcurrent) {
            state_->pumpScheduled = schedule = true;
        }
    }
    if (schedule) state_->queue->async([state = state_] { state->pump(); });
}

platform::URLRequest TrackingRequester::request(const platform::URL& url) {
    return platform::URLRequest(url, platform::URLRequestCachePolicy::useProtocolCachePolicy, kTimeoutInterval);
}

std::uint64_t TrackingRequester::droppedCount() const {
    platform::MutexLock lock(state_->mutex);
    return state_->dropped;
}

std::uint64_t TrackingRequester::skippedCount() const {
    platform::MutexLock lock(state_->mutex);
    return state_->skipped;
}

std::uint64_t TrackingRequester::finishedCount() const {
    platform::MutexLock lock(state_->mutex);
    return state_->finishedCount;
}

void track(const std::vector<platform::URL>& urls, const std::optional<std::string>& eventName) {
    TrackingRequester::shared()->enqueue(urls);
    if (auto hook = VastClient::trackingLogOutput()) hook(eventName.value_or("UNKNOWN"), urls);
}

platform::URL withErrorCode(const platform::URL& url, VastErrorCodes code) {
    std::string_view text = url.absoluteString();
    const std::string replacement = std::to_string(toRaw(code));
    std::string expanded;
    bool replaced = false;
    for (std::size_t at = 0; at < text.size();) {
        if (std::size_t length = errorCodeMacroAt(text, at)) {
            expanded += replacement;
            at += length;
            replaced = true;
        } else {
            expanded += text[at++];
        }
    }
    if (!replaced) return url;
    auto result = platform::URL::parse(expanded);
    return result ? *result : url;
}

}  // namespace orbelan
