#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "orbelan/VAST/VastParser.h"
#include "orbelan/VAST/VastTestSupport.h"
#include "platform/system/Console.h"
#include "platform/testing/SampleDocuments.h"

namespace orbelan {
namespace {

namespace fs = std::filesystem;

// Every sample document (*.xml) below dir, schemas left out, in a stable order.
std::vector<fs::path> sampleFiles(const fs::path& dir) {
    std::vector<fs::path> files;
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".xml" &&
            entry.path().string().find("/xsd/") == std::string::npos) {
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

struct Counts {
    std::size_t ads = 0, wrappers = 0, creatives = 0, mediaFiles = 0, trackingEvents = 0;
};

Counts count(const VastModel& model) {
    Counts counts;
    counts.ads = model.ads.size();
    for (const auto& ad : model.ads) {
        if (ad.type == VAdType::wrapper) ++counts.wrappers;
        counts.creatives += ad.creatives.size();
        for (const auto& creative : ad.creatives) {
            if (creative.linear) {
                counts.mediaFiles += creative.linear->files.mediaFiles.size();
                counts.trackingEvents += creative.linear->trackingEvents.size();
            }
            if (creative.nonLinearAds) counts.trackingEvents += creative.nonLinearAds->trackingEvents.size();
            if (creative.companionAds) {
                for (const auto& companion : creative.companionAds->companions) {
                    counts.trackingEvents += companion.trackingEvents.size();
                }
            }
        }
    }
    return counts;
}

TEST(VastCorpus, PublishedSamplesParseOrFailWithAVastError) {
    const fs::path root = testing::sampleDocumentsFolder() / "vast";
    const auto files = sampleFiles(root);
    if (files.empty()) GTEST_SKIP() << "no VAST fixtures at " << root;

    // The samples name real hosts: no tracking request and no wrapper fetch may leave the machine.
    test::OfflineTracking offline;
    platform::Console::Capture console;
    auto driver = VastParser::make(VastClientOptions{1, 5.0, 10.0, std::nullopt}, "REQ");
    for (const auto& file : files) {
        const std::string name = fs::relative(file, root).string();
        const std::string text = readFile(file);
        auto result = driver->parse(std::string_view(text), 0);
        // VAST 1 documents have another root element and are not VAST documents to this parser.
        const bool vast1 = text.find("<VideoAdServingTemplate") != std::string::npos;
        if (!result) {
            std::cout << "[corpus] " << name << ": " << description(result.error()) << "\n";
            // A wrapper sample's chain stops at the limit, and with no ad left the document fails with it.
            const bool wrapper = text.find("<Wrapper") != std::string::npos;
            EXPECT_TRUE(vast1 || wrapper) << name;
            EXPECT_EQ(result.error(), vast1 ? VastError::invalidVASTDocument : VastError::wrapperLimitReached) << name;
            if (vast1) {
                EXPECT_EQ(result.error().foundElement(), "VideoAdServingTemplate") << name;
            }
            continue;
        }
        EXPECT_FALSE(vast1) << name;
        const Counts c = count(*result);
        std::cout << "[corpus] " << name << ": version " << result->version << ", ads " << c.ads << " (wrappers "
                  << c.wrappers << "), creatives " << c.creatives << ", media files " << c.mediaFiles
                  << ", tracking events " << c.trackingEvents << "\n";
        // Every published sample carries at least one ad, and an inline one something to play or show.
        EXPECT_GE(c.ads, 1u) << name;
        if (c.wrappers < c.ads) {
            EXPECT_GE(c.creatives, 1u) << name;
        }
    }
    // Wrappers were not followed (limit 1): each said so, and named its tag URL and the limit.
    const auto lines = console.lines();
    ASSERT_EQ(lines.size() % 2, 0u);
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        EXPECT_EQ(lines[i], "Unable to unwrap wrapper");
        EXPECT_TRUE(
            lines[i + 1].ends_with(": wrapperLimitReached: the wrappers lead deeper than the client's wrapper limit"))
            << lines[i + 1];
    }
}

}  // namespace
}  // namespace orbelan
