// Image loading against a loopback server: which answers give an image and which error, the cache, and the
// bounds that keep a hostile answer from taking memory.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Ads/Images/ImageManager.h"
#include "orbelan/Core/CallbackQueue.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/testing/TestHTTPServer.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace orbelan {
namespace {

using testing::ScriptedResponse;

std::string pngOf(int width, int height) {
    std::vector<unsigned char> pixels(std::size_t(width) * height * 3, 0x7f);
    std::string out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
        },
        &out, width, height, 3, pixels.data(), width * 3);
    return out;
}

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((value >> shift) & 0xff));
}

// A well-formed PNG header that claims width x height pixels, followed by a few bytes of nothing.
std::string pngHeaderClaiming(std::uint32_t width, std::uint32_t height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string chunk = "IHDR";
    appendBigEndian(chunk, width);
    appendBigEndian(chunk, height);
    chunk += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    appendBigEndian(png, 13);
    png += chunk;
    appendBigEndian(png, crc32(chunk));
    std::string data = "IDAT";
    data += std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    appendBigEndian(png, 8);
    png += data;
    appendBigEndian(png, crc32(data));
    return png;
}

ScriptedResponse answer(std::string body, int status, std::string type = "image/png") {
    return ScriptedResponse::text(std::move(body), status).withHeader("Content-Type", type);
}

class ImageManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        manager = ImageManager::make(ImageManager::Settings{});
    }
    void TearDown() override { server.stop(); }

    platform::URL url(std::string_view path) const { return *platform::URL::parse(server.url(path)); }

    // Loads url with an asynchronous main-queue delivery and waits for the result.
    Result<Image> load(const platform::URL& url, ImageManager& through) {
        std::optional<Result<Image>> result;
        bool returned = false;
        bool deliveredAfterReturn = false;
        through.load(url, CallbackQueue::asyncMain(), [&](Result<Image> r) {
            deliveredAfterReturn = returned && platform::isMainThread();
            result = std::move(r);
        });
        returned = true;
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
        EXPECT_TRUE(deliveredAfterReturn) << "results come through the queue, on the main thread";
        if (!result)
            return Result<Image>::failure(
                OrbelanSDKError::responseFailed(OrbelanSDKError::ResponseErrorReason::nonHTTPURLResponse()));
        return std::move(*result);
    }
    Result<Image> load(const platform::URL& url) { return load(url, *manager); }

    testing::TestHTTPServer server;
    std::shared_ptr<ImageManager> manager;
};

TEST_F(ImageManagerTest, StatusAndBodyDecideBetweenImageAndError) {
    const std::string png = pngOf(3, 2);
    server.route("GET", "/ok", answer(png, 200));
    server.route("GET", "/edge", answer(png, 299));
    server.route("GET", "/redirect-status", answer(png, 300));
    server.route("GET", "/missing", answer(png, 404));
    server.route("GET", "/text", answer("hello, not an image", 200, "text/plain"));
    server.route("GET", "/empty", answer("", 200));

    enum class Expect { image, nonHTTP, parsing };
    const struct {
        std::string path;
        Expect expect;
    } cases[] = {
        {"/ok", Expect::image},        {"/edge", Expect::image},   {"/redirect-status", Expect::nonHTTP},
        {"/missing", Expect::nonHTTP}, {"/text", Expect::parsing}, {"/empty", Expect::parsing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto result = load(url(c.path));
        switch (c.expect) {
            case Expect::image:
                ASSERT_TRUE(result.isSuccess()) << result.error().description();
                EXPECT_EQ(result.value().width(), 3);
                EXPECT_EQ(result.value().height(), 2);
                EXPECT_EQ(result.value().data(), std::vector<std::uint8_t>(png.begin(), png.end()));
                break;
            case Expect::nonHTTP:
                ASSERT_TRUE(result.isFailure());
                ASSERT_NE(result.error().ifResponseFailed(), nullptr);
                EXPECT_TRUE(result.error().ifResponseFailed()->isNonHTTPURLResponse());
                break;
            case Expect::parsing: {
                ASSERT_TRUE(result.isFailure());
                ASSERT_NE(result.error().ifResponseFailed(), nullptr);
                const auto* parsing = result.error().ifResponseFailed()->ifDataParsingFailed();
                ASSERT_NE(parsing, nullptr);
                EXPECT_EQ(std::string(parsing->data.begin(), parsing->data.end()),
                          c.path == "/text" ? "hello, not an image" : "");
                break;
            }
        }
    }
    // Failures are not cached; the two images are.
    EXPECT_EQ(manager->cachedCount(), 2u);
}

TEST_F(ImageManagerTest, UnreachableHostsAndOtherSchemesGiveNonHTTPWithoutARequest) {
    for (const std::string text : {"http://127.0.0.1:9/closed.png", "file:///etc/passwd", "ftp://127.0.0.1/a.png"}) {
        SCOPED_TRACE(text);
        auto result = load(*platform::URL::parse(text));
        ASSERT_TRUE(result.isFailure());
        ASSERT_NE(result.error().ifResponseFailed(), nullptr);
        EXPECT_TRUE(result.error().ifResponseFailed()->isNonHTTPURLResponse());
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ImageManagerTest, ASecondLoadIsServedFromTheCacheWithoutARequest) {
    server.route("GET", "/a.png", answer(pngOf(4, 4), 200));
    ASSERT_TRUE(load(url("/a.png")).isSuccess());
    ASSERT_EQ(server.requestCount(), 1u);

    auto again = load(url("/a.png"));
    ASSERT_TRUE(again.isSuccess());
    EXPECT_EQ(again.value().width(), 4);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ImageManagerTest, ALoadWithoutCompletionStillCachesAndAFailureDoesNot) {
    server.route("GET", "/quiet.png", answer(pngOf(2, 2), 200));
    server.route("GET", "/gone.png", answer("", 404));
    manager->load(url("/quiet.png"), CallbackQueue::asyncMain());
    manager->load(url("/gone.png"), CallbackQueue::asyncMain());
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return manager->cachedCount() == 1 && server.requestCount() == 2; }, std::chrono::seconds(20)));
    platform::RunLoop::main().runUntilIdle(std::chrono::seconds(5));

    EXPECT_TRUE(load(url("/quiet.png")).isSuccess());
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_TRUE(load(url("/gone.png")).isFailure());
    EXPECT_EQ(server.requestCount(), 3u) << "a failed load is tried again";
}

