/*
 * Offers each entry to the capture stack first; only when no capture takes it, and syslog has been
 * switched on, does it go to the system. The stack and the switch are shared by every thread in
 * the process.
 */
#include "platform/system/SystemLog.h"

#include <syslog.h>

#include <atomic>

namespace orbelan::platform {
namespace {

// A function-local static is built on first use, so code that logs while other statics are still
// being set up finds it ready.
CaptureStack<SystemLog::Entry>& logCaptures() {
    static CaptureStack<SystemLog::Entry> stack;
    return stack;
}

std::atomic<bool> gSyslogEnabled{false};

int priorityOf(SystemLog::Level level) {
    switch (level) {
        case SystemLog::Level::debug: return LOG_DEBUG;
        case SystemLog::Level::info: return LOG_INFO;
        case SystemLog::Level::defaultLevel: return LOG_NOTICE;
        case SystemLog::Level::error: return LOG_ERR;
        case SystemLog::Level::fault: return LOG_CRIT;
    }
    return LOG_NOTICE;
}

}  // namespace

void SystemLog::write(std::string_view subsystem, std::string_view category, Level level, std::string_view text) {
    Entry entry{std::string(subsystem), std::string(category), level, std::string(text)};
    if (logCaptures().offer(entry)) return;
    if (!gSyslogEnabled.load()) return;
    // The text is an argument, never the format, so a "%" in a message is printed as it is.
    syslog(LOG_USER | priorityOf(level), "[%s/%s] %s", entry.subsystem.c_str(), entry.category.c_str(),
           entry.text.c_str());
}

void SystemLog::setSyslogEnabled(bool enabled) { gSyslogEnabled.store(enabled); }

SystemLog::Capture::Capture() : CaptureStack<Entry>::Capture(logCaptures()) {}

}  // namespace orbelan::platform
