#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "orbelan/Utils/Atomic.h"
#include "platform/system/Fatal.h"

namespace orbelan {

/// The line that follows the before-setup stop: the message names another platform's call, this names ours.
inline constexpr std::string_view kUseBeforeSetupHint =
    "[OrbelanUniversalSDK] Call orbelan::Orbelan::start (C: orbelan_startWithConfig) before any other call of "
    "the kit.";

/// Stops the process with "[OrbelanUniversalSDK] Use <serviceName> before setup. …" and the hint: a shared
/// service was reached before start-up provided it.
[[noreturn]] inline void stopUsedBeforeSetup(std::string_view serviceName) {
    platform::fatalError("[OrbelanUniversalSDK] Use " + std::string(serviceName) +
                         " before setup. Please call `OrbelanUniversalSDK.start()` before you do any other "
                         "things in OrbelanUniversalSDK.\n" +
                         std::string(kUseBeforeSetupHint));
}

/// The process-wide slot of one shared service: written by start-up, read from any thread. Reading it
/// while empty is a programming error that stops the process with the kit's before-setup message.
template <class T>
class SharedSlot {
public:
    /// A slot for the service the message calls serviceName ("Session", "Analytics", …).
    explicit SharedSlot(std::string_view serviceName) : serviceName_(serviceName) {}

    /// The service; stops the process with "[OrbelanUniversalSDK] Use <name> before setup. …" when empty.
    std::shared_ptr<T> get() const {
        auto value = value_.get();
        if (!value) stopUsedBeforeSetup(serviceName_);
        return value;
    }
    /// The service, or nullptr before start-up provided it.
    std::shared_ptr<T> ifSet() const { return value_.get(); }
    /// Replaces the service; the previous one is released outside the slot's lock.
    void set(std::shared_ptr<T> value) { value_.set(std::move(value)); }

private:
    const std::string_view serviceName_;
    Atomic<std::shared_ptr<T>> value_;
};

}  // namespace orbelan
