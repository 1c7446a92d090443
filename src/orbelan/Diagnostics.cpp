/*
 * Turns the host's choice into two console settings, a sink and a silenced flag, and passes the
 * system log switch through separately.
 */
#include "orbelan/Diagnostics.h"

#include <utility>

#include "platform/system/Console.h"
#include "platform/system/SystemLog.h"

namespace orbelan {

void Diagnostics::writeToStandardError() {
    platform::Console::setSink(nullptr);
    platform::Console::setSilenced(false);
}

// The sink stays installed; writeToStandardError() or setHandler() clears the flag again.
void Diagnostics::silence() { platform::Console::setSilenced(true); }

void Diagnostics::setHandler(Handler handler) {
    if (!handler) {
        writeToStandardError();
        return;
    }
    platform::Console::setSink([handler = std::move(handler)](platform::Console::Level level, std::string_view line) {
        handler(level == platform::Console::Level::error ? Level::error : Level::info, line);
    });
    // Silence ends only after the new sink is in place.
    platform::Console::setSilenced(false);
}

void Diagnostics::setSystemLogEnabled(bool enabled) { platform::SystemLog::setSyslogEnabled(enabled); }

}  // namespace orbelan
