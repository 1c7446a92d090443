#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "platform/Export.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace orbelan::platform {

/// How a label places its lines.
enum class TextAlignment { natural, left, center, right };

/// A view showing a text. Main queue only.
class ORBELAN_EXPORT Label : public View {
public:
    explicit Label(Rect frame = {});

    std::string text() const;
    void setText(std::string text);
    TextAlignment textAlignment() const;
    void setTextAlignment(TextAlignment alignment);
    Font font() const;
    void setFont(Font font);
    /// At most this many lines; 0 for no limit.
    int numberOfLines() const;
    void setNumberOfLines(int lines);
    std::optional<Color> textColor() const;
    void setTextColor(std::optional<Color> color);

private:
    std::string text_ GUARDED_BY(mainQueueRole);
    TextAlignment alignment_ GUARDED_BY(mainQueueRole) = TextAlignment::natural;
    Font font_ GUARDED_BY(mainQueueRole);
    int lines_ GUARDED_BY(mainQueueRole) = 1;
    std::optional<Color> textColor_ GUARDED_BY(mainQueueRole);
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
