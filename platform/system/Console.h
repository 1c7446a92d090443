#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/CaptureStack.h"

namespace orbelan::platform {

/// The kit's console: standard error, one whole line at a time, unless the host redirects or silences it.
class Console {
public:
    /// How much a line matters to the host: news, or a failure the host may want to act on.
    enum class Level { info, error };
    /// Receives each line (without its line feed) on the thread that wrote it.
    using Sink = std::function<void(Level level, std::string_view line)>;

    /// Writes line and a line feed to standard error as one piece, hands it to the host's sink, or to the
    /// innermost Capture.
    static void writeLine(std::string_view line, Level level = Level::info);

    /// Sends every later line to sink instead of standard error; an empty sink restores standard error.
    static void setSink(Sink sink);
    /// Drops every later line (true) or writes them again (false).
    static void setSilenced(bool silenced);

    /// While alive, collects every line written (from any thread) instead of printing it; captures nest.
    class Capture : public CaptureStack<std::string>::Capture {
    public:
        Capture();
        /// The lines collected so far, without their line feeds.
        std::vector<std::string> lines() const { return items(); }
    };
};

}  // namespace orbelan::platform
