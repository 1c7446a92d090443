/*
 * Checks the context that the Context plugin puts on events: facts about app, device, screen and
 * network, the user's traits from the engine's store, and a public address found by a look-up. The
 * platform facts and the look-up are process-wide state, so the fixture fills them before each
 * test and puts them back afterwards. The look-up starts while a plugin is being constructed, so a
 * test has to install its own before it makes the plugin or the engine. Events then go through
 * execute, and the tests read the context of the event that comes back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "../AnalyticsTestSupport.h"
#include "orbelan/Analytics/Events/Context.h"
#include "orbelan/Core/SDKVersion.h"
#include "platform/device/DeviceInfo.h"
#include "platform/device/NetworkReachability.h"
#include "platform/device/Screen.h"
#include "platform/device/WebViewUserAgent.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DomainError.h"
#include "platform/foundation/Locale.h"
#include "platform/system/Console.h"
#include "support/ParsedJson.h"

using namespace orbelan;
using namespace orbelan::testsupport;
using platform::JsonValue;
using platform::NetworkReachability;
using platform::ReachabilityFlags;

namespace {

// Holds no members of its own: what it prepares lives in platform statics, which would leak from
// one test into the next without the matching resets in TearDown.
class ContextPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Bundle::setMain(JsonValue::Object{{"CFBundleDisplayName", JsonValue("Host")},
                                                    {"CFBundleShortVersionString", JsonValue("2.1")},
                                                    {"CFBundleIdentifier", JsonValue("com.example.host")}});
        // The localized name differs from the plain one above, so a test can tell which was used;
        // the expected app name is this one.
        platform::Bundle::setMainLocalized(JsonValue::Object{{"CFBundleDisplayName", JsonValue("Hôte")}});
        // One whole and one fractional size, to show how numbers become text: 375 is sent as
        // "375.0" and 812.5 as "812.5".
        platform::Screen::setBounds({0, 0, 375, 812.5});
        platform::Screen::setScale(3);
        platform::WebViewUserAgent::setText("Agent/1.0");
        platform::Locale::setPreferredLanguages({"fr-CA", "en"});
        platform::DeviceInfo::setIdentifierForVendor("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
        // Reachable and not WWAN is what the plugin reports as Wi-Fi.
        NetworkReachability::setFlags(ReachabilityFlags{.reachable = true});
    }
    void TearDown() override {
        // Some tests install look-ups that capture their locals by reference. A look-up that never
        // answers takes their place here, so that a plugin made later cannot call into a finished
        // test.
        Context::setIPLookup([](const Context::IPCompletion&) {});
        platform::Bundle::setMain({});
        platform::Bundle::setMainLocalized({});
        platform::Screen::reset();
        platform::WebViewUserAgent::reset();
        platform::Locale::reset();
        platform::DeviceInfo::reset();
        NetworkReachability::reset();
        drainMainQueue();
    }

    // Makes the engine's context plugin answer its look-up with text at once.
    std::shared_ptr<Analytics> engineAnswering(std::string text) {
        // The look-up stays installed after this method returns, so it holds the text by value. It
        // has to be in place before make(), because the engine's plugin asks for the address while
        // it is constructed and has its answer by the time make() returns.
        Context::setIPLookup(
            [text](const Context::IPCompletion& completion) { completion(Result<std::string>::success(text)); });
        return Analytics::make(configuration(false, false));
    }

    // Runs a clone through the plugin, so the caller's event is never altered and the plugin gets
    // an event that nobody else holds. If no event or no context comes back, the result is a
    // default JSON, and the caller's checks fail on missing keys instead of following an empty
    // pointer.
    static JSON contextOf(Plugin& plugin, const RawEvent& event) {
        auto out = plugin.execute(event.clone());
        return out && out->context ? *out->context : JSON();
    }
};

// Gives the keys in the order the object holds them, and an empty list for a value that is not an
// object.
std::vector<std::string> keysOf(const JSON& json) {
    std::vector<std::string> keys;
    if (const auto* object = json.ifObject()) {
        for (const auto& [key, value] : *object) keys.push_back(key.str());
    }
    return keys;
}

}  // namespace

TEST_F(ContextPlugin, ABareEventGetsTheWholeContext) {
    // The address sits between other lines and has upper-case digits, so it must be both picked
    // out and lower-cased to match the expected "2001:db8::1".
    auto engine = engineAnswering("fl=1\nip=2001:DB8::1\nts=2");
    // The traits reach the plugin through the engine's store; the event below carries none itself.
    engine->identify(JSON::object({{"plan", JSON("pro")}}));
    auto context = contextOf(*engine->find<Context>(), TrackEvent("e", std::nullopt));

    // Comparing the complete list catches an unexpected key as well as a missing one, and also
    // fixes the alphabetical order.
    EXPECT_EQ(keysOf(context),
              (std::vector<std::string>{"app", "channel", "device", "ip", "library", "locale", "network", "os",
                                        "screen", "session", "timezone", "traits", "userAgent"}));
    // Only members with values known in advance stand here. The session and time zone vary, and
    // device and os are checked one by one below. SetUp gives the bundle no build number, and
    // "build" is then sent as empty text, not left out.
    const auto expected = parse(R"({
        "app": {"name": "Hôte", "version": "2.1", "build": "", "namespace": "com.example.host"},
        "channel": "mobile",
        "ip": "2001:db8::1",
        "library": {"name": "orbelan-universal-sdk", "version": ")" +
                                sdkVersion() + R"("},
        "locale": "fr-CA",
        "network": {"bluetooth": "false", "cellular": "false", "wifi": "true"},
        "screen": {"width": "375.0", "height": "812.5", "density": "3.0"},
        "traits": {"plan": "pro"},
        "userAgent": "Agent/1.0"})");
    for (const auto& [key, value] : *expected.ifObject()) EXPECT_EQ(context[key]->jsonValue(), value) << key.view();
    EXPECT_EQ(context.value<std::string>("device.manufacturer"), "Apple");
    EXPECT_EQ(context.value<std::string>("device.type"), "ios");
    EXPECT_EQ(context.value<std::string>("device.model"), platform::DeviceInfo::machine());
    EXPECT_EQ(context.value<std::string>("device.id"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(context.value<std::string>("os.name"), "Linux");
    // The zone depends on the machine running the test, so only its presence is checked.
    EXPECT_TRUE(context.value<std::string>("timezone").has_value());

    // Facts that are missing leave their keys out.
    platform::Bundle::setMain({});
    // The localized entries have to go as well, since they could still supply a display name and
    // so keep "app" alive.
    platform::Bundle::setMainLocalized({});
    platform::WebViewUserAgent::setValue(std::nullopt);
    platform::Locale::setPreferredLanguages({});
    // With no answer from the look-up there is no address, which must leave "ip" out instead of
    // sending an empty text.
    Context::setIPLookup([](const Context::IPCompletion&) {});
    // Made after the facts were cleared, so that it gathers its static context from the emptied
    // platform.
    Context bare;
    auto sparse = bare.staticContext();
    for (const char* key : {"app", "userAgent", "locale", "ip"}) EXPECT_EQ(sparse.count(key), 0u) << key;
}

// Merging is by whole top-level members, not deep: an event with device {"x":1} ends up with
// exactly that device and none of the plugin's device members. Traits go the other way: an object
// set for the user replaces the event's, a text removes them, and only when the user has none do
// the event's stay.
TEST_F(ContextPlugin, TheEventsOwnMembersWinExceptOverTheUsersTraits) {
    auto engine = Analytics::make(configuration(false, false));
    auto plugin = engine->find<Context>();
    auto withContext = [](JSON context) {
        TrackEvent event("e", std::nullopt);
        event.context = std::move(context);
        return event;
    };
    // One merge: the traits stored for the user, the context the event arrives with, and the value
    // one key must have afterwards.
    struct Case {
        const char* label;
        std::optional<JSON> userTraits;
        JSON eventContext;
        const char* key;
        std::optional<JSON> expected;  // nothing: the key is missing
    };
    // A context that is itself a text has no members to merge, so the plugin's context takes its
    // place. The "aaa" and "zzz" case puts own keys at both ends of the sorted order, where a
    // merge of two sorted lists must still take what is left on one side.
    const Case cases[] = {
        {"network text", std::nullopt, JSON::object({{"network", JSON("none")}}), "network", JSON("none")},
        {"device object replaced whole", std::nullopt, JSON::object({{"device", JSON::object({{"x", JSON(1)}})}}),
         "device", JSON::object({{"x", JSON(1)}})},
        {"own key added", std::nullopt, JSON::object({{"extra", JSON(true)}}), "extra", JSON(true)},
        {"own keys before and after every other", std::nullopt,
         JSON::object({{"aaa", JSON(1)}, {"network", JSON(2)}, {"zzz", JSON(3)}}), "zzz", JSON(3)},
        {"text context replaced", std::nullopt, JSON("text"), "channel", JSON("mobile")},
        {"user traits win", JSON::object({{"u", JSON(1)}}), JSON::object({{"traits", JSON::object({{"e", JSON(2)}})}}),
         "traits", JSON::object({{"u", JSON(1)}})},
        {"text traits remove them", JSON("text"), JSON::object({{"traits", JSON::object({{"e", JSON(2)}})}}), "traits",
         std::nullopt},
        {"no user traits keep the event's", std::nullopt, JSON::object({{"traits", JSON::object({{"e", JSON(2)}})}}),
         "traits", JSON::object({{"e", JSON(2)}})},
    };
    for (const auto& c : cases) {
        // The store keeps its traits between cases, so each case sets them, including to nothing.
        engine->store().dispatch(UserInfo::SetTraitsAction(c.userTraits));
        const auto context = contextOf(*plugin, withContext(c.eventContext));
        ASSERT_TRUE(context.isObject()) << c.label;
        EXPECT_EQ(context[c.key], c.expected) << c.label;
        // Every key once, in order, whatever side it came from.
        const auto& members = *context.ifObject();
        // Looks for the first neighbours that are not strictly ascending. Equal keys count too,
        // since neither is less than the other, so reaching the end proves both the order and the
        // absence of duplicates.
        EXPECT_EQ(std::adjacent_find(members.begin(), members.end(),
                                     [](const auto& a, const auto& b) { return !(a.first.view() < b.first.view()); }),
                  members.end())
            << c.label;
        if (const auto* own = c.eventContext.ifObject()) {
            for (const auto& [key, value] : *own) {
                // Traits are left out because the user's may rightly have replaced them; the row's
                // expected value covers those.
                if (key != "traits") {
                    EXPECT_EQ(context[key], JSON(value)) << c.label << ": " << key.view();
                }
            }
        }
        EXPECT_TRUE(context["session"].has_value()) << c.label;
        // An event someone else still holds gives the same context on a copy and is left as it was.
        const EventPtr<RawEvent> held = withContext(c.eventContext).clone();
        const auto out = plugin->execute(held);
        ASSERT_TRUE(out) << c.label;
        EXPECT_NE(out.get(), held.get()) << c.label;
        EXPECT_EQ(held->context, std::optional<JSON>(c.eventContext)) << c.label;
        EXPECT_EQ(out->context, std::optional<JSON>(context)) << c.label;
    }
    // A null event comes back as null and is not given a context.
    EXPECT_EQ(plugin->execute(nullptr), nullptr);
}

// Nothing outdated may show up in a bare event after traits, address or connection change, and
// nothing one event does to its context may reach another.
TEST_F(ContextPlugin, BareEventsShareOneContextWrittenAsItsTreeUntilWhatItIsMadeOfChanges) {
    auto engine = Analytics::make(configuration(false, false));
    auto plugin = engine->find<Context>();
    const auto bare = [&] { return contextOf(*plugin, TrackEvent("e", std::nullopt)); };
    // The same event with an unshared copy of its context must be written to the byte as the event itself.
    const auto writtenAsTree = [](const JSON& context) {
        // A fresh TrackEvent writes only its type and name, with no generated id, so the two texts
        // can differ only in their contexts.
        TrackEvent event("e", std::nullopt);
        event.context = context;
        TrackEvent copied("e", std::nullopt);
        copied.context = JSON(context.jsonValue());
        EXPECT_EQ(event.encodeText().value(), copied.encodeText().value());
    };
    // Traits equal as JSON but written differently ("é" composed, then decomposed) are each written as given.
    const std::optional<JSON> traits[] = {
        std::nullopt,
        JSON::object({{"name", JSON("caf\xC3\xA9")}}),
        JSON::object({{"name", JSON("cafe\xCC\x81")}}),
        JSON::object({{"name", JSON("cafe\xCC\x81")}, {"plan", JSON("pro")}}),
        JSON("text"),
        std::nullopt,
    };
    // The two spellings of "é" follow each other directly. If a change of traits were detected by
    // JSON equality alone, the second would still be written with the first one's bytes.
    for (const auto& userTraits : traits) {
        engine->store().dispatch(UserInfo::SetTraitsAction(userTraits));
        // The first round follows a change of traits, the second repeats the event with nothing
        // changed.
        for (int i = 0; i < 2; ++i) {
            JSON context = bare();
            writtenAsTree(context);
            const auto written = context["traits"];
            // Compares texts, because JSON equality would accept either spelling. Traits that are
            // missing or not an object must leave the key out, which gives the empty text on both
            // sides.
            EXPECT_EQ(written ? written->toString() : "",
                      userTraits && userTraits->isObject() ? userTraits->toString() : "");
            // A plugin after this one changing its event's context changes no other event's.
            context.setValue(std::optional<std::string>("changed"), "device.name");
            EXPECT_NE(bare().value<std::string>("device.name"), "changed");
        }
    }
    // An event with members of its own gets them, and the next bare event does not.
    TrackEvent own("e", std::nullopt);
    own.context = JSON::object({{"extra", JSON(1)}});
    EXPECT_EQ(contextOf(*plugin, own)["extra"], JSON(1));
    EXPECT_FALSE(bare()["extra"].has_value());
    // So does a new public address, and a new connection.
    plugin->handleIPResult(Result<std::string>::success("192.0.2.7"));
    EXPECT_EQ(bare()["ip"], JSON("192.0.2.7"));
    NetworkReachability::setFlags(ReachabilityFlags{.reachable = true, .isWWAN = true});
    EXPECT_EQ(bare().value<std::string>("network.cellular"), "true");
    writtenAsTree(bare());
}

// One plugin serves all the cases, so flags read only at construction would fail here. Wi-Fi needs
// a reachable network that is not WWAN and needs no further connection: with connectionRequired
// set, both texts are "false". Unknown flags count as no connection.
TEST_F(ContextPlugin, NetworkFlagsAreTextsFollowingTheConnectionOfEachEvent) {
    Context plugin;
    struct Case {
        std::optional<ReachabilityFlags> flags;
        const char* cellular;
        const char* wifi;
    };
    const Case cases[] = {
        {ReachabilityFlags{.reachable = true}, "false", "true"},
        {ReachabilityFlags{.reachable = true, .isWWAN = true}, "true", "false"},
        {ReachabilityFlags{.reachable = true, .connectionRequired = true}, "false", "false"},
        {ReachabilityFlags{}, "false", "false"},
        {std::nullopt, "false", "false"},
    };
    for (const auto& c : cases) {
        NetworkReachability::setFlags(c.flags);
        const auto context = contextOf(plugin, ScreenEvent(std::string("s"), std::nullopt, std::nullopt));
        EXPECT_EQ(context.value<std::string>("network.cellular"), c.cellular);
        EXPECT_EQ(context.value<std::string>("network.wifi"), c.wifi);
        EXPECT_EQ(context.value<std::string>("network.bluetooth"), "false");
    }
}

TEST_F(ContextPlugin, TheIPAddressIsTheFirstIpLineLowerCasedAndAnythingElseFails) {
    struct Case {
        const char* text;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {"fl=1\nip=2001:DB8::1\nts=2", "2001:db8::1"},
        {"h=x\r\nip=203.0.113.7\r\nloc=FR\r\n", "203.0.113.7"},
        {"ip==198.51.100.1=x", "198.51.100.1"},
        {"ip=1.1.1.1\nip=2.2.2.2", "1.1.1.1"},
        {"IP=1.2.3.4", std::nullopt},
        {"IP=", std::nullopt},
        {" ip=1.2.3.4", std::nullopt},
        {"ip=", std::nullopt},
        {"ip===\nip=5.5.5.5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = Context::parseIP(c.text);
        if (c.address) {
            ASSERT_TRUE(result.isSuccess()) << c.text;
            EXPECT_EQ(result.value(), *c.address) << c.text;
        } else {
            ASSERT_TRUE(result.isFailure()) << c.text;
            EXPECT_NE(result.error().description().find("Failed to get IP Address"), std::string::npos);
        }
    }

    // Capturing starts before the engine is made, because the look-up answers during construction
    // and the message is printed then.
    platform::Console::Capture console;
    auto engine = engineAnswering("ip=");
    auto context = contextOf(*engine->find<Context>(), TrackEvent("e", std::nullopt));
    EXPECT_FALSE(context["ip"].has_value());
    // Stops the test on any other count, since the next check indexes the first line.
    ASSERT_EQ(console.lines().size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(console.lines()[0].rfind("[OrbelanUniversalSDK] Couldn't detect IP Address: ", 0), 0u)
        << console.lines()[0];
}

// The printed text is pinned to the letter: the case name, its nested reason and the values
// inside, with a text value in quotes and a system error shown by its description.
TEST_F(ContextPlugin, AFailedLookupPrintsTheErrorsCaseAndValues) {
    using Reason = OrbelanSDKError::ResponseErrorReason;
    struct Case {
        OrbelanSDKError error;
        std::string printed;
    };
    const Case cases[] = {
        {OrbelanSDKError::responseFailed(
             Reason::urlSessionError(AnyError(platform::DomainError{"NSURLErrorDomain", -1004, {}}))),
         "responseFailed(reason: URLSessionError(The operation couldn’t be completed. (NSURLErrorDomain error "
         "-1004.)))"},
        {OrbelanSDKError::responseFailed(Reason::nonHTTPURLResponse()), "responseFailed(reason: nonHTTPURLResponse)"},
        {Context::parseIP("no address").error(), R"(generalError(reason: coreError("Failed to get IP Address")))"},
    };
    for (const auto& c : cases) {
        // Captures the current case by reference, which holds because the plugin made below calls
        // it within the same pass of the loop.
        Context::setIPLookup(
            [&](const Context::IPCompletion& completion) { completion(Result<std::string>::failure(c.error)); });
        platform::Console::Capture console;
        Context plugin;
        EXPECT_FALSE(contextOf(plugin, TrackEvent("e", std::nullopt))["ip"].has_value());
        EXPECT_EQ(console.lines(),
                  std::vector<std::string>{"[OrbelanUniversalSDK] Couldn't detect IP Address: " + c.printed});
    }
}

TEST_F(ContextPlugin, TheSessionStaysAndALateAddressIsSeenByLaterEventsOnOtherThreads) {
    Context::IPCompletion pending;
    // Keeps the completion instead of calling it, so the test decides when the address arrives.
    Context::setIPLookup([&](Context::IPCompletion completion) { pending = std::move(completion); });
    Context plugin;
    // Shows that constructing the plugin is enough to start the look-up.
    ASSERT_TRUE(pending);
    const auto first = contextOf(plugin, TrackEvent("e", std::nullopt));
    EXPECT_FALSE(first["ip"].has_value());

    std::atomic<bool> stop{false};
    // Runs events through the same plugin while the address is delivered on the main thread. The
    // session must stay that of the first event; whether an address is present yet is left open,
    // since either is valid during the race.
    std::thread reader([&] {
        while (!stop) {
            const auto context = contextOf(plugin, TrackEvent("e", std::nullopt));
            EXPECT_EQ(context["session"], first["session"]);
        }
    });
    pending(Result<std::string>::success("ip=192.0.2.1"));
    stop = true;
    // Must come before the locals go away: the thread uses them by reference, and destroying a
    // std::thread that is still joinable ends the process.
    reader.join();
    EXPECT_EQ(contextOf(plugin, TrackEvent("e", std::nullopt))["ip"], JSON("192.0.2.1"));
    // Constructing this second plugin calls the look-up again and overwrites pending, which is
    // still in scope.
    EXPECT_NE(JSON(Context().staticContext()["session"]), first["session"]) << "a new plugin starts a new session";
}
