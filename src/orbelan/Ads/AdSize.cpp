#include "orbelan/Ads/AdSize.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace orbelan {
namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Shortest text that reads back as the same double ("320", "12.5").
std::string numberText(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return std::to_string(value);
    return std::string(buffer, end);
}

}  // namespace

AdSize::Frame AdSize::frame() const {
    return std::visit(Overloaded{
                          [](const Custom& c) { return Frame{c.width, c.height}; },
                          [](const Banner&) { return Frame{320, 50}; },
                          [](const FullBanner&) { return Frame{468, 60}; },
                          [](const LargeBanner&) { return Frame{320, 100}; },
                          [](const Rectangle&) { return Frame{250, 250}; },
                          [](const MediumRectangle&) { return Frame{300, 250}; },
                          [](const Video&) { return Frame{480, 360}; },
                      },
                      case_);
}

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
