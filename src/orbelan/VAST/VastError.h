#pragma once

#include <string>

#include "platform/Export.h"

namespace orbelan {

/// Why a VAST parse failed: raised by the XML reader for one document and by the parse driver for its
/// limits. Compares and hashes by case.
enum class VastError {
    /// The XML reader reported a parse error.
    invalidXMLDocument,
    /// The document's first element is not "VAST".
    invalidVASTDocument,
    /// The XML reader ended its run unsuccessfully.
    unableToParseDocument,
    /// No XML reader could be made for the document.
    unableToCreateXMLParser,
    /// A document was to be parsed at or beyond the wrapper limit.
    wrapperLimitReached,
    /// Offered for completeness; no operation raises it.
    singleRequestTimeLimitReached,
    /// The overall time limit passed before the parse completed.
    wrapperTimeLimitReached,
    /// The XML reader finished a valid document without a model.
    internalError,
};

/// A text a host can print: the case's name and what went wrong, such as "wrapperLimitReached: the
/// wrappers lead deeper than the client's wrapper limit".
ORBELAN_EXPORT std::string description(VastError error);

}  // namespace orbelan
