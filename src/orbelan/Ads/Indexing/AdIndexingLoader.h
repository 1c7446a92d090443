#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <any>
#include <cstdint>
#include <optional>
#include <string>

#include "orbelan/Core/JSON.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Networking/AdRequest.h"
#include "platform/Export.h"

namespace orbelan {

/// Times ads to the host's own video: at a playback second it picks the time codes of the content's
/// indexing data that cover the second and loads a video or native ad whose request carries their
/// keywords. Each time code serves one ad. Meant for the main thread.
/// Its completions and handlers must not throw: a throw ends the process on a kit thread, and leaves the kit's work
/// half done on the main thread.
class ORBELAN_EXPORT AdIndexingLoader {
public:
    /// Loads an ad for inventory inventoryId at playback second timecode. completionHander gets the video markup text
    /// or the std::shared_ptr<NativeAd> on success. Before start it stops the process with a line saying so. After it,
    /// "Called Ad before" (the second lies in the span that served the last ad), "Not found container", "Couldn't find
    /// any inventory in container" and "timecode is not suitable " arrive before this returns; the loader's own answer
    /// later.
    static void loadAd(std::int64_t timecode, std::int64_t inventoryId, CompletionHandler<std::any> completionHander);

    /// Whether timecode lies in the stored served span (bounds included); false before any walk. Stops the process
    /// before start, as collectKeywords does.
    static bool isInLongestTimeCodes(std::int64_t timecode);
    /// The keywords of every time code whose window holds timecode, joined by ",", and those time codes
    /// marked as served; none when there is no indexing data or when a covering time code already served,
    /// in which case nothing is marked.
    static std::optional<std::string> collectKeywords(std::int64_t timecode);
    /// A new request whose context is context.
    static AdRequest makeAdRequest(const JSON::Object& context);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
