#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>

#include "platform/Export.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace orbelan::platform {

/// A spinner that shows work in progress; by default it is hidden while stopped. Main queue only.
class ORBELAN_EXPORT ActivityIndicatorView : public View {
public:
    /// A stopped spinner placed at frame, hidden.
    explicit ActivityIndicatorView(Rect frame = {});

    /// Starts the spinner, showing it when it hides while stopped.
    void startAnimating();
    /// Stops the spinner, hiding it when it hides while stopped.
    void stopAnimating();
    /// Whether the spinner runs.
    bool isAnimating() const;
    /// Whether stopping hides the spinner and starting shows it (true by default).
    bool hidesWhenStopped() const;
    /// Makes stopping hide the spinner and starting show it, or not.
    void setHidesWhenStopped(bool hides);
    /// The spinner's colour, or none when none was set.
    std::optional<Color> color() const;
    /// Sets the spinner's colour; none clears it.
    void setColor(std::optional<Color> color);

private:
    bool animating_ GUARDED_BY(mainQueueRole) = false;
    bool hidesWhenStopped_ GUARDED_BY(mainQueueRole) = true;
    std::optional<Color> color_ GUARDED_BY(mainQueueRole);
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
