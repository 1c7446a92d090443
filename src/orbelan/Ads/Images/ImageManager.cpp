/*
 * Serves images by URL from a bounded in-memory cache and downloads those it lacks. A load looks
 * in the store first; on a miss the downloader fetches and decodes, and the result is cached on
 * the caller's queue before the completion runs there. The store evicts by age of insertion, and
 * one mutex keeps its order list, map and byte total in step.
 */
#include "orbelan/Ads/Images/ImageManager.h"

#include <list>
#include <map>
#include <string>
#include <utility>

#include "orbelan/Ads/Images/ImageDownloader.h"
#include "orbelan/Core/CallbackQueue.h"
#include "platform/thread/Mutex.h"

namespace orbelan {

// The downloader and the cache, oldest entries first.
class ImageManager::Store {
public:
    explicit Store(const Settings& settings)
        : settings_(settings), downloader_(ImageDownloader::Settings{settings.maximumBodySize, settings.imageLimits}) {}

    ImageDownloader& downloader() { return downloader_; }
    const Settings& settings() const { return settings_; }

    // Returns a copy, so the caller's image survives a later eviction. A hit does not move the
    // entry in the order: age counts from insertion, not from last use.
    std::optional<Image> find(const std::string& key) const {
        platform::MutexLock lock(mutex_);
        auto found = cache_.find(key);
        if (found == cache_.end()) return std::nullopt;
        return found->second.image;
    }

    std::size_t count() const {
        platform::MutexLock lock(mutex_);
        return cache_.size();
    }

    void insert(const std::string& key, const Image& image) {
        const std::size_t size = image.data().size();
        // An image larger than the whole cache would only push everything else out.
        if (size > settings_.cacheTotalBytes || settings_.cacheCountLimit == 0) return;
        platform::MutexLock lock(mutex_);
        // An entry under the same key is taken out first, so that its bytes are not counted twice
        // and no other image is evicted to make room for both. The new one then counts as the
        // newest.
        if (auto found = cache_.find(key); found != cache_.end()) {
            totalBytes_ -= found->second.image.data().size();
            order_.erase(found->second.position);
            cache_.erase(found);
        }
        // Evicts until both bounds hold with the new image included. With a limit of 100 bytes,
        // entries of 40 and 50 and a new image of 30, 90 + 30 is too much, so the 40 goes and 50 +
        // 30 fits.
        while (!order_.empty() &&
               (cache_.size() >= settings_.cacheCountLimit || totalBytes_ + size > settings_.cacheTotalBytes)) {
            // The front of the list is the key to the map entry, so the entry is found and its
            // bytes subtracted before either is removed.
            auto oldest = cache_.find(order_.front());
            totalBytes_ -= oldest->second.image.data().size();
            cache_.erase(oldest);
            order_.pop_front();
        }
        order_.push_back(key);
        // The key is already in the list, so the entry can keep its position. List iterators stay
        // valid while other elements come and go, which lets a replacement erase its old position
        // without a search.
        cache_.emplace(key, Entry{image, std::prev(order_.end())});
        totalBytes_ += size;
    }

private:
    struct Entry {
        Image image;
        std::list<std::string>::iterator position;
    };

    const Settings settings_;
    ImageDownloader downloader_;
    mutable platform::Mutex mutex_;
    std::list<std::string> order_ GUARDED_BY(mutex_);
    std::map<std::string, Entry, std::less<>> cache_ GUARDED_BY(mutex_);
    std::size_t totalBytes_ GUARDED_BY(mutex_) = 0;
};

ImageManager::ImageManager(Settings settings) : store_(std::make_unique<Store>(settings)) {}

ImageManager::~ImageManager() = default;

ImageManager& ImageManager::shared() {
    // Never destroyed: downloads may still reach it while the process ends.
    static ImageManager* instance = new ImageManager(Settings{});
    return *instance;
}

std::shared_ptr<ImageManager> ImageManager::make(Settings settings) {
    // The shared_ptr made here is what gives load() a non-empty weak_from_this().
    return std::shared_ptr<ImageManager>(new ImageManager(settings));
}

void ImageManager::load(const platform::URL& url, const CallbackQueue& queue, CompletionHandler<Image> completion) {
    // The key is the URL's full text, so two spellings of one address are separate entries.
    // Downloads under way are not recorded: two loads of one URL before the first is cached both
    // fetch it.
    if (auto cached = store_->find(url.absoluteString())) {
        if (completion) queue.deliverSuccess(std::move(*cached), std::move(completion));
        return;
    }
    // A manager from make() stays alive until its downloads are handled; the shared one always is.
    std::shared_ptr<ImageManager> keep = weak_from_this().lock();
    store_->downloader().download(url, [this, keep, key = url.absoluteString(), queue,
                                        completion = std::move(completion)](Result<Image> result) mutable {
        // Two hops, as the platform's loader makes them: the cache is written on the queue, then the
        // completion runs there.
        queue.execute([this, keep, key = std::move(key), queue, completion = std::move(completion),
                       result = std::move(result)]() mutable {
            // Caching comes before the check for a completion, so a load without one still fills
            // the cache.
            if (const Image* image = result.ifSuccess()) store_->insert(key, *image);
            if (!completion) return;
            queue.execute([completion = std::move(completion), result = std::move(result)]() mutable {
                completion(std::move(result));
            });
        });
    });
}

std::optional<Image> ImageManager::cachedImage(const platform::URL& url) const {
    return store_->find(url.absoluteString());
}

std::size_t ImageManager::cachedCount() const { return store_->count(); }

const ImageManager::Settings& ImageManager::settings() const { return store_->settings(); }

}  // namespace orbelan
