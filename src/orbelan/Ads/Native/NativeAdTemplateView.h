#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orbelan/Ads/Native/NativeAdView.h"
#include "platform/Export.h"
#include "platform/ui/View.h"

namespace orbelan {

/// A ready-made layout around one NativeAdView: an icon, a main image, the texts and a media view,
/// built in code. It always shows the medium layout. Main queue only.
class ORBELAN_EXPORT NativeAdTemplateView : public platform::View {
public:
    /// The layouts the kit knows, by their names.
    enum class TemplateType { defaultTemplate, medium, article };
    /// "Default", "Medium" or "Article".
    static std::string_view rawValue(TemplateType type);
    /// The type of one of those names; none for any other text.
    static std::optional<TemplateType> templateType(std::string_view raw);

    /// A template view with its layout loaded.
    static std::shared_ptr<NativeAdTemplateView> make(platform::Rect frame = {});
    /// The same, keeping templateName (which selects nothing: the medium layout is always shown).
    static std::shared_ptr<NativeAdTemplateView> make(platform::Rect frame, std::string templateName);

    /// The native-ad view of the layout; held weakly, alive as this view's subview.
    std::shared_ptr<NativeAdView> contentView() const;
    void setContentView(const std::shared_ptr<NativeAdView>& view);
    /// The layout shown.
    TemplateType templateType() const { return template_; }
    /// The name given at construction, if any.
    const std::string& templateName() const { return templateName_; }

    /// Builds the layout again, replacing the content view.
    void loadTemplate();
    /// The template's own tap handler; it only prints a line.
    virtual void onClicked();

protected:
    explicit NativeAdTemplateView(platform::Rect frame);

private:
    std::weak_ptr<NativeAdView> contentView_ GUARDED_BY(platform::mainQueueRole);
    const TemplateType template_ = TemplateType::medium;
    std::string templateName_;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
