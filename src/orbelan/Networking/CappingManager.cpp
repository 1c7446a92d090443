#include "orbelan/Networking/CappingManager.h"

#include "platform/system/Fatal.h"

namespace orbelan {
namespace {

Atomic<std::shared_ptr<CappingManager>>& slot() {
    static Atomic<std::shared_ptr<CappingManager>> instance;
    return instance;
}

}  // namespace

std::shared_ptr<CappingManager> CappingManager::shared() {
    auto manager = slot().get();
    if (!manager) {
        platform::fatalError(
            "[OrbelanUniversalSDK] Use CappingManager before setup. Please call `OrbelanUniversalSDK.start()` "
            "before you do any other things in OrbelanUniversalSDK.");
    }
    return manager;
}

void CappingManager::setShared(std::shared_ptr<CappingManager> manager) { slot().set(std::move(manager)); }

bool CappingManager::isBlacklisted() const {
    auto record = config_.get();
    return record && record->isBlacklist == 1;
}

}  // namespace orbelan
