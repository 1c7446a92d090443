/*
 * Holds the spinner's state and turns it into visibility: starting and stopping touch the view's
 * hidden flag only while hidesWhenStopped_ is set. Nothing here draws or moves.
 */
#include "platform/ui/ActivityIndicatorView.h"

namespace orbelan::platform {

// Hidden from the start, to agree with the defaults of not animating and hiding while stopped.
ActivityIndicatorView::ActivityIndicatorView(Rect frame) : View(frame) { setHidden(true); }

void ActivityIndicatorView::startAnimating() {
    assertOnMainQueue("ActivityIndicatorView::startAnimating");
    animating_ = true;
    if (hidesWhenStopped_) setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    assertOnMainQueue("ActivityIndicatorView::stopAnimating");
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

bool ActivityIndicatorView::isAnimating() const {
    assertOnMainQueue("ActivityIndicatorView::isAnimating");
    return animating_;
}

bool ActivityIndicatorView::hidesWhenStopped() const {
    assertOnMainQueue("ActivityIndicatorView::hidesWhenStopped");
    return hidesWhenStopped_;
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    assertOnMainQueue("ActivityIndicatorView::setHidesWhenStopped");
    hidesWhenStopped_ = hides;
    // Works in one direction only: passing false does not reveal a spinner that is already hidden,
    // and startAnimating then leaves it hidden too, so the caller shows it with setHidden(false).
    if (hides && !animating_) setHidden(true);
}

std::optional<Color> ActivityIndicatorView::color() const {
    assertOnMainQueue("ActivityIndicatorView::color");
    return color_;
}

void ActivityIndicatorView::setColor(std::optional<Color> color) {
    assertOnMainQueue("ActivityIndicatorView::setColor");
    color_ = color;
}

}  // namespace orbelan::platform
