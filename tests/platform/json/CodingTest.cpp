#include "platform/json/Coding.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>
#include <string>

#include "support/ByteMutations.h"
#include "support/ParsedJson.h"

using namespace orbelan::platform;
namespace json = orbelan::platform::json;

namespace {

using orbelan::testsupport::parse;

enum class Color : int { red = 1, green = 2 };
constexpr bool isKnown(Color c) { return c == Color::red || c == Color::green; }

enum class Mode { fast, slow };
std::string_view toRaw(Mode m) { return m == Mode::fast ? "fast" : "slow"; }
std::optional<Mode> fromRaw(std::type_identity<Mode>, std::string_view raw) {
    if (raw == "fast") return Mode::fast;
    if (raw == "slow") return Mode::slow;
    return std::nullopt;
}

struct Inner {
    std::int64_t w = 0;
    std::optional<float> price;
    template <class C>
    void code(C& c) {
        c("w", w);
        c("price", price);
    }
};

struct Outer {
    std::string id;
    std::optional<std::vector<Inner>> items;
    std::optional<std::map<std::string, std::string>> context;
    std::optional<Color> color;
    std::optional<Mode> mode;
    std::optional<bool> flag;
    std::optional<std::int32_t> small;
    std::optional<JsonValue> ext;
    template <class C>
    void code(C& c) {
        c("id", id);
        c("items", items);
        c("context", context);
        c("color", color);
        c("mode", mode);
        c("flag", flag);
        c("small", small);
        c("ext", ext);
    }
};

struct Note {
    std::string id;
    std::optional<std::string> note = "preset";
    template <class C>
    void code(C& c) {
        c("id", id);
        c("note", note);
    }
};

struct Priced {
    float price = 0;
    std::optional<std::int64_t> count;
    template <class C>
    void code(C& c) {
        c("price", price);
        c("count", count);
    }
};

// Notes in each place where the decoder makes a model itself before reading into it.
struct Notes {
    std::optional<std::vector<Note>> list;
    std::optional<Note> one;
    std::optional<std::map<std::string, Note>> byKey;
    template <class C>
    void code(C& c) {
        c("list", list);
        c("one", one);
        c("byKey", byKey);
    }
};

struct Body {
    std::string errorCode;
    template <class C>
    void code(C& c) {
        c("errorCode", errorCode);
    }
};

// Keys of every length class the key compare treats apart: one to three bytes, four to seven, eight,
// and past eight.
struct Lengths {
    std::optional<int> k1, k2, k3, k4, k7, k8, k9, k16, k17;
    template <class C>
    void code(C& c) {
        c("a", k1);
        c("ab", k2);
        c("abc", k3);
        c("abcd", k4);
        c("abcdefg", k7);
        c("abcdefgh", k8);
        c("abcdefghi", k9);
        c("abcdefghijklmnop", k16);
        c("abcdefghijklmnopq", k17);
    }
};

// Keys that a document must escape or that a text is checked for: a quote, a backslash, a byte outside ASCII.
struct OddKeys {
    std::optional<int> quote, backslash, accent;
    template <class C>
    void code(C& c) {
        c("q\"q", quote);
        c("b\\s", backslash);
        c("\u00e9", accent);
    }
};

// Options that read a small document from the tape first, and options that walk its text first.
std::vector<json::DecodeOptions> everyFirstRead() {
    json::DecodeOptions walk;
    walk.read.tapeLimit = 0;
    return {json::DecodeOptions{}, walk};
}

}  // namespace

TEST(Coding, RoundTripsAndLeavesAbsentOptionalsOut) {
    Outer outer;
    outer.id = "r1";
    outer.items = std::vector<Inner>{{320, 0.1f}, {50, std::nullopt}};
    outer.color = Color::green;
    outer.mode = Mode::slow;
    auto text = json::encodeText(outer);
    ASSERT_TRUE(text.hasValue());
    EXPECT_EQ(parse(*text), parse(R"({"id":"r1","items":[{"w":320,"price":0.1},{"w":50}],"color":2,"mode":"slow"})"));
    auto back = json::decodeText<Outer>(*text);
    ASSERT_TRUE(back.hasValue()) << back.error().description();
    EXPECT_EQ(json::encode(*back).value(), json::encode(outer).value());
}

