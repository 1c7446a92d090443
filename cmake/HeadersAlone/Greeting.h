// Headers as a host would see them, for the check that each compiles alone: this one includes what it uses.
#pragma once

#include <string>

namespace orbelan {

inline std::string greeting() { return "hello"; }

}  // namespace orbelan
