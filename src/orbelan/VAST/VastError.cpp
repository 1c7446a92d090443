/*
 * Builds the errors that carry details and renders any error as one line of text. The description
 * joins three parts: the case's name, the details' own text and a sentence chosen by the case,
 * which for two of the cases also depends on the details.
 */
#include "orbelan/VAST/VastError.h"

#include <utility>

namespace orbelan {
namespace {

// The root element of VAST 1.0 documents, which this reader does not take.
constexpr std::string_view kVAST1RootElement = "VideoAdServingTemplate";

std::string caseName(VastError::Case kind) {
    // Without a default label, compilers that check enum switches can point out a new case that
    // has no name here. A value outside the enum falls through to its number, such as "VastError
    // 42".
    switch (kind) {
        case VastError::invalidXMLDocument: return "invalidXMLDocument";
        case VastError::invalidVASTDocument: return "invalidVASTDocument";
        case VastError::unableToParseDocument: return "unableToParseDocument";
        case VastError::unableToCreateXMLParser: return "unableToCreateXMLParser";
        case VastError::wrapperLimitReached: return "wrapperLimitReached";
        case VastError::singleRequestTimeLimitReached: return "singleRequestTimeLimitReached";
        case VastError::wrapperTimeLimitReached: return "wrapperTimeLimitReached";
        case VastError::internalError: return "internalError";
        case VastError::noAdsAfterWrappers: return "noAdsAfterWrappers";
    }
    return "VastError " + std::to_string(static_cast<int>(kind));
}

std::string whatWentWrong(const VastError& error) {
    switch (error.kind()) {
        case VastError::invalidXMLDocument: return "the document is not well-formed XML";
        case VastError::invalidVASTDocument:
            // An error made from the case alone has no found element and so gets the general
            // sentence below.
            if (error.foundElement() == kVAST1RootElement) {
                return "the document is VAST 1.0, whose root is \"VideoAdServingTemplate\"; only VAST 2.0 and "
                       "later, with the root \"VAST\", are read";
            }
            return "the document's first element is not \"VAST\"";
        case VastError::unableToParseDocument:
            // One case stands for two failures, and only the details tell a failed fetch from a
            // document that broke off while being read.
            if (error.details().fetchFailed()) return "the document could not be fetched";
            return "the XML reader could not read the document to its end";
        case VastError::unableToCreateXMLParser: return "no XML reader could be made for the document";
        case VastError::wrapperLimitReached: return "the wrappers lead deeper than the client's wrapper limit";
        case VastError::singleRequestTimeLimitReached: return "one document took longer than its time limit";
        case VastError::wrapperTimeLimitReached:
            return "the document and its wrappers took longer than the client's time limit";
        case VastError::internalError: return "the XML reader finished the document without a model";
        case VastError::noAdsAfterWrappers: return "the wrappers led to no ad with a creative";
    }
    return "no such case";
}

}  // namespace

VastError VastError::notVAST(std::string foundElement) {
    VastError error(invalidVASTDocument);
    error.details_.foundElement = std::move(foundElement);
    return error;
}

VastError VastError::withMessage(Case kind, std::string message, std::size_t line) {
    VastError error(kind);
    error.details_.message = std::move(message);
    error.details_.line = line;
    return error;
}

// Takes the details as they are; nothing checks that they suit the case.
VastError VastError::withDetails(Case kind, ParseErrorDetails details) {
    VastError error(kind);
    error.details_ = std::move(details);
    return error;
}

std::string description(const VastError& error) {
    const std::string details = error.details().text();
    const std::string name = caseName(error.kind());
    // The parentheses around the choice make the sentence follow in both branches; without them a
    // bare name would lose it. With empty details, wrapperLimitReached reads "wrapperLimitReached:
    // the wrappers lead deeper than the client's wrapper limit".
    return (details.empty() ? name : name + "(" + details + ")") + ": " + whatWentWrong(error);
}

}  // namespace orbelan
