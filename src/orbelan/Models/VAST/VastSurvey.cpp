/*
 * Builds a survey record from its start tag and compares two by MIME type and URL. The tag gives
 * only the type; the survey URL stays absent until the element's text is read.
 */
#include "orbelan/Models/VAST/VastSurvey.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class VastSurveyAttribute { type };
constexpr std::array<std::string_view, 1> kAttributeNames = {"type"};

}  // namespace

VastSurvey VastSurvey::fromAttributes(const AttributeList& attrDict) {
    const auto texts = takeAttributes<VastSurveyAttribute>(attrDict, kAttributeNames);
    VastSurvey record;
    record.type = attributeText(texts[VastSurveyAttribute::type]);
    return record;
}

bool operator==(const VastSurvey& a, const VastSurvey& b) {
    return vast::sameValue(a.type, b.type) && vast::sameValue(a.survey, b.survey);
}

}  // namespace orbelan
