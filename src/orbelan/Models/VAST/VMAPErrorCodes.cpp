/*
 * Turns a number into a VMAP error code by a range test.
 */
#include "orbelan/Models/VAST/VMAPErrorCodes.h"

namespace orbelan {

std::optional<VMAPErrorCodes> fromRaw(std::type_identity<VMAPErrorCodes>, std::int64_t raw) {
    // The cases from 1000 to 1008 have no gaps, so 1005 passes and 1009 does not.
    if (raw == toRaw(VMAPErrorCodes::undefined) || (raw >= toRaw(VMAPErrorCodes::vmapSchemaError) &&
                                                    raw <= toRaw(VMAPErrorCodes::adResponseDocumentRetrievalError))) {
        return static_cast<VMAPErrorCodes>(raw);
    }
    return std::nullopt;
}

}  // namespace orbelan
