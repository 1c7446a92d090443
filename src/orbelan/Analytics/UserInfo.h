#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "orbelan/Core/JSON.h"
#include "orbelan/Core/Store.h"
#include "platform/Export.h"

namespace orbelan {

class Storage;

/// The identity of the app's user, kept in the engine's store.
struct ORBELAN_EXPORT UserInfo : State {
    /// Stamped on every event; fixed for the engine's life.
    std::string anonymousId;
    /// The id the app gave for its user.
    std::optional<std::string> userId;
    /// The user's traits.
    std::optional<JSON> traits;

    /// Lists the coding keys for the JSON coder ("anonymousId" required).
    template <class C>
    void code(C& c) {
        c("anonymousId", anonymousId);
        c("userId", userId);
        c("traits", traits);
    }

    /// Sets the user id and the traits (no traits removes them).
    class SetUserIdAndTraitsAction : public Action<UserInfo> {
    public:
        SetUserIdAndTraitsAction(std::string userId, std::optional<JSON> traits)
            : userId(std::move(userId)), traits(std::move(traits)) {}
        UserInfo reduce(UserInfo state) const override;
        std::string userId;
        std::optional<JSON> traits;
    };

    /// Sets the traits; the user id stays.
    class SetTraitsAction : public Action<UserInfo> {
    public:
        explicit SetTraitsAction(std::optional<JSON> traits) : traits(std::move(traits)) {}
        UserInfo reduce(UserInfo state) const override;
        std::optional<JSON> traits;
    };

    /// Sets the user id; the traits stay.
    class SetUserIdAction : public Action<UserInfo> {
    public:
        explicit SetUserIdAction(std::string userId) : userId(std::move(userId)) {}
        UserInfo reduce(UserInfo state) const override;
        std::string userId;
    };

private:
    // The engine makes the first value, from its storage, which is the kit's own.
    friend class Analytics;

    // The first value of an engine: user id, traits and anonymous id kept by the storage, with a new upper-case UUID
    // as anonymous id when none is kept.
    static UserInfo initialState(const Storage& storage);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
