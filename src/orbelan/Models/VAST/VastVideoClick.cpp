/*
 * Maps click kinds to and from their raw text, starts a click record from a tag, and compares
 * clicks by id, kind and URL.
 */
#include "orbelan/Models/VAST/VastVideoClick.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class VideoClickAttribute { id };
constexpr std::array<std::string_view, 1> kAttributeNames = {"id"};

// The kinds fromRaw can find; a new ClickType needs an entry here as well as a case in toRaw.
constexpr std::array kClickTypes = {ClickType::clickThrough, ClickType::clickTracking, ClickType::customClick};

}  // namespace

std::string_view toRaw(ClickType value) {
    switch (value) {
        case ClickType::clickThrough: return "ClickThrough";
        case ClickType::clickTracking: return "ClickTracking";
        case ClickType::customClick: return "CustomClick";
    }
    // Reached only by a value that is no enumerator, such as one cast from an integer.
    return "ClickThrough";
}

std::optional<ClickType> fromRaw(std::type_identity<ClickType>, std::string_view raw) {
    return caseWithRawText(kClickTypes, raw);
}

VastVideoClick VastVideoClick::fromAttributes(ClickType type, const AttributeList& attrDict) {
    const auto texts = takeAttributes<VideoClickAttribute>(attrDict, kAttributeNames);
    VastVideoClick record;
    record.id = attributeText(texts[VideoClickAttribute::id]);
    // The kind is passed in because no attribute of the tag carries it.
    record.type = type;
    return record;
}

bool operator==(const VastVideoClick& a, const VastVideoClick& b) {
    return vast::sameValue(a.id, b.id) && a.type == b.type && vast::sameValue(a.url, b.url);
}

}  // namespace orbelan
