/*
 * Builds a fixed medium layout around a NativeAdView and shows it as a subview. Both make
 * functions construct the view first and then run loadTemplate, which needs shared_from_this and
 * so cannot run in the constructor. The content view is remembered only weakly; being a subview is
 * what keeps it alive. loadTemplate can be called again and swaps the old content for a new one.
 */
#include "orbelan/Ads/Native/NativeAdTemplateView.h"

#include <utility>

#include "platform/system/Console.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace orbelan {
namespace {

// The medium layout: icon and title on top, the main image or the video below, then the texts and the
// call to action.
std::shared_ptr<NativeAdView> buildMediumLayout(double width) {
    using Outlet = NativeAdView::LabelOutlet;
    // The height is fixed at 320 and the widths follow the argument: at width 320 the title starts
    // at x 56 and is 256 wide, leaving a margin of 8 on the right.
    auto content = NativeAdView::make({0, 0, width, 320});
    content->setIconImage(std::make_shared<platform::ImageView>(platform::Rect{8, 8, 40, 40}));
    content->setLabel(Outlet::title, std::make_shared<platform::Label>(platform::Rect{56, 8, width - 64, 20}));
    content->setLabel(Outlet::sponsored, std::make_shared<platform::Label>(platform::Rect{56, 30, width - 64, 18}));
    content->setMainImage(std::make_shared<platform::ImageView>(platform::Rect{0, 56, width, 180}));
    // Takes the same rectangle as the main image, y 56 to 236, so moving one means moving the
    // other. The description starts 8 below it, at 244.
    content->attachMediaView(AdMediaView::make(platform::Rect{0, 56, width, 180}));
    content->setLabel(Outlet::desc, std::make_shared<platform::Label>(platform::Rect{8, 244, width - 16, 40}));
    content->setLabel(Outlet::ctaDescription,
                      std::make_shared<platform::Label>(platform::Rect{8, 290, width - 16, 24}));
    return content;
}

}  // namespace

std::string_view NativeAdTemplateView::rawValue(TemplateType type) {
    switch (type) {
        case TemplateType::defaultTemplate: return "Default";
        case TemplateType::medium: return "Medium";
        case TemplateType::article: return "Article";
    }
    // Reached only by a value outside the three enumerators, such as one made by a cast.
    return "Medium";
}

std::optional<NativeAdTemplateView::TemplateType> NativeAdTemplateView::templateType(std::string_view raw) {
    // Compares through rawValue, so the names are spelled in one place. The match is exact:
    // "medium" gives none. A new type has to be added to this list as well.
    for (auto type : {TemplateType::defaultTemplate, TemplateType::medium, TemplateType::article}) {
        if (rawValue(type) == raw) return type;
    }
    return std::nullopt;
}

NativeAdTemplateView::NativeAdTemplateView(platform::Rect frame) : platform::View(frame) {}

std::shared_ptr<NativeAdTemplateView> NativeAdTemplateView::make(platform::Rect frame) {
    std::shared_ptr<NativeAdTemplateView> view(new NativeAdTemplateView(frame));
    view->loadTemplate();
    return view;
}

std::shared_ptr<NativeAdTemplateView> NativeAdTemplateView::make(platform::Rect frame, std::string templateName) {
    auto view = make(frame);
    // The layout is already built when the name is stored.
    view->templateName_ = std::move(templateName);
    return view;
}

std::shared_ptr<NativeAdView> NativeAdTemplateView::contentView() const {
    platform::assertOnMainQueue("NativeAdTemplateView::contentView");
    return contentView_.lock();
}

void NativeAdTemplateView::setContentView(const std::shared_ptr<NativeAdView>& view) {
    platform::assertOnMainQueue("NativeAdTemplateView::setContentView");
    // Only records the view: it neither adds it as a subview nor removes the former one, so the
    // caller must keep the view alive.
    contentView_ = view;
}

void NativeAdTemplateView::loadTemplate() {
    platform::assertOnMainQueue("NativeAdTemplateView::loadTemplate");
    if (auto old = contentView()) {
        // Without this removal, each further call would stack another layout on the old one.
        old->removeFromSuperview();
        contentView_.reset();
    }
    // Only the medium layout exists, and the template type never changes from it.
    auto content = buildMediumLayout(bounds().width);
    // The member is weak, so the local content is what holds the new view until addSubview at the
    // end.
    setContentView(content);
    content->setAutoresizingMask(platform::AutoresizingMask::flexibleWidth);
    content->setUserInteractionEnabled(true);
    // The handler ends up inside this view's own subview, so a strong pointer here would form a
    // cycle and keep the view from being freed.
    std::weak_ptr<NativeAdTemplateView> weak = std::static_pointer_cast<NativeAdTemplateView>(shared_from_this());
    content->addGestureRecognizer(
        std::make_shared<platform::TapGestureRecognizer>([weak](platform::TapGestureRecognizer&) {
            if (auto self = weak.lock()) self->onClicked();
        }));
    addSubview(content);
}

void NativeAdTemplateView::onClicked() { platform::Console::writeLine("Tets"); }

}  // namespace orbelan
