/*
 * Keeps the registered log targets in one locked map and fans each message out to those that serve
 * its destination. Registration changes the map under the lock, while sending and flushing first
 * copy what they need and call targets with the lock released. The public logging switch is
 * separate process-wide state, and sendToTargets does not consult it.
 */
#include "orbelan/Analytics/Logging/OrbelanLog.h"

#include <typeinfo>
#include <vector>

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/Logging/SystemTarget.h"

namespace orbelan {
namespace {

std::atomic<bool> gLoggingEnabled{false};

}  // namespace

void OrbelanLog::configure(const std::shared_ptr<Analytics>& analytics) {
    setAnalytics(analytics);
    // The result of add is dropped on purpose: a second configure is refused with code 2002, which
    // leaves the first SystemTarget in place.
    Analytics::setInternalLogReceiver(analytics->internalLogReceiver());
    (void)add(std::make_shared<SystemTarget>(), LoggingType({LoggingType::LogDestination::log}));
}

platform::Expected<void, platform::DomainError> OrbelanLog::add(std::shared_ptr<LogTarget> target,
                                                                const LoggingType& type) {
    if (!target) return platform::Unexpected(missingTarget());
    std::shared_ptr<LogTarget> replaced;  // released outside the lock
    platform::MutexLock guard(lock_);
    const LogTarget& added = *target;
    // The class check must finish before operator[] below, which inserts an empty slot for a new
    // key; a refusal after that would leave a null target for the loops to dereference.
    for (const auto& [key, registered] : loggingMediator_) {
        const LogTarget& held = *registered;
        if (typeid(held) == typeid(added)) {
            return platform::Unexpected(platform::DomainError{"Target already exists", 2002, std::nullopt});
        }
    }
    auto& slot = loggingMediator_[type];
    replaced = std::exchange(slot, std::move(target));
    return {};
}

platform::DomainError OrbelanLog::missingTarget() {
    return platform::DomainError{"Target is missing", 2001, std::nullopt};
}

void OrbelanLog::flush() {
    // Iterates over a copy, so a target may call add from its flush without deadlock or a broken
    // iterator.
    for (const auto& [type, target] : loggingMediator()) target->flush();
}

void OrbelanLog::sendToTargets(const LogMessage& message, LoggingType::LogDestination destination) const {
    std::vector<std::shared_ptr<LogTarget>> targets;
    {
        platform::MutexLock guard(lock_);
        for (const auto& [type, target] : loggingMediator_) {
            if (type.contains(destination)) targets.push_back(target);
        }
    }
    // Targets run outside the lock: one may log again or register another target.
    for (const auto& target : targets) target->parseLog(message);
}

OrbelanLog::LoggingMediator OrbelanLog::loggingMediator() const {
    platform::MutexLock guard(lock_);
    return loggingMediator_;
}

bool OrbelanLog::loggingEnabled() { return gLoggingEnabled.load(); }

void OrbelanLog::setLoggingEnabled(bool enabled) { gLoggingEnabled.store(enabled); }

}  // namespace orbelan
