#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/VAST/VMAPModel.h"
#include "orbelan/Models/VAST/VastModel.h"
#include "orbelan/VAST/VMAPError.h"
#include "orbelan/VAST/VastClientOptions.h"
#include "orbelan/VAST/VastError.h"
#include "platform/Expected.h"
#include "platform/Export.h"
#include "platform/net/URL.h"

namespace orbelan {

/// The entry to VAST and VMAP parsing, and the host program's view of the tracking URLs the kit fires.
/// Its completions and handlers must not throw: a throw ends the process on a kit thread, and leaves the kit's work
/// half done on the main thread.
class ORBELAN_EXPORT VastClient {
public:
    /// Takes the model and no error, or no model and the error, of a VAST parse.
    using Completion = std::function<void(std::optional<VastModel> model, std::optional<VastError> error)>;
    /// Called after each batch of tracking URLs has been handed to the network, with its label and the URLs.
    using TrackingLogOutput = std::function<void(const std::string& label, const std::vector<platform::URL>& urls)>;

    /// A client with these limits.
    explicit VastClient(VastClientOptions options) : options_(std::move(options)) {}

    /// The client's limits.
    const VastClientOptions& options() const { return options_; }

    /// Parses the VAST document in bytes, following its wrappers, and returns at once; completion runs
    /// exactly once on the main queue. A wrapper gives way to one ad of the document it names, merged with
    /// it (the first stand-alone ad with creatives, else the first of the pod by sequence), or to every ad
    /// with creatives when its allowMultipleAds is true. A wrapper whose chain ends without an ad is left out;
    /// when no ad is left, completion gets that chain's error. requestId fills "{{REQUEST_ID}}" in the
    /// document's impression URLs.
    void parseVastData(std::string bytes, std::optional<std::string> requestId, Completion completion) const;

    /// Reads the VMAP document at url (http or https) on the calling thread, following the wrappers of
    /// its VAST data; the cached model of the options, when there is one, without reading anything.
    platform::Expected<VMAPModel, VMAPError> parseVMAP(const platform::URL& url) const;

    /// The tracking hook now set, empty when none; any thread.
    static TrackingLogOutput trackingLogOutput();
    /// Sets the tracking hook, or clears it with an empty function; any thread, also from inside the hook.
    static void setTrackingLogOutput(TrackingLogOutput hook);

private:
    VastClientOptions options_;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
