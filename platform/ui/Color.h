/*
 * A plain RGBA value type with ready-made constants, usable in constant expressions and compared
 * component by component.
 */
#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

namespace orbelan::platform {

/// An RGBA colour, each component from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    // Opaque by default, so Color{} equals blackColor().
    double alpha = 1;

    // Differs from blackColor() in alpha alone, so the two compare unequal.
    static constexpr Color clearColor() { return {0, 0, 0, 0}; }
    static constexpr Color whiteColor() { return {1, 1, 1, 1}; }
    static constexpr Color blackColor() { return {0, 0, 0, 1}; }
    static constexpr Color blueColor() { return {0, 0, 1, 1}; }
    static constexpr Color greenColor() { return {0, 1, 0, 1}; }
    static constexpr Color redColor() { return {1, 0, 0, 1}; }
    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
