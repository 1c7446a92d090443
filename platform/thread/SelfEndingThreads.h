#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace orbelan::platform {

/// Threads that start and end by themselves (a URL session's network thread), counted so that the end of
/// a process can wait for them: while it waits they skip their idle linger and end once their work is done.
/// Each is joined once it has ended, by the end of the process or by the next start, so that none is still
/// exiting when a shutdown returns.
class SelfEndingThreads {
public:
    /// Runs body on a thread of its own, named name and counted from before this returns until it has been
    /// joined. wake makes the thread look at ending() soon; it is called under the registry's lock until body
    /// has returned, so it must not start or wait for a counted thread.
    static void start(std::string_view name, std::function<void()> wake, std::function<void()> body);

    /// True while waitForAll waits, and while EndWhenIdle is active: a counted thread with nothing left to do ends
    /// instead of lingering.
    static bool ending();

    /// Waits until every counted thread has ended, and joins them, or until deadline; false when one still
    /// runs.
    static bool waitForAll(std::chrono::steady_clock::time_point deadline);

    /// Whether a counted thread runs or waits to be joined.
    static bool anyCounted();
};

}  // namespace orbelan::platform
