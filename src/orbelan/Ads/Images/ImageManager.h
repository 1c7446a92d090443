#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "orbelan/Ads/Images/Image.h"
#include "orbelan/Core/Result.h"
#include "platform/net/URL.h"

namespace orbelan {

class CallbackQueue;

/// Loads the images of native ads and keeps them in memory by URL, so that a second load of one URL
/// makes no request. Only http and https URLs are fetched, bodies and image sizes are bounded. Safe to
/// use from any thread.
/// Its completions and handlers must not throw: a throw ends the process on a kit thread, and leaves the kit's work
/// half done on the main thread.
class ImageManager : public std::enable_shared_from_this<ImageManager> {
public:
    /// Bounds of the downloads and of the in-memory cache.
    struct Settings {
        /// A longer body fails the download before it is held in full.
        std::size_t maximumBodySize = 10 * 1024 * 1024;
        /// Bounds on a decoded image, checked from its header.
        Image::Limits imageLimits;
        /// The most images kept; the oldest goes first.
        std::size_t cacheCountLimit = 500;
        /// The most encoded bytes kept in all; the oldest images go first.
        std::size_t cacheTotalBytes = 50 * 1024 * 1024;
    };

    /// The process-wide manager, made on first use with the default settings.
    static ImageManager& shared();
    /// A manager of its own (tests, or a host that wants other bounds).
    static std::shared_ptr<ImageManager> make(Settings settings);
    ~ImageManager();

    /// The image at url, from the cache or else fetched; completion, when given, gets it or the failure
    /// through queue. A fetched image is cached also when no completion is given; a failure caches nothing.
    void load(const platform::URL& url, const CallbackQueue& queue, CompletionHandler<Image> completion = {});

    /// The cached image of url, if any.
    std::optional<Image> cachedImage(const platform::URL& url) const;
    /// How many images the cache holds.
    std::size_t cachedCount() const;
    /// The bounds this manager keeps to.
    const Settings& settings() const;

private:
    class Store;

    explicit ImageManager(Settings settings);

    const std::unique_ptr<Store> store_;
};

}  // namespace orbelan
