#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include "platform/ui/View.h"

namespace orbelan::platform {

/// When a scroll view adds the safe area to its content insets.
enum class ContentInsetAdjustment { automatic, scrollableAxes, never, always };

/// A view whose content can scroll. Main queue only.
class ORBELAN_EXPORT ScrollView : public View {
public:
    explicit ScrollView(Rect frame = {});

    bool isScrollEnabled() const;
    void setScrollEnabled(bool enabled);
    ContentInsetAdjustment contentInsetAdjustmentBehavior() const;
    void setContentInsetAdjustmentBehavior(ContentInsetAdjustment behavior);

private:
    bool scrollEnabled_ GUARDED_BY(mainQueueRole) = true;
    ContentInsetAdjustment adjustment_ GUARDED_BY(mainQueueRole) = ContentInsetAdjustment::automatic;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
