#pragma once

#include <utility>
#include <vector>

#include "platform/thread/Mutex.h"

namespace orbelan::platform {

/// The captures of one output, for tests: while a capture is alive, what the output is given goes to the
/// innermost capture instead. Captures nest and may be fed from any thread.
template <class Item>
class CaptureStack {
public:
    /// Collects items while alive.
    class Capture {
    public:
        explicit Capture(CaptureStack& stack) : stack_(stack) {
            MutexLock lock(stack_.mutex_);
            previous_ = stack_.innermost_;
            stack_.innermost_ = this;
        }
        ~Capture() {
            MutexLock lock(stack_.mutex_);
            // Captures end in reverse order of creation; unlink this one wherever it sits to stay safe otherwise.
            for (Capture** link = &stack_.innermost_; *link; link = &(*link)->previous_) {
                if (*link == this) {
                    *link = previous_;
                    break;
                }
            }
        }
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;

        /// The items collected so far.
        std::vector<Item> items() const {
            MutexLock lock(stack_.mutex_);
            return items_;
        }

    private:
        friend class CaptureStack;
        CaptureStack& stack_;
        Capture* previous_ = nullptr;
        std::vector<Item> items_;
    };

    /// Hands item to the innermost capture; false (item untouched) when no capture is alive.
    bool offer(Item& item) {
        MutexLock lock(mutex_);
        if (innermost_ == nullptr) return false;
        innermost_->items_.push_back(std::move(item));
        return true;
    }

private:
    mutable Mutex mutex_;
    Capture* innermost_ GUARDED_BY(mutex_) = nullptr;
};

}  // namespace orbelan::platform
