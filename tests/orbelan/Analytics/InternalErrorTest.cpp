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
        config->values.errorHandler = [this](const AnyError& error) { handled.push_back(error); };
        engine = Analytics::make(config);
    }
    void TearDown() override { drainMainQueue(); }

    std::vector<AnyError> handled;
    std::shared_ptr<Analytics> engine;
};

TEST_F(InternalErrors, TranslatedErrorReachesTheHandlerAndOneLogLine) {
    enum class Passed { translated, wrapped, unchanged };
    struct Case {
        AnyError incoming;
        const char* described;  // the start of the description of what the handler receives
        Passed passed;
    };
    const AnyError json = AnyError(JSON::JSONError::incorrectType());
    const AnyError plain = AnyError(platform::DomainError{"Other", 7});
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
        handled.clear();
        SystemLog::Capture capture;
        engine->reportInternalError(c.incoming, false);
        ASSERT_EQ(handled.size(), 1u);
        const std::string described = handled[0].description();
        EXPECT_EQ(described.rfind(c.described, 0), 0u) << described;
        if (c.passed == Passed::unchanged) {
            EXPECT_EQ(handled[0].object(), c.incoming.object());
        }
        if (c.passed == Passed::wrapped) {
            const auto* error = handled[0].as<AnalyticsError>();
            ASSERT_NE(error, nullptr);
            ASSERT_NE(error->error(), nullptr);
            EXPECT_EQ(error->error()->object(), c.incoming.object());
        }
        const auto entries = capture.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, SystemLog::Level::error);
        EXPECT_EQ(entries[0].text, "[Orbelan ERROR  - reportInternalError(_:fatal:):67]\nAn internal error occurred: " +
                                       described + "\n");
    }
}

TEST_F(InternalErrors, FatalChangesNothingAndTheEnginelessReportCallsNoHandler) {
    SystemLog::Capture capture;
    engine->reportInternalError(AnyError(Stream::unableToWrite("x")), true);
    ASSERT_EQ(handled.size(), 1u);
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
    EXPECT_EQ(AnalyticsError::storageUnableToRename("/a b").description(), R"(storageUnableToRename("/a b"))");
    EXPECT_EQ(AnalyticsError::networkUnexpectedHTTPCode(-1).description(), "networkUnexpectedHTTPCode(-1)");
    EXPECT_EQ(AnalyticsError::networkInvalidData().description(), "networkInvalidData");
    EXPECT_EQ(AnalyticsError::pluginError(AnyError(platform::DomainError{"D", 1})).description(),
              "pluginError(The operation couldn\u2019t be completed. (D error 1.))");
    EXPECT_EQ(AnalyticsError::storageUnknown(AnyError(Stream::unableToOpen("/f"))).kind(),
              AnalyticsError::Kind::storageUnknown);
}

}  // namespace
}  // namespace orbelan
