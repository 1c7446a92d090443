#include "platform/dispatch/Shutdown.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/dispatch/WorkerPool.h"
#include "platform/net/URLSession.h"
#include "platform/thread/EndWhenIdle.h"
#include "platform/thread/SelfEndingThreads.h"
#include "platform/thread/ThreadExits.h"
#include "platform/time/Clock.h"

namespace orbelan::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The part of the stop that the worker pool and the timer thread keep for themselves, whatever the network threads
// take: joining an idle worker or the timer thread takes well under a millisecond.
constexpr auto kPoolShare = std::chrono::milliseconds(50);

// The kit's threads as the kernel lists them now, by name, the calling thread left out. Every thread of the kit
// carries a name starting "orbelan-" (a resolver thread that libcurl starts inherits its network thread's).
std::vector<std::string> kitThreadsRunning() {
    std::vector<std::string> names;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return names;
    const auto self = std::to_string(::syscall(SYS_gettid));
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.' || self == entry->d_name) continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("orbelan-")) names.push_back(std::move(name));
    }
    ::closedir(tasks);
    std::sort(names.begin(), names.end());
    return names;
}

// The rounds of stopThreads: true once a round leaves no thread of the kit.
bool endThreads(SteadyClock::time_point bound, SteadyClock::time_point end, const std::function<void()>& atBound) {
    auto& pool = WorkerPool::shared();
    const auto left = [&] { return std::max(end - SteadyClock::now(), SteadyClock::duration::zero()); };
    // A network thread hands its last completions to queues, so it ends before the workers that run them. Past the
    // bound what still runs is cancelled, and the network threads have until shortly before the end.
    bool networkEnded = SelfEndingThreads::waitForAll(std::min(bound, end));
    if (!networkEnded && atBound) atBound();
    for (;;) {
        if (!networkEnded) networkEnded = SelfEndingThreads::waitForAll(std::max(bound, end - kPoolShare));
        // The pool and the timer thread stop even when a network thread lingers (held by the kernel in a lookup,
        // say): a lingering one that hands on work later starts a worker again, which ends once idle.
        const bool poolEnded = pool.shutdown(left());
        const bool timerEnded = Clock::stopTimerThread();
        if (!networkEnded || !poolEnded || !timerEnded) return false;
        // What one of them handed on while it ended (a deadline's work, a request, a schedule during the stop)
        // may have started another: done once a round leaves none. Checked in this order, no network thread
        // can have started after its check, for only a worker or the timer thread could start one, and
        // either stays counted until joined, though it may end by itself.
        if (!SelfEndingThreads::anyCounted() && pool.threadCount() == 0 && !Clock::timerThreadRunning()) return true;
        if (left() == SteadyClock::duration::zero()) return false;
        networkEnded = false;
    }
}

}  // namespace

ThreadStop stopThreads(SteadyClock::time_point bound, SteadyClock::time_point end,
                       const std::function<void()>& atBound) {
    if (WorkerPool::isWorkerThread()) return ThreadStop{false, kitThreadsRunning()};
    // From here on a kit thread with nothing to do ends, whether or not this stop can end it, and what the stop
    // itself hands on (the cancels at the bound) is not the ordinary use that would make idle threads wait again.
    EndWhenIdle::begin();
    const EndWhenIdle::Acting acting;
    ThreadExits::beginWatch();
    const bool ended = endThreads(bound, end, atBound);
    // A joined thread stays listed by the kernel for a moment: the threads are gone once it lists none.
    auto stop = ThreadStop{true, {}};
    if (!ThreadExits::endWatch(end) || !ended) stop = ThreadStop{false, kitThreadsRunning()};
    // The process may end once this returns, and curl's global set-up must not meet its end, however long it takes.
    URLSession::waitForGlobalSetUp();
    return stop;
}

bool shutdownThreads(SteadyClock::duration bound) {
    const auto end = SteadyClock::now() + bound;
    return stopThreads(end, end).ended;
}

}  // namespace orbelan::platform
