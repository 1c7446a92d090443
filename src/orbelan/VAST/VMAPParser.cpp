/*
 * Reads a VMAP document, fetched or given as bytes, into a model of ad breaks. XML events build
 * the model from the inside out: each element under construction waits in a member until its end
 * tag hands it to its parent. At "vmap:VASTAdData" the event stream passes to a VAST parser and
 * comes back at the matching end. Once the run has succeeded, the embedded ads are unwrapped. The
 * state lives in members that parse() does not reset, so each document needs its own parser.
 */
#include "orbelan/VAST/VMAPParser.h"

#include <utility>

#include "orbelan/VAST/ErrorDetailsFrom.h"
#include "orbelan/VAST/VastParser.h"
#include "orbelan/VAST/VastXMLParser.h"
#include "platform/net/URLContentLoader.h"
#include "platform/text/Whitespace.h"

namespace orbelan {
namespace {

constexpr std::string_view kTrackingEventsElementName = "vmap:TrackingEvents";
constexpr double kLoadTimeout = 60.0;

}  // namespace

// Holds the event stream from the start of a "vmap:VASTAdData" element to its matching end, counting
// depth itself: whatever the element holds (a VAST document, CDATA, anything else), the stream goes back
// to the VMAP parser at that end, and only this source's data can be lost.
class VMAPParser::EmbeddedDocument : public platform::XMLParserDelegate {
public:
    EmbeddedDocument(VMAPParser& owner, VastXMLParser& vast) : owner_(owner), vast_(vast) {}

    /// The VAST document has ended: later events inside the element are not its own.
    void finish() { finished_ = true; }

