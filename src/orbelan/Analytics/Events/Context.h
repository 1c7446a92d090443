#pragma once

#include "orbelan/Analytics/Plugins/Plugin.h"

namespace orbelan {

/// Adds the app, device, network and user context to every event.
class Context : public PlatformPlugin {
public:
    PluginType type() const override { return PluginType::before; }
};

}  // namespace orbelan
