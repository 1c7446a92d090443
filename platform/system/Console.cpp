#include "platform/system/Console.h"

#include <cstdio>

#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

// Guards the capture chain and every capture's lines, and keeps whole lines together on stdout. Constant
// initialised, so it is ready for captures and lines of other static objects.
constinit Mutex gConsoleMutex;

Console::Capture* gInnermostCapture GUARDED_BY(gConsoleMutex) = nullptr;

}  // namespace

void Console::writeLine(std::string_view line) {
    MutexLock lock(gConsoleMutex);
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
    MutexLock lock(gConsoleMutex);
    previous_ = gInnermostCapture;
    gInnermostCapture = this;
}

Console::Capture::~Capture() {
    MutexLock lock(gConsoleMutex);
    // Captures end in reverse order of creation; unlink this one wherever it sits to stay safe otherwise.
    for (Capture** link = &gInnermostCapture; *link; link = &(*link)->previous_) {
        if (*link == this) {
            *link = previous_;
            break;
        }
    }
}

std::vector<std::string> Console::Capture::lines() const {
    MutexLock lock(gConsoleMutex);
    return lines_;
}

}  // namespace orbelan::platform
