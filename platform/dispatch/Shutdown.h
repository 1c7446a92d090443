#pragma once

#include <chrono>

namespace orbelan::platform {

/// Ends the threads that queues and timers share, for the end of the process and for tests: waits up to
/// bound (real time) for the work already queued to finish, then stops the worker pool and the timer
/// thread and waits for them. Returns false, leaving the pool running, when work was still running after
/// bound or when called from a queued task. Later work starts them again; deadlines that were still
/// waiting fire once the timer thread has started again. A URL session's network thread ends first, as
/// soon as its transfers have: a transfer still running at bound also makes it return false. True only once
/// every one of these threads has been joined and the kernel no longer lists it, none having started again
/// meanwhile.
bool shutdownThreads(std::chrono::steady_clock::duration bound = std::chrono::seconds(5));

}  // namespace orbelan::platform
