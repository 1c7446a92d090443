/*
 * Turns the attributes of an ad source's start tag into a record and maps template cases to and
 * from their raw text. Only the two switches and the id are set here; the other fields stay
 * absent.
 */
#include "orbelan/Models/VAST/VMAPAdSource.h"

namespace orbelan {
namespace {

// The case numbers index the name array in fromAttributes, so both must keep the same order: id is
// 2 and reads the third name.
enum class AdSourceAttribute { allowMultipleAds, followRedirects, id };

using enum VMAPAdSourceTemplate;
// fromRaw searches only this list; a case left out could be written but not read back.
constexpr std::array kTemplates = {vast, vast1, vast2, vast3, vast4, unknown};

// A VMAP switch is on only for the word "true" in any letter case; "1" and "yes" are off.
bool isTrueWord(std::string_view text) { return lowercasedASCII(text) == "true"; }

}  // namespace

std::string_view toRaw(VMAPAdSourceTemplate value) {
    switch (value) {
        case vast: return "vast";
        case vast1: return "vast1";
        case vast2: return "vast2";
        case vast3: return "vast3";
        case vast4: return "vast4";
        case unknown: return "unknown";
    }
    return "unknown";
}

std::optional<VMAPAdSourceTemplate> fromRaw(std::type_identity<VMAPAdSourceTemplate>, std::string_view raw) {
    return caseWithRawText(kTemplates, raw);
}

VMAPAdSource VMAPAdSource::fromAttributes(const AttributeList& attrDict) {
    using enum AdSourceAttribute;
    const auto texts = takeAttributes<AdSourceAttribute>(
        attrDict, std::array<std::string_view, 3>{"allowMultipleAds", followRedirectsAttributeName, idAttributeName});
    VMAPAdSource source;
    // A missing attribute keeps the default of true, while an empty one switches it off.
    if (const auto text = texts[allowMultipleAds]) source.allowMultipleAds = isTrueWord(*text);
    if (const auto text = texts[followRedirects]) source.followRedirects = isTrueWord(*text);
    source.id = texts[id].value_or("");
    return source;
}

}  // namespace orbelan
