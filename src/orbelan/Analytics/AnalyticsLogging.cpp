// Analytics: the logging operations, the engine's side of the internal log, and internal error reports.

#include <cctype>

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/AnalyticsError.h"
#include "orbelan/Analytics/Logging/LogFactory.h"
#include "orbelan/Analytics/Logging/OrbelanLog.h"

namespace orbelan {
namespace {

// Calls fn with every log plugin among the engine's plugins, in the order of apply().
template <class Fn>
void forEachLogPlugin(const Analytics& engine, Fn&& fn) {
    // Every log plugin found is visited, not just the first, so two of them both get the same
    // line.
    engine.apply([&](const std::shared_ptr<Plugin>& plugin) {
        if (auto* log = dynamic_cast<OrbelanLog*>(plugin.get())) fn(*log);
    });
}

// The cast matters: std::isalnum has undefined behaviour for a negative char, which a byte of
// non-ASCII text can be.
bool isKeyCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// A key this short is a common word or letter: masking it would garble the line and hide nothing.
constexpr std::size_t kShortestMaskedKey = 6;

// The message with every stand-alone occurrence of the write key masked: internal lines may quote paths
// and texts built from it, and the system log is readable beyond the app.
std::string withoutWriteKey(std::string message, const std::string& writeKey) {
    // This also covers the empty key, which find() would report at every position.
    if (writeKey.size() < kShortestMaskedKey) return message;
    static constexpr std::string_view kMask = "<writeKey>";
    // With key "abc123", "v1/abc123/x" matches at 3 between two slashes and becomes
    // "v1/<writeKey>/x", and the search resumes at 13. In "xabc123" the match at 1 follows a
    // letter, so it stays and the search resumes at 2.
    for (std::size_t at = message.find(writeKey); at != std::string::npos; at = message.find(writeKey, at)) {
        const bool startsToken = at == 0 || !isKeyCharacter(message[at - 1]);
        const std::size_t end = at + writeKey.size();
        const bool endsToken = end == message.size() || !isKeyCharacter(message[end]);
        if (startsToken && endsToken) {
            message.replace(at, writeKey.size(), kMask);
            // Resuming behind the mask keeps its own text out of the search; a key of "writeKey"
            // would otherwise match inside each mask and the loop would never end.
            at += kMask.size();
        } else {
            // One step, not the key's length, because a stand-alone occurrence may overlap the one
            // just passed over.
            at += 1;
        }
    }
    return message;
}

std::string reportText(const AnyError& error) { return "An internal error occurred: " + error.description(); }

}  // namespace

// The engine must already be owned by a shared_ptr, since shared_from_this() throws
// std::bad_weak_ptr otherwise; this rules out a call from its constructor.
std::weak_ptr<Analytics::InternalLogReceiver> Analytics::internalLogReceiver() {
    // Shares the engine's ownership: the receiver lives exactly as long as the engine.
    return std::shared_ptr<InternalLogReceiver>(shared_from_this(), &logReceiver_);
}

void Analytics::LogReceiver::internalLog(const std::string& message, std::optional<LogFilterKind> kind,
                                         const std::string& function, std::int64_t line) {
    // Masked once, ahead of the loop, so that each plugin's targets receive the same masked text.
    const std::string text = withoutWriteKey(message, engine_.configuration()->values.writeKey);
    forEachLogPlugin(engine_, [&](OrbelanLog& log) {
        LogFactory::GenericLog entry;
        // Without a kind the line takes the plugin's own filter kind, so one message may go out
        // under different kinds.
        entry.kind_ = kind.value_or(log.filterKind());
        entry.message_ = text;
        entry.function_ = function;
        entry.line_ = line;
        log.sendToTargets(entry, LoggingType::LogDestination::log);
    });
}

// Does the work of log() for one plugin. The cheap global switch is tested before the cast, and a
// plugin that is no log plugin is passed over silently, so log() can hand over whatever apply()
// visits.
void Analytics::logToPlugin(const std::shared_ptr<Plugin>& plugin, std::string_view message,
                            std::optional<LogFilterKind> kind, std::string_view function, std::int64_t line) {
    if (!OrbelanLog::loggingEnabled()) return;
    auto* log = dynamic_cast<OrbelanLog*>(plugin.get());
    if (log == nullptr) return;
    LogFactory::GenericLog entry;
    entry.kind_ = kind.value_or(log->filterKind());
    entry.message_ = std::string(message);
    entry.function_ = std::string(function);
    entry.line_ = line;
    log->sendToTargets(entry, LoggingType::LogDestination::log);
}

void Analytics::log(std::string_view message, std::optional<LogFilterKind> kind, std::string_view function,
                    std::int64_t line) const {
    apply([&](const std::shared_ptr<Plugin>& plugin) { logToPlugin(plugin, message, kind, function, line); });
}

void Analytics::metric(MetricType type, std::string_view name, double value,
                       const std::optional<std::vector<std::string>>&) const {
    if (!OrbelanLog::loggingEnabled()) return;
    forEachLogPlugin(*this, [&](OrbelanLog& log) {
        LogFactory::MetricLog entry;
        // Anything but a counter is titled "Gauge"; a new MetricType would need its own case here.
        entry.title_ = type == MetricType::counter ? "Counter" : "Gauge";
        entry.message_ = std::string(name);
        entry.value = value;
        log.sendToTargets(entry, LoggingType::LogDestination::metric);
    });
}

void Analytics::history(EventPtr<RawEvent> event, std::any sender, std::string_view function, std::int64_t line) const {
    if (!OrbelanLog::loggingEnabled()) return;
    forEachLogPlugin(*this, [&](OrbelanLog& log) {
        LogFactory::HistoryLog entry;
        // Event and sender are copied into each entry, not moved, because a further log plugin
        // needs them too.
        entry.event_ = event;
        entry.function_ = std::string(function);
        entry.line_ = line;
        entry.sender = sender;
        log.sendToTargets(entry, LoggingType::LogDestination::history);
    });
}

// A null target is refused once, before any plugin is asked, and reaches the error handler as well
// as the log. A refusal by a single plugin is only logged, and the remaining plugins are still
// offered the target.
void Analytics::add(const std::shared_ptr<LogTarget>& target, const LoggingType& type) const {
    if (!target) {
        reportInternalError(AnyError(AnalyticsError::pluginError(AnyError(OrbelanLog::missingTarget()))));
        return;
    }
    forEachLogPlugin(*this, [&](OrbelanLog& log) {
        auto added = log.add(target, type);
        if (!added) {
            internalLog("Could not add target: " + added.error().localizedDescription(), LogFilterKind::error,
                        "add(target:type:)", 195);
        }
    });
}

// Not gated by loggingEnabled() here, unlike metric() and history().
void Analytics::logFlush() const {
    forEachLogPlugin(*this, [](OrbelanLog& log) { log.flush(); });
}

// Handler and log both get the translated error. The handler runs first, synchronously on the
// caller's thread, so the log line waits until it returns.
void Analytics::reportInternalError(const AnyError& error, bool) const {
    const AnyError reported = AnalyticsError::translate(error);
    if (const auto& handler = configuration()->values.errorHandler) handler(reported);
    internalLog(reportText(reported), LogFilterKind::error, "reportInternalError(_:fatal:)", 67);
}

// The error handler belongs to an engine's configuration, so with no engine the log is the only
// place this error goes.
void Analytics::reportInternalErrorWithoutEngine(const AnyError& error, bool) {
    internalLog(reportText(AnalyticsError::translate(error)), LogFilterKind::error, "reportInternalError(_:fatal:)",
                77);
}

}  // namespace orbelan