TEST(Coding, DecodeRulesTable) {
    struct Case {
        const char* input;
        bool ok;
        const char* path;
    };
    const Case cases[] = {
        {R"({"id":"a"})", true, ""},
        {R"({"id":"a","unknown":{"x":1}})", true, ""},
        {R"({"id":"a","items":null,"flag":null})", true, ""},
        {R"({})", false, "id"},
        {R"({"id":null})", false, "id"},
        {R"({"id":5})", false, "id"},
        {R"({"id":"a","flag":1})", false, "flag"},
        {R"({"id":"a","items":[{"w":2.0}]})", true, ""},
        {R"({"id":"a","items":[{"w":1},{"w":0.5}]})", false, "items[1].w"},
        {R"({"id":"a","items":[{"w":1e19}]})", false, "items[0].w"},
        {R"({"id":"a","items":[{"w":1,"price":1e39}]})", false, "items[0].price"},
        {R"({"id":"a","items":[{}]})", false, "items[0].w"},
        {R"({"id":"a","items":{}})", false, "items"},
        {R"({"id":"a","context":{"k":1}})", false, "context.k"},
        {R"({"id":"a","color":3})", false, "color"},
        {R"({"id":"a","color":"1"})", false, "color"},
        {R"({"id":"a","mode":"warp"})", false, "mode"},
        {R"({"id":"a","small":2147483648})", false, "small"},
        {R"({"id":"a","small":-2147483648})", true, ""},
        {R"({"id":"a","ext":{"any":[1,"x"]}})", true, ""},
    };
    for (const auto& c : cases) {
        auto decoded = json::decodeText<Outer>(c.input);
        EXPECT_EQ(decoded.hasValue(), c.ok) << c.input;
        if (!c.ok && !decoded.hasValue()) {
            EXPECT_EQ(decoded.error().path, c.path) << c.input;
        }
    }
}

TEST(Coding, NonFiniteNumbersFailTheEncode) {
    Inner inner{1, std::numeric_limits<float>::infinity()};
    auto encoded = json::encode(inner);
    ASSERT_FALSE(encoded.hasValue());
    EXPECT_EQ(encoded.error().kind, json::CodingError::Kind::invalidValue);
    EXPECT_EQ(encoded.error().path, "price");
}

TEST(Coding, UnreadableTextIsDataCorrupted) {
    auto decoded = json::decodeText<Outer>("{\"id\":");
    ASSERT_FALSE(decoded.hasValue());
    EXPECT_EQ(decoded.error().kind, json::CodingError::Kind::dataCorrupted);
}

TEST(Coding, SnakeCaseKeys) {
    EXPECT_EQ(json::convertFromSnakeCase("first_name"), "firstName");
    EXPECT_EQ(json::convertFromSnakeCase("user_ID"), "userId");
    EXPECT_EQ(json::convertFromSnakeCase("_leading__double_"), "_leadingDouble_");
    EXPECT_EQ(json::convertFromSnakeCase("plain"), "plain");
    EXPECT_EQ(json::convertFromSnakeCase("___"), "___");

    auto decoded = json::decodeText<Body>(R"({"error_code":"x"})",
                                          json::DecodeOptions{json::KeyDecoding::convertFromSnakeCase, {}});
    ASSERT_TRUE(decoded.hasValue());
    EXPECT_EQ(decoded->errorCode, "x");
}

