#pragma once

#include <optional>
#include <type_traits>

namespace orbelan {

/// Whether T is a std::optional (the only kind of value that flattens).
template <class T>
struct IsFlattenable : std::false_type {};
template <class T>
struct IsFlattenable<std::optional<T>> : std::true_type {};

/// The innermost value type of a possibly nested optional: Flattened<optional<optional<int>>> is int.
template <class T>
struct FlattenedType {
    using type = T;
};
template <class T>
struct FlattenedType<std::optional<T>> {
    using type = typename FlattenedType<T>::type;
};
template <class T>
using Flattened = typename FlattenedType<T>::type;

/// Reduces a nested optional to its innermost value, or to nothing when any level is empty.
template <class T>
std::optional<Flattened<T>> flattened(const std::optional<T>& value) {
    if (!value) return std::nullopt;
    if constexpr (IsFlattenable<T>::value) {
        return flattened(*value);
    } else {
        return *value;
    }
}

}  // namespace orbelan
