#include "orbelan/Utils/Helpers.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/device/DeviceInfo.h"
#include "platform/system/Console.h"
#include "platform/system/Fatal.h"
#include "platform/time/ISO8601DateFormatter.h"

namespace orbelan {
namespace {

constexpr std::string_view kPrintPrefix = "[OrbelanUniversalSDK] ";

// Fixed notation in the usual range, exponent outside it, and always visibly a floating-point number.
template <class F>
void appendFloating(std::string& out, F value) {
    char buffer[64];
    const F magnitude = std::fabs(value);
    // Zero is kept out of the small-number test, so it prints as "0.0" and not with an exponent;
    // 2e16 takes the exponent form and prints as "2e+16".
    const bool scientific = std::isfinite(value) && magnitude != 0 && (magnitude >= F(1e16) || magnitude < F(1e-4));
    const auto format = scientific ? std::chars_format::scientific : std::chars_format::fixed;
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    if (result.ec != std::errc()) result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    out += text;
    // A whole number in fixed form has no point, so 3 becomes "3.0"; "2e+16" already shows an
    // exponent, and infinity and NaN stay as they are.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

namespace detail {

void appendDescription(std::string& out, bool value) { out += value ? "true" : "false"; }

void appendDescription(std::string& out, std::int64_t value) { out += std::to_string(value); }

void appendDescription(std::string& out, std::uint64_t value) { out += std::to_string(value); }

void appendDescription(std::string& out, double value) { appendFloating(out, value); }

void appendDescription(std::string& out, float value) { appendFloating(out, value); }

void writeSdkLine(std::string_view text) {
    std::string line(kPrintPrefix);
    line += text;
    platform::Console::writeLine(line);
}

}  // namespace detail

std::optional<bool> toBool(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // Folds ASCII letters only, so the result does not depend on the host's locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "true" || lower == "yes" || lower == "1") return true;
    if (lower == "false" || lower == "no" || lower == "0") return false;
    return std::nullopt;
}

std::optional<std::int64_t> toInt(std::string_view text) {
    // from_chars reads a minus sign itself but no plus sign; after either sign a digit must follow.
    std::string_view number = text;
    bool plus = false;
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
        plus = true;
    }
    // After a plus sign a minus is not skipped, so "+-5" leaves "-5" here and fails the digit
    // test, where from_chars alone would have accepted it.
    const std::string_view digits = (!plus && !number.empty() && number.front() == '-') ? number.substr(1) : number;
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Refuses both a value beyond 64 bits, which sets the error, and leftovers as in "12a", where
    // reading stops early.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::optional<double> toDouble(std::string_view text) {
    // strtod would stop at the very start of an empty text, which is also its end, and the check
    // below would then accept it as 0.
    if (text.empty()) return std::nullopt;
    switch (text.front()) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case '\0': return std::nullopt;
        default: break;
    }
    // strtod needs a terminated text; an embedded NUL then ends the number early and counts as left over.
    const std::string copy(text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale());
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

std::optional<double> toSeconds(std::string_view text) {
    std::vector<double> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t colon = text.find(':', start);
        if (colon == std::string_view::npos) colon = text.size();
        // Empty pieces are dropped, so doubled or trailing colons add nothing to the count.
        if (colon > start) pieces.push_back(toDouble(text.substr(start, colon - start)).value_or(-1));
        start = colon + 1;
    }
    if (pieces.size() != 3) {
        for (double piece : pieces) {
            if (piece < 0 || std::isnan(piece)) return std::nullopt;
        }
    }
    double seconds = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Weights go by position from the left: "01:02:03.500" gives 3600 + 120 + 3.5 = 3723.5,
        // and "01:30" gives 3600 + 1800 = 5400.
        const double weight = i == 0 ? 3600 : i == 1 ? 60 : 1;
        seconds += pieces[i] * weight;
    }
    return seconds;
}

std::filesystem::path sdkResourceBundle(const std::filesystem::path& bundle) {
    const auto resources = bundle / "OrbelanUniversalSDK.bundle";
    std::error_code error;
    if (!std::filesystem::exists(resources, error)) platform::fatalError("MySDK.bundle not found!");
    // Opening the directory is itself the access test; the error_code overload reports failure
    // without throwing.
    std::filesystem::directory_iterator opened(resources, error);
    if (error) platform::fatalError("Cannot access MySDK.bundle!");
    return resources;
}

bool isAppExtension() {
    static const bool answer = [] {
        std::error_code error;
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) return false;
        const std::string bundle = executable.parent_path().string();
        // The length test comes first because compare throws when its start position lies past the
        // end.
        return bundle.size() >= 6 && bundle.compare(bundle.size() - 6, 6, ".appex") == 0;
    }();
    return answer;
}

std::string platformTag() {
    return platform::DeviceInfo::systemName().find("tvOS") != std::string::npos ? "@appletv" : "@ios";
}

std::string_view badRequestText() { return "Bad request"; }

const platform::ISO8601DateFormatter& sharedTimestampFormatter() {
    static const platform::ISO8601DateFormatter formatter;
    return formatter;
}

}  // namespace orbelan
