#pragma once

#include <string>

namespace orbelan::testing {

/// A fresh empty sandbox root for one test: made under the temporary directory, installed as
/// Sandbox's root, and removed with everything in it (the previous root restored) at the end.
class ScopedSandbox {
public:
    ScopedSandbox();
    ~ScopedSandbox();
    ScopedSandbox(const ScopedSandbox&) = delete;
    ScopedSandbox& operator=(const ScopedSandbox&) = delete;

    /// The root directory.
    const std::string& root() const { return root_; }

private:
    std::string root_;
    std::string previous_;
};

}  // namespace orbelan::testing
