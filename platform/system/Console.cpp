#include "platform/system/Console.h"

#include <cstdio>

namespace orbelan::platform {
namespace {

CaptureStack<std::string>& captures() {
    static CaptureStack<std::string> stack;
    return stack;
}

// Keeps whole lines together on stdout.
Mutex& outputMutex() {
    static Mutex mutex;
    return mutex;
}

}  // namespace

void Console::writeLine(std::string_view line) {
    std::string text(line);
    if (captures().offer(text)) return;
    text += '\n';
    MutexLock lock(outputMutex());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

Console::Capture::Capture() : CaptureStack<std::string>::Capture(captures()) {}

}  // namespace orbelan::platform
