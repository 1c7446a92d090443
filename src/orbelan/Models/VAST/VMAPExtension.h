#pragma once

namespace orbelan {

/// A VMAP extension. The kit does not read a document's extension elements; the record has no fields.
struct VMAPExtension {};

}  // namespace orbelan
