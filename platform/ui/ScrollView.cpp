/*
 * Adds two stored settings to View, whether scrolling is enabled and how content insets adjust to
 * the safe area, read and written on the main queue.
 */
#include "platform/ui/ScrollView.h"

namespace orbelan::platform {

ScrollView::ScrollView(Rect frame) : View(frame) {}

bool ScrollView::isScrollEnabled() const {
    assertOnMainQueue("ScrollView::isScrollEnabled");
    return scrollEnabled_;
}

void ScrollView::setScrollEnabled(bool enabled) {
    assertOnMainQueue("ScrollView::setScrollEnabled");
    scrollEnabled_ = enabled;
}

ContentInsetAdjustment ScrollView::contentInsetAdjustmentBehavior() const {
    assertOnMainQueue("ScrollView::contentInsetAdjustmentBehavior");
    return adjustment_;
}

// Only records the choice; no insets are recomputed and no layout is requested here.
void ScrollView::setContentInsetAdjustmentBehavior(ContentInsetAdjustment behavior) {
    assertOnMainQueue("ScrollView::setContentInsetAdjustmentBehavior");
    adjustment_ = behavior;
}

}  // namespace orbelan::platform
