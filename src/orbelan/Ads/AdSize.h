#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <string>
#include <string_view>
#include <variant>

#include "orbelan/Core/Result.h"
#include "platform/Export.h"

namespace orbelan {

/// The size of an ad slot: six standard sizes and a custom one, with frames in points.
class ORBELAN_EXPORT AdSize {
public:
    /// Width and height in points.
    struct Frame {
        double width = 0;
        double height = 0;
    };

    struct Custom {
        double width = 0;
        double height = 0;
    };
    struct Banner {};
    struct FullBanner {};
    struct LargeBanner {};
    struct Rectangle {};
    struct MediumRectangle {};
    struct Video {};
    using Case = std::variant<Custom, Banner, FullBanner, LargeBanner, Rectangle, MediumRectangle, Video>;

    /// A custom size. Zero and negative values pass; a width or height that is not a finite number (NaN or
    /// an infinity) fails with coreError("Invalid Ad size. Width and height must be finite numbers").
    static Result<AdSize> forCustom(double width, double height);
    /// 320 by 50.
    static AdSize banner() { return AdSize(Banner{}); }
    /// 468 by 60.
    static AdSize fullBanner() { return AdSize(FullBanner{}); }
    /// 320 by 100.
    static AdSize largeBanner() { return AdSize(LargeBanner{}); }
    /// 250 by 250.
    static AdSize rectangle() { return AdSize(Rectangle{}); }
    /// 300 by 250.
    static AdSize mediumRectangle() { return AdSize(MediumRectangle{}); }
    /// 480 by 360.
    static AdSize video() { return AdSize(Video{}); }

    /// The size a name denotes: a named size by its exact name ("banner", …), otherwise "<width>x<height>"
    /// with two decimal numbers, which gives a custom size ("320x50" is custom, not banner). Anything
    /// else fails with coreError("Invalid Ad size. It must be widthxheight format").
    static Result<AdSize> fromName(std::string_view name);

    /// Whether this is a custom size.
    bool isCustom() const { return std::holds_alternative<Custom>(case_); }
    /// The case this size holds.
    const Case& value() const { return case_; }

    /// The width and height of the size.
    Frame frame() const;
    /// frame().width / frame().height, unchecked (a zero height gives an infinity or NaN).
    double ratio() const;
    /// "banner", "fullBanner", … for the named sizes; "<width>x<height>" for a custom one, each number in
    /// plain decimal notation (no exponent), which fromName reads back as exactly the same size.
    std::string name() const;

private:
    explicit AdSize(Case value) : case_(value) {}
    Case case_;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
