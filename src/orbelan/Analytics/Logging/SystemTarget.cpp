/*
 * Turns a log message into one text entry and writes it to the system log. The destination picks
 * the category, while the kind picks both the word in the text and the level.
 */
#include "orbelan/Analytics/Logging/SystemTarget.h"

#include <string>

#include "platform/system/SystemLog.h"

namespace orbelan {
namespace {

constexpr std::string_view kSubsystem = "Orbelan";

std::string_view categoryOf(LoggingType::LogDestination destination) {
    switch (destination) {
        case LoggingType::LogDestination::log: return "Log";
        case LoggingType::LogDestination::metric: return "Metrics";
        case LoggingType::LogDestination::history: return "History";
    }
    // Reached only by a value outside the enumerators, which falls back to the plain log category.
    return "Log";
}

std::string_view kindText(LogFilterKind kind) {
    switch (kind) {
        case LogFilterKind::error: return "ERROR";
        case LogFilterKind::warning: return "WARNING";
        case LogFilterKind::debug: return "DEBUG";
    }
    return "DEBUG";
}

platform::SystemLog::Level levelOf(LogFilterKind kind) {
    switch (kind) {
        case LogFilterKind::error: return platform::SystemLog::Level::error;
        case LogFilterKind::warning: return platform::SystemLog::Level::debug;
        case LogFilterKind::debug: return platform::SystemLog::Level::info;
    }
    return platform::SystemLog::Level::info;
}

}  // namespace

void SystemTarget::parseLog(const LogMessage& message) {
    std::string location;
    // A function without a line, or a line without a function, leaves the location empty.
    if (message.function() && message.line()) {
        location = " - " + *message.function() + ":" + std::to_string(*message.line());
    }
    std::string text = "[Orbelan ";
    text += kindText(message.kind());
    text += ' ';
    text += location;
    text += "]\n";
    text += message.message();
    text += '\n';
    platform::SystemLog::write(kSubsystem, categoryOf(message.logType()), levelOf(message.kind()), text);
}

}  // namespace orbelan
