/*
 * Builds one string on first call and returns references to it.
 */
#include "orbelan/Core/SDKVersion.h"

namespace orbelan {

const std::string& sdkVersion() {
    static const std::string version = "1.1.0";
    return version;
}

}  // namespace orbelan
