#include "platform/system/Console.h"

#include <cstdio>
#include <mutex>

namespace orbelan::platform {
namespace {

// Guards the capture chain and every capture's lines, and keeps whole lines together on stdout.
std::mutex& consoleMutex() {
    static std::mutex mutex;
    return mutex;
}

Console::Capture* gInnermostCapture = nullptr;

}  // namespace

void Console::writeLine(std::string_view line) {
    std::lock_guard lock(consoleMutex());
    if (gInnermostCapture) {
        gInnermostCapture->lines_.emplace_back(line);
        return;
    }
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

Console::Capture::Capture() {
    std::lock_guard lock(consoleMutex());
    previous_ = gInnermostCapture;
    gInnermostCapture = this;
}

Console::Capture::~Capture() {
    std::lock_guard lock(consoleMutex());
    // Captures end in reverse order of creation; unlink this one wherever it sits to stay safe otherwise.
    for (Capture** link = &gInnermostCapture; *link; link = &(*link)->previous_) {
        if (*link == this) {
            *link = previous_;
            break;
        }
    }
}

std::vector<std::string> Console::Capture::lines() const {
    std::lock_guard lock(consoleMutex());
    return lines_;
}

}  // namespace orbelan::platform
