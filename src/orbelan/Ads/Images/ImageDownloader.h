#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "orbelan/Ads/Images/Image.h"
#include "orbelan/Core/Result.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/net/URL.h"
#include "platform/net/URLSession.h"

namespace orbelan {

/// Fetches images over a URL session of its own, apart from the kit's HTTP client, and turns each answer
/// into an image or an error. Safe to use from any thread.
class ImageDownloader {
public:
    /// Bounds of every download.
    struct Settings {
        /// A longer body fails the download before it is held in full.
        std::size_t maximumBodySize = 10 * 1024 * 1024;
        /// Bounds on the decoded image.
        Image::Limits imageLimits;
    };

    /// A downloader with the default settings.
    ImageDownloader();
    explicit ImageDownloader(Settings settings);
    ~ImageDownloader();
    ImageDownloader(const ImageDownloader&) = delete;
    ImageDownloader& operator=(const ImageDownloader&) = delete;

    /// Sends a plain GET of url and hands the outcome to completion: a response that is not HTTP, a status
    /// outside 200 to 299 or a URL that is not http or https give nonHTTPURLResponse, a failed transfer with
    /// an answer URLSessionError, both on the session's delegate queue; a body is decoded, several at once,
    /// on a queue of the downloader's own, where completion gets the image or, for bytes that are not an
    /// image within the limits, dataParsingFailed carrying the body and the decoder's reason.
    void download(const platform::URL& url, std::function<void(Result<Image>)> completion);

    /// The settings the downloader was made with.
    const Settings& settings() const { return settings_; }

private:
    class Delegate;

    const Settings settings_;
    std::shared_ptr<Delegate> delegate_;
    std::shared_ptr<platform::URLSession> session_;
    // Decodes apart from the delegate queue, so that one image's decode does not hold the others' answers.
    const std::shared_ptr<platform::OperationQueue> decodes_ =
        platform::OperationQueue::make("decode.images.orbelan.com");
};

}  // namespace orbelan
