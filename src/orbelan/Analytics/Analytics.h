#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orbelan/Analytics/Logging/LogFilterKind.h"

namespace orbelan {

/// The analytics engine.
class Analytics {
public:
    /// Takes the engine's internal logs: the analytics instance whose log plugin was configured last.
    class InternalLogReceiver {
    public:
        virtual ~InternalLogReceiver() = default;
        /// Logs message as kind (the receiver's own filter kind when absent), naming the calling function and line.
        virtual void internalLog(const std::string& message, std::optional<LogFilterKind> kind,
                                 const std::string& function, std::int64_t line) = 0;
    };

    /// The engine's internal log entry, callable from anywhere: hands the message to the current receiver,
    /// if one is alive, on the calling thread; otherwise does nothing.
    static void internalLog(std::string_view message, std::optional<LogFilterKind> kind, std::string_view function,
                            std::int64_t line);

    /// Makes receiver (held weakly) the one that internal logs go to, replacing the previous one.
    static void setInternalLogReceiver(std::weak_ptr<InternalLogReceiver> receiver);
};

}  // namespace orbelan
