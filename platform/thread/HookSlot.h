#pragma once

#include <utility>

#include "platform/thread/Mutex.h"

namespace orbelan::platform {

/// One process-wide hook (a callback, a receiver, the current clock) behind its own lock: any thread may
/// read it while another replaces it. Reads hand out a copy, to be called without the lock held, and the
/// value a replacement pushes out is released after the lock is given up, since its captures may take
/// locks of their own.
template <class T>
class HookSlot {
public:
    HookSlot() = default;
    explicit HookSlot(T initial) : value_(std::move(initial)) {}
    HookSlot(const HookSlot&) = delete;
    HookSlot& operator=(const HookSlot&) = delete;

    /// A copy of the hook in place.
    T get() const {
        MutexLock guard(mutex_);
        return value_;
    }
    /// Puts value in place of the current hook.
    void set(T value) {
        {
            MutexLock guard(mutex_);
            std::swap(value_, value);
        }
        // value, now the previous hook, is released here.
    }

private:
    mutable Mutex mutex_;
    T value_ GUARDED_BY(mutex_);
};

}  // namespace orbelan::platform
