#include "orbelan/VAST/TrackingRequester.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "orbelan/Utils/Atomic.h"
#include "orbelan/VAST/VastClient.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/CharacterSet.h"
#include "platform/net/URLSession.h"
#include "platform/thread/Mutex.h"
#include "platform/time/Clock.h"

namespace orbelan {
namespace {

// Replies are ignored; a tracking pixel is tiny, and anything larger is cut off instead of read.
constexpr std::size_t kMaximumReplySize = 64 * 1024;

// Hosts remembered as having answered once their lanes empty: enough for the trackers of the ads playing, and
// bounded, as every host a document names may answer.
constexpr std::size_t kAnsweredHostsRemembered = 256;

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

// Appends to key the one way of writing host when it is a numeric address, as resolvers read it: an IPv4
// address in one to four decimal, octal or hex parts, or an IPv6 address in brackets. False for a name.
bool appendAddress(std::string_view host, std::string& key) {
    char text[INET6_ADDRSTRLEN + 1];
    char written[INET6_ADDRSTRLEN];
    const bool bracketed = host.starts_with('[');
    if (bracketed) host = host.substr(1, host.size() - 2);
    if (host.empty() || host.size() >= sizeof text || (!bracketed && (host[0] < '0' || host[0] > '9'))) return false;
    host.copy(text, host.size());
    text[host.size()] = '\0';
    if (bracketed) {
        in6_addr address;
        if (::inet_pton(AF_INET6, text, &address) != 1) return false;
        if (IN6_IS_ADDR_V4MAPPED(&address)) {
            // The connection reaches the IPv4 address itself: written as such, so both ways are one lane.
            const std::uint8_t* bytes = address.s6_addr + 12;
            for (int i = 0; i < 4; ++i) {
                key.append(written, std::to_chars(written, written + sizeof written, bytes[i]).ptr);
                if (i < 3) key += '.';
            }
            return true;
        }
        if (!::inet_ntop(AF_INET6, &address, written, sizeof written)) return false;
        key += '[';
        key += written;
        key += ']';
        return true;
    }
    in_addr address;
    if (::inet_aton(text, &address) == 0) return false;
    const std::uint32_t value = ntohl(address.s_addr);
    for (int shift = 24; shift >= 0; shift -= 8) {
        key.append(written, std::to_chars(written, written + sizeof written, (value >> shift) & 0xff).ptr);
        if (shift > 0) key += '.';
    }
    return true;
}

// Writes to key the lane of an http or https URL: its scheme, host and port, written one way whatever way
// the URL writes them (scheme and host in lower case, a numeric address as resolvers read it, no user
// information, the scheme's own port when none is written), so that one server written many ways still
// has one lane. Reads the pieces of the URL's own parse and reuses key's storage, as every URL of a batch
// may come here.
void laneKey(const platform::URL& url, std::string& key) {
    const auto origin = url.writtenOrigin();
    if (!origin.hasHost) {
        key.assign(url.absoluteString());  // no host: fails at once, in a lane of its own
        return;
    }
    key.clear();
    for (char c : origin.scheme) key += lower(c);
    const bool secure = key.size() == 5;  // "https"; isHTTPScheme let only it and "http" through
    key += "://";
    // Escapes in the host are decoded before connecting, so the host is read decoded; a host that does not
    // decode stays as written. Only a host with an escape pays for a copy.
    std::string_view host = origin.host;
    std::optional<std::string> decoded;
    if (host.find('%') != std::string_view::npos && (decoded = platform::removingPercentEncoding(host)))
        host = *decoded;
    if (!appendAddress(host, key)) {
        for (char c : host) key += lower(c);
    }
    int port = 0;
    std::from_chars(origin.port.data(), origin.port.data() + origin.port.size(), port);
    if (port == 0) port = secure ? 443 : 80;
    char digits[8];
    key += ':';
    key.append(digits, std::to_chars(digits, digits + sizeof digits, port).ptr);
}

// The URL's text up to the end of its authority: URLs that have it in common share a lane.
std::string_view writtenLane(const platform::URL& url) {
    const auto origin = url.writtenOrigin();
    const std::string_view text = url.absoluteString();
    if (!origin.hasHost) return text;
    const std::string_view last = origin.port.empty() ? origin.host : origin.port;
    return text.substr(0, static_cast<std::size_t>(last.data() + last.size() - text.data()));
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
    // A caller's job, and what is told when it is pushed out of its line.
    struct CallerJob {
        Job run;
        Dropped dropped;
    };
    // A URL waiting for a slot of its host, with its place in its batch when the batch is reported, or a
    // caller's job waiting for a slot of its URL's host (apart, as most of what waits are URLs).
    struct Waiting {
        platform::URL url;
        std::shared_ptr<Batch> batch;
        std::size_t index = 0;
        std::unique_ptr<CallerJob> job;
    };
    // Lane keys of the hosts whose lines have one length, in the order they reached it.
    using Lines = std::list<std::string_view>;
    // What a host's requests have shown, in the order hosts are served: a request ended by itself since the last
    // stalled, nothing yet, or one stalled since the last ended by itself. A host slower than the stall interval
    // still answers: its request that ends after stalling makes it a host that answered again.
    enum class Standing { answered, untried, stalling };
    struct Host {
        std::deque<Waiting> waiting;
        // Its place among the hosts with as many waiting; meaningless while none waits.
        Lines::iterator line;
        // Requests on the wire, stalled ones included.
        std::size_t onWire = 0;
        // The number the lane got when it last became busy: among hosts of one standing the newest lanes are
        // served first, and requests that keep coming to a lane already busy do not move it ahead of a newer one.
        std::uint64_t arrived = 0;
        Standing standing = Standing::untried;
    };
    // A request on the wire, by the order it started in.
    struct Wire {
        std::string lane;
        platform::Clock::TimePoint started;
        bool job = false;
        bool stalled = false;
        std::shared_ptr<platform::URLSessionTask> task;
        Cancel cancel;
    };
    // A request taken off a line, to be started outside the lock.
    struct Start {
        Waiting item;
        std::uint64_t wire = 0;
    };
    // What requests pushed out of the shared line leave to be told outside the lock: the batches that thereby
    // have all their URLs decided, and the jobs' drop callbacks.
    struct PushedOut {
        std::vector<std::shared_ptr<Batch>> batches;
        std::vector<Dropped> jobs;
    };
    using Hosts = std::map<std::string, Host, std::less<>>;
    // Where the previous URL of a call went: the next one with the same text up to its path goes there too.
    struct Cursor {
        Hosts::iterator host;
        std::string_view written;
    };

    explicit State(Limits limits) : limits(limits) {}

    // Whether host may put one more request on the wire: a host with none there may take any free slot,
    // one with some only while the quarter kept for the others stays free, so that a host's second and
    // later requests never take the last slots.
    bool mayStart(const Host& host) const REQUIRES(mutex) {
        if (host.onWire >= limits.maxConcurrentPerHost || inFlight >= limits.maxConcurrent) return false;
        return host.onWire == 0 || inFlight + limits.maxConcurrent / 4 < limits.maxConcurrent;
    }

    // Puts what waiting() makes in the waiting line of url's host and leaves cursor on that lane (cursor is
    // tried first: it is the previous URL's, and url outlives it); false, counted, when url is not http or
    // https, its host's line is full, or the shared line is full and no host's line is longer than its
    // host's. A request pushed out to make room is added to pushedOut. Nothing is made or copied for a URL
    // that does not wait.
    template <class Make>
    bool admit(const platform::URL& url, Cursor& cursor, PushedOut& pushedOut, Make&& waiting) REQUIRES(mutex) {
        if (!isHTTPScheme(url)) {
            ++skipped;
            return false;
        }
        if (queued >= limits.maxQueued && longest == 0) {  // no line at all (nothing may wait)
            ++dropped;
            return false;
        }
        const std::string_view written = writtenLane(url);
        if (cursor.host == hosts.end() || written != cursor.written) {
            laneKey(url, key);
            cursor.host = hosts.find(key);
            if (cursor.host == hosts.end()) {
                cursor.host = hosts.emplace(key, Host{}).first;
                cursor.host->second.arrived = ++arrivals;
                if (answered.contains(key)) cursor.host->second.standing = Standing::answered;
            }
            cursor.written = written;
        }
        Host& host = cursor.host->second;
        const std::size_t line = host.waiting.size();
        if (line >= limits.maxQueuedPerHost || (queued >= limits.maxQueued && !pushOut(line, pushedOut))) {
            ++dropped;
            if (host.waiting.empty() && host.onWire == 0) {
                hosts.erase(cursor.host);
                cursor.host = hosts.end();
            }
            return false;
        }
        host.waiting.push_back(waiting());
        relined(cursor.host, line);
        ++queued;
        return true;
    }

    // Makes room in the full shared line for a request of a host with `shorter` waiting: the oldest request
    // of the longest line (the first host to reach that length) is dropped and added to pushedOut. False
    // when no line is longer: a host that has the longest line cannot lengthen it at another's cost.
    bool pushOut(std::size_t shorter, PushedOut& pushedOut) REQUIRES(mutex) {
        if (longest <= shorter) return false;
        const auto it = hosts.find(lines[longest - 1].front());
        Host& host = it->second;
        Waiting item = std::move(host.waiting.front());
        host.waiting.pop_front();
        relined(it, host.waiting.size() + 1);
        --queued;
        ++dropped;
        if (item.job && item.job->dropped) pushedOut.jobs.push_back(std::move(item.job->dropped));
        if (item.batch && --item.batch->open == 0) pushedOut.batches.push_back(std::move(item.batch));
        if (host.waiting.empty() && host.onWire == 0) hosts.erase(it);
        return true;
    }

    // Moves host to the end of the hosts with its line's new length, after its line had `from` waiting.
    void relined(Hosts::iterator it, std::size_t from) REQUIRES(mutex) {
        Host& host = it->second;
        const std::size_t to = host.waiting.size();
        if (to > lines.size()) lines.resize(std::max(to, 2 * lines.size()));  // a growing line grows it seldom
        if (from == 0) {
            host.line = lines[to - 1].insert(lines[to - 1].end(), it->first);
        } else if (to == 0) {
            lines[from - 1].erase(host.line);
        } else {
            lines[to - 1].splice(lines[to - 1].end(), lines[from - 1], host.line);
        }
        longest = std::max(longest, to);
        while (longest > 0 && lines[longest - 1].empty()) --longest;
    }

    // Tells on the worker what pushed-out requests leave to be told, as a batch that waited is reported there.
    void tell(PushedOut pushedOut) {
        if (pushedOut.batches.empty() && pushedOut.jobs.empty()) return;
        queue->async([pushedOut = std::move(pushedOut)] {
            for (const auto& batch : pushedOut.batches) report(*batch);
            for (const auto& dropped : pushedOut.jobs) dropped();
        });
    }

    // Takes waiting requests while slots are free, one per host in turn. Each turn goes first to the hosts that
    // answered, then to those not tried yet, and among hosts of one standing to the newest: however many hosts
    // that never answer came before, and however fast new ones come after, a host that answered is served as
    // soon as a slot is free, and a new host as soon as one is free after the newer ones.
    std::vector<Start> takeStartable() REQUIRES(mutex) {
        std::vector<Start> starts;
        if (inFlight >= limits.maxConcurrent || queued == 0) return starts;
        std::vector<Hosts::iterator> order;
        for (auto it = hosts.begin(); it != hosts.end(); ++it) {
            if (!it->second.waiting.empty()) order.push_back(it);
        }
        std::sort(order.begin(), order.end(), [](Hosts::iterator a, Hosts::iterator b) {
            if (a->second.standing != b->second.standing) return a->second.standing < b->second.standing;
            return a->second.arrived > b->second.arrived;
        });
        const auto now = platform::Clock::now();
        bool progress = true;
        while (progress && inFlight < limits.maxConcurrent) {
            progress = false;
            for (auto it : order) {
                if (inFlight >= limits.maxConcurrent) break;
                Host& host = it->second;
                if (host.waiting.empty() || !mayStart(host)) continue;
                const std::uint64_t number = ++startedCount;
                wires.emplace(
                    number, Wire{it->first, now, static_cast<bool>(host.waiting.front().job), false, nullptr, nullptr});
                starts.push_back({std::move(host.waiting.front()), number});
                host.waiting.pop_front();
                relined(it, host.waiting.size() + 1);
                ++host.onWire;
                ++inFlight;
                --queued;
                progress = true;
            }
        }
        return starts;
    }

    // Requests admitted that have not ended: waiting for a slot, or on the wire, stalled ones included.
    std::size_t unfinished() const REQUIRES(mutex) { return queued + wires.size(); }

    // Whether a stall check must be scheduled now: requests hold slots and none is scheduled.
    bool claimCheck() REQUIRES(mutex) {
        if (checkScheduled || inFlight == 0) return false;
        checkScheduled = true;
        return true;
    }

    // Schedules the stall check after delay on the worker.
    void scheduleCheck(platform::Clock::Duration delay) {
        queue->asyncAfter(delay, [weak = weak_from_this()] {
            if (auto state = weak.lock()) state->check();
        });
    }

    // Starts the requests and reports every batch that thereby has all its URLs decided. Jobs run on the
    // worker, whichever thread took them off their line.
    void start(std::vector<Start> starts) {
        if (starts.empty()) return;
        std::vector<std::shared_ptr<Batch>> decided;
        for (auto& start : starts) {
            if (start.item.job) {
                queue->async([weak = weak_from_this(), job = std::move(start.item.job->run), wire = start.wire,
                              finish = finisher(start.wire)] {
                    Cancel cancel = job(finish);
                    if (auto state = weak.lock()) state->adopt(wire, std::move(cancel));
                });
                continue;
            }
            auto task = session->dataTask(request(start.item.url));
            bool resume = false;
            {
                platform::MutexLock lock(mutex);
                if (auto wire = wires.find(start.wire); wire != wires.end()) {
                    wire->second.task = task;
                    taskWires.emplace(task->taskIdentifier(), start.wire);
                    resume = true;
                }
                if (auto& batch = start.item.batch) {
                    batch->sent[start.item.index] = true;
                    if (--batch->open == 0) decided.push_back(batch);
                }
            }
            // A request cancelled for stalling before it was resumed never goes out.
            if (resume) {
                task->resume();
            } else {
                task->cancel();
            }
        }
        bool check = false;
        {
            platform::MutexLock lock(mutex);
            check = claimCheck();
        }
        if (check) scheduleCheck(stallDuration());
        for (const auto& batch : decided) report(*batch);
    }

    // Keeps the cancel of a job's request while it is on the wire; cancels it at once when its slot was
    // taken back meanwhile.
    void adopt(std::uint64_t number, Cancel cancel) {
        if (!cancel) return;
        {
            platform::MutexLock lock(mutex);
            auto wire = wires.find(number);
            if (wire != wires.end()) {
                wire->second.cancel = std::move(cancel);
                return;
            }
            if (!cancelledJobs.erase(number)) return;  // it ended by itself
        }
        cancel();
    }

    platform::Clock::Duration stallDuration() const {
        return std::chrono::duration_cast<platform::Clock::Duration>(
            std::chrono::duration<double>(limits.stallInterval));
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

    // The stall check, on the worker: requests that have held a slot for the stall interval without ending
    // give it to the waiting ones and keep their connection; when more have stalled than may, the ones that
    // stalled first are cancelled.
    void check() {
        std::vector<Wire> cancelled;
        std::vector<Start> starts;
        std::optional<platform::Clock::Duration> next;
        {
            platform::MutexLock lock(mutex);
            checkScheduled = false;
            const auto now = platform::Clock::now();
            const auto interval = stallDuration();
            for (auto& [number, wire] : wires) {
                if (wire.stalled) continue;
                if (wire.started + interval > now) {
                    next = wire.started + interval - now;
                    break;
                }
                wire.stalled = true;
                --inFlight;
                ++stalled;
                if (auto host = hosts.find(wire.lane); host != hosts.end()) host->second.standing = Standing::stalling;
                forgetAnswered(wire.lane);
            }
            for (auto wire = wires.begin(); stalled > limits.maxStalled && wire != wires.end();) {
                if (!wire->second.stalled) {
                    ++wire;
                    continue;
                }
                --stalled;
                giveBack(wire->second.lane);
                if (wire->second.job && !wire->second.cancel) cancelledJobs.insert(wire->first);
                if (wire->second.task) taskWires.erase(wire->second.task->taskIdentifier());
                cancelled.push_back(std::move(wire->second));
                wire = wires.erase(wire);
            }
            starts = takeStartable();
            checkScheduled = next.has_value();
        }
        for (auto& wire : cancelled) {
            if (wire.task) wire.task->cancel();
            if (wire.cancel) wire.cancel();
        }
        start(std::move(starts));
        if (next) scheduleCheck(*next);
    }

    // The finish of a job: frees the job's slot once, and does nothing once the requester has gone.
    Finish finisher(std::uint64_t wire) {
        return [weak = weak_from_this(), wire, once = std::make_shared<std::atomic<bool>>(false)] {
            if (once->exchange(true)) return;
            if (auto state = weak.lock()) state->ended(wire);
        };
    }

    // A request has ended: its slot goes to the next waiting one. Nothing when it was cancelled for
    // stalling, which gave its slot back already.
    void ended(std::uint64_t number) {
        std::vector<Start> starts;
        {
            platform::MutexLock lock(mutex);
            auto wire = wires.find(number);
            if (wire == wires.end()) {
                cancelledJobs.erase(number);
                return;
            }
            if (wire->second.stalled) {
                --stalled;
            } else {
                --inFlight;
            }
            if (wire->second.task) taskWires.erase(wire->second.task->taskIdentifier());
            giveBack(wire->second.lane, true);
            wires.erase(wire);
            starts = takeStartable();
        }
        start(std::move(starts));
    }

    // A URL's request has ended.
    void finished(std::uint64_t task) {
        std::uint64_t number = 0;
        {
            platform::MutexLock lock(mutex);
            auto found = taskWires.find(task);
            if (found == taskWires.end()) return;
            number = found->second;
        }
        ended(number);
    }

    // Gives back lane's share of an ended request; byItself when it ended rather than being cancelled.
    void giveBack(std::string_view lane, bool byItself = false) REQUIRES(mutex) {
        ++finishedCount;
        auto host = hosts.find(lane);
        if (host == hosts.end()) return;
        --host->second.onWire;
        if (byItself) {
            host->second.standing = Standing::answered;
            rememberAnswered(lane);
        }
        if (host->second.onWire == 0 && host->second.waiting.empty()) hosts.erase(host);
    }

    // Remembers lane as a host that answered, as the most recent; the least recent beyond the bound is forgotten.
    void rememberAnswered(std::string_view lane) REQUIRES(mutex) {
        if (auto found = answered.find(lane); found != answered.end()) {
            answeredOrder.splice(answeredOrder.end(), answeredOrder, found->second);
            return;
        }
        const auto it = answered.emplace(std::string(lane), answeredOrder.end()).first;
        it->second = answeredOrder.insert(answeredOrder.end(), it->first);
        if (answered.size() > kAnsweredHostsRemembered) {
            answered.erase(answered.find(answeredOrder.front()));
            answeredOrder.pop_front();
        }
    }

    void forgetAnswered(std::string_view lane) REQUIRES(mutex) {
        if (auto found = answered.find(lane); found != answered.end()) {
            answeredOrder.erase(found->second);
            answered.erase(found);
        }
    }

    const Limits limits;
    std::shared_ptr<platform::DispatchQueue> queue;
    std::shared_ptr<platform::URLSession> session;

    mutable platform::Mutex mutex;
    // Hosts with requests waiting or on the wire, by their lane key.
    Hosts hosts GUARDED_BY(mutex);
    // The hosts with requests waiting by the length of their line: lines[n - 1] holds those with n. A deque,
    // so that growing it moves no list its hosts point into.
    std::deque<Lines> lines GUARDED_BY(mutex);
    // The longest line's length.
    std::size_t longest GUARDED_BY(mutex) = 0;
    // The hosts that answered, by lane key, each with its place in answeredOrder (the least recent first), so
    // that a host keeps its standing when its lane empties and comes back.
    std::map<std::string, Lines::iterator, std::less<>> answered GUARDED_BY(mutex);
    Lines answeredOrder GUARDED_BY(mutex);
    // The lane key of the URL being admitted; kept to reuse its storage.
    std::string key GUARDED_BY(mutex);
    bool pumpScheduled GUARDED_BY(mutex) = false;
    bool checkScheduled GUARDED_BY(mutex) = false;
    // Requests on the wire by the number they started with, so oldest first.
    std::map<std::uint64_t, Wire> wires GUARDED_BY(mutex);
    // The URL requests' numbers by their task's identifier.
    std::map<std::uint64_t, std::uint64_t> taskWires GUARDED_BY(mutex);
    // Jobs cancelled for stalling before they had handed over their cancel.
    std::set<std::uint64_t> cancelledJobs GUARDED_BY(mutex);
    std::uint64_t arrivals GUARDED_BY(mutex) = 0;
    std::uint64_t startedCount GUARDED_BY(mutex) = 0;
    // Requests holding a slot, and stalled ones that hold only their connection.
    std::size_t inFlight GUARDED_BY(mutex) = 0;
    std::size_t stalled GUARDED_BY(mutex) = 0;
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
    std::vector<Cancel> jobs;
    {
        platform::MutexLock lock(state_->mutex);
        state_->hosts.clear();
        state_->lines.clear();
        state_->longest = 0;
        state_->queued = 0;
        for (auto& [number, wire] : state_->wires) {
            if (wire.cancel) {
                jobs.push_back(std::move(wire.cancel));
            } else if (wire.job) {
                state_->cancelledJobs.insert(number);  // cancelled once it hands over its cancel
            }
        }
        state_->wires.clear();
        state_->taskWires.clear();
    }
    for (const auto& cancel : jobs) cancel();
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
    State::PushedOut pushedOut;
    bool refusedWhole = false;
    bool schedule = false;
    bool startable = false;  // a URL went to a host that may start one now
    {
        platform::MutexLock lock(state_->mutex);
        // The URLs of one batch mostly share a host: the lane of the previous URL is tried first.
        State::Cursor cursor{state_->hosts.end(), {}};
        for (std::size_t i = 0; i < urls.size(); ++i) {
            if (state_->admit(urls[i], cursor, pushedOut, [&] { return State::Waiting{urls[i], batch, i, nullptr}; })) {
                startable |= state_->mayStart(cursor.host->second);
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
    state_->tell(std::move(pushedOut));
    if (refusedWhole) State::report(*batch);
    state_->start(std::move(starts));
}

bool TrackingRequester::enqueueJob(const platform::URL& url, Job job, Dropped dropped) {
    bool schedule = false;
    State::PushedOut pushedOut;
    {
        platform::MutexLock lock(state_->mutex);
        State::Cursor cursor{state_->hosts.end(), {}};
        if (!state_->admit(url, cursor, pushedOut, [&] {
                return State::Waiting{
                    url, nullptr, 0,
                    std::make_unique<State::CallerJob>(State::CallerJob{std::move(job), std::move(dropped)})};
            }))
            return false;
        // The worker starts it, so the caller returns at once whatever the job does.
        if (state_->mayStart(cursor.host->second) && !state_->pumpScheduled) state_->pumpScheduled = schedule = true;
    }
    if (schedule) state_->queue->async([state = state_] { state->pump(); });
    state_->tell(std::move(pushedOut));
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

std::size_t TrackingRequester::unfinishedCount() const {
    platform::MutexLock lock(state_->mutex);
    return state_->unfinished();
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
