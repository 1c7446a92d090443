// The facade's event calls that take the host's own codable types: what reaches the started engine, what
// is refused, and the stop of a kit used before start-up.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Analytics/AnalyticsTestSupport.h"
#include "orbelan/Core/InternalLog.h"
#include "orbelan/Networking/LoopbackFixture.h"
#include "orbelan/Orbelan.h"
#include "orbelan/OrbelanEncodable.h"
#include "platform/foundation/Sandbox.h"
#include "platform/time/Clock.h"
#include "support/ParsedJson.h"
#include "support/TemporaryDirectory.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;
using platform::JsonValue;
using testsupport::parse;

// A host's own model, with a nested value and an optional member.
struct Plan {
    std::string name;
    std::int64_t seats = 0;
    std::optional<std::string> note;
    std::vector<double> prices;

    // One member template names every field for whichever coder is passed in. An unset note leaves
    // its key out altogether rather than writing null, as kPlanJson shows.
    template <class C>
    void code(C& c) {
        c("name", name);
        c("seats", seats);
        c("note", note);
        c("prices", prices);
    }
};

// Keeps the kit's internal log lines.
class Lines : public InternalLog::Receiver {
public:
    // The lock lets lines come from any thread while a test reads. Just the text is kept, as the
    // tests look at nothing else.
    void internalLog(const std::string& message, std::optional<LogFilterKind>, const std::string&,
                     std::int64_t) override {
        std::lock_guard guard(lock_);
        lines_.push_back(message);
    }
    // Hands out a copy made under the lock, so a caller can walk it while further lines arrive.
    std::vector<std::string> lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

class OrbelanEncodableEventsTest : public test::LoopbackTest {
protected:
    void SetUp() override {
        // The root has to point at the temporary directory before the kit starts, or its files
        // would land outside it.
        platform::Sandbox::setRoot(sandbox_.path().string());
        LoopbackTest::SetUp();
        // The test's name in the write key gives each test stored state of its own.
        Orbelan::start(Orbelan::Config(std::string("encodable-") +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Start-up builds the engine that sharedInstance returns, so the capturing plugin can be
        // added no earlier than this.
        Analytics::sharedInstance()->add(capture_);
        InternalLog::setReceiver(lines_);
    }
    void TearDown() override {
        // Work still queued is run while the sandbox root is in place, which is why the root is
        // reset last.
        platform::RunLoop::main().runUntilIdle(2s);
        LoopbackTest::TearDown();
        platform::Sandbox::setRoot(std::nullopt);
    }

    // The last event's JSON, or null when none arrived.
    JsonValue lastEvent() const {
        // The emptiness check guards back(), which is undefined on an empty vector.
        auto events = capture_->events();
        return events.empty() ? JsonValue() : parse(events.back()->toString());
    }
    // Reads the engine's own state, not an event, so a test can tell whether a call changed the
    // user. Needs a started engine.
    static std::optional<std::string> userId() {
        return Analytics::sharedInstance()->store().currentState<UserInfo>()->userId;
    }

    testsupport::TemporaryDirectory sandbox_;
    platform::ScopedManualClock clock_;
    std::shared_ptr<testsupport::CapturingPlugin> capture_ = std::make_shared<testsupport::CapturingPlugin>();
    std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
};

const Plan kPlan{"pro", 3, std::nullopt, {1.5, 2}};
// Both sides of each comparison go through the parser, so the number's spelling does not matter:
// the double 2 equals the 2 written here.
constexpr const char* kPlanJson = R"({"name":"pro","seats":3,"prices":[1.5,2]})";

TEST_F(OrbelanEncodableEventsTest, EachCallReachesTheEngineWithTheEncodedValue) {
    struct Case {
        const char* label;
        std::function<void()> call;
        const char* type;
        const char* nameKey;  // the member that carries the call's text; nullptr: none
        const char* name;
        // Tracks and screens carry the value as "properties", identify and group calls as
        // "traits".
        const char* payloadKey;
        const char* category = nullptr;
    };
    const Case cases[] = {
        {"track", [] { Orbelan::track("bought", kPlan); }, "track", "event", "bought", "properties"},
        {"identify with user id", [] { Orbelan::identify("user-7", kPlan); }, "identify", "userId", "user-7", "traits"},
        {"identify traits only", [] { Orbelan::identify(std::optional<Plan>(kPlan)); }, "identify", nullptr, nullptr,
         "traits"},
        {"screen", [] { Orbelan::screen("Home", std::string("main"), kPlan); }, "screen", "name", "Home", "properties",
         "main"},
        {"group", [] { Orbelan::group("team-1", kPlan); }, "group", "groupId", "team-1", "traits"},
    };
    for (const auto& c : cases) {
        // No run loop turns between the two counts, so an event that was merely queued would fail
        // the check.
        const auto before = capture_->events().size();
        c.call();
        ASSERT_EQ(capture_->events().size(), before + 1) << c.label << " returns once the event has passed";
        const auto event = lastEvent();
        // find gives a null pointer for a missing key, hence an assertion ahead of each
        // dereference.
        ASSERT_NE(event.find("type"), nullptr) << c.label;
        EXPECT_EQ(*event.find("type"), JsonValue(c.type)) << c.label;
        if (c.nameKey) {
            ASSERT_NE(event.find(c.nameKey), nullptr) << c.label;
            EXPECT_EQ(*event.find(c.nameKey), JsonValue(c.name)) << c.label;
        }
        ASSERT_NE(event.find(c.payloadKey), nullptr) << c.label;
        EXPECT_EQ(*event.find(c.payloadKey), parse(kPlanJson)) << c.label;
        if (c.category) {
            ASSERT_NE(event.find("category"), nullptr) << c.label;
            EXPECT_EQ(*event.find("category"), JsonValue(c.category)) << c.label;
        }
    }
    // The traits-only identify came after the one that set user-7, so this also shows that it
    // leaves the id alone.
    EXPECT_EQ(userId(), "user-7");
    const auto traits = Analytics::sharedInstance()->store().currentState<UserInfo>()->traits;
    ASSERT_TRUE(traits.has_value());
    EXPECT_EQ(parse(traits->toString()), parse(kPlanJson)) << "identify stores the traits it was given";
}

TEST_F(OrbelanEncodableEventsTest, ValuesThatAreNoPropertiesAreReportedAndSendNothing) {
    // A known user is set first, so that a refused identify that still replaced or cleared the id
    // would be noticed.
    Orbelan::identify("kept-user");
    const auto userBefore = userId();
    Plan broken = kPlan;
    // The prices become 1.5, 2 and NaN. The bad element has index 2, which is where the expected
    // "prices[2]" comes from.
    broken.prices.push_back(std::numeric_limits<double>::quiet_NaN());
    struct Case {
        const char* label;
        std::function<void()> call;
        const char* reported;  // a piece of the reported error
    };
    // There are two kinds of refusal: a value JSON cannot hold somewhere inside, and a value that
    // is no dictionary at the top, such as 5 or an absent optional given to identify.
    const Case cases[] = {
        {"track, value JSON cannot hold", [&] { Orbelan::track("t", broken); }, "not finite"},
        {"screen, a list element JSON cannot hold", [&] { Orbelan::screen("s", std::nullopt, broken); }, "prices[2]"},
        {"group, a number at the top", [] { Orbelan::group("g", std::int64_t{5}); }, "top level"},
        {"identify, an absent optional given as traits", [] { Orbelan::identify("other", std::optional<Plan>()); },
         "top level"},
        {"identify traits only, absent", [] { Orbelan::identify(std::optional<Plan>()); }, "top level"},
    };
    for (const auto& c : cases) {
        const auto sent = capture_->events().size();
        const auto logged = lines_->lines().size();
        c.call();
        EXPECT_EQ(capture_->events().size(), sent) << c.label;
        const auto lines = lines_->lines();
        // Exactly one new line is expected: a silent refusal and a doubled report both fail.
        ASSERT_EQ(lines.size(), logged + 1) << c.label;
        EXPECT_NE(lines.back().find("An internal error occurred: "), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find(c.reported), std::string::npos) << c.label << ": " << lines.back();
        // A refused identify is dropped whole. The id "other" must not be taken over even though
        // just the traits were wrong.
        EXPECT_EQ(userId(), userBefore) << c.label;
    }

    // An absent optional is no properties: the event goes without them.
    Orbelan::track("plain", std::optional<Plan>());
    Orbelan::group("team", std::optional<Plan>());
    const auto events = capture_->events();
    // Without two events the index size() - 2 below would wrap. The track call is second to last
    // and the group call last.
    ASSERT_GE(events.size(), 2u);
    const auto track = parse(events[events.size() - 2]->toString());
    EXPECT_EQ(*track.find("event"), JsonValue("plain"));
    EXPECT_EQ(track.find("properties"), nullptr);
    EXPECT_EQ(lastEvent().find("traits"), nullptr);
}

using OrbelanEncodableEventsDeathTest = OrbelanEncodableEventsTest;

TEST_F(OrbelanEncodableEventsDeathTest, EveryCallBeforeStartUpStops) {
    // The kit runs threads by now: the child re-executes instead of forking a threaded process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The text is matched as a regular expression, so its brackets, dots and parentheses are
    // escaped.
    const char* message =
        "\\[OrbelanUniversalSDK\\] Use Analytics before setup\\. Please call `OrbelanUniversalSDK\\.start\\(\\)` "
        "before you do any other things in OrbelanUniversalSDK\\.";
    const std::function<void()> calls[] = {
        [] { Orbelan::track("t", kPlan); },
        [] { Orbelan::identify("u", kPlan); },
        [] { Orbelan::identify(std::optional<Plan>(kPlan)); },
        [] { Orbelan::screen("s", std::nullopt, kPlan); },
        [] { Orbelan::group("g", kPlan); },
    };
    for (const auto& call : calls) {
        // The engine is removed inside the statement, which runs in the child. The parent keeps
        // its own for the next round and for TearDown.
        EXPECT_DEATH(
            {
                Analytics::setSharedInstance(nullptr);
                call();
            },
            message);
    }
}

}  // namespace
}  // namespace orbelan
