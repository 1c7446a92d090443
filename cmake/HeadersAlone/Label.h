// Names std::string without including <string>: it compiles only where something else included it first, so the
// check that each header compiles alone must report it.
#pragma once

#include <cstddef>

namespace orbelan {

struct Label {
    std::string text;
    std::size_t lines = 1;
};

}  // namespace orbelan
