#pragma once

#include <optional>
#include <string>

namespace orbelan::platform {

/// The kind of interface the device presents, numbered as the original platform numbers it.
enum class UserInterfaceIdiom : int { unspecified = -1, phone = 0, pad = 1, tv = 2, carPlay = 3, mac = 5 };

/// Facts about the device the process runs on; tests and host programs may override them.
/// Every read returns the current value; all members are safe to call from any thread.
class DeviceInfo {
public:
    /// The operating system's name, "Linux" unless overridden.
    static std::string systemName();
    /// Overrides the system name for the rest of the process (tests).
    static void setSystemName(std::string name);

    /// The device family, "Computer" unless overridden.
    static std::string model();
    /// Overrides the device family.
    static void setModel(std::string model);

    /// The operating system's version: the kernel release unless overridden.
    static std::string systemVersion();
    /// Overrides the system version.
    static void setSystemVersion(std::string version);

    /// The device's name as the platform reports it: the device family unless overridden, never the
    /// host name or the login name.
    static std::string name();
    /// Overrides the device name.
    static void setName(std::string name);

    /// The hardware machine identifier (uname's machine field, such as "x86_64") unless overridden;
    /// empty when the kernel does not say.
    static std::string machine();
    /// Overrides the machine identifier.
    static void setMachine(std::string machine);

    /// An identifier of the device for this kit's vendor: a random UUID made on first use and kept in
    /// the sandbox's "vendor" user-defaults suite, so that it stays the same across runs; nothing when the
    /// suite cannot be opened. A new one is decided at once and its file written on a kit queue, which
    /// shutdownThreads() waits for. Tests may override it, absent included.
    static std::optional<std::string> identifierForVendor();
    /// Overrides the identifier; nothing makes the device report none.
    static void setIdentifierForVendor(std::optional<std::string> identifier);

    /// The interface idiom, unspecified unless overridden.
    static UserInterfaceIdiom userInterfaceIdiom();
    /// Overrides the interface idiom.
    static void setUserInterfaceIdiom(UserInterfaceIdiom idiom);

    /// Whether the system version is at least major.minor.patch, comparing the leading numeric
    /// components of systemVersion() ("14.1" ≥ 14.1.0; a missing component counts as 0).
    static bool isOperatingSystemAtLeast(int major, int minor, int patch = 0);

    /// Restores every fact to its default (tests).
    static void reset();
};

}  // namespace orbelan::platform
