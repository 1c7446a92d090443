/*
 * Guards a tap action behind a few checks: a view attaches itself, the host calls fire(), and the
 * action runs only if the recogniser is enabled, its view still exists and can be hit, and an
 * action was given.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include "platform/ui/View.h"

namespace orbelan::platform {

TapGestureRecognizer::TapGestureRecognizer(Action action) : action_(std::move(action)) {}

std::shared_ptr<View> TapGestureRecognizer::view() const {
    assertOnMainQueue("TapGestureRecognizer::view");
    return view_.lock();
}

bool TapGestureRecognizer::isEnabled() const {
    assertOnMainQueue("TapGestureRecognizer::isEnabled");
    return enabled_;
}

void TapGestureRecognizer::setEnabled(bool enabled) {
    assertOnMainQueue("TapGestureRecognizer::setEnabled");
    enabled_ = enabled;
}

int TapGestureRecognizer::numberOfTapsRequired() const {
    assertOnMainQueue("TapGestureRecognizer::numberOfTapsRequired");
    return taps_;
}

void TapGestureRecognizer::setNumberOfTapsRequired(int taps) {
    assertOnMainQueue("TapGestureRecognizer::setNumberOfTapsRequired");
    taps_ = taps;
}

bool TapGestureRecognizer::fire() {
    assertOnMainQueue("TapGestureRecognizer::fire");
    // The strong reference keeps the view alive until fire() returns, even if the action drops the
    // last other owner.
    auto view = view_.lock();
    if (!enabled_ || !view || !view->isHittable() || !action_) return false;
    // The action may remove the view and with it this recogniser.
    auto action = action_;
    action(*this);
    return true;
}

void TapGestureRecognizer::attach(std::weak_ptr<View> view) {
    assertOnMainQueue("TapGestureRecognizer::attach");
    // Held weakly because the view owns its recognisers.
    view_ = std::move(view);
}

}  // namespace orbelan::platform
