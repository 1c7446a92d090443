#pragma once

#include <utility>
#include <variant>
#include <vector>

#include "orbelan/Core/OrbelanSDKError.h"
#include "orbelan/Networking/Client/ResponsePipeline.h"

namespace orbelan {

/// How a pipeline walk ends: the parsed answer, or an action instead of a value.
template <class T>
class SessionHandleResult {
public:
    /// What to do instead of delivering a value.
    class HandleAction {
    public:
        /// Send the same request again and walk its answer through exactly this list.
        struct RestartWith {
            std::vector<ResponsePipeline<T>> pipelines;
        };
        /// End with this error.
        struct Stop {
            OrbelanSDKError error;
        };
        /// Send the same request again with its own pipeline lists.
        struct Restart {};

        using Value = std::variant<RestartWith, Stop, Restart>;

        static HandleAction restartWith(std::vector<ResponsePipeline<T>> pipelines) {
            return HandleAction(RestartWith{std::move(pipelines)});
        }
        static HandleAction stop(OrbelanSDKError error) { return HandleAction(Stop{std::move(error)}); }
        static HandleAction restart() { return HandleAction(Restart{}); }

        /// The case and its payload.
        const Value& value() const { return value_; }

    private:
        explicit HandleAction(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    /// The parsed answer.
    static SessionHandleResult value(T value) { return SessionHandleResult(std::in_place_index<0>, std::move(value)); }
    /// An action.
    static SessionHandleResult action(HandleAction action) {
        return SessionHandleResult(std::in_place_index<1>, std::move(action));
    }

    /// The value, or nullptr for an action.
    const T* ifValue() const { return std::get_if<0>(&value_); }
    /// The value, or nullptr for an action.
    T* ifValue() { return std::get_if<0>(&value_); }
    /// The action, or nullptr for a value.
    const HandleAction* ifAction() const { return std::get_if<1>(&value_); }

private:
    template <std::size_t I, class V>
    SessionHandleResult(std::in_place_index_t<I> index, V&& v) : value_(index, std::forward<V>(v)) {}

    std::variant<T, HandleAction> value_;
};

}  // namespace orbelan
