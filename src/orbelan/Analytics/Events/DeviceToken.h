#pragma once

#include <optional>
#include <string>

#include "orbelan/Analytics/Plugins/Plugin.h"
#include "platform/thread/Mutex.h"

namespace orbelan {

/// Adds the host's push token to every event, as "token" in the context's "device" object. Runs in the
/// before phase after the context plugin, so it finds the context already an object. The token lives only
/// in the plugin: it is set again after every start.
class DeviceToken : public PlatformPlugin {
public:
    PluginType type() const override { return PluginType::before; }

    /// The token, absent until set.
    std::optional<std::string> token() const;
    /// Replaces the token; events processed afterwards on any thread carry it.
    void setToken(std::optional<std::string> token);

    /// With a token and a context that is an object: the context with "device"."token" set (a "device"
    /// that is not an object is replaced by one holding only the token). Otherwise the event unchanged.
    EventPtr<RawEvent> execute(EventPtr<RawEvent> event) override;

private:
    mutable platform::Mutex lock_;
    std::optional<std::string> token_ GUARDED_BY(lock_);
};

}  // namespace orbelan
