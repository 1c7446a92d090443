#pragma once

#include <string_view>
#include <thread>

namespace orbelan::platform {

/// Names of the threads the platform starts, as debuggers and /proc show them (15 characters at most).
inline constexpr std::string_view kWorkerThreadName = "orbelan-worker";
inline constexpr std::string_view kTimerThreadName = "orbelan-timer";
inline constexpr std::string_view kNetworkThreadName = "orbelan-network";
/// The thread that follows a VAST document's wrappers.
inline constexpr std::string_view kVastLoaderThreadName = "orbelan-vast";

/// Names thread from outside it; every kit thread is named so by the thread that starts it, before the start
/// returns, so that it carries its name from the moment anything can count it.
void setThreadName(std::thread& thread, std::string_view name);

/// Names the calling thread; longer names are cut to the 15 characters the kernel keeps.
void setCurrentThreadName(std::string_view name);

}  // namespace orbelan::platform
