/*
 * Turns an SDK error into a single text and folds foreign errors into the SDK's own type.
 * errorDescription() visits the outer case and passes its reason to the describe() overload for
 * that reason type, which visits the inner case in turn. Each visit needs a lambda for each case
 * of its variant, so a case added in the header without one here fails to compile. Nothing here
 * keeps mutable state.
 */
#include "orbelan/Core/OrbelanSDKError.h"

namespace orbelan {
namespace {

constexpr std::string_view kNotYetImplemented = "Not yet implemented: ";
constexpr std::string_view kProcessDiscarded = "Process discarded due to internal error";
// A rejection whose answer holds this phrase describes itself by that answer.
constexpr std::string_view kBadRequest = "Bad request";

// Inherits the call operators of several lambdas and, through the using declaration, makes them
// one overload set, so std::visit picks the lambda by the case's type. Without that line the
// inherited operators would be ambiguous.
template <class... Fns>
struct Overloaded : Fns... {
    using Fns::operator()...;
};
template <class... Fns>
Overloaded(Fns...) -> Overloaded<Fns...>;

std::string describe(const OrbelanSDKError::GeneralErrorReason& reason) {
    using R = OrbelanSDKError::GeneralErrorReason;
    // std::visit requires the same return type from each lambda, hence the explicit std::string
    // around constants and literals.
    return std::visit(Overloaded{
                          [](const R::CoreError& c) { return c.string; },
                          [](const R::ConversionError& c) {
                              return "Cannot convert target \"" + c.string + "\" to valid data under " +
                                     std::string(platform::displayName(c.encoding)) + " encoding.";
                          },
                          [](const R::ProcessDiscarded&) { return std::string(kProcessDiscarded); },
                      },
                      reason.value());
}

// The printed form of a request reason: its case name, with the wrapped error in parentheses.
std::string describe(const OrbelanSDKError::RequestErrorReason& reason) {
    using R = OrbelanSDKError::RequestErrorReason;
    return std::visit(
        Overloaded{
            [](const R::JsonEncodingFailed& c) { return "jsonEncodingFailed(" + c.error.description() + ")"; },
            [](const R::MissingURL&) { return std::string("missingURL"); },
            [](const R::LackOfAccessToken&) { return std::string("lackOfAccessToken"); },
            [](const R::InvalidParameter&) { return std::string("invalidParameter"); },
        },
        reason.value());
}

std::string describe(const OrbelanSDKError::ResponseErrorReason& reason) {
    using R = OrbelanSDKError::ResponseErrorReason;
    return std::visit(Overloaded{
                          [](const R::URLSessionError&) { return std::string(); },
                          [](const R::DataParsingFailed&) { return std::string(); },
                          [](const R::InvalidHTTPStatusAPIError& c) {
                              // A body that says "Bad request" is shown whole: callers look for those words.
                              const auto& body = c.detail.rawString;
                              // The search is case-sensitive and runs only when the body was valid
                              // UTF-8. Status 400 with "Bad request: id" yields that body, while
                              // 404 with no body yields "Invalid 404".
                              if (body && body->find(kBadRequest) != std::string::npos) return *body;
                              return "Invalid " + std::to_string(c.detail.code);
                          },
                          [](const R::NonHTTPURLResponse&) { return std::string(kProcessDiscarded); },
                      },
                      reason.value());
}

}  // namespace

// Each branch yields a string, so the optional is always filled; description() dereferences it
// unchecked and relies on that.
std::optional<std::string> OrbelanSDKError::errorDescription() const {
    return std::visit(
        Overloaded{
            [](const GeneralError& c) { return describe(c.reason); },
            [](const RequestFailed& c) { return std::string(kNotYetImplemented) + describe(c.reason); },
            [](const ResponseFailed& c) { return std::string(kNotYetImplemented) + describe(c.reason); },
            [](const UntypedError& c) { return "An error not type in Orbelan Universal SDK " + c.error.description(); },
        },
        value_);
}

OrbelanSDKError asOrbelanSDKError(const AnyError& error) {
    // An SDK error inside the wrapper comes back as a copy with its own case, so ifRequestFailed()
    // and the like still work on it instead of finding an untypedError around it.
    if (const auto* sdkError = error.as<OrbelanSDKError>()) return *sdkError;
    return OrbelanSDKError::untypedError(error);
}

}  // namespace orbelan
