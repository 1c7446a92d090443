#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Export.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/PropertyAnimation.h"

namespace orbelan::platform {

class TapGestureRecognizer;

/// Which of a view's dimensions follow its superview's size when that changes; only the width is modelled.
enum class AutoresizingMask { none, flexibleWidth };

/// A headless view: a rectangle in its superview with the state the kit sets (frame, hidden flag, alpha,
/// colours, layer, subviews, constraints, gesture recognisers) and no drawing. Views live in
/// std::shared_ptr (the hierarchy holds subviews strongly and superviews weakly); a view type that must
/// refer to itself while it is being built does so in a factory after construction. Main queue only.
/// Its completions and handlers must not throw: a throw ends the process on a kit thread, and leaves the kit's work
/// half done on the main thread.
class ORBELAN_EXPORT View : public std::enable_shared_from_this<View> {
public:
    /// An intrinsic dimension the view does not have.
    static constexpr double noIntrinsicMetric = -1;

    explicit View(Rect frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Rect frame() const;
    /// Moves the view; inside animate() the move is recorded as an animation.
    void setFrame(Rect frame);
    /// The view's own space: origin zero, the frame's size.
    Rect bounds() const;
    bool isHidden() const;
    void setHidden(bool hidden);
    double alpha() const;
    /// Sets the opacity; inside animate() the change is recorded as an animation.
    void setAlpha(double alpha);
    /// The opacity as it shows at the platform clock's now, part way through a running fade.
    double presentationAlpha() const;
    std::optional<Color> backgroundColor() const;
    void setBackgroundColor(std::optional<Color> color);
    bool isOpaque() const;
    void setOpaque(bool opaque);
    std::optional<Color> tintColor() const;
    void setTintColor(std::optional<Color> color);
    bool isUserInteractionEnabled() const;
    void setUserInteractionEnabled(bool enabled);
    /// Whether the frame comes from autoresizing (true) or from constraints.
    bool translatesAutoresizingMaskIntoConstraints() const;
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates);
    /// How the frame follows the superview's size while it comes from autoresizing; none by default.
    AutoresizingMask autoresizingMask() const;
    void setAutoresizingMask(AutoresizingMask mask);
    /// The backing layer (corner radius, masking, border).
    const std::shared_ptr<Layer>& layer() const { return layer_; }

    std::shared_ptr<View> superview() const;
    std::vector<std::shared_ptr<View>> subviews() const;
    /// Adds view on top of the subviews, moving it from any other superview.
    void addSubview(const std::shared_ptr<View>& view);
    /// Detaches the view from its superview; nothing happens without one.
    void removeFromSuperview();
    /// Whether this view is view or lies below it.
    bool isDescendant(const View& view) const;
    /// Whether a person could see and touch the view: it and every ancestor are shown, at an alpha of 0.01 or more
    /// (the value set, which a fade in animate() reaches at once) and take touches.
    bool isHittable() const;

    LayoutAnchor leadingAnchor();
    LayoutAnchor trailingAnchor();
    LayoutAnchor leftAnchor();
    LayoutAnchor rightAnchor();
    LayoutAnchor topAnchor();
    LayoutAnchor bottomAnchor();
    LayoutAnchor widthAnchor();
    LayoutAnchor heightAnchor();
    LayoutAnchor centerXAnchor();
    LayoutAnchor centerYAnchor();
    /// The active constraints whose first item is this view.
    std::vector<std::shared_ptr<LayoutConstraint>> constraints() const;

    /// The natural size; noIntrinsicMetric in a dimension the view has none in.
    virtual Size intrinsicContentSize();
    /// Tells layout that the natural size changed.
    void invalidateIntrinsicContentSize();
    /// How often invalidateIntrinsicContentSize() ran (tests).
    int intrinsicContentSizeInvalidations() const;
    void setNeedsLayout();
    bool needsLayout() const;
    /// Lays the subtree out now: every view's layoutSubviews(), top down.
    void layoutIfNeeded();
    /// How often layoutSubviews() ran (tests).
    int layoutCount() const;

    /// Adds recognizer, which fires for a tap on this view from then on.
    void addGestureRecognizer(const std::shared_ptr<TapGestureRecognizer>& recognizer);
    /// The recognisers added to this view, oldest first: a host fires one when a person taps what it draws here.
    std::vector<std::shared_ptr<TapGestureRecognizer>> gestureRecognizers() const;

    /// Runs animations at once, recording every alpha and frame change it makes as lasting duration
    /// seconds after delay; completion(true) runs on the main queue when the platform clock reaches the end.
    static void animate(double duration, double delay, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    /// Shorthand without delay.
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    /// The animations recorded on this view, oldest first.
    std::vector<PropertyAnimation> animations() const;

protected:
    /// Places the subviews from their constraints (equal relations between a subview and its superview,
    /// its siblings or a constant); subclasses may add their own placement.
    virtual void layoutSubviews();

private:
    friend class LayoutConstraint;
    void installConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void uninstallConstraint(const LayoutConstraint* constraint);
    LayoutAnchor anchor(LayoutAttribute attribute);
    void record(PropertyAnimation animation);

    std::shared_ptr<Layer> layer_;
    Rect frame_ GUARDED_BY(mainQueueRole);
    bool hidden_ GUARDED_BY(mainQueueRole) = false;
    double alpha_ GUARDED_BY(mainQueueRole) = 1;
    std::optional<Color> backgroundColor_ GUARDED_BY(mainQueueRole);
    bool opaque_ GUARDED_BY(mainQueueRole) = true;
    std::optional<Color> tintColor_ GUARDED_BY(mainQueueRole);
    bool userInteractionEnabled_ GUARDED_BY(mainQueueRole) = true;
    bool translatesAutoresizingMask_ GUARDED_BY(mainQueueRole) = true;
    AutoresizingMask autoresizingMask_ GUARDED_BY(mainQueueRole) = AutoresizingMask::none;
    std::weak_ptr<View> superview_ GUARDED_BY(mainQueueRole);
    std::vector<std::shared_ptr<View>> subviews_ GUARDED_BY(mainQueueRole);
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_ GUARDED_BY(mainQueueRole);
    std::vector<std::shared_ptr<TapGestureRecognizer>> recognizers_ GUARDED_BY(mainQueueRole);
    std::vector<PropertyAnimation> animations_ GUARDED_BY(mainQueueRole);
    int invalidations_ GUARDED_BY(mainQueueRole) = 0;
    bool needsLayout_ GUARDED_BY(mainQueueRole) = true;
    int layoutCount_ GUARDED_BY(mainQueueRole) = 0;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
