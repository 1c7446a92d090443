#pragma once

#include <chrono>

namespace orbelan::platform {

/// The kernel lists a thread in /proc/self/task for a moment after joining it has returned. While a shutdown
/// watches, the kit's threads note their end here, and the shutdown waits until the kernel lists none of them.
class ThreadExits {
public:
    /// Called by a kit thread as the last thing it does; noted only while a watch is on.
    static void noteCallingThread();
    /// Starts a watch: the threads that end from now on are noted.
    static void beginWatch();
    /// Waits until the kernel lists none of the threads noted, or until deadline, and ends the watch; false when
    /// one is still listed.
    static bool endWatch(std::chrono::steady_clock::time_point deadline);
};

}  // namespace orbelan::platform
