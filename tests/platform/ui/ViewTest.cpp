/*
 * Checks the view tree and what hangs on it: ownership and layers, hit testing, resizing with the
 * superview, constraint layout and recorded animations. Frames are given in the superview's
 * coordinates, and they change either at once through the autoresizing mask or at the next layout
 * pass through constraints. An animated change sets the real value immediately and records how to
 * get there, while the presented value follows the platform clock. Completions arrive through the
 * main run loop, so a test has to advance the clock and also run the loop.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/dispatch/RunLoop.h"
#include "platform/time/Clock.h"
#include "platform/ui/View.h"

using namespace orbelan::platform;
using namespace std::chrono_literals;

TEST(View, SubviewsMoveBetweenParentsAndLiveWhileHeld) {
    auto a = std::make_shared<View>();
    auto b = std::make_shared<View>();
    auto child = std::make_shared<View>();
    a->addSubview(child);
    // Adding a view to a second parent takes it out of the first, and the layer tree follows the
    // same move.
    b->addSubview(child);
    EXPECT_TRUE(a->subviews().empty());
    ASSERT_EQ(b->subviews().size(), 1u);
    EXPECT_EQ(child->superview(), b);
    EXPECT_EQ(child->layer()->superlayer(), b->layer());
    EXPECT_TRUE(a->layer()->sublayers().empty());

    // A view cannot become its own ancestor's child.
    child->addSubview(b);
    EXPECT_EQ(b->superview(), nullptr);

    std::weak_ptr<View> weakChild = child;
    child.reset();
    ASSERT_FALSE(weakChild.expired());
    // The parent held the last lasting reference; the temporary from lock() keeps the child alive
    // during the call and is gone when the statement ends.
    weakChild.lock()->removeFromSuperview();
    EXPECT_TRUE(weakChild.expired());
    EXPECT_TRUE(b->subviews().empty());
}

TEST(View, HittableNeedsItselfAndEveryAncestorShownOpaqueAndTouchable) {
    auto root = std::make_shared<View>();
    auto child = std::make_shared<View>();
    root->addSubview(child);
    EXPECT_TRUE(child->isHittable());
    root->setHidden(true);
    EXPECT_FALSE(child->isHittable());
    // Each condition is put back before the next one is tried, so a failing check points at a
    // single cause.
    root->setHidden(false);
    root->setAlpha(0);
    EXPECT_FALSE(child->isHittable());
    root->setAlpha(1);
    child->setUserInteractionEnabled(false);
    EXPECT_FALSE(child->isHittable());
}

TEST(View, AFlexibleWidthTakesTheSuperviewsWidthChange) {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 100});
    auto flexible = std::make_shared<View>(Rect{10, 5, 300, 50});
    auto fixed = std::make_shared<View>(Rect{0, 0, 100, 20});
    auto constrained = std::make_shared<View>(Rect{0, 60, 100, 20});
    auto inner = std::make_shared<View>(Rect{0, 0, 300, 10});
    flexible->setAutoresizingMask(AutoresizingMask::flexibleWidth);
    constrained->setAutoresizingMask(AutoresizingMask::flexibleWidth);
    // This view has the same mask as the flexible one, but with translation off the mask is
    // ignored and its frame stays as it was.
    constrained->setTranslatesAutoresizingMaskIntoConstraints(false);
    inner->setAutoresizingMask(AutoresizingMask::flexibleWidth);
    for (auto& view : {flexible, fixed, constrained}) root->addSubview(view);
    flexible->addSubview(inner);

    // The width moves by the superview's change, not in proportion: 320 to 500 adds 180, so 300
    // becomes 480; 500 to 200 takes off 300, leaving 180. The last step changes only height and
    // origin, so the width stays at 180.
    const struct {
        Rect root;
        double width;
    } steps[] = {{{0, 0, 500, 200}, 480}, {{5, 5, 200, 100}, 180}, {{0, 0, 200, 300}, 180}};
    for (const auto& step : steps) {
        root->setFrame(step.root);
        EXPECT_EQ(flexible->frame(), (Rect{10, 5, step.width, 50}));
        EXPECT_EQ(inner->frame(), (Rect{0, 0, step.width, 10})) << "the change passes down";
        EXPECT_EQ(fixed->frame(), (Rect{0, 0, 100, 20}));
        EXPECT_EQ(constrained->frame(), (Rect{0, 60, 100, 20})) << "constraints place it";
    }
}

TEST(View, LayoutSolvesEdgeCentreAndSizeConstraints) {
    auto root = std::make_shared<View>(Rect{0, 0, 400, 800});
    auto pinned = std::make_shared<View>();
    auto badge = std::make_shared<View>();
    auto centred = std::make_shared<View>();
    // This view keeps mask translation on and has no constraints, so layout must leave its frame
    // alone.
    auto free = std::make_shared<View>(Rect{7, 8, 9, 10});
    root->addSubview(pinned);
    root->addSubview(centred);
    root->addSubview(free);
    pinned->addSubview(badge);
    // The three constrained views start with empty frames, so their geometry comes from the
    // constraints alone.
    for (auto& view : {pinned, badge, centred}) view->setTranslatesAutoresizingMaskIntoConstraints(false);

    LayoutConstraint::activate({
        pinned->leadingAnchor().constraint(root->leadingAnchor(), 10),
        pinned->trailingAnchor().constraint(root->trailingAnchor(), -10),
        pinned->topAnchor().constraint(root->topAnchor(), 20),
        pinned->heightAnchor().constraint(50),
        badge->widthAnchor().constraint(50),
        badge->heightAnchor().constraint(50),
        badge->topAnchor().constraint(pinned->topAnchor(), -5),
        badge->leadingAnchor().constraint(pinned->leadingAnchor(), -5),
        centred->widthAnchor().constraint(100),
        centred->heightAnchor().constraint(40),
        centred->centerXAnchor().constraint(root->centerXAnchor()),
        centred->centerYAnchor().constraint(root->centerYAnchor()),
    });
    root->layoutIfNeeded();

    // Trailing offsets are negative inwards: the left edge is at 10 and the right at 400 - 10 =
    // 390, which gives a width of 380.
    EXPECT_EQ(pinned->frame(), (Rect{10, 20, 380, 50}));
    // The badge is placed relative to pinned, its superview, so the offsets of -5 show up directly
    // as its origin.
    EXPECT_EQ(badge->frame(), (Rect{-5, -5, 50, 50}));
    // Centring gives (400 - 100) / 2 = 150 across and (800 - 40) / 2 = 380 down.
    EXPECT_EQ(centred->frame(), (Rect{150, 380, 100, 40}));
    EXPECT_EQ(free->frame(), (Rect{7, 8, 9, 10}));
    // A constraint is listed on the view whose anchor began it, so the badge's two constraints
    // against pinned are not counted here.
    EXPECT_EQ(pinned->constraints().size(), 4u);

    // A changed constant moves the view at the next layout; a deactivated constraint is dropped.
    auto top = pinned->constraints()[2];
    top->setConstant(100);
    EXPECT_TRUE(root->needsLayout());
    root->layoutIfNeeded();
    EXPECT_EQ(pinned->frame().y, 100);
    top->setActive(false);
    EXPECT_EQ(pinned->constraints().size(), 3u);
    EXPECT_FALSE(top->isActive());
}

TEST(View, AnimationRecordsTheChangeAndCompletesOnThePlatformClock) {
    // Time stands still until the test advances it, which makes the presented values exact.
    ScopedManualClock clock;
    auto view = std::make_shared<View>();
    view->setAlpha(0);
    bool finished = false;
    View::animate(
        3, [&] { view->setAlpha(1); }, [&](bool done) { finished = done; });

    // The property already has its final value when animate() returns; only the presented alpha
    // below still starts from 0.
    EXPECT_EQ(view->alpha(), 1);
    ASSERT_EQ(view->animations().size(), 1u);
    const auto fade = view->animations()[0];
    EXPECT_EQ(fade.property, PropertyAnimation::Property::alpha);
    EXPECT_EQ(fade.fromAlpha, 0);
    EXPECT_EQ(fade.toAlpha, 1);
    EXPECT_EQ(fade.duration, 3);
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 0);

    clock.advance(1500ms);
    // Half of the 3 seconds has passed, so the value lies halfway between 0 and 1.
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 0.5);
    // Running the loop here gives an early completion the chance to show itself before the check
    // that it has not run.
    RunLoop::main().runUntilIdle(100ms);
    EXPECT_FALSE(finished);

    clock.advance(1500ms);
    // The five seconds only limit the wait; the loop stops as soon as the completion has set the
    // flag.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return finished; }, 5s));
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 1);

    // Changes made outside an animation block are not recorded.
    view->setAlpha(0.2);
    EXPECT_EQ(view->animations().size(), 1u);
}
