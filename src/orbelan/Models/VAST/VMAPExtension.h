#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

namespace orbelan {

/// A VMAP extension. The kit does not read a document's extension elements; the record has no fields.
struct VMAPExtension {};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
