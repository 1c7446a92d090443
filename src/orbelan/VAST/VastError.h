#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstddef>
#include <functional>
#include <string>

#include "orbelan/VAST/ParseErrorDetails.h"
#include "platform/Export.h"

namespace orbelan {

/// Why a VAST parse failed: raised by the XML reader for one document and by the parse driver for its
/// limits and for wrapper chains that end without an ad. Compares and hashes by case; what it may carry
/// besides (the element found, what the XML reader said, the URL that could not be fetched and why) only
/// enriches its description.
class ORBELAN_EXPORT VastError {
public:
    /// The cases; VastError::wrapperLimitReached and the others stand for errors without details.
    enum class Case {
        /// The XML reader reported a parse error.
        invalidXMLDocument,
        /// The document's first element is not "VAST".
        invalidVASTDocument,
        /// The XML reader ended its run unsuccessfully, or a wrapped document could not be fetched.
        unableToParseDocument,
        /// No XML reader could be made for the document.
        unableToCreateXMLParser,
        /// A document was to be parsed at or beyond the wrapper limit, or the parse's wrapper fetches ran out.
        wrapperLimitReached,
        /// One wrapped document took longer than the client's single-wrapper time limit.
        singleRequestTimeLimitReached,
        /// The overall time limit passed before the parse completed.
        wrapperTimeLimitReached,
        /// The XML reader finished a valid document without a model.
        internalError,
        /// The wrappers led to a document without an ad, or to ads without creatives.
        noAdsAfterWrappers,
    };
    using enum Case;

    /// The error of a case, without details.
    VastError(Case kind) : kind_(kind) {}  // NOLINT(google-explicit-constructor): cases read as values
    /// invalidVASTDocument naming the document's first element.
    static VastError notVAST(std::string foundElement);
    /// An error of a case with what the XML reader or the driver said and the line it stopped at (0: none).
    static VastError withMessage(Case kind, std::string message, std::size_t line = 0);
    /// An error of a case with the details given.
    static VastError withDetails(Case kind, ParseErrorDetails details);

    /// The case.
    Case kind() const { return kind_; }
    /// The first element of a document that is not VAST; empty when not known.
    const std::string& foundElement() const { return details_.foundElement; }
    /// What the XML reader or the driver said; empty when nothing.
    const std::string& message() const { return details_.message; }
    /// The line, counted from 1, where the XML reader stopped; 0 when none.
    std::size_t line() const { return details_.line; }
    /// Everything the error carries besides its case.
    const ParseErrorDetails& details() const { return details_; }

    /// Equal when of the same case.
    friend bool operator==(const VastError& a, const VastError& b) { return a.kind_ == b.kind_; }

private:
    Case kind_;
    ParseErrorDetails details_;
};

/// A text a host can print: the case's name with its details and what went wrong, such as
/// unableToParseDocument(line: 3, message: "mismatched tag"): the XML reader could not read the document to
/// its end, or unableToParseDocument(url: "http://a/v.xml", status: 404): the document could not be fetched.
ORBELAN_EXPORT std::string description(const VastError& error);

}  // namespace orbelan

/// Hashes by case, as VastError compares.
template <>
struct std::hash<orbelan::VastError> {
    std::size_t operator()(const orbelan::VastError& error) const noexcept {
        return std::hash<int>()(static_cast<int>(error.kind()));
    }
};

#endif  // ORBELAN_CPP20
