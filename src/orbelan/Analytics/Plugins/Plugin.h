#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <concepts>
#include <functional>
#include <memory>
#include <string>

#include "orbelan/Analytics/Events/RawEvent.h"
#include "orbelan/Analytics/Plugins/PluginType.h"
#include "platform/Export.h"
#include "platform/thread/Mutex.h"

namespace orbelan {

class Analytics;
struct Settings;

/// A unit of the analytics engine's work, registered in a timeline under its type. Plugins hold their
/// engine weakly: the engine owns its plugins, never the other way round. Plugins may be called from
/// any thread that hands in an event, so their own state needs its own guard.
/// Its methods must not throw: a throw ends the process on a kit thread, and leaves the kit's work half done on the
/// main thread.
class ORBELAN_EXPORT Plugin {
public:
    virtual ~Plugin() = default;

    /// The phase whose list holds the plugin.
    virtual PluginType type() const = 0;
    /// The engine the plugin is attached to, while it exists.
    virtual std::shared_ptr<Analytics> analytics() const;
    /// Attaches the plugin to an engine (held weakly).
    virtual void setAnalytics(const std::shared_ptr<Analytics>& analytics);
    /// Called when the plugin is added; by default attaches it to the engine.
    virtual void configure(const std::shared_ptr<Analytics>& analytics);
    /// Receives the settings document; by default does nothing.
    virtual void update(const Settings& settings, UpdateType type);
    /// Handles one event: returns it, a changed copy, or nothing to stop it. An event given back must be
    /// of the same type as the one given. By default returns the event unchanged.
    virtual EventPtr<RawEvent> execute(EventPtr<RawEvent> event);
    /// Called when the plugin is removed; by default does nothing.
    virtual void shutdown();

private:
    mutable platform::Mutex analyticsLock_;
    std::weak_ptr<Analytics> analytics_ GUARDED_BY(analyticsLock_);
};

/// A function visiting plugins; not kept after the call that takes it.
using PluginClosure = std::function<void(const std::shared_ptr<Plugin>&)>;

/// Marks the kit's own platform plugins.
class PlatformPlugin : public Plugin {};

/// A plugin type that names its version through a static version().
template <class T>
concept VersionedPlugin = requires {
    { T::version() } -> std::convertible_to<std::string>;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
