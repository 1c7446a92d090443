/*
 * Walks lists of response pipelines through Session::handle, with hand-made bodies and status
 * codes in place of a server's answers. walk gathers both ways a walk can end: results given to
 * the done callback, which hold a value or an action, and the StepError that handle returns when
 * parsing fails. The status tests use a request's own pipelines and read the error through
 * stopError and statusDetail; the redirector tests write their lists by hand around a
 * ScriptedRedirector.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "TestRequests.h"
#include "orbelan/Networking/Client/Session.h"

namespace orbelan {
namespace {

using platform::HTTPURLResponse;
using platform::JsonValue;
using test::JsonRequest;
using test::TextRequest;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

HTTPURLResponse status(int code) {
    HTTPURLResponse response;
    response.statusCode = code;
    return response;
}

// A redirector that applies when told to and answers with a fixed action; it counts its calls.
class ScriptedRedirector : public ResponsePipelineRedirector {
public:
    ScriptedRedirector(bool applies, std::function<ResponsePipelineRedirectorAction()> action)
        : applies_(applies), action_(std::move(action)) {}

    // Counts the question before answering it, so asked also shows a redirector that was reached
    // but did not apply. An asked of 0 means the walk did not get that far.
    bool shouldApply(const RequestBase&, const Bytes&, const HTTPURLResponse&) const override {
        ++asked;
        return applies_;
    }
    StepError redirect(const RequestBase&, const Bytes&, const HTTPURLResponse&, const Done& done) const override {
        ++redirected;
        // Returns what done returns, so a failure reported there reaches whoever called redirect.
        return done(action_());
    }

    // Mutable because the two interface methods that count are const.
    mutable int asked = 0;
    mutable int redirected = 0;

private:
    bool applies_;
    std::function<ResponsePipelineRedirectorAction()> action_;
};

template <class T>
struct WalkOutcome {
    // A vector rather than a single result, so that a test can tell one call of done from two or
    // none.
    std::vector<Session::HandleResult<T>> results;
    StepError failure;
};

template <class T, class R>
WalkOutcome<T> walk(const R& request, const Bytes& data, const HTTPURLResponse& response,
                    const std::vector<ResponsePipeline<T>>& list) {
    WalkOutcome<T> outcome;
    // The request is copied into a shared object that the walk can hold. The list goes in twice
    // because a restart may need pipelines the walk has already passed, as the restartWithout case
    // shows.
    outcome.failure = Session::handle<T>(std::make_shared<const R>(request), data, response, list, list,
                                         [&](Session::HandleResult<T> result) -> StepError {
                                             // The lambda holds outcome by reference, so it has to
                                             // run before walk returns. The nullopt reports that
                                             // taking the result went well.
                                             outcome.results.push_back(std::move(result));
                                             return std::nullopt;
                                         });
    return outcome;
}

const OrbelanSDKError::ResponseErrorReason::APIErrorDetail* statusDetail(const OrbelanSDKError& error) {
    // The result is reached through error, so keep the error in a local for as long as the detail
    // is read. It is null for an error that is not a failed response or not a status failure.
    const auto* reason = error.ifResponseFailed();
    return reason ? reason->ifInvalidHTTPStatusAPIError() : nullptr;
}

// The error a walk through the default list stopped with, if it stopped.
std::optional<OrbelanSDKError> stopError(const WalkOutcome<JsonValue>& outcome) {
    // No result, or more than one, counts as not stopped, and so do a value and an action other
    // than Stop.
    if (outcome.results.size() != 1) return std::nullopt;
    const auto* action = outcome.results[0].ifAction();
    if (action == nullptr) return std::nullopt;
    using Stop = Session::HandleResult<JsonValue>::HandleAction::Stop;
    const auto* stop = std::get_if<Stop>(&action->value());
    if (stop == nullptr) return std::nullopt;
    // Copied out, so the error does not depend on the outcome staying alive.
    return stop->error;
}

TEST(PipelineWalk, StatusCheckCatchesEveryStatusOutside200To299) {
    struct Case {
        int code;
        bool caught;
    };
    // The codes 199, 200, 299 and 300 sit on either side of the two bounds, so moving a bound by
    // one fails a case.
    for (auto c : {Case{200, false}, Case{204, false}, Case{299, false}, Case{199, true}, Case{300, true},
                   Case{302, true}, Case{401, true}, Case{404, true}, Case{500, true}}) {
        JsonRequest request;
        auto outcome = walk<JsonValue>(request, bytes("{\"ok\":true}"), status(c.code), request.pipelines());
        // A caught status is a result too, a Stop action given to done, so failure stays empty in
        // both branches.
        ASSERT_FALSE(outcome.failure) << c.code;
        ASSERT_EQ(outcome.results.size(), 1u) << c.code;
        if (c.caught) {
            auto error = stopError(outcome);
            ASSERT_TRUE(error) << c.code;
            ASSERT_NE(statusDetail(*error), nullptr) << c.code;
            EXPECT_EQ(statusDetail(*error)->code, c.code);
        } else {
            ASSERT_NE(outcome.results[0].ifValue(), nullptr) << c.code;
            EXPECT_EQ(*outcome.results[0].ifValue(), JsonValue(JsonValue::Object{{"ok", true}}));
        }
    }
}

TEST(PipelineWalk, ErrorBodiesBecomeAPIErrors) {
    struct Case {
        const char* name;
        Bytes body;
        // Absent when the body fits neither error form; the walk still stops with the status code.
        std::optional<APIError> error;
        // The body as text, JSON or not. An empty body gives empty text, while bytes that are not
        // UTF-8 give nothing.
        std::optional<std::string> rawString;
    };
    // The form with error and an optional description is preferred, then the one with message. In
    // {"error":"e","error_description":5,"message":"m"} the 5 spoils the first form, so the error
    // becomes m; a null description counts as missing and keeps e.
    const std::vector<Case> cases = {
        {"error with description", bytes(R"({"error":"invalid_token","error_description":"expired"})"),
         APIError{"invalid_token", "expired"}, R"({"error":"invalid_token","error_description":"expired"})"},
        {"description missing", bytes(R"({"error":"e"})"), APIError{"e", std::nullopt}, R"({"error":"e"})"},
        {"description null", bytes(R"({"error":"e","error_description":null})"), APIError{"e", std::nullopt},
         R"({"error":"e","error_description":null})"},
        {"error form wins over message", bytes(R"({"error":"e","message":"m"})"), APIError{"e", std::nullopt},
         R"({"error":"e","message":"m"})"},
        {"description of the wrong kind falls back to message",
         bytes(R"({"error":"e","error_description":5,"message":"m"})"), APIError{"m", std::nullopt},
         R"({"error":"e","error_description":5,"message":"m"})"},
        {"message form", bytes(R"({"message":"Bad request: no imp"})"), APIError{"Bad request: no imp", std::nullopt},
         R"({"message":"Bad request: no imp"})"},
        {"error that is a number", bytes(R"({"error":5})"), std::nullopt, R"({"error":5})"},
        {"not JSON", bytes("Service Unavailable"), std::nullopt, "Service Unavailable"},
        {"empty body", Bytes{}, std::nullopt, ""},
        {"not UTF-8 and not JSON", Bytes{0xff, 0x00, 0xfe}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        JsonRequest request;
        // A 400 stops the walk at the status check, so a body that is not JSON gives a status
        // error here and not a parsing one.
        auto outcome = walk<JsonValue>(request, c.body, status(400), request.pipelines());
        auto error = stopError(outcome);
        ASSERT_TRUE(error) << c.name;
        const auto* detail = statusDetail(*error);
        ASSERT_NE(detail, nullptr) << c.name;
        EXPECT_EQ(detail->code, 400) << c.name;
        EXPECT_EQ(detail->error, c.error) << c.name;
        EXPECT_EQ(detail->rawString, c.rawString) << c.name;
        ASSERT_NE(detail->raw, nullptr) << c.name;
        EXPECT_EQ(detail->raw->statusCode, 400) << c.name;
    }
}

TEST(PipelineWalk, TokenRequestsReportA401ThroughTheStatusCheck) {
    JsonRequest request;
    // Even with a token set, a 401 has to stop the walk with the server's error and not ask for a
    // restart.
    request.auth = AuthenticationMethod::token("t");
    auto outcome = walk<JsonValue>(request, bytes(R"({"error":"unauthorized"})"), status(401), request.pipelines());
    auto error = stopError(outcome);
    ASSERT_TRUE(error);
    ASSERT_NE(statusDetail(*error), nullptr);
    EXPECT_EQ(statusDetail(*error)->code, 401);
    EXPECT_EQ(statusDetail(*error)->error, (APIError{"unauthorized", std::nullopt}));
}

TEST(PipelineWalk, TerminatorFailuresBecomeDataParsingFailed) {
    struct Case {
        const char* name;
        bool text;
        Bytes body;
        std::optional<std::string> value;  // absent: the walk fails
    };
    // An empty body is valid text but not valid JSON, so the two terminators differ on it. In the
    // last case 0xc3 opens a two-byte UTF-8 sequence that the body cuts short.
    const std::vector<Case> cases = {
        {"JSON terminator on an empty body", false, Bytes{}, std::nullopt},
        {"JSON terminator on broken JSON", false, bytes("{"), std::nullopt},
        {"text terminator on an empty body", true, Bytes{}, ""},
        {"text terminator on text", true, bytes("<html>é</html>"), "<html>é</html>"},
        {"text terminator on bytes that are not UTF-8", true, Bytes{'a', 0xc3}, std::nullopt},
    };
    for (const auto& c : cases) {
        StepError failure;
        std::optional<std::string> value;
        // std::type_index has no default constructor, so void fills the place until a branch sets
        // the real type.
        std::type_index expectedType = typeid(void);
        if (c.text) {
            TextRequest request;
            // 204 passes the status check, which lets even an empty body reach the terminator.
            auto outcome = walk<std::string>(request, c.body, status(204), request.pipelines());
            failure = outcome.failure;
            if (!outcome.results.empty()) value = *outcome.results[0].ifValue();
            expectedType = typeid(std::string);
        } else {
            JsonRequest request;
            auto outcome = walk<JsonValue>(request, c.body, status(204), request.pipelines());
            failure = outcome.failure;
            // A parsing failure comes back from handle alone; done must not have been called.
            EXPECT_TRUE(outcome.results.empty()) << c.name;
            expectedType = typeid(JsonValue);
        }
        EXPECT_EQ(value, c.value) << c.name;
        if (c.value) continue;
        ASSERT_TRUE(failure) << c.name;
        const auto* parsing = failure->ifResponseFailed()->ifDataParsingFailed();
        ASSERT_NE(parsing, nullptr) << c.name;
        // The type is the one the terminator was meant to produce, which is why each branch sets
        // its own.
        EXPECT_EQ(parsing->type, expectedType) << c.name;
        EXPECT_EQ(parsing->data, c.body) << c.name;
        EXPECT_TRUE(parsing->error.has_value()) << c.name;
        EXPECT_EQ(failure->description(), "Not yet implemented: ") << c.name;
    }
}

TEST(PipelineWalk, RedirectorActionsSteerTheWalk) {
    using Action = ResponsePipelineRedirectorAction;
    using P = ResponsePipeline<std::string>;
    using HandleAction = Session::HandleResult<std::string>::HandleAction;
    TextRequest request;
    auto terminator = P::terminator(std::make_shared<const StringParsePipeline>());

    // continueWith: the terminator parses the replacement body.
    {
        auto swap =
            std::make_shared<ScriptedRedirector>(true, [] { return Action::continueWith(bytes("new"), status(200)); });
        auto outcome = walk<std::string>(request, bytes("old"), status(200), {P::redirector(swap), terminator});
        ASSERT_EQ(outcome.results.size(), 1u);
        EXPECT_EQ(*outcome.results[0].ifValue(), "new");
    }
    // continueWith: a failure there carries the replacement body.
    {
        auto swap =
            std::make_shared<ScriptedRedirector>(true, [] { return Action::continueWith(Bytes{0xff}, status(200)); });
        auto outcome = walk<std::string>(request, bytes("old"), status(200), {P::redirector(swap), terminator});
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->ifResponseFailed()->ifDataParsingFailed()->data, Bytes{0xff});
    }
    // continue: like a redirector that does not apply, but it ran.
    {
        auto pass = std::make_shared<ScriptedRedirector>(true, [] { return Action::continueWalk(); });
        auto outcome = walk<std::string>(request, bytes("body"), status(200), {P::redirector(pass), terminator});
        EXPECT_EQ(pass->redirected, 1);
        EXPECT_EQ(*outcome.results[0].ifValue(), "body");
    }
    // restart and stop are handed to done as they are.
    {
        auto again = std::make_shared<ScriptedRedirector>(true, [] { return Action::restart(); });
        auto outcome = walk<std::string>(request, bytes(""), status(200), {P::redirector(again), terminator});
        ASSERT_EQ(outcome.results.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<HandleAction::Restart>(outcome.results[0].ifAction()->value()));
    }
    // restartWithout: every occurrence of that very object goes; another object of the same class stays.
    {
        auto quiet = std::make_shared<ScriptedRedirector>(false, [] { return Action::continueWalk(); });
        auto twin = std::make_shared<ScriptedRedirector>(false, [] { return Action::continueWalk(); });
        // The removal goes by the quiet object that this wrapper shares with its copies in the
        // list and in the action. The twin behaves the same but is another object, so it shows
        // that class and behaviour do not count.
        P named = P::redirector(quiet);
        auto dropper = std::make_shared<ScriptedRedirector>(true, [named] { return Action::restartWithout(named); });
        std::vector<P> full = {named, P::redirector(twin), P::redirector(dropper), named, terminator};
        auto outcome = walk<std::string>(request, bytes(""), status(200), full);
        ASSERT_EQ(outcome.results.size(), 1u);
        // The action restartWithout reaches done as RestartWith, with the shortened list already
        // worked out.
        const auto* with = std::get_if<HandleAction::RestartWith>(&outcome.results[0].ifAction()->value());
        ASSERT_NE(with, nullptr);
        // Of five entries the two named ones go and three keep their order. The twin stays
        // although the walk had passed it, so the new list is cut from the full one and not from
        // what was left to visit.
        std::vector<P> expected = {P::redirector(twin), P::redirector(dropper), terminator};
        EXPECT_EQ(with->pipelines, expected);
        EXPECT_EQ(quiet->asked, 1);  // the walk stopped at the dropper: the second occurrence was never asked
    }
    // A terminator ends the walk: later pipelines are never visited.
    {
        auto after = std::make_shared<ScriptedRedirector>(true, [] { return Action::continueWalk(); });
        // This list is written by hand and holds no status check, so a 500 still yields its body
        // as a value.
        auto outcome = walk<std::string>(request, bytes("x"), status(500), {terminator, P::redirector(after)});
        EXPECT_EQ(*outcome.results[0].ifValue(), "x");
        EXPECT_EQ(after->asked, 0);
    }
}

TEST(PipelineWalkDeathTest, RunningOutOfPipelinesStopsTheProcess) {
    using P = ResponsePipeline<std::string>;
    TextRequest request;
    // It does not apply, so its restart is not used and the walk runs past it to the end of the
    // list.
    auto quiet =
        std::make_shared<ScriptedRedirector>(false, [] { return ResponsePipelineRedirectorAction::restart(); });
    // A regular expression, hence the escaped brackets and full stops. The anchors tie it to the
    // whole message with its final newline, so any change to the wording must be made here too.
    const char* message =
        "^\\[OrbelanUniversalSDK\\] The pipeline is already empty but request does not be parsed\\.Please at least set "
        "a terminator pipeline to request `pipelines` property\\.\n$";
    // EXPECT_DEATH runs the walk in a child process, so the test itself goes on to the next line.
    // This list runs out after one pipeline; the next is empty from the start.
    EXPECT_DEATH((void)walk<std::string>(request, bytes(""), status(200), {P::redirector(quiet)}), message);
    EXPECT_DEATH((void)walk<std::string>(request, bytes(""), status(200), {}), message);
}

}  // namespace
}  // namespace orbelan
