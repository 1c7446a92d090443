#pragma once

#include <cstdlib>
#include <filesystem>

namespace orbelan::testing {

/// The folder of public sample documents that corpus tests read: $ORBELAN_FIXTURES_DIR when set (a checkout
/// with no shared folder beside it), else the one the build names; a test skips when it holds nothing.
inline std::filesystem::path sampleDocumentsFolder() {
    if (const char* override = std::getenv("ORBELAN_FIXTURES_DIR")) return override;
    return ORBELAN_FIXTURES_DIR;
}

}  // namespace orbelan::testing
