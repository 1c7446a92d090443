#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/Expected.h"
#include "platform/net/URL.h"
#include "platform/net/URLError.h"

namespace orbelan::platform {

/// Loads the body of an http or https URL while the caller waits, for readers that take a whole
/// document at once. Loads share one URL session; each is bounded in time and size and can be called off.
class URLContentLoader {
public:
    /// Bounds of one load.
    struct Options {
        /// Seconds the whole load may take, from the call to the last byte.
        double timeoutInterval = 60.0;
        /// A longer body fails the load with dataLengthExceedsMaximum.
        std::size_t maximumSize = 2 * 1024 * 1024;
        /// When given and set (from any thread), the load stops soon after with cancelled.
        std::shared_ptr<const std::atomic<bool>> cancelled;
    };

    /// The body of url. Fails with unsupportedURL for any scheme but http and https, with the transport's
    /// error, with badServerResponse for a status outside 200 to 299, with timedOut, cancelled or
    /// dataLengthExceedsMaximum when a bound is reached.
    static Expected<std::string, URLError> load(const URL& url, const Options& options);
};

}  // namespace orbelan::platform
