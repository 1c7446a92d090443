/*
 * Sends log lines, metrics and history records through an engine and compares what registered
 * targets and the captured system log received. Two routes are covered: internal lines, sent by a
 * static call that is given no engine and works while the logging switch is off, and the engine's
 * public operations, which deliver to targets only while it is on. The fixture gives each test a
 * fresh engine and call log, but the switch is static and outlives a test. The last two tests use
 * no engine: they check raw-value conversions and how the system target formats and classifies a
 * message.
 */
#include <gtest/gtest.h>

#include "AnalyticsTestSupport.h"
#include "orbelan/Analytics/Logging/LogFactory.h"
#include "orbelan/Analytics/Logging/OrbelanLog.h"
#include "orbelan/Analytics/Logging/SystemTarget.h"
#include "platform/system/SystemLog.h"

namespace orbelan {
namespace {

using namespace testsupport;
using Calls = std::vector<std::string>;
using LogDestination = LoggingType::LogDestination;
using platform::SystemLog;

class Logging : public ::testing::Test {
protected:
    void SetUp() override { engine = Analytics::make(configuration(false, false)); }
    void TearDown() override {
        // The test of the disabled switch asserts that it starts off, so a test that turned it on
        // must not leave it on for whichever runs next.
        OrbelanLog::setLoggingEnabled(false);
        drainMainQueue();
    }
    std::shared_ptr<OrbelanLog> logPlugin() const { return engine->find<OrbelanLog>(); }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<Analytics> engine;
};

TEST_F(Logging, InternalLinesReachTargetsServingLogLinesOnceEach) {
    struct Case {
        std::vector<LogDestination> types;
        std::size_t received;
    };
    // A target receives a log line when its list names log. Metric alone gives 0, and naming log
    // twice still gives 1, because one target is handed a line once.
    const Case cases[] = {
        {{LogDestination::metric}, 0},
        {{LogDestination::log, LogDestination::metric}, 1},
        {{LogDestination::history, LogDestination::log, LogDestination::log}, 1},
    };
    for (const auto& c : cases) {
        // GoogleTest has already called SetUp once. It is repeated to get a new engine per case,
        // since a RecordingTarget left from the case before would make the next one a refused
        // second target of its class.
        SetUp();
        log->clear();
        engine->add(std::make_shared<RecordingTarget>(log), LoggingType(c.types));
        Analytics::internalLog("line", LogFilterKind::error, "fn", 9);
        // A record reads kind|message|function|line.
        EXPECT_EQ(log->count("error|line|fn|9"), c.received);
    }
}

TEST_F(Logging, ALineWithoutAKindTakesThePluginsFilterKind) {
    engine->add(std::make_shared<RecordingTarget>(log), LoggingType({LogDestination::log}));
    Analytics::internalLog("a", std::nullopt, "f", 1);
    // The new kind applies to lines sent from here on: "a" was delivered as debug before the
    // change, "b" comes out as warning.
    logPlugin()->setFilterKind(LogFilterKind::warning);
    Analytics::internalLog("b", std::nullopt, "f", 2);
    EXPECT_EQ(log->calls(), (Calls{"debug|a|f|1", "warning|b|f|2"}));
}

TEST_F(Logging, OneTargetPerClassAndPerType) {
    platform::SystemLog::Capture capture;
    auto plugin = logPlugin();
    ASSERT_EQ(plugin->loggingMediator().size(), 1u);  // the system-log target for log lines

    // A second target of one class is refused, whatever its type.
    const auto refused = plugin->add(std::make_shared<SystemTarget>(), LoggingType({LogDestination::metric}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().domain, "Target already exists");
    EXPECT_EQ(refused.error().code, 2002);

    // Through the engine the refusal becomes an internal line instead.
    engine->add(std::make_shared<SystemTarget>(), LoggingType({LogDestination::history}));
    // The system-log target already in place writes the report. The first refusal was returned to
    // the caller and wrote nothing, so one entry is expected, not two.
    auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text,
              "[Orbelan ERROR  - add(target:type:):195]\nCould not add target: The operation couldn\u2019t be "
              "completed. (Target already exists error 2002.)\n");

    // Beside it under another type; in its place under an equal type.
    engine->add(std::make_shared<RecordingTarget>(log), LoggingType({LogDestination::log, LogDestination::history}));
    // The key [log, history] differs from the system target's [log], so both stay: 1 + 1 = 2.
    EXPECT_EQ(plugin->loggingMediator().size(), 2u);
    engine->add(std::make_shared<OtherRecordingTarget>(log), LoggingType({LogDestination::log}));
    // The key [log] equals the system target's, so this target takes its place and the size stays
    // 2.
    EXPECT_EQ(plugin->loggingMediator().size(), 2u);
    Analytics::internalLog("x", LogFilterKind::debug, "f", 1);
    EXPECT_EQ(capture.entries().size(), 1u);  // the system-log target was replaced
    // Both recording targets serve log lines and share one CallLog, so a single line is counted
    // twice.
    EXPECT_EQ(log->count("debug|x|f|1"), 2u);
    // [log, history] and [history, log] are different keys.
    class ThirdTarget : public RecordingTarget {
    public:
        using RecordingTarget::RecordingTarget;
    };
    // A class of its own is needed here, because another RecordingTarget would be refused whatever
    // its type. The reversed list is a new key, so nothing is replaced and the size goes from 2 to
    // 3.
    EXPECT_TRUE(
        plugin->add(std::make_shared<ThirdTarget>(log), LoggingType({LogDestination::history, LogDestination::log})));
    EXPECT_EQ(plugin->loggingMediator().size(), 3u);
}

TEST_F(Logging, PublicOperationsDeliverNothingWhileTheSwitchIsOff) {
    // The target serves all three destinations, so an unsuited type cannot be the reason for the
    // silence below.
    engine->add(std::make_shared<RecordingTarget>(log),
                LoggingType({LogDestination::log, LogDestination::metric, LogDestination::history}));
    ASSERT_FALSE(OrbelanLog::loggingEnabled());
    engine->log("l", LogFilterKind::debug, "f", 1);
    engine->metric(MetricType::counter, "m", 2, std::vector<std::string>{"t"});
    engine->history(trackEvent(), nullptr, "f", 3);
    // Handing the line straight to the plugin does not get round the switch either.
    Analytics::logToPlugin(logPlugin(), "p", LogFilterKind::debug, "f", 4);
    EXPECT_TRUE(log->calls().empty());

    // Flushing and registering do not depend on the switch.
    engine->logFlush();
    EXPECT_EQ(log->calls(), (Calls{"flush"}));

    OrbelanLog::setLoggingEnabled(true);
    // Drops the flush record, so that the comparison below sees the three operations alone.
    log->clear();
    engine->log("l", std::nullopt, "f", 1);
    engine->metric(MetricType::counter, "m", 2);
    engine->history(trackEvent(), nullptr, "h", 3);
    // Absent parts leave blank fields: the metric has no function or line, giving "debug|m||", and
    // the history record has no message, giving "debug||h|3". The log call without a kind falls
    // back to debug.
    EXPECT_EQ(log->calls(), (Calls{"debug|l|f|1", "debug|m||", "debug||h|3"}));
}

TEST_F(Logging, MessagesCarryWhatTheirKindPromises) {
    class Keeper : public LogTarget {
    public:
        // The message arrives by reference, so what the checks need is copied out during the call
        // instead of keeping a pointer to it.
        void parseLog(const LogMessage& message) override {
            titles.push_back(message.title().value_or("-"));
            types.push_back(message.logType());
            events.push_back(message.event() != nullptr);
        }
        std::vector<std::string> titles;
        std::vector<LogDestination> types;
        std::vector<bool> events;
    };
    auto keeper = std::make_shared<Keeper>();
    engine->add(keeper, LoggingType({LogDestination::metric, LogDestination::history}));
    OrbelanLog::setLoggingEnabled(true);
    engine->metric(MetricType::counter, "c", 1);
    engine->metric(MetricType::gauge, "g", 1);
    engine->history(trackEvent(), std::string("sender"), "h", 3);
    // A metric's title names its type. The history record has no title, even with a sender given,
    // so it shows as "-".
    EXPECT_EQ(keeper->titles, (std::vector<std::string>{"Counter", "Gauge", "-"}));
    EXPECT_EQ(keeper->types,
              (std::vector<LogDestination>{LogDestination::metric, LogDestination::metric, LogDestination::history}));
    EXPECT_EQ(keeper->events, (std::vector<bool>{false, false, true}));
}

TEST_F(Logging, InternalLinesVanishOnceTheEngineIsGone) {
    platform::SystemLog::Capture capture;
    // The capture is already running at this point, so a line that still found its way to the
    // system log would be seen.
    engine.reset();
    Analytics::internalLog("lost", LogFilterKind::error, "f", 1);
    EXPECT_TRUE(capture.entries().empty());
}

TEST_F(Logging, OnlyAWholeKeyOfSomeLengthIsMasked) {
    struct Case {
        const char* key;
        const char* line;
        const char* shown;
    };
    // Two rules meet here. A key of five characters is left alone while one of six is masked, and
    // a match must not touch a further letter on either side: "abcdefg" and "zabcdef" both stay. A
    // slash or a dot does end a key, so both occurrences in the path are replaced.
    const Case cases[] = {
        {"a", "in a file", "in a file"},
        {"file", "in a file", "in a file"},
        {"abcde", "abcde failed", "abcde failed"},
        {"abcdef", "abcdef failed", "<writeKey> failed"},
        {"abcdef", "abcdefg and zabcdef", "abcdefg and zabcdef"},
        {"k3y-wr1te", "/k3y-wr1te/k3y-wr1te.temp", "/<writeKey>/<writeKey>.temp"},
    };
    for (const auto& c : cases) {
        auto config = std::make_shared<Configuration>(c.key);
        config->values.autoAddOrbelanDestination = false;
        config->values.trackApplicationLifecycleEvents = false;
        auto keyed = Analytics::make(config);
        platform::SystemLog::Capture capture;
        Analytics::internalLog(c.line, LogFilterKind::error, "f", 1);
        const auto entries = capture.entries();
        // The fixture's engine is alive beside the keyed one, yet the line is written once.
        ASSERT_EQ(entries.size(), 1u) << c.key;
        EXPECT_EQ(entries[0].text, std::string("[Orbelan ERROR  - f:1]\n") + c.shown + "\n") << c.key;
    }
}

TEST_F(Logging, InternalLinesNeverShowTheWriteKey) {
    platform::SystemLog::Capture capture;
    const std::string key = engine->configuration()->values.writeKey;
    // The key appears three times: between slashes, between a hyphen and a dot, and directly after
    // an x. The first two are masked, while the third is part of a longer word and stays.
    Analytics::internalLog("/sandbox/" + key + "/1-" + key + ".temp and x" + key + " kept", LogFilterKind::error, "f",
                           1);
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "[Orbelan ERROR  - f:1]\n/sandbox/<writeKey>/1-<writeKey>.temp and x" + key + " kept\n");
}

TEST(LogKinds, RawValuesOfFilterAndMetricKinds) {
    EXPECT_EQ(logFilterKindFromRaw(0), LogFilterKind::error);
    EXPECT_EQ(logFilterKindFromRaw(1), LogFilterKind::warning);
    EXPECT_EQ(logFilterKindFromRaw(2), LogFilterKind::debug);
    EXPECT_EQ(metricTypeFromRaw(0), MetricType::counter);
    EXPECT_EQ(metricTypeFromRaw(1), MetricType::gauge);
    for (std::int64_t raw : {std::int64_t{-1}, std::int64_t{3}}) {
        EXPECT_FALSE(logFilterKindFromRaw(raw).has_value()) << raw;
        // The filter kinds end at 2 and the metric types at 1, so the first value past the end
        // differs: 3 for the former, replaced by 2 for the latter. The -1 is used for both.
        EXPECT_FALSE(metricTypeFromRaw(raw == 3 ? 2 : raw).has_value()) << raw;
    }
}

TEST(SystemTarget, FormatsLocationAndChoosesLevelAndCategory) {
    struct Case {
        LogFilterKind kind;
        LogDestination destination;
        std::optional<std::string> function;
        std::optional<std::int64_t> line;
        const char* text;
        SystemLog::Level level;
        const char* category;
    };
    // The location is printed when function and line are both present; with one missing it is
    // dropped whole. A line of 0 counts as present, giving "h:0". The kind sets the level (error
    // to error, warning to debug, debug to info), and the destination sets the category.
    const Case cases[] = {
        {LogFilterKind::error, LogDestination::log, "storeEvent(toFile:event:)", 259,
         "[Orbelan ERROR  - storeEvent(toFile:event:):259]\nm\n", SystemLog::Level::error, "Log"},
        {LogFilterKind::warning, LogDestination::log, "f", std::nullopt, "[Orbelan WARNING ]\nm\n",
         SystemLog::Level::debug, "Log"},
        {LogFilterKind::debug, LogDestination::metric, std::nullopt, 3, "[Orbelan DEBUG ]\nm\n", SystemLog::Level::info,
         "Metrics"},
        {LogFilterKind::debug, LogDestination::history, "h", 0, "[Orbelan DEBUG  - h:0]\nm\n", SystemLog::Level::info,
         "History"},
    };
    for (const auto& c : cases) {
        SystemLog::Capture capture;
        LogFactory::GenericLog message;
        message.kind_ = c.kind;
        message.logType_ = c.destination;
        message.message_ = "m";
        message.function_ = c.function;
        message.line_ = c.line;
        SystemTarget target;
        target.parseLog(message);
        // Flushing must add no entry of its own, or the count below would be 2.
        target.flush();
        const auto entries = capture.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0], (SystemLog::Entry{"Orbelan", c.category, c.level, c.text}));
    }
}

}  // namespace
}  // namespace orbelan
