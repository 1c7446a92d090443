#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>
#include <vector>

#include "platform/Export.h"
#include "platform/dispatch/MainQueue.h"

namespace orbelan::platform {

class View;

/// The edge, centre or dimension of a view that a constraint relates. Leading and trailing are left and
/// right: the stand-in lays out left to right.
enum class LayoutAttribute {
    notAnAttribute,
    left,
    right,
    top,
    bottom,
    leading,
    trailing,
    width,
    height,
    centerX,
    centerY
};

/// How the two sides of a constraint relate.
enum class LayoutRelation { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };

/// One Auto Layout constraint kept as data: first item's attribute relates to second item's attribute times
/// the multiplier plus the constant (or to the constant alone). Active constraints are held by their first
/// item (so they live in std::shared_ptr, as the anchors make them); View::layoutIfNeeded() solves the equal ones
/// between a view and its superview or siblings. Main queue only.
class ORBELAN_EXPORT LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    LayoutConstraint(const std::shared_ptr<View>& firstItem, LayoutAttribute firstAttribute, LayoutRelation relation,
                     const std::shared_ptr<View>& secondItem, LayoutAttribute secondAttribute, double multiplier,
                     double constant);

    std::shared_ptr<View> firstItem() const;
    LayoutAttribute firstAttribute() const;
    LayoutRelation relation() const;
    /// The second item, or none for a constant (a width or a height).
    std::shared_ptr<View> secondItem() const;
    LayoutAttribute secondAttribute() const;
    double multiplier() const;
    double constant() const;
    /// Changes the constant; an active constraint marks its first item's superview for layout.
    void setConstant(double constant);
    bool isActive() const;
    /// Installs the constraint on its first item, or removes it from there.
    void setActive(bool active);

    /// Activates each constraint in order.
    static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    /// Deactivates each constraint.
    static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

private:
    std::weak_ptr<View> firstItem_ GUARDED_BY(mainQueueRole);
    LayoutAttribute firstAttribute_;
    LayoutRelation relation_;
    std::weak_ptr<View> secondItem_ GUARDED_BY(mainQueueRole);
    LayoutAttribute secondAttribute_;
    double multiplier_;
    double constant_ GUARDED_BY(mainQueueRole);
    bool active_ GUARDED_BY(mainQueueRole) = false;
};

/// A view's edge, centre or dimension, from which constraints are made (view->topAnchor().constraint(...)).
struct ORBELAN_EXPORT LayoutAnchor {
    std::weak_ptr<View> view;
    LayoutAttribute attribute = LayoutAttribute::notAnAttribute;

    /// This anchor equal to other plus constant (inactive).
    std::shared_ptr<LayoutConstraint> constraint(const LayoutAnchor& other, double constant = 0) const;
    /// This dimension equal to a constant (inactive).
    std::shared_ptr<LayoutConstraint> constraint(double constant) const;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
