#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <map>
#include <optional>
#include <string>

#include "platform/Export.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace orbelan::platform {

/// A button showing an image and a title per control state. Main queue only.
class ORBELAN_EXPORT Button : public Control {
public:
    /// The button's look: custom shows only what it is given.
    enum class Type { custom, system };

    /// A button of type placed at frame, with no image and no title.
    explicit Button(Type type = Type::custom, Rect frame = {});

    /// The type the button was made with.
    Type buttonType() const { return type_; }
    /// The image for state; states without one show the normal state's.
    std::optional<Image> image(ControlState state = ControlState::normal) const;
    /// Sets the image for state; none removes it.
    void setImage(std::optional<Image> image, ControlState state = ControlState::normal);
    /// The image the button shows now (selected, disabled or normal).
    std::optional<Image> currentImage() const;
    /// The title for state; states without one show the normal state's.
    std::optional<std::string> title(ControlState state = ControlState::normal) const;
    /// Sets the title for state; none removes it.
    void setTitle(std::optional<std::string> title, ControlState state = ControlState::normal);

    /// The size of the image the button shows now; noIntrinsicMetric in both dimensions without one.
    Size intrinsicContentSize() override;

private:
    const Type type_;
    std::map<ControlState, Image> images_ GUARDED_BY(mainQueueRole);
    std::map<ControlState, std::string> titles_ GUARDED_BY(mainQueueRole);
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
