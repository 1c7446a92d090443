/*
 * Builds the record of a VMAP document from its start tag, setting the version and leaving the
 * list of breaks empty.
 */
#include "orbelan/Models/VAST/VMAPModel.h"

namespace orbelan {
namespace {

enum class ModelAttribute { version };

}  // namespace

VMAPModel VMAPModel::fromAttributes(const AttributeList& attrDict) {
    const auto texts = takeAttributes<ModelAttribute>(attrDict, std::array{versionAttributeName});
    VMAPModel model;
    model.version = texts[ModelAttribute::version].value_or("");
    return model;
}

}  // namespace orbelan
