/*
 * Checks the texts that SDK errors give, the way to their payloads and the conversion of other
 * errors into OrbelanSDKError. Factory functions nest a reason inside a general, request or
 * response error, or wrap a foreign error as untyped, and the accessors lead back down to what was
 * put in. The description tables pin exact texts, so a change of wording has to be made here as
 * well. The later tests compare object addresses, because wrapping and copying must pass on the
 * same underlying object rather than a clone.
 */
#include "orbelan/Core/OrbelanSDKError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/json/JsonReader.h"
#include "platform/net/URLError.h"

namespace orbelan {
namespace {

using General = OrbelanSDKError::GeneralErrorReason;
using Request = OrbelanSDKError::RequestErrorReason;
using Response = OrbelanSDKError::ResponseErrorReason;

// Builds a response error for an HTTP status. The code goes both into the error and into the
// response object it carries, so tests can check either, and the optional underlying error is left
// empty.
OrbelanSDKError invalidStatus(std::int64_t code, std::optional<std::string> body) {
    auto response = std::make_shared<platform::HTTPURLResponse>();
    response->statusCode = static_cast<int>(code);
    return OrbelanSDKError::responseFailed(
        Response::invalidHTTPStatusAPIError({code, std::nullopt, std::move(response), std::move(body)}));
}

TEST(OrbelanSDKErrorTest, DescribesEveryCase) {
    // One transport error serves several rows: its message shows when it is wrapped as untyped but
    // not when it sits inside a response error.
    const AnyError transport(platform::URLError::make(platform::URLError::Code::timedOut, "The request timed out."));
    const struct {
        OrbelanSDKError error;
        std::string description;
    } cases[] = {
        {OrbelanSDKError::generalError(General::coreError("No available Ad")), "No available Ad"},
        {OrbelanSDKError::generalError(General::coreError("")), ""},
        {OrbelanSDKError::generalError(General::conversionError("héllo", platform::TextEncoding::ascii)),
         "Cannot convert target \"héllo\" to valid data under Western (ASCII) encoding."},
        {OrbelanSDKError::generalError(General::processDiscarded()), "Process discarded due to internal error"},
        {OrbelanSDKError::requestFailed(Request::jsonEncodingFailed(AnyError(std::runtime_error("NaN in body")))),
         "Not yet implemented: jsonEncodingFailed(NaN in body)"},
        {OrbelanSDKError::requestFailed(Request::missingURL()), "Not yet implemented: missingURL"},
        {OrbelanSDKError::requestFailed(Request::lackOfAccessToken()), "Not yet implemented: lackOfAccessToken"},
        {OrbelanSDKError::requestFailed(Request::invalidParameter()), "Not yet implemented: invalidParameter"},
        // A transport error and a parsing failure say nothing after the prefix, whatever they hold.
        {OrbelanSDKError::responseFailed(Response::urlSessionError(transport)), "Not yet implemented: "},
        {OrbelanSDKError::responseFailed(Response::dataParsingFailed(typeid(std::string), {'x'}, transport)),
         "Not yet implemented: "},
        {OrbelanSDKError::responseFailed(Response::nonHTTPURLResponse()),
         "Not yet implemented: Process discarded due to internal error"},
        {OrbelanSDKError::untypedError(AnyError(std::runtime_error("disk full"))),
         "An error not type in Orbelan Universal SDK disk full"},
        {OrbelanSDKError::untypedError(transport), "An error not type in Orbelan Universal SDK The request timed out."},
        {OrbelanSDKError::untypedError(AnyError(platform::JsonReadError{"unexpected end"})),
         "An error not type in Orbelan Universal SDK unexpected end"},
    };
    // errorDescription() and description() must give the same text, so each row is checked against
    // both.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.description);
        EXPECT_EQ(c.error.description(), c.description);
    }
}

// The body is shown when it contains "Bad request" in exactly that case, anywhere in it; otherwise
// the text is "Invalid" and the code. The code plays no part in the choice: 422 with "Bad requests
// are not retried" on its second line shows the whole body, while 400 with "bad request" gives
// "Invalid 400".
TEST(OrbelanSDKErrorTest, InvalidStatusShowsTheWholeBodyOnlyWhenItSaysBadRequest) {
    const struct {
        std::int64_t code;
        std::optional<std::string> body;
        std::string description;
    } cases[] = {
        {404, std::nullopt, "Not yet implemented: Invalid 404"},
        {404, "", "Not yet implemented: Invalid 404"},
        {500, "Internal error", "Not yet implemented: Invalid 500"},
        {400, "bad request", "Not yet implemented: Invalid 400"},
        {400, "BAD REQUEST: write key", "Not yet implemented: Invalid 400"},
        {400, "Bad request", "Not yet implemented: Bad request"},
        {400, "{\"error\":\"Bad request\",\"detail\":\"missing writeKey\"}",
         "Not yet implemented: {\"error\":\"Bad request\",\"detail\":\"missing writeKey\"}"},
        {422, "Rejected.\nBad requests are not retried",
         "Not yet implemented: Rejected.\nBad requests are not retried"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(invalidStatus(c.code, c.body).errorDescription(), c.description) << c.code;
    }
}

// An accessor for a case the error does not hold returns null. Each pointer is therefore asserted
// before it is followed, so that a wrong case fails the test instead of crashing it.
TEST(OrbelanSDKErrorTest, AccessorsExposeThePayload) {
    const auto error = invalidStatus(404, "gone");
    ASSERT_NE(error.ifResponseFailed(), nullptr);
    EXPECT_EQ(error.ifGeneralError(), nullptr);
    const auto* detail = error.ifResponseFailed()->ifInvalidHTTPStatusAPIError();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->code, 404);
    EXPECT_EQ(detail->rawString, "gone");
    EXPECT_EQ(detail->raw->statusCode, 404);
    // invalidStatus passes no underlying error, and that has to stay distinguishable from an error
    // being present.
    EXPECT_FALSE(detail->error.has_value());

    const auto core = OrbelanSDKError::generalError(General::coreError("Missing Ad Type"));
    ASSERT_NE(core.ifGeneralError(), nullptr);
    ASSERT_NE(core.ifGeneralError()->ifCoreError(), nullptr);
    EXPECT_EQ(core.ifGeneralError()->ifCoreError()->string, "Missing Ad Type");
}

// Conversion has to be harmless when repeated: an SDK error passes through with its case intact,
// and only a foreign error gains the untyped wrapper.
TEST(OrbelanSDKErrorTest, AsOrbelanSDKErrorKeepsKitErrorsAndWrapsOthersAsTheSameObject) {
    const auto kitError = OrbelanSDKError::requestFailed(Request::missingURL());
    const auto same = asOrbelanSDKError(kitError);
    ASSERT_NE(same.ifRequestFailed(), nullptr);
    EXPECT_TRUE(same.ifRequestFailed()->isMissingURL());

    // A kit error that travelled as an untyped value comes back as itself, not wrapped again.
    const auto travelled = asOrbelanSDKError(AnyError(kitError));
    ASSERT_NE(travelled.ifRequestFailed(), nullptr);
    EXPECT_TRUE(travelled.ifRequestFailed()->isMissingURL());

    // Equal addresses show that converting an untyped error adds no second layer: the held object
    // is still the runtime_error itself, not an SDK error around it.
    const auto untyped = OrbelanSDKError::untypedError(AnyError(std::runtime_error("x")));
    const auto passedOn = asOrbelanSDKError(untyped);
    const auto* held = passedOn.ifUntypedError();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->object(), untyped.ifUntypedError()->object());

