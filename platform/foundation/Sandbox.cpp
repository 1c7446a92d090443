/*
 * Works out the sandbox's root directory, with an override held under a mutex taking precedence
 * over the environment. The root is computed again on each call, so a path handed out earlier does
 * not follow a later change.
 */
#include "platform/foundation/Sandbox.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

Mutex gSandboxMutex;
std::optional<std::string> gRoot GUARDED_BY(gSandboxMutex);

std::string fromEnvironment() {
    if (const char* root = std::getenv("ORBELAN_SANDBOX"); root != nullptr && *root != '\0') return root;
    // A relative value is passed over in favour of HOME, as it would make the root depend on the
    // working directory.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
        return std::string(data) + "/orbelan-sandbox";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home) + "/.local/share/orbelan-sandbox";
    }
    // No HOME: the account's home directory; never a directory that other users can write.
    if (const passwd* account = getpwuid(getuid()); account != nullptr && account->pw_dir != nullptr) {
        return std::string(account->pw_dir) + "/.local/share/orbelan-sandbox";
    }
    // Last resort, when there is no usable variable or account entry: a directory relative to the
    // working directory.
    return ".orbelan-sandbox";
}

}  // namespace

std::string Sandbox::root() {
    {
        MutexLock lock(gSandboxMutex);
        if (gRoot) return *gRoot;
    }
    return fromEnvironment();
}

std::string Sandbox::preferencesDirectory() { return root() + "/Library/Preferences"; }

void Sandbox::setRoot(std::optional<std::string> root) {
    MutexLock lock(gSandboxMutex);
    gRoot = std::move(root);
}

}  // namespace orbelan::platform
