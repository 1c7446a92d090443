#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbelan::platform {

/// The process's standard output, one whole line at a time.
class Console {
public:
    /// Writes line and a line feed to standard output as one piece, or hands it to the innermost Capture.
    static void writeLine(std::string_view line);

    /// While alive, collects every line written (from any thread) instead of printing it; captures nest.
    class Capture {
    public:
        Capture();
        ~Capture();
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;

        /// The lines collected so far, without their line feeds.
        std::vector<std::string> lines() const;

    private:
        friend class Console;
        Capture* previous_;
        std::vector<std::string> lines_;
    };
};

}  // namespace orbelan::platform
