#pragma once

#include "orbelan/Analytics/Plugins/Plugin.h"

namespace orbelan {

/// Hands the application's lifecycle notifications to the engine's plugins.
class iOSLifecycleMonitor : public PlatformPlugin {
public:
    PluginType type() const override { return PluginType::utility; }
};

}  // namespace orbelan
