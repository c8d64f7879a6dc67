// Reading pictures from outside: a crafted picture ends within the time budget with a clear
// text, and share pictures that were turned, scaled or negated are still read.
#include <gtest/gtest.h>

#include <chrono>

#include "modules/qr_share/png_image.h"
#include "modules/qr_share/qr_share.h"
#include "modules/qr_share/qr_symbol.h"
#include "project_fixtures.h"
#include "qr_fixtures.h"

namespace tovali::modules::qr_share {
namespace {

using Clock = std::chrono::steady_clock;
using testing_support::record_json;
using testing_support::symbol_text_of;
using testing_support::TempFolder;
using testing_support::write_bytes;

// What a loaded machine may add to the budget: reaping the child, the PNG, the payload.
constexpr auto kSlack = std::chrono::milliseconds(1500);

std::string png_of(const GrayImage& image) {
    std::string error;
    std::optional<std::string> png = encode_png(image, &error);
    EXPECT_TRUE(png) << error;
    return png.value_or("");
}

GrayImage plain(std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
    GrayImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(std::size_t{width} * height, shade);
    return image;
}

TEST(QrSearch, CraftedPicturesEndWithinTheBudget) {
    TempFolder folder;
    struct Row {
        std::string file;
        GrayImage picture;
        std::string expected;
        // Whether a busy machine may run out of time before the search's own answer.
        bool may_time_out;
    };
    const std::vector<Row> rows = {
        // A kilobyte of finder marks: minutes of searching without the budget.
        {"marks.png", testing_support::finder_mark_tiles(256), std::string(kDecodeTimeoutText),
         false},
        // Just under the pixel bound: searched at a smaller size, so it ends in time.
        {"plain.png", plain(7900, 7900, 255), "No QR code found in image", true},
    };
    for (const Row& row : rows) {
        const std::string path = folder.file(row.file);
        write_bytes(path, png_of(row.picture));
        const auto start = Clock::now();
        QrDecodeResult result = decode_qr_from_file(path);
        const auto took = Clock::now() - start;
        EXPECT_FALSE(result.success) << row.file;
        const std::string error = result.error.value_or("");
        if (!(row.may_time_out && error == kDecodeTimeoutText && took >= kDecodeBudget)) {
            EXPECT_EQ(error, row.expected) << row.file;
        }
        EXPECT_LT(took, kDecodeBudget + kSlack)
            << row.file << " took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
}

// What a user expects to be read: a share picture of the largest version turned, scaled
// down to a few pixels a module, or light on dark. The decoder's plain search refuses each
// of these pictures.
TEST(QrSearch, ReadsTurnedScaledAndNegatedSharePictures) {
    TempFolder folder;
    const std::string record = record_json(
        "turned", testing_support::workspace_of_compressed_size(1740, "turned", "en"), "en");
    std::string error;
    std::optional<QrSymbol> symbol = encode_symbol(symbol_text_of(record), &error);
    ASSERT_TRUE(symbol) << error;
    ASSERT_EQ(symbol->version, 40);
    const GrayImage drawn = render_symbol(*symbol);
    struct Row {
        const char* file;
        double degrees, scale;
        bool negative;
    };
    const Row rows[] = {
        {"small.png", 0, 0.35, false},   // 2.8 pixels a module: read at another size
        {"larger.png", 0, 0.45, false},  // 3.6 pixels a module
        {"tilted.png", 7, 0.4, false},   // slightly turned and small
        {"turned.png", 15, 1.0, false},  // turned: read by the second decoder
        {"turned-small.png", 30, 0.4, false},
        {"negative.png", 0, 1.0, true},  // light on dark: read negated
    };
    for (const Row& row : rows) {
        GrayImage picture = testing_support::turned(drawn, row.degrees, row.scale);
        if (row.negative) picture = testing_support::negative(std::move(picture));
        const std::string path = folder.file(row.file);
        write_bytes(path, png_of(picture));
        QrDecodeResult result = decode_qr_from_file(path, testing_support::kReadingBudget);
        ASSERT_TRUE(result.success) << row.file << ": " << result.error.value_or("");
        EXPECT_EQ(to_json_compact(to_json(*result.data)), record) << row.file;
    }
}

// The search runs in a child: whatever it reads comes back whole, and an outcome that
// needs no search does not start one.
TEST(QrSearch, ChildAnswersAsTheSearchWould) {
    const std::string text = symbol_text_of(record_json("child", "{}", "fr"));
    std::string error;
    const GrayImage drawn = render_symbol(*encode_symbol(text, &error));
    const auto deadline = Clock::now() + testing_support::kReadingBudget;

    SymbolContent own = read_symbol_before(drawn, deadline);
    EXPECT_EQ(own.outcome, SymbolSearch::found);
    EXPECT_EQ(own.bytes, text);

    SymbolContent turned = read_symbol_before(testing_support::turned(drawn, 90, 1.0), deadline);
    EXPECT_EQ(turned.outcome, SymbolSearch::found);
    EXPECT_EQ(turned.bytes, text);

    EXPECT_EQ(read_symbol_before(plain(300, 200, 255), deadline).outcome, SymbolSearch::none);
    // A deadline already past: the child is stopped at once.
    EXPECT_EQ(read_symbol_before(plain(300, 200, 255), Clock::now()).outcome,
              SymbolSearch::timed_out);
}

}  // namespace
}  // namespace tovali::modules::qr_share
