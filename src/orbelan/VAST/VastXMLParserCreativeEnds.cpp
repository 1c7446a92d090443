// The element ends inside creatives: linear, non-linear and companion parts with their files, clicks,
// tracking events, icons and resources.

#include <utility>

#include "orbelan/Utils/Helpers.h"
#include "orbelan/VAST/VastXMLParser.h"

namespace orbelan {
namespace {

std::optional<platform::URL> encodedElementURL(std::string_view text) {
    return urlFromElementText(text, ElementURLForm::encoded);
}

// Icon, static resource, non-linear click and companion URLs use this form; media files,
// interactive files, video clicks and tracking events use the encoded one.
std::optional<platform::URL> plainURL(std::string_view text) { return urlFromElementText(text, ElementURLForm::plain); }

}  // namespace

// A child ends before its parent, so each finished part is moved into a slot that is still open;
// if the parent's slot is empty, the part is dropped. Where several parents are possible, they are
// tested in a fixed order and the first open one takes the part.
void VastXMLParser::endInsideCreative(VastElement element, std::string_view text) {
    using E = VastElement;
    switch (element) {
        case E::creative:
            if (currentCreative_) {
                if (currentVastAd_) currentVastAd_->creatives.push_back(std::move(*currentCreative_));
                currentCreative_.reset();
            }
            // Neither may reach the next creative.
            currentUniversalAdId_.reset();
            currentCreativeExtension_.reset();
            break;
        case E::universalAdId:
            if (currentUniversalAdId_) {
                currentUniversalAdId_->uniqueCreativeId = text;
                if (currentCreative_) currentCreative_->universalAdId = std::move(*currentUniversalAdId_);
                currentUniversalAdId_.reset();
            }
            break;
        case E::creativeExtension:
            if (currentCreativeExtension_) {
                currentCreativeExtension_->content = text;
                if (currentCreative_)
                    currentCreative_->creativeExtensions.push_back(std::move(*currentCreativeExtension_));
                currentCreativeExtension_.reset();
            }
            break;
        case E::linear:
            if (currentLinearCreative_) {
                // A creative holds one linear part, so a second one replaces the first.
                if (currentCreative_) currentCreative_->linear = std::move(*currentLinearCreative_);
                currentLinearCreative_.reset();
            }
            break;
        case E::duration:
            // A duration that finiteSeconds gives no value for is stored as -1.0, which keeps it
            // apart from a real length of zero.
            if (currentLinearCreative_) currentLinearCreative_->duration = finiteSeconds(text).value_or(-1.0);
            break;
        case E::adParameters:
            if (currentAdParameters_) {
                currentAdParameters_->content = text;
                // The companion is asked first, so parameters inside one do not land in a linear
                // part that is also open. With neither open they are discarded by the reset below.
                if (currentCompanionCreative_) {
                    currentCompanionCreative_->adParameters = std::move(*currentAdParameters_);
                } else if (currentLinearCreative_) {
                    currentLinearCreative_->adParameters = std::move(*currentAdParameters_);
                }
            }
            currentAdParameters_.reset();
            break;
        case E::mediaFile:
            if (currentMediaFile_) {
                // The file is added even when its text gives no URL, so readers of the list must
                // expect an entry without one.
                currentMediaFile_->url = encodedElementURL(text);
                if (currentLinearCreative_)
                    currentLinearCreative_->files.mediaFiles.push_back(std::move(*currentMediaFile_));
                currentMediaFile_.reset();
            }
            break;
        case E::interactiveCreativeFile:
            if (currentInteractiveCreativeFile_) {
                currentInteractiveCreativeFile_->url = encodedElementURL(text);
                if (currentLinearCreative_) {
                    currentLinearCreative_->files.interactiveCreativeFiles.push_back(
                        std::move(*currentInteractiveCreativeFile_));
                }
                currentInteractiveCreativeFile_.reset();
            }
            break;
        case E::clickThrough:
        case E::clickTracking:
        case E::customClick:
            if (currentVideoClick_) {
                // The three click kinds share this slot; which of them it is was fixed at the
                // start, from the element's name.
                currentVideoClick_->url = encodedElementURL(text);
                if (currentLinearCreative_)
                    currentLinearCreative_->videoClicks.push_back(std::move(*currentVideoClick_));
                currentVideoClick_.reset();
            }
            break;
        case E::tracking:
            if (currentTrackingEvent_) {
                currentTrackingEvent_->url = encodedElementURL(text);
                // Exactly one parent receives the event. Events inside a single non-linear ad go
                // to the surrounding non-linear group, as there is no branch for the ad itself.
                if (currentCompanionCreative_) {
                    currentCompanionCreative_->trackingEvents.push_back(std::move(*currentTrackingEvent_));
                } else if (currentNonLinearAdsCreative_) {
                    currentNonLinearAdsCreative_->trackingEvents.push_back(std::move(*currentTrackingEvent_));
                } else if (currentLinearCreative_) {
                    currentLinearCreative_->trackingEvents.push_back(std::move(*currentTrackingEvent_));
                }
                currentTrackingEvent_.reset();
            }
            break;
        case E::icon:
            if (currentIcon_) {
                // The icon already carries its clicks, view tracking and resources by now, since
                // their ends wrote into the open slot.
                if (currentLinearCreative_) currentLinearCreative_->icons.push_back(std::move(*currentIcon_));
                currentIcon_.reset();
            }
            break;
        case E::iconViewTracking:
            if (auto url = plainURL(text); url && currentIcon_)
                currentIcon_->iconViewTracking.push_back(std::move(*url));
            break;
        case E::iconClickThrough:
            // Needs the object made at the start of the enclosing clicks element; without it the
            // URL is not kept. Text that gives no URL overwrites an earlier value with none.
            if (currentIcon_ && currentIcon_->iconClicks) currentIcon_->iconClicks->iconClickThrough = plainURL(text);
            break;
        case E::iconClickTracking:
            if (currentIconClickTracking_) {
                currentIconClickTracking_->url = plainURL(text);
                // Outside an icon's clicks element the tracking object has no parent, and the
                // reset below discards it.
                if (currentIcon_ && currentIcon_->iconClicks) {
                    currentIcon_->iconClicks->iconClickTracking.push_back(std::move(*currentIconClickTracking_));
                }
                currentIconClickTracking_.reset();
            }
            break;
        case E::staticResource:
            if (currentStaticResource_) {
                currentStaticResource_->url = plainURL(text);
                // Companions and icons collect these in a list, while a non-linear ad keeps one,
                // so there the last resource wins.
                if (currentCompanionCreative_) {
                    currentCompanionCreative_->staticResource.push_back(std::move(*currentStaticResource_));
                } else if (currentNonLinear_) {
                    currentNonLinear_->staticResource = std::move(*currentStaticResource_);
                } else if (currentIcon_) {
                    currentIcon_->staticResource.push_back(std::move(*currentStaticResource_));
                }
                currentStaticResource_.reset();
            }
            break;
        case E::nonLinearAds:
            if (currentNonLinearAdsCreative_) {
                // Attached only at this end, after the non-linear ads and tracking events inside
                // have been added to the open slot.
                if (currentCreative_) currentCreative_->nonLinearAds = std::move(*currentNonLinearAdsCreative_);
                currentNonLinearAdsCreative_.reset();
            }
            break;
        case E::nonLinear:
            if (currentNonLinear_) {
                if (currentNonLinearAdsCreative_) {
                    currentNonLinearAdsCreative_->nonLinear.push_back(std::move(*currentNonLinear_));
                }
                currentNonLinear_.reset();
            }
            break;
        case E::nonLinearClickTracking:
            // Holds a single URL: a later valid one replaces it, while text that gives none leaves
            // the earlier one in place.
            if (auto url = plainURL(text); url && currentNonLinear_)
                currentNonLinear_->nonLinearClickTracking = std::move(url);
            break;
        case E::companion:
            if (currentCompanionCreative_) {
                // The list's holder was made in the creative when the surrounding element started,
                // so that element needs no step at its own end. Without it the companion is
                // dropped.
                if (currentCreative_ && currentCreative_->companionAds) {
                    currentCreative_->companionAds->companions.push_back(std::move(*currentCompanionCreative_));
                }
                currentCompanionCreative_.reset();
            }
            break;
        case E::altText:
            if (currentCompanionCreative_) currentCompanionCreative_->altText = text;
            break;
        case E::iFrameResource:
        case E::htmlResource:
            if (auto url = plainURL(text); url && currentCompanionCreative_) {
                // The lists take only URLs that could be made, so unlike media files they gain no
                // entry without one.
                auto& list = element == E::iFrameResource ? currentCompanionCreative_->iFrameResource
                                                          : currentCompanionCreative_->htmlResource;
                list.push_back(std::move(*url));
            }
            break;
        case E::companionClickThrough:
            // Unlike the non-linear click above, this assigns whatever comes of the text, so a
            // later element without a usable URL empties the field.
            if (currentCompanionCreative_) currentCompanionCreative_->companionClickThrough = plainURL(text);
            break;
        case E::companionClickTracking:
            if (auto url = plainURL(text); url && currentCompanionCreative_) {
                currentCompanionCreative_->companionClickTracking.push_back(std::move(*url));
            }
            break;
        default: break;
    }
}

}  // namespace orbelan
