#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Export.h"
#include "platform/thread/Mutex.h"
#include "platform/ui/Image.h"

namespace orbelan::platform {

/// Which bundle a resource belongs to: the kit's own, or the host application's main bundle.
enum class ResourceBundle { kit, main };

/// The bundles' resource files, kept in memory by name and type (as "close" and "png"). The kit's bundle
/// starts with the kit's own resources ("close.png"); the host adds its own to the main bundle. Safe to use
/// from any thread.
class ResourceRegistry {
public:
    /// The process's registry.
    static ResourceRegistry& shared();

    /// The bytes of the resource, or none.
    std::optional<std::string> data(ResourceBundle bundle, std::string_view name, std::string_view type) const;
    /// The resource decoded as an image named after it, or none when it is absent or no image.
    std::optional<Image> image(ResourceBundle bundle, std::string_view name, std::string_view type = "png") const;
    /// Adds or replaces a resource.
    void add(ResourceBundle bundle, std::string name, std::string type, std::string bytes);
    /// Removes a resource; an absent one is ignored.
    void remove(ResourceBundle bundle, std::string_view name, std::string_view type);
    /// Restores the kit's own resources and empties the main bundle (tests).
    void reset();

private:
    ResourceRegistry();
    using Key = std::pair<ResourceBundle, std::string>;
    static Key key(ResourceBundle bundle, std::string_view name, std::string_view type);
    static std::map<Key, std::string> builtIn();

    mutable Mutex mutex_;
    std::map<Key, std::string> files_ GUARDED_BY(mutex_);
};

}  // namespace orbelan::platform
