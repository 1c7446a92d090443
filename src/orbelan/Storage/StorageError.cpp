/*
 * Renders a storage failure as its case name with the detail in parentheses; the wrapped error is
 * dereferenced unchecked because the factory for unableToSerialize always fills it.
 */
#include "orbelan/Storage/StorageError.h"

namespace orbelan {

std::string StorageError::description() const {
    switch (kind_) {
        case Kind::invalid: return "invalid(\"" + text_ + "\")";
        case Kind::unableToWrite: return "unableToWrite(\"" + text_ + "\")";
        case Kind::unableToRename: return "unableToRename(\"" + text_ + "\")";
        case Kind::unableToSerialize: return "unableToSerialize(" + underlying_->description() + ")";
    }
    return "invalid(\"" + text_ + "\")";
}

}  // namespace orbelan
