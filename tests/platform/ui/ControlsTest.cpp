/*
 * Checks buttons, image views, activity indicators and tap recognizers without a window: tap and
 * fire take the place of a person's touch and report whether the action ran. Both depend on the
 * state of the view, which the cases change step by step, so the order of the calls matters.
 * Images come from the kit's bundle in the shared resource registry.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ResourceRegistry.h"
#include "platform/ui/TapGestureRecognizer.h"

using namespace orbelan::platform;

TEST(Controls, ButtonTapSendsTouchUpInsideOnlyWhenAPersonCouldTouchIt) {
    auto parent = std::make_shared<View>();
    auto button = std::make_shared<Button>();
    parent->addSubview(button);
    int taps = 0;
    Control* sender = nullptr;
    button->addAction(ControlEvent::touchUpInside, [&](Control& from) {
        ++taps;
        sender = &from;
    });
    // An action for another event: if a tap ran it too, taps would be 101 instead of 1.
    button->addAction(ControlEvent::valueChanged, [&](Control&) { taps += 100; });

    struct Case {
        const char* what;
        bool hidden;
        double alpha;
        bool enabled;
        bool parentHidden;
        bool sent;
    };
    // The rows after the first differ from it in one property, so a refused tap has a single
    // cause.
    const Case cases[] = {
        {"shown", false, 1, true, false, true},
        {"hidden", true, 1, true, false, false},
        {"transparent", false, 0, true, false, false},
        {"disabled", false, 1, false, false, false},
        {"inside a hidden parent", false, 1, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All four properties are set for each row, so nothing carries over from the row before.
        button->setHidden(c.hidden);
        button->setAlpha(c.alpha);
        button->setEnabled(c.enabled);
        parent->setHidden(c.parentHidden);
        taps = 0;
        EXPECT_EQ(button->tap(), c.sent);
        EXPECT_EQ(taps, c.sent ? 1 : 0);
    }
    EXPECT_EQ(sender, button.get());
}

TEST(Controls, ButtonImagesFallBackToTheNormalState) {
    auto close = ResourceRegistry::shared().image(ResourceBundle::kit, "close", ".png");
    ASSERT_TRUE(close);
    Button button(Button::Type::custom);
    EXPECT_FALSE(button.currentImage());
    button.setImage(close);
    // No image has been set for the selected state yet, so the normal one is given.
    EXPECT_EQ(button.image(ControlState::selected), close);
    // A copy that differs in name alone: the name tells which image is current, while the size
    // expected below stays that of close.
    auto other = *close;
    other.name = "other";
    button.setImage(other, ControlState::selected);
    button.setSelected(true);
    EXPECT_EQ(button.currentImage()->name, "other");
    EXPECT_EQ(button.intrinsicContentSize(), close->size);
    // Clearing the selected image while the button is still selected brings the normal one back.
    button.setImage(std::nullopt, ControlState::selected);
    EXPECT_EQ(button.currentImage()->name, "close");
}

TEST(Controls, ActivityIndicatorShowsOnlyWhileSpinning) {
    ActivityIndicatorView indicator;
    EXPECT_TRUE(indicator.isHidden());
    indicator.startAnimating();
    EXPECT_TRUE(indicator.isAnimating());
    EXPECT_FALSE(indicator.isHidden());
    indicator.stopAnimating();
    EXPECT_TRUE(indicator.isHidden());
    indicator.setHidesWhenStopped(false);
    // The stop above hid the view, and turning the setting off is not relied on to show it again,
    // so it is shown by hand before the next round.
    indicator.setHidden(false);
    indicator.startAnimating();
    indicator.stopAnimating();
    EXPECT_FALSE(indicator.isHidden());
}

TEST(Controls, TapRecogniserRunsItsActionForAVisibleView) {
    int fired = 0;
    auto recognizer = std::make_shared<TapGestureRecognizer>([&](TapGestureRecognizer&) { ++fired; });
    EXPECT_FALSE(recognizer->fire());  // not on a view yet
    auto view = std::make_shared<ImageView>();
    view->addGestureRecognizer(recognizer);
    EXPECT_EQ(recognizer->view(), view);
    EXPECT_TRUE(recognizer->fire());
    view->setHidden(true);
    EXPECT_FALSE(recognizer->fire());
    // Shown again, so that being disabled is the one thing that stops the next fire.
    view->setHidden(false);
    recognizer->setEnabled(false);
    EXPECT_FALSE(recognizer->fire());
    // Of the four calls to fire, the one on a visible view with the recognizer enabled ran the
    // action.
    EXPECT_EQ(fired, 1);
}

TEST(Controls, ImageViewTakesItsImagesSize) {
    ImageView view;
    // Without an image the view has no size of its own, which both dimensions report as
    // noIntrinsicMetric.
    EXPECT_EQ(view.intrinsicContentSize(), (Size{View::noIntrinsicMetric, View::noIntrinsicMetric}));
    view.setImage(ResourceRegistry::shared().image(ResourceBundle::kit, "close"));
    EXPECT_EQ(view.intrinsicContentSize(), (Size{30, 30}));
    // Setting the image invalidates the size once; the two reads of the size add nothing.
    EXPECT_EQ(view.intrinsicContentSizeInvalidations(), 1);
}