TEST(Coding, ReadsMembersInDocumentOrderWithTheSameRules) {
    struct Case {
        const char* name;
        std::string input;
        bool ok;
        const char* path;
    };
    const Case cases[] = {
        {"the last of a repeated key counts", R"({"id":5,"id":"b"})", true, ""},
        {"a repeated key that ends wrong fails", R"({"id":"b","id":5})", false, "id"},
        {"an escaped key is the key", R"({"\u0069d":"a"})", true, ""},
        {"first failure in the order of code()", R"({"flag":1,"items":[{"w":0.5}]})", false, "id"},
        {"a later field's failure waits for an earlier one", R"({"flag":1,"id":"a","items":[{"w":0.5}]})", false,
         "items[0].w"},
        {"unknown members are checked too", R"({"id":"a","unknown":[1,tru]})", false, ""},
        {"unknown numbers keep the decimal range", R"({"id":"a","unknown":1e999})", false, ""},
        {"unknown texts keep their escapes checked", R"({"id":"a","unknown":"\q"})", false, ""},
        {"a mismatch still checks what follows", R"({"id":5,"x":[} )", false, ""},
        {"nesting is bounded in unknown members",
         R"({"id":"a","deep":)" + std::string(600, '[') + std::string(600, ']') + "}", false, ""},
    };
    for (const auto& c : cases) {
        auto decoded = json::decodeText<Outer>(c.input);
        EXPECT_EQ(decoded.hasValue(), c.ok) << c.name;
        if (!c.ok && !decoded.hasValue()) {
            EXPECT_EQ(decoded.error().path, c.path) << c.name;
            if (std::string(c.path).empty()) {
                EXPECT_EQ(decoded.error().kind, json::CodingError::Kind::dataCorrupted) << c.name;
            }
        }
    }
    EXPECT_EQ(json::decodeText<Outer>(R"({"id":5,"id":"b"})")->id, "b");
    auto deep = json::decodeText<Outer>(R"({"id":"a","deep":)" + std::string(600, '[') + std::string(600, ']') + "}");
    ASSERT_FALSE(deep.hasValue());
    EXPECT_EQ(deep.error().message, "The given data was not valid JSON: document nested too deeply");
}

TEST(Coding, WritesMembersInKeyOrderCompactAndPretty) {
    Outer outer;
    outer.id = "r1";
    outer.items = std::vector<Inner>{{1, std::nullopt}};
    outer.context = std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}};
    outer.flag = true;
    EXPECT_EQ(json::encodeText(outer).value(),
              R"({"context":{"a":"1","b":"2"},"flag":true,"id":"r1","items":[{"w":1}]})");
    EXPECT_EQ(
        json::encodeText(outer, JsonWriteOptions{true}).value(),
        "{\n  \"context\" : {\n    \"a\" : \"1\",\n    \"b\" : \"2\"\n  },\n  \"flag\" : true,\n  \"id\" : \"r1\",\n"
        "  \"items\" : [\n    {\n      \"w\" : 1\n    }\n  ]\n}");
}

TEST(Coding, TextReadInPlaceIgnoresWhatLiesBeyondIt) {
    // A string that held a longer text keeps its old bytes past the end; they must not be read as
    // part of the document, whatever they are.
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {R"({"id":"a","small":7})", true},
        {R"({"id":"a","small":7)", false},
        {R"({"id":"a","small":)", false},
        {R"({"id":"a"}})", false},
    };
    for (const auto& c : cases) {
        std::string text(c.text);
        const std::size_t size = text.size();
        text.append(2 * orbelan::platform::kJsonReadPadding, '}');
        text.resize(size);
        ASSERT_GE(text.capacity() - text.size(), orbelan::platform::kJsonReadPadding);
        auto decoded = json::decodeText<Outer>(text);
        EXPECT_EQ(decoded.hasValue(), c.ok) << c.text;
        if (c.ok && decoded.hasValue()) {
            EXPECT_EQ(decoded->small, 7) << c.text;
        }
        EXPECT_EQ(json::decodeText<Outer>(std::string_view(text)).hasValue(), c.ok) << c.text;
    }
}

TEST(Coding, MembersInAnyOrderFromOneDocumentToTheNext) {
    // The reader guesses each member from the order of the document before; a wrong guess must cost
    // nothing but time.
    const std::string orders[] = {
        R"({"id":"a","flag":true,"small":1,"mode":"fast"})",
        R"({"small":2,"mode":"slow","id":"b","flag":false})",
        R"({"mode":"fast","flag":true,"id":"c","small":3})",
        R"({"id":"d","small":4,"unknown":0,"flag":false,"mode":"slow"})",
    };
    for (int round = 0; round < 2; ++round) {
        for (const std::string& text : orders) {
            auto decoded = json::decodeText<Outer>(text);
            ASSERT_TRUE(decoded.hasValue()) << text;
            const std::int32_t n = *decoded->small;
            EXPECT_EQ(decoded->id, std::string(1, static_cast<char>('a' + n - 1))) << text;
            EXPECT_EQ(decoded->flag, n % 2 == 1) << text;
            EXPECT_EQ(decoded->mode, n % 2 == 1 ? Mode::fast : Mode::slow) << text;
        }
    }
}

