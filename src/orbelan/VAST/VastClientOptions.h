#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <utility>

#include "orbelan/Models/VAST/VMAPModel.h"
#include "platform/Export.h"

namespace orbelan {

/// The limits of a VastClient's parses, fixed when the client is made. They are made with every limit given (zero
/// limits would refuse every document), or as the kit's own video view takes them, with forVideoView().
struct ORBELAN_EXPORT VastClientOptions {
    /// Options whose wrapperLimit is wrappers, singleWrapperTimeLimit wrapperSeconds, timeLimit seconds and
    /// cachedVMAPModel cachedModel.
    VastClientOptions(std::int64_t wrappers, double wrapperSeconds, double seconds,
                      std::optional<VMAPModel> cachedModel)
        : wrapperLimit(wrappers),
          singleWrapperTimeLimit(wrapperSeconds),
          timeLimit(seconds),
          cachedVMAPModel(std::move(cachedModel)) {}

    /// The limits of the ad media view's parses: five wrapper levels, five seconds a wrapper, ten seconds in all,
    /// no cached VMAP model.
    static VastClientOptions forVideoView() { return VastClientOptions(5, 5.0, 10.0, std::nullopt); }

    /// The wrapper level at which a document is no longer parsed; the top-level document is level 0.
    std::int64_t wrapperLimit;
    /// Seconds one wrapper fetch may take at most (60 when not positive), so that one slow wrapper does not
    /// use up the whole time limit; the overall limit cuts it shorter.
    double singleWrapperTimeLimit;
    /// Seconds within which a VAST parse, wrappers included, must complete.
    double timeLimit;
    /// A ready VMAP model that the VMAP entry returns instead of reading its URL.
    std::optional<VMAPModel> cachedVMAPModel;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
