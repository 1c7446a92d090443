/*
 * Posts application notifications at an engine and checks which track events come out, with which
 * properties, and what stays in user defaults. Each test begins with launchProcess(), which builds
 * an engine over a given app version and build, then posts notifications and calls expectSent(),
 * which empties the Capture plugin. User defaults outlive the engine within a test, so a second
 * launchProcess() meets the build kept by the first. That kept build decides between an install,
 * an update and a plain open.
 */
#include <gtest/gtest.h>

#include "../AnalyticsTestSupport.h"
#include "orbelan/Analytics/Events/iOSLifecycleEvents.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URL.h"
#include "platform/testing/ScopedSandbox.h"
#include "support/ParsedJson.h"

using namespace orbelan;
using namespace orbelan::testsupport;
namespace Names = orbelan::platform::ApplicationNotification;
using platform::Application;
using platform::JsonValue;

namespace {

// Keeps every event that reaches the after phase.
class Capture : public Plugin {
public:
    PluginType type() const override { return PluginType::after; }
    EventPtr<RawEvent> execute(EventPtr<RawEvent> event) override {
        std::lock_guard guard(lock_);
        // The result of the cast is stored whatever it is, so an event of another type still
        // counts towards the total in expectSent(), which tests each entry for null before reading
        // it.
        events_.push_back(eventCast<TrackEvent>(event));
        return event;
    }
    std::vector<EventPtr<TrackEvent>> take() {
        std::lock_guard guard(lock_);
        // Hands over the list and leaves an empty one under the same lock, so each expectSent()
        // sees only what arrived since the previous call.
        return std::exchange(events_, {});
    }

private:
    std::mutex lock_;
    std::vector<EventPtr<TrackEvent>> events_;
};

struct Sent {
    std::string name;
    const char* properties;  // JSON text; nullptr: no properties member
};

class LifecycleEvents : public ::testing::Test {
protected:
    void TearDown() override {
        // The engine goes first and the queue is drained last, while the fixture still exists,
        // because the error handler holds a plain pointer to it.
        engine.reset();
        platform::Bundle::setMain({});
        drainMainQueue();
    }

    // A new process run: a new engine (and plugin) over the app bundle of that version and build.
    void launchProcess(std::optional<std::string> version, std::optional<std::string> build, bool lifecycle = true) {
        // The previous engine must be gone before the new one starts, or both would answer the
        // notifications posted next.
        engine.reset();
        drainMainQueue();
        JsonValue::Object info;
        // A missing argument leaves its key out of the bundle info altogether, which is not the
        // same as an empty string.
        if (version) info.emplace("CFBundleShortVersionString", *version);
        if (build) info.emplace("CFBundleVersion", *build);
        platform::Bundle::setMain(std::move(info));
        auto config = configuration(false, lifecycle);
        // Set before make() so that the engine starts with it. The errors list is not cleared here
        // and therefore gathers the reports of each engine a test launches.
        config->values.errorHandler = [this](const AnyError& error) {
            std::lock_guard guard(errorsLock);
            errors.push_back(error.description());
        };
        engine = Analytics::make(config);
        capture = std::make_shared<Capture>();
        engine->add(capture);
    }

    // Compares number, order, names and properties, so a surplus event fails as much as a missing
    // one. A fatal check returns from this helper only; the calling test carries on.
    void expectSent(const std::vector<Sent>& expected, const char* label) {
        const auto events = capture->take();
        ASSERT_EQ(events.size(), expected.size()) << label;
        for (std::size_t i = 0; i < events.size(); ++i) {
            ASSERT_NE(events[i], nullptr) << label;
            EXPECT_EQ(events[i]->event, expected[i].name) << label;
            EXPECT_TRUE(events[i]->anonymousId.has_value()) << label << ": stamped";
            EXPECT_TRUE(events[i]->context.has_value()) << label << ": through the context plugin";
            if (expected[i].properties == nullptr) {
                EXPECT_FALSE(events[i]->properties.has_value()) << label << " " << expected[i].name;
            } else {
                ASSERT_TRUE(events[i]->properties.has_value()) << label << " " << expected[i].name;
                // Both sides are compared as JSON values, so the spacing of the expected text does
                // not matter.
                EXPECT_EQ(events[i]->properties->jsonValue(), parse(expected[i].properties))
                    << label << " " << expected[i].name;
            }
        }
    }

    std::optional<std::string> stored(const char* key) { return platform::UserDefaults::standard()->string(key); }

    // Members are destroyed in reverse order, so the sandbox, the lock and the error list outlive
    // the engine that may still use them.
    orbelan::testing::ScopedSandbox sandbox;
    std::mutex errorsLock;
    std::vector<std::string> errors;  // internal errors reported by the engines
    std::shared_ptr<Analytics> engine;
    std::shared_ptr<Capture> capture;
};

// A launch without options still carries referring_application and url, both as empty strings.
constexpr const char* kOpened =
    R"({"from_background":false,"version":"1.0","build":"10","referring_application":"","url":""})";

}  // namespace

