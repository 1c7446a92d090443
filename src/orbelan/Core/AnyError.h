#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <concepts>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "platform/Export.h"

namespace orbelan {

class AnyError;

namespace detail {

// The printed form of an error object: its description() or description field, its what(), its message
// field, its << form, or else its type name.
template <class E>
std::string describeError(const void* object) {
    const E& error = *static_cast<const E*>(object);
    if constexpr (requires {
                      { error.description() } -> std::convertible_to<std::string>;
                  }) {
        return error.description();
    } else if constexpr (requires {
                             { error.description } -> std::convertible_to<std::string>;
                         }) {
        return error.description;
    } else if constexpr (std::is_base_of_v<std::exception, E>) {
        return error.what();
    } else if constexpr (requires {
                             { error.message } -> std::convertible_to<std::string>;
                         }) {
        return error.message;
    } else if constexpr (requires(std::ostream & out) { out << error; }) {
        std::ostringstream stream;
        stream << error;
        return stream.str();
    } else {
        return typeid(E).name();
    }
}

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

}  // namespace detail

/// Any error value, of any type, held as one shared immutable object: copies refer to the same object, so a
/// wrapped error stays the very error that was passed in. Typed access needs the exact type it was made with.
class ORBELAN_EXPORT AnyError {
public:
    /// Holds a copy of error in a new shared object.
    template <class E>
    requires(!std::is_same_v<std::decay_t<E>, AnyError> &&
             !detail::IsSharedPtr<std::decay_t<E>>::value) explicit AnyError(E&& error)
        : AnyError(std::make_shared<const std::decay_t<E>>(std::forward<E>(error))) {}

    /// Holds an existing shared error object itself; object must not be null.
    template <class E>
    explicit AnyError(std::shared_ptr<E> object)
        : object_(std::shared_ptr<const E>(std::move(object))),
          type_(&typeid(E)),
          describe_(&detail::describeError<std::remove_const_t<E>>) {}

    /// The error as an E, when it was made from exactly that type; otherwise nullptr.
    template <class E>
    const E* as() const {
        return *type_ == typeid(E) ? static_cast<const E*>(object_.get()) : nullptr;
    }

    /// The type the error was made from.
    const std::type_info& type() const { return *type_; }
    /// The error's printed form.
    std::string description() const { return describe_(object_.get()); }
    /// The held object, for identity checks.
    const void* object() const { return object_.get(); }

private:
    std::shared_ptr<const void> object_;
    const std::type_info* type_;
    std::string (*describe_)(const void*);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
