#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <variant>

#include "orbelan/Core/OrbelanSDKError.h"
#include "orbelan/Core/Result.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/OperationQueue.h"

namespace orbelan {

/// Where a completion handler runs. A dispatch or operation case keeps its queue alive while it exists.
class CallbackQueue {
public:
    /// Submitted asynchronously to a dispatch queue.
    struct Dispatch {
        std::shared_ptr<platform::DispatchQueue> queue;
    };
    /// Added to an operation queue.
    struct Operation {
        std::shared_ptr<platform::OperationQueue> queue;
    };
    /// Submitted asynchronously to the main queue, even from the main thread.
    struct AsyncMain {};
    /// Run at once on the main thread, otherwise submitted asynchronously to the main queue.
    struct CurrentMainOrAsync {};
    /// Run at once on the delivering thread.
    struct Untouch {};

    using Value = std::variant<Dispatch, Operation, AsyncMain, CurrentMainOrAsync, Untouch>;

    /// Handlers go to queue; a null queue stops the process here, not later at a delivery.
    static CallbackQueue dispatch(std::shared_ptr<platform::DispatchQueue> queue);
    /// Handlers go to queue as operations; a null queue stops the process here, not later at a delivery.
    static CallbackQueue operation(std::shared_ptr<platform::OperationQueue> queue);
    /// Handlers go to the main queue.
    static CallbackQueue asyncMain() { return CallbackQueue(AsyncMain{}); }
    /// Handlers run inline on the main thread, otherwise go to the main queue.
    static CallbackQueue currentMainOrAsync() { return CallbackQueue(CurrentMainOrAsync{}); }
    /// Handlers run inline wherever they are delivered.
    static CallbackQueue untouch() { return CallbackQueue(Untouch{}); }

    /// The case and its queue.
    const Value& value() const { return value_; }

    /// Runs callback as this case says; the asynchronous cases never run it inside this call.
    void execute(std::function<void()> callback) const;

    /// Hands error, converted with asOrbelanSDKError when the handler runs, to handler as a failure. With no
    /// handler, an asynchronous case still submits one callback, which does nothing.
    template <class T, class E>
    void deliverFailure(E error, CompletionHandler<T> handler) const {
        execute([error = std::move(error), handler = std::move(handler)] {
            if (!handler) return;
            handler(Result<T>::failure(asOrbelanSDKError(error)));
        });
    }

    /// Hands value to handler as a success.
    template <class T>
    void deliverSuccess(T value, CompletionHandler<T> handler) const {
        execute([value = std::move(value), handler = std::move(handler)]() mutable {
            if (!handler) return;
            handler(Result<T>::success(std::move(value)));
        });
    }

private:
    template <class Case>
    explicit CallbackQueue(Case c) : value_(std::move(c)) {}

    Value value_;
};

}  // namespace orbelan
