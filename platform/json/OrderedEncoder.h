#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

// Writing a model as compact JSON text with its members in the order its code() lists them, for
// documents whose member order is part of their format. Nested models keep their order too;
// any other value (a JsonValue, a map) is written as the plain writer writes it. Reading such
// text back uses the ordinary decoder, which matches members by key.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/json/Coding.h"

namespace orbelan::platform::json {

/// Whether value nests arrays and objects more than limit levels deep (a scalar is 0 levels,
/// [] is 1). Looks no deeper than limit + 1 levels, so a hostile value costs no deep recursion.
ORBELAN_EXPORT bool nestsDeeperThan(const JsonValue& value, std::size_t limit);

/// Writes one model's fields as "key":value pairs in call order; handed to a model's code().
class OrderedEncoder {
public:
    static constexpr bool isEncoding = true;
    static constexpr bool isDecoding = false;

    /// Writes into out; level is how deep the object being written sits (1 for the top level), and
    /// no value may end deeper than maxDepth.
    OrderedEncoder(CodingState& state, std::string& out, std::size_t level, std::size_t maxDepth)
        : state_(state), out_(out), level_(level), maxDepth_(maxDepth) {}

    /// Writes a field: an absent optional is left out, anything else is always written.
    template <class V>
    void operator()(std::string_view key, const V& field) {
        if (state_.failed()) return;
        if constexpr (IsOptional<V>::value) {
            if (!field.has_value()) return;
            write(key, *field);
        } else {
            write(key, field);
        }
    }

    /// Fails the whole encode.
    void fail(std::string message) { state_.fail(CodingError::Kind::invalidValue, std::move(message)); }
    CodingState& state() { return state_; }

    /// Writes value as a whole document.
    template <class V>
    static void writeValue(CodingState& state, const V& value, std::string& out, std::size_t level,
                           std::size_t maxDepth) {
        if constexpr (Model<V> && !HasCodec<V>) {
            if (level > maxDepth) return state.fail(CodingError::Kind::invalidValue, "nested too deeply");
            out.push_back('{');
            OrderedEncoder nested(state, out, level, maxDepth);
            const_cast<V&>(value).code(nested);  // encoders only read the fields
            out.push_back('}');
        } else {
            // Written in place; a value that turns out too deep is taken back out.
            const std::size_t mark = out.size();
            JsonTextWriter writer(out);
            Encoder::encodeValue(state, value, writer);
            if (state.failed()) return;
            if (writer.deepest() > maxDepth - level + 1) {
                out.resize(mark);
                return state.fail(CodingError::Kind::invalidValue,
                                  "nested deeper than " + std::to_string(maxDepth) + " levels");
            }
        }
    }

private:
    template <class V>
    void write(std::string_view key, const V& value) {
        detail::PathSegment segment(state_, key);
        const std::size_t mark = out_.size();
        if (!first_) out_.push_back(',');
        appendJsonString(out_, key);
        out_.push_back(':');
        writeValue(state_, value, out_, level_ + 1, maxDepth_);
        if (state_.failed()) {
            out_.resize(mark);
        } else {
            first_ = false;
        }
    }

    CodingState& state_;
    std::string& out_;
    std::size_t level_;
    std::size_t maxDepth_;
    bool first_ = true;
};

/// Appends the model's compact JSON text with members in code() order to out, or says why it cannot be
/// written and leaves out as it was. No value nests deeper than maxDepth (the reader's default limit), so
/// whatever is written reads back.
template <class T>
Expected<void, CodingError> appendOrderedText(const T& value, std::string& out,
                                              std::size_t maxDepth = JsonReadOptions{}.maxDepth) {
    CodingState state;
    const std::size_t mark = out.size();
    OrderedEncoder::writeValue(state, value, out, 1, maxDepth);
    if (state.error) {
        out.resize(mark);
        return Unexpected(std::move(*state.error));
    }
    return {};
}

/// The model's compact JSON text with members in code() order, or why it cannot be written (see
/// appendOrderedText).
template <class T>
Expected<std::string, CodingError> encodeOrderedText(const T& value,
                                                     std::size_t maxDepth = JsonReadOptions{}.maxDepth) {
    std::string out;
    if (auto written = appendOrderedText(value, out, maxDepth); !written) return Unexpected(std::move(written).error());
    return out;
}

}  // namespace orbelan::platform::json

#endif  // ORBELAN_CPP20
