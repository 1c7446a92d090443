#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orbelan::platform {

/// What a stop of the platform's threads left.
struct ThreadStop {
    /// True once every one of the threads has been joined and the kernel no longer lists it, none having started
    /// again meanwhile.
    bool ended = false;
    /// The names of the threads still running when the stop gave up, one entry per thread, as the kernel lists
    /// them ("orbelan-network", "orbelan-worker", "orbelan-timer"); empty when ended.
    std::vector<std::string> running;
};

/// Ends the threads that queues, timers and URL sessions share, for the end of the process: until bound, a URL
/// session's network thread ends as soon as its transfers have; a network thread still running then makes the stop
/// call atBound (which cancels what still runs) and wait for it until shortly before end. The worker pool, once its
/// queued work is done, and the timer thread are stopped and joined by end whatever a network thread does. Called
/// from a queued task, it stops nothing. A thread it could not end, and any that one's last work starts, ends as soon
/// as it is free (see EndWhenIdle), until a thread that is not the kit's hands work on again. That use starts the
/// threads again as work needs them, and the timer thread at once when deadlines wait: they fire on time from then on.
/// It returns only once curl's global set-up, when one has begun, has ended (URLSession::waitForGlobalSetUp), however
/// long that takes, so that the end of the process never meets it.
ThreadStop stopThreads(std::chrono::steady_clock::time_point bound, std::chrono::steady_clock::time_point end,
                       const std::function<void()>& atBound = {});

/// stopThreads with bound and end both bound from now and nothing called at the bound; true when it ended every
/// thread.
bool shutdownThreads(std::chrono::steady_clock::duration bound = std::chrono::seconds(5));

}  // namespace orbelan::platform
