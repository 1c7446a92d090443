#pragma once

#include <mutex>
#include <utility>

namespace orbelan::platform {

/// Runs a set-up exactly once per Once object, however many threads ask at the same time: one runs it,
/// the others wait until it is done. For a value made once, a function-local static does the same job.
class Once {
public:
    /// Runs fn on the first call only; later and concurrent calls return once that first run has finished.
    template <class Fn>
    void call(Fn&& fn) {
        std::call_once(flag_, std::forward<Fn>(fn));
    }

private:
    std::once_flag flag_;
};

}  // namespace orbelan::platform
