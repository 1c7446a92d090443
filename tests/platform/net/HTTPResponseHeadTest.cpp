/*
 * Feeds header lines one at a time to an HTTPResponseHead and compares the status code and fields
 * it then reports. The single test is a table: each row gets a new head, its lines go in through
 * addLine in order, and statusCode and headerFields are read after the last one. Many rows stop
 * before the blank line that ends a head, so the results must be readable by then too.
 */
#include "platform/net/HTTPResponseHead.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orbelan::platform {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

TEST(HTTPResponseHead, ReadsStatusFieldsFoldsAndInterimAnswers) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        // 0 is expected when the status line has no code of exactly three digits, as with "20",
        // "2000" and "-20".
        int status;
        // Compared as a vector, so the order of the fields counts, as does the spelling of their
        // names: "Set: a", "set: b" and the fold " c" give one field, "Set" with "a,b c".
        Fields fields;
    };
    const std::vector<Case> cases = {
        {"plain answer",
         {"HTTP/1.1 200 OK\r\n", "Content-Type: text/plain\r\n", "X-A: \t spaced \t\r\n", "\r\n"},
         200,
         {{"Content-Type", "text/plain"}, {"X-A", "spaced"}}},
        {"an interim answer's fields do not leak",
         {"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n", "HTTP/1.1 404 Not Found\r\n", "X-Late: 2\r\n", "\r\n"},
         404,
         {{"X-Late", "2"}}},
        {"folded lines continue their field",
         {"HTTP/1.1 200 OK\r\n", "X-Long: first\r\n", "   second \r\n", "\tthird\r\n", "X-Next: n\r\n"},
         200,
         {{"X-Long", "first second third"}, {"X-Next", "n"}}},
        {"repeated names join, a fold continues the last",
         {"HTTP/1.1 200 OK\r\n", "Set: a\r\n", "set: b\r\n", " c\r\n"},
         200,
         {{"Set", "a,b c"}}},
        {"a fold onto an empty value",
         {"HTTP/1.1 200 OK\r\n", "X-Empty:\r\n", " later\r\n"},
         200,
         {{"X-Empty", "later"}}},
        {"a fold with no field before it is dropped", {"HTTP/1.1 200 OK\r\n", " orphan\r\n"}, 200, {}},
        {"a folded line is never a status line",
         {"HTTP/1.1 200 OK\r\n", "Via: a\r\n", " HTTP/1.1 b\r\n"},
         200,
         {{"Via", "a HTTP/1.1 b"}}},
        {"a line without colon ends folding",
         {"HTTP/1.1 200 OK\r\n", "X: v\r\n", "junk\r\n", " more\r\n"},
         200,
         {{"X", "v"}}},
        {"bare line feeds", {"HTTP/1.0 302 Found\n", "Location: /next\n"}, 302, {{"Location", "/next"}}},
        {"status without reason", {"HTTP/2 204\r\n"}, 204, {}},
        {"two digits", {"HTTP/1.1 20 OK\r\n"}, 0, {}},
        {"four digits", {"HTTP/1.1 2000 OK\r\n"}, 0, {}},
        {"a sign", {"HTTP/1.1 -20 OK\r\n"}, 0, {}},
        {"no code", {"HTTP/1.1\r\n"}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPResponseHead head;
        for (const auto& line : c.lines) head.addLine(line);
        EXPECT_EQ(head.statusCode(), c.status);
        EXPECT_EQ(head.headerFields().all(), c.fields);
    }
}

}  // namespace
}  // namespace orbelan::platform
