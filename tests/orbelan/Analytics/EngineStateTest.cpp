/*
 * Checks the System and UserInfo states of an engine, from their first values through the reducers
 * to what ends up in storage. Reducers return a changed state at once, while the writes to storage
 * wait for the main queue, so a test that reads storage back must drain that queue first. Storages
 * and engines of one write key share a suite. Tests use this to plant values before an engine is
 * made, and to show that a later engine takes over an earlier one's identity.
 */
#include <gtest/gtest.h>

#include <regex>

#include "AnalyticsTestSupport.h"
#include "orbelan/Analytics/AnalyticsStorage.h"
#include "orbelan/Analytics/System.h"
#include "orbelan/Analytics/UserInfo.h"
#include "orbelan/Environment.h"
#include "orbelan/Storage/Storage.h"
#include "support/ParsedJson.h"

namespace orbelan {
namespace {

using namespace testsupport;

class EngineState : public ::testing::Test {
protected:
    // Engines made here leave storage writes waiting on the main queue. Running them now keeps
    // them out of the next test.
    void TearDown() override { drainMainQueue(); }

    // A storage of the write key whose suite the next engine of that key reads.
    static std::shared_ptr<Storage> suiteOf(const std::string& writeKey) { return Storage::make(writeKey); }
};

TEST_F(EngineState, InitialSettingsPreferStoredThenConfiguredThenBuilt) {
    // The two documents differ only in their key, so the settings found in the engine tell which
    // source they came from.
    const Settings stored("stored", "h");
    const Settings configured("configured", "h");
    struct Case {
        const char* label;
        bool store;
        bool configure;
        std::optional<Settings> expected;  // absent: the document built for the write key
    };
    const Case cases[] = {
        {"stored and configured", true, true, stored},
        {"configured only", false, true, configured},
        {"nothing", false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto config = configuration();
        // Must come before make, which is where the engine reads the suite. The storage object
        // itself is a temporary, but what it wrote stays for the engine to find.
        if (c.store) suiteOf(config->values.writeKey)->write(Storage::Constants::settings, stored);
        if (c.configure) config->values.defaultSettings = configured;
        auto engine = Analytics::make(config);
        // Each row gets a fresh write key, known only once its configuration is made, so the built
        // document cannot stand in the table.
        const auto expected = c.expected.value_or(Settings(config->values.writeKey, batchEndpointURL()));
        EXPECT_EQ(engine->settings(), expected) << c.label;
    }
}

TEST_F(EngineState, NewEngineWithNothingStored) {
    auto config = configuration();
    auto engine = Analytics::make(config);
    const auto system = engine->store().currentState<System>();
    ASSERT_TRUE(system.has_value());
    // Compares pointers: the state holds the caller's own configuration object, not a copy of it.
    EXPECT_EQ(system->configuration, config);
    EXPECT_FALSE(system->running);
    EXPECT_TRUE(system->enabled);
    EXPECT_TRUE(engine->enabled());
    EXPECT_EQ(engine->configuration(), config);

    const auto user = engine->store().currentState<UserInfo>();
    ASSERT_TRUE(user.has_value());
    // The made id has the form of an upper-case UUID: groups of 8, 4, 4, 4 and 12 hexadecimal
    // digits, where {3} covers the three middle groups. regex_match must cover the whole string,
    // so extra characters would fail.
    EXPECT_TRUE(std::regex_match(user->anonymousId, std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")))
        << user->anonymousId;
    EXPECT_FALSE(user->userId.has_value());
    EXPECT_FALSE(user->traits.has_value());
}

TEST_F(EngineState, StoredIdentityIsTakenOverAndUndecodableValuesAreIgnored) {
    auto config = configuration();
    auto suite = suiteOf(config->values.writeKey);
    suite->write(Storage::Constants::anonymousId, std::optional<std::string>("anon-1"));
    suite->write(Storage::Constants::userId, std::optional<std::string>("user-1"));
    suite->write(Storage::Constants::traits, std::optional<JSON>(JSON(JSON::Object{{"plan", JSON("pro")}})));
    // Settings stored as text rather than data cannot be read back as a document.
    suite->write(Storage::Constants::settings, std::optional<std::string>("not a document"));

    auto engine = Analytics::make(config);
    // Read without draining the main queue: the stored identity is in the state as soon as make
    // returns.
    const auto user = *engine->store().currentState<UserInfo>();
    EXPECT_EQ(user.anonymousId, "anon-1");
    EXPECT_EQ(user.userId, "user-1");
    EXPECT_EQ(user.traits, JSON(JSON::Object{{"plan", JSON("pro")}}));
    // The unreadable settings fall through to the built document, since no default is configured,
    // and they do not keep the identity in the same suite from being used.
    EXPECT_EQ(engine->settings(), Settings(config->values.writeKey, batchEndpointURL()));
}

TEST_F(EngineState, UserReducersChangeOnlyWhatTheyName) {
    // Every field is filled, so a reducer that cleared or replaced a field it does not name would
    // be noticed.
    UserInfo start;
    start.anonymousId = "anon";
    start.userId = "old";
    start.traits = JSON(JSON::Object{{"a", JSON(1)}});
    const JSON newTraits(JSON::Object{{"b", JSON(2)}});

    // reduce hands back a new state. The checks below use start again and again, so it must stay
    // as it is.
    const auto withId = UserInfo::SetUserIdAction("new").reduce(start);
    EXPECT_EQ(withId.userId, "new");
    EXPECT_EQ(withId.traits, start.traits);

    const auto withTraits = UserInfo::SetTraitsAction(newTraits).reduce(start);
    EXPECT_EQ(withTraits.userId, "old");
    EXPECT_EQ(withTraits.traits, newTraits);

    const auto both = UserInfo::SetUserIdAndTraitsAction("new", newTraits).reduce(start);
    EXPECT_EQ(both.userId, "new");
    EXPECT_EQ(both.traits, newTraits);

    // Absent traits are a value to set, not a request to keep the old ones: {"a":1} is gone
    // afterwards.
    const auto withoutTraits = UserInfo::SetUserIdAndTraitsAction("new", std::nullopt).reduce(start);
    EXPECT_FALSE(withoutTraits.traits.has_value());

    for (const auto& state : {withId, withTraits, both, withoutTraits}) EXPECT_EQ(state.anonymousId, "anon");
}

TEST_F(EngineState, UserInfoCodingRequiresTheAnonymousIdAndLeavesOutAbsentFields) {
    UserInfo user;
    user.anonymousId = "a";
    // Absent fields are left out of the text, not written as null.
    EXPECT_EQ(toJSONString(user), R"({"anonymousId":"a"})");
    // A missing anonymousId fails the whole decoding, although the userId alone is well formed.
    EXPECT_FALSE(platform::json::decodeText<UserInfo>(R"({"userId":"u"})").hasValue());
    const auto decoded = platform::json::decodeText<UserInfo>(R"({"anonymousId":"a","traits":{"x":[]}})");
    ASSERT_TRUE(decoded.hasValue());
    EXPECT_EQ(decoded->traits, JSON(JSON::Object{{"x", JSON(JSON::Array{})}}));
}

TEST_F(EngineState, ToggleSetsTheSwitchRatherThanInvertingIt) {
    auto engine = Analytics::make(configuration());
    engine->setEnabled(false);
    // The second call tells setting from inverting: an inverting action would go from on to off
    // and back to on. The switch is read at once, so the change must be in the state when
    // setEnabled returns.
    engine->setEnabled(false);
    EXPECT_FALSE(engine->enabled());
    engine->setEnabled(true);
    EXPECT_TRUE(engine->enabled());
}

TEST_F(EngineState, AddDestinationMarksTheKeyTrueOrLeavesOddIntegrationsAlone) {
    struct Case {
        const char* integrations;  // nullptr: absent
        const char* expected;      // nullptr: absent
    };
    // An object gains the key and keeps its other entries. An entry already under the key is
    // replaced by true, so its apiKey is lost. An array stays untouched, and absent integrations
    // are not created.
    const Case cases[] = {
        {R"({"A":{"x":1}})", R"({"A":{"x":1},"D":true})"},
        {R"({"D":{"apiKey":"k"}})", R"({"D":true})"},
        {R"([1,2])", R"([1,2])"},
        {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        System state;
        state.settings = Settings();
        if (c.integrations) state.settings->integrations = *platform::json::decodeText<JSON>(c.integrations);
        // A bystander: the action must carry the rest of the document over unchanged.
        state.settings->plan = JSON("kept");
        const auto next = System::AddDestinationToSettingsAction("D").reduce(state);
        ASSERT_TRUE(next.settings.has_value());
        EXPECT_EQ(next.settings->plan, JSON("kept"));
        if (c.expected) {
            ASSERT_TRUE(next.settings->integrations.has_value()) << c.integrations;
            EXPECT_EQ(parse(next.settings->integrations->toString()), parse(c.expected)) << c.integrations;
        } else {
            EXPECT_FALSE(next.settings->integrations.has_value());
        }
    }
    // With no settings at all the action has nothing to mark, and it must not create a document.
    System withoutSettings;
    EXPECT_FALSE(System::AddDestinationToSettingsAction("D").reduce(withoutSettings).settings.has_value());
}

TEST_F(EngineState, ManuallyEnabledDestinationAppearsInTheEngineSettings) {
    auto log = std::make_shared<CallLog>();
    auto engine = Analytics::make(configuration());
    // Not added to the engine: enabling needs only the destination's key to write into the
    // settings.
    RecordingDestination destination("Custom", log);
    ASSERT_FALSE(engine->settings()->hasIntegrationSettings("Custom"));
    engine->manuallyEnableDestination(destination);
    EXPECT_EQ((*engine->settings()->integrations)["Custom"], JSON(true));
    // The new key joins the built document without pushing out the built-in entry.
    EXPECT_TRUE(engine->settings()->hasIntegrationSettings(Settings::builtInDestinationKey));
}

TEST_F(EngineState, StorageFollowsTheStatesOnTheMainQueueOnly) {
    // Kept for the second engine below, which must have the same write key; a fresh one would lead
    // it to an empty suite.
    auto config = configuration();
    auto engine = Analytics::make(config);
    auto& storage = *AnalyticsStorage::of(*engine);
    const auto anonymousId = engine->store().currentState<UserInfo>()->anonymousId;
    // Nothing is written inside make(): the deliveries wait for the main queue.
    EXPECT_FALSE(storage.read<std::string>(Storage::Constants::anonymousId).has_value());

    engine->store().dispatch(UserInfo::SetUserIdAction("user-9"));
    EXPECT_FALSE(storage.read<std::string>(Storage::Constants::userId).has_value());
    drainMainQueue();
    // The made id is stored too, although no action set it, so it survives from the engine's first
    // start.
    EXPECT_EQ(storage.read<std::string>(Storage::Constants::anonymousId), anonymousId);
    EXPECT_EQ(storage.read<std::string>(Storage::Constants::userId), "user-9");
    EXPECT_EQ(storage.read<Settings>(Storage::Constants::settings), engine->settings());

    // The next engine of the write key starts from what was kept.
    auto next = Analytics::make(config);
    // Had the suite been empty, this engine would have made an id of its own, so equality shows
    // that it was read back.
    EXPECT_EQ(next->store().currentState<UserInfo>()->anonymousId, anonymousId);
    EXPECT_EQ(next->store().currentState<UserInfo>()->userId, "user-9");
}

}  // namespace
}  // namespace orbelan
