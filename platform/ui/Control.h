#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <functional>
#include <utility>
#include <vector>

#include "platform/Export.h"
#include "platform/ui/View.h"

namespace orbelan::platform {

/// The moments at which a control sends its actions.
enum class ControlEvent { touchDown, touchUpInside, valueChanged };

/// The states a control shows its content for.
enum class ControlState { normal, highlighted, disabled, selected };

/// A view that sends actions for events (a tap sends touch-up-inside). Main queue only.
class ORBELAN_EXPORT Control : public View {
public:
    /// Receives the control that sent it.
    using Action = std::function<void(Control& sender)>;

    /// A control placed at frame, enabled and not selected.
    explicit Control(Rect frame = {});

    /// Adds an action for event; actions run in the order added.
    void addAction(ControlEvent event, Action action);
    /// Runs the actions added for event.
    void sendActions(ControlEvent event);
    /// Whether a tap sends the control's actions (true by default).
    bool isEnabled() const;
    /// Lets taps send the control's actions, or not.
    void setEnabled(bool enabled);
    /// Whether the control shows its selected state.
    bool isSelected() const;
    /// Shows the control's selected state, or not.
    void setSelected(bool selected);

    /// A person taps the control: sends touch-up-inside when it is enabled and isHittable() (it and every ancestor
    /// shown, at an alpha of 0.01 or more, taking touches); returns whether it did.
    bool tap();

private:
    std::vector<std::pair<ControlEvent, Action>> actions_ GUARDED_BY(mainQueueRole);
    bool enabled_ GUARDED_BY(mainQueueRole) = true;
    bool selected_ GUARDED_BY(mainQueueRole) = false;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
