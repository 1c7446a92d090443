#include "orbelan/VAST/TrackingRequester.h"

#include <deque>
#include <map>
#include <string_view>
#include <utility>

#include "orbelan/Utils/Atomic.h"
#include "orbelan/VAST/VastClient.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/CharacterSet.h"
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
    // One enqueue call: its URLs, which of them were started, and how many are still undecided.
    struct Batch {
        std::vector<platform::URL> urls;
        std::vector<bool> sent;
        std::size_t open = 0;
        Started started;
    };
    // A URL of a batch waiting for a slot of its host.
    struct Waiting {
        std::shared_ptr<Batch> batch;
        std::size_t index;
    };
    struct Host {
        std::deque<Waiting> waiting;
        std::size_t inFlight = 0;
    };
    // A request taken off a line, to be started outside the lock.
    struct Start {
        Waiting item;
        std::string host;
    };

    explicit State(Limits limits) : limits(limits) {}

    // Takes waiting requests while slots are free, one per host in turn, starting after the host served
    // last, so that every host with waiting requests moves on.
    std::vector<Start> takeStartable() REQUIRES(mutex) {
        std::vector<Start> starts;
        bool progress = true;
        while (progress && inFlight < limits.maxConcurrent && queued > 0) {
            progress = false;
            auto it = hosts.upper_bound(lastServed);
            for (std::size_t seen = 0; seen < hosts.size() && inFlight < limits.maxConcurrent; ++seen, ++it) {
                if (it == hosts.end()) it = hosts.begin();
                Host& host = it->second;
                if (host.waiting.empty() || host.inFlight >= limits.maxConcurrentPerHost) continue;
                starts.push_back({std::move(host.waiting.front()), it->first});
                host.waiting.pop_front();
                ++host.inFlight;
                ++inFlight;
                --queued;
                lastServed = it->first;
                progress = true;
            }
        }
        return starts;
    }

    // Starts the requests and reports every batch that thereby has all its URLs decided.
    void start(std::vector<Start> starts) {
        if (starts.empty()) return;
        std::vector<std::shared_ptr<Batch>> decided;
        for (auto& start : starts) {
            auto task = session->dataTask(request(start.item.batch->urls[start.item.index]));
            {
                platform::MutexLock lock(mutex);
                taskHosts.emplace(task->taskIdentifier(), start.host);
                start.item.batch->sent[start.item.index] = true;
                if (--start.item.batch->open == 0) decided.push_back(start.item.batch);
            }
            task->resume();
        }
        for (const auto& batch : decided) report(*batch);
    }

    // Hands a decided batch's sent URLs to its callback.
    static void report(Batch& batch) {
        if (!batch.started) return;
        std::vector<platform::URL> sent;
        sent.reserve(batch.urls.size());
        for (std::size_t i = 0; i < batch.urls.size(); ++i) {
            if (batch.sent[i]) sent.push_back(std::move(batch.urls[i]));
        }
        auto started = std::move(batch.started);
        started(std::move(sent));
    }

    // A request has ended: its slot goes to the next waiting one.
    void finished(std::uint64_t task) {
        std::vector<Start> starts;
        {
            platform::MutexLock lock(mutex);
            ++finishedCount;
            auto found = taskHosts.find(task);
            if (found == taskHosts.end()) return;
            auto host = hosts.find(found->second);
            taskHosts.erase(found);
            --inFlight;
            if (host != hosts.end()) {
                --host->second.inFlight;
                if (host->second.inFlight == 0 && host->second.waiting.empty()) hosts.erase(host);
            }
            starts = takeStartable();
        }
        start(std::move(starts));
    }

    const Limits limits;
    std::shared_ptr<platform::DispatchQueue> queue;
    std::shared_ptr<platform::URLSession> session;

    mutable platform::Mutex mutex;
    // Hosts with requests waiting or on the wire, by scheme, host and port.
    std::map<std::string, Host> hosts GUARDED_BY(mutex);
    std::string lastServed GUARDED_BY(mutex);
    std::map<std::uint64_t, std::string> taskHosts GUARDED_BY(mutex);
    std::size_t inFlight GUARDED_BY(mutex) = 0;
    std::size_t queued GUARDED_BY(mutex) = 0;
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
    void didCompleteWithError(const std::shared_ptr<platform::URLSessionTask>& task,
                              const std::optional<platform::URLError>&) override {
        if (auto state = state_.lock()) state->finished(task->taskIdentifier());
    }

private:
    std::weak_ptr<TrackingRequester::State> state_;
};

// The lane of a URL: requests to the same scheme, host and port share it.
std::string hostKey(const platform::URL& url) {
    auto port = url.port();
    return url.scheme().value_or("") + "://" + url.host().value_or("") + ":" + (port ? std::to_string(*port) : "");
}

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
        state_->hosts.clear();
        state_->queued = 0;
    }
    state_->session->invalidateAndCancel();
}

void TrackingRequester::enqueue(const std::vector<platform::URL>& urls, Started started) {
    auto batch = std::make_shared<State::Batch>();
    batch->urls = urls;
    batch->sent.assign(urls.size(), false);
    batch->open = urls.size();
    batch->started = std::move(started);
    std::vector<State::Start> starts;
    bool refusedWhole = false;
    {
        platform::MutexLock lock(state_->mutex);
        for (std::size_t i = 0; i < urls.size(); ++i) {
            if (!isHTTPScheme(urls[i])) {
                ++state_->skipped;
                --batch->open;
                continue;
            }
            auto& host = state_->hosts[hostKey(urls[i])];
            if (state_->queued >= state_->limits.maxQueued || host.waiting.size() >= state_->limits.maxQueuedPerHost) {
                ++state_->dropped;
                --batch->open;
                continue;
            }
            host.waiting.push_back({batch, i});
            ++state_->queued;
        }
        // A host whose every request was dropped keeps no lane.
        std::erase_if(state_->hosts,
                      [](const auto& entry) { return entry.second.waiting.empty() && entry.second.inFlight == 0; });
        // Nothing of the batch waits: no other thread can reach it any more.
        refusedWhole = batch->open == 0;
        starts = state_->takeStartable();
    }
    if (refusedWhole) State::report(*batch);
    state_->start(std::move(starts));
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
    TrackingRequester::shared()->enqueue(urls,
                                         [label = eventName.value_or("UNKNOWN")](std::vector<platform::URL> sent) {
                                             if (auto hook = VastClient::trackingLogOutput()) hook(label, sent);
                                         });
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
    // Escapes stay as written; only what a URL query may not hold is encoded, as the parser does.
    std::string encoded = platform::addingPercentEncodingKeepingEscapes(replaced ? expanded : text,
                                                                        platform::CharacterSet::urlQueryAllowed());
    if (!replaced && encoded == text) return url;
    auto result = platform::URL::parseTaking(std::move(encoded));
    return result ? *result : url;
}

}  // namespace orbelan