TEST(Coding, OptionalTextsTable) {
    // Escapes sit at every place the check for a backslash looks at: within the first and second word
    // of a short text, at its last byte, and in a text too long for the words.
    struct Case {
        std::string input;
        std::optional<std::string> note;
        const char* failurePath;  // nullptr when the decode succeeds
    };
    const Case cases[] = {
        {R"({"id":"a","note":"plain"})", "plain", nullptr},
        {R"({"id":"a","note":""})", "", nullptr},
        {R"({"id":"a","note":"\n"})", "\n", nullptr},
        {R"({"id":"a","note":"1234567\t"})", "1234567\t", nullptr},
        {R"({"id":"a","note":"12345678901234\t"})", "12345678901234\t", nullptr},
        {R"({"id":"a","note":"123456789012345\""})", "123456789012345\"", nullptr},
        {R"({"id":"a","note":"1234567890123456\u00e9"})", "1234567890123456\xC3\xA9", nullptr},
        {R"({"id":"a","note":"ab","x":"\\"})", "ab", nullptr},
        {R"({"id":"a","note":null})", std::nullopt, nullptr},
        {R"({"id":"a"})", std::nullopt, nullptr},
        {R"({"id":"a","note":5,"note":"b"})", "b", nullptr},
        {R"({"id":"a","note":"b","note":null})", std::nullopt, nullptr},
        {R"({"id":"a","note":5})", std::nullopt, "note"},
        {R"({"id":"a","note":["b"]})", std::nullopt, "note"},
        {R"({"id":"a","note":"\q"})", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto decoded = json::decodeText<Note>(c.input);
        if (c.failurePath == nullptr) {
            ASSERT_TRUE(decoded.hasValue()) << c.input << ": " << decoded.error().description();
            EXPECT_EQ(decoded->note, c.note) << c.input;
        } else {
            ASSERT_FALSE(decoded.hasValue()) << c.input;
            EXPECT_EQ(decoded.error().path, c.failurePath) << c.input;
            EXPECT_EQ(decoded.error().kind, *c.failurePath == 0 ? json::CodingError::Kind::dataCorrupted
                                                                : json::CodingError::Kind::typeMismatch)
                << c.input;
        }
    }
}

TEST(Coding, AMissingOptionalReadsAsAbsentWhateverTheDefault) {
    // A note's default is not absent, so a note the decoder makes must still lose it when the key is missing,
    // and keep what the document says when it is there.
    auto decoded = json::decodeText<Notes>(
        R"({"list":[{"id":"a"},{"id":"b","note":"kept"}],"one":{"id":"c"},"byKey":{"k":{"id":"d"}}})");
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().description();
    EXPECT_EQ(decoded->list->at(0).note, std::nullopt);
    EXPECT_EQ(decoded->list->at(1).note, "kept");
    EXPECT_EQ(decoded->one->note, std::nullopt);
    EXPECT_EQ(decoded->byKey->at("k").note, std::nullopt);
}

TEST(Coding, EscapedKeysMatchTheirFields) {
    // The key's closing quote is looked for a word at a time: escapes in either word of the key, and
    // keys that only start like the field's, must still find the right field or none.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"errorCode":"x"})", "x"},
        {R"({"\u0065rrorCode":"x"})", "x"},
        {R"({"errorCod\u0065":"x"})", "x"},
        {R"({"errorCode":"x","errorCode\u0031":"y"})", "x"},
        {R"({"errorCode":"x","errorCod":"y","errorCodeX":"z"})", "x"},
    };
    for (const auto& options : everyFirstRead()) {
        for (const auto& [input, expected] : cases) {
            auto decoded = json::decodeText<Body>(input, options);
            ASSERT_TRUE(decoded.hasValue()) << input << ": " << decoded.error().description();
            EXPECT_EQ(decoded->errorCode, expected) << input;
        }
    }
}

