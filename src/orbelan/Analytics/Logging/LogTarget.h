#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include "orbelan/Analytics/Logging/LogMessage.h"
#include "platform/Export.h"

namespace orbelan {

/// An output of the log plugin. Targets are called from any thread that logs.
/// Its methods must not throw: a throw ends the process on a kit thread, and leaves the kit's work half done on the
/// main thread.
class ORBELAN_EXPORT LogTarget {
public:
    virtual ~LogTarget() = default;

    /// Receives one message.
    virtual void parseLog(const LogMessage& message) = 0;
    /// Pushes out anything buffered; does nothing by default.
    virtual void flush() {}
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
