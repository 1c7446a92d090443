#pragma once

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Models/VAST/IconClicks.h"
#include "orbelan/Models/VAST/VastAd.h"
#include "orbelan/Models/VAST/VastAdCategory.h"
#include "orbelan/Models/VAST/VastAdParameters.h"
#include "orbelan/Models/VAST/VastAdSystem.h"
#include "orbelan/Models/VAST/VastAdVerificationParameters.h"
#include "orbelan/Models/VAST/VastCompanionCreative.h"
#include "orbelan/Models/VAST/VastCreative.h"
#include "orbelan/Models/VAST/VastCreativeExtension.h"
#include "orbelan/Models/VAST/VastCreativeParameter.h"
#include "orbelan/Models/VAST/VastExtension.h"
#include "orbelan/Models/VAST/VastIcon.h"
#include "orbelan/Models/VAST/VastIconClickTracking.h"
#include "orbelan/Models/VAST/VastImpression.h"
#include "orbelan/Models/VAST/VastInteractiveCreativeFile.h"
#include "orbelan/Models/VAST/VastLinearCreative.h"
#include "orbelan/Models/VAST/VastMediaFile.h"
#include "orbelan/Models/VAST/VastModel.h"
#include "orbelan/Models/VAST/VastNonLinear.h"
#include "orbelan/Models/VAST/VastNonLinearAdsCreative.h"
#include "orbelan/Models/VAST/VastPricing.h"
#include "orbelan/Models/VAST/VastResource.h"
#include "orbelan/Models/VAST/VastStaticResource.h"
#include "orbelan/Models/VAST/VastSurvey.h"
#include "orbelan/Models/VAST/VastTrackingEvent.h"
#include "orbelan/Models/VAST/VastUniversalAdId.h"
#include "orbelan/Models/VAST/VastVerification.h"
#include "orbelan/Models/VAST/VastVideoClick.h"
#include "orbelan/Models/VAST/VastViewableImpression.h"
#include "orbelan/Models/VAST/VastWrapper.h"
#include "orbelan/VAST/VastElement.h"
#include "orbelan/VAST/VastError.h"
#include "platform/Expected.h"
#include "platform/xml/XMLParser.h"

namespace orbelan {

/// Reads one VAST document into a VastModel as the XML reader delivers its events. Keeps one slot per
/// element kind for the element of that kind that is open: a start fills the slot from the tag's
/// attributes, the end fills in the element's text, attaches the object to its parent and empties the
/// slot. One object reads one document, on one thread.
class VastXMLParser : public platform::XMLParserDelegate {
public:
    /// Called at the end of the document's "VAST" element with the error recorded so far and the model.
    using CompleteClosure =
        std::function<void(const std::optional<platform::XMLParseError>& error, const VastModel& model)>;

    /// Bytes of model objects a document of documentSize bytes may build: a floor for small documents
    /// plus a multiple of the size, far above what real documents build, far below what a flood of tiny
    /// elements would.
    static std::size_t buildBudget(std::size_t documentSize);

    VastXMLParser() = default;
    VastXMLParser(const VastXMLParser&) = delete;
    VastXMLParser& operator=(const VastXMLParser&) = delete;

    /// Replaces "{{REQUEST_ID}}" in impression URLs; absent replaces it with nothing.
    std::optional<std::string> requestId;
    /// Set by a reader that embeds VAST documents in its own (VMAP); the end of "VAST" calls it.
    CompleteClosure completeClosure;
    /// Bytes of model objects this parser may still build; parse() sets it from the document's size, a reader
    /// that embeds documents sets it before the events arrive. Once spent, the document is refused: parse()
    /// fails with unableToParseDocument, and an embedded document ends at once with an error.
    std::size_t buildAllowance = std::numeric_limits<std::size_t>::max();

    /// Reads the whole document in bytes. Fails with unableToParseDocument, carrying the XML reader's message
    /// and line, when the XML cannot be read, invalidVASTDocument naming the first element when it is not
    /// "VAST", invalidXMLDocument when an error was reported anyway, internalError when no model came of it. A document
    /// with error URLs and no ad fires those URLs with the code 303 under "ERROR NO ADS" before returning.
    platform::Expected<VastModel, VastError> parse(std::string_view bytes);

    void didStartElement(platform::XMLParser& parser, std::string_view name,
                         const platform::XMLAttributes& attributes) override;
    void didEndElement(platform::XMLParser& parser, std::string_view name) override;
    void foundCharacters(platform::XMLParser& parser, std::string_view characters) override;
    void foundCDATA(platform::XMLParser& parser, std::string_view block) override;
    void parseErrorOccurred(platform::XMLParser& parser, const platform::XMLParseError& error) override;

    /// Element start: the document gate, then the slot of the element's kind.
    void handleStartElement(std::string_view name, const platform::XMLAttributes& attributes);
    /// Element end: the element's text goes into its object, which is attached to its parent.
    void handleEndElement(std::string_view name);

private:
    // The actions of element ends outside creatives, and inside them; text is the trimmed element text.
    void endOutsideCreative(VastElement element, std::string_view text);
    void endInsideCreative(VastElement element, std::string_view text);
    std::optional<VastViewableImpression>& openViewableImpression();
    // Takes the cost of an element's objects from the allowance; false, with the document refused, when
    // there is not enough left.
    bool chargeFor(VastElement element);

    bool validVastDocument_ = false;
    bool parsedFirstElement_ = false;
    // The name of the document's first element, as written.
    std::string firstElement_;
    std::optional<platform::XMLParseError> fatalError_;
    std::optional<VastModel> vastModel_;
    bool overBudget_ = false;

    std::optional<VastAd> currentVastAd_;
    std::optional<VastWrapper> currentWrapper_;
    std::optional<VastAdSystem> currentAdSystem_;
    std::optional<VastImpression> currentVastImpression_;
    std::optional<VastAdCategory> currentVastCategory_;
    std::optional<VastPricing> currentVastPricing_;
    std::optional<VastSurvey> currentSurvey_;
    std::optional<VastViewableImpression> currentViewableImpression_;
    std::optional<VastVerification> currentVerification_;
    std::optional<VastResource> currentResource_;
    std::optional<VastViewableImpression> currentVerificationViewableImpression_;
    std::optional<VastAdVerificationParameters> currentAdVerificationParameters_;
    std::optional<VastCreative> currentCreative_;
    std::optional<VastLinearCreative> currentLinearCreative_;
    std::optional<VastNonLinearAdsCreative> currentNonLinearAdsCreative_;
    std::optional<VastNonLinear> currentNonLinear_;
    std::optional<VastUniversalAdId> currentUniversalAdId_;
    std::optional<VastCreativeExtension> currentCreativeExtension_;
    std::optional<VastTrackingEvent> currentTrackingEvent_;
    std::optional<VastVideoClick> currentVideoClick_;
    std::optional<VastMediaFile> currentMediaFile_;
    std::optional<VastInteractiveCreativeFile> currentInteractiveCreativeFile_;
    std::optional<VastIcon> currentIcon_;
    std::optional<VastStaticResource> currentStaticResource_;
    std::optional<VastIconClickTracking> currentIconClickTracking_;
    std::optional<VastExtension> currentVastExtension_;
    std::optional<VastAdParameters> currentAdParameters_;
    std::vector<VastCreativeParameter> creativeParameters_;
    std::optional<VastCreativeParameter> currentCreativeParameter_;
    std::optional<VastCompanionCreative> currentCompanionCreative_;
    std::string currentContent_;
    // The kinds of the open elements, innermost last: an end is the end of the last start.
    std::vector<VastElement> openElements_;
};

}  // namespace orbelan
