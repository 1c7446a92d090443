#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <vector>

#include "orbelan/Models/VAST/VastInteractiveCreativeFile.h"
#include "orbelan/Models/VAST/VastMediaFile.h"
#include "platform/Export.h"

namespace orbelan {

/// The media-file block of a linear creative: its media files and interactive creative files.
struct ORBELAN_EXPORT VastMediaFiles {
    std::vector<VastMediaFile> mediaFiles;
    std::vector<VastInteractiveCreativeFile> interactiveCreativeFiles;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("mediaFiles", mediaFiles);
        c("interactiveCreativeFiles", interactiveCreativeFiles);
    }

    friend ORBELAN_EXPORT bool operator==(const VastMediaFiles& a, const VastMediaFiles& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
