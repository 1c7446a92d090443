#pragma once

#include <functional>

namespace orbelan::platform {

/// After a stop of the kit's threads, until ordinary use starts again, a kit thread with nothing left to do ends
/// instead of waiting for more: a worker once the queues are empty, the timer thread rather than wait for a deadline
/// not yet due, a network thread rather than linger. So a thread that the stop could not end (its job held, its
/// lookup held by the kernel), and any thread that its last work starts, ends as soon as it is free. Ordinary use is a
/// thread that is not the kit's own handing work to the platform (a job, a task for a queue, a deadline, a counted
/// thread): from then on idle threads wait for work again, and what waited across the stop without a thread (the
/// timer thread's deadlines) is served again. A use while a shutdown runs (see ShuttingDown) is not that use: the
/// host's first use once it has returned is.
class EndWhenIdle {
public:
    /// Enters the mode; a stop calls it as it begins.
    static void begin();
    /// Whether an idle kit thread ends now instead of waiting.
    static bool active();
    /// Called wherever work is handed to the platform's threads: from a thread that is not the kit's own, it ends the
    /// mode, and the first such call after a stop runs every resume hook on the calling thread before it returns.
    static void noteUse();
    /// Adds resume to the hooks that ordinary use after a stop runs; a service that keeps work waiting across a stop
    /// calls it once. It runs on the using thread, which may hold locks of its own: it takes only its own and never
    /// waits for another thread's work.
    static void onUsedAgain(std::function<void()> resume);
    /// Marks the calling thread, for the rest of its life, as one of the kit's: what it hands on is not ordinary use.
    static void markKitThread();
    /// Whether a shutdown runs now (a ShuttingDown lives).
    static bool shuttingDown();
    /// Whether what the calling thread hands on now is a use by a thread that is not the kit's while a shutdown runs:
    /// it starts no timer thread, and it ends neither the mode nor the stop that the shutdown makes.
    static bool hostUseDuringShutdown();

    /// While it lives, a shutdown runs: from its call to its return, a thread that is not the kit's may still use the
    /// platform, but that use does not take back what the shutdown stops. The host's first use after it does.
    class ShuttingDown {
    public:
        ShuttingDown();
        ~ShuttingDown();
        ShuttingDown(const ShuttingDown&) = delete;
        ShuttingDown& operator=(const ShuttingDown&) = delete;
    };

    /// While it lives, the calling thread acts for the kit (a stop's caller, whose cancels hand work on).
    class Acting {
    public:
        Acting();
        ~Acting();
        Acting(const Acting&) = delete;
        Acting& operator=(const Acting&) = delete;
    };
};

}  // namespace orbelan::platform
