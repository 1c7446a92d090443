#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <condition_variable>
#include <mutex>

// Clang's thread-safety analysis attributes; other compilers ignore them. A field marked
// ORBELAN_GUARDED_BY(mutex_) may only be touched while mutex_ is held, and clang's
// -Wthread-safety reports every access that does not hold it.
#if defined(__clang__)
#define ORBELAN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORBELAN_THREAD_ANNOTATION(x)
#endif

#define ORBELAN_CAPABILITY(x) ORBELAN_THREAD_ANNOTATION(capability(x))
#define ORBELAN_SCOPED_CAPABILITY ORBELAN_THREAD_ANNOTATION(scoped_lockable)
#define ORBELAN_GUARDED_BY(x) ORBELAN_THREAD_ANNOTATION(guarded_by(x))
#define ORBELAN_PT_GUARDED_BY(x) ORBELAN_THREAD_ANNOTATION(pt_guarded_by(x))
#define ORBELAN_ACQUIRED_BEFORE(...) ORBELAN_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ORBELAN_ACQUIRED_AFTER(...) ORBELAN_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ORBELAN_REQUIRES(...) ORBELAN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ORBELAN_ACQUIRE(...) ORBELAN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ORBELAN_RELEASE(...) ORBELAN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ORBELAN_TRY_ACQUIRE(...) ORBELAN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ORBELAN_EXCLUDES(...) ORBELAN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ORBELAN_ASSERT_CAPABILITY(x) ORBELAN_THREAD_ANNOTATION(assert_capability(x))
#define ORBELAN_RETURN_CAPABILITY(x) ORBELAN_THREAD_ANNOTATION(lock_returned(x))
#define ORBELAN_NO_THREAD_SAFETY_ANALYSIS ORBELAN_THREAD_ANNOTATION(no_thread_safety_analysis)

// Short forms for the kit's own code.
#define GUARDED_BY(x) ORBELAN_GUARDED_BY(x)
#define PT_GUARDED_BY(x) ORBELAN_PT_GUARDED_BY(x)
#define REQUIRES(...) ORBELAN_REQUIRES(__VA_ARGS__)
#define ACQUIRE(...) ORBELAN_ACQUIRE(__VA_ARGS__)
#define RELEASE(...) ORBELAN_RELEASE(__VA_ARGS__)
#define EXCLUDES(...) ORBELAN_EXCLUDES(__VA_ARGS__)
#define ACQUIRED_BEFORE(...) ORBELAN_ACQUIRED_BEFORE(__VA_ARGS__)
#define ACQUIRED_AFTER(...) ORBELAN_ACQUIRED_AFTER(__VA_ARGS__)
#define NO_THREAD_SAFETY_ANALYSIS ORBELAN_NO_THREAD_SAFETY_ANALYSIS

namespace orbelan::platform {

/// A std::mutex that clang's thread-safety analysis knows as a lock.
class ORBELAN_CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    /// Blocks until the calling thread holds the mutex.
    void lock() ORBELAN_ACQUIRE() { mutex_.lock(); }
    /// Gives the mutex up; the calling thread must hold it.
    void unlock() ORBELAN_RELEASE() { mutex_.unlock(); }
    /// Takes the mutex if it is free; returns whether it did.
    bool try_lock() ORBELAN_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
    /// Tells the analysis that the caller holds the mutex where it cannot see it (a callback run under it).
    void assertHeld() const ORBELAN_ASSERT_CAPABILITY(this) {}

    /// The underlying mutex, for std::condition_variable waits inside a MutexLock scope.
    std::mutex& native() { return mutex_; }

private:
    std::mutex mutex_;
};

/// Holds a Mutex for its scope; can give it up and take it again inside the scope (unlock()/lock()),
/// and wait on a condition variable while holding it.
class ORBELAN_SCOPED_CAPABILITY MutexLock {
public:
    /// Takes mutex for the lifetime of this object.
    explicit MutexLock(Mutex& mutex) ORBELAN_ACQUIRE(mutex) : lock_(mutex.native()) {}
    ~MutexLock() ORBELAN_RELEASE() = default;
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    /// Takes the mutex again after unlock().
    void lock() ORBELAN_ACQUIRE() { lock_.lock(); }
    /// Gives the mutex up for a while (to run a callback without it); the destructor will not release it twice.
    void unlock() ORBELAN_RELEASE() { lock_.unlock(); }

    /// Waits on condition until predicate holds; the mutex is held again on return.
    template <class Predicate>
    void wait(std::condition_variable& condition, Predicate predicate) {
        condition.wait(lock_, predicate);
    }
    /// Waits on condition until notified or deadline; the mutex is held again on return.
    template <class TimePoint>
    std::cv_status waitUntil(std::condition_variable& condition, const TimePoint& deadline) {
        return condition.wait_until(lock_, deadline);
    }
    /// Waits on condition until predicate holds or deadline passes; returns the predicate's last value.
    template <class TimePoint, class Predicate>
    bool waitUntil(std::condition_variable& condition, const TimePoint& deadline, Predicate predicate) {
        return condition.wait_until(lock_, deadline, predicate);
    }
    /// Waits on condition until predicate holds or bound passes; returns the predicate's last value.
    template <class Duration, class Predicate>
    bool waitFor(std::condition_variable& condition, const Duration& bound, Predicate predicate) {
        return condition.wait_for(lock_, bound, predicate);
    }
    /// Waits on condition until notified (or spuriously woken); the mutex is held again on return.
    void wait(std::condition_variable& condition) { condition.wait(lock_); }

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
