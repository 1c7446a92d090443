#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "orbelan/Core/PlatformNumber.h"
#include "platform/Export.h"
#include "platform/json/Decimal.h"
#include "platform/net/URL.h"

namespace orbelan {

class JSON;

/// An untyped value as the kit's free-form lists and dictionaries hold it: the null marker, an absent
/// optional, a number (which remembers whether it is a Boolean), a URL, a text, a list, a text-keyed
/// dictionary, a JSON value, or a value of another kind known only by its printed form.
///
/// A present optional is held as its content; the "absent" case stands for an optional holding nothing,
/// which is how a dictionary keeps "a value that is an empty optional" apart from the null marker.
class ORBELAN_EXPORT PlatformValue {
public:
    /// The null marker.
    struct Null {
        friend bool operator==(Null, Null) { return true; }
    };
    /// An optional holding nothing.
    struct Absent {
        friend bool operator==(Absent, Absent) { return true; }
    };
    /// A value of a kind no other case takes, known by its printed form.
    struct Other {
        std::string description;
        friend bool operator==(const Other&, const Other&) = default;
    };
    using Array = std::vector<PlatformValue>;
    using Dictionary = std::map<std::string, PlatformValue, std::less<>>;

    /// The null marker.
    PlatformValue() = default;
    PlatformValue(std::nullptr_t) {}
    PlatformValue(const PlatformValue&) = default;
    PlatformValue(PlatformValue&&) noexcept = default;
    PlatformValue& operator=(const PlatformValue&) = default;
    PlatformValue& operator=(PlatformValue&&) noexcept = default;
    /// Takes nested lists and dictionaries apart level by level, so that a value nested however deep (a
    /// host's own dictionary) is destroyed without a recursion as deep as the value.
    ~PlatformValue();
    /// A Boolean number; only a real bool converts, so pointers and integers never become Booleans.
    template <std::same_as<bool> B>
    PlatformValue(B value) : storage_(PlatformNumber::boolean(value)) {}
    /// An integer number.
    template <std::integral I>
    requires(!std::same_as<I, bool>) PlatformValue(I value)
        : storage_(std::is_signed_v<I> ? PlatformNumber::integer(static_cast<std::int64_t>(value))
                                       : PlatformNumber::unsignedInteger(static_cast<std::uint64_t>(value))) {}
    PlatformValue(float value) : storage_(PlatformNumber::float32(value)) {}
    PlatformValue(double value) : storage_(PlatformNumber::float64(value)) {}
    PlatformValue(platform::Decimal value) : storage_(PlatformNumber::decimal(value)) {}
    PlatformValue(PlatformNumber value) : storage_(value) {}
    PlatformValue(std::string value) : storage_(std::move(value)) {}
    PlatformValue(std::string_view value) : storage_(std::string(value)) {}
    PlatformValue(const char* value) : storage_(std::string(value)) {}
    PlatformValue(platform::URL value) : storage_(std::move(value)) {}
    PlatformValue(Array value) : storage_(std::move(value)) {}
    PlatformValue(Dictionary value) : storage_(std::move(value)) {}
    /// A JSON value held as it is.
    PlatformValue(const JSON& value);
    /// The content of a present optional, or the absent case.
    template <class T>
    requires std::is_constructible_v<PlatformValue, const T&> PlatformValue(const std::optional<T>& value)
        : storage_(Absent{}) {
        if (value) *this = PlatformValue(*value);
    }

    /// The null marker.
    static PlatformValue null() { return PlatformValue(); }
    /// An optional holding nothing.
    static PlatformValue absent() { return PlatformValue(Absent{}); }
    /// A value of another kind, with its printed form.
    static PlatformValue other(std::string description) { return PlatformValue(Other{std::move(description)}); }

    bool isNull() const { return std::holds_alternative<Null>(storage_); }
    bool isAbsent() const { return std::holds_alternative<Absent>(storage_); }
    /// The payload when the value is of that kind, else nullptr.
    const PlatformNumber* ifNumber() const { return std::get_if<PlatformNumber>(&storage_); }
    const platform::URL* ifURL() const { return std::get_if<platform::URL>(&storage_); }
    const std::string* ifString() const { return std::get_if<std::string>(&storage_); }
    const Array* ifArray() const { return std::get_if<Array>(&storage_); }
    Array* ifArray() { return std::get_if<Array>(&storage_); }
    const Dictionary* ifDictionary() const { return std::get_if<Dictionary>(&storage_); }
    Dictionary* ifDictionary() { return std::get_if<Dictionary>(&storage_); }
    const JSON* ifJSON() const;
    const Other* ifOther() const { return std::get_if<Other>(&storage_); }

    /// The printed form, for messages ("nil" for the absent case, "<null>" for the null marker).
    std::string description() const;

    /// Same kind and equal payloads (texts byte for byte, numbers as PlatformNumber compares them).
    friend ORBELAN_EXPORT bool operator==(const PlatformValue& a, const PlatformValue& b);

private:
    explicit PlatformValue(Absent value) : storage_(value) {}
    explicit PlatformValue(Other value) : storage_(std::move(value)) {}

    std::variant<Null, Absent, PlatformNumber, platform::URL, std::string, Array, Dictionary,
                 std::shared_ptr<const JSON>, Other>
        storage_;
};

/// A text-keyed dictionary of platform values.
using PlatformDictionary = PlatformValue::Dictionary;

}  // namespace orbelan

#endif  // ORBELAN_CPP20
