#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>

#include "platform/Export.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace orbelan::platform {

/// How an image view fits its image into its bounds.
enum class ContentMode { scaleToFill, scaleAspectFit, scaleAspectFill, center };

/// A view showing an image. Main queue only.
class ORBELAN_EXPORT ImageView : public View {
public:
    explicit ImageView(Rect frame = {});

    std::optional<Image> image() const;
    void setImage(std::optional<Image> image);
    ContentMode contentMode() const;
    void setContentMode(ContentMode mode);

    /// The image's size, or none without an image.
    Size intrinsicContentSize() override;

private:
    std::optional<Image> image_ GUARDED_BY(mainQueueRole);
    ContentMode mode_ GUARDED_BY(mainQueueRole) = ContentMode::scaleToFill;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