TEST(Coding, KeysThatTextsEscapeOrCheckAreReadAsTexts) {
    // Each key is the one guessed to come next: its bytes in the document are its own only once its
    // escapes are undone, so the raw bytes of the key must not match it.
    const std::pair<const char*, bool> cases[] = {
        {R"({"q\"q":1,"b\\s":2,"\u00e9":3})", true},
        {"{\"q\\\"q\":1,\"b\\\\s\":2,\"\xC3\xA9\":3}", true},
        {R"({"q"q":1})", false},
        {R"({"q\"q":1,"b\s":2})", false},
    };
    for (const auto& options : everyFirstRead()) {
        for (const auto& [input, readable] : cases) {
            auto decoded = json::decodeText<OddKeys>(std::string(input), options);
            ASSERT_EQ(decoded.hasValue(), readable) << input;
            if (readable) {
                EXPECT_EQ(decoded->quote, 1) << input;
                EXPECT_EQ(decoded->backslash, 2) << input;
                EXPECT_EQ(decoded->accent, 3) << input;
            } else {
                EXPECT_EQ(decoded.error().kind, json::CodingError::Kind::dataCorrupted) << input;
            }
        }
    }
}

TEST(Coding, KeysThatDifferInAnyOneByteFindNoField) {
    // Each key with one byte changed, alone and right after the key before it (so that the changed key
    // is checked against the field guessed to come next as well as looked up): no field takes it.
    const std::string keys[] = {
        "a", "ab", "abc", "abcd", "abcdefg", "abcdefgh", "abcdefghi", "abcdefghijklmnop", "abcdefghijklmnopq"};
    for (std::size_t k = 0; k < std::size(keys); ++k) {
        const std::string exact = "{\"" + keys[k] + "\":1}";
        EXPECT_EQ(json::encodeText(json::decodeText<Lengths>(exact).value()).value(), exact);
        const std::string before = k == 0 ? "" : "\"" + keys[k - 1] + "\":1";
        for (std::size_t at = 0; at < keys[k].size(); ++at) {
            std::string changed = keys[k];
            changed[at] = 'X';
            for (const std::string& kept : {std::string(), before}) {
                const std::string text = "{" + kept + (kept.empty() ? "" : ",") + "\"" + changed + "\":2}";
                for (const auto& options : everyFirstRead()) {
                    auto decoded = json::decodeText<Lengths>(text, options);
                    ASSERT_TRUE(decoded.hasValue()) << text;
                    EXPECT_EQ(json::encodeText(*decoded).value(), "{" + kept + "}") << text;
                }
            }
        }
    }
}

namespace {

// Decodes bytes reading on demand only, reading from the tape first and walking the text first: the same
// model or the same error.
template <class T>
void expectOneDecodeOnEveryPath(const std::string& bytes, json::DecodeOptions options, int& accepted) {
    options.read.tapeLimit = 0;
    options.read.scanLimit = 0;
    auto onDemand = json::decodeText<T>(bytes, options);
    options.read.scanLimit = std::numeric_limits<std::size_t>::max();
    auto walked = json::decodeText<T>(bytes, options);
    options.read.tapeLimit = std::numeric_limits<std::size_t>::max();
    auto tape = json::decodeText<T>(bytes, options);
    for (const auto* first : {&tape, &walked}) {
        ASSERT_EQ(onDemand.hasValue(), first->hasValue()) << bytes;
        if (onDemand.hasValue()) {
            EXPECT_EQ(json::encodeText(*onDemand).value(), json::encodeText(**first).value()) << bytes;
        } else {
            EXPECT_EQ(onDemand.error().kind, first->error().kind) << bytes;
            EXPECT_EQ(onDemand.error().path, first->error().path) << bytes;
            EXPECT_EQ(onDemand.error().message, first->error().message) << bytes;
        }
    }
    if (onDemand.hasValue()) ++accepted;
}

}  // namespace