    void didStartElement(platform::XMLParser& parser, std::string_view name,
                         const platform::XMLAttributes& attributes) override {
        // Counted even after finish(), or the wrapper's end could not be told from an inner one.
        // For a VAST element holding one Ad, the depth goes 1, 2, 1, 0, and the next end is the
        // wrapper's.
        ++depth_;
        if (!finished_) vast_.didStartElement(parser, name, attributes);
    }
    void didEndElement(platform::XMLParser& parser, std::string_view name) override {
        if (depth_ == 0) {
            // The end of "vmap:VASTAdData" itself.
            parser.setDelegate(&owner_);
            // The owner must see this end itself, because that is where it moves the finished VAST
            // model into the ad source.
            owner_.didEndElement(parser, name);
            return;
        }
        --depth_;
        if (!finished_) vast_.didEndElement(parser, name);
    }
    void foundCharacters(platform::XMLParser& parser, std::string_view characters) override {
        if (!finished_) vast_.foundCharacters(parser, characters);
    }
    void foundCDATA(platform::XMLParser& parser, std::string_view block) override {
        if (!finished_) vast_.foundCDATA(parser, block);
    }
    void parseErrorOccurred(platform::XMLParser& parser, const platform::XMLParseError& error) override {
        vast_.parseErrorOccurred(parser, error);
        // The owner comes last: should the VAST parser answer with its completion callback, which
        // overwrites fatalError_, the reader's error still stands afterwards.
        owner_.parseErrorOccurred(parser, error);
    }

private:
    VMAPParser& owner_;
    VastXMLParser& vast_;
    std::size_t depth_ = 0;
    bool finished_ = false;
};

VMAPParser::VMAPParser(VastClientOptions options)
    : options_(std::move(options)),
      vastXMLParser_(std::make_unique<VastXMLParser>()),
      vastParser_(VastParser::make(options_, std::nullopt)) {}

// Defined here, where EmbeddedDocument is complete, because destroying embedded_ deletes one.
VMAPParser::~VMAPParser() = default;

platform::Expected<VMAPModel, VMAPError> VMAPParser::parse(const platform::URL& url) {
    platform::URLContentLoader::Options load;
    load.timeoutInterval = kLoadTimeout;
    load.maximumSize = VastParser::kMaximumDocumentSize;
    auto bytes = platform::URLContentLoader::load(url, load);
    // A document that cannot be loaded ends the reader's run unsuccessfully, as malformed XML does; the
    // error says which URL and why.
    if (!bytes) {
        return platform::Unexpected(
            VMAPError::withDetails(VMAPError::unableToParseDocument, fetchFailureDetails(url, bytes.error())));
    }
    // The view points into bytes, which stays alive until the inner parse returns.
    return parse(std::string_view(*bytes));
}

platform::Expected<VMAPModel, VMAPError> VMAPParser::parse(std::string_view bytes) {
    // The VAST documents inside share one budget, in proportion to the whole document.
    buildAllowance_ = VastXMLParser::buildBudget(bytes.size());
    platform::XMLParser xmlParser(bytes);
    xmlParser.setDelegate(this);
    // The reader's own words and line, so that a host can find the fault in the document.
    auto readerError = [](VMAPError::Case kind, const std::optional<platform::XMLParseError>& error) {
        return error ? VMAPError::withDetails(kind, readerFailureDetails(*error)) : VMAPError(kind);
    };
    // The order of these checks picks the error: a document that is both malformed and not VMAP
    // reports unableToParseDocument. An error still recorded after a successful run can come from
    // an embedded VAST document.
    if (!xmlParser.parse()) {
        return platform::Unexpected(readerError(VMAPError::unableToParseDocument, xmlParser.parserError()));
    }
    if (!validVMAPDocument_) return platform::Unexpected(VMAPError::invalidVMAPDocument);
    if (fatalError_) return platform::Unexpected(readerError(VMAPError::invalidXMLDocument, fatalError_));
    if (!vmapModel_) return platform::Unexpected(VMAPError::internalError);

    VMAPModel model;
    model.version = vmapModel_->version;
    model.adBreaks = vmapModel_->adBreaks;
    for (auto& adBreak : model.adBreaks) {
        if (adBreak.adSource && adBreak.adSource->vastAdData) {
            auto& vast = *adBreak.adSource->vastAdData;
            // Left until the whole document has been accepted, so a refused one never gets to the
            // unwrapping.
            vast.ads = vastParser_->unwrap(std::move(vast.ads), 0);
        }
    }
    return model;
}

void VMAPParser::didStartElement(platform::XMLParser& parser, std::string_view name,
                                 const platform::XMLAttributes& attributes) {
    handleStartElement(parser, name, attributes);
}

void VMAPParser::didEndElement(platform::XMLParser&, std::string_view name) { handleEndElement(name); }

void VMAPParser::foundCharacters(platform::XMLParser&, std::string_view characters) {
    // Appended, as the text of one element may arrive in several pieces; handleEndElement trims
    // and clears it.
    currentContent_.append(characters);
}

void VMAPParser::parseErrorOccurred(platform::XMLParser&, const platform::XMLParseError& error) { fatalError_ = error; }

void VMAPParser::vastDocumentParsed(const std::optional<platform::XMLParseError>& error, const VastModel& model) {
    // Overwrites in both directions: no error clears what was recorded, while an error stops all
    // further collecting, so the model below is then never attached.
    fatalError_ = error;
    currentVastModel_ = model;
    if (embedded_) embedded_->finish();
}

void VMAPParser::handleStartElement(platform::XMLParser& parser, std::string_view name,
                                    const platform::XMLAttributes& attributes) {
    if (!validVMAPDocument_) {
        // Only the first element decides. When it is another one, parsedFirstElement_ stays true
        // and a later "vmap:VMAP" inside it is ignored.
        if (!parsedFirstElement_) {
            parsedFirstElement_ = true;
            if (name == VMAPModel::vmapElementName) {
                validVMAPDocument_ = true;
                vmapModel_ = VMAPModel::fromAttributes(attributes);
            }
        }
        if (!validVMAPDocument_) return;
    }
    if (fatalError_) return;

    if (name == VMAPAdBreak::adBreakElementName) {
        currentAdBreak_ = VMAPAdBreak::fromAttributes(attributes);
    } else if (name == VMAPTrackingEvent::trackingElementName) {
        currentTrackingEvent_ = VMAPTrackingEvent::fromAttributes(attributes);
    } else if (name == VMAPAdSource::adSourceElementName) {
        currentVMAPAdSource_ = VMAPAdSource::fromAttributes(attributes);
    } else if (name == VMAPAdSource::vastAdDataElementName) {
        // Embedded documents never see a request id: their macro expands to nothing.
        if (embedded_) buildAllowance_ = vastXMLParser_->buildAllowance;
        vastXMLParser_ = std::make_unique<VastXMLParser>();
        vastXMLParser_->buildAllowance = buildAllowance_;
        vastXMLParser_->completeClosure = [this](const std::optional<platform::XMLParseError>& error,
                                                 const VastModel& model) { vastDocumentParsed(error, model); };
        embedded_ = std::make_unique<EmbeddedDocument>(*this, *vastXMLParser_);
        parser.setDelegate(embedded_.get());
    }
}

// Children end before their parents, so a tracking event joins its list, the list its break and
// the break adBreaks_, which enters the model at the root's end. A piece whose parent is absent is
// discarded.
void VMAPParser::handleEndElement(std::string_view name) {
    currentContent_ = std::string(platform::trimmingWhitespaceAndNewlines(currentContent_));
    if (validVMAPDocument_ && !fatalError_) {
        if (name == VMAPModel::vmapElementName) {
            if (vmapModel_) vmapModel_->adBreaks = adBreaks_;
        } else if (name == VMAPAdBreak::adBreakElementName) {
            if (currentAdBreak_) {
                // A moved-from optional still holds a value, so the reset is what marks that no
                // break is open.
                adBreaks_.push_back(std::move(*currentAdBreak_));
                currentAdBreak_.reset();
            }
        } else if (name == VMAPTrackingEvent::trackingElementName) {
            if (currentTrackingEvent_) {
                // The event is stored even when its text gives no URL; trackEvent passes over such
                // events.
                currentTrackingEvent_->url = platform::URL::parse(currentContent_);
                trackingEvents_.push_back(std::move(*currentTrackingEvent_));
                currentTrackingEvent_.reset();
            }
        } else if (name == kTrackingEventsElementName) {
            if (currentAdBreak_) currentAdBreak_->trackingEvents = trackingEvents_;
            // Cleared even without an open break, so that the next break does not inherit these
            // events.
            trackingEvents_.clear();
        } else if (name == VMAPAdSource::adSourceElementName) {
            if (currentVMAPAdSource_) {
                if (currentAdBreak_) currentAdBreak_->adSource = std::move(*currentVMAPAdSource_);
                currentVMAPAdSource_.reset();
            }
        } else if (name == VMAPAdSource::vastAdDataElementName) {
            if (currentVastModel_) {
                if (currentVMAPAdSource_) currentVMAPAdSource_->vastAdData = std::move(*currentVastModel_);
                currentVastModel_.reset();
            }
        }
    }
    // Done for ignored elements too, or their text would run into the next URL.
    currentContent_.clear();
}

}  // namespace orbelan
