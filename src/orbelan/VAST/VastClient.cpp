#include "orbelan/VAST/VastClient.h"

#include <mutex>
#include <utility>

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
