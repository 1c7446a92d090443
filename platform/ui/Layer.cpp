/*
 * Keeps a tree of layers as plain data: setters store what they are given, getters hand it back,
 * and nothing here draws or schedules work. A parent owns its sublayers through shared pointers
 * and a child points back weakly, so the link makes no ownership cycle. addSublayer and
 * removeFromSuperlayer change both ends of it together.
 */
#include "platform/ui/Layer.h"

#include <algorithm>

namespace orbelan::platform {

Layer::~Layer() = default;

Rect Layer::frame() const {
    assertOnMainQueue("Layer::frame");
    return frame_;
}

void Layer::setFrame(Rect frame) {
    assertOnMainQueue("Layer::setFrame");
    frame_ = frame;
}

bool Layer::isHidden() const {
    assertOnMainQueue("Layer::isHidden");
    return hidden_;
}

void Layer::setHidden(bool hidden) {
    assertOnMainQueue("Layer::setHidden");
    hidden_ = hidden;
}

double Layer::cornerRadius() const {
    assertOnMainQueue("Layer::cornerRadius");
    return cornerRadius_;
}

void Layer::setCornerRadius(double radius) {
    assertOnMainQueue("Layer::setCornerRadius");
    cornerRadius_ = radius;
}

bool Layer::masksToBounds() const {
    assertOnMainQueue("Layer::masksToBounds");
    return masksToBounds_;
}

void Layer::setMasksToBounds(bool masks) {
    assertOnMainQueue("Layer::setMasksToBounds");
    masksToBounds_ = masks;
}

double Layer::borderWidth() const {
    assertOnMainQueue("Layer::borderWidth");
    return borderWidth_;
}

void Layer::setBorderWidth(double width) {
    assertOnMainQueue("Layer::setBorderWidth");
    borderWidth_ = width;
}

std::optional<Color> Layer::borderColor() const {
    assertOnMainQueue("Layer::borderColor");
    return borderColor_;
}

void Layer::setBorderColor(std::optional<Color> color) {
    assertOnMainQueue("Layer::setBorderColor");
    borderColor_ = color;
}

// Returns a copy of the list, so a caller can add or remove sublayers while iterating over it.
std::vector<std::shared_ptr<Layer>> Layer::sublayers() const {
    assertOnMainQueue("Layer::sublayers");
    return sublayers_;
}

std::shared_ptr<Layer> Layer::superlayer() const {
    assertOnMainQueue("Layer::superlayer");
    return superlayer_.lock();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    assertOnMainQueue("Layer::addSublayer");
    if (!layer || layer.get() == this) return;
    // Detaching first keeps the layer in one list at a time. Adding a layer its parent already has
    // moves it to the top: A in [A, B, C] gives [B, C, A].
    layer->removeFromSuperlayer();
    sublayers_.push_back(layer);
    layer->superlayer_ = weak_from_this();
}

void Layer::removeFromSuperlayer() {
    assertOnMainQueue("Layer::removeFromSuperlayer");
    auto parent = superlayer_.lock();
    superlayer_.reset();
    if (!parent) return;
    auto& siblings = parent->sublayers_;
    // Comes last because it may release the last shared pointer to this layer; no member is
    // touched afterwards.
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [this](const std::shared_ptr<Layer>& layer) { return layer.get() == this; }),
                   siblings.end());
}

}  // namespace orbelan::platform
