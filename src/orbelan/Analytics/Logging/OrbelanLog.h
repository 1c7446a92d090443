#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <atomic>
#include <memory>
#include <unordered_map>

#include "orbelan/Analytics/Logging/LogFilterKind.h"
#include "orbelan/Analytics/Logging/LogTarget.h"
#include "orbelan/Analytics/Logging/LoggingType.h"
#include "orbelan/Analytics/Plugins/EventPlugin.h"
#include "platform/Expected.h"
#include "platform/Export.h"
#include "platform/foundation/DomainError.h"
#include "platform/thread/Mutex.h"

namespace orbelan {

/// The engine's log plugin: keeps log targets, each registered for the destinations it serves, and hands
/// every message to the targets of its destination. Events pass it unchanged.
class ORBELAN_EXPORT OrbelanLog : public UtilityPlugin {
public:
    /// The registered targets, at most one per LoggingType and one per target class.
    using LoggingMediator = std::unordered_map<LoggingType, std::shared_ptr<LogTarget>, LoggingTypeHash>;

    PluginType type() const override { return PluginType::utility; }

    /// The kind given to a message logged without one (debug unless changed); it holds nothing back.
    LogFilterKind filterKind() const { return filterKind_.load(); }
    void setFilterKind(LogFilterKind kind) { filterKind_.store(kind); }

    /// Attaches the plugin, makes its engine the one internal log lines go to, and registers a system-log
    /// target for log lines (kept when one is already there).
    void configure(const std::shared_ptr<Analytics>& analytics) override;
    /// Registers target under type, replacing a target registered under an equal type. Refused with the
    /// error of domain "Target already exists", code 2002, when a target of the same class is registered,
    /// and with missingTarget() when target is null.
    platform::Expected<void, platform::DomainError> add(std::shared_ptr<LogTarget> target, const LoggingType& type);
    /// The refusal of a null target: domain "Target is missing", code 2001.
    static platform::DomainError missingTarget();
    /// Flushes every target.
    void flush() override;
    /// Hands message to every target whose type serves destination, once each.
    void sendToTargets(const LogMessage& message, LoggingType::LogDestination destination) const;
    /// A copy of the registered targets.
    LoggingMediator loggingMediator() const;

    /// The process-wide switch of the public logging operations; off at start, never turned on by the kit.
    static bool loggingEnabled();
    static void setLoggingEnabled(bool enabled);

private:
    std::atomic<LogFilterKind> filterKind_{LogFilterKind::debug};
    mutable platform::Mutex lock_;
    LoggingMediator loggingMediator_ GUARDED_BY(lock_);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
