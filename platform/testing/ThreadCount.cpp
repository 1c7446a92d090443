/*
 * Counts the threads of the calling process by listing /proc/self/task, where Linux keeps one
 * directory per thread. The plain counts take a single listing, with or without a name to match;
 * the settling forms hand such a count to a shared polling loop that repeats it.
 */
#include "platform/testing/ThreadCount.h"

#include <dirent.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace orbelan::testing {
namespace {

// Calls visit with the directory name of every thread of the process.
void forEachThread(const std::function<void(const std::string&)>& visit) {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return;
    while (const dirent* entry = readdir(tasks)) {
        // Skips the "." and ".." entries; the rest are thread ids.
        if (entry->d_name[0] != '.') visit(entry->d_name);
    }
    closedir(tasks);
}

// Counts at least once, even with a zero bound, and returns the last count whether or not it
// reached limit. With limit 2 and counts of 4, 3 and 2, it sleeps twice and returns 2.
std::size_t settle(const std::function<std::size_t()>& count, std::size_t limit,
                   std::chrono::steady_clock::duration bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    std::size_t now = count();
    while (now > limit && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now = count();
    }
    return now;
}

}  // namespace

std::size_t runtimeThreadAllowance() {
#if defined(__SANITIZE_THREAD__)
    return 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return 1;
#else
    return 0;
#endif
#else
    return 0;
#endif
}

std::size_t processThreadCount() {
    std::size_t count = 0;
    forEachThread([&](const std::string&) { ++count; });
    return count;
}

std::size_t threadCountNamed(std::string_view name) {
    std::size_t count = 0;
    forEachThread([&](const std::string& id) {
        // A thread can end between the listing and this read, which then fails and leaves it
        // uncounted. The kernel keeps at most 15 bytes of a name, so a longer one matches nothing.
        std::ifstream comm("/proc/self/task/" + id + "/comm");
        std::string threadName;
        if (std::getline(comm, threadName) && threadName == name) ++count;
    });
    return count;
}

std::size_t threadCountSettlingAt(std::size_t limit, std::chrono::steady_clock::duration bound) {
    return settle(processThreadCount, limit, bound);
}

std::size_t threadCountNamedSettlingAt(std::string_view name, std::size_t limit,
                                       std::chrono::steady_clock::duration bound) {
    return settle([&] { return threadCountNamed(name); }, limit, bound);
}

}  // namespace orbelan::testing
