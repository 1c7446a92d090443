#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <functional>
#include <memory>

#include "platform/Export.h"
#include "platform/dispatch/MainQueue.h"

namespace orbelan::platform {

class View;

/// Recognises a tap on the view it is added to (View::addGestureRecognizer) and runs its action; with no touch
/// screen, the host fires it when a person taps what it draws for that view. Main queue only.
class ORBELAN_EXPORT TapGestureRecognizer {
public:
    /// Receives the recogniser that fired.
    using Action = std::function<void(TapGestureRecognizer&)>;

    /// A recogniser that runs action, enabled, on no view yet.
    explicit TapGestureRecognizer(Action action);

    /// The view it was added to, or none.
    std::shared_ptr<View> view() const;
    /// Whether firing runs the action (true by default).
    bool isEnabled() const;
    /// Lets firing run the action, or not.
    void setEnabled(bool enabled);
    /// How many taps a person makes for the recogniser to fire (1 by default); one fire() stands for them all.
    int numberOfTapsRequired() const;
    /// Sets how many taps a person makes for the recogniser to fire.
    void setNumberOfTapsRequired(int taps);

    /// A person taps the view: runs the action when the recogniser is enabled and its view isHittable() (it and
    /// every ancestor shown, at an alpha of 0.01 or more, taking touches); returns whether it ran.
    bool fire();

private:
    friend class View;
    void attach(std::weak_ptr<View> view);

    Action action_;
    std::weak_ptr<View> view_ GUARDED_BY(mainQueueRole);
    bool enabled_ GUARDED_BY(mainQueueRole) = true;
    int taps_ GUARDED_BY(mainQueueRole) = 1;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
