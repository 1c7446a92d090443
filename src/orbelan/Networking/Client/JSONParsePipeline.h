#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "orbelan/Networking/Client/ResponsePipeline.h"
#include "platform/json/Coding.h"

namespace orbelan {

/// Types the JSON decoder can read a whole answer into.
template <class T>
concept JSONDecodable = platform::json::Model<T> || platform::json::HasCodec<T> || std::is_arithmetic_v<T> ||
    std::same_as<T, std::string> || std::same_as<T, platform::JsonValue>;

/// The process-wide default decoder: default keys, made once on first use.
const std::shared_ptr<const platform::json::DecodeOptions>& defaultJSONDecoder();

/// Decodes the body as JSON into the response type with its decoder.
template <class T>
class JSONParsePipeline : public ResponsePipelineTerminator<T> {
public:
    /// A terminator that decodes with parser.
    explicit JSONParsePipeline(std::shared_ptr<const platform::json::DecodeOptions> parser)
        : parser_(std::move(parser)) {}

    /// The decoder.
    const std::shared_ptr<const platform::json::DecodeOptions>& parser() const { return parser_; }

    platform::Expected<T, AnyError> parse(const Request<T>&, const std::vector<std::uint8_t>& data) const override {
        static_assert(JSONDecodable<T>, "the response type cannot be decoded from JSON");
        std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
        auto decoded = platform::json::decodeText<T>(text, *parser_);
        if (!decoded) return platform::Unexpected(AnyError(std::move(decoded).error()));
        return std::move(decoded).value();
    }

private:
    std::shared_ptr<const platform::json::DecodeOptions> parser_;
};

}  // namespace orbelan
