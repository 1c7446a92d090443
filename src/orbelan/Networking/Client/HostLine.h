#pragma once

#include <compare>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/URL.h"
#include "platform/thread/Mutex.h"

namespace orbelan {

/// The kit's requests to each host, in order: no more of them are handed to the network at once than it carries to
/// that host. One handed over beyond those would wait for a connection inside the network, out of the kit's hands,
/// and go on the wire whenever one frees (once shutdown has cancelled other requests, say); here the others wait,
/// where they can be given up. Safe to use from any thread, and from inside a start.
class HostLine {
public:
    /// Where requests queue: one network (a URL session, whose connections are its own) and one host on it.
    struct Lane {
        const void* network = nullptr;
        /// Scheme, host and port, as "http://example.com:80".
        std::string origin;
        auto operator<=>(const Lane&) const = default;
    };

    /// One place on the network for a request to a lane's host, handed to an entry when it starts. Copies share
    /// it; once the last one goes, the next entry waiting in the lane starts.
    class Slot {
    public:
        Slot() = default;
        /// Whether it holds a place.
        explicit operator bool() const { return place_ != nullptr; }

    private:
        friend class HostLine;
        std::shared_ptr<const void> place_;
    };

    /// A request waiting in the line.
    struct Entry {
        /// Hands at most one request to the network, which keeps slot until the request ends.
        std::function<void(Slot slot)> start;
        /// Gives the request up before it started.
        std::function<void()> withdraw;
        /// The group that withdraw() gives up; with none the entry always starts.
        const void* group = nullptr;
    };

    /// The line of the process; never destroyed, for requests may end at exit.
    static HostLine& shared();
    /// The lane of url's host on network (an empty origin without a host).
    static Lane lane(const void* network, const std::optional<platform::URL>& url);

    /// Queues entries behind those waiting in lane, and starts waiting ones while fewer than width of its places
    /// are held. A start that throws uses its entry up and frees its place (unless it kept a copy of the slot); the
    /// other entries still start, then the first exception goes on to whatever set the starts going: the caller of
    /// add(), or, when a place's end did, std::terminate, as for any exception leaving a destructor.
    void add(const Lane& lane, std::size_t width, std::vector<Entry> entries);
    /// Gives up every waiting entry of group, once the starts under way have handed their requests over (from
    /// inside one of its starts, at once: no other is under way then).
    void withdraw(const void* group);

private:
    // A held place of a lane; frees it when it goes.
    struct Place {
        Place(HostLine& line, Lane lane) : line(line), lane(std::move(lane)) {}
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        ~Place() { line.ended(lane); }

        HostLine& line;
        const Lane lane;
    };
    struct Queue {
        std::deque<Entry> waiting;
        std::size_t held = 0;
        std::size_t width = 1;
    };

    // A held place of lane has gone: the next waiting entry starts.
    void ended(const Lane& lane);
    void pump();
    // Takes the waiting entries of group out of the line.
    std::vector<Entry> takeWaiting(const void* group);

    platform::Mutex startLock_ ACQUIRED_BEFORE(lock_);
    platform::Mutex lock_;
    std::map<Lane, Queue> queues_ GUARDED_BY(lock_);
};

}  // namespace orbelan
