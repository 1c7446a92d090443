#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <functional>
#include <string_view>

#include "platform/Export.h"

namespace orbelan {

/// Where the kit's console lines ("DMP tracking result: ...", start-up failures, a data folder that stops
/// taking events) go: standard error by default, or the host's handler, or nowhere; and whether its internal
/// errors also reach the system log.
/// The handler must not throw: a throw ends the process on a kit thread, and leaves the kit's work half done on the
/// main thread.
class ORBELAN_EXPORT Diagnostics {
public:
    /// News, or a failure the host may want to act on.
    enum class Level { info = 0, error = 1 };
    /// Receives each line (without a line feed) on the kit's thread that wrote it; it must not block long.
    using Handler = std::function<void(Level level, std::string_view line)>;

    /// Lines go to standard error (the default).
    static void writeToStandardError();
    /// Lines go nowhere.
    static void silence();
    /// Each line goes to handler instead; an empty handler means standard error.
    static void setHandler(Handler handler);
    /// Also writes the kit's internal errors and refused log targets to syslog (the journal); off at start.
    static void setSystemLogEnabled(bool enabled);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
