#include "orbelan/VAST/TrackingRequester.h"

#include <atomic>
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

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the URL's scheme is http or https, in any letter case. A parsed URL whose text starts with
// those letters and a colon has that scheme; read from the text, as every URL of a batch is checked.
bool isHTTPScheme(const platform::URL& url) {
    std::string_view text = url.absoluteString();
    if (text.size() < 5 || upper(text[0]) != 'H' || upper(text[1]) != 'T' || upper(text[2]) != 'T' ||
        upper(text[3]) != 'P')
        return false;
    return text[4] == ':' || (text.size() > 5 && upper(text[4]) == 'S' && text[5] == ':');
}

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

// Writes to key the lane of an http or https URL: its scheme, host and port, written one way whatever way
// the URL writes them (scheme and host in lower case, no user information, the scheme's own port when none
// is written), so that one server written many ways still has one lane. Reuses key's storage, as every URL
// of a batch goes through here.
void laneKey(const platform::URL& url, std::string& key) {
    const auto host = url.host();
    if (!host) {
        key.assign(url.absoluteString());  // no host: fails at once, in a lane of its own
        return;
    }
    key.assign(url.scheme().value_or(""));
    const bool secure = key == "https";
    key += "://";
    for (char c : *host) key += lower(c);
    const int port = url.port().value_or(0);
    key += ':';
    key += std::to_string(port > 0 ? port : secure ? 443 : 80);
}

}  // namespace

struct TrackingRequester::State : std::enable_shared_from_this<TrackingRequester::State> {
    // One enqueue call: its URLs, which of them were started, and how many are still undecided.
    struct Batch {
        std::vector<platform::URL> urls;
        std::vector<bool> sent;
        std::size_t open = 0;
        Started started;
    };
    // A URL waiting for a slot of its host, with its place in its batch when the batch is reported, or a
    // caller's job waiting for a slot of its URL's host.
    struct Waiting {
        platform::URL url;
        std::shared_ptr<Batch> batch;
        std::size_t index = 0;
        Job job;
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

    using Hosts = std::map<std::string, Host, std::less<>>;

    explicit State(Limits limits) : limits(limits) {}

    // Whether host may put one more request on the wire: a host with none there may take any free slot,
    // one with some only while the quarter kept for the others stays free, so that hosts that stall
    // never take the last slots from a host that has nothing on the wire.
    bool mayStart(const Host& host) const REQUIRES(mutex) {
        if (host.inFlight >= limits.maxConcurrentPerHost || inFlight >= limits.maxConcurrent) return false;
        return host.inFlight == 0 || inFlight + limits.maxConcurrent / 4 < limits.maxConcurrent;
    }

    // Puts item in the waiting line of its URL's host and leaves host on that lane (host is tried first: it
    // is the previous URL's); false, counted, when the URL is not http or https or a line is full.
    bool admit(Waiting item, Hosts::iterator& host) REQUIRES(mutex) {
        if (!isHTTPScheme(item.url)) {
            ++skipped;
            return false;
        }
        if (queued >= limits.maxQueued) {
            ++dropped;
            return false;
        }
        laneKey(item.url, key);
        if (host == hosts.end() || host->first != key) host = hosts.find(key);
        if (host != hosts.end() && host->second.waiting.size() >= limits.maxQueuedPerHost) {
            ++dropped;
            return false;
        }
        if (host == hosts.end()) host = hosts.emplace(key, Host{}).first;
        host->second.waiting.push_back(std::move(item));
        ++queued;
        return true;
    }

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
                if (host.waiting.empty() || !mayStart(host)) continue;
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

