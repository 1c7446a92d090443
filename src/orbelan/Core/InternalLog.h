#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orbelan/Core/LogFilterKind.h"
#include "platform/Export.h"

namespace orbelan {

/// The kit's own diagnostics channel, open to every layer. It lives here, below everything that writes
/// to it; the analytics engine registers the receiver that passes the messages on to its log plugins.
class ORBELAN_EXPORT InternalLog {
public:
    /// Takes the internal logs: the analytics instance whose log plugin was configured last.
    class Receiver {
    public:
        virtual ~Receiver() = default;
        /// Logs message as kind (the receiver's own filter kind when absent), naming the calling function and line.
        virtual void internalLog(const std::string& message, std::optional<LogFilterKind> kind,
                                 const std::string& function, std::int64_t line) = 0;
    };

    /// Hands the message to the current receiver, if one is alive, on the calling thread; otherwise does nothing.
    static void write(std::string_view message, std::optional<LogFilterKind> kind, std::string_view function,
                      std::int64_t line);

    /// Makes receiver (held weakly) the one that internal logs go to, replacing the previous one.
    static void setReceiver(std::weak_ptr<Receiver> receiver);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
