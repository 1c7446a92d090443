/*
 * Follows application notifications from the notification center through the monitor plugin to the
 * plugins of an engine that implement iOSLifecycle. The followers sit in different phases, one of
 * them inside a destination, and write to one shared CallLog, so the order of its entries is the
 * order of delivery. Further tests cover where forwarding stops: a removed monitor, a released
 * engine, a replaced shared engine and an app extension. The application's refresh status and the
 * extension flag are process-wide, which is why TearDown restores them.
 */
#include <gtest/gtest.h>

#include "../AnalyticsTestSupport.h"
#include "orbelan/Analytics/Events/iOSLifecycleMonitor.h"
#include "platform/ui/AppExtension.h"

using namespace orbelan;
using namespace orbelan::testsupport;
namespace Names = orbelan::platform::ApplicationNotification;
using platform::Application;

namespace {

// Writes "<name>.<operation>" for every lifecycle call it receives.
template <class Base>
class Follower : public Base, public iOSLifecycle {
public:
    // The phase is a constructor argument, so one recorder serves as a before plugin, a utility
    // plugin and, through the Base parameter, a destination.
    Follower(std::string name, PluginType type, std::shared_ptr<CallLog> log)
        : name_(std::move(name)), type_(type), log_(std::move(log)) {}
    PluginType type() const override { return type_; }

    void applicationDidEnterBackground(const std::shared_ptr<Application>& app) override { note("background", app); }
    void applicationWillEnterForeground(const std::shared_ptr<Application>& app) override { note("foreground", app); }
    void application(const std::shared_ptr<Application>& app, const std::optional<LaunchOptions>& options) override {
        // Keeps absent options apart from an empty map: the first is logged as launch(none), the
        // second would be launch(0).
        note(options ? "launch(" + std::to_string(options->size()) + ")" : std::string("launch(none)"), app);
    }
    void applicationDidBecomeActive(const std::shared_ptr<Application>& app) override { note("active", app); }
    void applicationWillResignActive(const std::shared_ptr<Application>& app) override { note("resign", app); }
    void applicationDidReceiveMemoryWarning(const std::shared_ptr<Application>& app) override { note("memory", app); }
    void applicationWillTerminate(const std::shared_ptr<Application>& app) override { note("terminate", app); }
    void applicationSignificantTimeChange(const std::shared_ptr<Application>& app) override { note("time", app); }
    void applicationBackgroundRefreshDidChange(const std::shared_ptr<Application>& app,
                                               platform::BackgroundRefreshStatus status) override {
        // The status goes into the name as its number, so a test sees which value was passed on;
        // denied appears as refresh1.
        note("refresh" + std::to_string(static_cast<int>(status)), app);
    }

private:
    void note(const std::string& operation, const std::shared_ptr<Application>& app) {
        // A null application is marked in the entry, as in "X.resign(no app)", so a check on the
        // plain name also proves that an application was passed.
        log_->add(name_ + "." + operation + (app ? "" : "(no app)"));
    }
    std::string name_;
    PluginType type_;
    std::shared_ptr<CallLog> log_;
};

class FollowingDestination : public Follower<DestinationPlugin> {
public:
    FollowingDestination(std::shared_ptr<CallLog> log) : Follower("D", PluginType::destination, std::move(log)) {}
    const std::string& key() const override { return key_; }

private:
    std::string key_ = "following";
};

class LifecycleMonitor : public ::testing::Test {
protected:
    void SetUp() override {
        // The plugins are added as F, D with E inside, plain, A, while delivery is expected as A,
        // D, E, F. A passing order can therefore not be mere insertion order.
        engine = Analytics::make(configuration(false, false));
        auto destination = std::make_shared<FollowingDestination>(log);
        destination->add(std::make_shared<Follower<Plugin>>("E", PluginType::before, log));
        engine->add(std::make_shared<Follower<Plugin>>("F", PluginType::utility, log));
        engine->add(destination);
        // Does not implement iOSLifecycle. Its name is absent from the expected calls, so a call
        // to it would fail the exact comparison.
        engine->add(std::make_shared<RecordingPlugin>("plain", PluginType::before, log));
        engine->add(std::make_shared<Follower<Plugin>>("A", PluginType::before, log));
        // Drops whatever joining the engine wrote to the log, so tests start from an empty one.
        log->clear();
    }
    void TearDown() override {
        platform::setAppExtension(false);
        Application::shared()->setBackgroundRefreshStatus(platform::BackgroundRefreshStatus::available);
        drainMainQueue();
    }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<Analytics> engine;
};

}  // namespace

