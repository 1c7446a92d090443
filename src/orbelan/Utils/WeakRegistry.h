#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/thread/Mutex.h"

namespace orbelan {

/// One shared object per key in the process, held weakly: the first caller of a key makes it, and later
/// callers get that same object for as long as anything else holds it. Safe to use from any thread.
template <class T>
class WeakRegistry {
public:
    /// The live object of key, or a new one made by make(), which runs under the registry's lock and must
    /// not reach the registry.
    template <class Make>
    std::shared_ptr<T> obtain(const std::string& key, Make&& make) {
        platform::MutexLock lock(mutex_);
        std::erase_if(entries_, [](const auto& entry) { return entry.second.expired(); });
        std::weak_ptr<T>& entry = entries_[key];
        if (auto live = entry.lock()) return live;
        std::shared_ptr<T> made = make();
        entry = made;
        return made;
    }

private:
    platform::Mutex mutex_;
    std::map<std::string, std::weak_ptr<T>> entries_ GUARDED_BY(mutex_);
};

}  // namespace orbelan
