/*
 * Converts the user's gender to and from its one-letter text; both functions must use the same
 * letters for a written value to read back.
 */
#include "orbelan/Models/OpenRTB/User.h"

namespace orbelan {

std::string_view toRaw(User::Gender gender) {
    switch (gender) {
        case User::Gender::male: return "m";
        case User::Gender::female: return "f";
        case User::Gender::other: return "o";
    }
    // Reached only by a value outside the declared cases, such as one made by a cast.
    return "o";
}

std::optional<User::Gender> fromRaw(std::type_identity<User::Gender>, std::string_view raw) {
    if (raw == "m") return User::Gender::male;
    if (raw == "f") return User::Gender::female;
    if (raw == "o") return User::Gender::other;
    return std::nullopt;
}

}  // namespace orbelan
