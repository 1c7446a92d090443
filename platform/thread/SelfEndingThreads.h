#pragma once

#include <chrono>
#include <functional>

namespace orbelan::platform {

/// Threads that start and end by themselves (a URL session's network thread), counted so that the end of
/// a process can wait for them: while it waits they skip their idle linger and end once their work is done.
class SelfEndingThreads {
public:
    /// Counts a thread from before it starts until the registration goes; wake makes it look at ending() soon.
    class Registration {
    public:
        explicit Registration(std::function<void()> wake);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        unsigned long id_;
    };

    /// True while waitForAll waits: a counted thread with nothing left to do ends instead of lingering.
    static bool ending();

    /// Waits until no counted thread lives, or deadline; false when one still does.
    static bool waitForAll(std::chrono::steady_clock::time_point deadline);
};

}  // namespace orbelan::platform
