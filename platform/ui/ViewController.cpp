/*
 * Links controllers into modal chains and runs their appearance callbacks synchronously. The
 * presenter owns what it presents through presented_, while the link back, presenting_, is weak,
 * so the pair makes no ownership cycle. present() sets both links and loads the view before the
 * appear callbacks; dismiss() takes a chain down from its far end, and the destructor runs the
 * disappear callbacks of a controller still presented.
 */
#include "platform/ui/ViewController.h"

#include "platform/device/Screen.h"

namespace orbelan::platform {

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // A presenter that goes away takes what it presented off the screen, so that a presented controller
    // drops what it holds only while shown.
    if (auto leaving = std::move(presented_)) {
        leaving->presenting_.reset();
        leaving->viewWillDisappear(false);
        leaving->viewDidDisappear(false);
    }
}

std::shared_ptr<View> ViewController::view() {
    assertOnMainQueue("ViewController::view");
    if (!view_) {
        view_ = loadView();
        if (!view_) view_ = std::make_shared<View>();
        // view_ is already set here, so an override of viewDidLoad() can call view() without
        // starting a second load.
        viewDidLoad();
    }
    return view_;
}

bool ViewController::isViewLoaded() const {
    assertOnMainQueue("ViewController::isViewLoaded");
    return view_ != nullptr;
}

std::shared_ptr<View> ViewController::loadView() {
    const auto screen = Screen::bounds();
    return std::make_shared<View>(Rect{screen.x, screen.y, screen.width, screen.height});
}

ModalPresentationStyle ViewController::modalPresentationStyle() const {
    assertOnMainQueue("ViewController::modalPresentationStyle");
    return style_;
}

void ViewController::setModalPresentationStyle(ModalPresentationStyle style) {
    assertOnMainQueue("ViewController::setModalPresentationStyle");
    style_ = style;
}

void ViewController::present(const std::shared_ptr<ViewController>& controller, bool animated,
                             std::function<void()> completion) {
    assertOnMainQueue("ViewController::present");
    if (!controller || controller.get() == this || presented_ || controller->presenting_.lock()) return;
    presented_ = controller;
    // Both links stand before the first callback, so the overrides run below can already ask for
    // the presenter.
    controller->presenting_ = weak_from_this();
    controller->view();
    controller->viewWillAppear(animated);
    controller->viewDidAppear(animated);
    if (completion) completion();
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    assertOnMainQueue("ViewController::dismiss");
    if (!presented_) {
        if (auto presenter = presenting_.lock()) presenter->dismiss(animated, std::move(completion));
        return;
    }
    // The presenter holds the presented controller; keep it (and this one) alive through its callbacks.
    auto keepSelf = weak_from_this().lock();
    auto leaving = std::move(presented_);
    presented_.reset();
    // What the leaving controller itself presents goes first. If A presents B and B presents C,
    // A's dismiss() gives C its disappear callbacks before B; C's dismiss() finds nothing
    // presented by C, passes to B and takes off C alone.
    if (leaving->presented_) leaving->dismiss(animated);
    leaving->viewWillDisappear(animated);
    // The link is cut between the callbacks: viewWillDisappear() can still reach the presenter,
    // viewDidDisappear() finds none.
    leaving->presenting_.reset();
    leaving->viewDidDisappear(animated);
    if (completion) completion();
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    assertOnMainQueue("ViewController::presentedViewController");
    return presented_;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    assertOnMainQueue("ViewController::presentingViewController");
    return presenting_.lock();
}

}  // namespace orbelan::platform
