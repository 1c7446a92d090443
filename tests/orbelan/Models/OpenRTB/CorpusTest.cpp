#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "orbelan/Models/OpenRTB/BidResponse.h"
#include "orbelan/Models/OpenRTB/NativeAdResponse.h"
#include "platform/json/Coding.h"
#include "platform/testing/SampleDocuments.h"

using namespace orbelan;
namespace fs = std::filesystem;
namespace json = orbelan::platform::json;

namespace {

// Every *response*.json below dir, in a stable order.
std::vector<fs::path> responseFiles(const fs::path& dir) {
    std::vector<fs::path> files;
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        auto name = entry.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && name.find("response") != std::string::npos &&
            entry.path().extension() == ".json") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One line per document: whether it decoded, and why not.
template <class T>
std::string outcome(std::string_view text) {
    auto decoded = json::decodeText<T>(text);
    return decoded.hasValue() ? "decodes" : "fails: " + decoded.error().description();
}

}  // namespace

TEST(Corpus, PublishedBidResponsesDecodeOrFailCleanly) {
    const fs::path root = orbelan::testing::sampleDocumentsFolder() / "openrtb";
    const auto files = responseFiles(root);
    if (files.empty()) GTEST_SKIP() << "no OpenRTB fixtures at " << root;
    int decoded = 0;
    for (const auto& file : files) {
        const std::string text = readFile(file);
        const std::string result = outcome<BidResponse>(text);
        const std::string name = fs::relative(file, root).string();
        std::cout << "[corpus] " << name << ": " << result << "\n";
        // The standard's own examples are plain OpenRTB 2.5 and must be accepted.
        if (name.starts_with("spec-2.x-section6/")) {
            EXPECT_EQ(result, "decodes") << name;
        }
        if (result == "decodes") {
            ++decoded;
            // A native bid's markup is read as a native response by the native loader.
            auto response = json::decodeText<BidResponse>(text).value();
            for (const auto& seat : response.seatBids.value_or(std::vector<SeatBid>{})) {
                for (const auto& bid : seat.bids) {
                    if (bid.adMarkup && bid.adMarkup->starts_with("{")) {
                        std::cout << "[corpus]   adm of " << bid.id
                                  << " as native: " << outcome<NativeAdResponse>(*bid.adMarkup) << "\n";
                    }
                }
            }
        }
    }
    RecordProperty("decoded", decoded);
    RecordProperty("files", static_cast<int>(files.size()));
}

TEST(Corpus, PublishedNativeResponsesDecodeOrFailCleanly) {
    const fs::path root = orbelan::testing::sampleDocumentsFolder() / "native";
    const auto files = responseFiles(root);
    if (files.empty()) GTEST_SKIP() << "no native fixtures at " << root;
    for (const auto& file : files) {
        const std::string text = readFile(file);
        // The published examples wrap the response under "native", which is not how a markup
        // arrives, so the wrapper must fail and the object inside is what a bidder would send.
        EXPECT_NE(outcome<NativeAdResponse>(text), "decodes") << file;
        auto wrapper = orbelan::platform::readJson(text);
        ASSERT_TRUE(wrapper.hasValue()) << file;
        const auto* inner = wrapper->find("native");
        ASSERT_NE(inner, nullptr) << file;
        auto decoded = json::decode<NativeAdResponse>(*inner);
        std::cout << "[corpus] " << fs::relative(file, root).string()
                  << " (inner object): " << (decoded.hasValue() ? "decodes" : "fails: " + decoded.error().description())
                  << "\n";
    }
}
