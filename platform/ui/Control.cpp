/*
 * Keeps a list of event and action pairs and runs the matching ones when an event is sent. A tap
 * goes through tap(), which checks the control's state, and then sendActions(), which does not.
 */
#include "platform/ui/Control.h"

namespace orbelan::platform {

Control::Control(Rect frame) : View(frame) {}

void Control::addAction(ControlEvent event, Action action) {
    assertOnMainQueue("Control::addAction");
    // An empty action is dropped here, since calling an empty std::function throws
    // std::bad_function_call in sendActions.
    if (action) actions_.emplace_back(event, std::move(action));
}

void Control::sendActions(ControlEvent event) {
    assertOnMainQueue("Control::sendActions");
    // An action may add actions or release the control: run a copy, with the control kept alive.
    auto keep = weak_from_this().lock();
    // An action added during this run therefore first runs at the next send.
    auto actions = actions_;
    for (const auto& [when, action] : actions) {
        if (when == event) action(*this);
    }
}

bool Control::isEnabled() const {
    assertOnMainQueue("Control::isEnabled");
    return enabled_;
}

void Control::setEnabled(bool enabled) {
    assertOnMainQueue("Control::setEnabled");
    enabled_ = enabled;
}

bool Control::isSelected() const {
    assertOnMainQueue("Control::isSelected");
    return selected_;
}

void Control::setSelected(bool selected) {
    assertOnMainQueue("Control::setSelected");
    selected_ = selected;
}

bool Control::tap() {
    assertOnMainQueue("Control::tap");
    if (!enabled_ || !isHittable()) return false;
    sendActions(ControlEvent::touchUpInside);
    // True even when no action was added for touchUpInside.
    return true;
}

}  // namespace orbelan::platform
