/*
 * Checks the shared resource store: the kit bundle comes with a close image, while the main bundle
 * holds what the host adds, and both are looked up by name and extension. The bytes read from the
 * kit bundle serve as the known good PNG for the other checks. The registry outlives a test, so
 * the first test resets it before it starts and again after its changes.
 */
#include <gtest/gtest.h>

#include "platform/ui/ResourceRegistry.h"

using namespace orbelan::platform;

TEST(ResourceRegistry, KitHoldsTheCloseImageAndHostResourcesComeAndGo) {
    auto& registry = ResourceRegistry::shared();
    registry.reset();
    auto close = registry.image(ResourceBundle::kit, "close", ".png");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->name, "close");
    EXPECT_EQ(close->size, (Size{30, 30}));
    EXPECT_FALSE(registry.image(ResourceBundle::main, "close"));

    const auto png = *registry.data(ResourceBundle::kit, "close", "png");
    registry.add(ResourceBundle::main, "ic-play", "png", png);
    registry.add(ResourceBundle::main, "notes", "txt", "not an image");
    EXPECT_TRUE(registry.image(ResourceBundle::main, "ic-play"));
    // Stored under "txt" and found under ".txt": the leading dot of an extension makes no
    // difference.
    EXPECT_EQ(registry.data(ResourceBundle::main, "notes", ".txt"), "not an image");
    EXPECT_FALSE(registry.image(ResourceBundle::main, "notes", "txt"));

    registry.remove(ResourceBundle::kit, "close", "png");
    EXPECT_FALSE(registry.data(ResourceBundle::kit, "close", "png"));
    // One reset both restores the removed kit image and drops what was added to main.
    registry.reset();
    EXPECT_TRUE(registry.data(ResourceBundle::kit, "close", "png"));
    EXPECT_FALSE(registry.data(ResourceBundle::main, "ic-play", "png"));
}

TEST(ResourceRegistry, ImagesAreRecognisedByTheirBytes) {
    const auto png = *ResourceRegistry::shared().data(ResourceBundle::kit, "close", "png");
    struct Case {
        const char* what;
        std::string bytes;
        bool image;
    };
    // Twelve bytes cover the 8-byte PNG signature but end before the dimensions, so a matching
    // signature alone does not make an image.
    const Case cases[] = {
        {"png", png, true},
        {"empty", "", false},
        {"text", "<html></html>", false},
        {"truncated png header", png.substr(0, 12), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Image::fromData(c.bytes).has_value(), c.image);
    }
    // The second argument is a scale that divides the pixel size: 30 pixels at scale 2 measure 15.
    auto retina = Image::fromData(png, 2);
    ASSERT_TRUE(retina);
    EXPECT_EQ(retina->size, (Size{15, 15}));
}
