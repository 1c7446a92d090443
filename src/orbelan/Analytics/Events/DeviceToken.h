#pragma once

#include "orbelan/Analytics/Plugins/Plugin.h"

namespace orbelan {

/// Adds the device's push token to every event.
class DeviceToken : public PlatformPlugin {
public:
    PluginType type() const override { return PluginType::before; }
};

}  // namespace orbelan
