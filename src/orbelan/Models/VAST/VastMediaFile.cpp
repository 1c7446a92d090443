/*
 * Converts the attributes of a media-file tag into a typed record and compares two records over
 * all their fields, the URL included. Lookup gives one optional text per attribute, and each field
 * then picks its own conversion: plain text, integer or Boolean. The URL is not an attribute and
 * stays absent here.
 */
#include "orbelan/Models/VAST/VastMediaFile.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

// Position ties each enumerator to its name below: height is second here and "height" is second
// there. An entry added to only one list, or at different places, would make later fields read the
// wrong attribute.
enum class MediaFileAttribute {
    delivery,
    height,
    id,
    type,
    width,
    codec,
    bitrate,
    minBitrate,
    maxBitrate,
    scalable,
    maintainAspectRatio,
    apiFramework,
};
constexpr std::array<std::string_view, 12> kAttributeNames = {
    "delivery",
    "height",
    "id",
    "type",
    "width",
    "codec",
    "bitrate",
    "minBitrate",
    "maxBitrate",
    "scalable",
    "maintainAspectRatio",
    "apiFramework",
};

}  // namespace

VastMediaFile VastMediaFile::fromAttributes(const AttributeList& attrDict) {
    using enum MediaFileAttribute;
    const auto texts = takeAttributes<MediaFileAttribute>(attrDict, kAttributeNames);
    VastMediaFile file;
    // A missing attribute and an empty one both end up as the empty text in this field.
    file.delivery = texts[delivery].value_or("");
    file.type = texts[type].value_or("");
    file.width = texts[width].value_or("");
    file.height = texts[height].value_or("");
    file.codec = attributeText(texts[codec]);
    // Although the member is optional, a record built here always holds an id, if only an empty
    // one.
    file.id = texts[id].value_or("");
    file.bitrate = attributeInt(texts[bitrate]);
    file.minBitrate = attributeInt(texts[minBitrate]);
    file.maxBitrate = attributeInt(texts[maxBitrate]);
    file.scalable = attributeBool(texts[scalable]);
    file.maintainAspectRatio = attributeBool(texts[maintainAspectRatio]);
    file.apiFramework = attributeText(texts[apiFramework]);
    return file;
}

bool operator==(const VastMediaFile& a, const VastMediaFile& b) {
    using vast::sameValue;
    return sameValue(a.delivery, b.delivery) && sameValue(a.type, b.type) && sameValue(a.width, b.width) &&
           sameValue(a.height, b.height) && sameValue(a.codec, b.codec) && sameValue(a.id, b.id) &&
           sameValue(a.bitrate, b.bitrate) && sameValue(a.minBitrate, b.minBitrate) &&
           sameValue(a.maxBitrate, b.maxBitrate) && sameValue(a.scalable, b.scalable) &&
           sameValue(a.maintainAspectRatio, b.maintainAspectRatio) && sameValue(a.apiFramework, b.apiFramework) &&
           sameValue(a.url, b.url);
}

}  // namespace orbelan
