#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace orbelan::platform {
class ISO8601DateFormatter;
}

namespace orbelan {

namespace detail {

void appendDescription(std::string& out, bool value);
void appendDescription(std::string& out, std::int64_t value);
void appendDescription(std::string& out, std::uint64_t value);
void appendDescription(std::string& out, double value);
void appendDescription(std::string& out, float value);
void writeSdkLine(std::string_view text);

// The general description of one printed item: texts as they are, Booleans as "true"/"false", numbers in
// decimal (floating-point ones always with a fraction or an exponent), values with description() or <<.
template <class T>
void describeItem(std::string& out, const T& item) {
    if constexpr (std::is_same_v<T, bool>) {
        appendDescription(out, item);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        out += std::string_view(item);
    } else if constexpr (std::is_same_v<T, char>) {
        out += item;
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        appendDescription(out, static_cast<std::int64_t>(item));
    } else if constexpr (std::is_integral_v<T>) {
        appendDescription(out, static_cast<std::uint64_t>(item));
    } else if constexpr (std::is_same_v<T, float>) {
        appendDescription(out, item);
    } else if constexpr (std::is_floating_point_v<T>) {
        appendDescription(out, static_cast<double>(item));
    } else if constexpr (requires { item.description(); }) {
        out += item.description();
    } else {
        std::ostringstream stream;
        stream << item;
        out += stream.str();
    }
}

}  // namespace detail

/// The kit's one console print: writes "[OrbelanUniversalSDK] " and the items' descriptions, joined with
/// nothing between them, as one line.
template <class... Items>
void sdkPrint(const Items&... items) {
    std::string text;
    (detail::describeItem(text, items), ...);
    detail::writeSdkLine(text);
}

/// "true", "yes", "1" give true and "false", "no", "0" give false, in any letter case and untrimmed;
/// anything else gives nothing.
std::optional<bool> toBool(std::string_view text);

/// A decimal signed 64-bit integer with an optional sign and nothing else; nothing otherwise.
std::optional<std::int64_t> toInt(std::string_view text);

/// One floating-point number as the C library reads it in the C locale (infinity, NaN and hexadecimal
/// forms included), with nothing before or after it; nothing otherwise.
std::optional<double> toDouble(std::string_view text);

/// Seconds of a VAST time text such as "01:02:03.500": pieces between colons weigh 3600, 60, then 1 each.
/// With other than three pieces, a negative, NaN or unreadable piece gives nothing; with exactly three,
/// an unreadable piece counts as -1. No pieces give 0.
std::optional<double> toSeconds(std::string_view text);

/// The kit's resource bundle directory "OrbelanUniversalSDK.bundle" inside bundle; stops the process with
/// "MySDK.bundle not found!" when it is missing and "Cannot access MySDK.bundle!" when it cannot be opened.
std::filesystem::path sdkResourceBundle(const std::filesystem::path& bundle);

/// Whether the host program's bundle (the directory of its executable) ends with ".appex"; worked out once.
bool isAppExtension();

/// "@appletv" when the device's system name contains "tvOS", otherwise "@ios"; read afresh on each call.
std::string platformTag();

/// The shared text "Bad request".
std::string_view badRequestText();

/// The one ISO 8601 formatter of the process (UTC, milliseconds, "Z"), for event timestamps, the
/// context's session start and the sending time of batch files; safe to use from any thread.
const platform::ISO8601DateFormatter& sharedTimestampFormatter();

}  // namespace orbelan
