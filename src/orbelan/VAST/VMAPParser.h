#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Models/VAST/VMAPAdBreak.h"
#include "orbelan/Models/VAST/VMAPAdSource.h"
#include "orbelan/Models/VAST/VMAPModel.h"
#include "orbelan/Models/VAST/VMAPTrackingEvent.h"
#include "orbelan/Models/VAST/VastModel.h"
#include "orbelan/VAST/VMAPError.h"
#include "orbelan/VAST/VastClientOptions.h"
#include "platform/Expected.h"
#include "platform/net/URL.h"
#include "platform/xml/XMLParser.h"

namespace orbelan {

class VastParser;
class VastXMLParser;

/// Reads one VMAP document (a playlist of ad breaks) into a VMAPModel. The VAST document inside each
/// "vmap:VASTAdData" is read by a VastXMLParser that receives the events from that element's start to
/// its matching end; afterwards the wrapper ads of every such document are followed, and those whose chain
/// ends without an ad are left out. One object reads one document, on the calling thread.
class VMAPParser : public platform::XMLParserDelegate {
public:
    /// A parser whose wrapper fetches keep to these limits.
    explicit VMAPParser(VastClientOptions options);
    ~VMAPParser() override;
    VMAPParser(const VMAPParser&) = delete;
    VMAPParser& operator=(const VMAPParser&) = delete;

    /// Reads the document at url (http or https). Fails with unableToParseDocument when it cannot be
    /// obtained or is not readable XML, invalidVMAPDocument when its first
    /// element is not "vmap:VMAP", invalidXMLDocument when an error was recorded anyway, internalError
    /// when no model came of it.
    platform::Expected<VMAPModel, VMAPError> parse(const platform::URL& url);
    /// As parse(url), over a document already in memory.
    platform::Expected<VMAPModel, VMAPError> parse(std::string_view bytes);

    void didStartElement(platform::XMLParser& parser, std::string_view name,
                         const platform::XMLAttributes& attributes) override;
    void didEndElement(platform::XMLParser& parser, std::string_view name) override;
    void foundCharacters(platform::XMLParser& parser, std::string_view characters) override;
    void parseErrorOccurred(platform::XMLParser& parser, const platform::XMLParseError& error) override;

    /// The completion of an embedded VAST document: its recorded error and its model.
    void vastDocumentParsed(const std::optional<platform::XMLParseError>& error, const VastModel& model);

    /// Forwards the events of one "vmap:VASTAdData" element to its VAST parser; defined in the source.
    class EmbeddedDocument;

private:
    void handleStartElement(platform::XMLParser& parser, std::string_view name,
                            const platform::XMLAttributes& attributes);
    void handleEndElement(std::string_view name);

    const VastClientOptions options_;
    std::unique_ptr<VastXMLParser> vastXMLParser_;
    std::unique_ptr<EmbeddedDocument> embedded_;
    // What the embedded VAST documents may still build, carried from one to the next.
    std::size_t buildAllowance_ = 0;
    const std::shared_ptr<VastParser> vastParser_;
    bool validVMAPDocument_ = false;
    bool parsedFirstElement_ = false;
    std::optional<platform::XMLParseError> fatalError_;
    std::optional<VMAPModel> vmapModel_;
    std::vector<VMAPAdBreak> adBreaks_;
    std::optional<VMAPAdBreak> currentAdBreak_;
    std::vector<VMAPTrackingEvent> trackingEvents_;
    std::optional<VMAPTrackingEvent> currentTrackingEvent_;
    std::optional<VMAPAdSource> currentVMAPAdSource_;
    std::optional<VastModel> currentVastModel_;
    std::string currentContent_;
};

}  // namespace orbelan
