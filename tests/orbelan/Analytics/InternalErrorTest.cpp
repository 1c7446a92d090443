/*
 * Checks the way of an internal error to its two outlets, the configured error handler and a
 * single system log line. Storage and JSON errors are expected to arrive as AnalyticsError cases,
 * while others pass through as they are. The fixture's handler appends to a list that the tests
 * read straight after the call, so reporting has to be finished when the call returns. Refused
 * plugins and log targets take the same route, whereas a report made without an engine reaches
 * only the log.
 */
#include <gtest/gtest.h>

#include "AnalyticsTestSupport.h"
#include "orbelan/Analytics/AnalyticsError.h"
#include "orbelan/Storage/OutputFileStream.h"
#include "orbelan/Storage/StorageError.h"
#include "platform/foundation/DomainError.h"
#include "platform/system/SystemLog.h"

namespace orbelan {
namespace {

using namespace testsupport;
using Stream = OutputFileStream::OutputStreamError;
using platform::SystemLog;

class InternalErrors : public ::testing::Test {
protected:
    void SetUp() override {
        auto config = configuration(false, false);
        // Must be in the configuration before the engine is made. It captures the fixture, so
        // TearDown drains the main queue while the fixture still exists.
        config->values.errorHandler = [this](const AnyError& error) { handled.push_back(error); };
        engine = Analytics::make(config);
    }
    void TearDown() override { drainMainQueue(); }

    std::vector<AnyError> handled;
    std::shared_ptr<Analytics> engine;
};

TEST_F(InternalErrors, TranslatedErrorReachesTheHandlerAndOneLogLine) {
    // Translated errors are checked by description alone. Wrapped ones must also carry the
    // incoming error inside, and unchanged ones must be the incoming error itself.
    enum class Passed { translated, wrapped, unchanged };
    struct Case {
        AnyError incoming;
        const char* described;  // the start of the description of what the handler receives
        Passed passed;
    };
    // Used in two roles: as the payload of a storage error it ends up in jsonUnableToSerialize,
    // while reported on its own it becomes jsonUnableToDeserialize.
    const AnyError json = AnyError(JSON::JSONError::incorrectType());
    const AnyError plain = AnyError(platform::DomainError{"Other", 7, {}});
    const Case cases[] = {
        {AnyError(Stream::invalidPath("/p")), R"(storageInvalid("/p"))", Passed::translated},
        {AnyError(Stream::unableToOpen("/p")), R"(storageUnableToOpen("/p"))", Passed::translated},
        {AnyError(Stream::unableToWrite("disk full")), R"(storageUnableToWrite("disk full"))", Passed::translated},
        {AnyError(Stream::unableToCreate("/p")), R"(storageUnableToCreate("/p"))", Passed::translated},
        {AnyError(Stream::unableToClose("/p")), R"(storageUnableToClose("/p"))", Passed::translated},
        {AnyError(StorageError::invalid("no key")), R"(storageInvalid("no key"))", Passed::translated},
        {AnyError(StorageError::unableToWrite("disk full")), R"(storageUnableToWrite("disk full"))",
         Passed::translated},
        {AnyError(StorageError::unableToRename("/p")), R"(storageUnableToRename("/p"))", Passed::translated},
        {AnyError(StorageError::unableToSerialize(json)), "jsonUnableToSerialize(", Passed::translated},
        {json, "jsonUnableToDeserialize(", Passed::wrapped},
        {AnyError(JSON::JSONError::nonJSONType("T")), "jsonUnableToDeserialize(", Passed::wrapped},
        {AnyError(JSON::JSONError::unknown()), "jsonUnknown(", Passed::wrapped},
        {AnyError(AnalyticsError::networkServerLimited(429)), "networkServerLimited(429)", Passed::unchanged},
        {plain, "The operation couldn\u2019t be completed. (Other error 7.)", Passed::unchanged},
    };
    for (const auto& c : cases) {
        // The list and the log capture both start afresh in each round, so the counts of one below
        // belong to this case only.
        handled.clear();
        SystemLog::Capture capture;
        engine->reportInternalError(c.incoming, false);
        ASSERT_EQ(handled.size(), 1u);
        const std::string described = handled[0].description();
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The JSON cases need it, since their descriptions continue with the inner
        // error.
        EXPECT_EQ(described.rfind(c.described, 0), 0u) << described;
        if (c.passed == Passed::unchanged) {
            EXPECT_EQ(handled[0].object(), c.incoming.object());
        }
        if (c.passed == Passed::wrapped) {
            const auto* error = handled[0].as<AnalyticsError>();
            // The fatal checks guard the dereferences that follow: first that the handler got an
            // AnalyticsError, then that it has an inner error.
            ASSERT_NE(error, nullptr);
            ASSERT_NE(error->error(), nullptr);
            EXPECT_EQ(error->error()->object(), c.incoming.object());
        }
        const auto entries = capture.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, SystemLog::Level::error);
        // Built from the handler's description and not from the incoming error, so the log must
        // show the error after translation.
        EXPECT_EQ(entries[0].text, "[Orbelan ERROR  - reportInternalError(_:fatal:):67]\nAn internal error occurred: " +
                                       described + "\n");
    }
}

TEST_F(InternalErrors, FatalChangesNothingAndTheEnginelessReportCallsNoHandler) {
    SystemLog::Capture capture;
    // With fatal set the call still returns, calls the handler once and logs the same text as
    // without it.
    engine->reportInternalError(AnyError(Stream::unableToWrite("x")), true);
    ASSERT_EQ(handled.size(), 1u);
    // There is no engine and hence no configuration to take a handler from: the handled count
    // stays at 1 while the log grows to two entries.
    Analytics::reportInternalErrorWithoutEngine(AnyError(Stream::unableToWrite("x")), true);
    EXPECT_EQ(handled.size(), 1u);
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text,
              "[Orbelan ERROR  - reportInternalError(_:fatal:):67]\nAn internal error occurred: "
              "storageUnableToWrite(\"x\")\n");
    EXPECT_EQ(entries[1].text,
              "[Orbelan ERROR  - reportInternalError(_:fatal:):77]\nAn internal error occurred: "
              "storageUnableToWrite(\"x\")\n");
}

