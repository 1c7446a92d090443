#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/system/CaptureStack.h"

namespace orbelan::platform {

/// The system log: entries filed under a subsystem and a category at a level. Entries go to syslog
/// (the journal on systemd machines) once the host program asks for it, to the innermost Capture while
/// one is alive, and nowhere otherwise.
class SystemLog {
public:
    /// How serious an entry is; syslog receives LOG_DEBUG, LOG_INFO, LOG_NOTICE, LOG_ERR and LOG_CRIT.
    enum class Level { debug, info, defaultLevel, error, fault };

    /// One entry as written.
    struct Entry {
        std::string subsystem;
        std::string category;
        Level level = Level::defaultLevel;
        std::string text;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    /// Files one entry; any thread.
    static void write(std::string_view subsystem, std::string_view category, Level level, std::string_view text);
    /// Lets entries reach syslog (true) or keeps them out of it (false, the default).
    static void setSyslogEnabled(bool enabled);

    /// While alive, collects every entry written (from any thread) instead of filing it; captures nest.
    class Capture : public CaptureStack<Entry>::Capture {
    public:
        Capture();
        /// The entries collected so far.
        std::vector<Entry> entries() const { return items(); }
    };
};

}  // namespace orbelan::platform
