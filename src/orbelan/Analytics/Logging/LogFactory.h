#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>

#include "orbelan/Analytics/Logging/LogMessage.h"

namespace orbelan::LogFactory {

/// A message whose every property is a stored field; the three kinds below add what they carry.
struct StoredLog : LogMessage {
    LogFilterKind kind_ = LogFilterKind::debug;
    std::optional<std::string> title_;
    std::string message_;
    EventPtr<RawEvent> event_;
    std::optional<std::string> function_;
    std::optional<std::int64_t> line_;
    LoggingType::LogDestination logType_;
    platform::Clock::WallTimePoint dateTime_ = platform::Clock::wallNow();

    explicit StoredLog(LoggingType::LogDestination logType) : logType_(logType) {}

    LogFilterKind kind() const override { return kind_; }
    const std::optional<std::string>& title() const override { return title_; }
    const std::string& message() const override { return message_; }
    const EventPtr<RawEvent>& event() const override { return event_; }
    const std::optional<std::string>& function() const override { return function_; }
    std::optional<std::int64_t> line() const override { return line_; }
    LoggingType::LogDestination logType() const override { return logType_; }
    platform::Clock::WallTimePoint dateTime() const override { return dateTime_; }
};

/// A plain log line.
struct GenericLog final : StoredLog {
    GenericLog() : StoredLog(LoggingType::LogDestination::log) {}
};

/// A metric with its value.
struct MetricLog final : StoredLog {
    MetricLog() : StoredLog(LoggingType::LogDestination::metric) {}
    double value = 0;
};

/// An event's history entry with its sender.
struct HistoryLog final : StoredLog {
    HistoryLog() : StoredLog(LoggingType::LogDestination::history) {}
    std::any sender;
};

}  // namespace orbelan::LogFactory
