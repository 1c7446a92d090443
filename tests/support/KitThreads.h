#pragma once

#include <string>

#include "platform/testing/ThreadCount.h"
#include "platform/thread/ThreadName.h"

namespace orbelan::testsupport {

/// The kit's network, worker and timer threads as the kernel lists them, by name with their count ("orbelan-worker
/// (2), orbelan-timer"); empty when there is none. With settle, each kind is first given a while to end, for a thread
/// that was just joined, or that just ended by itself, can stay listed for a moment.
inline std::string kitThreads(bool settle = false) {
    std::string names;
    for (const auto name : {platform::kNetworkThreadName, platform::kWorkerThreadName, platform::kTimerThreadName}) {
        const auto count = settle ? testing::threadCountNamedSettlingAt(name, 0) : testing::threadCountNamed(name);
        if (count != 0) names += (names.empty() ? "" : ", ") + std::string(name) + " (" + std::to_string(count) + ")";
    }
    return names;
}

/// kitThreads once each kind has had a while to end.
inline std::string kitThreadsLeft() { return kitThreads(true); }

}  // namespace orbelan::testsupport
