/*
 * Turns the events of an XML reader into a VastModel. parse() sets the building allowance,
 * registers this object as the reader's delegate and runs it; a start event then passes the
 * document gate and the allowance before it fills a slot, and character data gathers in
 * currentContent_ until an end event consumes it. Ends go by element kind to endOutsideCreative or
 * endInsideCreative, which move a finished object into its parent while the parent is still open.
 * Once fatalError_ is set, later events build nothing more. After the reader stops, parse() turns
 * the recorded flags into one result, in a fixed order of checks.
 */
#include "orbelan/VAST/VastXMLParser.h"

#include <utility>

#include "orbelan/Models/VAST/VastErrorCodes.h"
#include "orbelan/Utils/Helpers.h"
#include "orbelan/VAST/TrackingRequester.h"
#include "platform/net/CharacterSet.h"
#include "platform/text/Whitespace.h"

namespace orbelan {
namespace {

constexpr std::string_view kRequestIdMacro = "{{REQUEST_ID}}";

// The URL of a text percent-encoded first; an escape already there stays as written.
std::optional<platform::URL> encodedURL(std::string_view text) {
    return urlFromElementText(text, ElementURLForm::encoded);
}

// Works in one pass over the source text, so an inserted id is not searched again and an id that
// contains the macro cannot cause a loop. With the id "7", "a={{REQUEST_ID}}&b" has the macro at
// 2; "a=" and "7" are appended, begin becomes 2 + 14 = 16, and the tail "&b" follows.
std::string replacingRequestIdMacro(std::string_view text, std::string_view requestId) {
    std::string result;
    std::size_t begin = 0;
    for (auto found = text.find(kRequestIdMacro); found != std::string_view::npos;
         found = text.find(kRequestIdMacro, begin)) {
        result.append(text.substr(begin, found - begin));
        result.append(requestId);
        begin = found + kRequestIdMacro.size();
    }
    // When the macro ends the text, begin equals text.size(); substr accepts that position and
    // gives an empty view.
    result.append(text.substr(begin));
    return result;
}

// Bytes of model objects that the start of an element of this kind makes.
std::size_t buildCost(VastElement element) {
    using E = VastElement;
    // The cost is the fixed size of the object, whatever its attributes or text hold. A kind that
    // gains a slot in handleStartElement needs a case here too, or it falls to the default and is
    // built without charge.
    switch (element) {
        case E::ad: return sizeof(VastAd);
        case E::wrapper: return sizeof(VastWrapper);
        case E::adSystem: return sizeof(VastAdSystem);
        case E::impression: return sizeof(VastImpression);
        case E::category: return sizeof(VastAdCategory);
        case E::pricing: return sizeof(VastPricing);
        case E::survey: return sizeof(VastSurvey);
        case E::viewableImpression: return sizeof(VastViewableImpression);
        case E::verification: return sizeof(VastVerification);
        case E::verificationParameters: return sizeof(VastAdVerificationParameters);
        case E::flashResource:
        case E::javaScriptResource: return sizeof(VastResource);
        case E::extension: return sizeof(VastExtension);
        case E::creative: return sizeof(VastCreative);
        case E::linear: return sizeof(VastLinearCreative);
        case E::nonLinearAds: return sizeof(VastNonLinearAdsCreative);
        case E::staticResource: return sizeof(VastStaticResource);
        case E::nonLinear: return sizeof(VastNonLinear);
        case E::universalAdId: return sizeof(VastUniversalAdId);
        case E::creativeExtension: return sizeof(VastCreativeExtension);
        case E::tracking: return sizeof(VastTrackingEvent);
        case E::clickThrough:
        case E::clickTracking:
        case E::customClick: return sizeof(VastVideoClick);
        case E::adParameters: return sizeof(VastAdParameters);
        case E::mediaFile: return sizeof(VastMediaFile);
        case E::interactiveCreativeFile: return sizeof(VastInteractiveCreativeFile);
        case E::icon: return sizeof(VastIcon);
        case E::iconClicks: return sizeof(IconClicks);
        case E::iconClickTracking: return sizeof(VastIconClickTracking);
        case E::creativeParameter: return sizeof(VastCreativeParameter);
        case E::companionAds: return sizeof(VastCompanionAds);
        case E::companion: return sizeof(VastCompanionCreative);
        // Ends that append a URL or a text to a list.
        case E::error:
        case E::viewable:
        case E::notViewable:
        case E::viewUndetermined:
        case E::iconViewTracking:
        case E::nonLinearClickTracking:
        case E::iFrameResource:
        case E::htmlResource:
        case E::companionClickTracking: return sizeof(platform::URL);
        default: return 0;
    }
}

// Real documents build a few times their size in model objects; this leaves them far more room.
constexpr std::size_t kBuildFloor = 1024 * 1024;
constexpr std::size_t kBuildPerDocumentByte = 16;

// Cuts the tail before the front, because the offset counts from the untouched start of the
// buffer. For "  ab " the offset is 2: resize(4) leaves "  ab", and erase(0, 2) leaves "ab".
void trimInPlace(std::string& text) {
    const std::string_view trimmed = platform::trimmingWhitespaceAndNewlines(text);
    if (trimmed.size() == text.size()) return;
    // The subtraction relies on the trimmed view pointing into text itself, and it must come
    // before the resize and erase that change the buffer.
    const std::size_t offset = static_cast<std::size_t>(trimmed.data() - text.data());
    text.resize(offset + trimmed.size());
    text.erase(0, offset);
}

}  // namespace

std::size_t VastXMLParser::buildBudget(std::size_t documentSize) {
    // A document of 10,000 bytes may build 1,048,576 + 160,000 = 1,208,576 bytes of objects; an
    // empty one still gets the floor.
    return kBuildFloor + kBuildPerDocumentByte * documentSize;
}

platform::Expected<VastModel, VastError> VastXMLParser::parse(std::string_view bytes) {
    // Must be set before the reader runs, since start events draw on it while xmlParser.parse() is
    // still working.
    buildAllowance = buildBudget(bytes.size());
    platform::XMLParser xmlParser(bytes);
    xmlParser.setDelegate(this);
    const bool succeeded = xmlParser.parse();
    // The reader's own words and line, so that a host can find the fault in the document.
    auto readerError = [](VastError::Case kind, const std::optional<platform::XMLParseError>& error) {
        // Without a recorded error the result carries the bare kind, with no message or line.
        return error ? VastError::withMessage(kind, error->message, error->line) : VastError(kind);
    };
    // Comes first because a refusal for size does not stop the reader, which may still succeed.
    // Left to the later check on fatalError_, the refusal would come out as invalidXMLDocument
    // instead of unableToParseDocument.
    if (overBudget_) return platform::Unexpected(readerError(VastError::unableToParseDocument, fatalError_));
    if (!succeeded) return platform::Unexpected(readerError(VastError::unableToParseDocument, xmlParser.parserError()));
    // Comes before the check on fatalError_, so a readable document with the wrong first element
    // is reported by that element's name even if an error was recorded as well.
    if (!validVastDocument_) return platform::Unexpected(VastError::notVAST(firstElement_));
    if (fatalError_) return platform::Unexpected(readerError(VastError::invalidXMLDocument, fatalError_));
    if (!vastModel_) return platform::Unexpected(VastError::internalError);

    // Error URLs that ended while an ad was open went to that ad, so these belong to the document
    // itself. The code goes into new URLs; the model is returned with its error URLs as they were
    // read.
    if (!vastModel_->errors.empty() && vastModel_->ads.empty()) {
        std::vector<platform::URL> urls;
        urls.reserve(vastModel_->errors.size());
        for (const auto& url : vastModel_->errors)
            urls.push_back(withErrorCode(url, VastErrorCodes::noAdsVastResponse));
        track(urls, "ERROR NO ADS");
    }
    // Moves the content out and leaves vastModel_ filled with a moved-from model. The gate flags
    // and slots are not reset either, which is why one object serves one document.
    return std::move(*vastModel_);
}

void VastXMLParser::didStartElement(platform::XMLParser&, std::string_view name,
                                    const platform::XMLAttributes& attributes) {
    handleStartElement(name, attributes);
}

void VastXMLParser::didEndElement(platform::XMLParser&, std::string_view name) { handleEndElement(name); }

void VastXMLParser::foundCharacters(platform::XMLParser&, std::string_view characters) {
    // Appends rather than assigns, so text that arrives in several events, or partly as CDATA,
    // joins into one string before the end event reads it.
    currentContent_.append(characters);
}

void VastXMLParser::foundCDATA(platform::XMLParser&, std::string_view block) {
    // A block that is not valid UTF-8 is dropped as a whole; the text around it stays.
    if (platform::isValidUTF8(block)) currentContent_.append(block);
}

void VastXMLParser::parseErrorOccurred(platform::XMLParser&, const platform::XMLParseError& error) {
    // A later error replaces an earlier one. Setting this also stops the building, as both element
    // handlers test it.
    fatalError_ = error;
}

// Kinds that cost 0 pass even when nothing is left. With 100 bytes left, an element that costs 100
// passes and leaves 0, and the next one with a cost is refused.
bool VastXMLParser::chargeFor(VastElement element) {
    const std::size_t cost = buildCost(element);
    // Comparing before subtracting keeps the unsigned allowance from wrapping round to a huge
    // value.
    if (cost <= buildAllowance) {
        buildAllowance -= cost;
        return true;
    }
    // Refused like a document the reader cannot take; later events change nothing.
    overBudget_ = true;
    fatalError_ = platform::XMLParseError{platform::XMLParseError::Reason::documentTooLarge,
                                          "The document builds more than its size allows", 0, 0};
    // An embedding reader gets the error at once, with a model that holds the version but no ads
    // or errors, so no half-built ads reach it. The end of "VAST" does not call the closure again,
    // because handleEndElement returns early once fatalError_ is set.
    if (vastModel_ && completeClosure) completeClosure(fatalError_, VastModel{vastModel_->version, {}, {}});
    return false;
}

// The element occurs both directly in an ad and inside a verification; an open verification
// decides which slot is meant. The start and the ends share this choice, so they work on the same
// object as long as the verification stays open between them.
std::optional<VastViewableImpression>& VastXMLParser::openViewableImpression() {
    return currentVerification_ ? currentVerificationViewableImpression_ : currentViewableImpression_;
}

void VastXMLParser::handleStartElement(std::string_view name, const platform::XMLAttributes& attributes) {
    const VastElement element = vastElement(name);
    // Pushed ahead of the early returns below, because handleEndElement pops for each end, even in
    // a refused document. Skipping a push would pair later ends with the wrong kinds.
    openElements_.push_back(element);
    // Only the first element can open the gate. If it has another name, a "VAST" element further
    // in does not open it, and nothing in the document is built. An embedding reader must
    // therefore pass "VAST" itself as the first event.
    if (!validVastDocument_) {
        if (!parsedFirstElement_) {
            parsedFirstElement_ = true;
            firstElement_ = name;
            if (name == VastModel::vastElementName) {
                validVastDocument_ = true;
                vastModel_ = VastModel::fromAttributes(attributes);
            }
        }
        if (!validVastDocument_) return;
    }
    if (fatalError_) return;
    // Charged before the object is made, so a refused element builds nothing. "VAST" itself has no
    // case in buildCost and costs 0.
    if (!chargeFor(element)) return;

    using E = VastElement;
    switch (element) {
        case E::ad: currentVastAd_ = VastAd::fromAttributes(attributes); break;
        case E::wrapper: currentWrapper_ = VastWrapper::fromAttributes(attributes); break;
        case E::adSystem: currentAdSystem_ = VastAdSystem::fromAttributes(attributes); break;
        case E::impression: currentVastImpression_ = VastImpression::fromAttributes(attributes); break;
        case E::category: currentVastCategory_ = VastAdCategory::fromAttributes(attributes); break;
        case E::pricing: currentVastPricing_ = VastPricing::fromAttributes(attributes); break;
        case E::survey: currentSurvey_ = VastSurvey::fromAttributes(attributes); break;
        case E::viewableImpression:
            openViewableImpression() = VastViewableImpression::fromAttributes(attributes);
            break;
        case E::verification: currentVerification_ = VastVerification::fromAttributes(attributes); break;
        // The slot takes nothing from the attributes; it records that the element has started, and
        // the end builds the object from the text.
        case E::verificationParameters: currentAdVerificationParameters_ = VastAdVerificationParameters{}; break;
        case E::flashResource:
        case E::javaScriptResource: currentResource_ = VastResource::fromAttributes(attributes); break;
        case E::extension: currentVastExtension_ = VastExtension::fromAttributes(attributes); break;
        case E::creative: currentCreative_ = VastCreative::fromAttributes(attributes); break;
        case E::linear: currentLinearCreative_ = VastLinearCreative::fromAttributes(attributes); break;
        case E::nonLinearAds: currentNonLinearAdsCreative_ = VastNonLinearAdsCreative{}; break;
        case E::staticResource: currentStaticResource_ = VastStaticResource::fromAttributes(attributes); break;
        case E::nonLinear: currentNonLinear_ = VastNonLinear::fromAttributes(attributes); break;
        case E::universalAdId: currentUniversalAdId_ = VastUniversalAdId::fromAttributes(attributes); break;
        case E::creativeExtension: currentCreativeExtension_ = VastCreativeExtension::fromAttributes(attributes); break;
        case E::tracking: currentTrackingEvent_ = VastTrackingEvent::fromAttributes(attributes); break;
        case E::clickThrough:
        case E::clickTracking:
        case E::customClick:
            // The kinds' raw texts are these element names.
            if (auto type = fromRaw(std::type_identity<ClickType>{}, name)) {
                currentVideoClick_ = VastVideoClick::fromAttributes(*type, attributes);
            }
            break;
        case E::adParameters: currentAdParameters_ = VastAdParameters::fromAttributes(attributes); break;
        case E::mediaFile: currentMediaFile_ = VastMediaFile::fromAttributes(attributes); break;
        case E::interactiveCreativeFile:
            currentInteractiveCreativeFile_ = VastInteractiveCreativeFile::fromAttributes(attributes);
            break;
        case E::icon: currentIcon_ = VastIcon::fromAttributes(attributes); break;
        case E::iconClicks:
            // Has no slot of its own: it is made straight in the open icon, so that the click
            // elements inside it find it there. A second one in the same icon replaces the first.
            if (currentIcon_) currentIcon_->iconClicks = IconClicks{};
            break;
        case E::iconClickTracking: currentIconClickTracking_ = VastIconClickTracking::fromAttributes(attributes); break;
        case E::creativeParameter: currentCreativeParameter_ = VastCreativeParameter::fromAttributes(attributes); break;
        case E::companionAds:
            // Also made in its parent at the start, because each companion is attached at its own
            // end, before this element closes. Without an open creative it is not kept.
            if (currentCreative_) currentCreative_->companionAds = VastCompanionAds::fromAttributes(attributes);
            break;
        case E::companion: currentCompanionCreative_ = VastCompanionCreative::fromAttributes(attributes); break;
        default: break;  // ends only, or not a VAST element the model keeps
    }
}

void VastXMLParser::handleEndElement(std::string_view name) {
    // Ends match starts in a well-formed stream; a stray end is looked up by its name.
    VastElement element;
    if (openElements_.empty()) {
        element = vastElement(name);
    } else {
        element = openElements_.back();
        openElements_.pop_back();
    }
    if (!validVastDocument_ || fatalError_) {
        // The trimmed text stays and becomes the start of the next element's text.
        trimInPlace(currentContent_);
        return;
    }
    if (element != VastElement::other) {
        // This is a view into currentContent_, valid only until the clear below. The end handlers
        // have to copy what they keep and must not change the buffer.
        const std::string_view text = platform::trimmingWhitespaceAndNewlines(currentContent_);
        // The choice goes by the element's kind alone, not by its position in the document, so the
        // handlers still have to test whether the parent's slot is filled.
        if (isInsideCreative(element)) {
            endInsideCreative(element, text);
        } else {
            endOutsideCreative(element, text);
        }
    }
    // Cleared for unknown elements as well, so their text does not run into the next one. A
    // parent's end sees only the text that followed its last child.
    currentContent_.clear();
}

void VastXMLParser::endOutsideCreative(VastElement element, std::string_view text) {
    using E = VastElement;
    switch (element) {
        case E::vast:
            // fatalError_ is empty here, as handleEndElement returns before this point when it is
            // set. The model is passed by reference and stays with the parser, so parse() can
            // still return it.
            if (vastModel_ && completeClosure) completeClosure(fatalError_, *vastModel_);
            break;
        case E::error:
            // An open ad takes the URL, otherwise the document does. Text that gives no URL is
            // dropped.
            if (auto url = encodedURL(text)) {
                if (currentVastAd_) {
                    currentVastAd_->errors.push_back(std::move(*url));
                } else if (vastModel_) {
                    vastModel_->errors.push_back(std::move(*url));
                }
            }
            break;
        case E::ad:
            if (currentVastAd_) {
                if (vastModel_) vastModel_->ads.push_back(std::move(*currentVastAd_));
                // Moving the content out leaves the optional filled. Without the reset, a later
                // element outside an ad would be attached to the moved-from object; the other
                // slots are reset for the same reason.
                currentVastAd_.reset();
            }
            break;
        case E::inLine:
            if (currentVastAd_) currentVastAd_->type = VAdType::inline_;
            break;
        case E::wrapper:
            if (currentWrapper_) {
                if (currentVastAd_) currentVastAd_->wrapper = std::move(*currentWrapper_);
                currentWrapper_.reset();
            }
            // Stands outside the test on the wrapper's slot, so the ad's type depends on the
            // element's end and not on a stored wrapper.
            if (currentVastAd_) currentVastAd_->type = VAdType::wrapper;
            break;
        case E::vastAdTagURI:
            if (currentWrapper_) currentWrapper_->adTagUri = encodedURL(text);
            break;
        case E::adSystem:
            if (currentAdSystem_) {
                currentAdSystem_->system = text;
                if (currentVastAd_) currentVastAd_->adSystem = std::move(*currentAdSystem_);
                currentAdSystem_.reset();
            }
            break;
        case E::adTitle:
            if (currentVastAd_) currentVastAd_->adTitle = text;
            break;
        case E::description:
            if (currentVastAd_) currentVastAd_->description = text;
            break;
        case E::advertiser:
            if (currentVastAd_) currentVastAd_->advertiser = text;
            break;
        case E::impression:
            if (currentVastImpression_) {
                // The macro is replaced in the raw text first, since escaping its braces would
                // hide it from the search; the id is then encoded along with the rest. The
                // impression is kept even when no URL comes of the text.
                currentVastImpression_->url = encodedURL(replacingRequestIdMacro(text, requestId.value_or("")));
                if (currentVastAd_) currentVastAd_->impressions.push_back(std::move(*currentVastImpression_));
                currentVastImpression_.reset();
            }
            break;
        case E::category:
            if (currentVastCategory_) {
                // Empty text is stored as an absent category rather than an empty string.
                currentVastCategory_->category = text.empty() ? std::nullopt : std::optional<std::string>(text);
                if (currentVastAd_) currentVastAd_->adCategories.push_back(std::move(*currentVastCategory_));
                currentVastCategory_.reset();
            }
            break;
        case E::pricing:
            if (currentVastPricing_) {
                currentVastPricing_->pricing = finiteDouble(text);
                if (currentVastAd_) currentVastAd_->pricing = std::move(*currentVastPricing_);
                currentVastPricing_.reset();
            }
            break;
        case E::survey:
            if (currentSurvey_) {
                currentSurvey_->survey = encodedURL(text);
                if (currentVastAd_) currentVastAd_->surveys.push_back(std::move(*currentSurvey_));
                currentSurvey_.reset();
            }
            break;
        case E::extension:
            if (currentVastExtension_) {
                if (currentVastAd_) currentVastAd_->extensions.push_back(std::move(*currentVastExtension_));
                currentVastExtension_.reset();
            }
            break;
        case E::creativeParameter:
            if (currentCreativeParameter_) {
                currentCreativeParameter_->content = text;
                // Parameters gather in the parser's own list and reach the extension together,
                // when the element around them ends.
                creativeParameters_.push_back(std::move(*currentCreativeParameter_));
                currentCreativeParameter_.reset();
            }
            break;
        case E::creativeParameters:
            if (currentVastExtension_) currentVastExtension_->creativeParameters = creativeParameters_;
            // Cleared even when no extension is open, so leftover parameters do not turn up in the
            // next extension.
            creativeParameters_.clear();
            break;
        case E::viewableImpression: {
            auto url = encodedURL(text);
            auto& open = openViewableImpression();
            // Text that gives no URL leaves the object's url as it is, and the object with its
            // lists is attached all the same.
            if (url && open) open->url = std::move(url);
            if (!currentVerification_) {
                if (currentVastAd_) currentVastAd_->viewableImpression = std::move(currentViewableImpression_);
                currentViewableImpression_.reset();
            } else {
                currentVerification_->viewableImpression = std::move(currentVerificationViewableImpression_);
                currentVerificationViewableImpression_.reset();
            }
            break;
        }
        case E::viewable:
        case E::notViewable:
        case E::viewUndetermined: {
            auto url = encodedURL(text);
            auto& open = openViewableImpression();
            if (!url || !open) break;
            auto& list = element == E::viewable      ? open->viewable
                         : element == E::notViewable ? open->notViewable
                                                     : open->viewUndetermined;
            list.push_back(std::move(*url));
            break;
        }
        case E::verification:
            if (currentVerification_) {
                // Has to stay open until here, because the ends of its resources, parameters and
                // viewable impression look for it in this slot.
                if (currentVastAd_) currentVastAd_->adVerifications.push_back(std::move(*currentVerification_));
                currentVerification_.reset();
            }
            break;
        case E::javaScriptResource:
        case E::flashResource:
            if (currentResource_) {
                currentResource_->url = encodedURL(text);
                if (currentVerification_) {
                    // Both kinds share one slot, so the kind of the ending element picks the list.
                    // A resource that ends outside a verification is dropped.
                    auto& list = element == E::javaScriptResource ? currentVerification_->javaScriptResource
                                                                  : currentVerification_->flashResources;
                    list.push_back(std::move(*currentResource_));
                }
                currentResource_.reset();
            }
            break;
        case E::verificationParameters:
            if (currentAdVerificationParameters_) {
                if (currentVerification_)
                    currentVerification_->verificationParameters = VastAdVerificationParameters{std::string(text)};
                currentAdVerificationParameters_.reset();
            }
            break;
        default: break;
    }
}

}  // namespace orbelan
