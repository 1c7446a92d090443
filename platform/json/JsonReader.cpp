#include "platform/json/JsonReader.h"

#include <simdjson.h>

#include <algorithm>
#include <string>

namespace orbelan::platform {
namespace {

namespace od = simdjson::ondemand;

class Reader {
public:
    explicit Reader(std::size_t maxDepth) : maxDepth_(maxDepth) {}

    // Depth is bounded by maxDepth, so this recursion is bounded too.
    simdjson::error_code read(od::value value, std::size_t depth, JsonValue& out) {
        od::json_type type;
        if (auto error = value.type().get(type)) return error;
        switch (type) {
            case od::json_type::object: {
                if (depth >= maxDepth_) return simdjson::DEPTH_ERROR;
                od::object object;
                if (auto error = value.get_object().get(object)) return error;
                return readObject(object, depth + 1, out);
            }
            case od::json_type::array: {
                if (depth >= maxDepth_) return simdjson::DEPTH_ERROR;
                od::array array;
                if (auto error = value.get_array().get(array)) return error;
                return readArray(array, depth + 1, out);
            }
            case od::json_type::number: {
                return readNumber(value.raw_json_token(), out);
            }
            case od::json_type::string: {
                std::string_view text;
                if (auto error = value.get_string().get(text)) return error;
                out = JsonValue(std::string(text));
                return simdjson::SUCCESS;
            }
            case od::json_type::boolean: {
                bool flag = false;
                if (auto error = value.get_bool().get(flag)) return error;
                out = JsonValue(flag);
                return simdjson::SUCCESS;
            }
            case od::json_type::null: {
                bool isNull = false;
                if (auto error = value.is_null().get(isNull)) return error;
                if (!isNull) return simdjson::N_ATOM_ERROR;
                out = JsonValue();
                return simdjson::SUCCESS;
            }
        }
        return simdjson::INCORRECT_TYPE;
    }

    simdjson::error_code readObject(od::object object, std::size_t depth, JsonValue& out) {
        JsonValue::Object members;
        for (auto field : object) {
            std::string_view key;
            if (auto error = field.unescaped_key().get(key)) return error;
            std::string name(key);
            od::value member;
            if (auto error = field.value().get(member)) return error;
            JsonValue parsed;
            if (auto error = read(member, depth, parsed)) return error;
            members.insert_or_assign(std::move(name), std::move(parsed));  // the last duplicate wins
        }
        out = JsonValue(std::move(members));
        return simdjson::SUCCESS;
    }

    simdjson::error_code readArray(od::array array, std::size_t depth, JsonValue& out) {
        JsonValue::Array elements;
        for (auto element : array) {
            od::value member;
            if (auto error = element.get(member)) return error;
            JsonValue parsed;
            if (auto error = read(member, depth, parsed)) return error;
            elements.push_back(std::move(parsed));
        }
        out = JsonValue(std::move(elements));
        return simdjson::SUCCESS;
    }

    simdjson::error_code readNumber(std::string_view token, JsonValue& out) {
        while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
                                  token.back() == '\r')) {
            token.remove_suffix(1);
        }
        auto number = Decimal::parse(token);
        if (!number) {
            numberError_ = number.error();
            return simdjson::NUMBER_ERROR;
        }
        out = JsonValue(*number);
        return simdjson::SUCCESS;
    }

    const std::string& numberError() const { return numberError_; }

private:
    std::size_t maxDepth_;
    std::string numberError_;
};

Unexpected<JsonReadError> failure(std::string message) { return Unexpected(JsonReadError{std::move(message)}); }

std::string describe(simdjson::error_code error, const Reader& reader) {
    switch (error) {
        case simdjson::DEPTH_ERROR: return "document nested too deeply";
        case simdjson::UTF8_ERROR: return "invalid UTF-8";
        case simdjson::NUMBER_ERROR:
            return reader.numberError().empty() ? "invalid number" : reader.numberError();
        case simdjson::TRAILING_CONTENT: return "unexpected content after the document";
        case simdjson::UNCLOSED_STRING: return "unterminated text";
        case simdjson::INCOMPLETE_ARRAY_OR_OBJECT: return "truncated document";
        case simdjson::EMPTY: return "empty document";
        default: return std::string("malformed JSON: ") + simdjson::error_message(error);
    }
}

}  // namespace

Expected<JsonValue, JsonReadError> readJson(std::string_view bytes, const JsonReadOptions& options) {
    if (bytes.size() > options.maxBytes) return failure("document too large");
    // simdjson needs padding after the input; one copy buys it for any caller's buffer.
    // Small documents (nearly all the kit reads) reuse one parser and one padded buffer per
    // thread, which saves their allocations; large ones get their own and give the memory back.
    constexpr std::size_t kReusedCapacity = 1024 * 1024;
    thread_local od::parser sharedParser;
    thread_local std::string sharedBuffer;
    od::parser localParser;
    std::string localBuffer;
    const bool reuse = bytes.size() <= kReusedCapacity;
    od::parser& parser = reuse ? sharedParser : localParser;
    std::string& buffer = reuse ? sharedBuffer : localBuffer;

    buffer.assign(bytes);
    buffer.append(simdjson::SIMDJSON_PADDING, '\0');
    const std::size_t depth = options.maxDepth + 2;
    const std::size_t capacity = reuse ? kReusedCapacity : bytes.size();
    if (parser.capacity() < bytes.size() || parser.max_depth() < depth) {
        if (parser.allocate(std::max(capacity, bytes.size()), std::max(depth, parser.max_depth())) != simdjson::SUCCESS) {
            return failure("document too large");
        }
    }
    od::document document;
    Reader reader(options.maxDepth);
    if (auto error = parser.iterate(buffer.data(), bytes.size(), buffer.size()).get(document)) {
        return failure(describe(error, reader));
    }

    od::json_type type;
    if (auto error = document.type().get(type)) return failure(describe(error, reader));
    JsonValue result;
    if (type == od::json_type::object || type == od::json_type::array) {
        od::value root;
        if (auto error = document.get_value().get(root)) return failure(describe(error, reader));
        if (auto error = reader.read(root, 0, result)) return failure(describe(error, reader));
    } else {
        if (!options.allowFragments) return failure("top level must be an object or an array");
        switch (type) {
            case od::json_type::number: {
                // A lone number is the whole document, so the trimmed input is its token.
                std::string_view token = bytes;
                const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
                while (!token.empty() && space(token.front())) token.remove_prefix(1);
                if (auto error = reader.readNumber(token, result)) return failure(describe(error, reader));
                return result;
            }
            case od::json_type::string: {
                std::string_view text;
                if (auto error = document.get_string().get(text)) return failure(describe(error, reader));
                result = JsonValue(std::string(text));
                break;
            }
            case od::json_type::boolean: {
                bool flag = false;
                if (auto error = document.get_bool().get(flag)) return failure(describe(error, reader));
                result = JsonValue(flag);
                break;
            }
            default: {
                bool isNull = false;
                if (auto error = document.is_null().get(isNull)) return failure(describe(error, reader));
                if (!isNull) return failure("malformed JSON");
                break;
            }
        }
    }
    // Only the end of the input may follow the document.
    const char* rest = nullptr;
    if (document.current_location().get(rest) == simdjson::SUCCESS) {
        return failure("unexpected content after the document");
    }
    return result;
}

}  // namespace orbelan::platform
