/*
 * Stores images and titles by control state, with the normal entry standing in for a state that
 * has none. The button's own state picks the current image, which in turn decides the intrinsic
 * size.
 */
#include "platform/ui/Button.h"

namespace orbelan::platform {

Button::Button(Type type, Rect frame) : Control(frame), type_(type) {}

std::optional<Image> Button::image(ControlState state) const {
    assertOnMainQueue("Button::image");
    auto found = images_.find(state);
    if (found == images_.end()) found = images_.find(ControlState::normal);
    if (found == images_.end()) return std::nullopt;
    return found->second;
}

void Button::setImage(std::optional<Image> image, ControlState state) {
    assertOnMainQueue("Button::setImage");
    if (image) {
        images_[state] = std::move(*image);
    } else {
        // Erasing, rather than storing an empty image, lets the state fall back to the normal one
        // again.
        images_.erase(state);
    }
}

std::optional<Image> Button::currentImage() const {
    // Disabled is tested before selected: a button that is both, with images for normal and
    // selected only, shows the normal one.
    if (!isEnabled()) return image(ControlState::disabled);
    if (isSelected()) return image(ControlState::selected);
    return image(ControlState::normal);
}

std::optional<std::string> Button::title(ControlState state) const {
    assertOnMainQueue("Button::title");
    auto found = titles_.find(state);
    if (found == titles_.end()) found = titles_.find(ControlState::normal);
    if (found == titles_.end()) return std::nullopt;
    return found->second;
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
    assertOnMainQueue("Button::setTitle");
    if (title) {
        titles_[state] = std::move(*title);
    } else {
        titles_.erase(state);
    }
}

Size Button::intrinsicContentSize() {
    // Only the image counts: a button with just a title reports no intrinsic metric in either
    // direction.
    if (auto shown = currentImage()) return shown->size;
    return {noIntrinsicMetric, noIntrinsicMetric};
}

}  // namespace orbelan::platform
