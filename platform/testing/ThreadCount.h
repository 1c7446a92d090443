#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace orbelan::testing {

/// Threads that a sanitizer runtime may run of its own accord (ThreadSanitizer starts a background
/// thread when it first needs it); counts of the process's threads allow for them.
std::size_t runtimeThreadAllowance();
/// The threads this process runs now, as the kernel lists them.
std::size_t processThreadCount();
/// The threads of this process whose name is name.
std::size_t threadCountNamed(std::string_view name);
/// The process's thread count once it is at most limit, or the last count after bound. A thread that was
/// just joined, or that just ended by itself, can stay listed for a moment.
std::size_t threadCountSettlingAt(std::size_t limit,
                                  std::chrono::steady_clock::duration bound = std::chrono::seconds(10));
/// The count of threads named name once it is at most limit, or the last count after bound.
std::size_t threadCountNamedSettlingAt(std::string_view name, std::size_t limit,
                                       std::chrono::steady_clock::duration bound = std::chrono::seconds(10));

}  // namespace orbelan::testing
