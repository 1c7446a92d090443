/*
 * Checks the event-driven XML parser: the events it reports, how it fails, and the limits it sets
 * on a document. Most tests go through run(), which parses the bytes with a recording delegate and
 * returns the result together with the events and errors in text or list form. The parser holds
 * its delegate by plain pointer, so a delegate must live until parsing ends, and it may be swapped
 * from inside a callback. A failed parse reports one error and returns false, and events delivered
 * before the failure stay in the record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/xml/XMLParser.h"

namespace orbelan::platform {
namespace {

// Writes every event as one line of text so that a whole run compares as a list.
class Recorder : public XMLParserDelegate {
public:
    void didStartElement(XMLParser&, std::string_view name, const XMLAttributes& attributes) override {
        std::string line = "start " + std::string(name);
        // Keys and values arrive as string views, so they are copied into the line while the
        // callback is running.
        for (auto [key, value] : attributes) line += " " + std::string(key) + "=" + std::string(value);
        events.push_back(line);
    }
    void didEndElement(XMLParser&, std::string_view name) override { events.push_back("end " + std::string(name)); }
    void foundCharacters(XMLParser&, std::string_view text) override {
        // Runs of one text are joined, so the record does not depend on where the reader splits them.
        if (!events.empty() && events.back().starts_with("text ")) {
            events.back() += text;
        } else {
            events.push_back("text " + std::string(text));
        }
    }
    // Unlike text, CDATA blocks are not joined: two adjacent blocks give two entries, which lets a
    // test see the boundary between them.
    void foundCDATA(XMLParser&, std::string_view block) override { events.push_back("cdata " + std::string(block)); }
    void parseErrorOccurred(XMLParser&, const XMLParseError& error) override { errors.push_back(error); }

    std::vector<std::string> events;
    std::vector<XMLParseError> errors;
};

struct Outcome {
    bool ok;
    Recorder recorder;
};

Outcome run(std::string_view bytes, XMLParser::Options options = {}) {
    Outcome outcome{false, {}};
    XMLParser parser(bytes, options);
    // The delegate lives inside the outcome being returned. The pointer is used only during
    // parse(), and the parser is gone once this function ends.
    parser.setDelegate(&outcome.recorder);
    outcome.ok = parser.parse();
    return outcome;
}

TEST(XMLParser, DeliversRawNamesAttributesTextAndCDATABlocksInOrder) {
    // References are decoded in attributes and in text: "a&amp;b" becomes "a&b", and
    // "t&lt;1&#x41;" becomes "t<1A". Inside CDATA nothing is decoded, and "]]" followed by a space
    // does not close the block. Prefixed names and the xmlns attribute come through as written.
    auto outcome =
        run("<?xml version=\"1.0\"?>\n"
            "<vmap:VMAP xmlns:vmap=\"http://example.com/vmap\" version=\"1.0\">"
            "<Ad id=\"a&amp;b\" sequence='2'>t&lt;1&#x41;</Ad>"
            "<X><![CDATA[ http://h/p?a=1&b=<2>\n]] ]]><![CDATA[second]]></X>"
            "</vmap:VMAP>");
    ASSERT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.recorder.errors.empty());
    std::vector<std::string> expected = {
        "start vmap:VMAP xmlns:vmap=http://example.com/vmap version=1.0",
        "start Ad id=a&b sequence=2",
        "text t<1A",
        "end Ad",
        "start X",
        "cdata  http://h/p?a=1&b=<2>\n]] ",
        "cdata second",
        "end X",
        "end vmap:VMAP",
    };
    EXPECT_EQ(outcome.recorder.events, expected);
}

TEST(XMLParser, AttributeLookupIsExact) {
    struct Probe : XMLParserDelegate {
        void didStartElement(XMLParser&, std::string_view, const XMLAttributes& attributes) override {
            size = attributes.size();
            // Turns each view into an owned string so that the checks after parse() do not depend
            // on the parser's buffers, and keeps "not there" distinct from a value.
            auto copy = [](std::optional<std::string_view> v) {
                return v ? std::optional<std::string>(*v) : std::nullopt;
            };
            id = copy(attributes.value("id"));
            upper = copy(attributes.value("ID"));
            missing = copy(attributes.value("other"));
        }
        std::size_t size = 0;
        std::optional<std::string> id, upper, missing;
    } probe;
    XMLParser parser("<A ID=\"1\" id=\"\"/>");
    parser.setDelegate(&probe);
    ASSERT_TRUE(parser.parse());
    // Names that differ only in case count as two attributes, not as a duplicate.
    EXPECT_EQ(probe.size, 2u);
    EXPECT_EQ(probe.id, "");
    EXPECT_EQ(probe.upper, "1");
    EXPECT_FALSE(probe.missing);
}

TEST(XMLParser, TextIsDeliveredAsUTF8WhateverTheDocumentEncoding) {
    // "<a>é</a>" in Latin-1 and in UTF-16 with a byte-order mark.
    auto latin1 = run("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>");
    ASSERT_TRUE(latin1.ok);
    // Event 0 is the start of the element, so the text is event 1. The Latin-1 byte E9 is U+00E9,
    // which takes the two bytes C3 A9 in UTF-8.
    EXPECT_EQ(latin1.recorder.events[1], "text \xC3\xA9");

    // FF FE is the little-endian byte-order mark, so the loop writes the low byte of each unit
    // first: "<" becomes 3C 00.
    std::string utf16("\xFF\xFE", 2);
    for (char16_t c : std::u16string(u"<a>\u00E9</a>")) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    auto wide = run(utf16);
    ASSERT_TRUE(wide.ok);
    EXPECT_EQ(wide.recorder.events[1], "text \xC3\xA9");
}

TEST(XMLParser, MalformedInputFailsWithOneErrorAndAPosition) {
    // Besides broken tags, these cover text without a root, a second root, a repeated attribute,
    // bytes that are not valid UTF-8, an undeclared entity and an unknown encoding. All must fail
    // with the same reason.
    const std::string_view cases[] = {
        "",
        "   ",
        "<a>",
        "<a></b>",
        "plain text",
        "<a/><b/>",
        "<a x=\"1\" x=\"2\"/>",
        "<a>\xFF\xFE</a>",
        "<a>&undefined;</a>",
        "<?xml version=\"1.0\" encoding=\"KLINGON\"?><a/>",
    };
    for (auto bytes : cases) {
        auto outcome = run(bytes);
        EXPECT_FALSE(outcome.ok) << bytes;
        // A fatal check, because the lines below index the first error.
        ASSERT_EQ(outcome.recorder.errors.size(), 1u) << bytes;
        EXPECT_EQ(outcome.recorder.errors[0].reason, XMLParseError::Reason::malformed) << bytes;
        EXPECT_FALSE(outcome.recorder.errors[0].message.empty());
        EXPECT_GE(outcome.recorder.errors[0].line, 1u);
    }
}

TEST(XMLParser, HostileDocumentsAreRefusedWithoutReadingOutside) {
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    // Each level repeats the one before it ten times: lol1 stands for 10 copies of "lol", lol2 for
    // 100, and lol9 for a billion, about 3 GB of text from a document of well under 1 KB.
    laughs += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
    for (int i = 2; i <= 9; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) laughs += "&lol" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><VAST>&lol9;</VAST>";

    struct Case {
        std::string name;
        std::string bytes;
        XMLParseError::Reason reason;
    };
    // What triggers the refusal is the internal subset itself, not what it declares, so even "[]"
    // is turned away.
    const Case cases[] = {
        {"billion laughs", laughs, XMLParseError::Reason::internalSubsetRefused},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE VAST [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><VAST>&xxe;</VAST>",
         XMLParseError::Reason::internalSubsetRefused},
        {"parameter entity", "<!DOCTYPE VAST [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]><VAST/>",
         XMLParseError::Reason::internalSubsetRefused},
        {"empty internal subset", "<!DOCTYPE VAST []><VAST/>", XMLParseError::Reason::internalSubsetRefused},
    };
    for (const auto& c : cases) {
        auto outcome = run(c.bytes);
        EXPECT_FALSE(outcome.ok) << c.name;
        ASSERT_EQ(outcome.recorder.errors.size(), 1u) << c.name;
        EXPECT_EQ(outcome.recorder.errors[0].reason, c.reason) << c.name;
        // Refused at the declaration: the root element is never reported.
        EXPECT_TRUE(outcome.recorder.events.empty()) << c.name;
    }
}

TEST(XMLParser, AnExternalDTDIsNeverLoadedAndItsEntitiesStayEmpty) {
    // The entity could only be declared in the DTD that is not read, so the reference is accepted
    // and adds nothing: "a" and "b" are recorded as "ab". The same kind of reference in a document
    // with no DOCTYPE is malformed.
    auto outcome = run("<!DOCTYPE VAST SYSTEM \"file:///etc/passwd\"><VAST>a&xxe;b</VAST>");
    ASSERT_TRUE(outcome.ok);
    std::vector<std::string> expected = {"start VAST", "text ab", "end VAST"};
    EXPECT_EQ(outcome.recorder.events, expected);
}

TEST(XMLParser, DeepNestingAndLargeDocumentsFailBeforeDoingHarm) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    for (int i = 0; i < 100000; ++i) deep += "</a>";
    auto nested = run(deep);
    EXPECT_FALSE(nested.ok);
    ASSERT_EQ(nested.recorder.errors.size(), 1u);
    EXPECT_EQ(nested.recorder.errors[0].reason, XMLParseError::Reason::nestingTooDeep);
    // The default depth bound is 512: the 513th start tag stops the parse and is not reported
    // itself.
    EXPECT_EQ(nested.recorder.events.size(), 512u);  // the starts within the bound, then nothing

    // Exactly at the bound is fine.
    std::string atBound;
    for (int i = 0; i < 4; ++i) atBound += "<a>";
    for (int i = 0; i < 4; ++i) atBound += "</a>";
    // The document is 28 bytes long, far below the size limit given here, so depth alone decides:
    // four levels pass with a bound of 4 and fail with 3.
    EXPECT_TRUE(run(atBound, {.maximumDocumentSize = 1024, .maximumDepth = 4}).ok);
    EXPECT_FALSE(run(atBound, {.maximumDocumentSize = 1024, .maximumDepth = 3}).ok);

    // Whitespace inside the root is valid XML, so only the size can cause this failure. No event
    // is recorded, which shows that the limit applies before any element is reported.
    std::string large = "<VAST>" + std::string(50 * 1024 * 1024, ' ') + "</VAST>";
    auto huge = run(large);
    EXPECT_FALSE(huge.ok);
    ASSERT_EQ(huge.recorder.errors.size(), 1u);
    EXPECT_EQ(huge.recorder.errors[0].reason, XMLParseError::Reason::documentTooLarge);
    EXPECT_TRUE(huge.recorder.events.empty());

    // The two tags take 3 + 4 = 7 bytes, so the filler brings the total to exactly 2 MiB, the
    // largest size the default accepts. One space more is still well-formed XML but goes over the
    // limit.
    std::string justFits = "<a>" + std::string(2 * 1024 * 1024 - 7, 'x') + "</a>";
    ASSERT_EQ(justFits.size(), 2u * 1024 * 1024);
    EXPECT_TRUE(run(justFits).ok);
    EXPECT_FALSE(run(justFits + " ").ok);
}

// Hands the document to another delegate at the start of <inner> and takes it back after its end.
class HandingOver : public Recorder {
public:
    void didStartElement(XMLParser& parser, std::string_view name, const XMLAttributes& attributes) override {
        Recorder::didStartElement(parser, name, attributes);
        // The swap takes effect from the next event: the start of inner is already recorded here,
        // and its content goes to the borrower.
        if (name == "inner") parser.setDelegate(&borrower);
    }

    struct Borrower : Recorder {
        void didEndElement(XMLParser& parser, std::string_view name) override {
            Recorder::didEndElement(parser, name);
            // The borrower records the end of inner before handing back, so that entry is in its
            // log and not in the owner's.
            if (name == "inner") parser.setDelegate(owner);
        }
        // Must be set before parsing; left null, handing back would leave the parser without a
        // delegate for the rest of the document.
        XMLParserDelegate* owner = nullptr;
    } borrower;
};

TEST(XMLParser, TheEventStreamCanBeHandedToAnotherDelegateMidDocument) {
    HandingOver owner;
    owner.borrower.owner = &owner;
    XMLParser parser("<outer><inner><x>1</x></inner><after/></outer>");
    parser.setDelegate(&owner);
    ASSERT_TRUE(parser.parse());
    EXPECT_EQ(owner.events,
              (std::vector<std::string>{"start outer", "start inner", "start after", "end after", "end outer"}));
    EXPECT_EQ(owner.borrower.events, (std::vector<std::string>{"start x", "text 1", "end x", "end inner"}));
    EXPECT_EQ(parser.delegate(), &owner);
}

TEST(XMLParser, RunsOnceAndWorksWithoutDelegate) {
    XMLParser parser("<a>text</a>");
    EXPECT_TRUE(parser.parse());
    // A second call reads nothing new and gives the first result again, for success here and for
    // failure below.
    EXPECT_TRUE(parser.parse());
    XMLParser broken("<a>");
    EXPECT_FALSE(broken.parse());
    // With no delegate to receive the error, it can still be read from the parser afterwards.
    ASSERT_TRUE(broken.parserError());
    EXPECT_FALSE(broken.parse());
}

}  // namespace
}  // namespace orbelan::platform