TEST(AnalyticsErrorCases, DescriptionsNameTheCaseAndItsPayload) {
    // Text payloads are quoted, numbers are not, a case without payload has no parentheses, and a
    // nested error contributes its own description.
    EXPECT_EQ(AnalyticsError::storageUnableToRename("/a b").description(), R"(storageUnableToRename("/a b"))");
    EXPECT_EQ(AnalyticsError::networkUnexpectedHTTPCode(-1).description(), "networkUnexpectedHTTPCode(-1)");
    EXPECT_EQ(AnalyticsError::networkInvalidData().description(), "networkInvalidData");
    EXPECT_EQ(AnalyticsError::pluginError(AnyError(platform::DomainError{"D", 1, {}})).description(),
              "pluginError(The operation couldn\u2019t be completed. (D error 1.))");
    EXPECT_EQ(AnalyticsError::storageUnknown(AnyError(Stream::unableToOpen("/f"))).kind(),
              AnalyticsError::Kind::storageUnknown);
}

TEST_F(InternalErrors, PluginsAndTargetsThatCannotJoinAreRefusedWithAnInternalError) {
    // A type outside the five phases once indexed past the timeline's slots.
    class Stray final : public Plugin {
    public:
        explicit Stray(std::int64_t raw) : raw_(raw) {}
        // The raw number is cast unchecked, which lets the cases below present phases that the
        // enumeration does not have.
        PluginType type() const override { return static_cast<PluginType>(raw_); }

    private:
        std::int64_t raw_;
    };
    // The destination joins before the plugins are counted. Being part of the engine, it can pass
    // its own refusals on to the engine's handler.
    auto destination = engine->add(std::make_shared<RecordingDestination>("D", std::make_shared<CallLog>()));
    const auto countAll = [&] {
        std::size_t count = 0;
        engine->apply([&](const std::shared_ptr<Plugin>&) { ++count; });
        return count;
    };
    // Each refused addition must leave this count as it was, so a plugin that is reported but
    // joins all the same would be noticed.
    const std::size_t before = countAll();
    struct Case {
        const char* label;
        std::function<void()> add;
        const char* reason;
    };
    // The values 5 and -1 lie on either side of the valid phases, so both ends of the range check
    // are tried.
    const Case cases[] = {
        {"null", [&] { engine->add(std::shared_ptr<Plugin>()); }, "A null plugin cannot be added"},
        {"type 5", [&] { engine->add(std::make_shared<Stray>(5)); }, "A plugin of type 5 cannot be added"},
        {"type -1", [&] { engine->add(std::make_shared<Stray>(-1)); }, "A plugin of type -1 cannot be added"},
        {"null into a destination", [&] { destination->add(nullptr); }, "A null plugin cannot be added"},
        {"type 99 into a destination", [&] { destination->add(std::make_shared<Stray>(99)); },
         "A plugin of type 99 cannot be added"},
        {"null log target",
         [&] { engine->add(std::shared_ptr<LogTarget>(), LoggingType({LoggingType::LogDestination::log})); },
         "Target is missing"},
    };
    for (const auto& c : cases) {
        handled.clear();
        SystemLog::Capture capture;
        c.add();
        ASSERT_EQ(handled.size(), 1u) << c.label;
        const std::string described = handled[0].description();
        EXPECT_EQ(described.rfind("pluginError(", 0), 0u) << c.label << ": " << described;
        // The reason sits inside the pluginError description, so it is searched for anywhere in
        // the text.
        EXPECT_NE(described.find(c.reason), std::string::npos) << c.label << ": " << described;
        EXPECT_EQ(capture.entries().size(), 1u) << c.label;
        EXPECT_EQ(countAll(), before) << c.label;
    }
    // Straight onto a timeline or a mediator: refused as well, with no engine to hand it to.
    Timeline timeline;
    // A timeline tells its caller of the refusal through the return value; for the mediator the
    // test looks at the plugin list, which has to stay empty.
    EXPECT_FALSE(timeline.add(std::make_shared<Stray>(7)));
    EXPECT_FALSE(timeline.add(nullptr));
    Mediator mediator;
    mediator.add(nullptr);
    EXPECT_TRUE(mediator.plugins().empty());
}

}  // namespace
}  // namespace orbelan
