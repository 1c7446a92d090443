/*
 * Builds the first identity from storage and derives the later ones. Each reducer gets the state
 * by value, overwrites just its own fields and returns it, so the anonymous id passes through
 * every action untouched.
 */
#include "orbelan/Analytics/UserInfo.h"

#include "orbelan/Storage/Storage.h"
#include "platform/system/UUID.h"

namespace orbelan {

UserInfo UserInfo::initialState(const Storage& storage) {
    UserInfo state;
    state.userId = storage.read<std::string>(Storage::Constants::userId);
    state.traits = storage.read<JSON>(Storage::Constants::traits);
    auto anonymousId = storage.read<std::string>(Storage::Constants::anonymousId);
    // This function only reads: a UUID made here is not written to storage by it.
    state.anonymousId = anonymousId ? std::move(*anonymousId) : platform::uuidString();
    return state;
}

UserInfo UserInfo::SetUserIdAndTraitsAction::reduce(UserInfo state) const {
    state.userId = userId;
    state.traits = traits;
    return state;
}

UserInfo UserInfo::SetTraitsAction::reduce(UserInfo state) const {
    state.traits = traits;
    return state;
}

UserInfo UserInfo::SetUserIdAction::reduce(UserInfo state) const {
    state.userId = userId;
    return state;
}

}  // namespace orbelan
