#pragma once

#include <cstdint>
#include <string_view>

namespace orbelan {

/// The VAST elements that the XML parser acts on, at their start, their end or both; every other
/// element name is `other`. Names compare exactly, letter case included.
enum class VastElement : std::uint8_t {
    other,
    // Document and ad level.
    vast,
    error,
    ad,
    inLine,
    wrapper,
    vastAdTagURI,
    adSystem,
    adTitle,
    description,
    advertiser,
    impression,
    category,
    pricing,
    survey,
    extension,
    creativeParameter,
    creativeParameters,
    // Viewability and verification.
    viewableImpression,
    viewable,
    notViewable,
    viewUndetermined,
    verification,
    javaScriptResource,
    flashResource,
    verificationParameters,
    // Inside creatives: every kind from here on.
    creative,
    universalAdId,
    creativeExtension,
    linear,
    duration,
    adParameters,  // "AdParameters" and "adparameters"
    mediaFile,
    interactiveCreativeFile,
    clickThrough,
    clickTracking,
    customClick,
    tracking,
    icon,
    iconViewTracking,
    iconClicks,
    iconClickThrough,
    iconClickTracking,
    staticResource,
    nonLinearAds,
    nonLinear,
    nonLinearClickTracking,
    companionAds,
    companion,
    altText,
    iFrameResource,
    htmlResource,
    companionClickThrough,
    companionClickTracking,
};

/// The element kind of an element name.
VastElement vastElement(std::string_view name);

/// Whether the kind belongs inside a creative ("Creative" itself included).
constexpr bool isInsideCreative(VastElement element) { return element >= VastElement::creative; }

}  // namespace orbelan
