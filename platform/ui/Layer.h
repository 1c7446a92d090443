#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>
#include <optional>
#include <vector>

#include "platform/Export.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace orbelan::platform {

/// The drawing layer behind a view (or a player's picture): its frame, its look (corner radius,
/// masking, border) and its sublayers. Main queue only; held by std::shared_ptr.
class ORBELAN_EXPORT Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer() = default;
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    Rect frame() const;
    void setFrame(Rect frame);
    bool isHidden() const;
    void setHidden(bool hidden);
    double cornerRadius() const;
    void setCornerRadius(double radius);
    /// Whether sublayers and content are clipped to the rounded bounds.
    bool masksToBounds() const;
    void setMasksToBounds(bool masks);
    double borderWidth() const;
    void setBorderWidth(double width);
    /// The border colour, or none (no border drawn).
    std::optional<Color> borderColor() const;
    void setBorderColor(std::optional<Color> color);

    /// The sublayers, back to front.
    std::vector<std::shared_ptr<Layer>> sublayers() const;
    /// The layer this one is a sublayer of, or none.
    std::shared_ptr<Layer> superlayer() const;
    /// Adds layer on top, moving it from any other superlayer.
    void addSublayer(const std::shared_ptr<Layer>& layer);
    /// Detaches this layer from its superlayer.
    void removeFromSuperlayer();

private:
    Rect frame_ GUARDED_BY(mainQueueRole);
    bool hidden_ GUARDED_BY(mainQueueRole) = false;
    double cornerRadius_ GUARDED_BY(mainQueueRole) = 0;
    bool masksToBounds_ GUARDED_BY(mainQueueRole) = false;
    double borderWidth_ GUARDED_BY(mainQueueRole) = 0;
    std::optional<Color> borderColor_ GUARDED_BY(mainQueueRole);
    std::vector<std::shared_ptr<Layer>> sublayers_ GUARDED_BY(mainQueueRole);
    std::weak_ptr<Layer> superlayer_ GUARDED_BY(mainQueueRole);
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
