/*
 * Pins which JSON bodies decode into a Container and what the decoded object holds. Most cases
 * start from one small valid body: a dotted path leads to a key, that key is removed or replaced,
 * and the changed tree goes to the decoder. A table pairs each change with the expected outcome
 * and, for accepted bodies, with a look at the affected field. The remaining tests cover bodies
 * that need more than one change, the error path that is reported, lookup of an inventory by id,
 * and texts that are not JSON.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "orbelan/Models/AdNetwork/Container.h"
#include "platform/json/Coding.h"
#include "support/NotJsonTexts.h"

namespace orbelan {
namespace {

using platform::JsonValue;
namespace json = platform::json;

// The smallest container with one inventory, one inventory platform and a directory entry.
constexpr const char* kFixture = R"({
  "id": 1,
  "core": {"url": "https://core.example/bid", "name": "core", "domain": "core.example", "type": "core"},
  "inventories": [{
    "id": 10,
    "dsps": [{"id": 5, "name": "dsp", "credential": {"apiKey": "k"}}],
    "metadata": {"background_color": "#fff", "width": 320, "height": 50}
  }],
  "dsps": [{"id": 5, "bidding_url": "https://dsp.example/bid"}],
  "capping": {"blacklist": 0, "second": 0, "minute": 0, "hour": 0, "day": 0}
})";

// Parses the text anew on each call, so a test can change the returned tree without affecting
// other tests. The dereference relies on kFixture staying valid JSON.
JsonValue fixture() { return *platform::readJson(kFixture); }

// Walks a dotted path ("inventories.0.metadata.width") to the parent object or array of its last segment.
JsonValue* parentOf(JsonValue& root, const std::string& path, std::string& last) {
    // For "core.domain" the first pass cuts out "core", steps into that object and moves begin to
    // 5. The second pass finds no further dot, so last becomes "domain" and the core object is
    // returned.
    JsonValue* node = &root;
    std::size_t begin = 0;
    while (true) {
        std::size_t dot = path.find('.', begin);
        std::string segment = path.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin);
        // The last segment is handed back without being looked up, so a path may name a key that
        // the fixture does not have, such as "first_party".
        if (dot == std::string::npos) {
            last = segment;
            return node;
        }
        // Below an array the segment has to be a decimal index of an element that exists, because
        // std::stoul throws on other text. The null check further down is for object keys that are
        // not found.
        if (auto* array = node->ifArray()) {
            node = &(*array)[std::stoul(segment)];
        } else {
            node = node->find(segment);
        }
        if (node == nullptr) return nullptr;
        begin = dot + 1;
    }
}

// Not valid JSON, so it cannot be confused with a replacement text that a row wants parsed.
constexpr const char* kRemove = "<remove>";

// One single-key change of the fixture: remove the key, or set it to the given JSON text.
JsonValue mutated(const std::string& path, const std::string& replacement) {
    JsonValue root = fixture();
    std::string last;
    JsonValue* parent = parentOf(root, path, last);
    // A function that returns a value cannot use the ASSERT_ macros, which return void, so a wrong
    // path is reported with EXPECT_.
    EXPECT_NE(parent, nullptr) << path;
    auto* object = parent->ifObject();
    EXPECT_NE(object, nullptr) << path;
    if (replacement == kRemove) {
        object->erase(last);
    } else {
        // Many replacements are bare values such as null, 1.5 or true rather than objects or
        // arrays, hence allowFragments.
        auto value = platform::readJson(replacement, {.allowFragments = true});
        EXPECT_TRUE(value) << replacement;
        // Indexing by key adds the key when it is missing, so the same code replaces "id" and
        // introduces "first_party" or "unknown".
        if (value) (*object)[last] = std::move(*value);
    }
    return root;
}

// One table row. The flag decodes is the expected outcome, and check inspects the result of a row
// that decodes; rows expected to fail leave it out.
struct Mutation {
    std::string path;
    std::string replacement;
    bool decodes;
    std::function<void(const Container&)> check = nullptr;
};

TEST(ContainerDecoding, SingleKeyMutations) {
    // Several rows mark a boundary. A whole number written 320.0 is taken as 320 while 320.5 is
    // refused, and 1e39 is refused because a float ends near 3.4e38. Integers and booleans are not
    // interchangeable: capping.blacklist refuses true but keeps 2 and -1 as they are, and
    // first_party refuses 1. For direct_deal, 0 and -1 count as no and 7 as yes. The
    // "configurationID" row shows that the JSON key is not spelled like the field.
    const std::vector<Mutation> table = {
        // Required keys and types anywhere reject the whole container.
        {"id", kRemove, false},
        {"id", "null", false},
        {"id", R"("12")", false},
        {"id", "1.5", false},
        {"core", kRemove, false},
        {"core.domain", kRemove, false},
        {"core.url", "7", false},
        {"inventories", kRemove, false},
        {"inventories", "null", false},
        {"capping", kRemove, false},
        {"capping.day", kRemove, false},
        {"capping.blacklist", "true", false},
        {"capping.blacklist", R"("1")", false},
        {"first_party", "1", false},
        {"name", "3", false},
        {"dsps", "{}", false},
        {"dsps.0.id", kRemove, false},
        {"dsps.0.direct_deal", "true", false},
        {"inventories.0.metadata", kRemove, false},
        {"inventories.0.metadata.background_color", kRemove, false},
        {"inventories.0.metadata.height", "null", false},
        {"inventories.0.metadata.width", "320.5", false},
        {"inventories.0.metadata.responsive", "1", false},
        {"inventories.0.metadata.mines", R"(["video/mp4", 3])", false},
        {"inventories.0.floor_price", R"("1")", false},
        {"inventories.0.floor_price", "1e39", false},
        {"inventories.0.tracker_template",
         R"({"id":"t","click_image":"i","click_url":"u","code":"c","name":"n","price":"10","type":"x"})", false},
        {"inventories.0.tracker_template", R"({"id":"t"})", false},
        {"inventories.0.dsps.0.credential", R"({"apiKey": 5})", false},
        {"inventories.0.metadata.protocols", "[2, 11]", false},
        {"inventories.0.metadata.protocols", "[0]", false},
        {"inventories.0.metadata.protocols", R"(["2"])", false},
        {"inventories.0.ads_default", "{}", false},
        // Optional keys: absent or null leave the field absent; unknown keys are ignored.
        {"first_party", "null", true, [](const Container& c) { EXPECT_FALSE(c.isFirstParty); }},
        {"first_party", "false", true, [](const Container& c) { EXPECT_EQ(c.isFirstParty, false); }},
        {"dsps", "null", true, [](const Container& c) { EXPECT_FALSE(c.platforms); }},
        {"dsps", kRemove, true, [](const Container& c) { EXPECT_FALSE(c.platforms); }},
        {"dsps", "[]", true,
         [](const Container& c) {
             // An empty list is present but empty, unlike the null and removed rows above, which
             // leave platforms absent. The assertion guards the dereference that follows.
             ASSERT_TRUE(c.platforms);
             EXPECT_TRUE(c.platforms->empty());
         }},
        {"inventories", "[]", true, [](const Container& c) { EXPECT_TRUE(c.inventories.empty()); }},
        {"configurationID", R"("x")", true, [](const Container& c) { EXPECT_FALSE(c.configurationID); }},
        {"unknown", R"({"deep": [1]})", true, nullptr},
        {"capping.blacklist", "2", true, [](const Container& c) { EXPECT_EQ(c.capping.isBlacklist, 2); }},
        {"capping.blacklist", "-1", true, [](const Container& c) { EXPECT_EQ(c.capping.isBlacklist, -1); }},
        {"inventories.0.dsps.0.credential", "{}", true,
         [](const Container& c) {
             // An empty credential object still yields a credential, only without a key. In the
             // next rows null yields no credential at all, and "apikey" does not fill apiKey
             // because keys are case-sensitive.
             const auto& platform = c.inventories[0].platforms->at(0);
             ASSERT_TRUE(platform.credential);
             EXPECT_FALSE(platform.credential->apiKey);
         }},
        {"inventories.0.dsps.0.credential", "null", true,
         [](const Container& c) { EXPECT_FALSE(c.inventories[0].platforms->at(0).credential); }},
        {"inventories.0.dsps.0.credential", R"({"apikey": "lower"})", true,
         [](const Container& c) { EXPECT_FALSE(c.inventories[0].platforms->at(0).credential->apiKey); }},
        {"inventories.0.dsps.0.direct_deal", "0", true,
         [](const Container& c) { EXPECT_FALSE(c.inventories[0].platforms->at(0).isDirectDeal()); }},
        {"inventories.0.dsps.0.direct_deal", "-1", true,
         [](const Container& c) { EXPECT_FALSE(c.inventories[0].platforms->at(0).isDirectDeal()); }},
        {"inventories.0.dsps.0.direct_deal", "7", true,
         [](const Container& c) { EXPECT_TRUE(c.inventories[0].platforms->at(0).isDirectDeal()); }},
        {"inventories.0.dsps.0.header_bidding", "1", true,
         [](const Container& c) { EXPECT_TRUE(c.inventories[0].platforms->at(0).isHeaderBidding()); }},
        {"inventories.0.dsps", "null", true, [](const Container& c) { EXPECT_FALSE(c.inventories[0].platforms); }},
        {"inventories.0.floor_price", "1", true,
         [](const Container& c) { EXPECT_EQ(c.inventories[0].floorPrice, 1.0f); }},
        {"inventories.0.floor_price", "0.1", true,
         [](const Container& c) { EXPECT_EQ(c.inventories[0].floorPrice, 0.1f); }},
        {"inventories.0.format", R"("")", true, [](const Container& c) { EXPECT_EQ(c.inventories[0].format, ""); }},
        {"inventories.0.metadata.mines", "[]", true,
         [](const Container& c) { EXPECT_EQ(c.inventories[0].metadata.mines, std::vector<std::string>{}); }},
        {"inventories.0.metadata.protocols", "[2, 3, 7]", true,
         [](const Container& c) {
             // The numbers 2, 3 and 7 map to these enumerators in the order given. A number
             // without an enumerator, like 0 or 11 in the rejected rows, fails the whole container
             // instead of being dropped from the list.
             EXPECT_EQ(c.inventories[0].metadata.protocols,
                       (std::vector<VideoProtocol>{VideoProtocol::vast2, VideoProtocol::vast3, VideoProtocol::vast4}));
         }},
        {"inventories.0.metadata.protocols", "[]", true,
         [](const Container& c) { EXPECT_EQ(c.inventories[0].metadata.protocols, std::vector<VideoProtocol>{}); }},
        {"inventories.0.metadata.assets", R"([1, "a", null, {}])", true,
         [](const Container& c) {
             // Assets keep elements of mixed kinds as raw JSON values, null included, whereas one
             // number among the strings of mines rejects the container. The value itself must
             // still be an array, as the next row shows.
             const auto& assets = *c.inventories[0].metadata.assets;
             ASSERT_EQ(assets.size(), 4u);
             EXPECT_TRUE(assets[0].isNumber());
             EXPECT_TRUE(assets[1].isString());
             EXPECT_TRUE(assets[2].isNull());
             EXPECT_TRUE(assets[3].isObject());
         }},
        {"inventories.0.metadata.assets", "{}", false},
        {"inventories.0.ads_default", R"({"id": "r"})", true,
         [](const Container& c) { EXPECT_EQ(c.inventories[0].defaultAds->id, "r"); }},
        {"inventories.0.metadata.width", "320.0", true,
         [](const Container& c) { EXPECT_EQ(c.inventories[0].metadata.width, 320); }},
        {"inventories.0.metadata.ad_close", "true", true,
         [](const Container& c) { EXPECT_EQ(c.inventories[0].metadata.adClose, true); }},
        {"inventories.0.tracker_template",
         R"({"id":"t","click_image":"i","click_url":"u","code":"c","name":"n","price":10,"type":"x"})", true,
         [](const Container& c) {
             // The price here is the number 10. The same template with the string "10" is among
             // the rejected rows.
             ASSERT_TRUE(c.inventories[0].trackerTemplate);
             EXPECT_EQ(c.inventories[0].trackerTemplate->code, "c");
             EXPECT_EQ(c.inventories[0].trackerTemplate->price, 10);
         }},
    };
    for (const auto& mutation : table) {
        // Adds the path and replacement to each failure message below, including those raised
        // inside a check, which would otherwise not tell which row they belong to.
        SCOPED_TRACE(mutation.path + " := " + mutation.replacement);
        auto decoded = json::decode<Container>(mutated(mutation.path, mutation.replacement));
        // A row with the wrong outcome ends the test, so later rows are not run. The error is read
        // only when there is no value.
        ASSERT_EQ(decoded.hasValue(), mutation.decodes)
            << (decoded.hasValue() ? std::string("decoded") : decoded.error().description());
        // Calling an empty std::function throws, so rows without a check are skipped here. A
        // failed ASSERT_ inside a check leaves only that lambda, and the loop goes on to the next
        // row.
        if (decoded && mutation.check) mutation.check(*decoded);
    }
}

// The body holds just the four required keys, with an empty inventory list. The capping numbers
// run from 1 to 5 without repeats, so a blacklist of 1 and a day of 5 cannot have been read from a
// neighbouring key.
TEST(ContainerDecoding, MinimalBodyLeavesEveryOptionalAbsent) {
    auto decoded = json::decodeText<Container>(R"({
      "id": 12, "core": {"url": "u", "name": "n", "domain": "d", "type": "t"}, "inventories": [],
      "capping": {"blacklist": 1, "second": 2, "minute": 3, "hour": 4, "day": 5}})");
    ASSERT_TRUE(decoded) << decoded.error().description();
    EXPECT_EQ(decoded->id, 12);
    EXPECT_EQ(decoded->core.url, "u");
    EXPECT_FALSE(decoded->platforms);
    EXPECT_FALSE(decoded->name);
    EXPECT_FALSE(decoded->status);
    EXPECT_FALSE(decoded->url);
    EXPECT_FALSE(decoded->isFirstParty);
    EXPECT_FALSE(decoded->configurationID);
    EXPECT_EQ(decoded->capping.isBlacklist, 1);
    EXPECT_EQ(decoded->capping.day, 5);
}

TEST(ContainerDecoding, FirstFailingKeyInDeclarationOrderIsReported) {
    // Both "core" and "capping" are broken; the container reads "core" first.
    JsonValue root = mutated("core.domain", kRemove);
    // With both keys broken, the reported path depends on the reading order alone. Reordering the
    // fields in the decoder would change the result of this test.
    root.ifObject()->erase("capping");
    auto decoded = json::decode<Container>(root);
    ASSERT_FALSE(decoded);
    // The path is the full dotted one and ends in the key that is missing, not in the object that
    // lacks it.
    EXPECT_EQ(decoded.error().path, "core.domain");
}

TEST(ContainerDecoding, OneBadInventoryAmongManyRejectsTheContainer) {
    JsonValue root = fixture();
    auto& inventories = *root.find("inventories")->ifArray();
    // The entry without metadata ends up third of four, behind two usable entries and before
    // another. A decoder that skipped bad elements, or that looked only at the first or last one,
    // would accept this body.
    JsonValue broken = inventories[0];
    broken.ifObject()->erase("metadata");
    inventories.push_back(inventories[0]);
    inventories.push_back(broken);
    inventories.push_back(inventories[0]);
    EXPECT_FALSE(json::decode<Container>(root));
}

TEST(ContainerDecoding, InventoryLookupTakesTheFirstWithTheId) {
    JsonValue root = fixture();
    auto& inventories = *root.find("inventories")->ifArray();
    // Both entries carry id 10, so only the name, which the fixture itself does not set, tells
    // which of them the lookup returned.
    JsonValue second = inventories[0];
    (*second.ifObject())["name"] = JsonValue("second");
    // The first entry is renamed after this push through a new index expression, so no reference
    // into the array is held while it grows.
    inventories.push_back(second);
    (*inventories[0].ifObject())["name"] = JsonValue("first");
    auto decoded = json::decode<Container>(root);
    ASSERT_TRUE(decoded);
    // The lookup returns a pointer that is null for an unknown id, as with 11 below, so it is
    // checked before the name is read.
    ASSERT_NE(decoded->inventory(10), nullptr);
    EXPECT_EQ(decoded->inventory(10)->name, "first");
    EXPECT_EQ(decoded->inventory(11), nullptr);
}

TEST(ContainerDecoding, ABodyThatIsNotJsonIsNoContainer) {
    // A text followed by a colon, where the rest of the body closes what it opened.
    std::string core = kFixture;
    // The count 15 is the length of the text searched for, and 7 plays the same role below. Both
    // texts must match kFixture character for character, spaces included: if find fails, replace
    // throws std::out_of_range.
    core.replace(core.find(R"("type": "core"})"), 15, R"("type": "core":}})");
    std::string metadata = kFixture;
    metadata.replace(metadata.find(R"("#fff",)"), 7, R"("#fff": 0},)");
    testsupport::expectOnlyJsonDecodes<Container>(kFixture, {core, metadata});
}

}  // namespace
}  // namespace orbelan
