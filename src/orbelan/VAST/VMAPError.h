#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <string>

#include "platform/Export.h"

namespace orbelan {

/// Why a VMAP parse failed. Compares and hashes by case.
enum class VMAPError {
    /// An error was recorded although the XML reader's run succeeded.
    invalidXMLDocument,
    /// The document's first element is not "vmap:VMAP".
    invalidVMAPDocument,
    /// The XML reader ended its run unsuccessfully.
    unableToParseDocument,
    /// Offered for completeness; no reader fails to be made, and a document that cannot be loaded fails as
    /// unableToParseDocument.
    unableToCreateXMLParser,
    /// A valid document ended without a model.
    internalError,
};

/// A text a host can print: the case's name and what went wrong, such as "invalidVMAPDocument: the
/// document's first element is not \"vmap:VMAP\"".
ORBELAN_EXPORT std::string description(VMAPError error);

}  // namespace orbelan

#endif  // ORBELAN_CPP20
