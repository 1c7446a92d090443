#pragma once

#include <functional>
#include <memory>

#include "platform/Export.h"
#include "platform/dispatch/MainQueue.h"

namespace orbelan::platform {

class View;

/// Recognises a tap on the view it is added to and runs its action; with no touch screen, a test or host
/// fires it. Main queue only.
class TapGestureRecognizer {
public:
    using Action = std::function<void(TapGestureRecognizer&)>;

    explicit TapGestureRecognizer(Action action);

    /// The view it was added to, or none.
    std::shared_ptr<View> view() const;
    bool isEnabled() const;
    void setEnabled(bool enabled);
    int numberOfTapsRequired() const;
    void setNumberOfTapsRequired(int taps);

    /// A person taps the view: runs the action when the recogniser is enabled and its view can be touched
    /// (shown, not transparent, taking touches); returns whether it ran.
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