TEST_F(LifecycleEvents, InstallUpdateAndOpenAreDecidedByTheKeptBuild) {
    // No build is kept yet, so this launch is an install. The launch notification has already
    // produced the opened event, and the two activations after it add nothing.
    launchProcess("1.0", "10");
    Application::shared()->post(Names::didFinishLaunching);
    Application::shared()->post(Names::didBecomeActive);
    Application::shared()->post(Names::didBecomeActive);
    expectSent({{"Application Installed", R"({"version":"1.0","build":"10"})"},
                {"Application Opened Not Background", kOpened}},
               "first launch; later activations send nothing");
    EXPECT_EQ(stored("VersionKey"), "1.0");
    EXPECT_EQ(stored("BuildKeyV2"), "10");

    launchProcess("1.0", "10");
    Application::shared()->post(Names::didFinishLaunching);
    expectSent({{"Application Opened Not Background", kOpened}}, "same build");

    // Kept build 10 against bundle build 11 makes an update, and the previous values come from
    // what the launch before stored.
    launchProcess("1.1", "11");
    Application::shared()->post(Names::didFinishLaunching);
    expectSent(
        {{"Application Updated", R"({"previous_version":"1.0","previous_build":"10","version":"1.1","build":"11"})"},
         {"Application Opened Not Background",
          R"({"from_background":false,"version":"1.1","build":"11","referring_application":"","url":""})"}},
        "new build");

    // Only the version is forgotten. Build 11 is still kept and differs from the absent one, so
    // the result is an update with an empty previous_version, not an install.
    platform::UserDefaults::standard()->remove("VersionKey");
    launchProcess("1.2", std::nullopt);
    Application::shared()->post(Names::didFinishLaunching);
    expectSent({{"Application Updated", R"({"previous_version":"","previous_build":"11","version":"1.2","build":""})"},
                {"Application Opened Not Background",
                 R"({"from_background":false,"version":"1.2","build":"","referring_application":"","url":""})"}},
               "bundle without a build number, no kept version");
    EXPECT_FALSE(stored("BuildKeyV2").has_value()) << "an absent build removes the kept one";

    // The version is the same as in the run before, but no build is kept any more, and that alone
    // makes it an install.
    launchProcess("1.2", "12");
    Application::shared()->post(Names::didFinishLaunching);
    expectSent({{"Application Installed", R"({"version":"1.2","build":"12"})"},
                {"Application Opened Not Background",
                 R"({"from_background":false,"version":"1.2","build":"12","referring_application":"","url":""})"}},
               "after the build was removed");
}

TEST_F(LifecycleEvents, ALateStartTakesTheFirstActivationForTheLaunch) {
    // Without a launch notification the first activation does the launch work: installed and
    // opened. The second activation sends nothing. The late launch notification sends opened
    // again, but no second install, since build 10 is kept by then.
    launchProcess("1.0", "10");
    Application::shared()->post(Names::didBecomeActive);
    Application::shared()->post(Names::didBecomeActive);
    Application::shared()->post(Names::didFinishLaunching);
    expectSent({{"Application Installed", R"({"version":"1.0","build":"10"})"},
                {"Application Opened Not Background", kOpened},
                {"Application Opened Not Background", kOpened}},
               "the activation is handled once; a launch notification is always handled");
}

TEST_F(LifecycleEvents, BackgroundThenForeground) {
    // No launch is handled here, so neither an installed event nor a kept build may appear. The
    // foreground event has no referring_application or url members, unlike the one sent at launch.
    launchProcess("1.0", "10");
    Application::shared()->post(Names::didEnterBackground);
    Application::shared()->post(Names::willEnterForeground);
    expectSent({{"Application Backgrounded", nullptr},
                {"Application Opened Background", R"({"from_background":true,"version":"1.0","build":"10"})"}},
               "background, foreground");
    EXPECT_FALSE(stored("BuildKeyV2").has_value()) << "only a launch keeps the build";
}

TEST_F(LifecycleEvents, ALaunchByURLRecordsTheURLAndTheReferringApplication) {
    launchProcess("1.0", "10");
    // Posted straight to the center because the launch options have to travel as user info. The
    // sender is still the shared application.
    platform::NotificationCenter::defaultCenter().post(
        std::string(Names::didFinishLaunching), Application::shared(),
        LaunchOptions{
            {std::string(platform::LaunchOptionsKey::url), platform::URL::parse("myapp://open?item=7").value()},
            {std::string(platform::LaunchOptionsKey::sourceApplication), std::string("com.example.mail")}});
    expectSent(
        {{"Application Installed", R"({"version":"1.0","build":"10"})"},
         {"Application Opened Not Background",
          R"({"from_background":false,"version":"1.0","build":"10","referring_application":"com.example.mail","url":"myapp://open?item=7"})"}},
        "launch by URL");
}

TEST_F(LifecycleEvents, LaunchOptionsWithoutAJSONFormAreReportedAndTheOpenedEventGoesWithoutProperties) {
    launchProcess("1.0", "10");
    // A local type that cannot be turned into JSON. It spoils only the properties of the opened
    // event: the installed event before it is complete, and the opened event is still sent.
    struct Opaque {};
    platform::NotificationCenter::defaultCenter().post(
        std::string(Names::didFinishLaunching), Application::shared(),
        LaunchOptions{{std::string(platform::LaunchOptionsKey::url), Opaque{}}});
    expectSent({{"Application Installed", R"({"version":"1.0","build":"10"})"},
                {"Application Opened Not Background", nullptr}},
               "unconvertible URL option");
    {
        // The handler takes this lock as well, so it is held just for the read.
        std::lock_guard guard(errorsLock);
        EXPECT_EQ(errors.size(), 1u);
    }
    EXPECT_EQ(stored("BuildKeyV2"), "10") << "the launch is still kept";
}

TEST_F(LifecycleEvents, SwitchedOffNothingIsSentOrKept) {
    launchProcess("1.0", "10", false);
    // Added by hand so that the plugin is present for certain. Its silence then comes from the
    // configuration and not from its absence.
    engine->add(std::make_shared<iOSLifecycleEvents>());
    for (auto name :
         {Names::didFinishLaunching, Names::didBecomeActive, Names::didEnterBackground, Names::willEnterForeground}) {
        Application::shared()->post(name);
    }
    expectSent({}, "switched off");
    EXPECT_FALSE(stored("BuildKeyV2").has_value());
}
