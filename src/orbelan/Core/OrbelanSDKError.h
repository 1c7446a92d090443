#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "orbelan/Core/APIError.h"
#include "orbelan/Core/AnyError.h"
#include "platform/Export.h"
#include "platform/net/HTTPURLResponse.h"
#include "platform/system/TextEncoding.h"

namespace orbelan {

/// The one error the kit hands to its callers; every case has a fixed description text. Values are
/// immutable once made and safe to pass between threads.
class ORBELAN_EXPORT OrbelanSDKError {
public:
    /// Failures of the kit itself.
    class GeneralErrorReason {
    public:
        /// A message chosen by the code that failed.
        struct CoreError {
            std::string string;
        };
        /// A text that could not be turned into data under an encoding.
        struct ConversionError {
            std::string string;
            platform::TextEncoding encoding;
        };
        /// Work given up because of an internal error.
        struct ProcessDiscarded {};

        using Value = std::variant<CoreError, ConversionError, ProcessDiscarded>;

        /// A failure with a message of its own.
        static GeneralErrorReason coreError(std::string string) {
            return GeneralErrorReason(CoreError{std::move(string)});
        }
        /// A text that could not be converted under encoding.
        static GeneralErrorReason conversionError(std::string string, platform::TextEncoding encoding) {
            return GeneralErrorReason(ConversionError{std::move(string), encoding});
        }
        /// Work given up.
        static GeneralErrorReason processDiscarded() { return GeneralErrorReason(ProcessDiscarded{}); }

        /// The case and its payload.
        const Value& value() const { return value_; }
        /// The payload when this is coreError, else nullptr.
        const CoreError* ifCoreError() const { return std::get_if<CoreError>(&value_); }
        /// The payload when this is conversionError, else nullptr.
        const ConversionError* ifConversionError() const { return std::get_if<ConversionError>(&value_); }
        /// Whether this is processDiscarded.
        bool isProcessDiscarded() const { return std::holds_alternative<ProcessDiscarded>(value_); }

