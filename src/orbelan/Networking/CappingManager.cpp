/*
 * Publishes the process-wide manager through a named slot and answers the blacklist question from
 * its capping record.
 */
#include "orbelan/Networking/CappingManager.h"

#include "orbelan/Utils/SharedSlot.h"

namespace orbelan {
namespace {

SharedSlot<CappingManager>& cappingSlot() {
    static SharedSlot<CappingManager> instance("CappingManager");
    return instance;
}

}  // namespace

std::shared_ptr<CappingManager> CappingManager::shared() { return cappingSlot().get(); }

void CappingManager::setShared(std::shared_ptr<CappingManager> manager) { cappingSlot().set(std::move(manager)); }

bool CappingManager::isBlacklisted() const {
    // One local copy serves both the presence check and the read, so a concurrent setConfig cannot
    // fall between them.
    auto record = config_.get();
    return record && record->isBlacklist == 1;
}

}  // namespace orbelan
