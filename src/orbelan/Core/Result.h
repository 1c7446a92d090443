#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cassert>
#include <functional>
#include <utility>
#include <variant>

#include "orbelan/Core/OrbelanSDKError.h"

namespace orbelan {

/// The outcome of an asynchronous operation: a value of T, or an OrbelanSDKError.
template <class T>
class [[nodiscard]] Result {
public:
    /// A success carrying value.
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    /// A failure carrying error.
    static Result failure(OrbelanSDKError error) { return Result(std::in_place_index<1>, std::move(error)); }

    /// Whether this is a success.
    bool isSuccess() const { return storage_.index() == 0; }
    /// Whether this is a failure.
    bool isFailure() const { return storage_.index() == 1; }

    /// The value of a success.
    const T& value() const& {
        assert(isSuccess());
        return std::get<0>(storage_);
    }
    /// The value of a success, moved out.
    T&& value() && {
        assert(isSuccess());
        return std::get<0>(std::move(storage_));
    }
    /// The error of a failure.
    const OrbelanSDKError& error() const {
        assert(isFailure());
        return std::get<1>(storage_);
    }

    /// The value when this is a success, else nullptr.
    const T* ifSuccess() const { return std::get_if<0>(&storage_); }
    /// The error when this is a failure, else nullptr.
    const OrbelanSDKError* ifFailure() const { return std::get_if<1>(&storage_); }

private:
    template <std::size_t I, class V>
    Result(std::in_place_index_t<I> index, V&& v) : storage_(index, std::forward<V>(v)) {}

    std::variant<T, OrbelanSDKError> storage_;
};

/// A completion handler: takes a result and returns nothing. An empty function means "no handler".
/// It must not throw: a throw ends the process on a kit thread, and leaves the kit's work half done on the main thread.
template <class T>
using CompletionHandler = std::function<void(Result<T>)>;

}  // namespace orbelan

#endif  // ORBELAN_CPP20
