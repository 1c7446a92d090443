/*
 * Keeps a relation between two views' attributes as data and installs it on, or removes it from,
 * its first item. Anchors build constraints inactive; setActive then hands them to the view, which
 * holds them while they are active. Both views are held weakly, so a constraint keeps neither
 * alive. Solving happens in the view; here a changed constant only asks for layout.
 */
#include "platform/ui/LayoutConstraint.h"

#include "platform/ui/View.h"

namespace orbelan::platform {

LayoutConstraint::LayoutConstraint(const std::shared_ptr<View>& firstItem, LayoutAttribute firstAttribute,
                                   LayoutRelation relation, const std::shared_ptr<View>& secondItem,
                                   LayoutAttribute secondAttribute, double multiplier, double constant)
    : firstItem_(firstItem),
      firstAttribute_(firstAttribute),
      relation_(relation),
      secondItem_(secondItem),
      secondAttribute_(secondAttribute),
      multiplier_(multiplier),
      constant_(constant) {}

std::shared_ptr<View> LayoutConstraint::firstItem() const {
    assertOnMainQueue("LayoutConstraint::firstItem");
    return firstItem_.lock();
}

// Needs no queue assertion: like the relation, second attribute and multiplier, it is set in the
// constructor and has no setter.
LayoutAttribute LayoutConstraint::firstAttribute() const { return firstAttribute_; }

LayoutRelation LayoutConstraint::relation() const { return relation_; }

std::shared_ptr<View> LayoutConstraint::secondItem() const {
    assertOnMainQueue("LayoutConstraint::secondItem");
    return secondItem_.lock();
}

LayoutAttribute LayoutConstraint::secondAttribute() const { return secondAttribute_; }

double LayoutConstraint::multiplier() const { return multiplier_; }

double LayoutConstraint::constant() const {
    assertOnMainQueue("LayoutConstraint::constant");
    return constant_;
}

void LayoutConstraint::setConstant(double constant) {
    assertOnMainQueue("LayoutConstraint::setConstant");
    constant_ = constant;
    // An inactive constraint affects no layout, so the new constant just waits for activation.
    if (!active_) return;
    if (auto first = firstItem_.lock()) {
        if (auto parent = first->superview()) parent->setNeedsLayout();
    }
}

bool LayoutConstraint::isActive() const {
    assertOnMainQueue("LayoutConstraint::isActive");
    return active_;
}

void LayoutConstraint::setActive(bool active) {
    assertOnMainQueue("LayoutConstraint::setActive");
    auto first = firstItem_.lock();
    // Gives null instead of throwing when no shared pointer owns the constraint. It also keeps the
    // constraint alive through uninstallConstraint, where the view may drop its own hold.
    auto self = weak_from_this().lock();
    // Skipping an unchanged state keeps a constraint from being installed or removed twice in a
    // row.
    if (!first || !self || active == active_) return;
    active_ = active;
    if (active) {
        first->installConstraint(self);
    } else {
        first->uninstallConstraint(self.get());
    }
}

void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& constraint : constraints) {
        if (constraint) constraint->setActive(true);
    }
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& constraint : constraints) {
        if (constraint) constraint->setActive(false);
    }
}

// With a multiplier of 1, a top anchor tied to another view's bottom with constant 8 means top =
// bottom + 8. If this anchor's view is gone, the result has no first item and setActive leaves it
// inactive.
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraint(const LayoutAnchor& other, double constant) const {
    return std::make_shared<LayoutConstraint>(view.lock(), attribute, LayoutRelation::equal, other.view.lock(),
                                              other.attribute, 1, constant);
}

// With no second item the constant stands alone: a width anchor with 44 means width = 44.
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraint(double constant) const {
    return std::make_shared<LayoutConstraint>(view.lock(), attribute, LayoutRelation::equal, nullptr,
                                              LayoutAttribute::notAnAttribute, 1, constant);
}

}  // namespace orbelan::platform