TEST(Coding, DecodesFromTheTapeAsOnDemand) {
    // Seeds that reach every rule and every kind of number the tape holds, and byte-level mutations of
    // them: reading from the tape first, or walking the text first, changes nothing a caller sees.
    const std::string seeds[] = {
        R"({"id":"a","items":[{"w":-9223372036854775808,"price":1.5e-3},{"w":2.0},{"w":9223372036854775807}]})",
        R"({"id":"b\u00e9\n","small":-0,"flag":false,"color":2,"mode":"slow","ext":{"n":[0.1,-0.0,1E2,18446744073709551615]}})",
        R"({"id":5,"id":"c","context":{"k":"v","k":"w","\u006b2":"x"},"unknown":{"deep":[[{"x":1e-200}]]},"small":1e0})",
        R"({"items":[{"w":18446744073709551615},{"w":0.5},{}],"small":2147483648,"color":3,"mode":"warp","flag":1})",
        R"({"id":"d","items":[{"w":1,"price":1e39}],"ext":null,"context":null,"note":123456789012345678901234567890})",
        R"({"id":"e","context":{"a":"1","b":2,"c":"3"},"small":1})",  // a map that is not all texts
    };
    std::mt19937 random(11);
    int compared = 0;
    int accepted = 0;
    for (const std::string& seed : seeds) {
        for (int round = 0; round < 300; ++round) {
            const std::string bytes = orbelan::testsupport::mutatedBytes(seed, round, random);
            json::DecodeOptions options;
            expectOneDecodeOnEveryPath<Outer>(bytes, options, accepted);
            options.read.maxDepth = 2;  // the items, their objects and ext at the limit
            expectOneDecodeOnEveryPath<Outer>(bytes, options, accepted);
            options.read.allowFragments = true;
            options.keyDecoding = json::KeyDecoding::convertFromSnakeCase;
            expectOneDecodeOnEveryPath<Outer>(bytes, options, accepted);
            compared += 3;
        }
    }
    EXPECT_EQ(compared, 5400);
    EXPECT_GT(accepted, 100);  // accepted documents and refused ones are both compared
    EXPECT_LT(accepted, 4000);
}

struct Listed {
    std::vector<std::string> tags;
    std::optional<std::vector<Color>> colors;
    std::optional<std::vector<std::int32_t>> counts;
    std::optional<std::vector<std::uint8_t>> bytes;
    std::optional<std::vector<std::vector<std::string>>> groups;
    std::optional<Decimal> after;  // read from its own text: every list before it must have counted its characters
    template <class C>
    void code(C& c) {
        c("tags", tags);
        c("colors", colors);
        c("counts", counts);
        c("bytes", bytes);
        c("groups", groups);
        c("after", after);
    }
};

TEST(Coding, ListsDecodeFromTheTapeAsOnDemand) {
    // Lists of texts and of whole numbers are taken from the tape at once; any element that is not of the
    // kind, out of range or no case must fail as an element read alone does, at its index.
    const std::string seeds[] = {
        R"({"tags":["a","b\u00e9",""],"colors":[1,2,1],"counts":[-2147483648,2147483647],"after":1.5e-3})",
        R"({"tags":[],"colors":[],"counts":[],"bytes":[0,255],"groups":[["x"],[],["y","z"]],"after":-0.0})",
        R"({"tags":["a",1],"colors":[1,3],"counts":[2147483648],"bytes":[256],"after":1e2})",
        R"({"tags":["a"],"colors":[2,"red"],"counts":[1.0,-1],"bytes":[-1],"groups":[[1]],"after":0.1})",
        R"({"colors":[1,null,2],"counts":[9223372036854775807,18446744073709551615],"tags":null,"after":[]})",
        R"({"tags":["a"],"tags":["b","c"],"colors":[1],"colors":[3],"counts":[1e0],"after":12345678901234567890})",
    };
    std::mt19937 random(17);
    int accepted = 0;
    for (const std::string& seed : seeds) {
        for (int round = 0; round < 300; ++round) {
            const std::string bytes = orbelan::testsupport::mutatedBytes(seed, round, random);
            json::DecodeOptions options;
            expectOneDecodeOnEveryPath<Listed>(bytes, options, accepted);
            options.read.maxDepth = 2;  // the groups' lists at the limit
            expectOneDecodeOnEveryPath<Listed>(bytes, options, accepted);
        }
    }
    EXPECT_GT(accepted, 100);
    EXPECT_LT(accepted, 3000);
}

