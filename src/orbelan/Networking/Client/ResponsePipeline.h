#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "orbelan/Core/AnyError.h"
#include "orbelan/Core/OrbelanSDKError.h"
#include "orbelan/Networking/Client/RequestBase.h"
#include "platform/Expected.h"
#include "platform/net/HTTPURLResponse.h"

namespace orbelan {

template <class T>
class Request;

/// The outcome of a step that may fail: nothing when it succeeded, otherwise its error.
using StepError = std::optional<OrbelanSDKError>;

/// Turns an answer body into the request's response value; ends a pipeline walk.
template <class T>
class ResponsePipelineTerminator {
public:
    virtual ~ResponsePipelineTerminator() = default;
    /// The response value read from data, or the underlying error.
    virtual platform::Expected<T, AnyError> parse(const Request<T>& request,
                                                  const std::vector<std::uint8_t>& data) const = 0;
};

class ResponsePipelineRedirectorAction;

/// Looks at an answer and, when it applies, decides what happens next.
class ResponsePipelineRedirector {
public:
    /// Hands the decision on; gives the failure of whatever the decision led to.
    using Done = std::function<StepError(ResponsePipelineRedirectorAction)>;

    virtual ~ResponsePipelineRedirector() = default;
    /// Whether this redirector has something to say about the answer.
    virtual bool shouldApply(const RequestBase& request, const std::vector<std::uint8_t>& data,
                             const platform::HTTPURLResponse& response) const = 0;
    /// Decides, calling done exactly once; a failure of done that reaches it is its failure.
    virtual StepError redirect(const RequestBase& request, const std::vector<std::uint8_t>& data,
                               const platform::HTTPURLResponse& response, const Done& done) const = 0;
};

/// One element of a request's pipeline list: a terminator or a redirector. Two pipelines are equal when
/// they are the same case holding the very same object.
template <class T>
class ResponsePipeline {
public:
    /// A terminator.
    static ResponsePipeline terminator(std::shared_ptr<const ResponsePipelineTerminator<T>> object) {
        return ResponsePipeline(std::move(object));
    }
    /// A redirector.
    static ResponsePipeline redirector(std::shared_ptr<const ResponsePipelineRedirector> object) {
        return ResponsePipeline(std::move(object));
    }

    /// The terminator, or nullptr for a redirector.
    const ResponsePipelineTerminator<T>* ifTerminator() const {
        auto* p = std::get_if<0>(&value_);
        return p ? p->get() : nullptr;
    }
    /// The redirector, or nullptr for a terminator.
    const ResponsePipelineRedirector* ifRedirector() const {
        auto* p = std::get_if<1>(&value_);
        return p ? p->get() : nullptr;
    }
    /// The held object, for identity.
    const void* object() const { return ifTerminator() ? static_cast<const void*>(ifTerminator()) : ifRedirector(); }

    friend bool operator==(const ResponsePipeline& a, const ResponsePipeline& b) {
        return a.value_.index() == b.value_.index() && a.object() == b.object();
    }

private:
    using Value = std::variant<std::shared_ptr<const ResponsePipelineTerminator<T>>,
                               std::shared_ptr<const ResponsePipelineRedirector>>;
    explicit ResponsePipeline(std::shared_ptr<const ResponsePipelineTerminator<T>> object)
        : value_(std::in_place_index<0>, std::move(object)) {}
    explicit ResponsePipeline(std::shared_ptr<const ResponsePipelineRedirector> object)
        : value_(std::in_place_index<1>, std::move(object)) {}

    Value value_;
};

/// What a redirector decides.
class ResponsePipelineRedirectorAction {
public:
    /// Send the request again, walking the list the walk began with less every pipeline equal to the one named.
    struct RestartWithout {
        // Identity only: the walk's full list keeps the named object alive while it is compared.
        bool terminator;
        const void* object;

        /// Whether pipeline is the one named.
        template <class T>
        bool matches(const ResponsePipeline<T>& pipeline) const {
            return (pipeline.ifTerminator() != nullptr) == terminator && pipeline.object() == object;
        }
    };
    /// End the walk; the request fails with the error.
    struct Stop {
        OrbelanSDKError error;
    };
    /// Go on with the rest of the list using this body and response.
    struct ContinueWith {
        std::vector<std::uint8_t> data;
        platform::HTTPURLResponse response;
    };
    /// Send the request again with its own pipelines.
    struct Restart {};
    /// Go on with the rest of the list, body and response unchanged.
    struct Continue {};

    using Value = std::variant<RestartWithout, Stop, ContinueWith, Restart, Continue>;

    /// Send again without pipeline.
    template <class T>
    static ResponsePipelineRedirectorAction restartWithout(const ResponsePipeline<T>& pipeline) {
        return ResponsePipelineRedirectorAction(RestartWithout{pipeline.ifTerminator() != nullptr, pipeline.object()});
    }
    /// Fail with error.
    static ResponsePipelineRedirectorAction stop(OrbelanSDKError error) {
        return ResponsePipelineRedirectorAction(Stop{std::move(error)});
    }
    /// Go on with another body and response.
    static ResponsePipelineRedirectorAction continueWith(std::vector<std::uint8_t> data,
                                                         platform::HTTPURLResponse response) {
        return ResponsePipelineRedirectorAction(ContinueWith{std::move(data), std::move(response)});
    }
    /// Send again.
    static ResponsePipelineRedirectorAction restart() { return ResponsePipelineRedirectorAction(Restart{}); }
    /// Go on.
    static ResponsePipelineRedirectorAction continueWalk() { return ResponsePipelineRedirectorAction(Continue{}); }

    /// The case and its payload.
    const Value& value() const { return value_; }

private:
    explicit ResponsePipelineRedirectorAction(Value value) : value_(std::move(value)) {}
    Value value_;
};

}  // namespace orbelan
