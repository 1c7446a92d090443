#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <type_traits>

#include "platform/Export.h"

namespace orbelan {

/// The numeric error codes of VMAP processing: 900 undefined, 1000 to 1003 for the VMAP document,
/// 1004 to 1008 for its ad response documents. Offered to host apps; the kit raises none of them.
enum class VMAPErrorCodes : std::int64_t {
    undefined = 900,
    vmapSchemaError = 1000,
    vmapResponesVersionNotSupported = 1001,
    vmapParsingError = 1002,
    adBreakTypeNotSupported = 1003,
    generalAdResponseDocumentError = 1004,
    adResponseTemplateTypeNotSupported = 1005,
    adResponseDocumentExtractionOrParsingError = 1006,
    adResponseDocumentRetrievalTimeout = 1007,
    adResponseDocumentRetrievalError = 1008,
};

/// The code's number.
constexpr std::int64_t toRaw(VMAPErrorCodes value) { return static_cast<std::int64_t>(value); }
/// The code with that number; nothing for any other number.
ORBELAN_EXPORT std::optional<VMAPErrorCodes> fromRaw(std::type_identity<VMAPErrorCodes>, std::int64_t raw);

}  // namespace orbelan

#endif  // ORBELAN_CPP20
