#pragma once

#include <optional>
#include <string>

namespace orbelan::platform {

/// The app's sandbox: the one directory under which the kit keeps its files and user-defaults
/// suites. It is ORBELAN_SANDBOX when set, else $XDG_DATA_HOME/orbelan-sandbox, else
/// $HOME/.local/share/orbelan-sandbox. Safe to call from any thread.
class Sandbox {
public:
    /// The sandbox's root directory (not created by this call).
    static std::string root();
    /// Where user-defaults suites live: root()/Library/Preferences.
    static std::string preferencesDirectory();
    /// Uses root instead of the environment from now on; nothing goes back to the environment (tests).
    static void setRoot(std::optional<std::string> root);
};

}  // namespace orbelan::platform
