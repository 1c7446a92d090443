#include "orbelan/Networking/Client/HostLine.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

namespace orbelan {
namespace {

// A line this thread starts entries of, and the mark of the line it does so for inside a start, if any.
struct Starting {
    const HostLine* line;
    const Starting* outer;
};

thread_local const Starting* tStarting = nullptr;

// Whether this thread is starting entries of line, and so holds its start lock.
bool startingOn(const HostLine* line) {
    for (const auto* starting = tStarting; starting != nullptr; starting = starting->outer) {
        if (starting->line == line) return true;
    }
    return false;
}

// Marks this thread as starting entries of a line for as long as it lives, however the scope is left.
class StartingScope {
public:
    explicit StartingScope(const HostLine* line) : starting_{line, tStarting} { tStarting = &starting_; }
    ~StartingScope() { tStarting = starting_.outer; }
    StartingScope(const StartingScope&) = delete;
    StartingScope& operator=(const StartingScope&) = delete;

private:
    Starting starting_;
};

}  // namespace

HostLine& HostLine::shared() {
    static auto* line = new HostLine();
    return *line;
}

HostLine::Lane HostLine::lane(const void* network, const std::optional<platform::URL>& url) {
    Lane lane{network, {}};
    if (!url) return lane;
    const auto host = url->host();
    if (!host) return lane;
    const auto scheme = url->scheme().value_or("");
    // The network's limit is per host name and port, whatever their letter case or whether the port is written.
    std::string name = *host;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const int port = url->port().value_or(scheme == "https" ? 443 : 80);
    lane.origin = scheme + "://" + name + ":" + std::to_string(port);
    return lane;
}

void HostLine::add(const Lane& lane, std::size_t width, std::vector<Entry> entries) {
    {
        platform::MutexLock guard(lock_);
        auto& queue = queues_[lane];
        queue.width = std::max<std::size_t>(width, 1);
        for (auto& entry : entries) queue.waiting.push_back(std::move(entry));
    }
    pump();
}

void HostLine::ended(const Lane& lane) {
    {
        platform::MutexLock guard(lock_);
        auto found = queues_.find(lane);
        if (found == queues_.end()) return;
        auto& queue = found->second;
        if (queue.held != 0) --queue.held;
        if (queue.held == 0 && queue.waiting.empty()) queues_.erase(found);
    }
    pump();
}

void HostLine::withdraw(const void* group) {
    if (group == nullptr) return;
    std::vector<Entry> withdrawn;
    if (startingOn(this)) {
        // From inside a start: this thread holds the start lock, so no other start is under way.
        withdrawn = takeWaiting(group);
    } else {
        platform::MutexLock starting(startLock_);
        withdrawn = takeWaiting(group);
    }
    for (auto& entry : withdrawn) {
        if (entry.withdraw) entry.withdraw();
    }
}

std::vector<HostLine::Entry> HostLine::takeWaiting(const void* group) {
    std::vector<Entry> taken;
    platform::MutexLock guard(lock_);
    for (auto it = queues_.begin(); it != queues_.end();) {
        auto& waiting = it->second.waiting;
        for (auto& entry : waiting) {
            if (entry.group == group) taken.push_back(std::move(entry));
        }
        std::erase_if(waiting, [&](const Entry& entry) { return entry.group == group; });
        it = it->second.held == 0 && waiting.empty() ? queues_.erase(it) : std::next(it);
    }
    return taken;
}

void HostLine::pump() {
    // A start whose request ends at once (it could not be made) frees its place from inside the loop below, which
    // goes on by itself.
    if (startingOn(this)) return;
    // One thread starts at a time, so that a withdrawal waits for a start under way rather than miss it.
    platform::MutexLock starting(startLock_);
    const StartingScope scope(this);
    // A start that throws has used its entry up, and its place went with its slot; the others still start.
    std::exception_ptr thrown;
    for (;;) {
        Entry next;
        Slot slot;
        {
            platform::MutexLock guard(lock_);
            auto ready = std::find_if(queues_.begin(), queues_.end(), [](const auto& queue) {
                return !queue.second.waiting.empty() && queue.second.held < queue.second.width;
            });
            if (ready == queues_.end()) break;
            auto& queue = ready->second;
            next = std::move(queue.waiting.front());
            queue.waiting.pop_front();
            ++queue.held;
            slot.place_ = std::make_shared<const Place>(*this, ready->first);
        }
        try {
            next.start(std::move(slot));
        } catch (...) {
            if (!thrown) thrown = std::current_exception();
        }
    }
    if (thrown) std::rethrow_exception(thrown);
}

}  // namespace orbelan
