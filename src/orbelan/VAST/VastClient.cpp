#include "orbelan/VAST/VastClient.h"

#include <mutex>
#include <utility>

#include "orbelan/VAST/VMAPParser.h"
#include "orbelan/VAST/VastParser.h"

namespace orbelan {
namespace {

struct HookSlot {
    std::mutex mutex;
    VastClient::TrackingLogOutput hook;
};

HookSlot& hookSlot() {
    static HookSlot slot;
    return slot;
}

}  // namespace

void VastClient::parseVastData(std::string bytes, std::optional<std::string> requestId, Completion completion) const {
    // The driver keeps itself alive through the work it schedules.
    VastParser::make(options_, std::move(requestId))->parse(std::move(bytes), std::move(completion));
}

platform::Expected<VMAPModel, VMAPError> VastClient::parseVMAP(const platform::URL& url) const {
    if (options_.cachedVMAPModel) return *options_.cachedVMAPModel;
    VMAPParser parser(options_);
    return parser.parse(url);
}

VastClient::TrackingLogOutput VastClient::trackingLogOutput() {
    auto& slot = hookSlot();
    std::lock_guard lock(slot.mutex);
    return slot.hook;
}

void VastClient::setTrackingLogOutput(TrackingLogOutput hook) {
    auto& slot = hookSlot();
    std::unique_lock lock(slot.mutex);
    std::swap(slot.hook, hook);
    lock.unlock();  // the old hook's captures are released outside the lock
}

}  // namespace orbelan