TEST_F(ImageManagerTest, OversizedBodiesAndClaimedSizesAreRefused) {
    // 50 MB sent in 1 MB pieces: the transfer stops at the 10 MB cap, before any answer is complete.
    server.route("GET", "/big.png", answer(std::string(1024 * 1024, 'x'), 200).repeated(50));
    auto big = load(url("/big.png"));
    ASSERT_TRUE(big.isFailure());
    ASSERT_NE(big.error().ifResponseFailed(), nullptr);
    EXPECT_TRUE(big.error().ifResponseFailed()->isNonHTTPURLResponse()) << big.error().description();

    // The cap is what refuses it: under a 4 KB cap, 3 KB of garbage is read (and is no image), 5 KB is not.
    ImageManager::Settings capped;
    capped.maximumBodySize = 4096;
    auto small = ImageManager::make(capped);
    server.route("GET", "/3k", answer(std::string(3072, 'x'), 200));
    server.route("GET", "/5k", answer(std::string(5120, 'x'), 200));
    auto underCap = load(url("/3k"), *small);
    ASSERT_TRUE(underCap.isFailure());
    EXPECT_NE(underCap.error().ifResponseFailed()->ifDataParsingFailed(), nullptr);
    auto overCap = load(url("/5k"), *small);
    ASSERT_TRUE(overCap.isFailure());
    EXPECT_EQ(overCap.error().ifResponseFailed()->ifDataParsingFailed(), nullptr);

    // Valid headers claiming more pixels than allowed are refused from the header, before any pixel buffer
    // is made (a decode of 100,000 x 100,000 would ask for 30 GB, which the address sanitizer reports).
    const struct {
        std::uint32_t width;
        std::uint32_t height;
    } claims[] = {{100000, 100000}, {10000, 100}, {100, 10000}, {5000, 5000}};
    for (const auto& claim : claims) {
        const std::string size = std::to_string(claim.width) + " x " + std::to_string(claim.height);
        SCOPED_TRACE(size);
        const std::string path = "/claims-" + std::to_string(claim.width) + "-" + std::to_string(claim.height);
        server.route("GET", path, answer(pngHeaderClaiming(claim.width, claim.height), 200));
        auto claimed = load(url(path));
        ASSERT_TRUE(claimed.isFailure());
        const auto* parsing = claimed.error().ifResponseFailed()->ifDataParsingFailed();
        ASSERT_NE(parsing, nullptr);
        // The decoder itself refuses the largest claim; the kit's own limits name the size of the others.
        if (claim.width == 100000) continue;
        ASSERT_TRUE(parsing->error.has_value());
        EXPECT_NE(parsing->error->description().find(size), std::string::npos) << parsing->error->description();
    }
    EXPECT_EQ(manager->cachedCount(), 0u);
}

TEST_F(ImageManagerTest, TheCacheKeepsToItsCountAndByteLimitsDroppingTheOldestFirst) {
    const std::string small = pngOf(2, 2);
    for (const char* path : {"/1.png", "/2.png", "/3.png"}) server.route("GET", path, answer(small, 200));

    ImageManager::Settings bounded;
    bounded.cacheCountLimit = 2;
    auto counted = ImageManager::make(bounded);
    for (const char* path : {"/1.png", "/2.png", "/3.png"}) ASSERT_TRUE(load(url(path), *counted).isSuccess());
    EXPECT_EQ(counted->cachedCount(), 2u);
    EXPECT_FALSE(counted->cachedImage(url("/1.png")));
    EXPECT_TRUE(counted->cachedImage(url("/3.png")));

    bounded.cacheCountLimit = 500;
    bounded.cacheTotalBytes = small.size() * 2;
    auto sized = ImageManager::make(bounded);
    for (const char* path : {"/1.png", "/2.png", "/3.png"}) ASSERT_TRUE(load(url(path), *sized).isSuccess());
    EXPECT_EQ(sized->cachedCount(), 2u);
    EXPECT_FALSE(sized->cachedImage(url("/1.png")));
}

TEST(ImageManagerSettings, TheDefaultCacheKeeps500ImagesAndAtMost50MB) {
    // What the shared manager runs with. Filling them through loads would take seconds under the sanitizers;
    // the test above shows that the cache keeps to whatever limits it is given.
    const ImageManager::Settings defaults;
    EXPECT_EQ(defaults.cacheCountLimit, 500u);
    EXPECT_EQ(defaults.cacheTotalBytes, 50u * 1024 * 1024);
}

}  // namespace
}  // namespace orbelan
