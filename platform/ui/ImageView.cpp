/*
 * Holds an optional image and its content mode, and reports the image's size to layout as the
 * view's intrinsic size.
 */
#include "platform/ui/ImageView.h"

namespace orbelan::platform {

ImageView::ImageView(Rect frame) : View(frame) {}

std::optional<Image> ImageView::image() const {
    assertOnMainQueue("ImageView::image");
    return image_;
}

void ImageView::setImage(std::optional<Image> image) {
    assertOnMainQueue("ImageView::setImage");
    image_ = std::move(image);
    // Comes after the store, so a size asked for from here on is the new image's.
    invalidateIntrinsicContentSize();
}

ContentMode ImageView::contentMode() const {
    assertOnMainQueue("ImageView::contentMode");
    return mode_;
}

void ImageView::setContentMode(ContentMode mode) {
    assertOnMainQueue("ImageView::setContentMode");
    // The intrinsic size does not depend on the mode, so it is not invalidated.
    mode_ = mode;
}

Size ImageView::intrinsicContentSize() {
    assertOnMainQueue("ImageView::intrinsicContentSize");
    if (image_) return image_->size;
    return {noIntrinsicMetric, noIntrinsicMetric};
}

}  // namespace orbelan::platform
