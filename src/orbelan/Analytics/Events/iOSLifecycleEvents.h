#pragma once

#include "orbelan/Analytics/Plugins/Plugin.h"

namespace orbelan {

/// Records the application's lifecycle as track events.
class iOSLifecycleEvents : public PlatformPlugin {
public:
    PluginType type() const override { return PluginType::before; }
};

}  // namespace orbelan
