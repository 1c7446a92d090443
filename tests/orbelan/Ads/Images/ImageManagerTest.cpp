// Image loading against a loopback server: which answers give an image and which error, the cache, and the
// bounds that keep a hostile answer from taking memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Ads/Images/ImageManager.h"
#include "orbelan/Core/CallbackQueue.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/testing/PngFixtures.h"
#include "platform/testing/TestHTTPServer.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace orbelan {
namespace {

using testing::ScriptedResponse;

// Takes what an stb writer hands over into a std::string.
void appendWritten(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
}

std::string pngOf(int width, int height) {
    std::vector<unsigned char> pixels(std::size_t(width) * height * 3, 0x7f);
    std::string out;
    stbi_write_png_to_func(appendWritten, &out, width, height, 3, pixels.data(), width * 3);
    return out;
}

// Bytes that follow no format: a fixed pseudo-random sequence.
std::string noiseBytes(std::size_t size) {
    std::string out(size, '\0');
    std::uint32_t state = 12345;
    for (char& byte : out) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    return out;
}

std::string repeatedPiece(const std::string& piece, int times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// A JPEG of varied pixels, so that its scan is long enough to cut in the middle.
std::string jpegOf(int width, int height) {
    const std::string noise = noiseBytes(std::size_t(width) * height * 3);
    std::string out;
    stbi_write_jpg_to_func(appendWritten, &out, width, height, 3, noise.data(), 90);
    return out;
}

// A JPEG whose APP1 segment holds a thumbnail, itself a JPEG with its own SOI and EOI, as EXIF data does.
std::string jpegWithThumbnail(const std::string& image, const std::string& thumbnail) {
    const std::string segment = std::string("Exif\0\0", 6) + thumbnail;
    std::string out = image.substr(0, 2) + "\xff\xe1";
    out.push_back(char((segment.size() + 2) >> 8));
    out.push_back(char((segment.size() + 2) & 0xff));
    return out + segment + image.substr(2);
}

std::string bmpOf(int width, int height) {
    std::vector<unsigned char> pixels(std::size_t(width) * height * 3, 0x7f);
    std::string out;
    stbi_write_bmp_to_func(appendWritten, &out, width, height, 3, pixels.data());
    return out;
}

// A 1 x 1 GIF: header, screen and colour table (19 bytes), control extension, image descriptor (at 27),
// then its pixel data and the trailer.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
    "\x21\xf9\x04\x01\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00"
    "\x02\x02\x44\x01\x00\x3b",
    43);

// An 8 x 8 grey JPEG whose scan is arithmetic-coded (SOF9, with a DAC segment), as libjpeg-turbo writes it.
const std::string kArithmeticJpeg(
    "\xff\xd8\xff\xdb\x00\x43\x00\x10\x0b\x0c\x0e\x0c\x0a\x10\x0e\x0d\x0e\x12\x11\x10\x13\x18\x28\x1a\x18\x16"
    "\x16\x18\x31\x23\x25\x1d\x28\x3a\x33\x3d\x3c\x39\x33\x38\x37\x40\x48\x5c\x4e\x40\x44\x57\x45\x37\x38\x50"
    "\x6d\x51\x57\x5f\x62\x67\x68\x67\x3e\x4d\x71\x79\x70\x64\x78\x5c\x65\x67\x63\xff\xc9\x00\x0b\x08\x00\x08"
    "\x00\x08\x01\x01\x11\x00\xff\xcc\x00\x06\x00\x10\x10\x05\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00\xfb\xb0"
    "\x0b\x44\x4c\xd2\x51\xe4\xff\x00\x68\x3d\x1f\xbd\x12\x69\x11\x53\xc3\x9e\xb4\x61\x19\x01\x9e\x2f\x12\x6d"
    "\xb9\xf8\xb8\xff\xd9",
    135);

// SOI, one Huffman table segment whose 16 code counts add up to 272 (a table holds at most 256 codes) with
// 272 symbols, and EOI: 297 bytes.
std::string jpegOfOverfullHuffmanTable() {
    constexpr std::size_t kCodes = 272;
    std::string table(1, '\x00');                 // class and number
    table += std::string(16, char(kCodes / 16));  // codes of each length, 1 to 16 bits
    for (std::size_t i = 0; i < kCodes; ++i) table.push_back(char(i));
    const std::size_t length = table.size() + 2;
    return std::string("\xff\xd8\xff\xc4", 4) + char(length >> 8) + char(length & 0xff) + table + "\xff\xd9";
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

// A PNG whose header claims 1 x 1 pixels of RGB (a row of 4 bytes: filter and pixel) and whose image data
// inflate to inflatedSize bytes.
std::string bombPng(std::size_t inflatedSize) { return testing::pngOfZeroImageData(1, 1, 8, 2, false, inflatedSize); }

// A JPEG of SOI, a frame header claiming 100 x 100 pixels in three components, and EOI: no scan at all.
const std::string kJpegWithoutScan(
    "\xff\xd8\xff\xc0\x00\x11\x08\x00\x64\x00\x64\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00"
    "\xff\xd9",
    23);

// The peak resident memory of the process, after resetting it to the current resident memory; none where
// the kernel does not offer either.
std::optional<std::size_t> residentPeakBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return std::nullopt;
}
bool resetResidentPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

// The reason a failed load gives: the decoder's, when it has one.
std::string reasonOf(const Result<Image>& result) {
    const auto* response = result.error().ifResponseFailed();
    const auto* parsing = response ? response->ifDataParsingFailed() : nullptr;
    if (parsing && parsing->error) return parsing->error->description();
    return result.error().description();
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

// One rule for every format, as browsers show images: the image data decodes in full, and whatever follows
// it (an end marker or not, bytes appended within the body limit) is not read. What fails says why.
TEST_F(ImageManagerTest, ImagesLoadWhenTheirImageDataDecodesWhateverFollowsIt) {
    const std::string png = pngOf(3, 2);
    const std::string jpeg = jpegOf(16, 8);
    const std::string bmp = bmpOf(2, 2);
    const std::string bigJpeg = jpegOf(64, 64);
    const std::size_t scan = jpeg.find("\xff\xda");
    ASSERT_NE(scan, std::string::npos);
    constexpr std::size_t kPngHeader = 33;  // signature and IHDR chunk
    constexpr std::size_t kPngEnd = 12;     // the IEND chunk
    const std::string cutShort = "image data is cut short";
    const struct {
        const char* name;
        std::string body;
        int width;  // 0 for a broken image
        int height;
        std::string reason;  // part of the failure's reason, for a broken image
    } cases[] = {
        {"PNG", png, 3, 2, ""},
        {"JPEG", jpeg, 16, 8, ""},
        {"GIF", kGif, 1, 1, ""},
        {"BMP", bmp, 2, 2, ""},
        {"JPEG whose APP1 holds a thumbnail with its own EOI", jpegWithThumbnail(bigJpeg, jpegOf(8, 8)), 64, 64, ""},
        // Appended bytes, as writers pad files, motion photos carry a video and servers add a newline.
        {"PNG followed by a few bytes", pngOf(1, 1) + "\n" + std::string(15, '\0'), 1, 1, ""},
        {"JPEG followed by a few bytes", jpeg + noiseBytes(100), 16, 8, ""},
        {"PNG followed by 1 MB of garbage", pngOf(1, 1) + repeatedPiece(noiseBytes(64 * 1024), 16), 1, 1, ""},
        {"JPEG followed by 64 KB of garbage", jpeg + noiseBytes(64 * 1024), 16, 8, ""},
        {"JPEG followed by 1,025 bytes", jpeg + noiseBytes(1025), 16, 8, ""},
        {"GIF followed by 100 KB", kGif + noiseBytes(100 * 1024), 1, 1, ""},
        {"BMP followed by 100 KB", bmp + noiseBytes(100 * 1024), 2, 2, ""},
        // A missing end marker.
        {"PNG without its IEND chunk", png.substr(0, png.size() - kPngEnd), 3, 2, ""},
        {"PNG whose end is garbage", png.substr(0, png.size() - kPngEnd) + noiseBytes(64 * 1024), 3, 2, ""},
        {"JPEG without its EOI marker", jpeg.substr(0, jpeg.size() - 2), 16, 8, ""},
        {"GIF without its trailer", kGif.substr(0, kGif.size() - 1), 1, 1, ""},
        // Image data that is missing, cut short or longer than the header claims.
        {"PNG header only", png.substr(0, kPngHeader), 0, 0, cutShort},
        {"JPEG header only", jpeg.substr(0, scan), 0, 0, cutShort},
        {"GIF header only", kGif.substr(0, 19), 0, 0, cutShort},
        {"BMP header only", bmp.substr(0, 54), 0, 0, cutShort},
        {"PNG cut in its pixel data", png.substr(0, png.size() - 20), 0, 0, cutShort},
        {"JPEG cut in its scan", jpeg.substr(0, (scan + jpeg.size()) / 2), 0, 0, cutShort},
        {"GIF cut in its pixel data", kGif.substr(0, 40), 0, 0, cutShort},
        {"BMP cut in its pixel data", bmp.substr(0, bmp.size() - 4), 0, 0, cutShort},
        {"JPEG with no scan", kJpegWithoutScan, 0, 0, "missing SOS marker"},
        {"JPEG with its scan cut out", jpeg.substr(0, scan) + "\xff\xd9", 0, 0, "missing SOS marker"},
        {"JPEG whose scan ends early", jpeg.substr(0, (scan + jpeg.size()) / 2) + "\xff\xd9", 0, 0,
         "premature end of data segment"},
        {"PNG header followed by garbage", png.substr(0, kPngHeader) + noiseBytes(64 * 1024), 0, 0, "out of range"},
        {"PNG whose image data inflates past its claimed size", bombPng(1024 * 1024), 0, 0,
         "inflates past the 4 bytes its header claims"},
        // Read by the decoder of their format alone, header and all.
        {"arithmetic-coded JPEG", kArithmeticJpeg, 8, 8, ""},
        {"JPEG whose Huffman table holds 272 codes", jpegOfOverfullHuffmanTable(), 0, 0,
         "Bogus Huffman table definition"},
        {"GIF without an image frame", kGif.substr(0, 27) + "\x3b", 0, 0, "the GIF has no image frame"},
    };
    std::size_t images = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string path = "/case-" + std::to_string(i);
        server.route("GET", path, answer(c.body, 200));
        auto result = load(url(path));
        if (c.width > 0) {
            ++images;
            EXPECT_TRUE(result.isSuccess()) << reasonOf(result);
            if (result.isFailure()) continue;
            EXPECT_EQ(result.value().width(), c.width);
            EXPECT_EQ(result.value().height(), c.height);
            continue;
        }
        EXPECT_TRUE(result.isFailure());
        const auto* response = result.isFailure() ? result.error().ifResponseFailed() : nullptr;
        const auto* parsing = response ? response->ifDataParsingFailed() : nullptr;
        if (!parsing) {
            ADD_FAILURE() << "no dataParsingFailed";
            continue;
        }
        EXPECT_EQ(parsing->data.size(), c.body.size());
        // The host gets the decoder's reason with the failure.
        if (!parsing->error) {
            ADD_FAILURE() << "no reason";
            continue;
        }
        EXPECT_NE(parsing->error->description().find(c.reason), std::string::npos) << parsing->error->description();
        EXPECT_FALSE(manager->cachedImage(url(path)));
    }
    EXPECT_EQ(manager->cachedCount(), images);
}

// A PNG that claims 1 x 1 pixels and whose image data inflates to 64 MB: the decode stops just past the
// claimed size, so the process's peak memory hardly moves (a decoder that inflated it all would hold 64 MB).
TEST_F(ImageManagerTest, ImageDataPastItsClaimedSizeFailsWithoutTakingItsMemory) {
    constexpr std::size_t kInflated = 64 * 1024 * 1024;
    // The whole bomb in memory would grow the peak by kInflated at least. ThreadSanitizer's shadow of the
    // memory the decode and the transfer touch adds several megabytes of its own.
#if defined(__SANITIZE_THREAD__)
    constexpr std::size_t kGrowthBound = kInflated / 2;
#else
    constexpr std::size_t kGrowthBound = kInflated / 8;
#endif
    server.route("GET", "/bomb.png", answer(bombPng(kInflated), 200));
    if (!resetResidentPeak() || !residentPeakBytes()) GTEST_SKIP() << "no peak resident memory to read";
    const std::size_t before = *residentPeakBytes();

    auto result = load(url("/bomb.png"));
    const std::size_t after = *residentPeakBytes();
    EXPECT_LT(after - before, kGrowthBound) << "peak resident memory grew by " << (after - before) << " bytes";
    ASSERT_TRUE(result.isFailure());
    const auto* parsing = result.error().ifResponseFailed()->ifDataParsingFailed();
    ASSERT_NE(parsing, nullptr);
    ASSERT_TRUE(parsing->error.has_value());
    EXPECT_NE(parsing->error->description().find("inflates past"), std::string::npos) << parsing->error->description();
}

// GIF and BMP are decoded whole, and the decoder makes the image before it reads a pixel: headers that claim
// 4096 x 4096 pixels (within the limits) over bodies that hold none fail first, so the peak memory hardly
// moves (the image would take 48 MB as a BMP, 150 MB as a GIF's screen and its history).
TEST_F(ImageManagerTest, HeadersThatClaimMorePixelsThanTheirBodiesHoldFailWithoutTakingTheirMemory) {
#if defined(__SANITIZE_THREAD__)
    constexpr std::size_t kGrowthBound = 32 * 1024 * 1024;
#else
    constexpr std::size_t kGrowthBound = 8 * 1024 * 1024;
#endif
    // 24-bit pixels, the image data at byte 54.
    const std::string bmpHeader = std::string("BM\x36\x00\x00\x03\x00\x00\x00\x00\x36\x00\x00\x00", 14) +
                                  std::string("\x28\x00\x00\x00\x00\x10\x00\x00\x00\x10\x00\x00\x01\x00\x18\x00", 16) +
                                  std::string(24, '\0');
    ASSERT_EQ(bmpHeader.size(), 54u);
    const std::string gifScreen("GIF89a\x00\x10\x00\x10\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
    const std::string gifFrame("\x2c\x00\x00\x00\x00\x00\x10\x00\x10\x00\x08", 11);
    const struct {
        const char* what;
        std::string body;
        std::string reason;
    } cases[] = {
        {"BMP header", bmpHeader, "cut short: its header claims 4096 rows of 12288 bytes"},
        {"GIF without a frame", gifScreen + "\x3b", "the GIF has no image frame"},
        {"GIF cut in its frame's data", gifScreen + gifFrame + "\x10" + noiseBytes(8), "image data is cut short"},
    };
    if (!resetResidentPeak() || !residentPeakBytes()) GTEST_SKIP() << "no peak resident memory to read";
    // A first load starts what every load shares (the session, its thread, the transfer's buffers), which
    // takes a few megabytes once.
    server.route("GET", "/small.gif", answer(kGif, 200));
    ASSERT_TRUE(load(url("/small.gif")).isSuccess());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string path = "/claim-" + std::to_string(i);
        server.route("GET", path, answer(c.body, 200));
        ASSERT_TRUE(resetResidentPeak());
        const std::size_t before = *residentPeakBytes();
        auto result = load(url(path));
        const std::size_t after = *residentPeakBytes();
        EXPECT_LT(after - before, kGrowthBound) << "peak resident memory grew by " << (after - before) << " bytes";
        ASSERT_TRUE(result.isFailure());
        EXPECT_NE(reasonOf(result).find(c.reason), std::string::npos) << reasonOf(result);
    }
}

// What one image's decode and delivery take does not hold another's: the bomb's completion, run where its
// result was made, waits for a small image loaded after it.
TEST_F(ImageManagerTest, OneImagesDecodeDoesNotHoldAnother) {
    server.route("GET", "/bomb.png", answer(bombPng(16 * 1024 * 1024), 200));
    server.route("GET", "/small.png", answer(pngOf(4, 4), 200));
    // Shared with the completions, which outlive the test when it fails.
    struct Progress {
        std::mutex mutex;
        std::condition_variable changed;
        bool bombStarted = false;
        bool smallArrived = false;
        bool bombDone = false;
        bool smallBeforeBombReturned = false;
    };
    auto progress = std::make_shared<Progress>();
    manager->load(url("/bomb.png"), CallbackQueue::untouch(), [progress](Result<Image> result) {
        EXPECT_TRUE(result.isFailure());
        std::unique_lock lock(progress->mutex);
        progress->bombStarted = true;
        progress->changed.notify_all();
        progress->smallBeforeBombReturned =
            progress->changed.wait_for(lock, std::chrono::seconds(10), [&] { return progress->smallArrived; });
        progress->bombDone = true;
        progress->changed.notify_all();
    });
    std::unique_lock lock(progress->mutex);
    ASSERT_TRUE(progress->changed.wait_for(lock, std::chrono::seconds(20), [&] { return progress->bombStarted; }));
    lock.unlock();
    manager->load(url("/small.png"), CallbackQueue::untouch(), [progress](Result<Image> result) {
        EXPECT_TRUE(result.isSuccess());
        std::lock_guard guard(progress->mutex);
        progress->smallArrived = true;
        progress->changed.notify_all();
    });
    lock.lock();
    ASSERT_TRUE(progress->changed.wait_for(lock, std::chrono::seconds(30),
                                           [&] { return progress->bombDone && progress->smallArrived; }));
    EXPECT_TRUE(progress->smallBeforeBombReturned) << "the small image waited for the bomb's completion to return";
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
        // The kit's own limits refuse them, and name the size.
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
    const ImageManager::Settings& shared = ImageManager::shared().settings();
    EXPECT_EQ(shared.cacheCountLimit, 500u);
    EXPECT_EQ(shared.cacheTotalBytes, 50u * 1024 * 1024);
}

}  // namespace
}  // namespace orbelan
