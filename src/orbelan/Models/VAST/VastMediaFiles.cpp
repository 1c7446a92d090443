/*
 * Compares two media-file blocks, which are equal only when both of their lists match.
 */
#include "orbelan/Models/VAST/VastMediaFiles.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {

bool operator==(const VastMediaFiles& a, const VastMediaFiles& b) {
    return vast::sameValue(a.mediaFiles, b.mediaFiles) &&
           vast::sameValue(a.interactiveCreativeFiles, b.interactiveCreativeFiles);
}

}  // namespace orbelan
