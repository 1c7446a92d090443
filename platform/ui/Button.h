#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace orbelan::platform {

/// A button showing an image and a title per control state. Main queue only.
class Button : public Control {
public:
    enum class Type { custom, system };

    explicit Button(Type type = Type::custom, Rect frame = {});

    Type buttonType() const { return type_; }
    /// The image for state; states without one show the normal state's.
    std::optional<Image> image(ControlState state = ControlState::normal) const;
    void setImage(std::optional<Image> image, ControlState state = ControlState::normal);
    /// The image the button shows now (selected, disabled or normal).
    std::optional<Image> currentImage() const;
    /// The title for state; states without one show the normal state's.
    std::optional<std::string> title(ControlState state = ControlState::normal) const;
    void setTitle(std::optional<std::string> title, ControlState state = ControlState::normal);

    Size intrinsicContentSize() override;

private:
    const Type type_;
    std::map<ControlState, Image> images_ GUARDED_BY(mainQueueRole);
    std::map<ControlState, std::string> titles_ GUARDED_BY(mainQueueRole);
};

}  // namespace orbelan::platform
