/*
 * Makes a uniquely named directory and points Sandbox's root at it until destruction. As each
 * object puts back the root it found, nested ones must end in the reverse order of their making.
 */
#include "platform/testing/ScopedSandbox.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "platform/foundation/Sandbox.h"

namespace orbelan::testing {

ScopedSandbox::ScopedSandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orbelan-sandbox-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary sandbox");
    root_ = pattern;
    previous_ = platform::Sandbox::root();
    platform::Sandbox::setRoot(root_);
}

ScopedSandbox::~ScopedSandbox() {
    platform::Sandbox::setRoot(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

}  // namespace orbelan::testing
