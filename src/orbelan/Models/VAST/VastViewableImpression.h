#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "platform/Export.h"
#include "platform/net/URL.h"
#include "platform/net/URLCoding.h"

namespace orbelan {

/// One kind of viewability outcome; selects the matching URL list of a viewable impression.
enum class VastViewableImpressionType {
    viewable,
    notViewable,
    viewUndetermined,
};

/// The raw text of a viewability kind ("viewable", "notViewable", "viewUndetermined").
ORBELAN_EXPORT std::string_view toRaw(VastViewableImpressionType value);
/// The kind whose raw text equals raw exactly; nothing for any other text.
ORBELAN_EXPORT std::optional<VastViewableImpressionType> fromRaw(std::type_identity<VastViewableImpressionType>,
                                                                 std::string_view raw);

/// One "ViewableImpression" element, of an ad or of a verification: the viewability tracking URLs.
struct ORBELAN_EXPORT VastViewableImpression {
    static constexpr std::string_view viewableElementName = "Viewable";
    static constexpr std::string_view notViewableElementName = "NotViewable";

    /// The "id" attribute, as written.
    std::string id;
    /// A URL of the element's own.
    std::optional<platform::URL> url;
    /// URLs of the "Viewable" children, in document order.
    std::vector<platform::URL> viewable;
    /// URLs of the "NotViewable" children, in document order.
    std::vector<platform::URL> notViewable;
    /// URLs of the "ViewUndetermined" children, in document order.
    std::vector<platform::URL> viewUndetermined;

    /// The viewable impression of a "ViewableImpression" start tag; nothing without an "id" attribute.
    static std::optional<VastViewableImpression> fromAttributes(const AttributeList& attrDict);

    /// The URL list of that kind.
    const std::vector<platform::URL>& urls(VastViewableImpressionType type) const;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("id", id);
        c("url", url);
        c("viewable", viewable);
        c("notViewable", notViewable);
        c("viewUndetermined", viewUndetermined);
    }

    friend ORBELAN_EXPORT bool operator==(const VastViewableImpression& a, const VastViewableImpression& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
