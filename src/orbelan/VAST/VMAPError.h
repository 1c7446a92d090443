#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstddef>
#include <functional>
#include <string>

#include "orbelan/VAST/ParseErrorDetails.h"
#include "platform/Export.h"

namespace orbelan {

/// Why a VMAP parse failed. Compares and hashes by case; what it may carry besides (the URL that could not
/// be fetched and why, what the XML reader said and where) only enriches its description.
class ORBELAN_EXPORT VMAPError {
public:
    /// The cases; VMAPError::invalidVMAPDocument and the others stand for errors without details.
    enum class Case {
        /// An error was recorded although the XML reader's run succeeded.
        invalidXMLDocument,
        /// The document's first element is not "vmap:VMAP".
        invalidVMAPDocument,
        /// The XML reader ended its run unsuccessfully, or the document could not be fetched.
        unableToParseDocument,
        /// Offered for completeness; no reader fails to be made, and a document that cannot be loaded fails as
        /// unableToParseDocument.
        unableToCreateXMLParser,
        /// A valid document ended without a model.
        internalError,
    };
    using enum Case;

    /// The error of a case, without details.
    VMAPError(Case kind) : kind_(kind) {}  // NOLINT(google-explicit-constructor): cases read as values
    /// An error of a case with the details given.
    static VMAPError withDetails(Case kind, ParseErrorDetails details);

    /// The case.
    Case kind() const { return kind_; }
    /// Everything the error carries besides its case.
    const ParseErrorDetails& details() const { return details_; }

    /// Equal when of the same case.
    friend bool operator==(const VMAPError& a, const VMAPError& b) { return a.kind_ == b.kind_; }

private:
    Case kind_;
    ParseErrorDetails details_;
};

/// A text a host can print: the case's name with its details and what went wrong, such as
/// unableToParseDocument(url: "http://a/vmap.xml", status: 404): the document could not be fetched.
ORBELAN_EXPORT std::string description(const VMAPError& error);

}  // namespace orbelan

/// Hashes by case, as VMAPError compares.
template <>
struct std::hash<orbelan::VMAPError> {
    std::size_t operator()(const orbelan::VMAPError& error) const noexcept {
        return std::hash<int>()(static_cast<int>(error.kind()));
    }
};

#endif  // ORBELAN_CPP20
