#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstddef>
#include <string>

#include "platform/Export.h"

namespace orbelan {

/// What a VAST or VMAP parse error may carry besides its case: the document that could not be fetched and
/// why, or what the XML reader found and said. Every field is empty or 0 when not known.
struct ORBELAN_EXPORT ParseErrorDetails {
    /// The URL of a document that could not be fetched.
    std::string url;
    /// The HTTP status the server answered that fetch with.
    int httpStatus = 0;
    /// The network's cause of a failed fetch, such as a refused connection or a time-out.
    std::string cause;
    /// The first element of a document that is not of the kind expected.
    std::string foundElement;
    /// What the XML reader (or the parse driver) said.
    std::string message;
    /// The line, counted from 1, where the XML reader stopped.
    std::size_t line = 0;

    /// Whether the details tell of a fetch that failed.
    bool fetchFailed() const { return !url.empty() && (httpStatus != 0 || !cause.empty()); }
    /// The details as a host reads them, such as `url: "http://a/v.xml", status: 404`; empty when none.
    std::string text() const;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
