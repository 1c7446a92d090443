/*
 * Builds engines from test configurations and checks the state they start in: which plugins sit on
 * the timeline and in what order, how the built-in destination gets its settings, and what adding
 * a plugin calls. It also covers the shared engine slot, the log output and the timestamp format.
 * Plugins that record their calls write into a CallLog the test holds, so the order of calls can
 * be compared as a list of strings. State changes arrive through the main queue, so a test must
 * drain it before it reads anything that depends on them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <typeinfo>

#include "AnalyticsTestSupport.h"
#include "orbelan/Analytics/AnalyticsStorage.h"
#include "orbelan/Analytics/Events/Context.h"
#include "orbelan/Analytics/Events/DeviceToken.h"
#include "orbelan/Analytics/Events/iOSLifecycleEvents.h"
#include "orbelan/Analytics/Events/iOSLifecycleMonitor.h"
#include "orbelan/Analytics/Logging/OrbelanLog.h"
#include "orbelan/Analytics/Plugins/OrbelanDestination.h"
#include "orbelan/Environment.h"
#include "orbelan/Utils/Helpers.h"
#include "platform/system/SystemLog.h"

namespace orbelan {
namespace {

using namespace testsupport;
using Names = std::vector<std::string>;

// The class names of a mediator's plugins, in order.
Names classesIn(const Timeline& timeline, PluginType type) {
    Names names;
    for (const auto& plugin : timeline.mediator(type).plugins()) {
        // typeid gives the dynamic class only for a reference to the object; applied to the shared
        // pointer it would name the pointer type.
        const Plugin& p = *plugin;
        // The match is exact, so an unlisted class, even one derived from a listed one, comes out
        // as "?" and fails the comparison instead of dropping out of the list.
        if (typeid(p) == typeid(Context))
            names.push_back("Context");
        else if (typeid(p) == typeid(DeviceToken))
            names.push_back("DeviceToken");
        else if (typeid(p) == typeid(iOSLifecycleEvents))
            names.push_back("iOSLifecycleEvents");
        else if (typeid(p) == typeid(iOSLifecycleMonitor))
            names.push_back("iOSLifecycleMonitor");
        else if (typeid(p) == typeid(OrbelanLog))
            names.push_back("OrbelanLog");
        else if (typeid(p) == typeid(OrbelanDestination))
            names.push_back("OrbelanDestination");
        else
            names.push_back("?");
    }
    return names;
}

class Startup : public ::testing::Test {
protected:
    // Work an engine left on the main queue runs here, so it cannot spill into the next test.
    void TearDown() override { drainMainQueue(); }
};

TEST_F(Startup, InstallsTheKitsPluginsInTheirFixedOrderForEachSwitchCombination) {
    struct Case {
        bool destination;
        bool lifecycle;
        Names before;
        Names destinations;
    };
    // The destination switch changes only the destination list and the lifecycle switch only the
    // third "before" entry. The utility list is the same in all four rows, so iOSLifecycleMonitor
    // is expected even with lifecycle off.
    const Case cases[] = {
        {true, true, {"Context", "DeviceToken", "iOSLifecycleEvents"}, {"OrbelanDestination"}},
        {true, false, {"Context", "DeviceToken"}, {"OrbelanDestination"}},
        {false, true, {"Context", "DeviceToken", "iOSLifecycleEvents"}, {}},
        {false, false, {"Context", "DeviceToken"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "destination " << c.destination << ", lifecycle " << c.lifecycle);
        auto engine = Analytics::make(configuration(c.destination, c.lifecycle));
        const auto& timeline = *engine->timeline();
        EXPECT_EQ(classesIn(timeline, PluginType::before), c.before);
        EXPECT_EQ(classesIn(timeline, PluginType::enrichment), Names{});
        EXPECT_EQ(classesIn(timeline, PluginType::destination), c.destinations);
        EXPECT_EQ(classesIn(timeline, PluginType::after), Names{});
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ(classesIn(timeline, PluginType::utility), (Names{"OrbelanLog", "iOSLifecycleMonitor"}));
        engine->apply([&](const std::shared_ptr<Plugin>& plugin) { EXPECT_EQ(plugin->analytics(), engine); });
        EXPECT_TRUE(engine->enabled());
        EXPECT_TRUE(engine->settings().has_value());
    }
}

TEST_F(Startup, TheBuiltInDestinationTakesItsEntryAndFlushTimingFromTheEngine) {
    auto config = configuration();
    config->values.flushInterval = 12.5;
    config->values.flushAt = 7;
    auto engine = Analytics::make(config);
    auto destination = engine->find<OrbelanDestination>();
    ASSERT_TRUE(destination);
    EXPECT_EQ(engine->find(Settings::builtInDestinationKey), destination);
    EXPECT_EQ(destination->apiKey(), config->values.writeKey);
    EXPECT_EQ(destination->apiHost(), batchEndpointURL());
    EXPECT_EQ(destination->storage(), AnalyticsStorage::of(*engine));
    EXPECT_EQ(OrbelanDestination::version(), "1.1.0");

    // The System state arrives on the main queue, once per subscription: start-up subscribes twice.
    EXPECT_EQ(destination->flushTimer(), nullptr);
    // The timer is null until this drain, because the destination creates it on receiving the
    // state, not while it is being added.
    drainMainQueue();
    auto timer = destination->flushTimer();
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->interval(), 12.5);
    EXPECT_EQ(destination->flushAt(), 7);

    // Every new System value replaces the timer; the one replaced is released.
    std::weak_ptr<QueueTimer> previous = timer;
    // Switching the engine off serves here as a way to publish a new System value.
    engine->setEnabled(false);
    drainMainQueue();
    // The test still holds the old timer, so a new one cannot reuse its address and the comparison
    // is sound.
    EXPECT_NE(destination->flushTimer(), timer);
    // This drops the test's own reference; the weak pointer then expires only if the destination
    // has let go as well.
    timer.reset();
    EXPECT_TRUE(previous.expired());
}

TEST_F(Startup, AddConfiguresThenAppendsThenSendsOneInitialUpdatePerEntry) {
    auto log = std::make_shared<CallLog>();
    auto engine = Analytics::make(configuration());
    auto plugin = std::make_shared<RecordingPlugin>("P", PluginType::after, log);
    EXPECT_EQ(engine->add(plugin), plugin);
    EXPECT_EQ(log->calls(), (std::vector<std::string>{"P.configure", "P.update(initial)"}));
    // Adding the same object again is not filtered out: it is configured and updated a second
    // time, and the mediator lists it twice.
    engine->add(plugin);
    EXPECT_EQ(log->count("P.configure"), 2u);
    EXPECT_EQ(log->count("P.update(initial)"), 2u);
    EXPECT_EQ(engine->timeline()->mediator(PluginType::after).plugins().size(), 2u);

    // Without an engine there is no update; a destination configures its own plugins when it is configured.
    log->clear();
    auto destination = std::make_shared<RecordingDestination>("D", log);
    destination->add(std::make_shared<RecordingPlugin>("Own", PluginType::before, log));
    EXPECT_TRUE(log->calls().empty());
    engine->add(destination);
    // Own is configured through D and records no update of its own.
    EXPECT_EQ(log->calls(), (std::vector<std::string>{"D.configure", "Own.configure", "D.update"}));
    log->clear();
    // The destination now belongs to an engine, so a late plugin is configured and updated at
    // once.
    destination->add(std::make_shared<RecordingPlugin>("Later", PluginType::before, log));
    EXPECT_EQ(log->calls(), (std::vector<std::string>{"Later.configure", "Later.update(initial)"}));
}

TEST_F(Startup, SharedSlotHoldsTheLatestEngineAndReleasingAnEngineShutsNothingDown) {
    auto log = std::make_shared<CallLog>();
    auto first = Analytics::make(configuration());
    first->add(std::make_shared<RecordingPlugin>("P", PluginType::before, log));
    Analytics::setSharedInstance(first);
    EXPECT_EQ(Analytics::sharedInstance(), first);

    auto second = Analytics::make(configuration());
    Analytics::setSharedInstance(second);
    EXPECT_EQ(Analytics::sharedInstance(), second);
    std::weak_ptr<Analytics> gone = first;
    first.reset();
    // Expiry shows that the slot gave up the first engine when the second was stored, and that
    // neither its plugins nor queued work keep it alive.
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(log->count("P.shutdown"), 0u);
    // The slot outlives the test, so without this the second engine would stay in it for later
    // tests.
    Analytics::setSharedInstance(nullptr);
}

TEST(StartupDeathTest, ReadingTheSharedEngineBeforeStartStopsTheProcess) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork. GoogleTest restores the flag after the test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is a regular expression matched against stderr, hence the escaped
    // brackets, dots and parentheses.
    EXPECT_DEATH(Analytics::sharedInstance(),
                 "\\[OrbelanUniversalSDK\\] Use Analytics before setup\\. Please call "
                 "`OrbelanUniversalSDK\\.start\\(\\)` before you do any other things in OrbelanUniversalSDK\\.");
}

TEST_F(Startup, InternalLogLinesReachTheSystemLogButMetricsAndHistoryHaveNoTarget) {
    platform::SystemLog::Capture capture;
    auto engine = Analytics::make(configuration());
    OrbelanLog::setLoggingEnabled(true);
    engine->metric(MetricType::gauge, "m", 1);
    engine->history(trackEvent(), nullptr, "f", 1);
    engine->log("public", LogFilterKind::warning, "f", 2);
    // The switch is static, so it is turned off again for other tests; the internal line below
    // must get through regardless.
    OrbelanLog::setLoggingEnabled(false);
    Analytics::internalLog("internal", LogFilterKind::error, "g", 3);

    const auto entries = capture.entries();
    // Four calls leave two entries. ASSERT stops the test here, since the next lines index into
    // the list.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "[Orbelan WARNING  - f:2]\npublic\n");
    EXPECT_EQ(entries[1].text, "[Orbelan ERROR  - g:3]\ninternal\n");
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.subsystem, "Orbelan");
        EXPECT_EQ(entry.category, "Log");
    }
}

TEST(TimestampFormatter, WritesUTCWithMillisecondsAndZ) {
    using namespace std::chrono;
    const auto& formatter = sharedTimestampFormatter();
    EXPECT_EQ(&formatter, &sharedTimestampFormatter());
    EXPECT_EQ(formatter.string(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
    // The 789999 microseconds are cut to 789 milliseconds, not rounded up to 790.
    EXPECT_EQ(formatter.string(system_clock::time_point{seconds(1714566896) + microseconds(789999)}),
              "2024-05-01T12:34:56.789Z");
    // Before the epoch the seconds must round down: -1 ms is second -1 plus 999 ms, where rounding
    // toward zero would leave a negative millisecond part.
    EXPECT_EQ(formatter.string(system_clock::time_point{} - milliseconds(1)), "1969-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace orbelan