TEST_F(LifecycleMonitor, EachNotificationReachesEveryFollowerInTimelineOrder) {
    Application::shared()->setBackgroundRefreshStatus(platform::BackgroundRefreshStatus::denied);
    struct Case {
        std::string_view name;
        const char* operation;  // nullptr: no plugin is called
    };
    // The follower implements applicationWillTerminate() too, so forwarding willTerminate would
    // show up as "terminate" entries where none are expected.
    const Case cases[] = {
        {Names::didEnterBackground, "background"},
        {Names::willEnterForeground, "foreground"},
        {Names::didFinishLaunching, "launch(none)"},
        {Names::didBecomeActive, "active"},
        {Names::willResignActive, "resign"},
        {Names::didReceiveMemoryWarning, "memory"},
        {Names::willTerminate, nullptr},
        {Names::significantTimeChange, "time"},
        {Names::backgroundRefreshStatusDidChange, "refresh1"},
    };
    for (const auto& c : cases) {
        log->clear();
        Application::shared()->post(c.name);
        std::vector<std::string> expected;
        if (c.operation != nullptr) {
            // Before plugins come first, then the destination directly followed by its own plugin,
            // then utility. For didBecomeActive that is A.active, D.active, E.active, F.active;
            // without an operation the list stays empty.
            for (const char* plugin : {"A", "D", "E", "F"}) expected.push_back(std::string(plugin) + "." + c.operation);
        }
        EXPECT_EQ(log->calls(), expected) << c.name;
    }

    // A disabled engine's plugins still follow the application.
    log->clear();
    engine->setEnabled(false);
    Application::shared()->post(Names::didEnterBackground);
    EXPECT_EQ(log->calls(), (std::vector<std::string>{"A.background", "D.background", "E.background", "F.background"}));

    // Another sender's notifications, and names that are none of the nine, are not observed.
    log->clear();
    platform::NotificationCenter::defaultCenter().post(std::string(Names::didEnterBackground),
                                                       std::make_shared<int>(0));
    Application::shared()->post("SomethingElse");
    EXPECT_TRUE(log->calls().empty());
}

TEST_F(LifecycleMonitor, LaunchOptionsComeFromTheNotificationsUserInfo) {
    platform::NotificationCenter::defaultCenter().post(
        std::string(Names::didFinishLaunching), Application::shared(),
        LaunchOptions{{std::string(platform::LaunchOptionsKey::sourceApplication), std::string("com.other")}});
    EXPECT_EQ(log->count("A.launch(1)"), 1u);
    EXPECT_EQ(log->count("E.launch(1)"), 1u);
}

TEST_F(LifecycleMonitor, AGoneEngineOrMonitorEndsTheForwarding) {
    auto follower = std::make_shared<Follower<Plugin>>("solo", PluginType::before, log);
    engine->add(follower);
    {
        // The pointer lives only in this block. Held any longer, it would keep the removed monitor
        // alive and observing.
        const auto monitor = engine->find<iOSLifecycleMonitor>();
        ASSERT_NE(monitor, nullptr);
        engine->remove(monitor);
    }
    Application::shared()->post(Names::didBecomeActive);
    EXPECT_EQ(log->count("solo.active"), 0u) << "the removed monitor was released";

    // This monitor is held by the test beyond the engine's end. It still receives the last post,
    // so the count staying at 1 shows that it copes with an engine that is gone.
    auto second = std::make_shared<iOSLifecycleMonitor>();
    engine->add(second);
    Application::shared()->post(Names::didBecomeActive);
    // The follower never left the engine, so this call proves that the silence before was due to
    // the missing monitor alone.
    EXPECT_EQ(log->count("solo.active"), 1u);
    engine.reset();
    drainMainQueue();
    Application::shared()->post(Names::didBecomeActive);
    EXPECT_EQ(log->count("solo.active"), 1u) << "received and dropped once the engine is gone";
}

TEST_F(LifecycleMonitor, AReplacedSharedEngineFollowsNeitherAPostUnderWayNorALaterOne) {
    auto next = Analytics::make(configuration(false, false));
    // Observing before the replaced engine's monitor: it replaces the engine in the middle of a post.
    auto replacer = std::make_shared<int>(0);
    platform::NotificationCenter::defaultCenter().addObserver(
        replacer, std::string(Names::didEnterBackground), Application::shared(),
        [&](const platform::Notification&) { Analytics::setSharedInstance(next); });
    // Made after the observer above is registered, so that its monitor hears of a post only once
    // the replacement has happened.
    auto replaced = Analytics::make(configuration(false, false));
    replaced->add(std::make_shared<Follower<Plugin>>("R", PluginType::before, log));
    Analytics::setSharedInstance(replaced);

    // The fixture's engine logs A, then the observer makes next the shared engine, and the monitor
    // of the replaced engine, though already due for this post, must drop it. R stays at 0, and
    // after the second post A is at 2.
    Application::shared()->post(Names::didEnterBackground);
    EXPECT_EQ(log->count("R.background"), 0u) << "the post under way when the engine was replaced";
    Application::shared()->post(Names::didEnterBackground);
    EXPECT_EQ(log->count("R.background"), 0u) << "a later post";
    EXPECT_EQ(log->count("A.background"), 2u) << "an engine never shared follows on";
    // The shared instance is process-wide and would otherwise be carried into later tests.
    Analytics::setSharedInstance(nullptr);
}

TEST_F(LifecycleMonitor, InAnAppExtensionThereIsNoApplicationAndNoRefreshChange) {
    // Has to be set before make(), because the engine's monitor is expected to find no application
    // from the start.
    platform::setAppExtension(true);
    auto extension = Analytics::make(configuration(false, false));
    extension->add(std::make_shared<Follower<Plugin>>("X", PluginType::before, log));
    ASSERT_EQ(extension->find<iOSLifecycleMonitor>()->application(), nullptr);
    platform::NotificationCenter::defaultCenter().post(std::string(Names::willResignActive));
    // With no application there is no refresh status to pass on, so this notification is dropped
    // while the one before it is delivered with a null application.
    platform::NotificationCenter::defaultCenter().post(std::string(Names::backgroundRefreshStatusDidChange));
    EXPECT_EQ(log->count("X.resign(no app)"), 1u);
    EXPECT_EQ(log->count("X.refresh2(no app)"), 0u);
    // Covers the fixture's engine as well: it follows the shared application, and these posts name
    // no sender.
    EXPECT_EQ(log->calls().size(), 1u);
}
