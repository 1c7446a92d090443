#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orbelan/Analytics/Logging/LogFilterKind.h"
#include "orbelan/Core/InternalLog.h"

namespace orbelan {

/// The analytics engine.
class Analytics {
public:
    /// Takes the engine's internal logs: the analytics instance whose log plugin was configured last.
    using InternalLogReceiver = InternalLog::Receiver;

    /// The engine's internal log entry, callable from anywhere: writes to the kit's InternalLog, whose current
    /// receiver (if one is alive) gets the message on the calling thread.
    static void internalLog(std::string_view message, std::optional<LogFilterKind> kind, std::string_view function,
                            std::int64_t line);

    /// Makes receiver (held weakly) the one that internal logs go to, replacing the previous one.
    static void setInternalLogReceiver(std::weak_ptr<InternalLogReceiver> receiver);
};

}  // namespace orbelan
