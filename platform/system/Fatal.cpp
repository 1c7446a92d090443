#include "platform/system/Fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orbelan::platform {

void fatalError(std::string_view message) {
    // One write, so that the text is not interleaved with other threads' output.
    std::string line(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace orbelan::platform
