#pragma once

#include <string>

namespace orbelan::platform {

/// A fresh random (version 4) UUID in upper-case text, such as "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
/// drawn from the thread's generator that the system's random source keys (SecureRandom).
std::string uuidString();

}  // namespace orbelan::platform
