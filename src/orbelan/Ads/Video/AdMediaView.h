#pragma once

#include <functional>
#include <optional>

#include "platform/Export.h"
#include "platform/ui/View.h"

namespace orbelan {

/// The view that plays a video ad. This form holds only what a native-ad view asks of it: the length of
/// the loaded video and the callback that reports it. Main queue only.
class ORBELAN_EXPORT AdMediaView : public platform::View {
public:
    using platform::View::View;

    /// The loaded video's length in seconds; none until one is known.
    std::optional<double> duration() const;
    void setDuration(std::optional<double> duration);

    /// Called with the video's length whenever it becomes known.
    std::function<void(std::optional<double>)> onDuration() const;
    void setOnDuration(std::function<void(std::optional<double>)> callback);

private:
    std::optional<double> duration_ GUARDED_BY(platform::mainQueueRole);
    std::function<void(std::optional<double>)> onDuration_ GUARDED_BY(platform::mainQueueRole);
};

}  // namespace orbelan
