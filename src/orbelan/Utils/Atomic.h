#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "platform/thread/Mutex.h"

namespace orbelan {

/// A value kept behind its own lock: every read, write and in-place change holds the lock.
/// Copies get their own value but share the lock, as the original's copies do. The lock is not recursive:
/// nothing run under it (a mutate callback, T's copy) may touch the same wrapper.
template <class T>
class Atomic {
public:
    /// Wraps an initial value.
    explicit Atomic(T value = T{}) : value_(std::move(value)), lock_(std::make_shared<platform::Mutex>()) {}

    /// Copies other's value and shares its lock.
    Atomic(const Atomic& other) : value_(other.get()), lock_(other.lock_) {}

    /// Replaces this wrapper's value with a copy of other's; this wrapper keeps its own lock.
    Atomic& operator=(const Atomic& other) {
        if (this != &other) set(other.get());
        return *this;
    }

    /// A copy of the value.
    T get() const {
        platform::MutexLock lock(*lock_);
        return value_;
    }

    /// Replaces the value.
    void set(T value) {
        {
            platform::MutexLock lock(*lock_);
            std::swap(value_, value);
        }
        // The old value is destroyed outside the lock.
    }

    /// Changes the value in place with fn(T&), holding the lock throughout so that no concurrent change
    /// is lost; returns what fn returns.
    template <class Fn>
    auto mutate(Fn&& fn) -> std::invoke_result_t<Fn, T&> {
        platform::MutexLock lock(*lock_);
        return std::forward<Fn>(fn)(value_);
    }

private:
    T value_ GUARDED_BY(*lock_);
    std::shared_ptr<platform::Mutex> lock_;
};

}  // namespace orbelan