    private:
        explicit GeneralErrorReason(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    /// Failures while building a request.
    class RequestErrorReason {
    public:
        /// Serialising the parameters as JSON failed.
        struct JsonEncodingFailed {
            AnyError error;
        };
        /// The request had no URL.
        struct MissingURL {};
        /// A token-authenticated request had no token.
        struct LackOfAccessToken {};
        /// A parameter was not acceptable.
        struct InvalidParameter {};

        using Value = std::variant<JsonEncodingFailed, MissingURL, LackOfAccessToken, InvalidParameter>;

        /// JSON serialisation failed with error.
        static RequestErrorReason jsonEncodingFailed(AnyError error) {
            return RequestErrorReason(JsonEncodingFailed{std::move(error)});
        }
        /// No URL.
        static RequestErrorReason missingURL() { return RequestErrorReason(MissingURL{}); }
        /// No token.
        static RequestErrorReason lackOfAccessToken() { return RequestErrorReason(LackOfAccessToken{}); }
        /// A bad parameter.
        static RequestErrorReason invalidParameter() { return RequestErrorReason(InvalidParameter{}); }

        /// The case and its payload.
        const Value& value() const { return value_; }
        /// The payload when this is jsonEncodingFailed, else nullptr.
        const JsonEncodingFailed* ifJsonEncodingFailed() const { return std::get_if<JsonEncodingFailed>(&value_); }
        /// Whether this is missingURL.
        bool isMissingURL() const { return std::holds_alternative<MissingURL>(value_); }
        /// Whether this is lackOfAccessToken.
        bool isLackOfAccessToken() const { return std::holds_alternative<LackOfAccessToken>(value_); }
        /// Whether this is invalidParameter.
        bool isInvalidParameter() const { return std::holds_alternative<InvalidParameter>(value_); }

    private:
        explicit RequestErrorReason(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    /// Failures while receiving or reading an answer.
    class ResponseErrorReason {
    public:
        /// What the kit knows of a failed HTTP status.
        struct APIErrorDetail {
            /// The HTTP status code.
            std::int64_t code = 0;
            /// The decoded error body; absent when the body had neither error-body form.
            std::optional<APIError> error;
            /// The response itself.
            std::shared_ptr<const platform::HTTPURLResponse> raw;
            /// The body as UTF-8 text; absent when it is not valid UTF-8.
            std::optional<std::string> rawString;
        };

        /// The URL session reported a transport error.
        struct URLSessionError {
            AnyError error;
        };
        /// The answer could not be read as the expected type.
        struct DataParsingFailed {
            std::type_index type;
            std::vector<std::uint8_t> data;
            std::optional<AnyError> error;
        };
        /// The HTTP status was outside 200 to 299.
        struct InvalidHTTPStatusAPIError {
            APIErrorDetail detail;
        };
        /// No body, no response, or a response that is not HTTP.
        struct NonHTTPURLResponse {};

        using Value = std::variant<URLSessionError, DataParsingFailed, InvalidHTTPStatusAPIError, NonHTTPURLResponse>;

        /// A transport error.
        static ResponseErrorReason urlSessionError(AnyError error) {
            return ResponseErrorReason(URLSessionError{std::move(error)});
        }
        /// The body could not be read as type.
        static ResponseErrorReason dataParsingFailed(std::type_index type, std::vector<std::uint8_t> data,
                                                     std::optional<AnyError> error) {
            return ResponseErrorReason(DataParsingFailed{type, std::move(data), std::move(error)});
        }
        /// A failed HTTP status.
        static ResponseErrorReason invalidHTTPStatusAPIError(APIErrorDetail detail) {
            return ResponseErrorReason(InvalidHTTPStatusAPIError{std::move(detail)});
        }
        /// Not an HTTP answer.
        static ResponseErrorReason nonHTTPURLResponse() { return ResponseErrorReason(NonHTTPURLResponse{}); }

        /// The case and its payload.
        const Value& value() const { return value_; }
        /// The payload when this is URLSessionError, else nullptr.
        const URLSessionError* ifURLSessionError() const { return std::get_if<URLSessionError>(&value_); }
        /// The payload when this is dataParsingFailed, else nullptr.
        const DataParsingFailed* ifDataParsingFailed() const { return std::get_if<DataParsingFailed>(&value_); }
        /// The detail when this is invalidHTTPStatusAPIError, else nullptr.
        const APIErrorDetail* ifInvalidHTTPStatusAPIError() const {
            auto* status = std::get_if<InvalidHTTPStatusAPIError>(&value_);
            return status ? &status->detail : nullptr;
        }
        /// Whether this is nonHTTPURLResponse.
        bool isNonHTTPURLResponse() const { return std::holds_alternative<NonHTTPURLResponse>(value_); }

    private:
        explicit ResponseErrorReason(Value value) : value_(std::move(value)) {}
        Value value_;
    };

    struct GeneralError {
        GeneralErrorReason reason;
    };
    struct RequestFailed {
        RequestErrorReason reason;
    };
    struct ResponseFailed {
        ResponseErrorReason reason;
    };
    struct UntypedError {
        AnyError error;
    };

    using Value = std::variant<GeneralError, RequestFailed, ResponseFailed, UntypedError>;

    /// A failure of the kit itself.
    static OrbelanSDKError generalError(GeneralErrorReason reason) {
        return OrbelanSDKError(GeneralError{std::move(reason)});
    }
    /// A request that could not be built.
    static OrbelanSDKError requestFailed(RequestErrorReason reason) {
        return OrbelanSDKError(RequestFailed{std::move(reason)});
    }
    /// An answer that failed.
    static OrbelanSDKError responseFailed(ResponseErrorReason reason) {
        return OrbelanSDKError(ResponseFailed{std::move(reason)});
    }
    /// Any other error, held as that very object.
    static OrbelanSDKError untypedError(AnyError error) { return OrbelanSDKError(UntypedError{std::move(error)}); }

    /// The case and its payload.
    const Value& value() const { return value_; }
    /// The reason when this is generalError, else nullptr.
    const GeneralErrorReason* ifGeneralError() const {
        auto* c = std::get_if<GeneralError>(&value_);
        return c ? &c->reason : nullptr;
    }
    /// The reason when this is requestFailed, else nullptr.
    const RequestErrorReason* ifRequestFailed() const {
        auto* c = std::get_if<RequestFailed>(&value_);
        return c ? &c->reason : nullptr;
    }
    /// The reason when this is responseFailed, else nullptr.
    const ResponseErrorReason* ifResponseFailed() const {
        auto* c = std::get_if<ResponseFailed>(&value_);
        return c ? &c->reason : nullptr;
    }
    /// The wrapped error when this is untypedError, else nullptr.
    const AnyError* ifUntypedError() const {
        auto* c = std::get_if<UntypedError>(&value_);
        return c ? &c->error : nullptr;
    }

    /// The text describing the error; present for every case.
    std::optional<std::string> errorDescription() const;
    /// The same text, for printing.
    std::string description() const { return *errorDescription(); }

private:
    explicit OrbelanSDKError(Value value) : value_(std::move(value)) {}

    Value value_;
};

/// An OrbelanSDKError passes unchanged.
inline OrbelanSDKError asOrbelanSDKError(const OrbelanSDKError& error) { return error; }
/// The OrbelanSDKError inside error, or untypedError holding error itself.
ORBELAN_EXPORT OrbelanSDKError asOrbelanSDKError(const AnyError& error);
/// Any other error value becomes untypedError holding it.
template <class E>
requires(!std::is_same_v<std::decay_t<E>, OrbelanSDKError> &&
         !std::is_same_v<std::decay_t<E>, AnyError>) OrbelanSDKError asOrbelanSDKError(E&& error) {
    return asOrbelanSDKError(AnyError(std::forward<E>(error)));
}

}  // namespace orbelan

#endif  // ORBELAN_CPP20
