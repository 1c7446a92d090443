/*
 * Stands in for the shared ad controller, so code that asks it for a tracker ping leaves a record
 * a test can read back, compare by value and print.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orbelan/Networking/AdController.h"

namespace orbelan::testsupport {

/// An ad controller that records the pings it is asked for instead of sending them.
class RecordingAdController : public AdController {
public:
    struct Ping {
        std::string url;
        AdTrackerType type;
        friend bool operator==(const Ping&, const Ping&) = default;
    };

    /// Installs a new recorder as the shared controller.
    static std::shared_ptr<RecordingAdController> install() {
        auto recorder = std::make_shared<RecordingAdController>();
        AdController::setShared(recorder);
        return recorder;
    }

    void performTracker(std::string_view url, std::string_view requestId, AdTrackerType type) override {
        std::lock_guard lock(mutex_);
        // Keeps the URL as trackerURL returns it for this request id, so expected pings must hold
        // that result rather than the URL passed in.
        pings_.push_back(Ping{trackerURL(url, requestId), type});
    }

    std::vector<Ping> pings() const {
        std::lock_guard lock(mutex_);
        // The copy is made under the lock, so a caller can walk it while other threads go on
        // recording.
        return pings_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        pings_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Ping> pings_;
};

// Must stay in Ping's namespace, where GoogleTest finds it by argument-dependent lookup when it
// prints a failed comparison.
inline std::ostream& operator<<(std::ostream& out, const RecordingAdController::Ping& ping) {
    return out << ping.url << " (" << name(ping.type) << ")";
}

}  // namespace orbelan::testsupport
