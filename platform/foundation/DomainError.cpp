/*
 * Words an error for display: a description that is set wins, even an empty one, over the sentence
 * built from domain and code.
 */
#include "platform/foundation/DomainError.h"

namespace orbelan::platform {

std::string DomainError::localizedDescription() const {
    if (userInfoDescription) return *userInfoDescription;
    return "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

}  // namespace orbelan::platform
