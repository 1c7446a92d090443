#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>

#include "orbelan/Analytics/Events/RawEvent.h"
#include "orbelan/Analytics/Logging/LogFilterKind.h"
#include "orbelan/Analytics/Logging/LoggingType.h"
#include "platform/Export.h"
#include "platform/time/Clock.h"

namespace orbelan {

/// One log, metric or history message, as log targets see it.
class ORBELAN_EXPORT LogMessage {
public:
    virtual ~LogMessage() = default;

    /// How serious the message is.
    virtual LogFilterKind kind() const = 0;
    /// A heading ("Counter" or "Gauge" for metrics).
    virtual const std::optional<std::string>& title() const = 0;
    /// The text (a metric's name; empty for history).
    virtual const std::string& message() const = 0;
    /// The event a history message is about.
    virtual const EventPtr<RawEvent>& event() const = 0;
    /// The name of the function that wrote the message.
    virtual const std::optional<std::string>& function() const = 0;
    /// The line that wrote the message.
    virtual std::optional<std::int64_t> line() const = 0;
    /// Which destination the message is for.
    virtual LoggingType::LogDestination logType() const = 0;
    /// When the message was made.
    virtual platform::Clock::WallTimePoint dateTime() const = 0;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
