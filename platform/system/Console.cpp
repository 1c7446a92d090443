#include "platform/system/Console.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

CaptureStack<std::string>& consoleCaptures() {
    static CaptureStack<std::string> stack;
    return stack;
}

// Where lines go. Standard error by default: a library must not write into a command-line host's output.
struct Output {
    Mutex mutex;
    std::shared_ptr<const Console::Sink> sink GUARDED_BY(mutex);
    bool silenced GUARDED_BY(mutex) = false;
};

Output& output() {
    static Output* state = new Output();  // never destroyed: threads may still write during static destruction
    return *state;
}

}  // namespace

void Console::writeLine(std::string_view line, Level level) {
    std::string text(line);
    if (consoleCaptures().offer(text)) return;
    Output& out = output();
    std::shared_ptr<const Sink> sink;
    {
        MutexLock lock(out.mutex);
        if (out.silenced) return;
        sink = out.sink;
        if (!sink) {
            // Whole lines stay together while the lock is held.
            text += '\n';
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fflush(stderr);
            return;
        }
    }
    // Outside the lock: the host's sink may itself call into the kit.
    (*sink)(level, text);
}

void Console::setSink(Sink sink) {
    Output& out = output();
    MutexLock lock(out.mutex);
    out.sink = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
}

void Console::setSilenced(bool silenced) {
    Output& out = output();
    MutexLock lock(out.mutex);
    out.silenced = silenced;
}

Console::Capture::Capture() : CaptureStack<std::string>::Capture(consoleCaptures()) {}

}  // namespace orbelan::platform
