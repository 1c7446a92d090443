/*
 * Turns ad sizes into frames and names, and names back into sizes. A size holds one case of a
 * variant, and frame and name each visit it with one handler per case. fromName first compares the
 * text with the names of the standard sizes and then reads it as two decimals around an "x".
 * Custom sizes built here go through forCustom, which rejects non-finite numbers, so that name can
 * always write a text that fromName accepts.
 */
#include "orbelan/Ads/AdSize.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace orbelan {
namespace {

// Merges the call operators of several lambdas into one object, so that std::visit picks the
// handler by the type of the case held. A case added to the variant without a handler here fails
// to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Shortest plain decimal text that reads back as the same double ("320", "12.5", "0.0001"): never an
// exponent, which the name grammar does not accept. The longest, for the largest and the smallest
// magnitudes, are about 310 and 345 characters.
std::string numberText(double value) {
    char buffer[512];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // to_chars fails only when the buffer is too small, which 512 characters rule out for the
    // lengths given above.
    if (error != std::errc()) return std::to_string(value);
    // to_chars writes no terminating zero, so the text must end at the returned pointer.
    return std::string(buffer, end);
}

// A plain decimal number: optional sign, digits, optional fraction; nothing else.
std::optional<double> decimalNumber(std::string_view text) {
    // The characters are screened by hand because from_chars alone would also take "1e3", "inf"
    // and "nan". "5." and ".5" pass, while a second point does not.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    // Rejects "", "-" and ".", and so also guarantees that front() below has a character to read.
    if (digits == 0) return std::nullopt;
    // from_chars reads a leading minus but not a leading plus, so only the plus is cut off.
    std::string_view unsigned_ = text.front() == '+' ? text.substr(1) : text;
    double value = 0;
    auto [end, error] = std::from_chars(unsigned_.data(), unsigned_.data() + unsigned_.size(), value);
    // A number too large for a double, such as one of 400 digits, ends here as no number.
    if (error != std::errc() || end != unsigned_.data() + unsigned_.size()) return std::nullopt;
    return value;
}

}  // namespace

Result<AdSize> AdSize::forCustom(double width, double height) {
    if (!std::isfinite(width) || !std::isfinite(height)) {
        return Result<AdSize>::failure(OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::coreError(
            "Invalid Ad size. Width and height must be finite numbers")));
    }
    return Result<AdSize>::success(AdSize(Custom{width, height}));
}

Result<AdSize> AdSize::fromName(std::string_view name) {
    for (const AdSize& named : {banner(), fullBanner(), largeBanner(), rectangle(), mediumRectangle(), video()}) {
        if (named.name() == name) return Result<AdSize>::success(named);
    }
    auto invalid = [] {
        return Result<AdSize>::failure(OrbelanSDKError::generalError(
            OrbelanSDKError::GeneralErrorReason::coreError("Invalid Ad size. It must be widthxheight format")));
    };
    // Exactly one "x" may appear: "320x50" splits at index 3 into "320" and "50", while "1x2x3"
    // fails. A missing side, as in "320x", becomes an empty text, which decimalNumber rejects.
    std::size_t x = name.find('x');
    if (x == std::string_view::npos || name.find('x', x + 1) != std::string_view::npos) return invalid();
    auto width = decimalNumber(name.substr(0, x));
    auto height = decimalNumber(name.substr(x + 1));
    if (!width || !height) return invalid();
    return forCustom(*width, *height);
}

AdSize::Frame AdSize::frame() const {
    return std::visit(Overloaded{
                          [](const Custom& c) {
                              return Frame{c.width, c.height};
                          },
                          [](const Banner&) {
                              return Frame{320, 50};
                          },
                          [](const FullBanner&) {
                              return Frame{468, 60};
                          },
                          [](const LargeBanner&) {
                              return Frame{320, 100};
                          },
                          [](const Rectangle&) {
                              return Frame{250, 250};
                          },
                          [](const MediumRectangle&) {
                              return Frame{300, 250};
                          },
                          [](const Video&) {
                              return Frame{480, 360};
                          },
                      },
                      case_);
}

// A banner gives 320 / 50 = 6.4.
double AdSize::ratio() const {
    Frame f = frame();
    return f.width / f.height;
}

std::string AdSize::name() const {
    return std::visit(Overloaded{
                          [](const Custom& c) { return numberText(c.width) + "x" + numberText(c.height); },
                          [](const Banner&) { return std::string("banner"); },
                          [](const FullBanner&) { return std::string("fullBanner"); },
                          [](const LargeBanner&) { return std::string("largeBanner"); },
                          [](const Rectangle&) { return std::string("rectangle"); },
                          [](const MediumRectangle&) { return std::string("mediumRectangle"); },
                          [](const Video&) { return std::string("video"); },
                      },
                      case_);
}

}  // namespace orbelan
