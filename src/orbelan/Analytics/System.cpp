#include "orbelan/Analytics/System.h"

#include "orbelan/Environment.h"
#include "orbelan/Storage/Storage.h"

namespace orbelan {

System System::initialState(std::shared_ptr<const Configuration> configuration, const Storage& storage) {
    System state;
    state.settings = storage.read<Settings>(Storage::Constants::settings);
    if (!state.settings) state.settings = configuration->values.defaultSettings;
    if (!state.settings) state.settings = Settings(configuration->values.writeKey, batchEndpointURL());
    state.configuration = std::move(configuration);
    return state;
}

System System::AddDestinationToSettingsAction::reduce(System state) const {
    if (!state.settings || !state.settings->integrations) return state;
    auto entries = state.settings->integrations->dictionaryValue();
    if (!entries) return state;
    (*entries)[key] = PlatformValue(true);
    // An entry that cannot be turned back into JSON keeps the integrations as they were, rather than
    // losing every destination's settings.
    if (auto rebuilt = JSON::fromDictionary(*entries)) state.settings->integrations = std::move(*rebuilt);
    return state;
}

System System::ToggleEnabledAction::reduce(System state) const {
    state.enabled = enabled;
    return state;
}

}  // namespace orbelan
