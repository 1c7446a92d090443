#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orbelan/VAST/TrackingRequester.h"
#include "orbelan/VAST/VastClient.h"
#include "platform/net/URL.h"

namespace orbelan::test {

/// The texts of a list of URLs.
inline std::vector<std::string> texts(const std::vector<platform::URL>& urls) {
    std::vector<std::string> out;
    for (const auto& url : urls) out.push_back(url.absoluteString());
    return out;
}

/// The text of an optional URL, "" when absent.
inline std::string text(const std::optional<platform::URL>& url) { return url ? url->absoluteString() : ""; }

/// Records every call of the tracking hook while it lives.
class HookRecorder {
public:
    struct Call {
        std::string label;
        std::vector<std::string> urls;
    };

    HookRecorder() {
        VastClient::setTrackingLogOutput([this](const std::string& label, const std::vector<platform::URL>& urls) {
            std::lock_guard lock(mutex_);
            calls_.push_back({label, texts(urls)});
        });
    }
    ~HookRecorder() { VastClient::setTrackingLogOutput(nullptr); }
    HookRecorder(const HookRecorder&) = delete;
    HookRecorder& operator=(const HookRecorder&) = delete;

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

/// While alive, every tracking request starts at once, whatever its host, so that the hook is called
/// inside track() and batches reach it in the order they were fired.
class PromptTracking {
public:
    PromptTracking() {
        TrackingRequester::setShared(std::make_shared<TrackingRequester>(TrackingRequester::Limits{
            .maxConcurrent = 100000, .maxQueued = 100000, .maxConcurrentPerHost = 100000, .maxQueuedPerHost = 100000}));
    }
    ~PromptTracking() { TrackingRequester::setShared(nullptr); }
    PromptTracking(const PromptTracking&) = delete;
    PromptTracking& operator=(const PromptTracking&) = delete;
};

/// While alive, tracking requests are dropped instead of sent (sample documents name real hosts).
class OfflineTracking {
public:
    OfflineTracking()
        : requester_(
              std::make_shared<TrackingRequester>(TrackingRequester::Limits{.maxConcurrent = 1, .maxQueued = 0})) {
        TrackingRequester::setShared(requester_);
    }
    ~OfflineTracking() { TrackingRequester::setShared(nullptr); }
    OfflineTracking(const OfflineTracking&) = delete;
    OfflineTracking& operator=(const OfflineTracking&) = delete;

    /// The requests that would have been sent (the hook hears of none of them).
    std::uint64_t dropped() const { return requester_->droppedCount(); }

private:
    std::shared_ptr<TrackingRequester> requester_;
};

}  // namespace orbelan::test
