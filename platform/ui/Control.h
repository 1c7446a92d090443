#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "platform/ui/View.h"

namespace orbelan::platform {

/// The moments at which a control sends its actions.
enum class ControlEvent { touchDown, touchUpInside, valueChanged };

/// The states a control shows its content for.
enum class ControlState { normal, highlighted, disabled, selected };

/// A view that sends actions for events (a tap sends touch-up-inside). Main queue only.
class Control : public View {
public:
    /// Receives the control that sent it.
    using Action = std::function<void(Control& sender)>;

    explicit Control(Rect frame = {});

    /// Adds an action for event; actions run in the order added.
    void addAction(ControlEvent event, Action action);
    /// Runs the actions added for event.
    void sendActions(ControlEvent event);
    bool isEnabled() const;
    void setEnabled(bool enabled);
    bool isSelected() const;
    void setSelected(bool selected);

    /// A person taps the control: sends touch-up-inside when it is enabled and can be touched (shown, not
    /// transparent, taking touches, and so are its ancestors); returns whether it did.
    bool tap();

private:
    std::vector<std::pair<ControlEvent, Action>> actions_ GUARDED_BY(mainQueueRole);
    bool enabled_ GUARDED_BY(mainQueueRole) = true;
    bool selected_ GUARDED_BY(mainQueueRole) = false;
};

}  // namespace orbelan::platform
