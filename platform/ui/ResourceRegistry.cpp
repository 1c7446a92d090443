/*
 * Stores resource files in one map, keyed by bundle and file name and guarded by a mutex. Lookups,
 * additions and removals build their keys through the same function, so they agree on spelling.
 * Images are not cached: each request copies the bytes out and decodes them again.
 */
#include "platform/ui/ResourceRegistry.h"

namespace orbelan::platform {
namespace {

// A 30-point close glyph: a white cross on a translucent dark disc (grey-alpha PNG).
constexpr char kCloseImage[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x1e\x00\x00\x00\x1e"
    "\x08\x04\x00\x00\x00\x91\x39\x66\x29\x00\x00\x00\x85\x49\x44\x41\x54\x78\xda\xad\x95\x49\x12\xc0"
    "\x20\x08\x04\xfd\xff\x2b\xf8\x29\xc9\x21\x55\xd1\x62\xc0\xa5\xc5\x5b\xa4\x13\x84\x71\xd2\xda\xf5"
    "\x30\xb1\x8e\xc1\xa5\x17\xd8\xc2\x02\x68\x82\x9b\xbf\x31\x03\xbf\x9c\xf8\x55\xf7\x19\xde\x65\xc4"
    "\x92\x6b\x7c\xd8\x55\xa7\xcd\xf1\xb0\xa3\x5a\xa5\x71\xf1\x54\x77\x39\x26\x26\xf5\xe8\x11\x8d\xc9"
    "\xe9\x51\xb2\xf9\xfe\x40\xd1\xc4\x5c\x1c\xde\x45\x25\x16\xab\xf1\x5a\x69\xf7\x61\x50\x36\x68\x18"
    "\x18\xd5\x9e\x48\x90\x3c\xe1\xc5\x40\x57\x12\x9a\x01\xb2\x21\x68\x80\xd0\x7a\xa1\xe9\xe3\xdf\xcd"
    "\x46\x3c\xb0\xdc\x2e\x3f\xc1\xa8\x05\xf7\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

}  // namespace

ResourceRegistry& ResourceRegistry::shared() {
    // Allocated once and never deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static ResourceRegistry* registry = new ResourceRegistry();
    return *registry;
}

ResourceRegistry::ResourceRegistry() : files_(builtIn()) {}

std::map<ResourceRegistry::Key, std::string> ResourceRegistry::builtIn() {
    std::map<Key, std::string> files;
    // The explicit length is needed because the image contains zero bytes, where a plain C string
    // would end; subtracting 1 drops the literal's terminator.
    files.emplace(key(ResourceBundle::kit, "close", "png"), std::string(kCloseImage, sizeof(kCloseImage) - 1));
    return files;
}

// Name "close" with type "png" or ".png" gives "close.png"; an empty type leaves the name as it
// is, so "close.png" with no type finds the same entry.
ResourceRegistry::Key ResourceRegistry::key(ResourceBundle bundle, std::string_view name, std::string_view type) {
    // ".png" and "png" name the same type, as the platform's bundle lookup takes both.
    if (!type.empty() && type.front() == '.') type.remove_prefix(1);
    std::string file(name);
    if (!type.empty()) {
        file += '.';
        file += type;
    }
    return {bundle, std::move(file)};
}

std::optional<std::string> ResourceRegistry::data(ResourceBundle bundle, std::string_view name,
                                                  std::string_view type) const {
    MutexLock lock(mutex_);
    auto found = files_.find(key(bundle, name, type));
    if (found == files_.end()) return std::nullopt;
    // The copy is made before the lock is released, so a later add or remove cannot affect the
    // caller's bytes.
    return found->second;
}

std::optional<Image> ResourceRegistry::image(ResourceBundle bundle, std::string_view name,
                                             std::string_view type) const {
    // data() takes and releases the lock itself, so decoding does not hold up other threads.
    auto bytes = data(bundle, name, type);
    if (!bytes) return std::nullopt;
    auto image = Image::fromData(std::move(*bytes));
    if (image) image->name = std::string(name);
    return image;
}

void ResourceRegistry::add(ResourceBundle bundle, std::string name, std::string type, std::string bytes) {
    MutexLock lock(mutex_);
    files_[key(bundle, name, type)] = std::move(bytes);
}

void ResourceRegistry::remove(ResourceBundle bundle, std::string_view name, std::string_view type) {
    MutexLock lock(mutex_);
    files_.erase(key(bundle, name, type));
}

void ResourceRegistry::reset() {
    // Built before locking, so the lock covers only the swap of contents.
    auto files = builtIn();
    MutexLock lock(mutex_);
    files_ = std::move(files);
}

}  // namespace orbelan::platform
