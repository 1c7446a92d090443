/*
 * Keeps a tree of views on the main queue. A parent owns its subviews and each child points back
 * weakly, so the tree has no ownership cycle. Changing the tree or adding a constraint only marks
 * the parent; layoutIfNeeded() then works downwards, and layoutSubviews() gathers a child's
 * constraints per axis, solves them and writes the frame with setFrame(). Frame and alpha changes
 * made inside an animate() block take effect at once and also leave a timed record, from which
 * presentationAlpha() derives the alpha at the present moment.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <chrono>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/time/Clock.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace orbelan::platform {
namespace {

// The animate() call whose block is running, if any; nested calls stack through the local in animate().
struct AnimationScope {
    double duration = 0;
    double delay = 0;
    Clock::TimePoint start;
};
// Null outside an animate() block, which is how the setters know whether to record a change.
AnimationScope* gAnimationScope GUARDED_BY(mainQueueRole) = nullptr;

// Negative input counts as zero, so a negative delay can't start an animation before its block
// ran.
Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(0.0, value)));
}

// Left equals leading and right equals trailing, so layout is left to right. notAnAttribute gives
// 0, which leaves only a constraint's constant.
double attributeValue(const Rect& rect, LayoutAttribute attribute) {
    switch (attribute) {
        case LayoutAttribute::left:
        case LayoutAttribute::leading: return rect.x;
        case LayoutAttribute::right:
        case LayoutAttribute::trailing: return rect.maxX();
        case LayoutAttribute::top: return rect.y;
        case LayoutAttribute::bottom: return rect.maxY();
        case LayoutAttribute::width: return rect.width;
        case LayoutAttribute::height: return rect.height;
        case LayoutAttribute::centerX: return rect.x + rect.width / 2;
        case LayoutAttribute::centerY: return rect.y + rect.height / 2;
        case LayoutAttribute::notAnAttribute: break;
    }
    return 0;
}

// What the constraints fix along one axis.
struct Axis {
    // Start is left or top and end is right or bottom, in the superview's coordinates; unset means
    // no usable constraint named it.
    std::optional<double> start;
    std::optional<double> end;
    std::optional<double> center;
    std::optional<double> length;

    // Position and size come in as the current values and stay where nothing fixes them. An
    // explicit length wins over the span between both edges, which wins over an intrinsic size of
    // zero or more. Start wins over end and end over center, so with start, end and length all
    // set, end is ignored.
    void solve(double& position, double& size, double intrinsic) const {
        double resolved = size;
        if (length) {
            resolved = *length;
        } else if (start && end) {
            resolved = *end - *start;
        } else if (intrinsic >= 0) {
            resolved = intrinsic;
        }
        if (start) {
            position = *start;
        } else if (end) {
            // Needs the size resolved above: end 200 with length 50 gives position 150, while
            // center 200 would give 175.
            position = *end - resolved;
        } else if (center) {
            position = *center - resolved / 2;
        }
        size = resolved;
    }
};

}  // namespace

// The frame goes straight to the layer, not through setFrame(), so creating a view inside an
// animate() block records nothing.
View::View(Rect frame) : layer_(std::make_shared<Layer>()), frame_(frame) { layer_->setFrame(frame); }

View::~View() = default;

Rect View::frame() const {
    assertOnMainQueue("View::frame");
    return frame_;
}

void View::setFrame(Rect frame) {
    assertOnMainQueue("View::setFrame");
    // Must come before frame_ is overwritten, since the old frame is where the animation starts.
    if (gAnimationScope && frame != frame_) {
        PropertyAnimation animation;
        animation.property = PropertyAnimation::Property::frame;
        animation.fromFrame = frame_;
        animation.toFrame = frame;
        record(animation);
    }
    const double widthChange = frame.width - frame_.width;
    frame_ = frame;
    layer_->setFrame(frame);
    if (widthChange == 0) return;
    // A subview with a flexible width takes the whole change, its margins staying as they are.
    for (const auto& child : std::vector<std::shared_ptr<View>>(subviews_)) {
        // The mask must be exactly flexibleWidth. Subviews placed by constraints are left to
        // layoutSubviews().
        if (!child->translatesAutoresizingMask_ || child->autoresizingMask_ != AutoresizingMask::flexibleWidth) {
            continue;
        }
        Rect resized = child->frame_;
        resized.width += widthChange;
        // Calling setFrame() carries the change further down and records it in a running animation
        // block. When this view grows from 300 to 320, a subview 280 wide becomes 300.
        child->setFrame(resized);
    }
}

Rect View::bounds() const {
    assertOnMainQueue("View::bounds");
    return {0, 0, frame_.width, frame_.height};
}

bool View::isHidden() const {
    assertOnMainQueue("View::isHidden");
    return hidden_;
}

void View::setHidden(bool hidden) {
    assertOnMainQueue("View::setHidden");
    hidden_ = hidden;
    layer_->setHidden(hidden);
}

double View::alpha() const {
    assertOnMainQueue("View::alpha");
    return alpha_;
}

void View::setAlpha(double alpha) {
    assertOnMainQueue("View::setAlpha");
    // Clamped first, so that the comparison and the record use the stored value: 1.4 on a view
    // already at 1 records nothing.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (gAnimationScope && alpha != alpha_) {
        PropertyAnimation animation;
        animation.property = PropertyAnimation::Property::alpha;
        animation.fromAlpha = alpha_;
        animation.toAlpha = alpha;
        record(animation);
    }
    alpha_ = alpha;
}

double View::presentationAlpha() const {
    assertOnMainQueue("View::presentationAlpha");
    // Searched from the back because the newest alpha animation decides.
    for (auto it = animations_.rbegin(); it != animations_.rend(); ++it) {
        if (it->property != PropertyAnimation::Property::alpha) continue;
        const auto begin = it->start + seconds(it->delay);
        const auto now = Clock::now();
        // During the delay the starting alpha still shows, although alpha_ already holds the
        // target.
        if (now < begin) return it->fromAlpha;
        const auto elapsed = std::chrono::duration<double>(now - begin).count();
        // The test for a zero duration also protects the division below.
        if (it->duration <= 0 || elapsed >= it->duration) return alpha_;
        // Linear: going from 1 to 0 over 2 seconds, the value after 0.5 seconds is 1 + (0 - 1) *
        // 0.25 = 0.75.
        return it->fromAlpha + (it->toAlpha - it->fromAlpha) * (elapsed / it->duration);
    }
    return alpha_;
}

std::optional<Color> View::backgroundColor() const {
    assertOnMainQueue("View::backgroundColor");
    return backgroundColor_;
}

void View::setBackgroundColor(std::optional<Color> color) {
    assertOnMainQueue("View::setBackgroundColor");
    backgroundColor_ = color;
}

bool View::isOpaque() const {
    assertOnMainQueue("View::isOpaque");
    return opaque_;
}

void View::setOpaque(bool opaque) {
    assertOnMainQueue("View::setOpaque");
    opaque_ = opaque;
}

std::optional<Color> View::tintColor() const {
    assertOnMainQueue("View::tintColor");
    return tintColor_;
}

void View::setTintColor(std::optional<Color> color) {
    assertOnMainQueue("View::setTintColor");
    tintColor_ = color;
}

bool View::isUserInteractionEnabled() const {
    assertOnMainQueue("View::isUserInteractionEnabled");
    return userInteractionEnabled_;
}

void View::setUserInteractionEnabled(bool enabled) {
    assertOnMainQueue("View::setUserInteractionEnabled");
    userInteractionEnabled_ = enabled;
}

bool View::translatesAutoresizingMaskIntoConstraints() const {
    assertOnMainQueue("View::translatesAutoresizingMaskIntoConstraints");
    return translatesAutoresizingMask_;
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
    assertOnMainQueue("View::setTranslatesAutoresizingMaskIntoConstraints");
    translatesAutoresizingMask_ = translates;
}

AutoresizingMask View::autoresizingMask() const {
    assertOnMainQueue("View::autoresizingMask");
    return autoresizingMask_;
}

void View::setAutoresizingMask(AutoresizingMask mask) {
    assertOnMainQueue("View::setAutoresizingMask");
    autoresizingMask_ = mask;
}

std::shared_ptr<View> View::superview() const {
    assertOnMainQueue("View::superview");
    return superview_.lock();
}

std::vector<std::shared_ptr<View>> View::subviews() const {
    assertOnMainQueue("View::subviews");
    return subviews_;
}

void View::addSubview(const std::shared_ptr<View>& view) {
    assertOnMainQueue("View::addSubview");
    // Adding an ancestor would close a loop in the tree, and the walks up through superview_ would
    // never end.
    if (!view || view.get() == this || isDescendant(*view)) return;
    // The argument may refer to an element of the old parent's subviews_, which the removal
    // erases, so a copy is used from here on.
    auto keep = view;
    // Detaching first keeps a view under one parent; a subview added again moves to the end.
    keep->removeFromSuperview();
    subviews_.push_back(keep);
    keep->superview_ = weak_from_this();
    layer_->addSublayer(keep->layer_);
    setNeedsLayout();
}

void View::removeFromSuperview() {
    assertOnMainQueue("View::removeFromSuperview");
    auto parent = superview_.lock();
    superview_.reset();
    layer_->removeFromSuperlayer();
    if (!parent) return;
    // The parent may hold the last reference; keep this view alive until the call returns.
    auto keep = weak_from_this().lock();
    auto& siblings = parent->subviews_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [this](const std::shared_ptr<View>& view) { return view.get() == this; }),
                   siblings.end());
    parent->setNeedsLayout();
}

// Walks up from this view, which counts as a descendant of itself.
bool View::isDescendant(const View& view) const {
    assertOnMainQueue("View::isDescendant");
    for (const View* current = this; current != nullptr;) {
        if (current == &view) return true;
        auto parent = current->superview_.lock();
        current = parent.get();
    }
    return false;
}

// One failing view on the way to the root is enough to block the tap. The test reads alpha_, not
// presentationAlpha(), so a view fading in can be hit as soon as its target alpha is set.
bool View::isHittable() const {
    assertOnMainQueue("View::isHittable");
    for (auto current = weak_from_this().lock(); current; current = current->superview_.lock()) {
        if (current->hidden_ || current->alpha_ < 0.01 || !current->userInteractionEnabled_) return false;
    }
    return true;
}

// weak_from_this() is empty until a shared_ptr owns the view, so an anchor taken in a constructor
// would refer to no view.
LayoutAnchor View::anchor(LayoutAttribute attribute) { return {weak_from_this(), attribute}; }
LayoutAnchor View::leadingAnchor() { return anchor(LayoutAttribute::leading); }
LayoutAnchor View::trailingAnchor() { return anchor(LayoutAttribute::trailing); }
LayoutAnchor View::leftAnchor() { return anchor(LayoutAttribute::left); }
LayoutAnchor View::rightAnchor() { return anchor(LayoutAttribute::right); }
LayoutAnchor View::topAnchor() { return anchor(LayoutAttribute::top); }
LayoutAnchor View::bottomAnchor() { return anchor(LayoutAttribute::bottom); }
LayoutAnchor View::widthAnchor() { return anchor(LayoutAttribute::width); }
LayoutAnchor View::heightAnchor() { return anchor(LayoutAttribute::height); }
LayoutAnchor View::centerXAnchor() { return anchor(LayoutAttribute::centerX); }
LayoutAnchor View::centerYAnchor() { return anchor(LayoutAttribute::centerY); }

std::vector<std::shared_ptr<LayoutConstraint>> View::constraints() const {
    assertOnMainQueue("View::constraints");
    return constraints_;
}

void View::installConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
    assertOnMainQueue("View::installConstraint");
    constraints_.push_back(constraint);
    // The superview is marked because its layoutSubviews() is what reads this view's constraints.
    // Without one, addSubview() does the marking later.
    if (auto parent = superview_.lock()) parent->setNeedsLayout();
}

void View::uninstallConstraint(const LayoutConstraint* constraint) {
    assertOnMainQueue("View::uninstallConstraint");
    constraints_.erase(std::remove_if(constraints_.begin(), constraints_.end(),
                                      [constraint](const auto& held) { return held.get() == constraint; }),
                       constraints_.end());
}

Size View::intrinsicContentSize() { return {noIntrinsicMetric, noIntrinsicMetric}; }

void View::invalidateIntrinsicContentSize() {
    assertOnMainQueue("View::invalidateIntrinsicContentSize");
    ++invalidations_;
    if (auto parent = superview_.lock()) parent->setNeedsLayout();
}

int View::intrinsicContentSizeInvalidations() const {
    assertOnMainQueue("View::intrinsicContentSizeInvalidations");
    return invalidations_;
}

void View::setNeedsLayout() {
    assertOnMainQueue("View::setNeedsLayout");
    needsLayout_ = true;
}

bool View::needsLayout() const {
    assertOnMainQueue("View::needsLayout");
    return needsLayout_;
}

void View::layoutIfNeeded() {
    assertOnMainQueue("View::layoutIfNeeded");
    // Cleared before the pass, so that a setNeedsLayout() made during it is kept. The flag isn't
    // tested: each call lays out the whole subtree.
    needsLayout_ = false;
    ++layoutCount_;
    layoutSubviews();
    // Subviews come second because their own layout depends on the size just given to them.
    // Looping over a copy allows subviews_ to change meanwhile.
    for (const auto& child : std::vector<std::shared_ptr<View>>(subviews_)) child->layoutIfNeeded();
}

int View::layoutCount() const {
    assertOnMainQueue("View::layoutCount");
    return layoutCount_;
}

void View::layoutSubviews() {
    assertOnMainQueue("View::layoutSubviews");
    // Subview frames are relative to this view, so its edges are measured from zero and not from
    // frame_.
    const Rect ownBounds = bounds();
    for (const auto& child : std::vector<std::shared_ptr<View>>(subviews_)) {
        if (child->translatesAutoresizingMask_ || child->constraints_.empty()) continue;
        Axis horizontal;
        Axis vertical;
        for (const auto& constraint : child->constraints_) {
            if (constraint->relation() != LayoutRelation::equal) continue;
            double value = constraint->constant();
            if (auto second = constraint->secondItem()) {
                Rect reference;
                if (second.get() == this) {
                    reference = ownBounds;
                } else if (second->superview_.lock().get() == this) {
                    // Siblings earlier in subviews_ have already been placed in this pass; later
                    // ones still show their previous frame.
                    reference = second->frame_;
                } else {
                    continue;  // relations across the hierarchy are left to a real layout engine
                }
                // A reference edge at 320 with multiplier 1 and constant -16 gives 304.
                value += attributeValue(reference, constraint->secondAttribute()) * constraint->multiplier();
            } else if (constraint->firstAttribute() != LayoutAttribute::width &&
                       constraint->firstAttribute() != LayoutAttribute::height) {
                // Without a second item a bare number can only be a width or height; a position
                // has nothing to be measured from.
                continue;
            }
            // When several constraints set the same slot, the last one in constraints_ wins.
            switch (constraint->firstAttribute()) {
                case LayoutAttribute::left:
                case LayoutAttribute::leading: horizontal.start = value; break;
                case LayoutAttribute::right:
                case LayoutAttribute::trailing: horizontal.end = value; break;
                case LayoutAttribute::centerX: horizontal.center = value; break;
                case LayoutAttribute::width: horizontal.length = value; break;
                case LayoutAttribute::top: vertical.start = value; break;
                case LayoutAttribute::bottom: vertical.end = value; break;
                case LayoutAttribute::centerY: vertical.center = value; break;
                case LayoutAttribute::height: vertical.length = value; break;
                case LayoutAttribute::notAnAttribute: break;
            }
        }
        Rect placed = child->frame_;
        const Size intrinsic = child->intrinsicContentSize();
        horizontal.solve(placed.x, placed.width, intrinsic.width);
        vertical.solve(placed.y, placed.height, intrinsic.height);
        // Using setFrame() means that layout run inside an animate() block is animated too.
        child->setFrame(placed);
    }
}

void View::addGestureRecognizer(const std::shared_ptr<TapGestureRecognizer>& recognizer) {
    assertOnMainQueue("View::addGestureRecognizer");
    if (!recognizer) return;
    recognizers_.push_back(recognizer);
    // A recogniser knows one view at a time; attaching it again replaces the earlier link.
    recognizer->attach(weak_from_this());
}

std::vector<std::shared_ptr<TapGestureRecognizer>> View::gestureRecognizers() const {
    assertOnMainQueue("View::gestureRecognizers");
    return recognizers_;
}

void View::animate(double duration, double delay, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    assertOnMainQueue("View::animate");
    AnimationScope scope{duration, delay, Clock::now()};
    // A nested call applies its own timing while its block runs, and restoring the outer scope
    // gives the rest of the outer block its timing back. The scope is a local, so the global must
    // not point to it after this call.
    AnimationScope* outer = gAnimationScope;
    gAnimationScope = &scope;
    if (animations) animations();
    gAnimationScope = outer;
    if (!completion) return;
    // Scheduled by time alone, even if the block recorded nothing: duration 0.3 and delay 0.1 make
    // it due after 0.4 seconds.
    DispatchQueue::main()->asyncAfter(seconds(duration + delay),
                                      [completion = std::move(completion)] { completion(true); });
}

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion) {
    animate(duration, 0, animations, std::move(completion));
}

std::vector<PropertyAnimation> View::animations() const {
    assertOnMainQueue("View::animations");
    return animations_;
}

// Call only while an animate() block runs, since gAnimationScope is dereferenced unchecked;
// setFrame() and setAlpha() test it first. All changes in one block share its start time.
void View::record(PropertyAnimation animation) {
    assertOnMainQueue("View::record");
    animation.duration = gAnimationScope->duration;
    animation.delay = gAnimationScope->delay;
    animation.start = gAnimationScope->start;
    animations_.push_back(animation);
}

}  // namespace orbelan::platform