    // Starts the requests and reports every batch that thereby has all its URLs decided. Jobs run on the
    // worker, whichever thread took them off their line.
    void start(std::vector<Start> starts) {
        if (starts.empty()) return;
        std::vector<std::shared_ptr<Batch>> decided;
        for (auto& start : starts) {
            if (start.item.job) {
                queue->async(
                    [job = std::move(start.item.job), finish = finisher(std::move(start.host))] { job(finish); });
                continue;
            }
            auto task = session->dataTask(request(start.item.url));
            {
                platform::MutexLock lock(mutex);
                taskHosts.emplace(task->taskIdentifier(), start.host);
                if (auto& batch = start.item.batch) {
                    batch->sent[start.item.index] = true;
                    if (--batch->open == 0) decided.push_back(batch);
                }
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

    // Starts what the free slots allow; runs on the worker's queue.
    void pump() {
        std::vector<Start> starts;
        {
            platform::MutexLock lock(mutex);
            pumpScheduled = false;
            starts = takeStartable();
        }
        start(std::move(starts));
    }

    // The finish of a job in lane: frees the job's slot once, and does nothing once the requester has gone.
    Finish finisher(std::string lane) {
        return [weak = weak_from_this(), lane = std::move(lane), once = std::make_shared<std::atomic<bool>>(false)] {
            if (once->exchange(true)) return;
            if (auto state = weak.lock()) state->ended(lane);
        };
    }

    // A request in lane has ended: its slot goes to the next waiting one.
    void ended(std::string_view lane) {
        std::vector<Start> starts;
        {
            platform::MutexLock lock(mutex);
            release(lane);
            starts = takeStartable();
        }
        start(std::move(starts));
    }

    // A URL's request has ended.
    void finished(std::uint64_t task) {
        std::string host;
        {
            platform::MutexLock lock(mutex);
            auto found = taskHosts.find(task);
            if (found == taskHosts.end()) {
                ++finishedCount;
                return;
            }
            host = std::move(found->second);
            taskHosts.erase(found);
        }
        ended(host);
    }

    // Gives back the slot of an ended request in lane.
    void release(std::string_view lane) REQUIRES(mutex) {
        ++finishedCount;
        --inFlight;
        auto host = hosts.find(lane);
        if (host == hosts.end()) return;
        --host->second.inFlight;
        if (host->second.inFlight == 0 && host->second.waiting.empty()) hosts.erase(host);
    }

    const Limits limits;
    std::shared_ptr<platform::DispatchQueue> queue;
    std::shared_ptr<platform::URLSession> session;

    mutable platform::Mutex mutex;
    // Hosts with requests waiting or on the wire, by their lane key.
    Hosts hosts GUARDED_BY(mutex);
    // The lane key of the URL being admitted; kept to reuse its storage.
    std::string key GUARDED_BY(mutex);
    bool pumpScheduled GUARDED_BY(mutex) = false;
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
    // Only a batch that is reported keeps its URLs and their fate; the others cost no more than the lines.
    std::shared_ptr<State::Batch> batch;
    if (started) {
        batch = std::make_shared<State::Batch>();
        batch->urls = urls;
        batch->sent.assign(urls.size(), false);
        batch->open = urls.size();
        batch->started = std::move(started);
    }
    std::vector<State::Start> starts;
    bool refusedWhole = false;
    bool schedule = false;
    bool startable = false;  // a URL went to a host that may start one now
    {
        platform::MutexLock lock(state_->mutex);
        // The URLs of one batch mostly share a host: the lane of the previous URL is tried first.
        auto host = state_->hosts.end();
        for (std::size_t i = 0; i < urls.size(); ++i) {
            if (state_->admit({urls[i], batch, i, nullptr}, host)) {
                startable |= state_->mayStart(host->second);
            } else if (batch) {
                --batch->open;
            }
        }
        if (batch) {
            // Nothing of the batch waits: no other thread can reach it any more.
            refusedWhole = batch->open == 0;
            // The hook hears of the batch after its requests have started, so they start here when they can.
            starts = state_->takeStartable();
        } else if (startable && !state_->pumpScheduled) {
            // Nobody waits for these: the worker starts them, and the caller returns at once.
            state_->pumpScheduled = schedule = true;
        }
    }
    if (schedule) state_->queue->async([state = state_] { state->pump(); });
    if (refusedWhole) State::report(*batch);
    state_->start(std::move(starts));
}

bool TrackingRequester::enqueueJob(const platform::URL& url, Job job) {
    bool schedule = false;
    {
        platform::MutexLock lock(state_->mutex);
        auto host = state_->hosts.end();
        if (!state_->admit({url, nullptr, 0, std::move(job)}, host)) return false;
        // The worker starts it, so the caller returns at once whatever the job does.
        if (state_->mayStart(host->second) && !state_->pumpScheduled) state_->pumpScheduled = schedule = true;
    }
    if (schedule) state_->queue->async([state = state_] { state->pump(); });
    return true;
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
    // Without a hook nothing is reported, and the requests start on the requester's worker.
    if (!VastClient::trackingLogOutput()) return TrackingRequester::shared()->enqueue(urls);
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
