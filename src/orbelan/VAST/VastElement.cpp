/*
 * Turns an element name into its kind without building anything at run time. The compiler sorts
 * the name table by length and derives from it an index of where each length begins; a lookup then
 * compares a name only with table names of its own length. The index is valid only for the sorted
 * order, so table, sort and index must stay in this sequence.
 */
#include "orbelan/VAST/VastElement.h"

#include <algorithm>
#include <array>
#include <utility>

#include "orbelan/Models/VAST/VastAd.h"
#include "orbelan/Models/VAST/VastCompanionAds.h"
#include "orbelan/Models/VAST/VastCompanionCreative.h"
#include "orbelan/Models/VAST/VastCreative.h"
#include "orbelan/Models/VAST/VastIcon.h"
#include "orbelan/Models/VAST/VastLinearCreative.h"
#include "orbelan/Models/VAST/VastModel.h"
#include "orbelan/Models/VAST/VastNonLinearAdsCreative.h"
#include "orbelan/Models/VAST/VastVerification.h"
#include "orbelan/Models/VAST/VastViewableImpression.h"
#include "orbelan/Models/VAST/VastWrapper.h"

namespace orbelan {

namespace {

using E = VastElement;
using Entry = std::pair<std::string_view, VastElement>;

// Names order by length first, so that the names of one length are next to each other.
constexpr bool shorterOrBefore(std::string_view a, std::string_view b) {
    // "IconViewTracking" (16 letters) sorts before "IconClickTracking" (17) although V comes after
    // C, because length decides first. "IconClickThrough" also has 16 letters, so there the
    // letters decide and it precedes "IconViewTracking".
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Sorted when the program is compiled; every element start and end looks its name up here.
constexpr auto kTable = [] {
    // Rows may stand in any order, since they are sorted below, and the array takes its size from
    // their number. Several names may share a kind, as the two spellings of adParameters do, but a
    // name may appear only once. An enum kind without a row here is never returned by the lookup.
    auto table = std::to_array<Entry>({
        {VastModel::vastElementName, E::vast},
        {VastModel::errorElementName, E::error},
        {VastModel::adElementName, E::ad},
        {VastAd::inLineElementName, E::inLine},
        {VastAd::wrapperElementName, E::wrapper},
        {VastWrapper::adTagURIElementName, E::vastAdTagURI},
        {VastAd::adSystemElementName, E::adSystem},
        {VastAd::adTitleElementName, E::adTitle},
        {VastAd::descriptionElementName, E::description},
        {VastAd::advertiserElementName, E::advertiser},
        {VastAd::impressionElementName, E::impression},
        {VastAd::categoryElementName, E::category},
        {VastAd::pricingElementName, E::pricing},
        {VastAd::surveyElementName, E::survey},
        {VastAd::extensionElementName, E::extension},
        {"CreativeParameter", E::creativeParameter},
        {"CreativeParameters", E::creativeParameters},
        {"ViewableImpression", E::viewableImpression},
        {VastViewableImpression::viewableElementName, E::viewable},
        {VastViewableImpression::notViewableElementName, E::notViewable},
        {"ViewUndetermined", E::viewUndetermined},
        {VastAd::verificationElementName, E::verification},
        {"JavaScriptResource", E::javaScriptResource},
        {VastVerification::flashResourceElementName, E::flashResource},
        {"VerificationParameters", E::verificationParameters},
        {VastAd::creativeElementName, E::creative},
        {VastCreative::universalAdIdElementName, E::universalAdId},
        {"CreativeExtension", E::creativeExtension},
        {VastCreative::linearElementName, E::linear},
        {VastLinearCreative::durationElementName, E::duration},
        {VastLinearCreative::adParametersElementName, E::adParameters},
        {VastCompanionCreative::adParametersLowerElementName, E::adParameters},
        {VastLinearCreative::mediaFileElementName, E::mediaFile},
        {"InteractiveCreativeFile", E::interactiveCreativeFile},
        {VastLinearCreative::clickThroughElementName, E::clickThrough},
        {VastLinearCreative::clickTrackingElementName, E::clickTracking},
        {VastLinearCreative::customClickElementName, E::customClick},
        {VastLinearCreative::trackingElementName, E::tracking},
        {VastLinearCreative::iconElementName, E::icon},
        {"IconViewTracking", E::iconViewTracking},
        {VastIcon::iconClicksElementName, E::iconClicks},
        {"IconClickThrough", E::iconClickThrough},
        {"IconClickTracking", E::iconClickTracking},
        {VastIcon::staticResourceElementName, E::staticResource},
        {VastCreative::nonLinearAdsElementName, E::nonLinearAds},
        {VastNonLinearAdsCreative::nonLinearElementName, E::nonLinear},
        {"NonLinearClickTracking", E::nonLinearClickTracking},
        {VastCreative::companionAdsElementName, E::companionAds},
        {VastCompanionAds::companionElementName, E::companion},
        {VastCompanionCreative::altTextElementName, E::altText},
        {VastCompanionCreative::iFrameResourceElementName, E::iFrameResource},
        {VastCompanionCreative::htmlResourceElementName, E::htmlResource},
        {"CompanionClickThrough", E::companionClickThrough},
        {"CompanionClickTracking", E::companionClickTracking},
    });
    // Both the duplicate check and the length index rely on this order: it puts equal names side
    // by side and makes lengths rise from front to back.
    std::sort(table.begin(), table.end(),
              [](const Entry& a, const Entry& b) { return shorterOrBefore(a.first, b.first); });
    return table;
}();

// Comparing neighbours is enough because the table is sorted. A name listed twice stops the build
// here; otherwise the lookup would return whichever of its rows the sort happened to put first.
static_assert(std::adjacent_find(kTable.begin(), kTable.end(),
                                 [](const Entry& a, const Entry& b) { return a.first == b.first; }) == kTable.end(),
              "each element name has one kind");

// Where the names of each length start in the table: names of length n are kStarts[n] up to kStarts[n + 1].
constexpr std::size_t kLongest = std::max_element(kTable.begin(), kTable.end(), [](const Entry& a, const Entry& b) {
                                     return a.first.size() < b.first.size();
                                 })->first.size();
constexpr auto kStarts = [] {
    // One entry for each length from 0 to kLongest, plus one more that closes the range of the
    // longest names, so that reading entry n + 1 stays in bounds for n = kLongest.
    std::array<std::size_t, kLongest + 2> starts{};
    for (std::size_t length = 0; length < starts.size(); ++length) {
        // Holds the position of the first name at least this long. With names of lengths 2, 5 and
        // 5 the entries for lengths 0 to 6 would be 0, 0, 0, 1, 1, 1, 3: length 5 covers rows 1
        // and 2, length 3 has the empty range 1 to 1, and the last entry is the table's size.
        starts[length] = static_cast<std::size_t>(
            std::find_if(kTable.begin(), kTable.end(), [length](const Entry& e) { return e.first.size() >= length; }) -
            kTable.begin());
    }
    return starts;
}();

}  // namespace

VastElement vastElement(std::string_view name) {
    // Must come before the index is read: a longer name would reach past the end of kStarts.
    if (name.size() > kLongest) return E::other;
    // A length that no table name has gives an empty range, so the loop is skipped and the result
    // is other.
    for (std::size_t i = kStarts[name.size()]; i < kStarts[name.size() + 1]; ++i) {
        if (kTable[i].first == name) return kTable[i].second;
    }
    return E::other;
}

}  // namespace orbelan