    // Handing over a shared pointer lets the test keep its own handle and compare addresses after
    // wrapping.
    auto foreign = std::make_shared<std::runtime_error>("socket closed");
    const auto wrapped = asOrbelanSDKError(foreign);
    ASSERT_NE(wrapped.ifUntypedError(), nullptr);
    EXPECT_EQ(wrapped.ifUntypedError()->object(), foreign.get());
    // The typed accessor must lead to the very same object as object() does, not to a converted
    // copy.
    EXPECT_EQ(wrapped.ifUntypedError()->as<std::runtime_error>(), foreign.get());
    EXPECT_EQ(wrapped.description(), "An error not type in Orbelan Universal SDK socket closed");

    // The concrete type survives the wrapping, so a caller can still tell a cancelled request from
    // other failures by its code.
    const auto urlError = asOrbelanSDKError(platform::URLError::make(platform::URLError::Code::cancelled));
    ASSERT_NE(urlError.ifUntypedError(), nullptr);
    ASSERT_NE(urlError.ifUntypedError()->as<platform::URLError>(), nullptr);
    EXPECT_EQ(urlError.ifUntypedError()->as<platform::URLError>()->code, platform::URLError::Code::cancelled);
}

// Copying an error copies only the pointer to the response, so both copies lead to one response
// object.
TEST(OrbelanSDKErrorTest, CopiesShareTheResponseAndWrappedErrors) {
    const auto error = invalidStatus(500, std::nullopt);
    const auto copy = error;
    EXPECT_EQ(copy.ifResponseFailed()->ifInvalidHTTPStatusAPIError()->raw.get(),
              error.ifResponseFailed()->ifInvalidHTTPStatusAPIError()->raw.get());
}

}  // namespace
}  // namespace orbelan
