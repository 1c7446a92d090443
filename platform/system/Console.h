#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/system/CaptureStack.h"

namespace orbelan::platform {

/// The process's standard output, one whole line at a time.
class Console {
public:
    /// Writes line and a line feed to standard output as one piece, or hands it to the innermost Capture.
    static void writeLine(std::string_view line);

    /// While alive, collects every line written (from any thread) instead of printing it; captures nest.
    class Capture : public CaptureStack<std::string>::Capture {
    public:
        Capture();
        /// The lines collected so far, without their line feeds.
        std::vector<std::string> lines() const { return items(); }
    };
};

}  // namespace orbelan::platform
