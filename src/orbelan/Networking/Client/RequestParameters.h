#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "platform/json/Coding.h"
#include "platform/json/JsonValue.h"

namespace orbelan {

/// Free-form request parameters: a JSON object.
using Parameters = platform::JsonValue::Object;

/// What a request carries as parameters: a JSON object, or the error met while turning a model into one
/// (the request then fails with jsonEncodingFailed before anything is sent).
class RequestParameters {
public:
    /// Parameters given as an object.
    RequestParameters(Parameters object) : value_(std::move(object)) {}

    /// The JSON object of a model, or the encoding error when the model does not encode to an object.
    template <class Model>
    static RequestParameters encoding(const Model& model) {
        auto encoded = platform::json::encode(model);
        if (!encoded) return failed(std::move(encoded).error());
        if (auto* object = encoded->ifObject()) return RequestParameters(std::move(*object));
        return failed(platform::json::CodingError{platform::json::CodingError::Kind::invalidValue, "",
                                                  "parameters are not a JSON object"});
    }
    /// Parameters that could not be made.
    static RequestParameters failed(platform::json::CodingError error) {
        RequestParameters parameters{Parameters{}};
        parameters.value_ = std::move(error);
        return parameters;
    }

    /// The object, or nullptr when making it failed.
    const Parameters* object() const { return std::get_if<Parameters>(&value_); }
    /// The error, or nullptr when there is an object.
    const platform::json::CodingError* error() const { return std::get_if<platform::json::CodingError>(&value_); }

private:
    std::variant<Parameters, platform::json::CodingError> value_;
};

}  // namespace orbelan