TEST(Coding, ListFailuresNameTheElement) {
    struct Case {
        const char* input;
        json::CodingError::Kind kind;
        const char* path;
        const char* message;
    };
    using Kind = json::CodingError::Kind;
    const Case cases[] = {
        {R"({"tags":["a",1]})", Kind::typeMismatch, "tags[1]", "expected a text but found a number"},
        {R"({"tags":[],"colors":[1,3,4]})", Kind::dataCorrupted, "colors[1]", "unknown raw value 3"},
        {R"({"tags":[],"counts":[0,2147483648]})", Kind::typeMismatch, "counts[1]",
         "number 2147483648 is not a whole number within range"},
        {R"({"tags":[],"bytes":[-1]})", Kind::typeMismatch, "bytes[0]", "number -1 is not a whole number within range"},
        {R"({"tags":[],"colors":[1],"counts":[1,"2"]})", Kind::typeMismatch, "counts[1]",
         "expected a number but found a text"},
        {R"({"tags":[],"groups":[["a"],[2]]})", Kind::typeMismatch, "groups[1][0]",
         "expected a text but found a number"},
    };
    for (const Case& c : cases) {
        auto decoded = json::decodeText<Listed>(std::string_view(c.input));
        ASSERT_FALSE(decoded.hasValue()) << c.input;
        EXPECT_EQ(decoded.error().kind, c.kind) << c.input;
        EXPECT_EQ(decoded.error().path, c.path) << c.input;
        EXPECT_EQ(decoded.error().message, c.message) << c.input;
    }
    auto decoded =
        json::decodeText<Listed>(std::string_view(R"({"tags":["x","y"],"colors":[2],"counts":[-5],"after":1.25})"));
    ASSERT_TRUE(decoded.hasValue());
    EXPECT_EQ(decoded->tags, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(decoded->colors, std::vector<Color>{Color::green});
    EXPECT_EQ(decoded->counts, std::vector<std::int32_t>{-5});
    EXPECT_EQ(decoded->after->toString(), "1.25");
}

TEST(Coding, NumbersReadFromTheTapeAsFromTheirExactDecimal) {
    // Around every bound of the tape's short reads: seven digits, 2^24, the sign of zero, exponents, and
    // integers past the signed range.
    const char* texts[] = {"1.25",
                           "-1.25",
                           "0",
                           "-0",
                           "-0.0",
                           "0.0000001",
                           "0.00000001",
                           "1234567",
                           "12345678",
                           "1.234567",
                           "0.30000001",
                           "9999999",
                           "16777216",
                           "16777217",
                           "-16777216",
                           "-16777217",
                           "1e2",
                           "1.5E-3",
                           "3.4028235e38",
                           "1e39",
                           "-1e39",
                           "1e-50",
                           "2.0",
                           "-9223372036854775808",
                           "18446744073709551615"};
    int accepted = 0;
    for (const char* text : texts) {
        const std::string price = std::string(R"({"price":)") + text + "}";
        const std::string count = std::string(R"({"price":0,"count":)") + text + "}";
        expectOneDecodeOnEveryPath<Priced>(price, {}, accepted);
        expectOneDecodeOnEveryPath<Priced>(count, {}, accepted);
        // The encoded text cannot tell the zeros apart, so the float is compared bit for bit as well.
        auto decoded = json::decodeText<Priced>(price);
        auto expected = Decimal::parse(text).value().toFloat();
        ASSERT_EQ(decoded.hasValue(), expected.has_value()) << text;
        if (expected) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(decoded->price), std::bit_cast<std::uint32_t>(*expected)) << text;
        }
    }
    EXPECT_EQ(accepted, 36);
}
