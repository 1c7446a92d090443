#pragma once

#include <optional>

#include "platform/ui/View.h"

namespace orbelan::platform {

/// A spinner that shows work in progress; by default it is hidden while stopped. Main queue only.
class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(Rect frame = {});

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    /// Whether stopping hides the spinner and starting shows it (true by default).
    bool hidesWhenStopped() const;
    void setHidesWhenStopped(bool hides);
    std::optional<Color> color() const;
    void setColor(std::optional<Color> color);

private:
    bool animating_ GUARDED_BY(mainQueueRole) = false;
    bool hidesWhenStopped_ GUARDED_BY(mainQueueRole) = true;
    std::optional<Color> color_ GUARDED_BY(mainQueueRole);
};

}  // namespace orbelan::platform
