/*
 * Pins the fixed application settings that build_app_context returns: identity, window
 * configuration, packaging icon list and decoded window icon. The expected values are written out
 * as literals, so a deliberate change to a setting has to be made here as well.
 */
#include <gtest/gtest.h>

#include "appconfig/app_context.h"

namespace tovali::appconfig {
namespace {

TEST(AppContext, HoldsTheConfiguredProductAndWindow) {
    const AppContext context = build_app_context();
    EXPECT_EQ(context.product_name, "Tovali Xel");
    EXPECT_EQ(context.version, "2.1.0");
    EXPECT_EQ(context.identifier, "app.tovali.xel");
    EXPECT_EQ(context.description, "Tovali Xel: a generation tool for the Zerv prompt language");
    EXPECT_EQ(context.package_name, "tovali");

    const WindowConfig& window = context.window;
    EXPECT_EQ(window.label, "main");  // the permission grant names this label
    EXPECT_EQ(window.title, "Tovali Xel - Visual Prompt Builder");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.width, 1920);  // not the framework default 800 x 600
    EXPECT_EQ(window.height, 1000);
    EXPECT_EQ(window.min_width, 800);
    EXPECT_EQ(window.min_height, 600);
    EXPECT_TRUE(window.resizable);
    EXPECT_FALSE(window.web_inspector);
    EXPECT_FALSE(window.zoom_shortcuts);
}

TEST(AppContext, PackagingIconsArePngsInConfig) {
    const AppContext context = build_app_context();
    const std::vector<std::string> expected = {"icons/32x32.png", "icons/128x128.png",
                                               "icons/128x128@2x.png"};
    // Vector equality covers order and count too, so an added or reordered icon fails.
    EXPECT_EQ(context.bundle_icons, expected);
}

TEST(AppContext, WindowIconIs32By32Rgba) {
    const WindowIcon icon = build_app_context().icon;
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    // 32 * 32 pixels at 4 bytes each. ASSERT stops the test here, since the lambda below indexes
    // without a bounds check.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // Rows run one after another with alpha as the fourth byte of each pixel: (16, 2) reads byte
    // (2 * 32 + 16) * 4 + 3 = 323, and (31, 31) reads 4095, the last one.
    const auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);  // rounded corner: transparent, not a filled square
    EXPECT_EQ(alpha(31, 31), 0);
    EXPECT_EQ(alpha(16, 16), 255);  // the tile itself is opaque
    EXPECT_EQ(alpha(16, 2), 255);   // and reaches close to the edge
}

}  // namespace
}  // namespace tovali::appconfig
