#include "orbelan/VAST/VastClient.h"

#include <utility>

#include "orbelan/VAST/VMAPParser.h"
#include "orbelan/VAST/VastParser.h"
#include "platform/thread/Mutex.h"

namespace orbelan {
namespace {

struct HookSlot {
    platform::Mutex mutex;
    VastClient::TrackingLogOutput hook GUARDED_BY(mutex);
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
    platform::MutexLock lock(slot.mutex);
    return slot.hook;
}

void VastClient::setTrackingLogOutput(TrackingLogOutput hook) {
    auto& slot = hookSlot();
    {
        platform::MutexLock lock(slot.mutex);
        std::swap(slot.hook, hook);
    }
    // The old hook's captures are released here, outside the lock.
}

}  // namespace orbelan
