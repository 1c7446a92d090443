#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace orbelan::platform {

/// Wraps an error value so that it can be returned where an Expected is expected.
template <class E>
struct Unexpected {
    // A constructor of its own, since clang 14 lacks parenthesised aggregate initialisation.
    explicit Unexpected(E value) : error(std::move(value)) {}
    E error;
};

template <class E>
Unexpected(E) -> Unexpected<E>;

/// Holds either a value of T or an error of E; the platform layer's result type.
template <class T, class E>
class [[nodiscard]] Expected {
public:
    Expected(const T& value) : storage_(std::in_place_index<0>, value) {}
    Expected(T&& value) : storage_(std::in_place_index<0>, std::move(value)) {}
    template <class G>
    Expected(Unexpected<G> unexpected) : storage_(std::in_place_index<1>, std::move(unexpected.error)) {}

    bool hasValue() const { return storage_.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & {
        assert(hasValue());
        return std::get<0>(storage_);
    }
    const T& value() const& {
        assert(hasValue());
        return std::get<0>(storage_);
    }
    T&& value() && {
        assert(hasValue());
        return std::get<0>(std::move(storage_));
    }

    E& error() & {
        assert(!hasValue());
        return std::get<1>(storage_);
    }
    const E& error() const& {
        assert(!hasValue());
        return std::get<1>(storage_);
    }
    E&& error() && {
        assert(!hasValue());
        return std::get<1>(std::move(storage_));
    }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, E> storage_;
};

/// Expected<void, E>: success carries nothing.
template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    Expected() = default;
    template <class G>
    Expected(Unexpected<G> unexpected) : error_(std::move(unexpected.error)) {}

    bool hasValue() const { return !error_.has_value(); }
    explicit operator bool() const { return hasValue(); }
    const E& error() const {
        assert(error_);
        return *error_;
    }

private:
    // Optional, so that error types without a default value can be used.
    std::optional<E> error_;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
