#pragma once

// Small builders for tracker tests: documents written in code, and a recorder of every batch of tracking
// URLs the kit hands to the host's hook. URLs point at a closed loopback port, so nothing leaves the host.

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orbelan/Models/VAST/VastModel.h"
#include "orbelan/VAST/TrackingRequester.h"
#include "orbelan/VAST/VastClient.h"
#include "platform/net/URL.h"

namespace orbelan::trackertest {

inline platform::URL url(const std::string& name) {
    auto parsed = platform::URL::parse("http://127.0.0.1:1/" + name);
    if (!parsed) ADD_FAILURE() << "not a URL: " << name;
    return parsed.value_or(platform::URL());
}

inline VastTrackingEvent event(TrackingEventType type, std::optional<std::string> name,
                               std::optional<double> offset = std::nullopt) {
    VastTrackingEvent e;
    e.type = type;
    e.offset = offset;
    if (name) e.url = url(*name);
    return e;
}

inline VastCreative linearCreative(std::optional<double> duration, std::vector<VastTrackingEvent> events = {}) {
    VastLinearCreative linear;
    linear.duration = duration;
    linear.trackingEvents = std::move(events);
    VastCreative creative;
    creative.linear = std::move(linear);
    return creative;
}

inline VastCreative nonLinearCreative() {
    VastCreative creative;
    creative.nonLinearAds = VastNonLinearAdsCreative{};
    return creative;
}

inline VastAd ad(std::string id, std::optional<std::int64_t> sequence, std::vector<VastCreative> creatives,
                 std::vector<std::string> impressions = {}) {
    VastAd a;
    a.id = std::move(id);
    a.sequence = sequence;
    a.creatives = std::move(creatives);
    for (const auto& name : impressions) {
        VastImpression impression;
        impression.url = url(name);
        a.impressions.push_back(impression);
    }
    return a;
}

inline VastModel document(std::vector<VastAd> ads) {
    VastModel model;
    model.version = "4.0";
    model.ads = std::move(ads);
    return model;
}

/// One batch as the hook saw it: its label and the last path segment of each URL.
struct Batch {
    std::string label;
    std::vector<std::string> names;
    friend bool operator==(const Batch&, const Batch&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Batch& batch) {
    out << batch.label << "[";
    for (const auto& name : batch.names) out << name << ";";
    return out << "]";
}

/// Installs itself as the tracking hook for its lifetime and keeps every batch; extra lines (delegate
/// notices) can be interleaved with note(). Every request starts at once, so each batch reaches it inside
/// the call that fired it.
class BatchLog {
public:
    BatchLog() {
        TrackingRequester::setShared(std::make_shared<TrackingRequester>(TrackingRequester::Limits{
            .maxConcurrent = 100000, .maxQueued = 100000, .maxConcurrentPerHost = 100000, .maxQueuedPerHost = 100000}));
        VastClient::setTrackingLogOutput([this](const std::string& label, const std::vector<platform::URL>& urls) {
            Batch batch{label, {}};
            for (const auto& u : urls) {
                const auto& text = u.absoluteString();
                batch.names.push_back(text.substr(text.rfind('/') + 1));
            }
            std::lock_guard lock(mutex_);
            batches_.push_back(std::move(batch));
        });
    }
    ~BatchLog() {
        VastClient::setTrackingLogOutput(nullptr);
        TrackingRequester::setShared(nullptr);
    }
    BatchLog(const BatchLog&) = delete;
    BatchLog& operator=(const BatchLog&) = delete;

    void note(std::string line) {
        std::lock_guard lock(mutex_);
        batches_.push_back({std::move(line), {}});
    }
    std::vector<Batch> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(batches_, {});
    }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const auto& batch : take()) out.push_back(batch.label);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<Batch> batches_;
};

}  // namespace orbelan::trackertest
